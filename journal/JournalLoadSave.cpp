// The journal window's loading, saving and deleting of its character's
// journals, over the Journals table's store.

#include "journal/JournalWindow.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/StyledXML.h"
#include "model/document/WriteOperations.h"
#include "model/store/JournalStore.h"
#include "model/store/WriteTransaction.h"

#include <QComboBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// The code and message of a failed write, with its cause in words.
QString DatabaseFault(const DatabaseError &error) {
    return WithDatabaseCause(QString::number(error.code) + QStringLiteral(": ") + error.message, error);
}

} // namespace

StoreStatus JournalWindow::ListJournalTitles() {
    const Result<QStringList> titles = JournalStore().titles(key());
    if (!titles)
        return titles;
    if (!m_titlesRead) {
        m_titlesRead = true;
        JournalPopup->setPlaceholderText(QString());
        JournalArea->setPlaceholderText(QString());
    }
    {
        const QSignalBlocker quiet(JournalPopup);
        JournalPopup->clear();
    }
    for (const QString &title : *titles)
        AppendJournalTitle(title);
    return {};
}

void JournalWindow::PopulateJournalMenu() {
    if (const StoreStatus listed = ListJournalTitles(); !listed) {
        if (m_titlesRead)
            ReportDatabaseError(listed);
        else
            TellJournalsUnread(listed.error());
        return;
    }
    if (JournalPopup->count() == 0) {
        // The last journal is gone: nothing is in use, and the text of the
        // deleted journal must not be stored again by a later Save. Text
        // typed while none was in use stays.
        if (!JournalInUse.isEmpty()) {
            JournalInUse.clear();
            loadingjournal = true;
            EmptyTextArea();
            loadingjournal = false;
        }
        return;
    }
    // Nothing is loaded over text typed while no journal was in use.
    if (HoldsUnkeptText())
        return;
    loadingjournal = true;
    SelectJournalRow(0);
    // The selection's change event has loaded it already; a second load
    // would only report an unreadable journal twice.
    if (JournalInUse != JournalPopup->itemText(0)) {
        JournalInUse = JournalPopup->itemText(0);
        PopulateTextArea(JournalInUse);
    }
    loadingjournal = false;
}

void JournalWindow::TellJournalsUnread(const DatabaseError &error) {
    JournalPopup->setPlaceholderText(QStringLiteral("Not read"));
    JournalArea->setPlaceholderText(QStringLiteral("The journals could not be read. Save reads them again."));
    ShowMessage(WithDatabaseCause(QStringLiteral("The journals of ") + chname() + QStringLiteral(", ") +
                                      campaign() +
                                      QStringLiteral(" could not be read, so none is shown and nothing "
                                                     "typed here is stored. Save reads them again.") +
                                      LineEnd + LineEnd + DatabaseErrorText(error),
                                  error),
                this);
}

bool JournalWindow::HoldsUnkeptText() const {
    return JournalInUse.isEmpty() && !JournalArea->document()->isEmpty();
}

void JournalWindow::TellTextNotKept() {
    ShowMessage(QStringLiteral("Nothing was stored: no journal is in use. To keep this text, make a journal "
                               "with New first; your text stays here and goes into the new journal."),
                this);
}

void JournalWindow::EmptyTextArea() {
    JournalArea->clear();
    QTextCharFormat plain;
    plain.setFontWeight(QFont::Normal);
    plain.setFontItalic(false);
    plain.setFontUnderline(false);
    JournalArea->setCurrentCharFormat(plain);
}

void JournalWindow::PopulateTextArea(const QString &title) {
    const Result<std::optional<StoredJournal>> stored = JournalStore().journal(key(), title);
    if (!stored) {
        // The text area does not show it: a Save would store other text over it.
        m_unreadable = title;
        ReportDatabaseError(stored);
        return;
    }
    if (!stored.value())
        return;
    const QString &xml = stored.value()->xml;
    SetCaption(QStringLiteral("Loading Journal..."));
    styledXMLClass codec;
    if (!codec.StoreXMLtoSR(xml, QString(), 0)) {
        // Already reported. Keep the stored text safe from being saved over
        // with whatever the text area shows.
        m_unreadable = title;
        SetCaption(QStringLiteral("Journal"));
        return;
    }
    if (m_unreadable == title)
        m_unreadable.clear();
    SetCaption(QStringLiteral("Loading Journal......"));
    const bool wasLoading = loadingjournal;
    loadingjournal = true;
    EmptyTextArea();
    SetCaption(QStringLiteral("Loading Journal........."));
    // The runs as a document would give them, without building one first.
    LoadStyledRunsIntoArea(JournalArea, codec.RunsAsRetrieved());
    loadingjournal = wasLoading;
    savejournal = false;
    SaveBevel->setEnabled(false);
    SetCaption(QStringLiteral("Journal"));
}

void JournalWindow::SaveText() {
    styledXMLClass codec;
    if (JournalInUse.isEmpty() || loadingjournal)
        return;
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
    if (const PutStatus stored = StoreJournal(key(), {.title = JournalInUse, .xml = xml}); !stored)
        ReportJournalNotStored(JournalInUse, stored);
    SetCaption(QStringLiteral("Journal"));
}

void JournalWindow::ReportJournalNotStored(const QString &title, const PutStatus &stored) {
    // A failed commit is told as the write it would have kept.
    using Step = WriteStatus::Step;
    if (stored.failedStep() != Step::Write && stored.failedStep() != Step::Commit)
        ReportDatabaseError(stored);
    else if (!stored.replaces())
        Dialogs::messageBox(QStringLiteral("The ") + title +
                            QStringLiteral(" journal could not be saved to the database.  Commit failed when "
                                           "inserting new ") +
                            title + QStringLiteral(" record. ") + LineEnd + DatabaseFault(stored.error()));
    else
        ShowMessage(QStringLiteral("Could not update the ") + title + QStringLiteral(" journal. ") + LineEnd +
                        DatabaseFault(stored.error()),
                    this);
}

bool JournalWindow::DeleteJournal() {
    JournalStore journals;
    const Result<std::optional<StoredJournal>> stored = journals.journal(key(), JournalInUse);
    if (!stored) {
        ReportDatabaseError(stored);
        return false;
    }
    if (!stored.value())
        return false;
    const WriteStatus removed = WriteWhole([&] { return journals.remove(key(), JournalInUse); });
    if (!removed) {
        ShowMessage(QStringLiteral("Could not delete the ") + JournalInUse + QStringLiteral(" journal. ") +
                        LineEnd + DatabaseFault(removed.error()),
                    this);
        return false;
    }
    if (m_unreadable == JournalInUse)
        m_unreadable.clear();
    PopulateJournalMenu();
    return true;
}

void JournalWindow::ConfirmDelete() {
    const QString title = JournalInUse;
    const QString answer = Dialogs::confirm(
        this, QStringLiteral("Are you sure you wish to delete the ") + title + QStringLiteral(" journal?"),
        QStringLiteral("This cannot be undone."), {QStringLiteral("Delete"), QStringLiteral("Cancel")},
        Dialogs::Icon::Caution);
    if (answer != QLatin1String("Delete"))
        return;
    if (DeleteJournal())
        ShowMessage(title + QStringLiteral(" has been deleted."), this);
    else
        ShowMessage(title + QStringLiteral(" could not be deleted."), this);
}

bool JournalWindow::StartNewJournal(const QString &title) {
    // An empty title would be a journal that can never be stored.
    if (title.isEmpty() || !characterStillStored())
        return false;
    const Result<std::optional<StoredJournal>> stored = JournalStore().journal(key(), title);
    if (!stored) {
        ReportDatabaseError(stored);
        return false;
    }
    if (stored.value())
        return false;
    // Text typed while no journal was in use goes into the new journal;
    // otherwise it starts empty, and what the journal shown held unsaved is
    // dropped.
    const bool keepsText = JournalInUse.isEmpty();
    styledXMLClass codec;
    if (keepsText)
        codec.SaveStyledText(*JournalArea->document());
    const QString xml = codec.RetrieveSTasXML(title);
    if (xml.isEmpty()) // the codec has told why
        return false;
    // Stored first, once: a journal that could not be stored is told once
    // and never listed.
    if (const PutStatus made = StoreJournal(key(), {.title = title, .xml = xml}); !made) {
        ReportJournalNotStored(title, made);
        return false;
    }
    loadingjournal = true;
    if (!keepsText)
        EmptyTextArea();
    // A menu never read is read now, the new journal last in it.
    if (m_titlesRead || !ListJournalTitles())
        AppendJournalTitle(title);
    JournalInUse = title;
    // The change event stores nothing while loading and loads the new journal.
    SelectJournalRow(JournalPopup->count() - 1);
    loadingjournal = false;
    savejournal = false;
    SaveBevel->setEnabled(false);
    return true;
}
