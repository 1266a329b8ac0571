/*
 * Turns the results of character exports and imports into messages for the user, and tells callers
 * whether to go on. Helpers in the unnamed namespace compose the texts: why a transfer or group
 * file could not be read, which import step failed and with what database cause, which pictures
 * were passed over, and names cut to a readable length. The public functions report a built export
 * element, a written file, a group file read, one character's import and a group import stopped at
 * its commit, and ask whether to replace a stored character. ImportCharacterExportFile imports one
 * file with progress shown by stage. TransferForm picks between the single and group wordings.
 */
#include "transfer/ReportedTransfer.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/ProgressWindow.h"
#include "model/store/CharacterDataStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

// How large a character may be in an export file, as messages say it.
QString characterBound() {
    // Integer division gives whole MiB: a bound of 100 MiB and one byte would show as "100 MiB".
    return QStringLiteral("%1 MiB").arg(MaxCharacterFileSize / (1024 * 1024));
}

// Why a transfer file could not be read.
QString transferReadText(const TransferError &read) {
    // The file-level kinds get fixed texts; any other kind, such as an XML error, shows the
    // parser's short text.
    switch (read.kind) {
    case TransferError::FileTooLarge:
        return QStringLiteral("The file is too large to be a character export.");
    case TransferError::CharacterTooLarge:
        return QStringLiteral("A character in the file is larger than %1, more than the program imports.")
            .arg(characterBound());
    case TransferError::FileUnreadable:
        return QStringLiteral("Could not load the file.");
    default:
        return read.xml.shortText();
    }
}

// A file that the parser refused at a place it names: what came of the
// import follows, `importedBefore` saying whether characters before that
// place were imported.
QString withImportEnd(const QString &text, const TransferError &read, bool importedBefore) {
    // Only an XML error whose place the parser told gets the sentence on what was imported; any
    // other text is returned as it is.
    if (read.kind != TransferError::FileXml || !read.xml.toldWhere)
        return text;
    return text + (importedBefore
                       ? QStringLiteral(" The characters before it were imported; the rest were not.")
                       : QStringLiteral(" Nothing was imported."));
}

// These are the kinds about the file rather than a database step; importFailureText words them as
// transferReadText does.
bool isFileFailure(const TransferError &error) {
    return error.kind == TransferError::FileTooLarge || error.kind == TransferError::FileUnreadable ||
           error.kind == TransferError::FileXml || error.kind == TransferError::CharacterTooLarge ||
           error.kind == TransferError::NotAGroupFile;
}

// Why the group file at `path` could not be read, naming the file: where
// in it and why, in words, for a file that is not well-formed, and its root
// for a file of another kind.
QString groupFileReadText(const TransferError &read, const QString &path, bool importedBefore) {
    // The message names the file by its quoted name and ends, after a blank line, with its full
    // native path.
    const QString file = QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
    const QString shownPath =
        LineEnd + LineEnd + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (read.kind == TransferError::NotAGroupFile)
        return QStringLiteral("The file %1 is not a group export of Quillmoor, and nothing of it was "
                              "imported: its root element, at line %2, is \"%3\"")
                   .arg(file)
                   .arg(read.xml.line)
                   .arg(read.root) +
               (read.rootNamespace.isEmpty()
                    ? QString()
                    : QStringLiteral(" in the namespace \"%1\"").arg(read.rootNamespace)) +
               QStringLiteral(", where a group export's root element is \"root\", in no namespace.") +
               shownPath;
    // Any kind but an XML error gets the plain text, without the file's name or path.
    if (read.kind != TransferError::FileXml)
        return transferReadText(read);
    // When the parser did not tell where, its own words are added after the path.
    return QStringLiteral("The file %1 could not be imported: ").arg(file) +
           Xml::whereNotWellFormed(read.xml) +
           (importedBefore ? QStringLiteral(". The characters before that place were imported; the rest were "
                                            "not.")
                           : QStringLiteral(". Nothing was imported.")) +
           shownPath +
           (read.xml.toldWhere
                ? QString()
                : LineEnd + LineEnd + QStringLiteral("The XML parser's words: ") + read.xml.shortText());
}

// A name as messages show it: a name of a file from outside may be long
// past reading.
QString shownName(const QString &name) {
    // Shown counts UTF-16 units. When the 100th is a high surrogate the cut is made at 99, so a
    // surrogate pair is not split: a 150-unit name keeps 99 or 100 units and gains "...".
    constexpr qsizetype Shown = 100;
    if (name.size() <= Shown)
        return name;
    return name.left(name.at(Shown - 1).isHighSurrogate() ? Shown - 1 : Shown) + QStringLiteral("...");
}

// The pictures of an imported character passed over for their size.
QString oversizedPicturesText(const ImportReport &report) {
    const QString whose = QStringLiteral(" of ") + shownName(report.character.name);
    // One picture gets a sentence of its own with its size and bound; several share one bound
    // sentence, worked out over all of them.
    if (report.oversizedPictures.size() == 1) {
        const OversizedImage &one = report.oversizedPictures.first();
        return QStringLiteral("The picture \"") + shownName(one.title) + QLatin1Char('"') + whose +
               QStringLiteral(" is ") + OversizedPictureText(one.picture) +
               QStringLiteral(". It was not imported.");
    }
    QStringList listed;
    QList<OversizedPicture> pictures;
    for (const OversizedImage &one : report.oversizedPictures) {
        listed.append(QLatin1Char('"') + shownName(one.title) + QStringLiteral("\" (") +
                      PictureSizeText(one.picture.size) + QLatin1Char(')'));
        pictures.append(one.picture);
    }
    return QStringLiteral("These pictures") + whose + QStringLiteral(" were not imported: ") +
           listed.join(QStringLiteral(", ")) + QStringLiteral(". Each is ") + LargerThanTakenText(pictures) +
           QLatin1Char('.');
}

// The message that names the step of an import that failed, with the
// database's cause in words where it is known; `name` is empty when it is
// not known yet.
QString importFailureText(const TransferError &error, const QString &name, TransferForm form) {
    if (isFileFailure(error))
        return transferReadText(error);
    QString row; // a row of the character was refused
    // An empty name gives "The character data ...", a known one "Name's character data ...".
    const QString whose = name.isEmpty() ? QStringLiteral("The") : shownName(name) + QStringLiteral("'s");
    const auto withCause = [&](const QString &text) { return WithDatabaseCause(text, error.database); };
    // The limit cases say why the text could not be stored and carry no database cause; journal
    // and image steps add the cause; row cases break to the shared return; any other kind shows
    // the database's error text.
    switch (error.kind) {
    case TransferError::DocumentBeyondLimit:
        return whose + QStringLiteral(" character data ") + Xml::storedLimitText(error.limit) +
               QStringLiteral("; the program could not read it back.");
    case TransferError::JournalBeyondLimit:
        return whose + QStringLiteral(" journal ") + shownName(error.journal) + QLatin1Char(' ') +
               Xml::storedLimitText(error.limit) + QStringLiteral("; the program could not read it back.");
    case TransferError::JournalQuery:
        return withCause(QStringLiteral("Could not query the Journals table of the database."));
    case TransferError::JournalInsert:
        return withCause(QStringLiteral("Could not insert a new journal record."));
    case TransferError::JournalUpdate:
        return withCause(QStringLiteral("Can't update the Journals table."));
    case TransferError::ImageQuery:
        return withCause(QStringLiteral("Could not query the Images table of the database."));
    case TransferError::ImageInsert:
        return withCause(QStringLiteral("Error inserting a record into the Images table. Rolling back."));
    case TransferError::ImageUpdate:
        return withCause(QStringLiteral("Error updating the Images table."));
    case TransferError::CoreDataUpdate:
    case TransferError::DocumentUpdate:
        // Row failures set `row` and break, so the form decides below whether the database's error
        // text follows.
        row = QStringLiteral("Could not update the character data.");
        break;
    case TransferError::CoreDataInsert:
        row = QStringLiteral("Could not insert a core data record for ") + shownName(name) +
              QStringLiteral(".");
        break;
    case TransferError::DocumentInsert:
        row = QStringLiteral("Could not insert character data for ") + shownName(name) + QStringLiteral(".");
        break;
    default:
        return withCause(DatabaseErrorText(error.database));
    }
    // The group form names the database's error too.
    return withCause(form == TransferForm::Group ? row + QLatin1Char(' ') + DatabaseErrorText(error.database)
                                                 : row);
}

// A read of the character to export that the database refused. A lock
// that another program holds is told alike in both forms, with what to do.
void reportFailedRead(const TransferError &read, const CharacterKey &who, QWidget *window,
                      TransferForm form) {
    // A lock held by another program is checked first, so both forms tell it alike; otherwise the
    // single form leaves the wording to ReportDatabaseError.
    const DatabaseError &error = read.database;
    // The group form shows a statement: for a document lookup the text CharacterDataStore gives
    // for it, otherwise the statement that ran with the database's error text.
    const QString statement = QStringLiteral("There is an error in this SQL Statement: ");
    if (error.lockedElsewhere())
        ShowMessage(DatabaseInUseText(), window);
    else if (form == TransferForm::Single)
        ReportDatabaseError(error);
    else if (read.kind == TransferError::DocumentQuery)
        ShowMessage(WithDatabaseCause(statement + CharacterDataStore::documentLookupText(who), error),
                    window);
    else // the statement that ran, and why it failed
        ShowMessage(WithDatabaseCause(
                        statement + error.statement + LineEnd + LineEnd + DatabaseErrorText(error), error),
                    window);
}

} // namespace

// Returns true only when the element was built. Journals left out are each shown in a message box
// first, even when the export goes on.
bool ReportCharacterExport(const ExportElement &built, const CharacterKey &who, QWidget *window,
                           TransferForm form, QStringList *unreadable) {
    const bool group = form == TransferForm::Group;
    // Told as the styled-text codec tells a journal it cannot read.
    for (const XmlError &journal : built.leftOut)
        Dialogs::messageBox(journal.longText());
    switch (built.error.kind) {
    case TransferError::None:
        return true;
    case TransferError::DocumentQuery:
    case TransferError::JournalsRead:
    case TransferError::PicturesRead:
        reportFailedRead(built.error, who, window, form);
        break;
    // With no stored document the group form adds that the export failed.
    case TransferError::NoDocument:
        ShowMessage(QStringLiteral("You must enter data for ") + who.name + QStringLiteral(" first.") +
                        (group ? QStringLiteral(" Data Export Failed.") : QString()),
                    window);
        break;
    default: // the document or, in the group form, a journal does not parse
        // In the group form with a list given, the character is only added to `unreadable` with
        // the parser's text and no message is shown; ExportGroupWindow tells this apart from other
        // failures by the list's size.
        if (group && unreadable)
            unreadable->append(who.name + QStringLiteral(", ") + who.campaign + QStringLiteral(" (") +
                               built.error.xml.shortText() + QLatin1Char(')'));
        else
            ShowMessage((group ? QString() : QStringLiteral("XML error ")) + built.error.xml.shortText(),
                        window);
        break;
    }
    return false;
}

// The group form stops at a journal that does not parse; the single form leaves it out and
// ReportCharacterExport shows it. Any reported failure returns no document.
std::optional<XmlDocument> BuildCharacterExport(const QString &name, const QString &campaign, QWidget *window,
                                                TransferForm form, QStringList *unreadable) {
    const CharacterKey who{.name = name, .campaign = campaign};
    ExportElement built = BuildExportElement(who, form == TransferForm::Group ? UnreadableJournal::Stop
                                                                              : UnreadableJournal::LeaveOut);
    if (!ReportCharacterExport(built, who, window, form, unreadable))
        return std::nullopt;
    return std::move(built.document);
}

bool WriteCharacterExportFile(const XmlDocument &doc, const QString &path, QWidget *window) {
    return ReportExportWritten(WriteTransferFile(doc, path), window);
}

// A character too large for the bound gets its own message; any other failure shows the writer's
// reason after a line end. Returns whether the write succeeded.
bool ReportExportWritten(const TransferError &written, QWidget *window) {
    if (written.kind == TransferError::CharacterTooLarge)
        ShowMessage(QStringLiteral("The export of this character would be larger than %1, more than the "
                                   "program imports, and was not written.")
                        .arg(characterBound()),
                    window);
    else if (!written.ok())
        ShowMessage(QStringLiteral("Error saving the entry.") + LineEnd + written.reason, window);
    return written.ok();
}

QString CharacterTooLargeText(const QStringList &characters) {
    return QStringLiteral("These characters are larger than %1 in an export file, more than the program "
                          "imports, and were not exported: ")
               .arg(characterBound()) +
           characters.join(QStringLiteral("; ")) + QLatin1Char('.');
}

void ReportTransferDatabaseError(const TransferError &error) {
    ReportDatabaseError(error.database);
}

// A successful read shows nothing and returns true; otherwise the message names the file and, with
// `importedBefore`, whether earlier characters stay.
bool ReportTransferRead(const TransferError &read, const QString &path, QWidget *window,
                        bool importedBefore) {
    if (read.ok())
        return true;
    ShowMessage(groupFileReadText(read, path, importedBefore), window);
    return false;
}

// Any answer but "Yes" counts as no.
bool ConfirmReload(const ImportedCharacter &character, QWidget *window) {
    const QString answer = Dialogs::confirm(
        window,
        shownName(character.name) +
            QStringLiteral("'s character data is already loaded into the database. Do you wish to "
                           "reload this?"),
        QStringLiteral("Clicking 'No' will cancel out of this function."),
        {QStringLiteral("Yes"), QStringLiteral("No")}, Dialogs::Icon::Question);
    return answer == QStringLiteral("Yes");
}

// Stored may still bring notes on pictures skipped or too large; PassedOver returns without a
// message; Unread is told by importFailureText for the character the error names, plus "Nothing
// was imported." where the parser told the place; Failed goes on below.
ImportOutcome ReportImport(const ImportReport &report, QWidget *window, TransferForm form) {
    switch (report.end) {
    case ImportEnd::Stored:
        if (!report.skippedPictures.isEmpty())
            ShowMessage(QStringLiteral("These pictures could not be read and were not imported: \"") +
                            report.skippedPictures.join(QStringLiteral("\", \"")) + QStringLiteral("\"."),
                        window);
        if (!report.oversizedPictures.isEmpty())
            ShowMessage(oversizedPicturesText(report), window);
        return ImportOutcome::Imported;
    case ImportEnd::PassedOver:
        return ImportOutcome::NothingDone;
    case ImportEnd::Unread:
        // A file refused, or a text in it too long to store.
        ShowMessage(
            withImportEnd(importFailureText(report.error, report.error.character, form), report.error, false),
            window);
        return ImportOutcome::Failed;
    case ImportEnd::Failed:
        break;
    }
    // A failed lookup gets only the database's own report, without the line that nothing was
    // imported.
    if (report.error.kind == TransferError::Lookup) {
        ReportTransferDatabaseError(report.error);
        return ImportOutcome::Failed;
    }
    // Everything of the character is undone by now. A refused commit is
    // told as ReportDatabaseError tells it.
    const QString failure = importFailureText(report.error, report.character.name, form);
    // A refused commit goes through a plain message box, other failures through ShowMessage with
    // the window; both are followed by the line that nothing of the character was imported.
    if (report.error.kind == TransferError::Commit)
        Dialogs::messageBox(failure);
    else
        ShowMessage(failure, window);
    ShowMessage(QStringLiteral("Nothing of ") + shownName(report.character.name) +
                    QStringLiteral(" was imported."),
                window);
    return ImportOutcome::Failed;
}

// Names come from `listed` by file position; a position it lacks gives an empty name. Characters
// undone by the commit come first, with a note where a reload left the old data in place, then
// those not reached.
void ReportGroupImportStopped(const GroupImportReport &report, const QHash<int, QString> &listed,
                              QWidget *window) {
    QStringList lost;
    for (const GroupImportReport::Undone &one : report.undone)
        lost.append(
            shownName(listed.value(one.position)) +
            (one.reload ? QStringLiteral(" (not reloaded: what was stored of it before stays)") : QString()));
    for (const int position : report.notReached)
        lost.append(shownName(listed.value(position)));
    const DatabaseError &error = report.error.database;
    const QString cause = DatabaseCauseText(error);
    QString text = lost.isEmpty() ? QStringLiteral("The import was stopped.")
                                  : QStringLiteral("The import was stopped, and these characters were not "
                                                   "imported: ") +
                                        lost.join(QStringLiteral("; ")) + QLatin1Char('.');
    if (!report.imported.isEmpty())
        text += QStringLiteral(" The characters imported before these stay.");
    // The database's cause in words is shown when known, otherwise its full error text.
    ShowMessage(text + LineEnd + LineEnd + (cause.isEmpty() ? DatabaseErrorText(error) : cause), window);
}

namespace {

// Shows how far a long read of a file of `bytes` is, in MB.
class FileProgress {
public:
    // The maximum is the file size in MB rounded up and at least 1: 2.5 MB gives 3, an empty file
    // 1.
    FileProgress(const QString &what, qint64 bytes)
        : m_tracker(what, int(megabytes(bytes, true)), QStringLiteral("MB")) {}

    // Progress is rounded down until the end, then set to the rounded-up total so the bar fills:
    // with 2.5 MB, 2.4 MB done shows 2 and the whole shows 3.
    void advance(qint64 done, qint64 total) {
        m_tracker.advance(int(done >= total ? megabytes(total, true) : megabytes(done, false)));
    }

private:
    static qint64 megabytes(qint64 bytes, bool roundUp) {
        constexpr qint64 MB = 1024 * 1024;
        return std::max<qint64>(roundUp ? (bytes + MB - 1) / MB : bytes / MB, roundUp ? 1 : 0);
    }

    ProgressTracker m_tracker;
};

} // namespace

// Runs ImportCharacterFile for one file, with a progress window per stage that is rebuilt when the
// stage changes and sized by the file's size.
ImportOutcome ImportCharacterExportFile(const QString &path, QWidget *window) {
    const QFileInfo file(path);
    std::optional<FileProgress> shown;
    ImportStage shownStage = ImportStage::Reading;
    const ImportUser user{
        .replaceStored =
            [&](const ImportedCharacter &character) {
                // The progress window is removed before the question is asked; the next progress
                // call builds a new one.
                shown.reset();
                return ConfirmReload(character, window);
            },
        .progress =
            [&](ImportStage stage, const ImportedCharacter &character, qint64 done, qint64 total) {
                // A new window is built when none is shown or the stage changed: reading is titled
                // with the file's name, importing with the character's.
                if (!shown || stage != shownStage) {
                    shown.reset();
                    shownStage = stage;
                    shown.emplace(stage == ImportStage::Reading
                                      ? QStringLiteral("Reading ") + file.fileName()
                                      : QStringLiteral("Importing ") + shownName(character.name),
                                  file.size());
                }
                shown->advance(done, total);
            },
    };
    const ImportReport report = ImportCharacterFile(path, QDateTime::currentDateTime(), user);
    // The last progress window is removed before the report's messages are shown.
    shown.reset();
    return ReportImport(report, window, TransferForm::Single);
}
