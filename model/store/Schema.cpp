/*
 * Compares an open character database with the layout that CharacterDatabaseSchema makes. The
 * layout is read once from an in-memory database built with that schema, so its tables, indexes,
 * column details and indexed columns come from SQLite's own catalogue rather than from parsing the
 * statements. MissingLayout lists the tables, columns and indexes the file lacks. Each comes with
 * the statement that adds it, where that can be done without harm to the rows already there.
 * MisplacedLayout lists the layout's names that are taken by something of another kind. Both only
 * read the file.
 */
#include "model/store/Schema.h"

#include <QSet>

namespace {

// The tables whose rows are the characters: an empty one in the place of
// either would hide every character's other half.
bool holdsTheCharacters(const QString &table) {
    // Letter case is ignored, as SQLite ignores it in names, so a file's coredata also counts as
    // one of these.
    return table.compare(QStringLiteral("CoreData"), Qt::CaseInsensitive) == 0 ||
           table.compare(QStringLiteral("CharacterData"), Qt::CaseInsensitive) == 0;
}

// Quotes an identifier for SQL by doubling inner quotes: a"b becomes "a""b".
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
};

// Any failure on the way returns the error of the in-memory database. The schema is built inside
// WriteWhole, so it goes in as one transaction.
Result<ThisLayout> BuildThisLayout() {
    CharacterDB layout(QStringLiteral(":memory:"));
    if (!layout.connect())
        return layout.lastError();
    if (const WriteStatus built = WriteWhole(
            [&] { return BuildCharacterSchema(layout) ? StoreStatus() : StoreStatus(layout.lastError()); },
            layout);
        !built)
        return built.error();

    ThisLayout out;
    // Rows with a null sql are left out, such as the automatic index SQLite makes for the primary
    // key of GSDefinition; that key is caught through pk below instead. Every type other than
    // "table" goes to indexes, which for this schema gets its five indexes, in statement order.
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
                                    // pk is nonzero for a primary-key column, and dflt_value is
                                    // the default as SQL text; a null default becomes an empty
                                    // string.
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
                    // Each column of each index is recorded as "table.column" in lower case, for
                    // example "images.title" from images_ccn, so that MissingLayout can look it up
                    // without regard to case.
                    out.keys.insert((cells[0].toString() + QLatin1Char('.') + cells[1].toString()).toLower());
                }))
            return layout.lastError();
    return out;
}

// The same once a run: it never changes.
const Result<ThisLayout> &ReadThisLayout() {
    // A function-local static is built on the first call only and keeps a failed result as well,
    // so one failure is returned on every later call of the run.
    static const Result<ThisLayout> layout = BuildThisLayout();
    return layout;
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
    const Result<ThisLayout> &read = ReadThisLayout();
    if (!read)
        return read.error();
    const auto &[tables, indexes, columns, keys] = *read;

    // Gaps are gathered per kind and joined at the end, so tables come before columns and columns
    // before indexes.
    QList<LayoutGap> missingTables, missingColumns, missingIndexes;
    for (const auto &[table, statement] : std::as_const(tables)) {
        const Result<QStringList> there = KindsNamed(db, table);
        if (!there)
            return there.error();
        // Something else under the name, such as a view, still leaves the table missing. The two
        // character tables get no statement, so their gaps are never safe. No columns are checked
        // for a table that is not there.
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
            // CharacterData.Revision is NOT NULL with default 0 and in no index, so it gets ALTER
            // TABLE "CharacterData" ADD COLUMN "Revision" integer NOT NULL DEFAULT 0. Images.Title
            // sits in images_ccn, so its gap keeps an empty statement and is not safe.
            // CoreData.CharacterName is NOT NULL without a default and is not safe either.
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
        // An index whose name is taken by a table or view is still reported as missing here;
        // MisplacedLayout reports what stands there.
        if (!there->contains(QStringLiteral("index")))
            missingIndexes.append(
                {.kind = LayoutGap::Kind::Index, .change = {.object = index, .statement = statement}});
    }
    return missingTables + missingColumns + missingIndexes;
}

Result<QList<MisplacedPart>> MisplacedLayout(CharacterDB &db) {
    const Result<ThisLayout> &read = ReadThisLayout();
    if (!read)
        return read.error();
    QList<MisplacedPart> parts;
    // Records a part when its name is taken, in any letter case, but by nothing of the kind the
    // layout wants; the first entry found stands for what is there. A name with nothing under it
    // is no misplacement, since MissingLayout covers that case.
    const auto placeOf = [&](const QString &name, const QString &kind) -> StoreStatus {
        QList<std::pair<QString, QString>> there; // type, name
        if (!db.selectTexts(
                QStringLiteral("SELECT type, name FROM sqlite_master WHERE name = ?1 COLLATE NOCASE "
                               "AND type <> 'trigger'"),
                {name}, [&](const QStringView *cells, int) {
                    there.append({cells[0].toString(), cells[1].toString()});
                }))
            return StoreStatus(db.lastError());
        // A view named journals where the layout wants the table Journals gives {Journals, table,
        // view, journals}.
        if (!there.isEmpty() &&
            std::none_of(there.begin(), there.end(), [&](const auto &one) { return one.first == kind; }))
            parts.append({.name = name,
                          .kind = kind,
                          .standingKind = there.first().first,
                          .standing = there.first().second});
        return {};
    };
    // Tables are checked before indexes, and the first failed read ends the search with its error.
    for (const auto &[table, statement] : read->tables)
        if (const StoreStatus placed = placeOf(table, QStringLiteral("table")); !placed)
            return placed.error();
    for (const auto &[index, statement] : read->indexes)
        if (const StoreStatus placed = placeOf(index, QStringLiteral("index")); !placed)
            return placed.error();
    return parts;
}
