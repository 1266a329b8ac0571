#include "model/store/Schema.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// The tables whose rows are the characters: an empty one in the place of
// either would hide every character's other half.
bool holdsTheCharacters(const QString &table) {
    return table.compare(QStringLiteral("CoreData"), Qt::CaseInsensitive) == 0 ||
           table.compare(QStringLiteral("CharacterData"), Qt::CaseInsensitive) == 0;
}

QString quoted(const QString &name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

struct Column {
    QString name;
    QString type;
    bool notNull = false;
    QString defaultValue; // as SQL text; empty for none
    bool key = false;     // in the primary key or an index
};

// This version's layout as a new file gets it, read back from a file built
// in memory: its statements are the one description.
struct ThisLayout {
    QList<std::pair<QString, QString>> tables; // name, statement
    QList<std::pair<QString, QString>> indexes;
    QHash<QString, QList<Column>> columns;
    QSet<QString> keys; // "table.column", lower case

    bool hasColumn(const QString &table, const QString &column) const {
        for (auto it = columns.begin(); it != columns.end(); ++it)
            if (it.key().compare(table, Qt::CaseInsensitive) == 0)
                return std::any_of(it->begin(), it->end(), [&](const Column &c) {
                    return c.name.compare(column, Qt::CaseInsensitive) == 0;
                });
        return false;
    }
    bool isTable(const QString &name) const {
        return std::any_of(tables.begin(), tables.end(),
                           [&](const auto &t) { return t.first.compare(name, Qt::CaseInsensitive) == 0; });
    }
};

Result<ThisLayout> ReadThisLayout() {
    CharacterDB layout(QStringLiteral(":memory:"));
    if (!layout.connect())
        return layout.lastError();
    if (const WriteStatus built = WriteWhole(
            [&] { return BuildCharacterSchema(layout) ? StoreStatus() : StoreStatus(layout.lastError()); },
            layout);
        !built)
        return built.error();

    ThisLayout out;
    if (!layout.selectTexts(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                                           "ORDER BY rowid"),
                            {}, [&](const QStringView *cells, int) {
                                auto &list = cells[0] == QLatin1String("table") ? out.tables : out.indexes;
                                list.append({cells[1].toString(), cells[2].toString()});
                            }))
        return layout.lastError();
    for (const auto &entry : std::as_const(out.tables)) {
        // A name, not a structured binding: a lambda below takes it.
        const QString &table = entry.first;
        if (!layout.selectViews(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                               "pragma_table_info(?1) ORDER BY cid"),
                                {table}, [&](const QVariant *cells, int) {
                                    out.columns[table].append({.name = cells[0].toString(),
                                                               .type = cells[1].toString(),
                                                               .notNull = cells[2].toLongLong() != 0,
                                                               .defaultValue = cells[3].toString(),
                                                               .key = cells[4].toLongLong() != 0});
                                }))
            return layout.lastError();
    }
    for (const auto &[index, statement] : std::as_const(out.indexes))
        if (!layout.selectTexts(
                QStringLiteral("SELECT m.tbl_name, i.name FROM sqlite_master m, "
                               "pragma_index_info(m.name) i WHERE m.name = ?1"),
                {index}, [&](const QStringView *cells, int) {
                    out.keys.insert((cells[0].toString() + QLatin1Char('.') + cells[1].toString()).toLower());
                }))
            return layout.lastError();
    return out;
}

// What stands in the file under `name`, triggers aside, which have names
// of their own: "table", "index", "view", or nothing.
Result<QStringList> KindsNamed(CharacterDB &db, const QString &name) {
    QStringList kinds;
    if (!db.selectTexts(QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE AND "
                                       "type <> 'trigger'"),
                        {name}, [&](const QStringView *cells, int) { kinds.append(cells[0].toString()); }))
        return db.lastError();
    return kinds;
}

} // namespace

Result<QList<LayoutGap>> MissingLayout(CharacterDB &db) {
    const Result<ThisLayout> read = ReadThisLayout();
    if (!read)
        return read.error();
    const auto &[tables, indexes, columns, keys] = *read;

    QList<LayoutGap> missingTables, missingColumns, missingIndexes;
    for (const auto &[table, statement] : std::as_const(tables)) {
        const Result<QStringList> there = KindsNamed(db, table);
        if (!there)
            return there.error();
        if (!there->contains(QStringLiteral("table"))) {
            missingTables.append(
                {.kind = LayoutGap::Kind::Table,
                 .change = {.object = table,
                            .statement = holdsTheCharacters(table) ? QString() : statement}});
            continue;
        }
        const QList<Column> laidOut = columns.value(table);
        for (const Column &column : laidOut) {
            const SchemaChange change{.object = table, .column = column.name, .statement = {}};
            const Result<bool> made = SchemaChangeMade(db, change);
            if (!made)
                return made.error();
            if (*made)
                continue;
            LayoutGap gap{.kind = LayoutGap::Kind::Column, .change = change};
            // Rows already there get the column's default; a column that
            // names a row, or one that may not be empty and has no default,
            // cannot be given to them.
            const bool key = column.key || keys.contains((table + QLatin1Char('.') + column.name).toLower());
            if (!key && (!column.notNull || !column.defaultValue.isEmpty()))
                gap.change.statement =
                    QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                        .arg(quoted(table), quoted(column.name), column.type) +
                    (column.notNull ? QStringLiteral(" NOT NULL") : QString()) +
                    (column.defaultValue.isEmpty() ? QString()
                                                   : QStringLiteral(" DEFAULT ") + column.defaultValue);
            missingColumns.append(gap);
        }
    }
    for (const auto &[index, statement] : std::as_const(indexes)) {
        const Result<QStringList> there = KindsNamed(db, index);
        if (!there)
            return there.error();
        if (!there->contains(QStringLiteral("index")))
            missingIndexes.append(
                {.kind = LayoutGap::Kind::Index, .change = {.object = index, .statement = statement}});
    }
    return missingTables + missingColumns + missingIndexes;
}

namespace {

// The event a trigger's statement names; Unknown where it cannot be read.
LayoutConflict::Event TriggerEvent(const QString &statement) {
    // The event is the word before ON (or before UPDATE's OF and its columns).
    static const QRegularExpression event(
        QStringLiteral("\\b(INSERT|UPDATE|DELETE)(?:\\s+OF\\s[^;]*?)?\\s+ON\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QString word = event.match(statement).captured(1).toUpper();
    if (word == QLatin1String("INSERT"))
        return LayoutConflict::Event::Insert;
    if (word == QLatin1String("UPDATE"))
        return LayoutConflict::Event::Update;
    if (word == QLatin1String("DELETE"))
        return LayoutConflict::Event::Delete;
    return LayoutConflict::Event::Unknown;
}

// Whether a trigger's statement raises: a RAISE in it refuses the statement
// that fired it, or drops its row without a word (IGNORE).
bool Raises(const QString &statement) {
    static const QRegularExpression raise(QStringLiteral("\\bRAISE\\s*\\("),
                                          QRegularExpression::CaseInsensitiveOption);
    return raise.match(statement).hasMatch();
}

// A column of a table as the file has it.
struct FileColumn {
    QString name;
    bool notNull;
    bool hasDefault;
    bool rowid; // the table's INTEGER PRIMARY KEY, which takes the row's number
};

} // namespace

Result<QList<LayoutConflict>> RefusingLayout(CharacterDB &db) {
    const Result<ThisLayout> read = ReadThisLayout();
    if (!read)
        return read.error();
    const ThisLayout &layout = *read;
    QList<LayoutConflict> conflicts;

    // A view, an index or a table under a name of this layout.
    const auto placeOf = [&](const QString &name, const QString &kind) -> StoreStatus {
        QList<std::pair<QString, QString>> there; // type, name
        if (!db.selectTexts(
                QStringLiteral("SELECT type, name FROM sqlite_master WHERE name = ?1 COLLATE NOCASE "
                               "AND type <> 'trigger'"),
                {name}, [&](const QStringView *cells, int) {
                    there.append({cells[0].toString(), cells[1].toString()});
                }))
            return StoreStatus(db.lastError());
        if (!there.isEmpty() &&
            std::none_of(there.begin(), there.end(), [&](const auto &one) { return one.first == kind; }))
            conflicts.append({.kind = LayoutConflict::Kind::InPlaceOf,
                              .name = name,
                              .table = kind,
                              .detail = there.first().first,
                              .standing = there.first().second});
        return {};
    };
    QStringList present; // this layout's tables that are tables in the file
    for (const auto &[table, statement] : layout.tables) {
        if (const StoreStatus placed = placeOf(table, QStringLiteral("table")); !placed)
            return placed.error();
        const Result<QStringList> there = KindsNamed(db, table);
        if (!there)
            return there.error();
        if (there->contains(QStringLiteral("table")))
            present.append(table);
    }
    for (const auto &[index, statement] : layout.indexes)
        if (const StoreStatus placed = placeOf(index, QStringLiteral("index")); !placed)
            return placed.error();

    const auto ofThisLayout = [&](const QString &table) {
        return std::any_of(present.begin(), present.end(),
                           [&](const QString &t) { return t.compare(table, Qt::CaseInsensitive) == 0; });
    };
    const QList<TableKey> tableKeys = CharacterDatabaseKeys();
    const auto updated = [&](const QString &table) {
        return std::any_of(tableKeys.begin(), tableKeys.end(), [&](const TableKey &k) {
            return k.updated && k.table.compare(table, Qt::CaseInsensitive) == 0;
        });
    };
    if (!db.selectTexts(QStringLiteral("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' "
                                       "ORDER BY rowid"),
                        {}, [&](const QStringView *cells, int) {
                            const QString statement = cells[2].toString();
                            const QString table = cells[1].toString();
                            if (ofThisLayout(table) && Raises(statement) &&
                                (TriggerEvent(statement) != LayoutConflict::Event::Update || updated(table)))
                                conflicts.append({.kind = LayoutConflict::Kind::Trigger,
                                                  .name = cells[0].toString(),
                                                  .table = table,
                                                  .event = TriggerEvent(statement)});
                        }))
        return db.lastError();

    for (const QString &table : std::as_const(present)) {
        // The program names only this layout's columns: another is given its
        // default, or left empty.
        QList<FileColumn> extra;
        int keyColumns = 0;
        if (!db.selectViews(
                QStringLiteral("SELECT name, \"notnull\", dflt_value, pk, type FROM "
                               "pragma_table_info(?1) ORDER BY cid"),
                {table}, [&](const QVariant *cells, int) {
                    const qint64 pk = cells[3].toLongLong();
                    keyColumns += pk > 0 ? 1 : 0;
                    const QString name = cells[0].toString();
                    if (layout.hasColumn(table, name))
                        return;
                    const QString dflt = cells[2].toString();
                    extra.append(
                        {.name = name,
                         .notNull = cells[1].toLongLong() != 0,
                         .hasDefault = cells[2].isValid() && !cells[2].isNull() &&
                                       dflt.compare(QStringLiteral("NULL"), Qt::CaseInsensitive) != 0,
                         .rowid = pk == 1 && cells[4].toString().compare(QStringLiteral("INTEGER"),
                                                                         Qt::CaseInsensitive) == 0});
                }))
            return db.lastError();
        for (FileColumn &column : extra) {
            column.rowid = column.rowid && keyColumns == 1;
            if (column.notNull && !column.hasDefault && !column.rowid)
                conflicts.append({.kind = LayoutConflict::Kind::Column, .name = column.name, .table = table});
        }

        QStringList key;
        for (const TableKey &k : tableKeys)
            if (k.table.compare(table, Qt::CaseInsensitive) == 0)
                key = k.columns;
        QList<std::pair<QString, bool>> indexes; // name, unique
        if (!db.selectViews(QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(?1) ORDER BY seq"),
                            {table}, [&](const QVariant *cells, int) {
                                indexes.append({cells[0].toString(), cells[1].toLongLong() != 0});
                            }))
            return db.lastError();
        for (const auto &[index, unique] : std::as_const(indexes)) {
            if (!unique)
                continue;
            // Two rows the program writes are alike in the index when they
            // are alike in its columns of this layout: the others hold one
            // default for all, or nothing, which is never alike.
            QStringList shown;
            QStringList ours;
            bool neverAlike = false;
            if (!db.selectViews(
                    QStringLiteral("SELECT cid, name, coll FROM pragma_index_xinfo(?1) WHERE key = 1 "
                                   "ORDER BY seqno"),
                    {index}, [&](const QVariant *cells, int) {
                        const qint64 cid = cells[0].toLongLong();
                        const QString name = cells[1].toString();
                        shown.append(cid == -2 ? QStringLiteral("an expression") : name);
                        if (cid == -1) {
                            neverAlike = true;
                            return;
                        }
                        if (cid < 0)
                            return;
                        if (layout.hasColumn(table, name)) {
                            if (cells[2].toString().compare(QStringLiteral("BINARY"), Qt::CaseInsensitive) ==
                                0)
                                ours.append(name.toLower());
                            return;
                        }
                        for (const FileColumn &column : std::as_const(extra))
                            if (column.name.compare(name, Qt::CaseInsensitive) == 0 && !column.hasDefault &&
                                !column.notNull)
                                neverAlike = true;
                    }))
                return db.lastError();
            const bool keyed = !key.isEmpty() && std::all_of(key.begin(), key.end(), [&](const QString &c) {
                return ours.contains(c.toLower());
            });
            if (!neverAlike && !keyed)
                conflicts.append({.kind = LayoutConflict::Kind::UniqueIndex,
                                  .name = index,
                                  .table = table,
                                  .detail = shown.join(QStringLiteral(", "))});
        }
    }
    return conflicts;
}

WriteStatus TryWrite(CharacterDB &db) {
    const int version = db.schemaVersion();
    if (db.error())
        return StoreStatus(db.lastError());
    bool wrote = false;
    const WriteStatus tried = WriteWhole(
        [&]() -> WriteStatus {
            if (!db.setSchemaVersion(version))
                return StoreStatus(db.lastError());
            wrote = true;
            // Undone: the write was only a try.
            return WriteStatus::abandoned();
        },
        db, WriteLock::Now);
    if (wrote && tried.undone())
        return {};
    return tried;
}
