#pragma once

// The Journals table: a character's titled journals of styled text, each
// held as journal XML.

#include "model/store/Store.h"

#include <QList>
#include <QStringList>

// A journal as the store takes and gives it; the character is the key the
// store is called with. Filled by field name wherever it is made.
struct StoredJournal {
    QString title;
    QString xml;
};

class JournalStore : public Store {
public:
    explicit JournalStore(CharacterDB &db = characterDB())
        : Store(db) {}

    // The character's titles in the order they were stored.
    Result<QStringList> titles(const CharacterKey &who);
    // Every journal of the character, in the order they were stored.
    Result<QList<StoredJournal>> journals(const CharacterKey &who);
    // The first journal of that title; nothing when there is none.
    Result<std::optional<StoredJournal>> journal(const CharacterKey &who, const QString &title);

    StoreStatus insert(const CharacterKey &who, const StoredJournal &journal);
    // Replaces the first journal of the record's title.
    StoreStatus update(const CharacterKey &who, const StoredJournal &journal);
    // Updates the first journal of the record's title, or inserts it when
    // there is none.
    PutStatus put(const CharacterKey &who, const StoredJournal &journal);
    // Removes the first journal of that title.
    StoreStatus remove(const CharacterKey &who, const QString &title);
    // Removes every journal of the character.
    StoreStatus removeAll(const CharacterKey &who);
};
