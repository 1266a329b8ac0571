#pragma once

// The CharacterData table: each character's document of game data.

#include "model/store/Store.h"
#include <functional>

// Which stored document a window read or stored: its revision, which every
// write of the program that changes the text raises by one, and a digest of
// its text, which tells it from another at the same revision (a row made
// again starts at 0 again; another program may write without raising it).
struct DocumentVersion {
    qint64 revision = 0;
    qint64 digest = 0;
    bool operator==(const DocumentVersion &) const = default;
};

// A character's document as stored.
struct StoredDocument {
    QString xml;
    qint64 revision = 0;
    qint64 digest = 0;
    DocumentVersion version() const { return {.revision = revision, .digest = digest}; }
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
    // than the write): the revision raised by one. The version written;
    // nothing when the character has no document.
    Result<std::optional<DocumentVersion>> updateChanged(const CharacterKey &who, const QString &xml);
    // The same, only while that document is the one at `read`, raising its
    // revision by one whatever the text: the version written, or nothing
    // when another is stored (a later write came first) or none.
    Result<std::optional<DocumentVersion>> updateAt(const CharacterKey &who, const QString &xml,
                                                    const DocumentVersion &read);
    // The same for a text made only when that document is the one stored.
    Result<std::optional<DocumentVersion>>
    updateAt(const CharacterKey &who, const std::function<QString()> &xml, const DocumentVersion &read);
    // The version of the character's first document; nothing when it has none.
    Result<std::optional<DocumentVersion>> version(const CharacterKey &who);
    // Removes the character's first document.
    StoreStatus removeFirst(const CharacterKey &who);
    // Whether the character has a document, without reading it.
    Result<bool> exists(const CharacterKey &who);
    // The document look-up as the group export's message shows it, values in place.
    static QString documentLookupText(const CharacterKey &who);

private:
    // Writes the text of the character's first document by `statement`.
    StoreStatus setText(const QString &statement, const CharacterKey &who, const QString &xml);
    // Runs `statement`, a change of the first document to `text` (bound in
    // `values`), and returns the version it wrote, nothing when it wrote no
    // row; `kept` reads back a change the file may have refused, undone or
    // altered. With `revision`, the one written where one row was due or
    // none; without, it is the caller's to read.
    Result<std::optional<DocumentVersion>>
    changeVersion(const QString &statement, const QVariantList &values, const Utf8Text &text,
                  std::optional<qint64> revision,
                  const std::function<Result<bool>(const std::optional<DocumentVersion> &)> &kept);
    // The version in the first row of `rows` (null: the statement failed).
    Result<std::optional<DocumentVersion>> firstVersion(const RecordSet *rows) const;
};
