#pragma once

// The character sheet window: a character rendered through a stored style
// sheet into an HTML page, with quick edit of marked entries, journals in
// or out, printing and HTML export.

#include "core/CharacterWindow.h"
#include "model/sheet/SheetRender.h"
#include "model/store/InstanceHistory.h"
#include "model/xml/Xml.h"

#include <QString>
#include <functional>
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
    QString sheetname;
    // Whether the page shows the character's journals.
    bool includesJournals() const { return includejournals; }
    // Whether the page shown last is still to be loaded once more.
    bool reloadPending() const { return reloadviewer; }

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

    bool _FileSave_Action();
    bool _FilePrint_Action();

    void ViewChAsHTML();
    void ExportHTML();
    void SetUpToolBar();

    // The longest a style sheet may take to make a page, counted from when
    // the page's own work begins, not while it waits for other sheets'
    // pages; then it is stopped.
    static constexpr int RenderBudgetMs = 10000;
    // Where render budgets are counted: the real clock, unless a test sets
    // one of its own.
    class RenderClock {
    public:
        virtual ~RenderClock() = default;
        // Calls `then` once `ms` have passed, unless `context` is gone first.
        virtual void after(int ms, QObject *context, std::function<void()> then) = 0;
    };
    static void setRenderClock(RenderClock *clock); // null: the real clock
    // The budget of the pages asked for from now on: RenderBudgetMs, unless
    // a test that stops sheets sets a short one.
    static int renderBudget();
    static void setRenderBudget(int ms);
    // The largest page the view is given: it shows one of 1 MB in a few
    // seconds, larger ones take it many more, and one of 25 MB never ends
    // loading (bench_sheetview). Export saves a page of any size.
    static constexpr qsizetype ShownPageLimit = 1'000'000;
    // A small page can be as hard by its elements and their nesting (see
    // ShapeOfPage): the Generic sheet's page of 1 MB has 60,000 elements,
    // which the view shows about as fast as a table of as many; 20,000
    // elements side by side in one, or nested 10,000 deep, take it a few
    // seconds, twice as many far longer (bench_sheetview). Export saves such
    // a page too.
    static constexpr qsizetype ShownElementLimit = 65'000;
    static constexpr qsizetype ShownWidthLimit = 20'000;
    static constexpr qsizetype ShownDepthLimit = 10'000;
    // True while a page is being made (on a thread of its own).
    bool rendering() const { return m_render != nullptr; }
    // True while the page asked for waits for other sheets' pages to be
    // made first; the window says so over its view.
    bool isWaitingForOtherSheets() const;

    // The page file shown last; empty before the first rendering.
    QString shownPageFile() const { return m_shownPage; }
    // Whether the window is done with the page asked for last: none is being
    // made, and the one shown last has loaded and been reloaded once. What
    // the view shows then is that page, for printing and reading.
    bool isPageSettled() const;
    // The rows of the style-sheet menu.
    QStringList styleSheetRows() const;

signals:
    // The window has become settled (see isPageSettled).
    void pageSettled();
    // The page asked for has begun or ended waiting for other sheets.
    void waitingForOtherSheetsChanged(bool waiting);

private:
    bool reloadviewer = false;
    bool includejournals = false;

    void Layout();
    void CreateControls();
    void _CreateControls0();
    void SaveQuickEdit();
    // The quick edit rows of `character`, with the row of the instance of
    // `name` chosen (none when it has no row).
    void fillQuickEditPopup(const QString &name = {}, int instance = -1);
    // A quick edit row's instance of its entry, as DatablockEntries counts them.
    static constexpr int InstanceRole = Qt::UserRole + 1;
    class Render;
    enum class Purpose { View, Export };
    // Reads what the page needs and has it made on its own thread; the
    // window stays usable meanwhile. A new page replaces one still being made.
    void startRender(Purpose purpose);
    // The steps after the page is made, or not: a stopped page stores
    // nothing; otherwise the preferred sheet is stored, then the page is
    // shown or saved, and what it was made without is told. `unread` is the
    // failed read of the sheet, when it could not be read.
    void endRender(Purpose purpose, const QString &sheet, const SheetPage &page,
                   const std::optional<DatabaseError> &unread = std::nullopt, QList<SheetGap> leftOut = {});
    // One message for all that a page shown or saved was made without.
    void tellLeftOut(const QList<SheetGap> &leftOut);
    // Stops the page being made and forgets it.
    void abandonRender();
    // The render's page has come as far as `progress`.
    void renderProgressed(Render *render, int progress);
    // A deadline passed: the page is stopped, and who is to blame told,
    // the sheet when it was `atWork`, else the program that makes pages.
    void renderOverdue(Render *render, bool atWork);
    void showWaiting(bool waiting);
    bool storePreferredSheet(const QString &sheet);
    // Whether the page was handed to the view, or saved.
    bool showPage(const QString &sheet, const SheetPage &page, QList<SheetGap> &leftOut);
    bool savePage(const SheetPage &page, QList<SheetGap> &leftOut);
    QImage readPortrait(QList<SheetGap> &leftOut) const;
    bool WritePortrait(const QImage &portrait);
    void tellIfSettled();

    HtmlView *m_viewer = nullptr;
    QComboBox *m_quickEditPopup = nullptr;
    QLabel *m_label2 = nullptr;
    QLineEdit *m_qeField = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_styleSheetButton = nullptr;
    QPushButton *m_journalsToggleButton = nullptr;
    QPushButton *m_printItButton = nullptr;
    QPushButton *m_exportHTMLButton = nullptr;
    // The stored document that `character` was read as or stored over, its
    // revision held so that a save can follow its entry from there.
    DocumentVersion m_read;
    RevisionHold m_hold;
    void readRevision(const DocumentVersion &version);
    // `character` holds a quick edit that no save has stored since.
    bool m_unstoredChange = false;
    std::unique_ptr<QPrinter> m_printer; // set while a print runs
    Render *m_render = nullptr;          // the page being made, a child of the window
    QLabel *m_waitingNote = nullptr;     // over the view while the page waits for others
    QString m_shownPage;
};

// The sheet viewer's opener for the character-window registry.
void OpenCharacterSheet(QWidget *caller, const CharacterIdentity &who);
