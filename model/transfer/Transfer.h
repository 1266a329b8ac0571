#pragma once

// What the export and the import of characters share: the bound on a
// character, what stops a step, and the small readers both use. Nothing here
// talks to the user.

#include "model/store/CharacterDB.h"
#include "model/xml/Xml.h"

#include <QString>
#include <functional>
#include <optional>
#include <utility>

// Larger character files are refused before they are read, and a group
// file's character larger than this is refused as it is read: no character
// comes near this, and reading one whole would only exhaust memory. The
// exports write no larger character.
inline constexpr qint64 MaxCharacterFileSize = qint64(256) * 1024 * 1024;

// What stopped a transfer step.
struct TransferError {
    enum Kind {
        None,
        // Building an export element.
        DocumentQuery, // the character's document could not be looked up
        NoDocument,    // the character has no document
        DocumentXml,   // the stored document does not parse
        JournalXml,    // a stored journal does not parse, and the export stops at one
        JournalsRead,  // the character's journals could not be read
        PicturesRead,  // the character's pictures could not be read
        // Files.
        FileTooLarge,
        FileUnreadable,
        FileXml, // not well-formed
        // A group file whose root element is not the program's: another
        // name, or another namespace (`root`, `rootNamespace`; its line in
        // `xml.line`).
        NotAGroupFile,
        FileWrite,
        // A character larger than MaxCharacterFileSize: not written by an
        // export, refused by the group import.
        CharacterTooLarge,
        // Importing: a document or journal that the program could not read
        // back once stored (`limit` says why, `journal` names the journal).
        DocumentBeyondLimit,
        JournalBeyondLimit,
        // Importing: the step whose statement failed.
        Lookup,
        CoreDataUpdate,
        CoreDataInsert,
        JournalQuery,
        JournalInsert,
        JournalUpdate,
        ImageQuery,
        ImageInsert,
        ImageUpdate,
        DocumentUpdate,
        DocumentInsert,
        Commit,
    };

    Kind kind = None;
    DatabaseError database; // where a statement failed
    XmlError xml;           // where a document did not parse
    QString reason;         // where a file could not be written
    Xml::StoredLimit limit = Xml::StoredLimit::None;
    QString journal;
    QString root;
    QString rootNamespace;
    // The character's name, where the single import refused the file before
    // it stored anything (its first 100 characters at least).
    QString character;

    bool ok() const { return kind == None; }
};

// A value, or what stopped the step that makes it.
template <typename T> struct TransferResult {
    TransferResult(T made)
        : value(std::move(made)) {}
    TransferResult(TransferError failed)
        : error(std::move(failed)) {}

    bool ok() const { return value.has_value(); }

    std::optional<T> value;
    TransferError error;
};

// Told how many bytes of a file of `total` a long read has done.
using TransferProgress = std::function<void(qint64 done, qint64 total)>;

// For the transfer's own steps.
namespace Transfer {

TransferError failure(TransferError::Kind kind, const DatabaseError &database = {});
TransferError xmlFailure(TransferError::Kind kind, const XmlError &xml);

// The first text directly inside `element`, if it holds one.
std::optional<QString> firstText(const XmlNode &element);
// What the query "child/text()" from `element` finds first, without a query
// for each of many characters.
QString firstChildText(const XmlNode &element, const QString &child);

// Why a transfer file cannot be read, before it is parsed: not a readable
// file (FileUnreadable), or a character file larger than
// MaxCharacterFileSize (FileTooLarge). A group file is read one character at
// a time, whatever its size.
enum class FileForm { Character, Group };
TransferError checkTransferFile(const QString &path, FileForm form = FileForm::Character);

} // namespace Transfer
