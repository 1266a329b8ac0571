/*
 * Turns a stored character into an export document and back again. BuildCharacterExport takes the
 * document from BuildExportElement and reports each refused step. WriteCharacterExportFile and
 * ReadCharacterExportFile pass the transfer layer's TransferError through ReportExportWritten and
 * ReportTransferRead. ImportCharacterDocument reads the character, looks up what is stored, asks
 * before replacing a stored document and hands the storing to the single or group step. Every
 * failure ends in a message, and the TransferForm chooses how messages are worded and whether an
 * unreadable journal stops the export.
 */
#include "core/CharacterExport.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "model/CharacterDataStore.h"

#include <QDateTime>

namespace {

// The message that names the step of an import that failed.
QString importFailureText(const TransferError &error, const QString &name, TransferForm form) {
    // Only the four row cases set this; every other named case returns at once.
    QString row; // a row of the character was refused
    switch (error.kind) {
    case TransferError::JournalQuery:
        return QStringLiteral("Could not query the Journals table of the database.");
    case TransferError::JournalInsert:
        return QStringLiteral("Could not insert a new journal record.");
    case TransferError::JournalUpdate:
        return QStringLiteral("Can't update the Journals table.");
    case TransferError::ImageQuery:
        return QStringLiteral("Could not query the Images table of the database.");
    case TransferError::ImageInsert:
        return QStringLiteral("Error inserting a record into the Images table. Rolling back.");
    case TransferError::ImageUpdate:
        return QStringLiteral("Error updating the Images table.");
    case TransferError::CoreDataUpdate:
    case TransferError::DocumentUpdate:
        row = QStringLiteral("Could not update the character data.");
        break;
    case TransferError::CoreDataInsert:
        row = QStringLiteral("Could not insert a core data record for ") + name + QStringLiteral(".");
        break;
    case TransferError::DocumentInsert:
        row = QStringLiteral("Could not insert character data for ") + name + QStringLiteral(".");
        break;
    // Commit and any kind not named above are told as the database's own error text.
    default:
        return DatabaseErrorText(error.database);
    }
    // The group form names the database's error too.
    return form == TransferForm::Group ? row + QLatin1Char(' ') + DatabaseErrorText(error.database) : row;
}

} // namespace

// Control characters (below 0x20 and 0x7f) and the nine refused characters become "_", so "..a/b"
// becomes "..a_b" here and "__a_b" after the leading dots.
QString ExportFileName(const QString &name) {
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f || refused.contains(c)) ? QChar(u'_') : c;
    // Only the leading run of dots is replaced; a dot after any other character stays. Characters
    // are then chopped from the end until the UTF-8 form fits, two at a time when the last is a
    // low surrogate, so no pair is split.
    for (int i = 0; i < out.size() && out[i] == u'.'; ++i)
        out[i] = u'_';
    // File names hold at most 255 bytes.
    while (out.toUtf8().size() > 255)
        out.chop(out.size() > 1 && out.at(out.size() - 1).isLowSurrogate() ? 2 : 1);
    return out;
}

std::optional<XmlDocument> BuildCharacterExport(const QString &name, const QString &campaign, QWidget *window,
                                                TransferForm form) {
    const bool group = form == TransferForm::Group;
    const CharacterKey who{.name = name, .campaign = campaign};
    // The group form stops at the first unreadable journal; the single form leaves such journals
    // out and lists them in leftOut, each told below before the outcome.
    ExportElement built =
        BuildExportElement(who, group ? UnreadableJournal::Stop : UnreadableJournal::LeaveOut);
    // Told as the styled-text codec tells a journal it cannot read.
    for (const XmlError &journal : built.leftOut)
        Dialogs::messageBox(journal.longText());
    // A lookup failure shows the lookup statement in the group form and the database error in the
    // single form. A missing document asks for data entry first, and any other kind is an XML
    // error.
    switch (built.error.kind) {
    case TransferError::None:
        return std::move(built.document);
    case TransferError::DocumentQuery:
        if (group)
            ShowMessage(QStringLiteral("There is an error in this SQL Statement: ") +
                            CharacterDataStore::documentLookupText(who),
                        window);
        else
            ReportDatabaseError(built.error.database);
        break;
    case TransferError::NoDocument:
        ShowMessage(QStringLiteral("You must enter data for ") + name + QStringLiteral(" first.") +
                        (group ? QStringLiteral(" Data Export Failed.") : QString()),
                    window);
        break;
    default: // the document or, in the group form, a journal does not parse
        ShowMessage((group ? QString() : QStringLiteral("XML error ")) + built.error.xml.shortText(), window);
        break;
    }
    return std::nullopt;
}

// The reason from WriteTransferFile is shown on a new line after "Error saving the entry.".
bool WriteCharacterExportFile(const XmlDocument &doc, const QString &path, QWidget *window) {
    return ReportExportWritten(WriteTransferFile(doc, path), window);
}

bool ReportExportWritten(const TransferError &written, QWidget *window) {
    if (!written.ok())
        ShowMessage(QStringLiteral("Error saving the entry.") + LineEnd + written.reason, window);
    return written.ok();
}

// The document is moved out only when ReportTransferRead has found no error.
std::optional<XmlDocument> ReadCharacterExportFile(const QString &path, QWidget *window) {
    TransferResult<XmlDocument> read = ReadTransferFile(path);
    if (!ReportTransferRead(read.error, window))
        return std::nullopt;
    return std::move(read.value);
}

void ReportTransferDatabaseError(const TransferError &error) {
    ReportDatabaseError(error.database);
}

// Only None gives true. The two file errors have fixed texts, and any other kind shows its XML
// error's short text.
bool ReportTransferRead(const TransferError &read, QWidget *window) {
    switch (read.kind) {
    case TransferError::None:
        return true;
    case TransferError::FileTooLarge:
        ShowMessage(QStringLiteral("The file is too large to be a character export."), window);
        break;
    case TransferError::FileUnreadable:
        ShowMessage(QStringLiteral("Could not load the file."), window);
        break;
    default:
        ShowMessage(read.xml.shortText(), window);
        break;
    }
    return false;
}

ImportOutcome ImportCharacterDocument(XmlDocument &doc, QWidget *window, TransferForm form) {
    const ImportedCharacter character = ReadImportedCharacter(doc);
    // A document without a character name ends the import quietly, with no message.
    if (character.name.isEmpty())
        return ImportOutcome::NothingDone;

    // Read once before the lookup and passed to whichever store step runs.
    const QDateTime now = QDateTime::currentDateTime();
    const TransferResult<StoredCharacter> stored = LookUpImport(character.key());
    // A failed lookup is a database error, and nothing has been stored yet.
    if (!stored.ok()) {
        ReportTransferDatabaseError(stored.error);
        return ImportOutcome::Failed;
    }
    if (stored.value->document) {
        const QString answer = Dialogs::confirm(
            window,
            character.name +
                QStringLiteral("'s character data is already loaded into the database. Do you wish to "
                               "reload this?"),
            QStringLiteral("Clicking 'No' will cancel out of this function."),
            {QStringLiteral("Yes"), QStringLiteral("No")}, Dialogs::Icon::Question);
        // Any answer but "Yes" cancels, including Escape and an unscripted test dialog, which both
        // give the second button, "No".
        if (answer != QStringLiteral("Yes"))
            return ImportOutcome::NothingDone;
    }
    // Only StoreGroupCharacter can set this; the single form leaves it false.
    bool lost = false;
    const ImportReport report = form == TransferForm::Group
                                    ? StoreGroupCharacter(doc, character, *stored.value, now, lost)
                                    : StoreImportedCharacter(doc, character, *stored.value, now);
    if (!report.error.ok()) {
        // Everything of the import is undone by now. A refused commit is
        // told as ReportDatabaseError tells it.
        const QString failure = importFailureText(report.error, character.name, form);
        // A refused commit goes to a plain message box; every other failure is shown over the
        // window, and a second message then says nothing was imported.
        if (report.error.kind == TransferError::Commit)
            Dialogs::messageBox(failure);
        else
            ShowMessage(failure, window);
        ShowMessage(QStringLiteral("Nothing of ") + character.name + QStringLiteral(" was imported."),
                    window);
        // A lost group import gives ImportLost; every other failure gives Failed.
        return lost ? ImportOutcome::ImportLost : ImportOutcome::Failed;
    }
    // Unreadable pictures do not fail the import: their titles are quoted and joined, as in "a",
    // "b".
    if (!report.skippedPictures.isEmpty()) {
        ShowMessage(QStringLiteral("These pictures could not be read and were not imported: \"") +
                        report.skippedPictures.join(QStringLiteral("\", \"")) + QStringLiteral("\"."),
                    window);
    }
    return ImportOutcome::Imported;
}
