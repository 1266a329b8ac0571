#pragma once

// One character with its journals and pictures as one XML element (the
// export element), the files that hold one of them or a group of them, and
// the import that stores such an element. Nothing here talks to the user:
// each step returns what it made, or what stopped it.

#include "model/CharacterDB.h"
#include "model/Store.h"
#include "model/Text.h"
#include "model/Xml.h"
#include "model/XmlStream.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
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
        // Files.
        FileTooLarge,
        FileUnreadable,
        FileXml, // not well-formed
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

// ------------------------------------------------------------------ export

// What an export does with a stored journal whose text does not parse.
enum class UnreadableJournal { LeaveOut, Stop };

struct ExportElement {
    std::optional<XmlDocument> document; // nothing when `error` says why
    TransferError error;
    // Journals left out, in the order they were met: their text could not
    // be read as styled text.
    QList<XmlError> leftOut;
};

// The export element of a stored character: its stored document (root
// `character`, whitespace kept) with one `journal` element per journal and
// then one `image` element per picture appended. A picture stored as intact
// PNG goes into the file as it is stored; other data is decoded and written
// as PNG. A journal or picture query
// that fails leaves those out. A journal that cannot be read is left out
// (an exported empty journal would, imported again, overwrite the stored
// text), or stops the export with JournalXml.
ExportElement BuildExportElement(const CharacterKey &who, UnreadableJournal unreadable,
                                 CharacterDB &db = characterDB());

// ------------------------------------------------------------------ files

// Told how many bytes of a file of `total` a long read has done.
using TransferProgress = std::function<void(qint64 done, qint64 total)>;

// Reads a character export file or a group file whole, as it is: larger
// than MaxCharacterFileSize (FileTooLarge), not a readable file
// (FileUnreadable) or not well-formed (FileXml) is refused.
TransferResult<XmlDocument> ReadTransferFile(const QString &path);
// Writes `doc` to `path` whole or not at all: a failure (FileWrite, with
// the reason) leaves an earlier file at `path` as it was. A file larger than
// MaxCharacterFileSize, which the import would refuse, is not written
// (CharacterTooLarge); tests give a smaller `characterLimit`.
TransferError WriteTransferFile(const XmlDocument &doc, const QString &path,
                                qint64 characterLimit = MaxCharacterFileSize);

// ------------------------------------------------------------------ group

// A group file written as its characters come, the same bytes as the group
// document written whole, holding one character at a time. An empty path
// writes nowhere. Nothing replaces a file at `path` before finish()
// succeeds; a writer dropped before leaves it as it was.
class GroupFileWriter {
public:
    // `characterLimit`: see append; tests give a smaller one.
    explicit GroupFileWriter(const QString &path, qint64 characterLimit = MaxCharacterFileSize);
    // Appends a copy of the export element's root to the group's root.
    // Nothing of it is written when it cannot be copied (FileWrite), or when
    // it would take more than MaxCharacterFileSize of the file, which the
    // group import refuses (CharacterTooLarge).
    TransferError append(const XmlDocument &element);
    // FileWrite, with the reason, when the file could not be written.
    TransferError finish();

private:
    std::unique_ptr<WholeFileWriter> m_file;
    QByteArray m_pending; // written in large pieces, its memory kept
    bool m_empty = true;
    qint64 m_characterLimit;
};

// Reads a group file once through without holding it: each `character`
// directly under the root `root` (a file of another root has none) is handed
// to `visit` with its position (from 1), in file order, and is valid only
// during the call; `visit` returns false to stop. The file is refused as
// ReadTransferFile refuses it, except that a group file may be of any size:
// only an element under the root that takes more than MaxCharacterFileSize
// is refused (CharacterTooLarge), so memory is bounded by the largest
// character. A file that turns out not to be well-formed after some
// characters were handed out gives FileXml there. With `textsOf`, a
// character holds only the texts of its children of these names, all a
// listing needs.
TransferError ReadGroupFile(const QString &path,
                            const std::function<bool(int position, const XmlNode &character)> &visit,
                            const QStringList &textsOf = {});
// A character handed out by ReadGroupFile as an export element of its own.
XmlDocument CharacterElementDocument(const XmlNode &character);

// A group file's document: the root `root` and no character yet.
XmlDocument NewGroupDocument();
// Appends a copy of an export element to the group's root; false when it
// cannot be copied.
bool AppendToGroup(XmlDocument &group, const XmlDocument &element);

struct GroupEntry {
    QString name;
    QString campaign;
};
// The characters directly under a group file's root, in file order: entry i
// stands at position i + 1. Nothing nested inside one is taken for another.
QList<GroupEntry> GroupFileCharacters(const XmlDocument &group);
// The same read from a group file through ReadGroupFile.
TransferResult<QList<GroupEntry>> ListGroupFile(const QString &path);
// The character at `position` (from 1) alone, as an export element of its
// own; nothing when there is none.
std::optional<XmlDocument> GroupCharacterDocument(const XmlDocument &group, int position);

// ------------------------------------------------------------------ import

// What an import reads of an export element: the first text of `name`,
// `campaign`, `gamesystem` and `type` under the root `character`, empty
// where there is none.
struct ImportedCharacter {
    QString name;
    QString campaign;
    QString gameSystem;
    QString type;

    CharacterKey key() const { return {.name = name, .campaign = campaign}; }
};
ImportedCharacter ReadImportedCharacter(const XmlDocument &element);

// What the database holds of a character about to be imported.
struct StoredCharacter {
    bool document = false;
    bool coreData = false;
};
// Fails with Lookup.
TransferResult<StoredCharacter> LookUpImport(const CharacterKey &who, CharacterDB &db = characterDB());

// The two steps of the import that move the element's `journal` and `image`
// children into their tables, each by title: a stored one of that title is
// replaced (a picture keeps its own portrait flag), another is added. When
// every one is stored they are removed from the element. Neither commits; a
// failure leaves the element as it was. A picture is the Base64 text
// directly inside its element; one that cannot be decoded is not stored:
// its title is added to `skipped`. A journal that the program
// could not read back once stored (Xml::passedStoredLimit) is refused with
// JournalBeyondLimit.
TransferError StoreJournals(XmlDocument &element, const CharacterKey &who, CharacterDB &db = characterDB());
TransferError StoreImages(XmlDocument &element, const CharacterKey &who, QStringList &skipped,
                          CharacterDB &db = characterDB());

// How the import of one character ended.
enum class ImportEnd {
    Stored,     // whole
    PassedOver, // nothing stored and nothing failed: the character has no
                // name, or the user kept its stored document
    Unread,     // the file was refused before its character was known
    Failed,     // nothing of it stored: `error` names the step (Lookup: the
                // look-up before the question)
};

struct ImportReport {
    ImportEnd end = ImportEnd::Stored;
    TransferError error = {};
    QStringList skippedPictures = {}; // titles, when stored
    ImportedCharacter character = {}; // as the file names it, once read
};

// Where an import of a character file is: reading the file through to find
// its character, or storing it.
enum class ImportStage { Reading, Storing };

// What an import asks its user and tells it while it runs; each may be left
// out. The question is asked with no transaction open, so that no write
// waits on the user.
struct ImportUser {
    // Whether the stored document of `character` is to be replaced; left
    // out, it is replaced.
    std::function<bool(const ImportedCharacter &character)> replaceStored = {};
    // How far the single import is at `stage`, in bytes of the file;
    // `character` is empty while reading.
    std::function<void(ImportStage stage, const ImportedCharacter &character, qint64 done, qint64 total)>
        progress = {};
    // The group import: how many of the characters chosen are done.
    std::function<void(int done)> charactersDone = {};
    // The group import: how the import of the character at `position` ended
    // (not one passed over for having no name), told with no transaction
    // open: each before the next question and at the end.
    std::function<void(int position, const ImportReport &report)> ended = {};
};

// ------------------------------------------------------------------ whole files

// A character export file read through once without holding it: what
// ReadImportedCharacter reads of its element, refused as ReadTransferFile
// refuses a file, or with DocumentBeyondLimit (naming the character) when
// one of those texts alone is longer than a stored document may be.
TransferResult<ImportedCharacter> ReadCharacterFile(const QString &path,
                                                    const TransferProgress &progress = {});

// The chooser's Import of the character export file at `path`: read through
// once to find its character (ReadCharacterFile), which is passed over when
// it has no name; the user asked when its document is stored; then the file
// read once more node by node and stored in one transaction, as a group
// import stores a character: its core data (new, or the game system, type
// and `now` as modification date when the file brings its first document; a
// reload leaves stored core data alone), each journal and picture as it
// comes (a picture decoded as its text is read), and its document without
// them and without a document type (new, or replacing the stored one;
// DocumentBeyondLimit when the program could not read it back). Only the
// rest of the document is held. On a failure nothing of it stays; a file
// that cannot be read through (FileXml, say, when it changed since it was
// first read) stores nothing.
ImportReport ImportCharacterFile(const QString &path, const QDateTime &now, const ImportUser &user = {},
                                 CharacterDB &db = characterDB());

struct GroupImportReport {
    // What stopped the import before its end: the file refused, or not
    // well-formed past the characters stored before (a file changed since
    // it was listed); or a transaction that could not begin or commit
    // (Commit), of which nothing stays.
    TransferError error;
    QList<int> imported = {}; // positions stored whole
    struct Refused {
        int position;
        TransferError error;
    };
    QList<Refused> refused = {}; // positions of which nothing was stored
};

// The group import window's Import of the characters at `positions` (from
// 1) of the group file at `path`, which the window listed (ListGroupFile)
// before: the file read through once more, and each chosen character stored
// in file order as ImportCharacterFile stores one, whole or not at all (a
// failed one is told, and the import goes on with the next); one without a
// name is passed over. Each new character is dated when its import begins.
// The characters are stored in one transaction, which is committed before
// each question to the user and at the end, so that no transaction waits on
// the user: each character under a savepoint of its own. When a commit
// fails, or a character cannot even be undone, nothing since the last
// question stays and the import ends there.
GroupImportReport ImportGroupFile(const QString &path, const QSet<int> &positions,
                                  const ImportUser &user = {}, CharacterDB &db = characterDB());
