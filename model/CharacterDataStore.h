#pragma once

// The CharacterData table: each character's document of game data.

#include "model/Store.h"

class CharacterDataStore : public Store {
public:
    explicit CharacterDataStore(CharacterDB &db = characterDB())
        : Store(db) {}

    // The text of the character's first document (no value as the empty
    // text); nothing when the character has none.
    Result<std::optional<QString>> document(const CharacterKey &who);
    StoreStatus insert(const CharacterKey &who, const QString &xml);
    // Replaces the text of the character's first document.
    StoreStatus update(const CharacterKey &who, const QString &xml);
    // Replaces the character's first document, or inserts one when there is none.
    PutStatus put(const CharacterKey &who, const QString &xml);
    // Removes the character's first document.
    StoreStatus removeFirst(const CharacterKey &who);
    // Whether the character has a document, without reading it.
    Result<bool> exists(const CharacterKey &who);
    // The document look-up as the group export's message shows it, values in place.
    static QString documentLookupText(const CharacterKey &who);
};
