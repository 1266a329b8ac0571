/*
 * Builds one shared menu bar of named menus and items, puts it on main windows, and routes each
 * triggered item to whoever handles it. A triggered item goes through dispatch: one of the six
 * standard editing items goes to a focused text control first; otherwise the front window's client
 * is asked, then the application client, and Quit falls back to ending the program. Enabling is
 * rebuilt from scratch by updateEnabling. It collects wanted states in m_pending while clients run
 * Event_EnableMenuItems, which call EnableMenuItem and so setItemEnabled. It then applies them to
 * every action in the tree and disables whatever nobody switched on. Focus changes, a menu about
 * to show, and modified key presses each trigger that rebuild, and EnableMenuItem has no effect
 * until instance() has created the bar.
 */
#include "core/MenuBar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

namespace {

// Shared by instance(), release() and EnableMenuItem; null before the first instance() and after
// release().
ChooserMenuBar *&sharedInstance() {
    static ChooserMenuBar *bar = nullptr;
    return bar;
}

// A caption equal to this makes addItem create a separator instead of a text item.
const QString Separator = QStringLiteral("-");

// "Cmd+Shift+N" -> Ctrl+Shift+N. A shortcut that some common layouts reach
// only through Shift also gets the key that shares its keycap, after it.
QList<QKeySequence> shortcutsFor(const QString &text) {
    // No shortcut text means no keys, so addItem leaves the item without shortcuts and without the
    // application-wide context.
    if (text.isEmpty())
        return {};
    QString portable = text;
    // Qt's portable text takes Ctrl, which on macOS stands for the Command key, so one string
    // serves every platform.
    portable.replace(QStringLiteral("Cmd"), QStringLiteral("Ctrl"));
    QList<QKeySequence> keys{QKeySequence(portable, QKeySequence::PortableText)};
    // Ctrl+Shift+7 is left alone: the key mappers already match it on every
    // layout, and a second form would make the key press ambiguous.
    if (portable == QLatin1String("Ctrl+="))
        keys.append(QKeySequence(QStringLiteral("Ctrl++"), QKeySequence::PortableText));
    // "Cmd+=" gives Ctrl+= and then Ctrl++, so FormatBigger answers both; "Cmd+S" gives Ctrl+S
    // alone.
    return keys;
}

// The platform's own editing commands of a text control: which Edit items
// apply to it now, and running one on it.
class TextControlEditing {
public:
    // The focused text control of `window`; null when the focus is elsewhere.
    static QWidget *focusedIn(QWidget *window) {
        // No window means neither a pinned nor an active one, and then no control can be focused.
        if (!window)
            return nullptr;
        QWidget *focus = window->focusWidget();
        // A combo box holds the focus itself; its editable part is its line edit, which is null
        // for a non-editable box and then fails the check below.
        if (auto *combo = qobject_cast<QComboBox *>(focus))
            focus = combo->lineEdit();
        // A hidden or disabled control takes no Edit items, so the command falls through to the
        // clients.
        if (!focus || !focus->isVisible() || !focus->isEnabled())
            return nullptr;
        if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) ||
            qobject_cast<QPlainTextEdit *>(focus))
            return focus;
        return nullptr;
    }

    // A line edit showing a password or hidden text offers neither Cut nor Copy, so its text never
    // reaches the clipboard; any item outside the six gives false.
    static bool applies(QWidget *control, const QString &item) {
        if (auto *line = qobject_cast<QLineEdit *>(control)) {
            const bool shown = line->echoMode() == QLineEdit::Normal;
            const bool writable = !line->isReadOnly();
            if (item == QLatin1String("EditUndo"))
                return writable && line->isUndoAvailable();
            if (item == QLatin1String("EditCut"))
                return writable && shown && line->hasSelectedText();
            if (item == QLatin1String("EditCopy"))
                return shown && line->hasSelectedText();
            if (item == QLatin1String("EditPaste"))
                return writable && clipboardHasText();
            if (item == QLatin1String("EditClear"))
                return writable && line->hasSelectedText();
            if (item == QLatin1String("EditSelectAll"))
                return !line->text().isEmpty();
            return false;
        }
        // Both area kinds are read into the same four values, so one set of rules below covers
        // them.
        const QTextDocument *document = nullptr;
        bool writable = false, selection = false, canPaste = false;
        if (auto *area = qobject_cast<QTextEdit *>(control)) {
            document = area->document();
            writable = !area->isReadOnly();
            selection = area->textCursor().hasSelection();
            canPaste = area->canPaste();
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(control)) {
            document = plain->document();
            writable = !plain->isReadOnly();
            selection = plain->textCursor().hasSelection();
            canPaste = plain->canPaste();
        }
        // A control of any other type offers none of the items.
        if (!document)
            return false;
        if (item == QLatin1String("EditUndo"))
            return writable && document->isUndoAvailable();
        // Delete shares Cut's rule because both remove the selected text.
        if (item == QLatin1String("EditCut") || item == QLatin1String("EditClear"))
            return writable && selection;
        if (item == QLatin1String("EditCopy"))
            return selection;
        if (item == QLatin1String("EditPaste"))
            return writable && canPaste;
        if (item == QLatin1String("EditSelectAll"))
            return !document->isEmpty();
        return false;
    }

    // Runs the item on the control; false when it does not apply now.
    static bool run(QWidget *control, const QString &item) {
        // Checking first makes a shortcut do nothing for an item the menu shows disabled; dispatch
        // returns this result without asking any client.
        if (!applies(control, item))
            return false;
        // For a line edit the Delete item is del(), which, with the selection that applies()
        // demands, removes the selection; the areas remove it through their cursor.
        if (auto *line = qobject_cast<QLineEdit *>(control))
            return runOn(line, item, [line] { line->del(); });
        if (auto *area = qobject_cast<QTextEdit *>(control))
            return runOn(area, item, [area] { area->textCursor().removeSelectedText(); });
        if (auto *plain = qobject_cast<QPlainTextEdit *>(control))
            return runOn(plain, item, [plain] { plain->textCursor().removeSelectedText(); });
        return false;
    }

    // The items a focused text control takes over; every other item goes to the clients.
    static const QStringList &items() {
        static const QStringList names{QStringLiteral("EditUndo"),  QStringLiteral("EditCut"),
                                       QStringLiteral("EditCopy"),  QStringLiteral("EditPaste"),
                                       QStringLiteral("EditClear"), QStringLiteral("EditSelectAll")};
        return names;
    }

private:
    // Paste for a line edit needs non-empty clipboard text; the areas decide through their own
    // canPaste.
    static bool clipboardHasText() {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        return clipboard && !clipboard->text().isEmpty();
    }

    // Returns false only for an item name outside the six, after running nothing.
    template <class Control, class Delete>
    static bool runOn(Control *control, const QString &item, Delete deleteSelection) {
        if (item == QLatin1String("EditUndo"))
            control->undo();
        else if (item == QLatin1String("EditCut"))
            control->cut();
        else if (item == QLatin1String("EditCopy"))
            control->copy();
        else if (item == QLatin1String("EditPaste"))
            control->paste();
        else if (item == QLatin1String("EditClear"))
            deleteSelection();
        else if (item == QLatin1String("EditSelectAll"))
            control->selectAll();
        else
            return false;
        return true;
    }
};

} // namespace

// ---- MenuClient

void MenuClient::AddMenuHandler(const QString &itemName, MenuHandler handler) {
    // Handlers are kept by item name; HandleMenuItem finds them by the same name.
    m_handlers.insert(itemName, std::move(handler));
}

// An item with no handler yields an empty handler and false, so dispatch goes on to the next
// client.
bool MenuClient::HandleMenuItem(const QString &itemName) {
    // A copy: the handler may close and delete this client.
    const MenuHandler handler = m_handlers.value(itemName);
    return handler ? handler() : false;
}

// ---- ChooserMenuBar

ChooserMenuBar *ChooserMenuBar::instance() {
    // A reference to the shared pointer, so the assignment below makes the new bar the shared one.
    ChooserMenuBar *&bar = sharedInstance();
    if (!bar) {
        // The pointer is set before Constructor runs, so EnableMenuItem calls made during the
        // first updateEnabling already reach this bar.
        bar = new ChooserMenuBar;
        bar->Constructor();
    }
    return bar;
}

// After this, the next instance() builds a fresh bar with fresh menus.
void ChooserMenuBar::release() {
    delete sharedInstance();
    sharedInstance() = nullptr;
}

ChooserMenuBar::ChooserMenuBar() {
    setObjectName(QStringLiteral("ChooserMenuBar"));
    // Without an application object there is no filter and no focus tracking; enabling then
    // changes only when a menu is about to show or it is asked for.
    if (qApp) {
        qApp->installEventFilter(this);
        // Moving the focus between controls or windows changes which items apply, so enabling is
        // rebuilt each time.
        connect(qApp, &QApplication::focusChanged, this, [this] { updateEnabling(); });
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { updateEnabling(); });
    }
}

ChooserMenuBar::~ChooserMenuBar() {
    if (qApp)
        qApp->removeEventFilter(this);
    // The top menus have no parent; their submenus and items go with them.
    qDeleteAll(m_top);
}

void ChooserMenuBar::Constructor() {
    // m_top is empty only until the first build, so a second call adds no duplicate menus.
    if (!m_top.isEmpty())
        return; // built once
    // The order of these calls is the order of the top menus: File, Edit, Format, Help.
    Untitled0();
    Untitled1();
    Untitled2();
    Untitled3();
    updateEnabling();
}

// An empty parent makes a top menu, kept in m_top and deleted with the bar; a parent name that
// matches no menu also makes a top menu.
QMenu *ChooserMenuBar::addMenu(const QString &parent, const QString &name, const QString &caption) {
    QMenu *parentMenu = parent.isEmpty() ? nullptr : menu(parent);
    auto *m = new QMenu(caption, parentMenu);
    m->setObjectName(name);
    QAction *action = m->menuAction();
    action->setObjectName(name);
    // NoRole keeps macOS from moving an item to the application menu by its text; Quit and About
    // get their roles explicitly.
    action->setMenuRole(QAction::NoRole);
    action->setVisible(true);
    if (parentMenu)
        parentMenu->addMenu(m);
    else
        m_top.append(m);
    // Refreshing before a menu opens shows the enabling of this moment, not that of the last focus
    // change.
    connect(m, &QMenu::aboutToShow, this, [this] { updateEnabling(); });
    m_menus.insert(name, m);
    m_items.insert(name, action);
    m_names.append(name);
    return m;
}

QAction *ChooserMenuBar::addItem(const QString &parent, const QString &name, const QString &caption,
                                 const QString &shortcut) {
    // The parent must name a menu already added; the action is created with that menu as its
    // parent and added to it.
    QMenu *parentMenu = menu(parent);
    auto *action = new QAction(parentMenu);
    action->setObjectName(name);
    // A separator keeps an empty text: styles draw a separator's text as a
    // section heading.
    if (caption == Separator)
        action->setSeparator(true);
    else
        action->setText(caption);
    action->setVisible(true);
    action->setMenuRole(QAction::NoRole);
    const QList<QKeySequence> keys = shortcutsFor(shortcut);
    if (!keys.isEmpty()) {
        action->setShortcuts(keys);
        // Shortcuts fire from whichever window is in front, menu bar or not.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    // Separators are never triggered, so only real items are routed by name to dispatch.
    if (!action->isSeparator())
        connect(action, &QAction::triggered, this, [this, name] { dispatch(name); });
    parentMenu->addAction(action);
    m_items.insert(name, action);
    m_names.append(name);
    return action;
}

void ChooserMenuBar::Untitled0() {
    const QString f = QStringLiteral("FileMenu");
    // File menu, with the Import/Export submenu; each separator has a name of its own, like every
    // other item.
    addMenu({}, f, QStringLiteral("&File"));
    addItem(f, QStringLiteral("FileNewCharacter"), QStringLiteral("New Entry"), QStringLiteral("Cmd+N"));
    addItem(f, QStringLiteral("FileSave"), QStringLiteral("Save"), QStringLiteral("Cmd+S"));
    addItem(f, QStringLiteral("FileDuplicate"), QStringLiteral("Duplicate"), QStringLiteral("Cmd+D"));
    addItem(f, QStringLiteral("UntitledSeparator7"), Separator);
    addItem(f, QStringLiteral("FileNewChooserWindow"), QStringLiteral("New Chooser Window"),
            QStringLiteral("Cmd+Shift+N"));
    addItem(f, QStringLiteral("UntitledSeparator6"), Separator);
    addItem(f, QStringLiteral("FileEnterData"), QStringLiteral("Enter Data..."), QStringLiteral("Cmd+1"));
    addItem(f, QStringLiteral("FileJournal"), QStringLiteral("Journal..."), QStringLiteral("Cmd+2"));
    addItem(f, QStringLiteral("FileImages"), QStringLiteral("Images..."), QStringLiteral("Cmd+3"));
    addItem(f, QStringLiteral("FileCharacterSheet"), QStringLiteral("View..."), QStringLiteral("Cmd+4"));
    addItem(f, QStringLiteral("UntitledSeparator5"), Separator);
    addItem(f, QStringLiteral("FileClose"), QStringLiteral("Close Window"), QStringLiteral("Cmd+W"));
    addItem(f, QStringLiteral("UntitledSeparator3"), Separator);
    const QString ie = QStringLiteral("FileImportExport");
    addMenu(f, ie, QStringLiteral("Import/Export"));
    addItem(ie, QStringLiteral("ImportExportExportCharacter"), QStringLiteral("Export ..."));
    addItem(ie, QStringLiteral("ImportExportImportCharacter"), QStringLiteral("Import ..."));
    addItem(ie, QStringLiteral("UntitledSeparator8"), Separator);
    addItem(ie, QStringLiteral("ImportExportExportGroup"), QStringLiteral("Export Group ..."));
    addItem(ie, QStringLiteral("ImportExportImportGroup"), QStringLiteral("Import Group ..."));
    addItem(f, QStringLiteral("UntitledSeparator1"), Separator);
    addItem(f, QStringLiteral("FileAddGameSystemData"), QStringLiteral("Add/Remove Game System Data..."));
    addItem(f, QStringLiteral("FileAddStylesheet"), QStringLiteral("Add/Remove Stylesheet..."));
    addItem(f, QStringLiteral("UntitledSeparator9"), Separator);
    addItem(f, QStringLiteral("FileCleanUpDatabase"), QStringLiteral("Clean Up Database"));
    addItem(f, QStringLiteral("UntitledSeparator4"), Separator);
    addItem(f, QStringLiteral("FilePrint"), QStringLiteral("Print..."), QStringLiteral("Cmd+P"));
    addItem(f, QStringLiteral("UntitledSeparator2"), Separator);
    // QuitRole lets macOS place the item in its application menu under the platform's own name.
    addItem(f, QStringLiteral("FileQuit"), QStringLiteral("&Quit"), QStringLiteral("Cmd+Q"))
        ->setMenuRole(QAction::QuitRole);
}

void ChooserMenuBar::Untitled1() {
    const QString e = QStringLiteral("EditMenu");
    // The six standard editing items here carry the names TextControlEditing::items() lists, which
    // ties them to focused text controls.
    addMenu({}, e, QStringLiteral("&Edit"));
    addItem(e, QStringLiteral("EditUndo"), QStringLiteral("&Undo"), QStringLiteral("Cmd+Z"));
    addItem(e, QStringLiteral("UntitledMenu1"), Separator);
    addItem(e, QStringLiteral("EditCut"), QStringLiteral("Cu&t"), QStringLiteral("Cmd+X"));
    addItem(e, QStringLiteral("EditCopy"), QStringLiteral("&Copy"), QStringLiteral("Cmd+C"));
    addItem(e, QStringLiteral("EditPaste"), QStringLiteral("&Paste"), QStringLiteral("Cmd+V"));
    addItem(e, QStringLiteral("EditClear"), QStringLiteral("&Delete"));
    addItem(e, QStringLiteral("EditRemoveFormatting"), QStringLiteral("Remove Formatting"),
            QStringLiteral("Cmd+7"));
    addItem(e, QStringLiteral("EditRemoveAllFormatting"), QStringLiteral("Remove All Formatting"),
            QStringLiteral("Cmd+Shift+7"));
    addItem(e, QStringLiteral("UntitledMenu0"), Separator);
    addItem(e, QStringLiteral("EditSelectAll"), QStringLiteral("Select &All"), QStringLiteral("Cmd+A"));
    addItem(e, QStringLiteral("UntitledSeparator10"), Separator);
    addItem(e, QStringLiteral("EditFind"), QStringLiteral("Find"), QStringLiteral("Cmd+F"));
    addItem(e, QStringLiteral("EditFindNext"), QStringLiteral("Find Next"), QStringLiteral("Cmd+G"));
}

void ChooserMenuBar::Untitled2() {
    const QString f = QStringLiteral("FormatMenu");
    addMenu({}, f, QStringLiteral("Format"));
    // Created empty; a client adds the font items later, which item() and allActions() find by
    // walking the tree.
    addMenu(f, QStringLiteral("FormatFonts"), QStringLiteral("Fonts")); // filled by the journal window
    addItem(f, QStringLiteral("FormatBold"), QStringLiteral("Bold"), QStringLiteral("Cmd+B"));
    addItem(f, QStringLiteral("FormatItalic"), QStringLiteral("Italic"), QStringLiteral("Cmd+I"));
    addItem(f, QStringLiteral("FormatUnderline"), QStringLiteral("Underline"), QStringLiteral("Cmd+U"));
    addItem(f, QStringLiteral("UntitledSeparator"), Separator);
    addItem(f, QStringLiteral("FormatBigger"), QStringLiteral("Bigger"), QStringLiteral("Cmd+="));
    addItem(f, QStringLiteral("FormatSmaller"), QStringLiteral("Smaller"), QStringLiteral("Cmd+-"));
    const QString h = QStringLiteral("FormatHeaders");
    addMenu(f, h, QStringLiteral("Headers"));
    // Six items, from HeadersHeader1 to HeadersHeader6.
    for (int level = 1; level <= 6; ++level)
        addItem(h, QStringLiteral("HeadersHeader%1").arg(level), QStringLiteral("Header %1").arg(level));
    addItem(f, QStringLiteral("UntitledSeparator0"), Separator);
    addItem(f, QStringLiteral("FormatShowColors"), QStringLiteral("Show Colors..."),
            QStringLiteral("Cmd+Shift+C"));
}

void ChooserMenuBar::Untitled3() {
    const QString h = QStringLiteral("HelpMenu");
    addMenu({}, h, QStringLiteral("Help"));
    // AboutRole lets macOS place this item in its application menu.
    addItem(h, QStringLiteral("HelpAbout"), QStringLiteral("About Quillmoor"))
        ->setMenuRole(QAction::AboutRole);
    addItem(h, QStringLiteral("HelpWhatsNew"), QStringLiteral("What's New In This Release"));
    addItem(h, QStringLiteral("UntitledSeparator11"), Separator);
    addItem(h, QStringLiteral("HelpQMROntheWeb"), QStringLiteral("QMR On the Web"));
    addItem(h, QStringLiteral("HelpHowtoInstallGamePacks"), QStringLiteral("How to Install Game Packs"));
}

// Depth first over the live tree: each menu's own action, then its items, with submenus walked in
// place; separators are included.
QList<QAction *> ChooserMenuBar::allActions() const {
    QList<QAction *> out;
    std::function<void(QMenu *)> walk = [&](QMenu *m) {
        out.append(m->menuAction());
        for (QAction *a : m->actions()) {
            if (a->menu())
                walk(a->menu());
            else
                out.append(a);
        }
    };
    for (QMenu *m : m_top)
        walk(m);
    return out;
}

QAction *ChooserMenuBar::item(const QString &name) const {
    // Added items are found at once; the tree walk below serves only names added outside addMenu
    // and addItem.
    if (QAction *a = m_items.value(name))
        return a;
    // Items added later (the font list) are found in the tree.
    for (QAction *a : allActions())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// A submenu a client added itself is found through its action.
QMenu *ChooserMenuBar::menu(const QString &name) const {
    if (QMenu *m = m_menus.value(name))
        return m;
    QAction *a = item(name);
    return a ? a->menu() : nullptr;
}

QList<QMenu *> ChooserMenuBar::topMenus() const {
    return m_top;
}

// Each window gets a bar of its own but the same QMenu objects; the window owns the bar, while the
// menus stay with this object and outlive the window.
void ChooserMenuBar::installOn(QMainWindow *window) {
    auto *bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("ChooserMenuBar"));
    for (QMenu *m : m_top)
        bar->addMenu(m);
    window->setMenuBar(bar);
}

void ChooserMenuBar::setApplicationClient(MenuClient *client) {
    m_appClient = client;
    // A client need not be a QObject; for one that is, the guard notices its destruction, and the
    // flag tells "never an object" apart from "destroyed".
    QObject *object = dynamic_cast<QObject *>(client);
    m_appClientIsObject = object != nullptr;
    m_appClientGuard = object;
    updateEnabling();
}

MenuClient *ChooserMenuBar::applicationClient() const {
    // An application object that has been destroyed is no client any more.
    if (m_appClientIsObject && !m_appClientGuard)
        return nullptr;
    return m_appClient;
}

QWidget *ChooserMenuBar::frontWindow() const {
    // A pinned window takes the place of the active window for dispatch and enabling.
    return m_pinned ? m_pinned.data() : QApplication::activeWindow();
}

void ChooserMenuBar::pinFrontWindow(QWidget *window) {
    // Pinning null goes back to the active window.
    m_pinned = window;
    updateEnabling();
}

MenuClient *ChooserMenuBar::frontClient() const {
    // Null when the front window does not implement MenuClient.
    return dynamic_cast<MenuClient *>(frontWindow());
}

bool ChooserMenuBar::dispatch(const QString &itemName) {
    // The standard editing commands reach a focused text control first.
    if (TextControlEditing::items().contains(itemName)) {
        if (QWidget *control = TextControlEditing::focusedIn(frontWindow()))
            return TextControlEditing::run(control, itemName);
    }
    MenuClient *app = applicationClient();
    MenuClient *front = frontClient();
    // The test front != app keeps a window that is also the application client from being asked
    // twice.
    if (front && front != app && front->HandleMenuItem(itemName))
        return true;
    if (app && app->HandleMenuItem(itemName))
        return true;
    // The quit item belongs to the platform when nobody takes it.
    if (itemName == QLatin1String("FileQuit")) {
        QCoreApplication::quit();
        return true;
    }
    return false;
}

void ChooserMenuBar::updateEnabling() {
    // A client's enabling may move the focus, which would start this again; the flag ends that
    // loop.
    if (m_updating)
        return; // a client's enabling event moved focus
    m_updating = true;
    // Starts empty each time: whatever ends up outside m_pending is disabled at the end.
    m_pending.clear();
    // Always there: the menus themselves and the platform's quit item.
    for (QMenu *m : std::as_const(m_top))
        m_pending.insert(m->menuAction(), true);
    if (QAction *quit = m_items.value(QStringLiteral("FileQuit")))
        m_pending.insert(quit, true);
    // The font list stays choosable whichever window is in front: a font
    // chosen outside a journal window explains itself.
    if (QMenu *fonts = m_menus.value(QStringLiteral("FormatFonts"))) {
        m_pending.insert(fonts->menuAction(), true);
        for (QAction *font : fonts->actions())
            m_pending.insert(font, true);
    }

    MenuClient *app = applicationClient();
    MenuClient *front = frontClient();
    // Clients fill m_pending through EnableMenuItem during these calls, the application client
    // first, then the front window.
    if (app)
        app->Event_EnableMenuItems();
    if (front && front != app)
        front->Event_EnableMenuItems();
    // The focused control's applicable editing items are switched on after the clients'.
    if (QWidget *control = TextControlEditing::focusedIn(frontWindow()))
        for (const QString &name : TextControlEditing::items())
            if (TextControlEditing::applies(control, name))
                m_pending.insert(m_items.value(name), true);

    // Walk the tree again: a client may have replaced items (the font list).
    for (QAction *a : allActions())
        a->setEnabled(m_pending.value(a, false));
    m_pending.clear();
    m_updating = false;
}

void ChooserMenuBar::setItemEnabled(const QString &name, bool enabled) {
    QAction *a = item(name);
    if (!a)
        return;
    // During a rebuild the state is only collected; outside one it is applied at once and lasts
    // until the next rebuild.
    if (m_updating)
        m_pending.insert(a, enabled);
    else
        a->setEnabled(enabled);
}

bool ChooserMenuBar::eventFilter(QObject *watched, QEvent *event) {
    // Bring the items up to date before a shortcut is looked up, so a key
    // works for exactly the items that the menus would show enabled.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only modified keys can match these shortcuts, so plain typing triggers no rebuild.
        if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))
            updateEnabling();
    }
    // The event always goes on unchanged; the filter only refreshes the items.
    return QObject::eventFilter(watched, event);
}

void EnableMenuItem(const QString &name, bool enabled) {
    // Does nothing before instance() has created the bar.
    if (ChooserMenuBar *bar = sharedInstance())
        bar->setItemEnabled(name, enabled);
}
