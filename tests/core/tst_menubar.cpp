/*
 * Checks the shared ChooserMenuBar: its menus match the ExpectedTree listing node for node, every
 * window shows the same menu objects, and a chosen item is routed first to the front window and
 * then to the application client. walk and wholeTree flatten the bar into (action, depth) pairs in
 * menu order, and describe turns each pair into one line in the ExpectedTree format. Recorder is a
 * MenuClient whose handlers append "who:name" to a log that the test owns. ClientWindow and
 * AppObject put a Recorder on a window or on a plain object, so a test can pin a front window, set
 * an application client and then compare the log after a dispatch or a trigger. The bar is one
 * instance for the whole run, so cleanup unpins both clients after every test.
 */
#include "core/MenuBar.h"
#include "support/TestMain.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <memory>

namespace {

// The whole bar, one node a line, indented by depth:
// name | caption [| menu] [| shortcuts, the written one first] [| role]
const char *const ExpectedTree[] = {
    "FileMenu | &File | menu",
    "  FileNewCharacter | New Entry | Ctrl+N",
    "  FileSave | Save | Ctrl+S",
    "  FileDuplicate | Duplicate | Ctrl+D",
    "  UntitledSeparator7 | -",
    "  FileNewChooserWindow | New Chooser Window | Ctrl+Shift+N",
    "  UntitledSeparator6 | -",
    "  FileEnterData | Enter Data... | Ctrl+1",
    "  FileJournal | Journal... | Ctrl+2",
    "  FileImages | Images... | Ctrl+3",
    "  FileCharacterSheet | View... | Ctrl+4",
    "  UntitledSeparator5 | -",
    "  FileClose | Close Window | Ctrl+W",
    "  UntitledSeparator3 | -",
    "  FileImportExport | Import/Export | menu",
    "    ImportExportExportCharacter | Export ...",
    "    ImportExportImportCharacter | Import ...",
    "    UntitledSeparator8 | -",
    "    ImportExportExportGroup | Export Group ...",
    "    ImportExportImportGroup | Import Group ...",
    "  UntitledSeparator1 | -",
    "  FileAddGameSystemData | Add/Remove Game System Data...",
    "  FileAddStylesheet | Add/Remove Stylesheet...",
    "  UntitledSeparator9 | -",
    "  FileCleanUpDatabase | Clean Up Database",
    "  UntitledSeparator4 | -",
    "  FilePrint | Print... | Ctrl+P",
    "  UntitledSeparator2 | -",
    "  FileQuit | &Quit | Ctrl+Q | quit",
    "EditMenu | &Edit | menu",
    "  EditUndo | &Undo | Ctrl+Z",
    "  UntitledMenu1 | -",
    "  EditCut | Cu&t | Ctrl+X",
    "  EditCopy | &Copy | Ctrl+C",
    "  EditPaste | &Paste | Ctrl+V",
    "  EditClear | &Delete",
    "  EditRemoveFormatting | Remove Formatting | Ctrl+7",
    "  EditRemoveAllFormatting | Remove All Formatting | Ctrl+Shift+7",
    "  UntitledMenu0 | -",
    "  EditSelectAll | Select &All | Ctrl+A",
    "  UntitledSeparator10 | -",
    "  EditFind | Find | Ctrl+F",
    "  EditFindNext | Find Next | Ctrl+G",
    "FormatMenu | Format | menu",
    "  FormatFonts | Fonts | menu",
    "  FormatBold | Bold | Ctrl+B",
    "  FormatItalic | Italic | Ctrl+I",
    "  FormatUnderline | Underline | Ctrl+U",
    "  UntitledSeparator | -",
    "  FormatBigger | Bigger | Ctrl+=, Ctrl++",
    "  FormatSmaller | Smaller | Ctrl+-",
    "  FormatHeaders | Headers | menu",
    "    HeadersHeader1 | Header 1",
    "    HeadersHeader2 | Header 2",
    "    HeadersHeader3 | Header 3",
    "    HeadersHeader4 | Header 4",
    "    HeadersHeader5 | Header 5",
    "    HeadersHeader6 | Header 6",
    "  UntitledSeparator0 | -",
    "  FormatShowColors | Show Colors... | Ctrl+Shift+C",
    "HelpMenu | Help | menu",
    "  HelpAbout | About Quillmoor | about",
    "  HelpWhatsNew | What's New In This Release",
    "  UntitledSeparator11 | -",
    "  HelpQMROntheWeb | QMR On the Web",
    "  HelpHowtoInstallGamePacks | How to Install Game Packs",
};

// Builds the line for one node: two spaces of indent per depth level, then the object name. A
// separator shows "-" in place of its text. Shortcuts are written in PortableText, so the expected
// lines read Ctrl+ whatever the platform. Any menu role other than about or quit is printed as
// "role" plus its enum number, so an unexpected role makes the line comparison fail instead of
// passing unnoticed.
QString describe(QAction *a, int depth) {
    QStringList parts{QString(depth * 2, QLatin1Char(' ')) + a->objectName(),
                      a->isSeparator() ? QStringLiteral("-") : a->text()};
    if (a->menu())
        parts << QStringLiteral("menu");
    QStringList keys;
    for (const QKeySequence &k : a->shortcuts())
        keys << k.toString(QKeySequence::PortableText);
    if (!keys.isEmpty())
        parts << keys.join(QStringLiteral(", "));
    if (a->menuRole() == QAction::AboutRole)
        parts << QStringLiteral("about");
    else if (a->menuRole() == QAction::QuitRole)
        parts << QStringLiteral("quit");
    else if (a->menuRole() != QAction::NoRole)
        parts << QStringLiteral("role%1").arg(a->menuRole());
    return parts.join(QStringLiteral(" | "));
}

// Pre-order walk: the menu's own action goes first at depth, and its children go one level deeper.
// A child that opens a submenu is walked rather than appended, so its action lands at depth + 1
// and its items at depth + 2. For example, FileImportExport is at 1 and ImportExportExportGroup is
// at 2. An empty submenu such as FormatFonts adds only its own action.
void walk(QMenu *menu, int depth, QList<QPair<QAction *, int>> &out) {
    out.append({menu->menuAction(), depth});
    for (QAction *a : menu->actions()) {
        if (a->menu())
            walk(a->menu(), depth + 1, out);
        else
            out.append({a, depth + 1});
    }
}

// Concatenates the walks of the top menus in bar order. This order is the one that ExpectedTree
// and itemNames are compared against. For File, Edit, Format and Help the walks give 29 + 14 + 17
// + 6 = 66 nodes.
QList<QPair<QAction *, int>> wholeTree() {
    QList<QPair<QAction *, int>> nodes;
    for (QMenu *m : ChooserMenuBar::instance()->topMenus())
        walk(m, 0, nodes);
    return nodes;
}

// Serves chosen items and records who handled what.
class Recorder : public MenuClient {
public:
    // The log is borrowed, not owned. Each test declares its log before the clients that write to
    // it, so the log outlives them.
    Recorder(QString who, QStringList *log)
        : m_who(std::move(who))
        , m_log(log) {}
    // The handler captures name and takes by value and returns takes. Returning false passes the
    // choice on, which is what the "front declines" row relies on to reach the application client
    // after the window. Every served name is also queued for enabling.
    void serve(const QString &name, bool takes = true) {
        AddMenuHandler(name, [this, name, takes] {
            m_log->append(m_who + QLatin1Char(':') + name);
            return takes;
        });
        m_enables << name;
    }
    // Queues a name for enabling without adding a handler. The enabling test uses this for the
    // FileImportExport submenu item, which has nothing to run.
    void enableAlso(const QString &name) { m_enables << name; }
    // After updateEnabling, the tests expect a client's items to be on exactly when their names
    // are listed here, whether added by serve or by enableAlso.
    void Event_EnableMenuItems() override {
        for (const QString &n : std::as_const(m_enables))
            EnableMenuItem(n);
    }

private:
    QString m_who;
    QStringList *m_log;
    QStringList m_enables;
};

// Installs the shared bar in its constructor, so every instance shows the same menus. Because it
// is also a Recorder, the tests can find its MenuClient side with dynamic_cast on the bar's front
// window.
class ClientWindow : public QMainWindow, public Recorder {
public:
    explicit ClientWindow(QStringList *log)
        : Recorder(QStringLiteral("window"), log) {
        ChooserMenuBar::instance()->installOn(this);
    }
};

// A MenuClient with no window, used as the bar's application client, which is the last place a
// choice is offered.
class AppObject : public QObject, public Recorder {
public:
    explicit AppObject(QStringList *log)
        : Recorder(QStringLiteral("app"), log) {}
};

} // namespace

class TestMenuBar : public QObject {
    Q_OBJECT

    ChooserMenuBar *bar() { return ChooserMenuBar::instance(); }

private slots:
    // Runs after every test function. The bar is a singleton that outlives each test, so the next
    // test must not start with a front window or an application client left over from this one.
    void cleanup() {
        bar()->pinFrontWindow(nullptr);
        bar()->setApplicationClient(nullptr);
    }

    void sharedInstanceIsBuiltOnce() {
        ChooserMenuBar *first = ChooserMenuBar::instance();
        QCOMPARE(ChooserMenuBar::instance(), first);
        // A second build must be ignored: still four top menus and 66 nodes, with no duplicate
        // items.
        first->Constructor(); // building again adds nothing
        QCOMPARE(first->topMenus().size(), 4);
        QCOMPARE(wholeTree().size(), 66);
    }

    void treeFollowsTheTables() {
        QStringList expected;
        for (const char *line : ExpectedTree)
            expected << QString::fromUtf8(line);
        const auto nodes = wholeTree();
        QCOMPARE(nodes.size(), expected.size());
        QStringList names;
        for (int i = 0; i < nodes.size(); ++i) {
            QAction *a = nodes[i].first;
            const QString name = a->objectName();
            names << name;
            // Each node must match its ExpectedTree line exactly, including its indent, caption,
            // shortcuts and role.
            QCOMPARE(describe(a, nodes[i].second), expected[i]);
            QVERIFY2(a->isVisible(), qPrintable(name));
            // Looking an item up by its object name gives back the very action in the tree. A
            // submenu can be looked up by the same name, and its QMenu carries that name too.
            QCOMPARE(bar()->item(name), a);
            if (a->menu()) {
                QCOMPARE(bar()->menu(name), a->menu());
                QCOMPARE(a->menu()->objectName(), name);
            }
            // Application-wide shortcuts fire whichever window or widget has focus, which the
            // shortcut check in itemsAreBroughtUpToDateBeforeUse depends on.
            if (!a->shortcuts().isEmpty())
                QCOMPARE(a->shortcutContext(), Qt::ApplicationShortcut);
        }
        // The bar's own list of names must follow the same pre-order as the walk.
        QCOMPARE(bar()->itemNames(), names);
        QVERIFY(bar()->menu(QStringLiteral("FormatFonts"))->actions().isEmpty());
        // When no icon text is set, QAction derives it from the text with the mnemonic ampersand
        // removed, so "&File" gives "File".
        QCOMPARE(bar()->item(QStringLiteral("FileMenu"))->iconText(), QStringLiteral("File"));
        QVERIFY(!bar()->item(QStringLiteral("NoSuchItem")));
    }

    // Both windows must show the very same top-level menu actions, not copies. Destroying the
    // first window must leave the second window's bar and the whole 66-node tree intact.
    void everyWindowShowsTheSameMenus() {
        QStringList log;
        QList<QAction *> tops;
        for (QMenu *m : bar()->topMenus())
            tops << m->menuAction();
        auto first = std::make_unique<ClientWindow>(&log);
        ClientWindow second(&log);
        QCOMPARE(first->menuBar()->actions(), tops);
        QCOMPARE(second.menuBar()->actions(), tops);
        first.reset(); // a closed window takes nothing of the shared menus with it
        QCOMPARE(second.menuBar()->actions(), tops);
        QCOMPARE(wholeTree().size(), 66);
    }

    // window is "serves" or "declines" for a window handler that returns true or false, empty for
    // a pinned window with no handler, and "none" for no pinned window. handledBy is the expected
    // log in call order. In "front declines", the window logs and returns false, so the
    // application client logs next and dispatch still reports true.
    void choiceGoesToFrontWindowThenApplication_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("window"); // "serves", "declines", "" (no handler), "none" (no window)
        QTest::addColumn<bool>("appServes");
        QTest::addColumn<QStringList>("handledBy");
        QTest::addColumn<bool>("handled");
        const QString save = QStringLiteral("FileSave");
        QTest::newRow("front first") << save << QString("serves") << true << QStringList{"window:FileSave"}
                                     << true;
        QTest::newRow("front declines")
            << save << QString("declines") << true << QStringList{"window:FileSave", "app:FileSave"} << true;
        QTest::newRow("front lacks it") << save << QString() << true << QStringList{"app:FileSave"} << true;
        QTest::newRow("no window") << save << QString("none") << true << QStringList{"app:FileSave"} << true;
        QTest::newRow("nobody") << save << QString() << false << QStringList{} << false;
        // The last two rows name items that no client serves here, so nothing is logged and
        // dispatch returns false.
        QTest::newRow("new chooser window")
            << QStringLiteral("FileNewChooserWindow") << QString() << false << QStringList{} << false;
        QTest::newRow("undo") << QStringLiteral("EditUndo") << QString() << false << QStringList{} << false;
    }

    void choiceGoesToFrontWindowThenApplication() {
        QFETCH(QString, item);
        QFETCH(QString, window);
        QFETCH(bool, appServes);
        QFETCH(QStringList, handledBy);
        QFETCH(bool, handled);
        QStringList log;
        // The app serves HelpAbout and the window serves FileClose as handlers unrelated to the
        // item. The log then shows that only the chosen item's handlers ran.
        AppObject app(&log);
        app.serve(QStringLiteral("HelpAbout"));
        if (appServes)
            app.serve(item);
        bar()->setApplicationClient(&app);
        ClientWindow front(&log);
        front.serve(QStringLiteral("FileClose"));
        // With "none", the window exists and has its FileClose handler but is never pinned, so the
        // bar never offers it the choice.
        if (window != QLatin1String("none"))
            bar()->pinFrontWindow(&front);
        if (window == QLatin1String("serves") || window == QLatin1String("declines"))
            front.serve(item, window == QLatin1String("serves"));
        // dispatch returns whether any handler took the item, and the log shows who was asked, in
        // order.
        QCOMPARE(bar()->dispatch(item), handled);
        QCOMPARE(log, handledBy);

        // Choosing the item in a menu goes the same way, when it is enabled.
        log.clear();
        // The enabling pass runs first, as it would before a menu opens. Triggering the action
        // must then reach the same handlers, in the same order, as dispatch did.
        bar()->updateEnabling();
        bar()->item(item)->trigger();
        QCOMPARE(log, handledBy);
    }

    void enablingFollowsTheClients_data() {
        QTest::addColumn<bool>("windowInFront");
        QTest::addColumn<QStringList>("enabled");
        // Top menus, FileQuit and FormatFonts are expected on with no client serving them. The
        // app's items follow the application client, and the window's items, including the
        // handler-less FileImportExport, are on only while the window is pinned.
        const QStringList always{"FileMenu", "EditMenu", "FormatMenu", "HelpMenu", "FileQuit", "FormatFonts"};
        const QStringList app{"HelpAbout", "HelpWhatsNew", "HelpQMROntheWeb", "HelpHowtoInstallGamePacks",
                              "FileCleanUpDatabase"};
        const QStringList window{"FileSave", "FileClose", "FileImportExport", "ImportExportExportGroup"};
        QTest::newRow("window in front") << true << always + app + window;
        QTest::newRow("no window") << false << always + app;
    }

    void enablingFollowsTheClients() {
        QFETCH(bool, windowInFront);
        QFETCH(QStringList, enabled);
        QStringList log;
        AppObject app(&log);
        for (const char *name : {"HelpAbout", "HelpWhatsNew", "HelpQMROntheWeb", "HelpHowtoInstallGamePacks",
                                 "FileCleanUpDatabase"})
            app.serve(QString::fromLatin1(name));
        ClientWindow front(&log);
        front.serve(QStringLiteral("FileSave"));
        front.serve(QStringLiteral("FileClose"));
        front.serve(QStringLiteral("ImportExportExportGroup"));
        front.enableAlso(QStringLiteral("FileImportExport"));
        bar()->setApplicationClient(&app);
        bar()->pinFrontWindow(windowInFront ? &front : nullptr);
        bar()->updateEnabling();
        // Checks both directions: every listed name is on, and every other node in the tree,
        // separators included, is off.
        for (const auto &[a, depth] : wholeTree())
            QVERIFY2(a->isEnabled() == enabled.contains(a->objectName()), qPrintable(a->objectName()));
    }

    void itemsAreBroughtUpToDateBeforeUse() {
        QStringList log;
        ClientWindow front(&log);
        bar()->pinFrontWindow(&front);
        QAction *save = bar()->item(QStringLiteral("FileSave"));
        // No client has served FileSave yet, so it starts off.
        QVERIFY(!save->isEnabled());

        // Before a menu opens.
        front.serve(QStringLiteral("FileSave"));
        // Emitting aboutToShow stands in for opening the File menu and must run the enabling pass,
        // which turns FileSave on.
        emit bar()->menu(QStringLiteral("FileMenu"))->aboutToShow();
        QVERIFY(save->isEnabled());

        // Before a shortcut is looked up.
        front.show();
        front.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&front, QmTest::HangGuardMs));
        front.serve(QStringLiteral("FileDuplicate"));
        // FileDuplicate was served after the last enabling pass, so it is still off at this point.
        // Ctrl+D then reaching the handler shows that the bar brings items up to date before the
        // shortcut is matched.
        QVERIFY(!bar()->item(QStringLiteral("FileDuplicate"))->isEnabled());
        QTest::keyClick(&front, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(log, QStringList{"window:FileDuplicate"});

        // New Chooser Window's shortcut does nothing.
        log.clear();
        // No client serves FileNewChooserWindow, so its shortcut logs nothing and leaves the item
        // off.
        QTest::keyClick(&front, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(log.isEmpty());
        QVERIFY(!bar()->item(QStringLiteral("FileNewChooserWindow"))->isEnabled());
    }

    // With the focus in a text control, the Edit items follow what the
    // control allows and act on it; elsewhere they stay off.
    void editItemsActOnTheFocusedField_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("line") << "line";
        QTest::newRow("text area") << "area";
        QTest::newRow("plain text area") << "plain";
        QTest::newRow("editable pop-up") << "combo";
        QTest::newRow("read-only line") << "readonly";
    }
    void editItemsActOnTheFocusedField() {
        QFETCH(QString, kind);
        QStringList log;
        ClientWindow front(&log);
        // The box becomes the window's central widget and is owned from then on. The button gives
        // the test a focus target that is not a text control.
        auto *box = new QWidget;
        auto *other = new QPushButton(QStringLiteral("Other"), box);
        other->move(0, 100);
        QWidget *field = nullptr;
        // Reads the field's current content in the way each kind of widget exposes it, so one set
        // of checks covers every kind.
        std::function<QString()> text;
        if (kind == QLatin1String("area")) {
            auto *area = new QTextEdit(box);
            text = [area] { return area->toPlainText(); };
            area->setPlainText(QStringLiteral("hello world"));
            field = area;
        } else if (kind == QLatin1String("plain")) {
            auto *area = new QPlainTextEdit(box);
            text = [area] { return area->toPlainText(); };
            area->setPlainText(QStringLiteral("hello world"));
            field = area;
        } else if (kind == QLatin1String("combo")) {
            auto *combo = new QComboBox(box);
            combo->setEditable(true);
            combo->setEditText(QStringLiteral("hello world"));
            text = [combo] { return combo->currentText(); };
            field = combo;
        } else {
            auto *line = new QLineEdit(QStringLiteral("hello world"), box);
            line->setReadOnly(kind == QLatin1String("readonly"));
            text = [line] { return line->text(); };
            field = line;
        }
        front.setCentralWidget(box);
        front.show();
        bar()->pinFrontWindow(&front);
        // With the clipboard empty, Paste stays off until Copy has put something there.
        QGuiApplication::clipboard()->clear();
        const bool writable = kind != QLatin1String("readonly");
        const QStringList edits{"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"};
        // Runs the enabling pass and returns the Edit items that are on, in the order of edits, so
        // each result can be compared as a list.
        const auto enabled = [&] {
            bar()->updateEnabling();
            QStringList on;
            for (const QString &name : edits)
                if (bar()->item(name)->isEnabled())
                    on << name;
            return on;
        };

        // As a user does: the menu is brought up to date as it opens.
        const auto choose = [&](const char *name) {
            bar()->updateEnabling();
            bar()->item(QString::fromLatin1(name))->trigger();
        };

        other->setFocus();
        // With focus on the button, every Edit item is off and dispatch finds nobody to take
        // Select All.
        QCOMPARE(enabled(), QStringList());
        QVERIFY(!bar()->dispatch(QStringLiteral("EditSelectAll")));

        field->setFocus();
        // The field has text but no selection, nothing to undo and an empty clipboard, so only
        // Select All is on.
        QCOMPARE(enabled(), QStringList{"EditSelectAll"});
        choose("EditSelectAll");
        // With the whole text selected, a writable field allows Cut, Copy and Delete. A read-only
        // field allows only Copy.
        QCOMPARE(enabled(), writable ? QStringList({"EditCut", "EditCopy", "EditClear", "EditSelectAll"})
                                     : QStringList({"EditCopy", "EditSelectAll"}));
        choose("EditCopy");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hello world"));
        if (!writable) {
            // A read-only field refuses Cut through dispatch as well, and its text is left
            // unchanged.
            QVERIFY(!bar()->dispatch(QStringLiteral("EditCut")));
            QCOMPARE(text(), QStringLiteral("hello world"));
            return;
        }
        QVERIFY(enabled().contains(QStringLiteral("EditPaste")));
        choose("EditCut");
        QCOMPARE(text(), QString());
        // After Cut, the field is empty: Undo and Paste are on, and Select All is off because
        // there is nothing to select.
        QCOMPARE(enabled(), QStringList({"EditUndo", "EditPaste"}));
        choose("EditUndo");
        QCOMPARE(text(), QStringLiteral("hello world"));
        choose("EditSelectAll");
        choose("EditClear");
        QCOMPARE(text(), QString());
        choose("EditPaste");
        QCOMPARE(text(), QStringLiteral("hello world"));
        // The window served no names, so its Recorder never logs. All the edits above acted on the
        // focused field.
        QVERIFY(log.isEmpty());
    }

    void goneClientsAreNotCalled() {
        QStringList log;
        {
            auto app = std::make_unique<AppObject>(&log);
            app->serve(QStringLiteral("HelpAbout"));
            bar()->setApplicationClient(app.get());
            auto window = std::make_unique<ClientWindow>(&log);
            bar()->pinFrontWindow(window.get());
        }
        QVERIFY(!bar()->applicationClient());
        // The bar must drop the destroyed clients: no application client, and either no front
        // window or one that is no longer a MenuClient. Dispatch and enabling then leave HelpAbout
        // unhandled and off.
        QVERIFY(!bar()->frontWindow() || !dynamic_cast<MenuClient *>(bar()->frontWindow()));
        QVERIFY(!bar()->dispatch(QStringLiteral("HelpAbout")));
        bar()->updateEnabling();
        QVERIFY(!bar()->item(QStringLiteral("HelpAbout"))->isEnabled());

        // A handler may close and delete its own window.
        auto *closing = new ClientWindow(&log);
        // The handler deletes the window that the bar has pinned. Dispatch must still return the
        // handler's true afterwards, and nothing may be logged because this window serves nothing
        // through Recorder.
        closing->AddMenuHandler(QStringLiteral("FileClose"), [closing] {
            delete closing;
            return true;
        });
        bar()->pinFrontWindow(closing);
        QVERIFY(bar()->dispatch(QStringLiteral("FileClose")));
        QVERIFY(log.isEmpty());
    }
};

QM_TEST_MAIN(TestMenuBar)
#include "tst_menubar.moc"
