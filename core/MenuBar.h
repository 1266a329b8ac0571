#pragma once

// The one menu bar of the program. Its menus and items are built once and
// shown by every window; an item is found by its name. A chosen item goes to
// the front window's handler, then to the application's.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QWidget;

using MenuHandler = std::function<bool()>;

// Anything that serves menu items: the application object and windows.
// A window that serves items inherits from it (next to its QWidget base).
class MenuClient {
public:
    virtual ~MenuClient() = default;

    // Binds a handler to an item name; later bindings replace earlier ones.
    void AddMenuHandler(const QString &itemName, MenuHandler handler);
    bool ServesMenuItem(const QString &itemName) const { return m_handlers.contains(itemName); }
    // Runs the item's handler; false when there is none or it declined.
    bool HandleMenuItem(const QString &itemName);

    // Switches on the items this client serves (EnableMenuItem), when the
    // menus are brought up to date.
    virtual void Event_EnableMenuItems() {}

private:
    QHash<QString, MenuHandler> m_handlers;
};

class ChooserMenuBar : public QObject {
public:
    // The shared instance, built on first request.
    static ChooserMenuBar *instance();
    // Releases the shared instance (end of the program, tests).
    static void release();

    // An item (plain item, separator, or a menu's own item) by name; null
    // when no item has that name.
    QAction *item(const QString &name) const;
    // A menu or submenu by name ("FileMenu", "FileImportExport", "FormatFonts").
    QMenu *menu(const QString &name) const;
    // The name of every menu, submenu, item and separator the bar is built
    // with, in the order they are shown (the font list, filled later, aside).
    const QStringList &itemNames() const { return m_names; }
    QList<QMenu *> topMenus() const;

    // Gives `window` a menu bar that shows the shared menus.
    void installOn(QMainWindow *window);

    // The application object's handlers, asked after the front window's.
    void setApplicationClient(MenuClient *client);
    MenuClient *applicationClient() const;

    // Runs a chosen item: the front window's handler first, then the
    // application's. Returns whether someone handled it.
    bool dispatch(const QString &itemName);
    // Everything off, then the application and the front window switch on
    // what they serve.
    void updateEnabling();
    // The window whose handlers are asked first; the active window unless a
    // test or a caller pins one.
    QWidget *frontWindow() const;
    // Pins the front window (tests, where window activation is unreliable);
    // null returns to the active window.
    void pinFrontWindow(QWidget *window);
    // Switches an item on or off; inside updateEnabling it sets the state
    // that the update applies when the clients are done.
    void setItemEnabled(const QString &name, bool enabled);

    void Constructor();
    void Untitled0(); // File
    void Untitled1(); // Edit
    void Untitled2(); // Format
    void Untitled3(); // Help

private:
    ChooserMenuBar();
    bool eventFilter(QObject *watched, QEvent *event) override;

    ~ChooserMenuBar() override;
    QMenu *addMenu(const QString &parent, const QString &name, const QString &caption);
    QAction *addItem(const QString &parent, const QString &name, const QString &caption,
                     const QString &shortcut = {});
    MenuClient *frontClient() const;
    QList<QAction *> allActions() const;

    QHash<QString, QAction *> m_items;
    QHash<QString, QMenu *> m_menus;
    QStringList m_names;
    QList<QMenu *> m_top;
    QPointer<QObject> m_appClientGuard;
    MenuClient *m_appClient = nullptr;
    bool m_appClientIsObject = false;
    QPointer<QWidget> m_pinned;
    QHash<QAction *, bool> m_pending;
    bool m_updating = false;
};

// Switches an item of the shared menu bar on (or off).
void EnableMenuItem(const QString &name, bool enabled = true);
