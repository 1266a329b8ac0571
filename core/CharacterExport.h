#pragma once

// One character with its journals and pictures as one XML element, written
// to a file and read back into the character database.

#include "model/CharacterDB.h"
#include "model/Xml.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// Larger files are refused before they are read: no character export
// comes near this, and reading one whole would only exhaust memory.
inline constexpr qint64 MaxCharacterFileSize = qint64(256) * 1024 * 1024;

// `name` usable as the name of a file in a folder: separators, characters
// that file systems refuse and leading dots become "_".
QString ExportFileName(const QString &name);

// A new row of one of the character tables, keyed by the character.
DatabaseRecord CharacterRecord(const QString &name, const QString &campaign);

// One character on its own, or one of several in a group file: the group
// form words its messages differently and stops at an unreadable journal.
enum class TransferForm { Single, Group };

// Appends to the root of `doc` one `journal` element per stored journal and
// one `image` element per stored picture of the character. A journal whose
// stored text cannot be read is left out (the codec has said so); in the
// group form it is reported over `window` and the result is false.
bool AppendJournalsAndImages(XmlDocument &doc, const QString &name, const QString &campaign,
                             TransferForm form = TransferForm::Single, QWidget *window = nullptr);

// The export document of a stored character; nothing when the character
// has no document or it cannot be parsed (reported over `window`).
std::optional<XmlDocument> BuildCharacterExport(const QString &name, const QString &campaign, QWidget *window,
                                                TransferForm form = TransferForm::Single);

// Writes `doc` to `path` whole or not at all; a failure is reported over
// `window` and leaves an earlier file at `path` as it was.
bool WriteCharacterExportFile(const XmlDocument &doc, const QString &path, QWidget *window);

// Reads a character export file. Nothing when it cannot be read or parsed
// (reported over `window`).
std::optional<XmlDocument> ReadCharacterExportFile(const QString &path, QWidget *window);

enum class ImportOutcome { Imported, NothingDone, Failed };

// Stores the character of an export document: its core data, its journals
// and pictures and its document without them, all in one transaction. Asks
// before replacing a stored document. A failure is reported, everything of
// the import is rolled back and the user is told so. The group form adds the
// database's error to the message that names a failed row.
ImportOutcome ImportCharacterDocument(XmlDocument &doc, QWidget *window,
                                      TransferForm form = TransferForm::Single);

// The two steps of the import that move the document's `journal` and
// `image` elements into their tables. Neither commits; on a failure they
// report it and return false, leaving the document's elements in place.
// A picture that cannot be decoded is not stored; its title is added to
// `skipped`.
bool StoreJournals(XmlDocument &doc, const QString &name, const QString &campaign, QWidget *window);
bool StoreImages(XmlDocument &doc, const QString &name, const QString &campaign, QWidget *window,
                 QStringList &skipped);
