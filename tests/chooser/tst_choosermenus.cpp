#include "app/App.h"
#include "chooser/ChooserWindow.h"
#include "core/Dialogs.h"
#include "library/AREWindow.h"
#include "model/store/CharacterDB.h"
#include "support/TestMain.h"
#include "transfer/ImportGroupWindow.h"
#include "transfer/TransferList.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

const QStringList kHandled = {"FileClose",
                              "FileAddGameSystemData",
                              "FileAddStylesheet",
                              "FileNewCharacter",
                              "FileEnterData",
                              "FileJournal",
                              "FileImages",
                              "FileCharacterSheet",
                              "FileSave",
                              "FileDuplicate",
                              "ImportExportExportCharacter",
                              "ImportExportImportCharacter",
                              "ImportExportExportGroup",
                              "ImportExportImportGroup"};

// Every entry of the menu bar, found by its name.
QList<std::pair<QString, QAction *>> menuEntries() {
    QList<std::pair<QString, QAction *>> entries;
    const ChooserMenuBar *bar = ChooserMenuBar::instance();
    for (const QString &name : bar->itemNames())
        entries.append({name, bar->item(name)});
    return entries;
}

// Top-level windows by object name (a window's object name is its class).
QList<QWidget *> windowsNamed(const QString &name) {
    QList<QWidget *> found;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name)
            found << widget;
    return found;
}

} // namespace

class TestChooserMenus : public QObject {
    Q_OBJECT

    QPointer<ChooserWindow> w;
    std::unique_ptr<Dialogs::ScriptedScope> dialogs;

    Dialogs::ScriptedDialogs &script() { return **dialogs; }

private slots:
    void init() {
        QmTest::useFreshDatabase();
        QmTest::run(QStringLiteral(
            "INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Generic', '<gsystem/>')"));
        dialogs = std::make_unique<Dialogs::ScriptedScope>();
        w = ChooserWindow::instance();
        ChooserMenuBar::instance()->pinFrontWindow(w);
    }
    void cleanup() {
        ChooserMenuBar::instance()->pinFrontWindow(nullptr);
        QList<QPointer<QWidget>> windows;
        // The shared menus stay; a pop-up with a parent (a combo box's list)
        // goes with its parent, which still holds it.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (!qobject_cast<QMenu *>(widget) && !widget->parentWidget())
                windows << widget;
        for (const QPointer<QWidget> &widget : windows)
            delete widget.data();
        dialogs.reset();
    }

    // The fourteen handlers and no more: the Import/Export title opens its
    // submenu, "New Chooser Window" has no server at all.
    void bindings() {
        for (const QString &item : kHandled)
            QVERIFY2(w->ServesMenuItem(item), qPrintable(item));
        for (const auto &[name, action] : menuEntries())
            if (!kHandled.contains(name))
                QVERIFY2(!w->ServesMenuItem(name), qPrintable(name));
    }

    // Every entry is found by its own name; with an empty form the chooser
    // switches on its fifteen items and nothing else.
    void enabling() {
        const QStringList enabled = kHandled + QStringList{"FileImportExport"};
        // Switched on by the menu bar itself, whoever is in front.
        const QStringList always = {"FileMenu", "EditMenu", "FormatMenu",
                                    "HelpMenu", "FileQuit", "FormatFonts"};
        ChooserMenuBar::instance()->updateEnabling();
        const auto entries = menuEntries();
        QCOMPARE(entries.size(), 66);
        for (const auto &[name, action] : entries) {
            QVERIFY2(action, qPrintable(name));
            QCOMPARE(action->objectName(), name);
            if (!always.contains(name))
                QVERIFY2(action->isEnabled() == enabled.contains(name), qPrintable(name));
        }
    }

    // What each handler does with an empty form, and what it reports.
    void handlers_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("asked"); // texts of the dialog requests, in order
        QTest::addColumn<QString>("window");    // a window that the choice opens
        const QString none;
        QTest::newRow("save") << "FileSave" << true
                              << QStringList{"You must supply at least a character name."} << none;
        QTest::newRow("new entry") << "FileNewCharacter" << true << QStringList() << "NewEntryWindow";
        QTest::newRow("duplicate") << "FileDuplicate" << true << QStringList() << "DuplicateWindow";
        QTest::newRow("enter data") << "FileEnterData" << true << QStringList() << none;
        QTest::newRow("journal") << "FileJournal" << true << QStringList() << none;
        QTest::newRow("images") << "FileImages" << true
                                << QStringList{"You need to at least have a name for the character first."}
                                << none;
        QTest::newRow("view") << "FileCharacterSheet" << true << QStringList() << none;
        QTest::newRow("export character")
            << "ImportExportExportCharacter" << true << QStringList{"Select a character first."} << none;
        QTest::newRow("import character") << "ImportExportImportCharacter" << true
                                          << QStringList{QString(), "Could not open file."} << none;
        QTest::newRow("export group")
            << "ImportExportExportGroup" << true << QStringList() << "ExportGroupWindow";
        QTest::newRow("import group, no file")
            << "ImportExportImportGroup" << true << QStringList{QString(), "Could not open file."} << none;
        QTest::newRow("game systems") << "FileAddGameSystemData" << false << QStringList() << "AREWindow";
        QTest::newRow("style sheets") << "FileAddStylesheet" << false << QStringList() << "ARESSWindow";
    }
    void handlers() {
        QFETCH(QString, item);
        QFETCH(bool, result);
        QFETCH(QStringList, asked);
        QFETCH(QString, window);
        QCOMPARE(w->HandleMenuItem(item), result);
        QStringList texts;
        for (const auto &r : script().requests())
            texts << r.text;
        QCOMPARE(texts, asked);
        if (!window.isEmpty()) {
            QCOMPARE(windowsNamed(window).size(), 1);
            QVERIFY(windowsNamed(window).first()->isVisible());
        } else {
            QCoreApplication::processEvents();
            for (QWidget *widget : QApplication::topLevelWidgets())
                QVERIFY2(!widget->isVisible(), qPrintable(widget->objectName()));
        }
        QVERIFY(w); // nothing but Close Window closes the chooser
    }

    // A file dialog, and the message after it, goes over a shown window,
    // also where the window that asks is not shown yet (the group import
    // asks for its file while it is made).
    void dialogsGoOverAShownWindow_data() {
        QTest::addColumn<QString>("item");
        QTest::newRow("import character") << "ImportExportImportCharacter";
        QTest::newRow("import group") << "ImportExportImportGroup";
    }
    void dialogsGoOverAShownWindow() {
        QFETCH(QString, item);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, QmTest::HangGuardMs));
        QVERIFY(w->HandleMenuItem(item));
        const QList<Dialogs::Request> &asked = script().requests();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.first().kind, Dialogs::Request::OpenFile);
        for (const Dialogs::Request &r : asked)
            QCOMPARE(r.parent.data(), static_cast<QWidget *>(w.data()));
    }

    // The game-system dialog holds this chooser and refreshes its game
    // systems once it has stored a definition.
    void gameSystemDialogRefreshesTheChooser() {
        const QString path = QDir(QmTest::homeFolder()).filePath(QStringLiteral("fate.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<gsystem name=\"Fate\"><datablock name=\"Aspects\"/></gsystem>");
        file.close();

        QVERIFY(!w->HandleMenuItem(QStringLiteral("FileAddGameSystemData")));
        QVERIFY(!w->HandleMenuItem(QStringLiteral("FileAddGameSystemData")));
        const QList<QWidget *> opened = windowsNamed(QStringLiteral("AREWindow"));
        QCOMPARE(opened.size(), 2); // one more on every choice
        auto *dialog = qobject_cast<AREWindow *>(opened.first());
        QVERIFY(dialog);
        QCOMPARE(dialog->Parentwin.get(), static_cast<ChooserLink *>(w.data()));
        w->SystemField->setCurrentText(QStringLiteral("typed"));

        script().queue(path);
        dialog->AddButton->click();
        QStringList systems;
        for (int i = 0; i < w->SystemField->count(); ++i)
            systems << w->SystemField->itemText(i);
        QCOMPARE(systems, (QStringList{"Fate", "Generic"}));
        QCOMPARE(w->SystemField->currentText(), QStringLiteral("typed"));
    }

    // Each group import holds this chooser and refills its list by the
    // current search once it has imported.
    void groupImportRefreshesTheChooser() {
        const QString path = QDir(QmTest::homeFolder()).filePath(QStringLiteral("group.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<root><character><name>Kira</name><campaign>Bajor</campaign></character>"
                   "<character><name>Odo</name><campaign>DS9</campaign></character></root>");
        file.close();
        w->SearchField->setText(QStringLiteral("Ki"));

        script().queue(path);
        script().queue(path);
        QVERIFY(w->HandleMenuItem(QStringLiteral("ImportExportImportGroup")));
        QVERIFY(w->HandleMenuItem(QStringLiteral("ImportExportImportGroup")));
        const QList<QWidget *> opened = windowsNamed(QStringLiteral("ImportGroupWindow"));
        QCOMPARE(opened.size(), 2);
        for (QWidget *each : opened) {
            QVERIFY(each->isVisible());
            QCOMPARE(qobject_cast<ImportGroupWindow *>(each)->cw, static_cast<ChooserLink *>(w.data()));
        }

        auto *dialog = qobject_cast<ImportGroupWindow *>(opened.first());
        for (int row = 0; row < dialog->ImportList->topLevelItemCount(); ++row)
            dialog->ImportList->topLevelItem(row)->setSelected(true);
        dialog->ImportButton->click();
        auto rs = characterDB().select(QStringLiteral("SELECT count(*) AS n FROM CoreData"));
        QCOMPARE(rs->field(QStringLiteral("n")).toInt(), 2);
        QCOMPARE(w->ChListBox->rowCount(), 1);
        QCOMPARE(w->ChListBox->cell(0, 0), QStringLiteral("Kira"));
    }

    void closeWindowQuits() {
        App app;
        w->show();
        QVERIFY(w->HandleMenuItem(QStringLiteral("FileClose")));
        QVERIFY(app.quitRequested());
        QTRY_VERIFY_WITH_TIMEOUT(!w, QmTest::HangGuardMs);
    }
};

QM_TEST_MAIN(TestChooserMenus)
#include "tst_choosermenus.moc"
