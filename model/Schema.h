#pragma once

#include "model/CharacterDB.h"

#include <QStringList>

// The layout version a new database is given (PRAGMA user_version). A file
// without one is of this version too: no migration exists yet.
inline constexpr int CharacterDatabaseVersion = 1;

// The statements that make a new character database: six tables, then five
// indexes, in this order.
inline QStringList CharacterDatabaseSchema() {
    return {
        QStringLiteral("create table CoreData (CharacterName varchar NOT NULL, Campaign varchar NOT NULL, "
                       "GameSystem varchar, CharacterType varchar, PrefChSheet varchar, CreationDate date, "
                       "ModifiedDate date)"),
        QStringLiteral(
            "create table CharacterData (CharacterName varchar, Campaign varchar, XMLData varchar)"),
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
