#pragma once

// The CharacterData table: each character's document of game data.

#include "model/store/Store.h"

// A character's document as stored, and the revision its text is at: every
// write that changes the text raises the revision by one.
struct StoredDocument {
    QString xml;
    qint64 revision = 0;
};

class CharacterDataStore : public Store {
public:
    explicit CharacterDataStore(CharacterDB &db = characterDB())
        : Store(db) {}

    // The text of the character's first document (no value as the empty
    // text); nothing when the character has none.
    Result<std::optional<QString>> document(const CharacterKey &who);
    // The same with its revision.
    Result<std::optional<StoredDocument>> read(const CharacterKey &who);
    StoreStatus insert(const CharacterKey &who, const QString &xml);
    // Replaces the text of the character's first document.
    StoreStatus update(const CharacterKey &who, const QString &xml);
    // The same for a text the caller knows to differ from the stored one,
    // which is not read to be compared (on a large document that costs more
    // than the write): the revision raised by one.
    StoreStatus updateChanged(const CharacterKey &who, const QString &xml);
    // The same, only while that document is at `revision`, raising it by one
    // whatever the text: the revision afterwards, or nothing when it is at
    // another (a later write came first) or the character has no document.
    Result<std::optional<qint64>> updateAt(const CharacterKey &who, const QString &xml, qint64 revision);
    // The revision of the character's first document; nothing when it has none.
    Result<std::optional<qint64>> revision(const CharacterKey &who);
    // Removes the character's first document.
    StoreStatus removeFirst(const CharacterKey &who);
    // Whether the character has a document, without reading it.
    Result<bool> exists(const CharacterKey &who);
    // The document look-up as the group export's message shows it, values in place.
    static QString documentLookupText(const CharacterKey &who);

private:
    // Writes the text of the character's first document by `statement`.
    StoreStatus setText(const QString &statement, const CharacterKey &who, const QString &xml);
    // The revision in the first row of `rows` (null: the statement failed).
    Result<std::optional<qint64>> firstRevision(const RecordSet *rows) const;
};
