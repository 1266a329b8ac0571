#pragma once

// The import of characters from export files, one alone or a group: each
// character stored whole, in one transaction, or not at all. Nothing here
// talks to the user: what it asks and tells goes through ImportUser.

#include "model/document/CharacterHeading.h"
#include "model/document/PictureText.h"
#include "model/store/CharacterDB.h"
#include "model/store/Store.h"
#include "model/transfer/Transfer.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

// What an import reads of a character's export element: the first text of
// each heading element (HeadingElements) directly under the root
// `character`, empty where there is none.
using ImportedCharacter = CharacterHeading;

// How the import of one character ended.
enum class ImportEnd {
    Stored,     // whole
    PassedOver, // nothing stored and nothing failed: the character has no
                // name, or the user kept its stored document
    Unread,     // the file was refused before its character was known
    Failed,     // nothing of it stored: `error` names the step (Lookup: the
                // look-up before the question)
};

// A picture of the file that was not stored for being larger than the
// program reads.
struct OversizedImage {
    QString title;
    OversizedPicture picture;
};

struct ImportReport {
    ImportEnd end = ImportEnd::Stored;
    TransferError error = {};
    // The pictures passed over, when the character was stored: titles of
    // those that are no picture the program reads, and those too large.
    QStringList skippedPictures = {};
    QList<OversizedImage> oversizedPictures = {};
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

// The chooser's Import of the character export file at `path`: read through
// once to find its character, which is passed over when it has no name; the user asked when its document is
// stored; then the file read once more node by node and stored in one transaction, as a group import stores a
// character: its core data (new, or the game system, type and `now` as modification date when the file brings
// its first document; a reload leaves stored core data alone), each journal and picture as it comes (a
// picture decoded as its text is read), and its document without them and without a document type (new, or
// replacing the stored one; DocumentBeyondLimit when the program could not read it back). Only the rest of
// the document is held. On a failure nothing of it stays; a file that cannot be read through (FileXml, say,
// when it changed since it was first read) stores nothing.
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
    // When the import stopped with an error: the characters stored in the
    // transaction that the error undid, each with whether it replaced a
    // stored document (a reload that did not happen); and the chosen
    // positions it never came to or never told of, in file order.
    struct Undone {
        int position;
        bool reload;
    };
    QList<Undone> undone = {};
    QList<int> notReached = {};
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
// question stays and the import ends there. So does a character whose
// failure the database answered by rolling the whole transaction back (a
// full disk): the error is then the character's (Commit, with the error of
// the statement that failed), and what the transaction had stored is undone.
GroupImportReport ImportGroupFile(const QString &path, const QSet<int> &positions,
                                  const ImportUser &user = {}, CharacterDB &db = characterDB());
