#pragma once

// The character sheet window: a character rendered through a stored style
// sheet into an HTML page, with quick edit of marked entries, journals in
// or out, printing and HTML export.

#include "core/CharacterWindow.h"
#include "model/Xml.h"

#include <QString>
#include <memory>
#include <optional>

class ControlPlacer;
class HtmlView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QUrl;

class ChSheetWindow : public CharacterWindow {
    Q_OBJECT
public:
    // Opens a new sheet window for the character and renders it with its
    // preferred sheet; messages appear over `caller`. Null when the
    // character has no stored document (or it could not be read).
    static ChSheetWindow *OpenForCharacter(QWidget *caller, const CharacterIdentity &who);

    ChSheetWindow();
    ~ChSheetWindow() override;

    XmlDocument character;
    bool reloadviewer = false;
    bool includejournals = false;
    QString sheetname;

    // Controls.
    HtmlView *CharHTMLViewer() const { return m_viewer; }
    QComboBox *QuickEditPopup() const { return m_quickEditPopup; }
    QLabel *Label2() const { return m_label2; }
    QLineEdit *QEField() const { return m_qeField; }
    QPushButton *SaveButton() const { return m_saveButton; }
    QPushButton *StyleSheetButton() const { return m_styleSheetButton; }
    QPushButton *JournalsToggleButton() const { return m_journalsToggleButton; }
    QPushButton *PrintItButton() const { return m_printItButton; }
    QPushButton *ExportHTMLButton() const { return m_exportHTMLButton; }

    // Control events.
    void CharHTMLViewer_DocumentComplete(const QUrl &url);
    void QuickEditPopup_Change();
    void SaveButton_Action();
    void StyleSheetButton_Action(const QString &chosenSheet);
    void JournalsToggleButton_Action();
    void PrintItButton_Action();
    void ExportHTMLButton_Action();

    void AddMenuHandlers();
    void Event_EnableMenuItems() override;
    void Event_Open() {}

    bool _FileClose_Action();
    bool _FileSave_Action();
    bool _FilePrint_Action();

    void ViewChAsHTML();
    void ExportHTML();
    void SetUpToolBar();

    // The page file shown last; empty before the first rendering.
    QString shownPageFile() const { return m_shownPage; }
    // The rows of the style-sheet menu.
    QStringList styleSheetRows() const;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void SaveQuickEdit();
    // Steps shared by viewing and export: the preferred sheet is stored and
    // the page made; no value when a step stopped (already reported).
    std::optional<QByteArray> MakePage();
    bool WritePortrait();

    HtmlView *m_viewer = nullptr;
    QComboBox *m_quickEditPopup = nullptr;
    QLabel *m_label2 = nullptr;
    QLineEdit *m_qeField = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_styleSheetButton = nullptr;
    QPushButton *m_journalsToggleButton = nullptr;
    QPushButton *m_printItButton = nullptr;
    QPushButton *m_exportHTMLButton = nullptr;
    std::unique_ptr<QPrinter> m_printer; // set while a print runs
    QString m_shownPage;
};

// The sheet viewer's opener for the character-window registry.
void OpenCharacterSheet(QWidget *caller, const CharacterIdentity &who);
