#pragma once

// One character with its journals and pictures written to a file and read
// back into the character database, as the windows do it: each step tells
// the user what went wrong. The work itself is the model's
// (model/transfer/CharacterExport.h, model/transfer/CharacterImport.h, model/transfer/GroupFile.h).

#include "model/store/CharacterDB.h"
#include "model/transfer/CharacterExport.h"
#include "model/transfer/CharacterImport.h"
#include "model/xml/Xml.h"

#include <QHash>
#include <QString>
#include <optional>

class QWidget;

// One character on its own, or one of several in a group file: the group
// form words its messages differently and stops at an unreadable journal.
enum class TransferForm { Single, Group };

// The export document of a stored character; nothing when the character
// has no document, it cannot be parsed, or a read of the character fails
// (reported over `window`; a held lock in the same words in both forms). A journal
// whose stored text cannot be read is left out and reported; in the group
// form it ends the export. Given `unreadable`, the group form reports
// neither an unreadable document nor journal but names the character and
// why in it, for an export that goes on without the character.
std::optional<XmlDocument> BuildCharacterExport(const QString &name, const QString &campaign, QWidget *window,
                                                TransferForm form = TransferForm::Single,
                                                QStringList *unreadable = nullptr);

// Reports `built`, the export of `who`, as BuildCharacterExport does; true
// when nothing stopped it.
bool ReportCharacterExport(const ExportElement &built, const CharacterKey &who, QWidget *window,
                           TransferForm form, QStringList *unreadable = nullptr);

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

// Reports over `window` why the group file at `path` could not be read
// (refused, not well-formed, or of another kind); true when nothing stopped
// it. The message names the file; where it names the place in the file, it
// says what came of the import: nothing, or (`importedBefore`) the
// characters before that place.
bool ReportTransferRead(const TransferError &read, const QString &path, QWidget *window,
                        bool importedBefore = false);

enum class ImportOutcome { Imported, NothingDone, Failed };

// Asks over `window` whether the stored document of `character` is to be
// replaced by the one being imported.
bool ConfirmReload(const ImportedCharacter &character, QWidget *window);
// Tells the user over `window` how the import of one character ended (see
// ImportCharacterFile, ImportGroupFile): why nothing of it was stored, or
// the pictures that could not be decoded. The group form adds the
// database's error to the message that names a failed row.
ImportOutcome ReportImport(const ImportReport &report, QWidget *window, TransferForm form);
// Tells over `window` why a group import stopped on the database (its
// error is Commit) and names every character it did not store that is not
// told of already: those its last transaction had stored, which went with
// it (a reload among them is said not to have happened), and those it never
// came to. `listed` names each position of the file ("Name, Campaign").
void ReportGroupImportStopped(const GroupImportReport &report, const QHash<int, QString> &listed,
                              QWidget *window);
// The chooser's Import of the character export file at `path`
// (ImportCharacterFile): asks before replacing a stored document, shows
// the progress window in each of the file's two readings once it takes
// long, and tells how it ended.
ImportOutcome ImportCharacterExportFile(const QString &path, QWidget *window);
