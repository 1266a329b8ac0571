/*
 * Holds the stores' shared check that a write took effect. After a statement runs, Store::written
 * decides whether the database kept the write as written. For a statement that failed it goes by
 * SQLite's result code. For one that ran it goes by the counts of the last write, and by a
 * read-back query from the calling store when the counts leave doubt. Each read-back helper builds
 * one SELECT that yields a row when the expected state holds.
 */
#include "model/store/Store.h"

#include <sqlite3.h>

// RowWrite::Remove, and any value outside the three cases, falls through to the removal text.
QString RowWriteText(RowWrite write, const QString &table) {
    switch (write) {
    case RowWrite::Add:
        return QStringLiteral("adding a row to the table %1").arg(table);
    case RowWrite::Change:
        return QStringLiteral("changing a row of the table %1").arg(table);
    case RowWrite::Remove:
        break;
    }
    return QStringLiteral("removing a row of the table %1").arg(table);
}

bool RefusedByAPart(const DatabaseError &error) {
    // Masking with 0xff turns an extended result code into its primary one, so every constraint
    // variant counts. A plain SQLITE_ERROR counts unless LacksLayout holds for it.
    switch (error.code & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
        return true;
    case SQLITE_ERROR:
        return !LacksLayout(error);
    default:
        return false;
    }
}

DatabaseError RefusedByFile(const QString &table, RowWrite write, const DatabaseError &refusal) {
    // A refusal that carries a SQLite code keeps SQLite's message and is only marked byFile. One
    // with a zero code gets a constraint code, a text such as "adding a row to the table
    // ExportXSL", and undone set.
    if (refusal.code != 0) {
        // SQLite's words as they are: its statement names the table.
        DatabaseError refused = refusal;
        refused.byFile = true;
        return refused;
    }
    return {.code = SQLITE_CONSTRAINT,
            .message = QStringLiteral("The file did not keep the write as written: %1 was undone or changed "
                                      "by a part of the file.")
                           .arg(RowWriteText(write, table)),
            .statement = {},
            .byFile = true,
            .undone = true};
}

StoreStatus Store::written(bool ran, const QString &table, RowWrite write,
                           const std::function<Result<bool>()> &kept, std::optional<qint64> rows) const {
    // A failed statement is reported either as a refusal by the file or as the database's own
    // error.
    if (!ran) {
        const DatabaseError error = m_db.lastError();
        return StoreStatus(RefusedByAPart(error) ? RefusedByFile(table, write, error) : error);
    }
    const CharacterDB::WriteCount count = m_db.lastWriteCount();
    // When both counts of the last write agree and any expected row count is met, the write stands
    // without a read-back.
    if (count.all == count.rows && (!rows || count.rows == *rows))
        return {};
    // An insert that wrote no row (a trigger's RAISE(IGNORE)) added nothing.
    if (write == RowWrite::Add && count.rows == 0)
        return StoreStatus(RefusedByFile(table, write));
    // Only here does the store's check run, and its own failure is returned as the result.
    const Result<bool> held = kept();
    if (!held)
        return held;
    return *held ? StoreStatus() : StoreStatus(RefusedByFile(table, write));
}

Result<bool> Store::readsRow(const QString &sql, const QVariantList &params) const {
    auto rows = m_db.select(sql, params);
    if (!rows)
        return failure();
    return !rows->eof();
}

// The table, column and conditions below are the stores' own, never values.

Result<bool> Store::additionKept(const QString &table, const QString &holds, QVariantList params) const {
    // The rowid goes last, so its placeholder number is params.size(). GameSystemStore's two
    // values make it ?3: SELECT 1 FROM GSDefinition WHERE rowid = ?3 AND GameSystem IS ?1 AND
    // XMLData IS ?2.
    params.append(m_db.lastInsertRowid());
    return readsRow(
        QStringLiteral("SELECT 1 FROM %1 WHERE rowid = ?%2 AND %3").arg(table).arg(params.size()).arg(holds),
        params);
}

Result<bool> Store::changeKept(const QString &table, const QString &where, const QString &holds,
                               const QVariantList &params) const {
    // Yields a row when no row meets `where` any more, or when one that meets it holds the new
    // values; params must bind every placeholder of both conditions.
    return readsRow(
        QStringLiteral("SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE %2) OR EXISTS (SELECT 1 FROM "
                       "%1 WHERE (%2) AND %3)")
            .arg(table, where, holds),
        params);
}

Result<bool> Store::removalKept(const QString &table, const QString &where,
                                const QVariantList &params) const {
    // Yields a row only when nothing meets `where` after the removal.
    return readsRow(QStringLiteral("SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE %2)").arg(table, where),
                    params);
}

// holding({"Title", "XMLData"}, 3) gives "Title IS ?3 AND XMLData IS ?4", and an empty list gives
// an empty string. IS also lets a null value match a null column.
QString Store::holding(const QStringList &columns, int first) {
    QStringList parts;
    for (const QString &column : columns)
        parts.append(QStringLiteral("%1 IS ?%2").arg(column).arg(first++));
    return parts.join(QStringLiteral(" AND "));
}
