/*
 * Builds the journal window's controls and sends their signals and the menu commands to handlers.
 * The menu of titles decides which journal is in use: choosing a row saves the previous journal's
 * edits and then loads the chosen one. The text-change signal marks the text as edited unless a
 * load or a header change is under way. Save, File Save, New and Delete hand off to the store and
 * dialog code, while Previous and Next wrap around the menu's rows. Each time the menus are
 * enabled, the window switches its items on, and the formatting items only while the text area has
 * focus.
 */
#include "journal/JournalWindow.h"

#include "journal/FontMenuItem.h"
#include "journal/NewJournalWindow.h"

#include "core/LongLines.h"
#include "core/Pictures.h"
#include "core/Placement.h"
#include "core/SpellCheck.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>

namespace {

// Changes only the point size and keeps the control's family and other font settings.
void SetTextSize(QWidget *control, int points) {
    QFont font = control->font();
    font.setPointSize(points);
    control->setFont(font);
}

} // namespace

JournalWindow::JournalWindow()
    : CharacterWindow(Kind::Journals) {
    setObjectName(QStringLiteral("JournalWindow"));
    // Closing destroys the window. This is why the new-journal dialog reaches it through a
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    AddMenuHandlers();
}

JournalWindow *JournalWindow::OpenForCharacter(const CharacterIdentity &who) {
    auto *window = new JournalWindow;
    window->show();
    window->setIdentity(who);
    // Titled first: a failed read's message is shown over the window it concerns.
    window->showCharacterTitle();
    // Reading the menu last puts the first stored journal in use, or leaves the area empty when
    // the character has none.
    window->PopulateJournalMenu();
    return window;
}

void JournalWindow::Layout() {
    LayOutContent("JournalContent", QSize(640, 480), QSize(300, 250));
}

void JournalWindow::CreateControls() {
    ControlPlacer &p = *m_placer;
    // Takes the right 480 pixels of the 640-pixel-wide content; the other controls sit in the 160
    // pixels to its left.
    JournalArea = p.place(Named(new QTextEdit, "JournalArea"), 160, 0, 480, 480, LockAll);
    JournalArea->setAcceptRichText(true);
    JournalArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    JournalArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab types a tab character into the journal instead of moving focus.
    JournalArea->setTabChangesFocus(false);
    // Text without a size of its own is typed, shown and stored at the base size.
    SetTextSize(JournalArea, basefontsize);
    EnableSpellChecking(JournalArea);
    KeepLongLinesQuick(JournalArea);
    // White base and black text are set whatever the platform's palette is.
    QPalette palette = JournalArea->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    JournalArea->setPalette(palette);

    GroupBox1 = p.place(Named(new QGroupBox(QStringLiteral("Journal")), "GroupBox1"), 13, 20, 135, 161);
    JournalPopup = p.place(Named(new QComboBox, "JournalPopup"), 22, 47, 117, 18);
    JournalPopup->setToolTip(QStringLiteral("Select a Journal"));
    SetTextSize(JournalPopup, 10);

    PerviousJournalButton = p.place(Named(new QPushButton, "PerviousJournalButton"), 22, 69, 20, 20);
    PerviousJournalButton->setIcon(IconOf(Pictures::book_previous()));
    PerviousJournalButton->setToolTip(QStringLiteral("Previous Journal"));
    NextJournalButton = p.place(Named(new QPushButton, "NextJournalButton"), 119, 69, 20, 20);
    NextJournalButton->setIcon(IconOf(Pictures::book_next()));
    NextJournalButton->setToolTip(QStringLiteral("Next Journal"));

    // A table of the three bevels. The member pointer lets one loop create, place and store each
    // button. All share x 46 and width 70, with tops 26 pixels apart (93, 119, 145).
    const struct {
        QPushButton *JournalWindow::*member;
        const char *name;
        const char *caption;
        QImage (*picture)();
        int top;
        const char *tag;
    } bevels[] = {
        {&JournalWindow::NewBevel, "NewBevel", "New", Pictures::book_add, 93, "Create New Journal"},
        {&JournalWindow::SaveBevel, "SaveBevel", "Save", Pictures::book_edit, 119, "Save Changes"},
        {&JournalWindow::DeleteBevel, "DeleteBevel", "Delete", Pictures::book_delete, 145,
         "Delete Current Journal"},
    };
    for (const auto &b : bevels) {
        auto *button =
            p.place(Named(new QPushButton(QString::fromLatin1(b.caption)), b.name), 46, b.top, 70, 23);
        button->setIcon(IconOf(b.picture()));
        button->setToolTip(QString::fromLatin1(b.tag));
        SetTextSize(button, 10);
        // Stores the button in its field. The connects below read NewBevel, SaveBevel and
        // DeleteBevel, so this loop must run before them.
        this->*b.member = button;
    }

    SearchField = p.place(Named(new QLineEdit, "SearchField"), 13, 193, 135, 20);
    SearchField->setPlaceholderText(QStringLiteral("Search"));
    SearchField->setFrame(false);
    SetTextSize(SearchField, 10);
    SearchButton = p.place(Named(new QPushButton(QStringLiteral("Search")), "SearchButton"), 13, 221, 60, 18);
    SearchButton->setDefault(true);
    SetTextSize(SearchButton, 10);
    SearchNextButton =
        p.place(Named(new QPushButton(QStringLiteral("Next")), "SearchNextButton"), 88, 221, 60, 18);
    SearchNextButton->setEnabled(false);
    SetTextSize(SearchNextButton, 10);

    connect(JournalArea, &QTextEdit::textChanged, this, &JournalWindow::JournalArea_TextChange);
    connect(JournalPopup, &QComboBox::currentIndexChanged, this, &JournalWindow::JournalPopup_Change);
    connect(PerviousJournalButton, &QPushButton::clicked, this, &JournalWindow::PerviousJournalButton_Action);
    connect(NextJournalButton, &QPushButton::clicked, this, &JournalWindow::NextJournalButton_Action);
    connect(NewBevel, &QPushButton::clicked, this, &JournalWindow::NewBevel_Action);
    connect(SaveBevel, &QPushButton::clicked, this, &JournalWindow::SaveBevel_Action);
    connect(DeleteBevel, &QPushButton::clicked, this, &JournalWindow::DeleteBevel_Action);
    connect(SearchButton, &QPushButton::clicked, this, &JournalWindow::SearchButton_Action);
    connect(SearchNextButton, &QPushButton::clicked, this, &JournalWindow::SearchNextButton_Action);
    // A main window has no default button: Return in the field searches.
    connect(SearchField, &QLineEdit::returnPressed, SearchButton, &QPushButton::click);
    // Key presses in the field pass through eventFilter, which calls SearchField_KeyDown for each
    // one.
    SearchField->installEventFilter(this);
}

// The group box title doubles as the window's status line during loads and saves.
void JournalWindow::SetCaption(const QString &caption) {
    GroupBox1->setTitle(caption);
}

void JournalWindow::MarkEdited() {
    savejournal = true;
    SaveBevel->setEnabled(true);
}

// ------------------------------------------------------ control events

void JournalWindow::JournalArea_TextChange() {
    // The two guards keep loads and header changes from counting as edits.
    if (!loadingjournal && !m_quietFormatting)
        MarkEdited();
}

void JournalWindow::JournalPopup_Change() {
    // An empty title (menu index -1) still runs through: JournalInUse becomes empty and no row is
    // loaded, so the area keeps its text.
    const QString title = JournalPopup->currentText();
    if (!title.isEmpty() && HoldsUnkeptText()) {
        // Loading a journal would drop text that is stored nowhere.
        {
            const QSignalBlocker quiet(JournalPopup);
            // With signals blocked, setting index -1 undoes the user's pick without running this
            // handler again.
            JournalPopup->setCurrentIndex(-1);
        }
        TellTextNotKept();
        return;
    }
    if (!title.isEmpty()) {
        // Saves under the old title before JournalInUse changes. The edit state is then cleared
        // for the text about to load.
        SaveText();
        savejournal = false;
        SaveBevel->setEnabled(false);
    }
    JournalInUse = title;
    PopulateTextArea(title);
}

void JournalWindow::SaveBevel_Action() {
    // A menu that could not be read is read again, unless a journal is in use.
    if (!m_titlesRead && JournalInUse.isEmpty()) {
        PopulateJournalMenu();
        // If the menu still could not be read, or the read put a journal in use and loaded it,
        // nothing more is saved.
        if (!m_titlesRead || !JournalInUse.isEmpty())
            return;
    }
    // Text typed while no journal is in use has nowhere to go: Save stays
    // offered, and says so.
    if (HoldsUnkeptText()) {
        MarkEdited();
        TellTextNotKept();
        return;
    }
    SaveText();
    savejournal = false;
    SaveBevel->setEnabled(false);
}

void JournalWindow::DeleteBevel_Action() {
    // With no title selected, Delete does nothing.
    if (!JournalPopup->currentText().isEmpty())
        ConfirmDelete();
}

void JournalWindow::NewBevel_Action() {
    // The dialog is not modal and deletes itself when closed; jw lets it call back into this
    // window.
    auto *dialog = new NewJournalWindow;
    dialog->jw = this;
    dialog->show();
}

void JournalWindow::NextJournalButton_Action() {
    const int count = JournalPopup->count();
    if (count == 0)
        return;
    const int row = JournalPopup->currentIndex();
    // Wraps around: with three titles, row 2 goes to row 0, and index -1 goes to row 0.
    SelectJournalRow(row >= count - 1 ? 0 : row + 1);
}

void JournalWindow::PerviousJournalButton_Action() {
    const int count = JournalPopup->count();
    if (count == 0)
        return;
    const int row = JournalPopup->currentIndex();
    // Wraps around: with three titles, row 0 or index -1 goes to row 2.
    SelectJournalRow(row <= 0 ? count - 1 : row - 1);
}

void JournalWindow::SelectJournalRow(int row) {
    JournalPopup->setCurrentIndex(row);
}

void JournalWindow::AppendJournalTitle(const QString &title) {
    // A combo box selects the first row added to it by itself; the menu
    // selects only when asked.
    const QSignalBlocker quiet(JournalPopup);
    const int selected = JournalPopup->currentIndex();
    JournalPopup->addItem(title);
    // Restores the previous index, so an emptied menu stays at -1.
    JournalPopup->setCurrentIndex(selected);
}

bool JournalWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == SearchField && event->type() == QEvent::KeyPress)
        SearchField_KeyDown();
    // The key is not consumed: the base filter's result decides, so the key still reaches the
    // field.
    return CharacterWindow::eventFilter(watched, event);
}

// ------------------------------------------------------ menus

void JournalWindow::AddMenuHandlers() {
    CharacterWindow::AddMenuHandlers();
    AddMenuHandler(QStringLiteral("FormatBigger"), [this] { return _FormatBigger_Action(); });
    AddMenuHandler(QStringLiteral("FormatBold"), [this] { return _FormatBold_Action(); });
    AddMenuHandler(QStringLiteral("FormatItalic"), [this] { return _FormatItalic_Action(); });
    AddMenuHandler(QStringLiteral("FormatShowColors"), [this] { return _FormatShowColors_Action(); });
    AddMenuHandler(QStringLiteral("FormatSmaller"), [this] { return _FormatSmaller_Action(); });
    AddMenuHandler(QStringLiteral("FormatUnderline"), [this] { return _FormatUnderline_Action(); });
    // Header1 to Header6 are these multiples of the base size. With the base of 12, that is 24,
    // 21, 18, 15, 12 and 9 points.
    const float factors[] = {2.0f, 1.75f, 1.5f, 1.25f, 1.0f, 0.75f};
    for (int level = 1; level <= 6; ++level) {
        const float factor = factors[level - 1];
        AddMenuHandler(QStringLiteral("HeadersHeader%1").arg(level), [this, factor] {
            SetHeader(factor);
            return true;
        });
    }
    AddMenuHandler(QStringLiteral("EditRemoveFormatting"), [this] { return _EditRemoveFormatting_Action(); });
    AddMenuHandler(QStringLiteral("FileSave"), [this] { return _FileSave_Action(); });
    AddMenuHandler(QStringLiteral("EditRemoveAllFormatting"),
                   [this] { return _EditRemoveAllFormatting_Action(); });
    AddMenuHandler(QStringLiteral("EditFind"), [this] { return _EditFind_Action(); });
    AddMenuHandler(QStringLiteral("EditFindNext"), [this] { return _EditFindNext_Action(); });
    // Does nothing and reports the command as handled; the work is done by the font items in its
    // submenu.
    AddMenuHandler(QStringLiteral("FormatFonts"), [] { return true; });
}

void JournalWindow::Event_EnableMenuItems() {
    CharacterWindow::Event_EnableMenuItems();
    for (const char *name : {"FileSave", "EditFind", "EditFindNext"})
        EnableMenuItem(QString::fromLatin1(name));
    // The menu bar starts every item switched off, submenus and the font
    // items included, so the window that owns the font list opens it.
    EnableMenuItem(QStringLiteral("FormatFonts"));
    // Only font items whose jw is this window are switched on.
    if (QMenu *fonts = ChooserMenuBar::instance()->menu(QStringLiteral("FormatFonts")))
        for (QAction *item : fonts->actions())
            if (auto *font = qobject_cast<FontMenuItem *>(item); font && font->jw == this)
                EnableMenuItem(font->objectName());
    // The formatting items are switched on only while the text area has focus.
    if (focusWidget() == JournalArea)
        JournalArea_EnableMenuItems();
}

void JournalWindow::JournalArea_EnableMenuItems() {
    for (const char *name : {"EditRemoveFormatting", "EditRemoveAllFormatting", "FormatBigger",
                             "FormatSmaller", "HeadersHeader1", "HeadersHeader2", "HeadersHeader3",
                             "HeadersHeader4", "HeadersHeader5", "HeadersHeader6", "FormatBold",
                             "FormatItalic", "FormatUnderline", "FormatShowColors", "FormatHeaders"})
        EnableMenuItem(QString::fromLatin1(name));
}

void JournalWindow::changeEvent(QEvent *event) {
    CharacterWindow::changeEvent(event);
    // The font menu is rebuilt on each activation, so its items name the window in front.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Event_Activate();
}

void JournalWindow::Event_Activate() {
    RebuildFontMenu(this);
}

bool JournalWindow::_FileSave_Action() {
    SaveBevel_Action();
    // Reports the command as handled whatever the save did.
    return true;
}
