#pragma once

// The data entry window: a character's game data as a list of entries laid
// out by its game system's definition, edited one entry at a time beside the
// entry's reference material, and written back as the character document.

#include "core/CharacterWindow.h"
#include "model/document/DocumentSave.h"
#include "model/document/EntryList.h"
#include "model/document/EntryLookups.h"
#include "model/document/StackCalculator.h"
#include "model/store/InstanceHistory.h"
#include "model/xml/Xml.h"

#include <QString>

class ControlPlacer;
class EntryListBox;
class HtmlView;
class QAction;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

class CharacterEntry : public CharacterWindow {
    Q_OBJECT
public:
    CharacterEntry();
    ~CharacterEntry() override;

    // Opens a new data entry window for `who`; questions and messages appear
    // over `caller`. True when the game system was switched to "Generic".
    static bool OpenForCharacter(QWidget *caller, const CharacterIdentity &who);

    // Properties.
    XmlDocument gs_data;
    int selectedrow = -1;
    bool loadingreferencedata = false;
    CalculatorStack stack;

    // Controls, in the order they are made.
    EntryListBox *DataEntryList = nullptr;
    QPushButton *SaveDataButton = nullptr;
    QPushButton *AddEntryButton = nullptr;
    QPushButton *DeleteButton = nullptr;
    HtmlView *RefHTMLViewer = nullptr;
    QPushButton *MathButton = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QPlainTextEdit *DataEntryArea = nullptr;
    QLineEdit *DataField = nullptr;
    QComboBox *OptionsPopup = nullptr;
    QPushButton *CloseButton = nullptr;

    // Control event handlers.
    bool DataEntryList_SortColumn(int column);
    void DataEntryList_Change();
    // True refuses the move; `newPosition` is the row's index after it.
    bool DataEntryList_DragReorderRows(int newPosition, int parentRow);
    // The move done: it is saved with the label and value in the fields.
    void DataEntryList_RowDragged(int from, int to);
    void DataEntryList_DoubleClick();
    bool DataEntryList_CellBackgroundPaint(QPainter *g, const QRect &area, int row, int column);
    void SaveDataButton_Action();
    void AddEntryButton_Action(const QString &chosen);
    void DeleteButton_Action();
    void RefHTMLViewer_DocumentComplete();
    void MathButton_Action();
    void DataField_MouseEnter();
    bool DataField_ConstructContextualMenu(QMenu *base, int x, int y);
    bool DataField_ContextualMenuAction(QAction *hitItem);
    void DataField_TextChange();
    void OptionsPopup_Change(int row);
    void CloseButton_Action();

    // Menus.
    QAction *FileClose() const;
    QAction *FileSave() const;
    QAction *FileJournal() const;
    QAction *FileImages() const;
    QAction *FileCharacterSheet() const;
    void AddMenuHandlers();
    void Event_EnableMenuItems() override;
    bool _FileSave_Action();

    // Filling the window.
    // `stored`: the rows of the stored document, when there is one.
    void PopulateDataList(const EntryList &stored);
    void PopulateAddEntryList();
    void PopulateDataFromGameSystem();
    void PopulateOptions();

    // The label whose calculation rule the Math button runs.
    const QString &currentMathKey() const { return mathKey; }
    // The file of the reference page shown last.
    QString referencePageFile() const { return m_pageFile; }
    // The character's document as this window read or last stored it.
    const SavedDocument &document() const { return ch_data; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SavedDocument ch_data;
    // The revision ch_data was read as or stored over, held so that a save
    // can follow its entry from there.
    RevisionHold m_hold;
    void holdRevision();

    void Layout();
    void CreateControls();

    // Saving.
    void SaveEntry();
    // The label and value the fields hold for the entry at `row`, as the
    // row stores them; nothing when the value is refused (and reported).
    std::optional<std::pair<QString, QString>> FieldsForRow(int row);
    // Stores `change`, which the list shows already and which was made to
    // `before`, onto the character as stored; the list then shows the
    // character as stored. False when nothing was stored. `typed`: the
    // change carries what the fields hold.
    bool SaveXMLData(const EntryList &before, const EntryChange &change, bool typed = false);
    CharacterHeading heading() const;
    // Shows the stored list of a save of `change`, with the entry at `row`
    // (if any) selected and the fields left as they are where the change
    // set them.
    void showStored(const EntryList &entries, int row, const EntryChange &change);
    QString notPlacedText(const EntryList &before, const EntryChange &change, ChangeRefusal why,
                          bool unrecorded) const;

    // The reference material of gs_data, indexed on first use.
    const ReferenceIndex &references();

    QString mathKey;
    QString m_pageFile;
    // The character had a stored document when the window opened.
    bool m_characterStored = false;
    // A selection made by the window itself leaves the fields alone.
    bool m_keepFields = false;
    // Selections keep what the user typed into the fields: a save refused
    // it, and it stays until a save stores it or the window closes.
    bool m_keepTypedFields = false;
    struct Fields {
        QString label;
        QString value;
    };
    // The fields as the window last filled them: what differs, the user typed.
    Fields m_filled;
    // What a refused save left typed in the fields, carried through row clicks.
    std::optional<QString> m_typedLabel;
    std::optional<QString> m_typedValue;
    void noteFilled();
    // Fills the fields from the entry; after a refused save, only those the
    // user did not type.
    void fillFields(const EntryRow &entry);
    // The index keeps the document it was made from, so a replaced
    // definition is told apart from it.
    XmlDocument m_indexedDefinition;
    ReferenceIndex m_references;
};

// The opener the program registers for data entry windows.
bool OpenDataEntry(QWidget *caller, const CharacterIdentity &who);
