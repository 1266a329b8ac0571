/*
 * Implements the library stores over GSDefinition and ExportXSL. NamedTextStore lists, reads and
 * removes rows by a name column for either table, and the two subclasses add their own writes.
 * Every write runs one statement and passes its outcome to Store::written together with a
 * read-back check (additionKept, changeKept or removalKept), which that method calls only when the
 * write counts leave doubt. Style-sheet lookups and updates both pick the lowest rowid of a game
 * system and name, so sheet, update and put act on the same row.
 */
#include "model/store/LibraryStores.h"

namespace {

// Collects the first cell of every row the query gives; *ok carries the result of selectTexts, so
// callers must check it before using the list.
QStringList firstColumn(CharacterDB &db, const QString &sql, const QVariantList &params, bool *ok) {
    QStringList out;
    *ok =
        db.selectTexts(sql, params, [&](const QStringView *cells, int) { out.append(cells[0].toString()); });
    return out;
}

} // namespace

// The table and column names below are this program's own, never input.

Result<QStringList> NamedTextStore::names() {
    bool ok = false;
    // %1 stands twice, so the name column is both selected and sorted on: for GSDefinition this
    // runs SELECT GameSystem FROM GSDefinition ORDER BY GameSystem.
    QStringList out = firstColumn(
        m_db, QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(m_nameColumn, m_table), {}, &ok);
    if (!ok)
        return failure();
    return out;
}

Result<std::optional<QString>> NamedTextStore::text(const QString &name) {
    auto rows = m_db.select(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1").arg(m_textColumn, m_table, m_nameColumn), {name});
    if (!rows)
        return failure();
    // No row of that name gives an empty optional, kept apart from a failed read, which returns
    // failure().
    if (rows->eof())
        return std::optional<QString>();
    return std::optional<QString>(rows->text(m_textColumn));
}

StoreStatus NamedTextStore::remove(const QString &name) {
    // The subquery picks one rowid of the name with LIMIT 1, so a single row is deleted even when
    // several share the name; the read-back check passes only when no row of that name remains.
    return written(
        m_db.execute(
            QStringLiteral("DELETE FROM %1 WHERE rowid = (SELECT rowid FROM %1 WHERE %2 = ?1 LIMIT 1)")
                .arg(m_table, m_nameColumn),
            {name}),
        m_table, RowWrite::Remove,
        [&] { return removalKept(m_table, m_nameColumn + QStringLiteral(" = ?1"), {name}); });
}

StoreStatus GameSystemStore::insert(const QString &gameSystem, const QString &xml) {
    // The values stand in column order and bind ?1 and ?2 of both the insert and its read-back,
    // where IS also matches a null XML text.
    const QVariantList values{gameSystem, xml};
    const QString table = QStringLiteral("GSDefinition");
    return written(
        m_db.execute(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES (?1, ?2)"),
                     values),
        table, RowWrite::Add,
        [&] { return additionKept(table, QStringLiteral("GameSystem IS ?1 AND XMLData IS ?2"), values); });
}

Result<QStringList> StyleSheetStore::namesFor(const QString &gameSystem, bool withGeneric, bool sorted) {
    QString sql = QStringLiteral("SELECT SheetName FROM ExportXSL WHERE GameSystem = ?1");
    // ?2 is bound only when withGeneric adds it. For example, namesFor("X", true, true) runs WHERE
    // GameSystem = ?1 OR GameSystem = ?2 ORDER BY SheetName with {"X", "Generic"}. Asking for
    // "Generic" itself with withGeneric still gives each of its sheets once, since both tests sit
    // in one WHERE.
    if (withGeneric)
        sql += QStringLiteral(" OR GameSystem = ?2");
    if (sorted)
        sql += QStringLiteral(" ORDER BY SheetName");
    bool ok = false;
    const QVariantList params =
        withGeneric ? QVariantList{gameSystem, GenericGameSystem} : QVariantList{gameSystem};
    QStringList out = firstColumn(m_db, sql, params, &ok);
    if (!ok)
        return failure();
    return out;
}

Result<std::optional<QString>> StyleSheetStore::sheet(const QString &gameSystem, const QString &name) {
    // ORDER BY rowid LIMIT 1 takes the earliest stored sheet of the pair, the same row that the
    // firstSheet condition of update names.
    auto rows =
        m_db.select(QStringLiteral("SELECT XSLData FROM ExportXSL WHERE GameSystem = ?1 AND SheetName = ?2 "
                                   "ORDER BY rowid LIMIT 1"),
                    {gameSystem, name});
    if (!rows)
        return failure();
    if (rows->eof())
        return std::optional<QString>();
    return std::optional<QString>(rows->text(QStringLiteral("XSLData")));
}

const QString kSheets = QStringLiteral("ExportXSL");

StoreStatus StyleSheetStore::insert(const QString &gameSystem, const QString &name, const QString &xsl) {
    // Ordered as the columns, not as the parameters: the sheet's name binds ?1 and the game system
    // ?2.
    const QVariantList values{name, gameSystem, xsl};
    return written(
        m_db.execute(
            QStringLiteral("INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES (?1, ?2, ?3)"),
            values),
        kSheets, RowWrite::Add, [&] {
            return additionKept(
                kSheets, QStringLiteral("SheetName IS ?1 AND GameSystem IS ?2 AND XSLData IS ?3"), values);
        });
}

StoreStatus StyleSheetStore::update(const QString &gameSystem, const QString &name, const QString &xsl) {
    // One condition serves both the UPDATE and its read-back; it binds ?1 to the game system and
    // ?2 to the name, and ?3 is the new text.
    const QString firstSheet = QStringLiteral("rowid = (SELECT rowid FROM ExportXSL WHERE GameSystem = ?1 "
                                              "AND SheetName = ?2 ORDER BY rowid LIMIT 1)");
    const QVariantList values{gameSystem, name, xsl};
    return written(
        m_db.execute(QStringLiteral("UPDATE ExportXSL SET XSLData = ?3 WHERE ") + firstSheet, values),
        kSheets, RowWrite::Change,
        [&] { return changeKept(kSheets, firstSheet, QStringLiteral("XSLData IS ?3"), values); });
}

PutStatus StyleSheetStore::put(const QString &gameSystem, const QString &name, const QString &xsl) {
    // The lookup chooses between update and insert. A failed lookup counts as no sheet for that
    // choice and is handed to putRow unchanged.
    const Result<std::optional<QString>> found = sheet(gameSystem, name);
    return putRow(
        found, found.ok() && found->has_value(), [&] { return update(gameSystem, name, xsl); },
        [&] { return insert(gameSystem, name, xsl); });
}
