#pragma once

// The writes that windows start which take more than one statement. Each is
// one transaction: stored whole and committed, or rolled back before it
// returns the error of the step that failed.

#include "model/document/CharacterDocument.h"
#include "model/store/CoreDataStore.h"
#include "model/store/JournalStore.h"
#include "model/store/Store.h"
#include "model/xml/Xml.h"

#include <QDateTime>
#include <optional>

// A character's deletion; `table` names the table whose rows could not be
// removed (empty when the commit failed).
struct CharacterDeletion {
    WriteStatus status;
    QString table;
};

// Removes the character's core data, document, pictures and journals.
CharacterDeletion DeleteStoredCharacter(const CharacterKey &who, CharacterDB &db = characterDB());

// A character's copy. It stops at a failed statement (`status`), a source
// without core data, or a source document that is not well-formed; in each
// case nothing of the copy is stored.
struct CharacterCopy {
    WriteStatus status;
    bool sourceMissing = false;
    std::optional<XmlError> unreadableDocument;
    // How the copy's document took its new name and campaign. A document
    // that could not take them is copied as it stands.
    ValueUpdate nameSet = ValueUpdate::Set;
    ValueUpdate campaignSet = ValueUpdate::Set;

    bool ok() const { return status.ok() && !sourceMissing && !unreadableDocument; }
};

// Copies the stored character as `copy`: its core data with the dates of
// `now`, its document naming the copy, its pictures (as PNG) and journals.
// Whether `copy` is free is the caller's to check.
CharacterCopy CopyStoredCharacter(const CharacterKey &source, const CharacterKey &copy, const QDateTime &now,
                                  CharacterDB &db = characterDB());

// A put of each kind (see the stores' put), committed. A failed commit
// keeps replaces() of the write it would have kept.
PutStatus StoreCoreData(const CoreDataRow &row, CharacterDB &db = characterDB());
PutStatus StoreJournal(const CharacterKey &who, const StoredJournal &journal,
                       CharacterDB &db = characterDB());
PutStatus StoreStyleSheet(const QString &gameSystem, const QString &name, const QString &xsl,
                          CharacterDB &db = characterDB());
// A new picture is not the portrait; a replaced one keeps its flag.
PutStatus StorePicture(const CharacterKey &who, const QString &title, const QByteArray &png,
                       CharacterDB &db = characterDB());

// Stores a game-system definition under `name`. `replacing` removes the
// stored one of that name first, in the same transaction: when either step
// fails, the stored definition stays as it was.
WriteStatus StoreGameSystem(const QString &name, const QString &xml, bool replacing,
                            CharacterDB &db = characterDB());

// Rebuilds the database file without its free pages (CharacterDB::compact).
StoreStatus CompactDatabase(CharacterDB &db = characterDB());
