#include "model/store/Schema.h"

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

} // namespace

Result<QList<LayoutGap>> MissingLayout(CharacterDB &db) {
    // This version's layout as a new file gets it, built where it can be
    // read back: its statements are the one description.
    CharacterDB layout(QStringLiteral(":memory:"));
    if (!layout.connect())
        return layout.lastError();
    if (const WriteStatus built = WriteWhole(
            [&] { return BuildCharacterSchema(layout) ? StoreStatus() : StoreStatus(layout.lastError()); },
            layout);
        !built)
        return built.error();

    QList<std::pair<QString, QString>> tables; // name, statement
    QList<std::pair<QString, QString>> indexes;
    QHash<QString, QList<Column>> columns;
    QSet<QString> keys; // "table.column", lower case
    if (!layout.selectTexts(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                                           "ORDER BY rowid"),
                            {}, [&](const QStringView *cells, int) {
                                auto &list = cells[0] == QLatin1String("table") ? tables : indexes;
                                list.append({cells[1].toString(), cells[2].toString()});
                            }))
        return layout.lastError();
    for (const auto &[table, statement] : std::as_const(tables)) {
        if (!layout.selectViews(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                               "pragma_table_info(?1) ORDER BY cid"),
                                {table}, [&](const QVariant *cells, int) {
                                    columns[table].append({.name = cells[0].toString(),
                                                           .type = cells[1].toString(),
                                                           .notNull = cells[2].toLongLong() != 0,
                                                           .defaultValue = cells[3].toString(),
                                                           .key = cells[4].toLongLong() != 0});
                                }))
            return layout.lastError();
    }
    for (const auto &[index, statement] : std::as_const(indexes))
        if (!layout.selectTexts(
                QStringLiteral("SELECT m.tbl_name, i.name FROM sqlite_master m, "
                               "pragma_index_info(m.name) i WHERE m.name = ?1"),
                {index}, [&](const QStringView *cells, int) {
                    keys.insert((cells[0].toString() + QLatin1Char('.') + cells[1].toString()).toLower());
                }))
            return layout.lastError();

    QList<LayoutGap> missingTables, missingColumns, missingIndexes;
    for (const auto &[table, statement] : std::as_const(tables)) {
        const Result<bool> there = SchemaChangeMade(db, {.object = table, .statement = statement});
        if (!there)
            return there.error();
        if (!*there) {
            missingTables.append(
                {.kind = LayoutGap::Kind::Table,
                 .change = {.object = table,
                            .statement = holdsTheCharacters(table) ? QString() : statement}});
            continue;
        }
        for (const Column &column : std::as_const(columns[table])) {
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
        const Result<bool> there = SchemaChangeMade(db, {.object = index, .statement = statement});
        if (!there)
            return there.error();
        if (!*there)
            missingIndexes.append(
                {.kind = LayoutGap::Kind::Index, .change = {.object = index, .statement = statement}});
    }
    return missingTables + missingColumns + missingIndexes;
}
