#pragma once

// The main window: lists, searches and filters the characters of the
// character database and holds the core data form of one character.

#include "chooser/ChooserListBox.h"
#include "core/ChooserLink.h"
#include "core/MenuBar.h"
#include "model/store/Store.h"

#include <QList>
#include <QMainWindow>
#include <QStringList>
#include <optional>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class ControlPlacer;
struct CharacterIdentity;

class ChooserWindow : public QMainWindow, public MenuClient, public ChooserLink {
    Q_OBJECT
public:
    // The open chooser window; a new one, built hidden, when none is open.
    static ChooserWindow *instance();
    // The open chooser window, or null; never creates one.
    static ChooserWindow *existing();

    ChooserWindow();
    ~ChooserWindow() override;

    // Toolbar.
    QPushButton *NewButton = nullptr;
    QPushButton *SaveButton = nullptr;
    QPushButton *DeleteButton = nullptr;
    QPushButton *DuplicateButton = nullptr;
    QPushButton *EnterDataButton = nullptr;
    QPushButton *JournalsButton = nullptr;
    QPushButton *ImagesButton = nullptr;
    QPushButton *ViewButton = nullptr;

    QFrame *Separator1 = nullptr;
    QTabWidget *TabPanel1 = nullptr;

    // Page "Search All".
    QLineEdit *SearchField = nullptr;
    QGroupBox *FilterGroup = nullptr;
    QRadioButton *CharNameButton = nullptr;
    QRadioButton *CampaignButton = nullptr;
    QRadioButton *CharTypeButton = nullptr;
    QRadioButton *GameSystemButton = nullptr;
    ChooserListBox *ChListBox = nullptr;

    // Page "Search by Campaign".
    QLabel *Label2 = nullptr;
    QComboBox *CampaignPopup = nullptr;
    ChooserListBox *CampListbox = nullptr;

    // The core data form: the form's character is CNameField + CampaignField.
    QGroupBox *GroupBox1 = nullptr;
    QList<QLabel *> Label1; // 0 "Name", 1 "Campaign", 2 "Type", 3 "Game System"
    QLineEdit *CNameField = nullptr;
    QLineEdit *CampaignField = nullptr;
    QLineEdit *CTypeField = nullptr;
    QComboBox *SystemField = nullptr; // editable: a stored game system or a typed one
    QLabel *DateCreated = nullptr;
    QLabel *DateModified = nullptr;

    // Stores the form's character in CoreData (insert or update), then
    // refills the list. Reports its own failures; whether it stored it.
    bool SaveCoreData();
    // Refills ChListBox by the search text and the chosen filter.
    void FilterTheListbox() override;
    // Refills the rows of SystemField with the stored game systems.
    void PopulateSystemField() override;
    // Shows the stored row of the pair in the form; unchanged when none, or
    // when it could not be read (then told). Whether the form shows it.
    // The campaign comes first here, unlike in CharacterKey: callers have
    // always passed it so.
    bool PopulateCoreDataFields(const QString &campaign, const QString &name);
    void DeleteConfirm();
    // Deletes the character selected on the page shown, with its data,
    // journals and pictures, all or nothing.
    void DeleteCharacter();

    // The live search behind SearchField and the filter buttons.
    void SearchData();
    // Replaces the rows of `list` (name, campaign, type, game system), then
    // reselects the form's character, keeping the scroll position.
    void PopulateListBox(ChooserListBox *list, ChooserRows rows);
    // Selects the form's character in `list` and scrolls to `scrollPosition`;
    // when it is not listed, no row stays selected and the list scrolls to the top.
    void SelectAndScrollListBox(ChooserListBox *list, int scrollPosition);
    void PopulateCampaignPopup();
    void PopulateCampaignListbox();
    void SelectAndScrollCampaignListBox(ChooserListBox *list, int scrollPosition);

    // Opening the character windows.
    void EnterData();
    void OpenJournals();
    void OpenImages();
    void ShowCharacterSheet();

    // New-entry and duplicate dialogs, single-character export and import.
    void NewEntry();
    void DuplicateCharacter();
    void ExportCharacter();
    void ImportCharacter();

    // Control event handlers.
    void SystemField_Open();
    void NewButton_Action();
    void SaveButton_Action();
    void DeleteButton_Action();
    void DuplicateButton_Action();
    void EnterDataButton_Action();
    void JournalsButton_Action();
    void ImagesButton_Action();
    void ViewButton_Action();
    void TabPanel1_Change();
    void SearchField_TextChange();
    void ChListBox_Change();
    void ChListBox_DoubleClick();
    void ChListBox_KeyDown(const QString &key);
    void CampaignPopup_Change();
    void CampListbox_Change();
    void CampListbox_DoubleClick();
    void CampListbox_KeyDown(const QString &key);

    void Event_Open();
    void Event_Close();

    // Binds the fourteen File-menu handlers by item name (once, when built).
    void AddMenuHandlers();
    void Event_EnableMenuItems() override;

    bool _FileClose_Action();
    bool _FileAddGameSystemData_Action();
    bool _FileAddStylesheet_Action();
    bool _FileNewCharacter_Action();
    bool _FileEnterData_Action();
    bool _FileJournal_Action();
    bool _FileImages_Action();
    bool _FileCharacterSheet_Action();
    bool _FileSave_Action();
    bool _FileDuplicate_Action();
    bool _ImportExportExportCharacter_Action();
    bool _ImportExportImportCharacter_Action();
    bool _ImportExportExportGroup_Action();
    bool _ImportExportImportGroup_Action();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Layout();
    void CreateControls();
    void showSearchAllPage(bool shown);
    CharacterIdentity formIdentity() const;
    // Stores the form before a window opens; false when the name is empty.
    bool saveBeforeOpening();
    // FilterTheListbox without the report of a failed read.
    StoreStatus refillListBox();
    void selectAndScroll(ChooserListBox *list, int row, int scrollPosition);
    // The character a row of `list` stands for; CampListbox's rows are of
    // the campaign it lists.
    CharacterKey rowKey(const ChooserListBox *list, int row) const;
    // The row of `list` that holds the form's character, -1 when none.
    int formRow(const ChooserListBox *list) const;
    // PopulateCoreDataFields without the report of a failed read: whether
    // the form now shows the stored row of `who`.
    Result<bool> fillForm(const CharacterKey &who);
    // Tells that `who` could not be read, and which character the form shows instead.
    void tellUnread(const CharacterKey &who, const DatabaseError &error);
    // Shows the row selected in `list` in the form; where the form keeps its
    // character instead, the list goes back to that one.
    void showSelectedRow(ChooserListBox *list);
    // Selects the form's character in `list`, or no row, without reading it
    // into the form again: after a read that failed.
    void selectFormRowQuietly(ChooserListBox *list);
    // After the user's typing or New Entry: no row stays selected that is
    // not the form's character. Nothing is read: the form keeps what it holds.
    void dropSelectionOffForm();
    // CampaignPopup back on the campaign whose characters CampListbox lists,
    // after a choice whose characters could not be listed.
    void keepPopupOnListedCampaign();

    QWidget *m_content = nullptr;
    ControlPlacer *m_placer = nullptr;
    QList<QWidget *> m_searchAllPage;
    QList<QWidget *> m_campaignPage;
    // The campaign whose characters CampListbox lists; none before the first.
    std::optional<QString> m_listedCampaign;
};
