#pragma once

#include "model/store/CharacterDB.h"
#include "model/store/WriteTransaction.h"

#include <QList>
#include <QStringList>
#include <algorithm>

// The layout version a new database is given (PRAGMA user_version). A file
// without one (0) is of version 1. Raising it adds a step to
// CharacterSchemaMigrations.
inline constexpr int CharacterDatabaseVersion = 2;

// The statements that make a new character database: six tables, then five
// indexes, in this order.
inline QStringList CharacterDatabaseSchema() {
    return {
        QStringLiteral("create table CoreData (CharacterName varchar NOT NULL, Campaign varchar NOT NULL, "
                       "GameSystem varchar, CharacterType varchar, PrefChSheet varchar, CreationDate date, "
                       "ModifiedDate date)"),
        // Revision counts the changes of XMLData, so that a window can tell
        // whether the document it read is still the one stored.
        QStringLiteral(
            "create table CharacterData (CharacterName varchar, Campaign varchar, XMLData varchar, "
            "Revision integer NOT NULL DEFAULT 0)"),
        QStringLiteral(
            "create table GSDefinition (GameSystem varchar NOT NULL PRIMARY KEY, XMLData varchar)"),
        QStringLiteral("create table ExportXSL (SheetName varchar, GameSystem varchar, XSLData varchar)"),
        QStringLiteral("create table Images (CharacterName varchar, Campaign varchar, Title varchar, "
                       "Portrait integer, ImageData binary)"),
        QStringLiteral("create table Journals (CharacterName varchar, Campaign varchar, Title varchar, "
                       "XMLData varchar)"),
        QStringLiteral("CREATE INDEX core_ccn ON CoreData (Campaign, CharacterName)"),
        QStringLiteral("CREATE INDEX cd_ccn ON CharacterData (Campaign, CharacterName)"),
        QStringLiteral("CREATE INDEX images_ccn ON Images (Campaign, CharacterName, Title)"),
        QStringLiteral("CREATE INDEX journals_ccn ON Journals (Campaign, CharacterName)"),
        QStringLiteral("CREATE INDEX export_xsl ON ExportXSL (SheetName, GameSystem)"),
    };
}

// Builds the schema and sets its version in the new, empty database, in one
// transaction that the caller commits. False at the first statement that
// fails; the database's error tells which.
inline bool BuildCharacterSchema(CharacterDB &db) {
    for (const QString &statement : CharacterDatabaseSchema())
        if (!db.execute(statement))
            return false;
    return db.setSchemaVersion(CharacterDatabaseVersion);
}

// One change of a layout step. It counts as made when what it adds is
// there already, whatever version the file names: a copy restored from a
// dump has the layout but has lost its version. What it adds is the column
// `column` of the table `object`, or, without a column, the table or index
// `object`.
struct SchemaChange {
    QString object;
    QString column = {};
    QString statement;
};

// The steps that bring a file of one layout version to the next: the first
// takes version 1 to 2, the second 2 to 3, and so on up to
// CharacterDatabaseVersion.
inline QList<QList<SchemaChange>> CharacterSchemaMigrations() {
    return {
        {{.object = QStringLiteral("CharacterData"),
          .column = QStringLiteral("Revision"),
          .statement =
              QStringLiteral("ALTER TABLE CharacterData ADD COLUMN Revision integer NOT NULL DEFAULT 0")}},
    };
}

// Whether the file has what `change` adds. Names are compared as SQLite
// compares them, letter case ignored. Only a table or an index counts: a
// view or a trigger of the name is not what a step makes.
inline Result<bool> SchemaChangeMade(CharacterDB &db, const SchemaChange &change) {
    const auto rows =
        change.column.isEmpty()
            ? db.select(QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE name = ?1 COLLATE "
                                       "NOCASE AND type IN ('table', 'index')"),
                        {change.object})
            : db.select(QStringLiteral("SELECT count(*) AS n FROM pragma_table_info(?1) WHERE name = ?2 "
                                       "COLLATE NOCASE AND EXISTS (SELECT 1 FROM sqlite_master WHERE type = "
                                       "'table' AND name = ?1 COLLATE NOCASE)"),
                        {change.object, change.column});
    if (!rows)
        return db.lastError();
    return rows->field(QStringLiteral("n")).toLongLong() > 0;
}

// Whether the file holds no table, index or anything else: a new file, or
// one whose first start ended before its schema was stored.
inline Result<bool> IsEmptyDatabase(CharacterDB &db) {
    const auto rows = db.select(QStringLiteral("SELECT count(*) AS n FROM sqlite_master"));
    if (!rows)
        return db.lastError();
    return rows->field(QStringLiteral("n")).toLongLong() == 0;
}

// The changes of the steps that bring a file of layout `fileVersion` up to
// the version `steps` end at; none for a file of that version or newer.
inline QList<SchemaChange>
PendingSchemaChanges(int fileVersion, const QList<QList<SchemaChange>> &steps = CharacterSchemaMigrations()) {
    QList<SchemaChange> changes;
    for (int version = std::max(fileVersion, 1); version <= int(steps.size()); ++version)
        changes += steps.at(version - 1);
    return changes;
}

// A part of this version's layout that a file lacks: a table, a column of a
// table (`change.object`), or an index, with the statement that makes it.
// The statement is empty where making the part would put what the file
// holds at risk: a table of the characters themselves, or a column that
// names a row (in an index or the primary key), which rows already there
// would be without.
struct LayoutGap {
    enum class Kind { Table, Column, Index };
    Kind kind;
    SchemaChange change;

    bool safe() const { return !change.statement.isEmpty(); }
};

// What the open file lacks of the layout that CharacterDatabaseSchema makes:
// its tables, then columns, then indexes, compared by name with letter case
// ignored. Reads only.
Result<QList<LayoutGap>> MissingLayout(CharacterDB &db);

// A view, index or table of the file that stands under the name of a part
// of this layout: the program does not take away what another program made.
struct MisplacedPart {
    QString name;         // of this layout's part
    QString kind;         // what this layout makes under the name: "table" or "index"
    QString standingKind; // what stands there: "view", "index" or "table"
    QString standing;     // its name, as the file writes it
};

// What stands in the file where a table or index of this layout belongs.
// Reads only.
Result<QList<MisplacedPart>> MisplacedLayout(CharacterDB &db);

// What a start does with the parts a file of layout `fileVersion` lacks.
// What the steps from that version on add is theirs to make, whatever it
// is, and nothing to tell; of the rest, a part that is not safe to add
// refuses the file, and the others are added and told.
struct LayoutRepair {
    QList<LayoutGap> refused;
    QList<LayoutGap> added;

    QList<SchemaChange> changes() const {
        QList<SchemaChange> out;
        for (const LayoutGap &gap : added)
            out.append(gap.change);
        return out;
    }
};

inline LayoutRepair PlanLayoutRepair(const QList<LayoutGap> &gaps, int fileVersion,
                                     const QList<QList<SchemaChange>> &steps = CharacterSchemaMigrations()) {
    const QList<SchemaChange> upgrade = PendingSchemaChanges(fileVersion, steps);
    LayoutRepair repair;
    for (const LayoutGap &gap : gaps) {
        const bool upgraded = std::any_of(upgrade.begin(), upgrade.end(), [&](const SchemaChange &change) {
            return change.object.compare(gap.change.object, Qt::CaseInsensitive) == 0 &&
                   change.column.compare(gap.change.column, Qt::CaseInsensitive) == 0;
        });
        if (!upgraded)
            (gap.safe() ? repair.added : repair.refused).append(gap);
    }
    return repair;
}

// Brings an open file of layout `fileVersion` (as schemaVersion() read it)
// up to the version `steps` end at: the parts of this layout that the file
// lacks (`missing`, as MissingLayout found them: a step may need a table of
// them), then the changes of the steps from the file's version on that are
// still not made, then the new version, as one transaction, committed
// or rolled back whole, so that no version is written into a file whose
// layout is not whole. Nothing runs for a file of that version or newer
// that misses nothing. A change that cannot be made (its table is not
// there) fails the whole.
inline WriteStatus
MigrateCharacterSchema(CharacterDB &db, int fileVersion,
                       const QList<QList<SchemaChange>> &steps = CharacterSchemaMigrations(),
                       const QList<SchemaChange> &missing = {}) {
    const int target = 1 + int(steps.size());
    const QList<SchemaChange> changes = missing + PendingSchemaChanges(fileVersion, steps);
    if (std::max(fileVersion, 1) >= target && missing.isEmpty())
        return {};
    return WriteWhole(
        [&]() -> WriteStatus {
            for (const SchemaChange &change : changes) {
                const Result<bool> made = SchemaChangeMade(db, change);
                if (!made)
                    return {made, WriteStatus::Step::Lookup};
                if (!*made && !db.execute(change.statement))
                    return StoreStatus(db.lastError());
            }
            if (std::max(fileVersion, 1) < target && !db.setSchemaVersion(target))
                return StoreStatus(db.lastError());
            return {};
        },
        db, WriteTransaction::Lock::Now);
}
