#pragma once

// One character with its journals and pictures as one XML element (the
// export element), and the files that hold one of them or a group of them.
// Nothing here talks to the user: each step returns what it made, or what
// stopped it.

#include "model/store/CharacterDB.h"
#include "model/store/Store.h"
#include "model/text/Text.h"
#include "model/transfer/Transfer.h"
#include "model/xml/Xml.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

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
// as PNG. Everything is read in one read transaction; a read that fails
// stops the export (DocumentQuery, JournalsRead, PicturesRead): a file
// without what could not be read would pass for the whole character. A
// journal whose text cannot be read is left out (an exported empty journal
// would, imported again, overwrite the stored text), or stops the export
// with JournalXml.
ExportElement BuildExportElement(const CharacterKey &who, UnreadableJournal unreadable,
                                 CharacterDB &db = characterDB());

// How the group file writes a stored document or journal: copied where its
// text is already what parsing and writing it would give, or always parsed
// and written again (the same bytes, slower; for tests that hold the two
// alike).
enum class StoredText { CopiedWhereAlike, Rewritten };

// ------------------------------------------------------------------ files

// Writes `doc` to `path` whole or not at all: a failure (FileWrite, with
// the reason) leaves an earlier file at `path` as it was. A file larger than
// MaxCharacterFileSize, which the import would refuse, is not written
// (CharacterTooLarge); tests give a smaller `characterLimit`.
TransferError WriteTransferFile(const XmlDocument &doc, const QString &path,
                                qint64 characterLimit = MaxCharacterFileSize);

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
    // Appends the export element of the stored character `who`: the bytes
    // append(*BuildExportElement(who, unreadable, db).document) writes, and
    // its error and journals left out (no document). Fails as either does.
    ExportElement appendStored(const CharacterKey &who, UnreadableJournal unreadable,
                               CharacterDB &db = characterDB(),
                               StoredText stored = StoredText::CopiedWhereAlike);
    // FileWrite, with the reason, when the file could not be written.
    TransferError finish();

private:
    // `write` appends an element to the bytes it is given, or says false.
    TransferError appendWith(const std::function<bool(QByteArray &)> &write);

    std::unique_ptr<WholeFileWriter> m_file;
    QByteArray m_pending; // written in large pieces, its memory kept
    bool m_empty = true;
    qint64 m_characterLimit;
};
