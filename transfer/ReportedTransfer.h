#pragma once

// One character with its journals and pictures written to a file and read
// back into the character database, as the windows do it: each step tells
// the user what went wrong. The work itself is model/CharacterExport.h's.

#include "model/CharacterDB.h"
#include "model/CharacterExport.h"
#include "model/Xml.h"

#include <QString>
#include <optional>

class QWidget;

// One character on its own, or one of several in a group file: the group
// form words its messages differently and stops at an unreadable journal.
enum class TransferForm { Single, Group };

// The export document of a stored character; nothing when the character
// has no document or it cannot be parsed (reported over `window`). A journal
// whose stored text cannot be read is left out and reported; in the group
// form it ends the export. Given `unreadable`, the group form reports
// neither an unreadable document nor journal but names the character and
// why in it, for an export that goes on without the character.
std::optional<XmlDocument> BuildCharacterExport(const QString &name, const QString &campaign, QWidget *window,
                                                TransferForm form = TransferForm::Single,
                                                QStringList *unreadable = nullptr);

// Writes `doc` to `path` whole or not at all; a failure is reported over
// `window` and leaves an earlier file at `path` as it was.
bool WriteCharacterExportFile(const XmlDocument &doc, const QString &path, QWidget *window);
// Reports over `window` why an export file was not written; true when it was.
bool ReportExportWritten(const TransferError &written, QWidget *window);
// What the group export tells of the characters it left out for being
// larger than an import reads ("Name, Campaign" each).
QString CharacterTooLargeText(const QStringList &characters);

// Shows the database's error that stopped a transfer step, as
// ReportDatabaseError words it.
void ReportTransferDatabaseError(const TransferError &error);

// Reports over `window` why a transfer file could not be read (see
// ReadTransferFile); true when nothing stopped it.
bool ReportTransferRead(const TransferError &read, QWidget *window);

// ImportLost: the group import's transaction was rolled back whole.
enum class ImportOutcome { Imported, NothingDone, Failed, ImportLost };

// Stores the character of an export document: its core data, its journals
// and pictures and its document without them, all in one transaction. Asks
// before replacing a stored document. A failure is reported, everything of
// the import is rolled back and the user is told so. The group form adds the
// database's error to the message that names a failed row, and stores the
// character inside the group import's transaction (BeginGroupImport), which
// its caller commits. Pictures that could not be decoded are named after
// the import.
ImportOutcome ImportCharacterDocument(XmlDocument &doc, QWidget *window,
                                      TransferForm form = TransferForm::Single);
// The same for the character export file at `path`, read through twice
// without holding it (ReadCharacterFile, StoreCharacterFile), each time
// with the progress window once it takes long. A file that cannot be read
// is reported as ReportTransferRead reports it.
ImportOutcome ImportCharacterExportFile(const QString &path, QWidget *window);
