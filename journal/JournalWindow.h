#pragma once

// The window that shows and edits the titled journals of one character.

#include "core/CharacterWindow.h"

#include <QString>
#include <functional>

class ControlPlacer;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTextCharFormat;
class QTextEdit;

class JournalWindow : public CharacterWindow {
    Q_OBJECT
public:
    JournalWindow();

    // Opens a new journal window for the character with its first journal
    // in use; the window is shown and deleted when closed.
    static JournalWindow *OpenForCharacter(const CharacterIdentity &who);

    // The title of the journal shown; empty when none is.
    const QString &journalInUse() const { return JournalInUse; }
    // Whether the text shown was changed since it was loaded or saved.
    bool hasUnsavedText() const { return savejournal; }
    // Where the next search starts in the text.
    int nextSearchPosition() const { return searchPosition; }
    // The text now differs from the one stored: Save is offered.
    void MarkEdited();

    QTextEdit *JournalArea = nullptr;
    QLineEdit *SearchField = nullptr;
    QPushButton *SearchButton = nullptr;
    QPushButton *SearchNextButton = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QComboBox *JournalPopup = nullptr;
    QPushButton *NewBevel = nullptr;
    QPushButton *SaveBevel = nullptr;
    QPushButton *DeleteBevel = nullptr;
    QPushButton *NextJournalButton = nullptr;
    QPushButton *PerviousJournalButton = nullptr;

    void PopulateJournalMenu();
    void SaveText();
    // Makes a journal of that title, stored at once, the one in use (the
    // new-journal dialog's Enter): empty, or holding the text typed while
    // no journal was in use. A title the character has already, or an
    // empty one, makes nothing; false then. One that cannot be stored is
    // told once and not listed.
    bool StartNewJournal(const QString &title);

    // Handlers, public so that the menus and tests reach them.
    void JournalArea_EnableMenuItems();
    void JournalArea_TextChange();
    void SearchField_KeyDown();
    void SearchButton_Action();
    void SearchNextButton_Action();
    void JournalPopup_Change();
    void NewBevel_Action();
    void SaveBevel_Action();
    void DeleteBevel_Action();
    void NextJournalButton_Action();
    void PerviousJournalButton_Action();
    void AddMenuHandlers();
    void Event_EnableMenuItems() override;
    void Event_Activate();

    bool _FormatBigger_Action();
    bool _FormatBold_Action();
    bool _FormatItalic_Action();
    bool _FormatShowColors_Action();
    bool _FormatSmaller_Action();
    bool _FormatUnderline_Action();
    bool _EditRemoveFormatting_Action();
    bool _EditRemoveAllFormatting_Action();
    bool _EditFind_Action();
    bool _EditFindNext_Action();
    bool _FileSave_Action();

    // Formats the caret's line as a header of `factor` times the base size.
    void SetHeader(float factor);
    void SearchJournal(const QString &text, int start);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Layout();
    void CreateControls();
    void PopulateTextArea(const QString &title);
    bool DeleteJournal();
    void ConfirmDelete();
    void CocoaRemoveFormatting(const QString &mode);
    bool StyleSelection(const std::function<void(QTextCharFormat &)> &change);
    void SetCaption(const QString &caption);
    // Selects a row of the journal menu in code; the menu's change event
    // runs as when the user picks it.
    void SelectJournalRow(int row);
    // Appends a title to the journal menu without selecting it.
    void AppendJournalTitle(const QString &title);
    // Removes every style run of the text area.
    void EmptyTextArea();
    // Reads the character's titles into the menu, none of them selected.
    StoreStatus ListJournalTitles();
    // The menu's first read failed: says so, in the window too.
    void TellJournalsUnread(const DatabaseError &error);
    // Whether the text area holds text while no journal is in use: text
    // that nothing stores.
    bool HoldsUnkeptText() const;
    void TellTextNotKept();
    // Tells why a journal of that title could not be stored.
    void ReportJournalNotStored(const QString &title, const PutStatus &stored);

    QString JournalInUse;
    bool savejournal = false;
    bool loadingjournal = false;
    int searchPosition = 0;
    int basefontsize = 12;
    QString basefont = QStringLiteral("Arial");
    // The title whose stored text could not be read: it is never stored
    // over, so that the unreadable text is not lost.
    QString m_unreadable;
    // Whether the menu was ever read: until it is, Save reads it again.
    bool m_titlesRead = false;
    // A header changes styles without counting as an edit.
    bool m_quietFormatting = false;
};
