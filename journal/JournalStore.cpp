// Reading and writing the journal window's rows of the Journals table.

#include "journal/JournalWindow.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/StyledXML.h"
#include "model/CharacterDB.h"

#include <QComboBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// The one-row lookup shared by load, save and delete. A journal is found by character, campaign
// and title together, so the same title under another character or campaign is a different row.
const QString JournalRow =
    QStringLiteral("SELECT Rowid,* FROM Journals WHERE CharacterName = ?1 AND Campaign = ?2 AND Title = ?3");

// Builds the "code: message" text added to failure dialogs from the database's last error. It is
// read after the failed insert, update, commit or delete, and before the rollback runs.
QString DatabaseFault() {
    return QString::number(characterDB().errorCode()) + QStringLiteral(": ") + characterDB().errorMessage();
}

} // namespace

// Rebuilds the menu from the stored titles in Rowid order, then puts the first one in use. For
// example, with titles A and B the menu becomes A, B, row 0 is selected and A is loaded; with no
// titles the text area is emptied.
void JournalWindow::PopulateJournalMenu() {
    auto titles = characterDB().select(
        QStringLiteral(
            "SELECT Rowid, Title FROM Journals WHERE CharacterName=?1 AND Campaign=?2 ORDER BY Rowid"),
        {chname, campaign});
    // When the query fails, the menu and the text area are left as they were.
    if (!titles) {
        ReportDatabaseError(false);
        return;
    }
    {
        // Clearing with signals blocked keeps the change handler from running for the emptied
        // menu.
        const QSignalBlocker quiet(JournalPopup);
        JournalPopup->clear();
    }
    // Each title is added without being selected, so no journal loads while the list is built.
    for (; !titles->eof(); titles->moveNext())
        AppendJournalTitle(titles->text(QStringLiteral("Title")));
    if (JournalPopup->count() == 0) {
        // The last journal is gone: nothing is in use, and the text of the
        // deleted journal must not be stored again by a later Save.
        JournalInUse.clear();
        // Raised so that the text-change signal caused by the clearing is not counted as an edit.
        loadingjournal = true;
        EmptyTextArea();
        loadingjournal = false;
        return;
    }
    // Raised through the selection so that the change handler's SaveText returns at once. After a
    // delete, JournalInUse still names the deleted journal, and a save there would insert it
    // again.
    loadingjournal = true;
    SelectJournalRow(0);
    // The selection's change event has loaded it already; a second load
    // would only report an unreadable journal twice.
    if (JournalInUse != JournalPopup->itemText(0)) {
        // Reached only when the change event did not load row 0 itself.
        JournalInUse = JournalPopup->itemText(0);
        PopulateTextArea(JournalInUse);
    }
    loadingjournal = false;
}

// Resets the typing format along with the text, so the next typed text does not carry the bold,
// italic or underline of the text just removed.
void JournalWindow::EmptyTextArea() {
    JournalArea->clear();
    QTextCharFormat plain;
    plain.setFontWeight(QFont::Normal);
    plain.setFontItalic(false);
    plain.setFontUnderline(false);
    JournalArea->setCurrentCharFormat(plain);
}

// Loads a stored journal's XML through the codec into the text area. The growing dots in the
// caption show the steps.
void JournalWindow::PopulateTextArea(const QString &title) {
    auto row = characterDB().select(JournalRow, {chname, campaign, title});
    if (!row) {
        ReportDatabaseError(false);
        return;
    }
    // No row for this title, for example an empty title: the area keeps what it showed.
    if (row->eof())
        return;
    const QString xml = row->text(QStringLiteral("XMLData"));
    SetCaption(QStringLiteral("Loading Journal..."));
    styledXMLClass codec;
    if (!codec.StoreXMLtoSR(xml, QString(), 0)) {
        // Already reported. Keep the stored text safe from being saved over
        // with whatever the text area shows.
        m_unreadable = title;
        SetCaption(QStringLiteral("Journal"));
        return;
    }
    // A successful read of the guarded title lifts the guard, so that journal can be saved again.
    if (m_unreadable == title)
        m_unreadable.clear();
    SetCaption(QStringLiteral("Loading Journal......"));
    // Restored rather than cleared, because PopulateJournalMenu calls this with the flag already
    // raised and lowers it itself afterwards.
    const bool wasLoading = loadingjournal;
    loadingjournal = true;
    EmptyTextArea();
    SetCaption(QStringLiteral("Loading Journal........."));
    LoadStyledTextIntoArea(JournalArea, *codec.RetrieveStyledText());
    loadingjournal = wasLoading;
    // The freshly loaded text matches its row, so there is nothing to save.
    savejournal = false;
    SaveBevel->setEnabled(false);
    SetCaption(QStringLiteral("Journal"));
}

// Writes the shown text as XML into the row of JournalInUse. It inserts the row when none exists
// and otherwise updates XMLData; each write is committed, or rolled back on failure.
void JournalWindow::SaveText() {
    styledXMLClass codec;
    // With no journal in use, or in the middle of a load, the area does not hold a journal's own
    // edits.
    if (JournalInUse.isEmpty() || loadingjournal)
        return;
    // The guarded journal is never written. The user is told only when there were edits to lose.
    if (!m_unreadable.isEmpty() && JournalInUse == m_unreadable) {
        if (savejournal)
            ShowMessage(QStringLiteral("The ") + JournalInUse +
                            QStringLiteral(" journal could not be read, so it was not saved over. "
                                           "Your changes were not stored."),
                        this);
        return;
    }
    if (!characterStillStored())
        return;
    SetCaption(QStringLiteral("Saving ..."));
    codec.SaveStyledText(*JournalArea->document());
    SetCaption(QStringLiteral("Saving ......"));
    const QString xml = codec.RetrieveSTasXML(JournalInUse);
    if (xml.isEmpty()) { // the codec has reported why; an empty text would lose the journal
        SetCaption(QStringLiteral("Journal"));
        return;
    }
    CharacterDB &db = characterDB();
    auto row = db.select(JournalRow, {chname, campaign, JournalInUse});
    if (!row) {
        ReportDatabaseError(true);
        SetCaption(QStringLiteral("Journal"));
        return;
    }
    // No row yet for this title, so a full record with all four columns is inserted.
    if (row->eof()) {
        DatabaseRecord record;
        record.text(QStringLiteral("CharacterName"), chname);
        record.text(QStringLiteral("Campaign"), campaign);
        record.text(QStringLiteral("Title"), JournalInUse);
        record.text(QStringLiteral("XMLData"), xml);
        if (!db.insertRecord(QStringLiteral("Journals"), record) || !db.commit()) {
            Dialogs::messageBox(
                QStringLiteral("The ") + JournalInUse +
                QStringLiteral(" journal could not be saved to the database.  Commit failed when "
                               "inserting new ") +
                JournalInUse + QStringLiteral(" record. ") + LineEnd + DatabaseFault());
            db.rollback();
        }
    } else if (!row->update(QStringLiteral("Journals"), {{QStringLiteral("XMLData"), xml}}) || !db.commit()) {
        ShowMessage(QStringLiteral("Could not update the ") + JournalInUse + QStringLiteral(" journal. ") +
                        LineEnd + DatabaseFault(),
                    this);
        db.rollback();
    }
    SetCaption(QStringLiteral("Journal"));
}

// Returns true only after the row has been removed and committed. The menu is then rebuilt, which
// puts the first remaining journal in use or empties the area.
bool JournalWindow::DeleteJournal() {
    CharacterDB &db = characterDB();
    auto row = db.select(JournalRow, {chname, campaign, JournalInUse});
    if (!row) {
        ReportDatabaseError(true);
        return false;
    }
    // No row: nothing changes, and ConfirmDelete reports that the journal could not be deleted.
    if (row->eof())
        return false;
    if (!row->deleteRecord(QStringLiteral("Journals")) || !db.commit()) {
        ShowMessage(QStringLiteral("Could not delete the ") + JournalInUse + QStringLiteral(" journal. ") +
                        LineEnd + DatabaseFault(),
                    this);
        db.rollback();
        return false;
    }
    // The guard goes with the row, so a new journal given the same title can be saved.
    if (m_unreadable == JournalInUse)
        m_unreadable.clear();
    PopulateJournalMenu();
    return true;
}

void JournalWindow::ConfirmDelete() {
    // Copied first, because a delete rebuilds the menu and changes JournalInUse, and the messages
    // must name the deleted journal.
    const QString title = JournalInUse;
    const QString answer = Dialogs::confirm(
        this, QStringLiteral("Are you sure you wish to delete the ") + title + QStringLiteral(" journal?"),
        QStringLiteral("This cannot be undone."), {QStringLiteral("Delete"), QStringLiteral("Cancel")},
        Dialogs::Icon::Caution);
    // Only the Delete button goes on to the delete.
    if (answer != QLatin1String("Delete"))
        return;
    if (DeleteJournal())
        ShowMessage(title + QStringLiteral(" has been deleted."), this);
    else
        ShowMessage(title + QStringLiteral(" could not be deleted."), this);
}
