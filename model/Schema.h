#pragma once

#include "model/CharacterDB.h"
#include "model/WriteTransaction.h"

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

// The statements that bring a file of one layout version to the next: the
// first list takes version 1 to 2, the second 2 to 3, and so on up to
// CharacterDatabaseVersion.
inline QList<QStringList> CharacterSchemaMigrations() {
    return {
        {QStringLiteral("ALTER TABLE CharacterData ADD COLUMN Revision integer NOT NULL DEFAULT 0")},
    };
}

// Brings an open file of layout `fileVersion` (as schemaVersion() read it)
// up to the version `steps` end at: the steps from the file's version on,
// then the new version, as one transaction, committed or rolled back whole.
// Nothing runs for a file of that version or newer.
inline WriteStatus MigrateCharacterSchema(CharacterDB &db, int fileVersion,
                                          const QList<QStringList> &steps = CharacterSchemaMigrations()) {
    const int target = 1 + int(steps.size());
    const int from = std::max(fileVersion, 1);
    if (from >= target)
        return {};
    return WriteWhole(
        [&] {
            for (int version = from; version < target; ++version)
                for (const QString &statement : steps.at(version - 1))
                    if (!db.execute(statement))
                        return StoreStatus(db.lastError());
            return db.setSchemaVersion(target) ? StoreStatus() : StoreStatus(db.lastError());
        },
        db, WriteTransaction::Lock::Now);
}
