/*
 * Drives the character data-entry window against a fresh database for each test. init stores Ann's
 * core data and the Tester game-system definition. Each test then opens windows through
 * CharacterEntry::OpenForCharacter by way of openEntry, works the list, fields, buttons and menus,
 * and reads CharacterData back through storedDocuments and storedEntries. The anonymous-namespace
 * helpers flatten the list box into '|'-joined rows, find rows by label, and click or save as a
 * user would. Several tests hold two to five windows on one character to check how saves combine;
 * one test drives EntryListModel alone to check the signals a view follows.
 */
#include "core/CharacterWindows.h"
#include "core/Dialogs.h"
#include "core/HtmlView.h"
#include "core/MenuBar.h"
#include "core/Paths.h"
#include "entry/CharacterEntry.h"
#include "entry/EntryListBox.h"
#include "model/store/CharacterDB.h"
#include "model/transfer/CharacterImport.h"
#include "support/TestMain.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEngineScript>

namespace {

// The Tester system used by init. Strength carries text that the expected rows never show. Sword's
// repeatable flag is an upper-case "Y", which Add Entry does not offer. The Strength reference
// divides Strength by 2, so 14 gives 7. The Skill reference lists Riding, "-" and Climbing, and
// the Riding reference lists Skill.
const QString Definition = QString::fromUtf8(
    "<gsystem name=\"Tester\">\n"
    "  <datablock name=\"Stats\">\n"
    "    <data name=\"Strength\" type=\"number\">ignored</data>\n"
    "    <data name=\"Wounds\" type=\"tally\" symbol=\"|\" repeatable=\"y\" renamable=\"y\"/>\n"
    "    <data name=\"Skill\" type=\"skill\" renamable=\"y\" repeatable=\"y\" quickedit=\"y\" "
    "c_summary=\"y\"/>\n"
    "  </datablock>\n"
    "  <datablock name=\"Tom's &quot;Gear&quot;\">\n"
    "    <data name=\"Sword\" repeatable=\"Y\"/>\n"
    "  </datablock>\n"
    "  <datablock name=\"Empty\"/>\n"
    "  <referenceblock>\n"
    "    <reference name=\"Strength\" tooltip=\"How strong\"><sr b=\"t\">Bold</sr><link "
    "url=\"http://rules.example/\">Rules</link><math><enter function=\"variable\">Strength</enter><enter "
    "function=\"number\">2</enter><enter function=\"divide\"/><result "
    "output=\"decimal\"/></math></reference>\n"
    "    <reference name=\"Skill\"><list>Riding</list><list>-</list><list>Climbing</list></reference>\n"
    "    <reference name=\"Riding\" tooltip=\"\"><list>Skill</list></reference>\n"
    "  </referenceblock>\n"
    "</gsystem>");

// The list rows of the definition above, for a character never saved.
const QStringList DefinitionRows = {
    "Stats||Datablock||||||",
    "Strength||number||||Stats||",
    "Wounds||tally|renamable|repeatable|||Stats||",
    "Skill||skill|renamable|repeatable||Stats|quickedit|c_summary",
    "||/Datablock||||||",
    "Tom's \"Gear\"||Datablock||||||",
    "Sword||||repeatable||Tom's \"Gear\"||",
    "||/Datablock||||||",
    "Empty||Datablock||||||",
    "||/Datablock||||||",
};

// The character most tests use. init stores its core data, and its gamesystem matches the name
// under which init stores Definition.
const CharacterIdentity Ann{.chname = QStringLiteral("Ann"),
                            .campaign = QStringLiteral("Camp"),
                            .chtype = QStringLiteral("Hero"),
                            .gamesystem = QStringLiteral("Tester")};

// Runs a statement on the test database; the parameters bind in order to ?1, ?2 and so on.
void run(const QString &sql, const QVariantList &params = {}) {
    QmTest::run(sql, params);
}

// Adds one GSDefinition row. Tests use it for systems besides Tester, such as Twice, Odd, Linked
// and Generic.
void storeDefinition(const QString &system, const QString &xml) {
    run(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES (?1, ?2)"), {system, xml});
}

// Adds a CharacterData row keyed only by name and campaign; chtype and gamesystem are not written.
// Called twice for one character, it leaves two rows, which saveUpdatesFirstOfTwoRows relies on.
void storeCharacter(const CharacterIdentity &who, const QString &xml) {
    run(QStringLiteral("INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, ?3)"),
        {who.chname, who.campaign, xml});
}

QStringList storedDocuments(const CharacterIdentity &who = Ann) {
    QStringList out;
    // Ordering by rowid returns the rows in insertion order, so first() is the earliest row for
    // the character.
    auto rs = characterDB().select(
        QStringLiteral(
            "SELECT XMLData FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2 ORDER BY rowid"),
        {who.chname, who.campaign});
    // When select returns no result set, the loop is skipped and the list comes back empty, the
    // same as a character never saved.
    for (; rs && !rs->eof(); rs->moveNext())
        out << rs->text(QStringLiteral("XMLData"));
    return out;
}

// Each window here is opened without a parent, so scanning the top-level widgets finds every open
// CharacterEntry.
QList<CharacterEntry *> openWindows() {
    QList<CharacterEntry *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<CharacterEntry *>(w))
            out << e;
    return out;
}

// Destroys the objects whose deleteLater is still pending, so closed or replaced windows are gone
// before windows are counted or checked.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens a window for `who`; null when none opened.
CharacterEntry *openEntry(const CharacterIdentity &who = Ann, bool *switched = nullptr) {
    // The windows present beforehand are remembered, so the new window is the one not in this
    // snapshot; when the open makes none, nullptr comes back.
    const QList<CharacterEntry *> before = openWindows();
    // The returned flag goes out through switched; genericFallback shows it is true only when the
    // Generic template was taken in place of the asked-for system.
    const bool s = CharacterEntry::OpenForCharacter(nullptr, who);
    if (switched)
        *switched = s;
    // A window whose deletion was scheduled during the open is destroyed here first, so it cannot
    // be taken for the new one.
    flushDeletes();
    for (CharacterEntry *w : openWindows())
        if (!before.contains(w))
            return w;
    return nullptr;
}

// Joins every column, the hidden ones included, so nine cells give eight separators; a block start
// reads "Stats||Datablock||||||".
QStringList rows(const EntryListBox *list) {
    QStringList out;
    for (int r = 0; r < list->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->cell(r, c);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// A combo-box separator is marked by the "separator" accessible description, and it is written as
// "<sep>"; for Riding the popup reads Skill, <sep>, Skill.
QStringList popupRows(const QComboBox *popup) {
    QStringList out;
    for (int i = 0; i < popup->count(); ++i)
        out << (popup->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator")
                    ? QStringLiteral("<sep>")
                    : popup->itemText(i));
    return out;
}

// nth counts matches from zero. The post-decrement compares before lowering, so nth = 1 skips the
// first match and returns the second. With no match the result is -1, which setSelectedRow takes
// as no selection.
int rowOf(const EntryListBox *list, const QString &label, int nth = 0) {
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->cell(r, 0) == label && nth-- == 0)
            return r;
    return -1;
}

// The entries of a list as "label=value".
QStringList entriesOf(const EntryList &list) {
    QStringList out;
    // Block start and end rows are left out, so only data entries appear, in list order.
    for (const EntryRow &row : list)
        if (row.isEntry())
            out << row.label + QLatin1Char('=') + row.value;
    return out;
}

// Only the first stored row is parsed, because the window reads and updates the first of several
// rows, as saveUpdatesFirstOfTwoRows shows.
QStringList storedEntries() {
    const QStringList documents = storedDocuments();
    return documents.isEmpty() ? QStringList()
                               : entriesOf(EntryList::fromCharacter(XmlDocument::parse(documents.first())));
}

// Clicks the row's label as the user does.
void clickRow(EntryListBox *list, int row) {
    // Clicks the centre of the label cell in viewport coordinates, so the press goes through the
    // view's own mouse handling rather than setSelectedRow.
    const QRect cell = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
}

// Selects the entry, types its value and presses Save.
void saveValue(CharacterEntry *w, const QString &label, const QString &value) {
    // Selecting the row must fill DataField with the label before the value is typed, and the
    // comparison checks that.
    w->DataEntryList->setSelectedRow(rowOf(w->DataEntryList, label));
    QCOMPARE(w->DataField->text(), label);
    w->DataEntryArea->setPlainText(value);
    w->SaveDataButton->click();
}

// One block of instances of Sword with these values.
QString swords(const QStringList &values) {
    // Every instance carries type="" and repeatable="y", so the instances differ only in value.
    // {"a","b","c"} gives row 0 the block start, rows 1 to 3 the swords and row 4 the end.
    QString xml = QStringLiteral("<character><datablock name=\"Gear\">");
    for (const QString &value : values)
        xml += QStringLiteral("<data name=\"Sword\" type=\"\" repeatable=\"y\">%1</data>").arg(value);
    return xml + QStringLiteral("</datablock></character>");
}

// Strength, and two instances of Skill relabelled Riding and Bows.
const QString TwoSkills = QStringLiteral(
    "<character><datablock name=\"Stats\"><data name=\"Strength\" type=\"number\">10</data>"
    "<data name=\"Skill\" renamed=\"Riding\" renamable=\"y\" type=\"skill\" repeatable=\"y\">1</data>"
    "<data name=\"Skill\" renamed=\"Bows\" renamable=\"y\" type=\"skill\" repeatable=\"y\">2</data>"
    "</datablock></character>");

// Counts the times a widget is turned on or off.
struct EnabledChanges : QObject {
    // The filter stays on the widget for the object's lifetime, and count is never reset, so
    // create the object just before the span to be measured.
    explicit EnabledChanges(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override {
        // Returning false lets each event go on to the widget; only EnabledChange adds one.
        count += e->type() == QEvent::EnabledChange;
        return false;
    }
    int count = 0;
};

} // namespace

// Each private slot is one test, with init before it and cleanup after it. A slot ending in _data
// supplies the rows for the slot of the same name.
class TestCharacterEntry : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Each test starts on an empty database, so no test sees rows another test stored.
        QmTest::useFreshDatabase();
        QmTest::storeCoreData(Ann.chname, Ann.campaign);
        storeDefinition(QStringLiteral("Tester"), Definition);
    }
    void cleanup() {
        // Windows left open are deleted outright, and then any pending deletions are flushed.
        qDeleteAll(openWindows());
        flushDeletes();
        // Undoes the pin set by menus, so the menu bar does not keep a pointer to a deleted
        // window.
        ChooserMenuBar::instance()->pinFrontWindow(nullptr);
        // Empty openers replace the lambdas installed by menus, which capture that test's locals
        // by reference.
        CharacterWindows::setJournalOpener({});
        CharacterWindows::setImageOpener({});
        CharacterWindows::setSheetOpener({});
    }

    // A window built without a character has no title beyond "Untitled", no rows, nothing selected
    // and an empty Add Entry menu.
    void freshWindow() {
        CharacterEntry w;
        QCOMPARE(w.objectName(), QStringLiteral("CharacterEntry"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Untitled"));
        QCOMPARE(w.selectedrow, -1);
        // Every named control must be found by objectName; the failure message names the one that
        // is missing.
        for (const char *name : {"DataEntryList", "SaveDataButton", "AddEntryButton", "DeleteButton",
                                 "RefHTMLViewer", "MathButton", "GroupBox1", "GroupBox2", "GroupBox3",
                                 "DataEntryArea", "DataField", "OptionsPopup", "CloseButton"})
            QVERIFY2(w.findChild<QWidget *>(QString::fromLatin1(name)), name);
        QCOMPARE(w.DataEntryList->rowCount(), 0);
        QCOMPARE(w.DataEntryList->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Entry"));
        QCOMPARE(w.DataEntryList->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Data"));
        QVERIFY(!w.AddEntryButton->isEnabled());
        QVERIFY(w.AddEntryButton->menu()->actions().isEmpty());
        QVERIFY(!w.DeleteButton->isEnabled());
        QVERIFY(!w.MathButton->isEnabled());
        QVERIFY(w.SaveDataButton->isEnabled() && w.CloseButton->isEnabled());
        QCOMPARE(w.GroupBox1->title(), QStringLiteral("Navigation"));
        QCOMPARE(w.GroupBox2->title(), QStringLiteral("Entry"));
        QCOMPARE(w.GroupBox3->title(), QStringLiteral("Data"));
        QVERIFY(w.DataEntryArea->tabChangesFocus());
        // Columns 2 to 8 hold the type, flags and block name; they stay hidden, so only the label
        // and value show.
        for (int c = 2; c < 9; ++c)
            QVERIFY(w.DataEntryList->isColumnHidden(c));
        // The label column takes a quarter of the viewport width, rounded down by integer
        // division.
        QCOMPARE(w.DataEntryList->horizontalHeader()->sectionSize(0),
                 w.DataEntryList->viewport()->width() / 4);
    }

    void layout_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("designed");
        // The resized window is 200 wider and 100 taller. The list grows both ways, controls below
        // it move down by 100, the reference viewer moves right by 200 at a fixed size, and
        // GroupBox2, GroupBox3, DataField and DataEntryArea widen by 200.
        QTest::addColumn<QRect>("resized"); // at 840 x 600
        QTest::newRow("list") << "DataEntryList" << QRect(0, 0, 640, 223) << QRect(0, 0, 840, 323);
        QTest::newRow("add") << "AddEntryButton" << QRect(10, 235, 95, 22) << QRect(10, 335, 95, 22);
        QTest::newRow("delete") << "DeleteButton" << QRect(117, 235, 94, 20) << QRect(117, 335, 94, 20);
        QTest::newRow("view") << "RefHTMLViewer" << QRect(394, 235, 226, 245) << QRect(594, 335, 226, 245);
        QTest::newRow("group1") << "GroupBox1" << QRect(10, 269, 156, 65) << QRect(10, 369, 156, 65);
        QTest::newRow("group2") << "GroupBox2" << QRect(178, 269, 204, 65) << QRect(178, 369, 404, 65);
        QTest::newRow("group3") << "GroupBox3" << QRect(10, 340, 372, 100) << QRect(10, 440, 572, 100);
        QTest::newRow("field") << "DataField" << QRect(187, 300, 184, 22) << QRect(187, 400, 384, 22);
        QTest::newRow("popup") << "OptionsPopup" << QRect(20, 300, 136, 20) << QRect(20, 400, 136, 20);
        QTest::newRow("area") << "DataEntryArea" << QRect(20, 366, 351, 66) << QRect(20, 466, 551, 66);
        QTest::newRow("save") << "SaveDataButton" << QRect(10, 460, 80, 20) << QRect(10, 560, 80, 20);
        QTest::newRow("math") << "MathButton" << QRect(208, 460, 80, 20) << QRect(208, 560, 80, 20);
        QTest::newRow("close") << "CloseButton" << QRect(302, 460, 80, 20) << QRect(302, 560, 80, 20);
    }
    void layout() {
        QFETCH(QString, control);
        QFETCH(QRect, designed);
        QFETCH(QRect, resized);
        CharacterEntry w;
        w.show();
        QWidget *c = w.findChild<QWidget *>(control);
        // The central widget opens at the 640 by 500 design size that the designed column
        // describes.
        QCOMPARE(w.centralWidget()->size(), QSize(640, 500));
        QCOMPARE(c->geometry(), designed);
        // The difference between window size and central-widget size is the menu bar and frame,
        // which is added so the central widget itself becomes 840 by 600.
        const QSize frame = w.size() - w.centralWidget()->size();
        w.resize(QSize(840, 600) + frame);
        // The central widget is also set to 840 by 600 directly, the size the resized column
        // describes.
        w.centralWidget()->resize(840, 600);
        QCOMPARE(c->geometry(), resized);
    }

    // Where the list comes from: the definition for a character never saved,
    // else the stored document only.
    void listSource_data() {
        // A stored empty string is not null, so the "empty document" row does store a
        // CharacterData row.
        QTest::addColumn<QVariant>("stored"); // null: no CharacterData row
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("never saved") << QVariant() << DefinitionRows;
        // The stored document is the only source: the type "n" comes from it rather than from the
        // definition's "number", and none of the definition's blocks appear.
        QTest::newRow("saved") << QVariant(QStringLiteral(
                                      "<character><datablock name=\"Old\"><data name=\"Strength\" type=\"n\">"
                                      "12</data></datablock><datablock name=\"None\"/></character>"))
                               << QStringList{"Old||Datablock||||||", "Strength|12|n||||Old||",
                                              "||/Datablock||||||", "None||Datablock||||||",
                                              "||/Datablock||||||"};
        // A stored row with no text gives no rows at all, not the definition's rows.
        QTest::newRow("empty document") << QVariant(QString()) << QStringList();
    }
    void listSource() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expected);
        if (!stored.isNull())
            storeCharacter(Ann, stored.toString());
        // Collects the dialogs the window asks for instead of showing them, so the test can check
        // which were asked, or that none were.
        Dialogs::ScriptedScope dialogs;
        // switched starts true, so reading false afterwards proves openEntry wrote it.
        bool switched = true;
        CharacterEntry *w = openEntry(Ann, &switched);
        QVERIFY(w);
        QVERIFY(!switched);
        QVERIFY(w->isVisible());
        // The title reads "name, game system".
        QCOMPARE(w->windowTitle(), QStringLiteral("Ann, Tester"));
        QCOMPARE(rows(w->DataEntryList), expected);
        QCOMPARE(w->DataEntryList->selectedRow(), -1);
        QVERIFY(dialogs->requests().isEmpty());
        // Offered by Add Entry: flags written exactly "y" only.
        QStringList offered;
        // Each Add Entry action carries the entry's name in its data. Only Wounds and Skill are
        // offered, in definition order; Sword, marked "Y", is not.
        for (QAction *a : w->AddEntryButton->menu()->actions())
            offered << a->data().toString();
        QCOMPARE(offered, (QStringList{"Wounds", "Skill"}));
        QVERIFY(w->AddEntryButton->isEnabled());
    }

    // A definition row without text: no question, no title, nothing listed.
    void emptyDefinition() {
        // The definition row stays, but its XMLData becomes empty.
        run(QStringLiteral("UPDATE GSDefinition SET XMLData = '' WHERE GameSystem = 'Tester'"));
        Dialogs::ScriptedScope dialogs;
        CharacterEntry *w = openEntry();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Untitled"));
        QCOMPARE(w->DataEntryList->rowCount(), 0);
        QVERIFY(!w->AddEntryButton->isEnabled());
        QVERIFY(dialogs->requests().isEmpty());
    }

    // A tally too long to write is refused: the row and the store stay.
    void tallyTooLarge() {
        CharacterEntry *w = openEntry();
        // The scope starts after the open, so only the dialogs raised by the save are counted.
        Dialogs::ScriptedScope dialogs;
        // In the definition's rows, Wounds sits at row 2, which the cell checks below read.
        w->DataEntryList->setSelectedRow(rowOf(w->DataEntryList, "Wounds"));
        w->DataField->setText(QStringLiteral("Scars"));
        w->DataEntryArea->setPlainText(QStringLiteral("200000"));
        w->SaveDataButton->click();
        // Exactly one dialog is asked; the relabel to Scars is not applied, the value stays empty
        // and no row is stored.
        QCOMPARE(dialogs->requests().size(), 1);
        QCOMPARE(w->DataEntryList->cell(2, 0), QStringLiteral("Wounds"));
        QCOMPARE(w->DataEntryList->cell(2, 1), QString());
        QCOMPARE(storedDocuments(), QStringList());
    }

    void rowLooks() {
        // The rows are block B at 0, then Wounds relabelled, Skill with an empty renamed
        // attribute, and Plain, whose value keeps its spaces and newline.
        storeCharacter(
            Ann, QStringLiteral(
                     "<character><datablock name=\"B\">"
                     "<data name=\"Wounds\" renamed=\"My Wounds\" renamable=\"y\" symbol=\"|\">|||</data>"
                     "<data name=\"Skill\" renamed=\"\" renamable=\"y\">x</data>"
                     "<data name=\"Plain\"> two\nlines </data></datablock></character>"));
        CharacterEntry *w = openEntry();
        const EntryListBox *list = w->DataEntryList;
        // A non-empty renamed attribute is shown as the label, while the cell tag keeps the
        // entry's name, Wounds.
        QCOMPARE(list->cell(1, 0), QStringLiteral("My Wounds"));
        QCOMPARE(list->cellTag(1, 0).toString(), QStringLiteral("Wounds"));
        QCOMPARE(list->cell(1, 1), QStringLiteral("|||"));
        // An empty renamed attribute falls back to the name.
        QCOMPARE(list->cell(2, 0), QStringLiteral("Skill"));
        QCOMPARE(list->cell(3, 1), QStringLiteral(" two\nlines "));
        // A block row is bold and left-aligned; entry rows are right-aligned, and only the
        // renamable ones are italic.
        QVERIFY(list->cellBold(0, 0) && !list->cellRightAligned(0, 0));
        QVERIFY(list->cellItalic(1, 0) && list->cellRightAligned(1, 0));
        QVERIFY(!list->cellItalic(3, 0) && list->cellRightAligned(3, 0));
        // A block row carries no tag, so a block is never mistaken for an entry.
        QVERIFY(!list->cellTag(0, 0).isValid());
    }

    // Blocks of one name (or without a name) each keep their own entries: a
    // load and a save write back what was loaded, however often repeated.
    void repeatedBlockNames_data() {
        // True places the blocks in a definition under the system Twice, false in a stored
        // character.
        QTest::addColumn<bool>("fromDefinition"); // else a stored document
        QTest::addColumn<QString>("blocks");
        QTest::addColumn<QStringList>("expectedRows");
        QTest::addColumn<QString>("savedBlocks");
        // Two blocks named A, each holding its own entry, stay two blocks in the rows.
        const QStringList twoRows{"A||Datablock||||||", "x|1|||||A||", "||/Datablock||||||",
                                  "A||Datablock||||||", "y|2|||||A||", "||/Datablock||||||"};
        // savedBlocks is what a save writes: each entry gains type="", and the values stay in
        // their own blocks.
        QTest::newRow("stored, two of one name")
            << false
            << "<datablock name=\"A\"><data name=\"x\">1</data></datablock>"
               "<datablock name=\"A\"><data name=\"y\">2</data></datablock>"
            << twoRows
            << "<datablock name=\"A\"><data name=\"x\" type=\"\">1</data></datablock>"
               "<datablock name=\"A\"><data name=\"y\" type=\"\">2</data></datablock>";
        // An empty block sits between the two A blocks; it is written back self-closed, and y
        // keeps its repeatable flag.
        QTest::newRow("definition, two of one name around another")
            << true
            << "<datablock name=\"A\"><data name=\"x\"/></datablock><datablock name=\"B\"/>"
               "<datablock name=\"A\"><data name=\"y\" repeatable=\"y\"/><data name=\"z\"/></datablock>"
            << QStringList{"A||Datablock||||||",   "x||||||A||",         "||/Datablock||||||",
                           "B||Datablock||||||",   "||/Datablock||||||", "A||Datablock||||||",
                           "y||||repeatable||A||", "z||||||A||",         "||/Datablock||||||"}
            << "<datablock name=\"A\"><data name=\"x\" type=\"\"></data></datablock><datablock name=\"B\"/>"
               "<datablock name=\"A\"><data name=\"y\" type=\"\" repeatable=\"y\"></data>"
               "<data name=\"z\" type=\"\"></data></datablock>";
        // A block without a name is listed with an empty label and written back with name="".
        QTest::newRow("stored, without a name")
            << false << "<datablock><data name=\"x\">1</data></datablock>"
            << QStringList{"||Datablock||||||", "x|1|||||||", "||/Datablock||||||"}
            << "<datablock name=\"\"><data name=\"x\" type=\"\">1</data></datablock>";
    }
    void repeatedBlockNames() {
        QFETCH(bool, fromDefinition);
        QFETCH(QString, blocks);
        QFETCH(QStringList, expectedRows);
        QFETCH(QString, savedBlocks);
        // For the definition case the identity switches to Twice so the window reads that
        // definition.
        CharacterIdentity who = Ann;
        if (fromDefinition) {
            who.gamesystem = QStringLiteral("Twice");
            storeDefinition(who.gamesystem, "<gsystem name=\"Twice\">" + blocks + "</gsystem>");
        } else {
            storeCharacter(Ann, "<character>" + blocks + "</character>");
        }
        // The full saved document: XML declaration, then the name, gamesystem, type and campaign
        // header, then the blocks, then a closing newline.
        const QString expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<character><name>Ann</name>"
                                 "<gamesystem>" +
                                 who.gamesystem + "</gamesystem><type>Hero</type><campaign>Camp</campaign>" +
                                 savedBlocks + "</character>\n";
        // The first cycle reads the source given; cycles two and three read the stored document,
        // so the check proves a saved document reloads to the same rows and saves back byte for
        // byte.
        for (int cycle = 1; cycle <= 3; ++cycle) {
            CharacterEntry *w = openEntry(who);
            QVERIFY(w);
            QCOMPARE(rows(w->DataEntryList), expectedRows);
            // size() - 2 is the row before the closing block marker, which is the last entry: in
            // twoRows, 6 - 2 = 4 is "y|2".
            w->DataEntryList->setSelectedRow(expectedRows.size() - 2); // the last entry
            QVERIFY(w->selectedrow >= 0);
            // Changed and changed back: a save that changes nothing writes nothing.
            const QString value = w->DataEntryArea->toPlainText();
            w->DataEntryArea->setPlainText(QStringLiteral("changed"));
            w->SaveDataButton->click();
            w->DataEntryArea->setPlainText(value);
            w->SaveDataButton->click();
            QCOMPARE(storedDocuments(who), QStringList{expected});
            // Deleting the window lets the next cycle open a fresh one that reads only what is
            // stored.
            delete w;
        }
    }

    // An edit lands in its own block only, also when another block has the
    // same name and an entry of the same name.
    void editInRepeatedBlock() {
        storeCharacter(Ann, QStringLiteral("<character><datablock name=\"A\"><data name=\"x\">1</data>"
                                           "</datablock><datablock name=\"A\"><data name=\"x\">2</data>"
                                           "</datablock></character>"));
        CharacterEntry *w = openEntry();
        // nth = 1 picks the second x, at row 4, inside the second A block.
        w->DataEntryList->setSelectedRow(rowOf(w->DataEntryList, "x", 1));
        w->DataEntryArea->setPlainText(QStringLiteral("3"));
        w->SaveDataButton->click();
        QVERIFY2(storedDocuments().first().endsWith(
                     "<datablock name=\"A\"><data name=\"x\" type=\"\">1</data></datablock>"
                     "<datablock name=\"A\"><data name=\"x\" type=\"\">3</data></datablock></character>\n"),
                 qPrintable(storedDocuments().first()));
    }

    // An entry whose type reads like a block marker stays an entry: it can
    // be selected and moved, and a save keeps it in its own block.
    void typeLikeABlockMarker() {
        CharacterIdentity who = Ann;
        who.gamesystem = QStringLiteral("Odd");
        // The types spell the block-marker words, one in a different letter case, and the rows
        // must still treat both as entries.
        storeDefinition(who.gamesystem,
                        "<gsystem name=\"Odd\"><datablock name=\"A\"><data name=\"x\" type=\"Datablock\"/>"
                        "<data name=\"y\" type=\"/datablock\"/></datablock></gsystem>");
        CharacterEntry *w = openEntry(who);
        QVERIFY(w);
        EntryListBox *list = w->DataEntryList;
        // Both rows are right-aligned like entries, not left-aligned like block rows.
        QVERIFY(list->cellRightAligned(1, 0) && list->cellRightAligned(2, 0));
        list->setSelectedRow(1);
        QCOMPARE(w->selectedrow, 1);
        // The value typed before the drag travels with x and is saved as its value.
        w->DataEntryArea->setPlainText(QStringLiteral("1"));
        // Dropping x at row 2 puts it after y in the same block. The drag saves, and the stored
        // order becomes y, then x.
        QVERIFY(list->dropSelectedRowAt(2));
        QCOMPARE(list->cell(2, 0), QStringLiteral("x"));
        const QString saved = storedDocuments(who).value(0);
        QVERIFY2(saved.contains("<datablock name=\"A\"><data name=\"y\" type=\"/datablock\"></data>"
                                "<data name=\"x\" type=\"Datablock\">1</data></datablock></character>"),
                 qPrintable(saved));
    }

    // answer is the reply queued for the confirm dialog. opens says whether a window appears,
    // switched whether the Generic template was taken, and title is the window's title.
    void genericFallback_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("genericStored");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("switched");
        QTest::addColumn<QString>("title");
        // Yes with a Generic definition stored opens the window under Generic.
        QTest::newRow("yes") << "Nowhere"
                             << "Yes" << true << true << true << "Ann, Generic";
        QTest::newRow("no") << "Nowhere"
                            << "No" << true << false << false << "";
        // Yes with no Generic stored still opens a window, but it is untitled, has no rows and is
        // not switched.
        QTest::newRow("yes without generic") << "Nowhere"
                                             << "Yes" << false << true << false << "Untitled";
        // An empty system name is asked about in the same way; the reply No opens nothing.
        QTest::newRow("empty name") << ""
                                    << "No" << true << false << false << "";
    }
    void genericFallback() {
        QFETCH(QString, system);
        QFETCH(QString, answer);
        QFETCH(bool, genericStored);
        QFETCH(bool, opens);
        QFETCH(bool, switched);
        QFETCH(QString, title);
        // The Generic definition is Tester's with the name replaced, so the window lists the same
        // rows.
        if (genericStored)
            storeDefinition(QStringLiteral("Generic"), QString(Definition).replace("Tester", "Generic"));
        Dialogs::ScriptedScope dialogs;
        // The queued answer is given to the one dialog the open asks.
        dialogs->queue(answer);
        CharacterIdentity who = Ann;
        who.gamesystem = system;
        // told starts opposite to the expected flag, so the comparison proves openEntry wrote it.
        bool told = !switched;
        CharacterEntry *w = openEntry(who, &told);
        QCOMPARE(told, switched);
        QCOMPARE(dialogs->requests().size(), 1);
        const Dialogs::Request &ask = dialogs->requests().first();
        QCOMPARE(ask.kind, Dialogs::Request::Confirm);
        // The system name is placed in the question as given, so an empty name gives
        // "...information for .".
        QCOMPARE(ask.text, QStringLiteral("There is no game system information for ") + system + ".");
        QCOMPARE(ask.explanation, QStringLiteral("Do you want to use a Generic system template?"));
        QCOMPARE(ask.buttons, (QStringList{"Yes", "No"}));
        QCOMPARE(ask.icon, Dialogs::Icon::Question);
        // Whether a window came back must match opens; with No, nothing further is checked.
        QCOMPARE(bool(w), opens);
        if (!w)
            return;
        QCOMPARE(w->windowTitle(), title);
        // gamesystem() reports Generic only when the template was taken; otherwise it keeps the
        // requested name.
        QCOMPARE(w->gamesystem(), switched ? QStringLiteral("Generic") : system);
        // Without a stored Generic definition the window lists nothing.
        QCOMPARE(rows(w->DataEntryList), genericStored ? DefinitionRows : QStringList());
    }

    void unreadableDocuments_data() {
        QTest::addColumn<bool>("badCharacter");
        QTest::newRow("character") << true;
        QTest::newRow("definition") << false;
    }
    // Each case leaves one document unclosed, either the stored character or the Tester
    // definition.
    void unreadableDocuments() {
        QFETCH(bool, badCharacter);
        if (badCharacter) {
            storeCharacter(Ann, QStringLiteral("<character><datablock>"));
        } else {
            run(QStringLiteral("UPDATE GSDefinition SET XMLData = '<gsystem' WHERE GameSystem = 'Tester'"));
        }
        Dialogs::ScriptedScope dialogs;
        // No window stays open, and exactly one dialog reports the parse error.
        QVERIFY(!openEntry());
        QCOMPARE(dialogs->requests().size(), 1);
        // The message starts with the XML error number and names the node where reading stopped.
        QVERIFY2(dialogs->texts().first().startsWith(QStringLiteral("XML Error number: ")),
                 qPrintable(dialogs->texts().first()));
        QVERIFY(dialogs->texts().first().contains(QStringLiteral(", node ")));
    }

    void apostrophes() {
        // The name and the campaign hold an apostrophe and double quotes, and chtype is left
        // empty, so the stored row must be found with these characters intact.
        const CharacterIdentity who{.chname = QStringLiteral("O'Neil"),
                                    .campaign = QStringLiteral("Bob's \"Camp\""),
                                    .gamesystem = QStringLiteral("Tester")};
        // The block name is stored escaped and must show unescaped in the rows.
        storeCharacter(who, QStringLiteral("<character><datablock name=\"Tom's &quot;Gear&quot;\">"
                                           "<data name=\"Sword\">sharp</data></datablock></character>"));
        CharacterEntry *w = openEntry(who);
        QCOMPARE(rows(w->DataEntryList),
                 (QStringList{"Tom's \"Gear\"||Datablock||||||", "Sword|sharp|||||Tom's \"Gear\"||",
                              "||/Datablock||||||"}));
    }

    void selection_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("fieldEnabled");
        QTest::addColumn<bool>("deletable");
        // A tally stores one symbol per unit. The field shows the count: "|||" gives 3, "-||"
        // gives -2 and an empty value gives an empty field.
        const QString tally = "<data name=\"Wounds\" renamable=\"y\" repeatable=\"y\" symbol=\"|\">%1</data>";
        QTest::newRow("tally 3") << tally.arg("|||") << "3" << true << false;
        QTest::newRow("tally -2") << tally.arg("-||") << "-2" << true << false;
        QTest::newRow("tally empty") << tally.arg("") << "" << true << false;
        // Without the renamable flag the field is disabled, and the value is shown as stored,
        // newline included.
        QTest::newRow("plain") << "<data name=\"Wounds\">a\nb</data>"
                               << "a\nb" << false << false;
        // The template's own B opening and C closing wrap this text, giving two blocks with one
        // Wounds each; "|" shows 1, and Delete is enabled because another instance exists.
        QTest::newRow("two instances across blocks")
            << tally.arg("|") + "</datablock><datablock name=\"C\">" + tally.arg("") << "1" << true << true;
    }
    void selection() {
        QFETCH(QString, stored);
        QFETCH(QString, field);
        QFETCH(bool, fieldEnabled);
        QFETCH(bool, deletable);
        storeCharacter(Ann, "<character><datablock name=\"B\">" + stored + "</datablock></character>");
        CharacterEntry *w = openEntry();
        // Row 1 is always the first Wounds instance, because the stored text opens block B at row
        // 0.
        w->DataEntryList->setSelectedRow(1);
        QCOMPARE(w->selectedrow, 1);
        QCOMPARE(w->DataField->text(), QStringLiteral("Wounds"));
        QCOMPARE(w->DataEntryArea->toPlainText(), field);
        QCOMPARE(w->DataField->isEnabled(), fieldEnabled);
        // A single instance of an entry cannot be deleted.
        QCOMPARE(w->DeleteButton->isEnabled(), deletable);

        // Block rows are never selected and leave the fields alone.
        for (int blockRow : {0, 2}) {
            w->DataEntryList->setSelectedRow(blockRow);
            QCOMPARE(w->DataEntryList->selectedRow(), -1);
            QCOMPARE(w->selectedrow, -1);
            QVERIFY(!w->DeleteButton->isEnabled());
            QCOMPARE(w->DataEntryArea->toPlainText(), field);
        }
        // With nothing selected, Save leaves the stored document unchanged, byte for byte as it
        // was stored.
        w->SaveDataButton->click(); // nothing selected: nothing stored
        QCOMPARE(storedDocuments(),
                 QStringList{"<character><datablock name=\"B\">" + stored + "</datablock></character>"});
    }

    // A long value is shown, saved and read back whole, and a line no word
    // break splits is wrapped anywhere (word wrapping lays it out in time
    // that grows with its square).
    void longValueKeptWhole_data() {
        // wrapsAnywhere says whether the editor must wrap at any character rather than at word
        // breaks.
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("wrapsAnywhere");
        QString words, lines;
        // The 22-character phrase repeats until the text reaches 120000 characters: 5455 copies,
        // 120010 characters.
        while (words.size() < 120000)
            words += QStringLiteral("the knight rode north ");
        // at + 99 <= size keeps only full slices: 1212 lines of 99, with the last 22 characters
        // dropped.
        for (qsizetype at = 0; at + 99 <= words.size(); at += 99)
            lines += words.mid(at, 99) + QLatin1Char('\n');
        QTest::newRow("words on one line") << words << false;
        QTest::newRow("lines of 99") << lines << false;
        // Replacing each space with x leaves lines of 99 characters with no word break; the
        // newlines still split them, so word wrapping stays.
        QTest::newRow("unbroken lines of 99")
            << QString(lines).replace(QLatin1Char(' '), QLatin1Char('x')) << false;
        // One 300000-character line with no break at all switches the editor to wrapping anywhere.
        QTest::newRow("one unbroken line") << QString(300000, QLatin1Char('x')) << true;
        // A word of 1001 characters switches to wrapping anywhere, while one of 1000 does not, as
        // the next row shows.
        QTest::newRow("long word among words") << words + QString(1001, QLatin1Char('y')) + words << true;
        QTest::newRow("word of the longest wrapped") << words + QString(1000, QLatin1Char('y')) << false;
    }
    void longValueKeptWhole() {
        QFETCH(QString, value);
        QFETCH(bool, wrapsAnywhere);
        // The value is HTML-escaped so that any &, < or > stays text inside the XML. Short is
        // there to switch back to a short value.
        storeCharacter(Ann, "<character><datablock name=\"B\"><data name=\"Short\">s</data><data "
                            "name=\"Story\">" +
                                value.toHtmlEscaped() + "</data></datablock></character>");
        CharacterEntry *w = openEntry();
        // Reads the wrap mode from the editor document's default text option, where the window
        // sets it.
        const auto wrap = [w] { return w->DataEntryArea->document()->defaultTextOption().wrapMode(); };
        const int story = rowOf(w->DataEntryList, QStringLiteral("Story"));
        w->DataEntryList->setSelectedRow(story);
        // Sizes are compared first because QCOMPARE prints a short report. The full strings are
        // compared with QVERIFY, which on failure does not print values this long.
        QCOMPARE(w->DataEntryArea->toPlainText().size(), value.size());
        QVERIFY(w->DataEntryArea->toPlainText() == value);
        QVERIFY(w->DataEntryList->cell(story, 1) == value);
        QCOMPARE(wrap() == QTextOption::WrapAnywhere, wrapsAnywhere);

        // The key click appends 'e' at the end as typing would, so the saved value is the original
        // plus one character.
        w->DataEntryArea->moveCursor(QTextCursor::End);
        QTest::keyClick(w->DataEntryArea, Qt::Key_E);
        w->SaveDataButton->click();
        const QString saved = value + QLatin1Char('e');
        QVERIFY(storedEntries() ==
                (QStringList{QStringLiteral("Short=s"), QStringLiteral("Story=") + saved}));

        // A short value wraps at words again.
        w->DataEntryList->setSelectedRow(rowOf(w->DataEntryList, QStringLiteral("Short")));
        // Selecting a short value puts back word-boundary wrapping with the fallback to anywhere.
        QCOMPARE(wrap(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        w->close();
        flushDeletes();

        // A new window reads the saved document again, which proves the whole value was stored.
        CharacterEntry *again = openEntry();
        again->DataEntryList->setSelectedRow(story);
        QVERIFY(again->DataEntryArea->toPlainText() == saved);
    }

    void saveTally_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // A positive count is written as that many symbols; a negative one as a minus followed by
        // its size, so -2 gives "-||".
        QTest::newRow("3") << "3"
                           << "|||";
        QTest::newRow("-2") << "-2"
                            << "-||";
        QTest::newRow("0") << "0"
                           << "";
        QTest::newRow("empty") << ""
                               << "";
        // 2.6 rounds to 3, so three symbols are stored.
        QTest::newRow("fraction rounds") << "2.6"
                                         << "|||";
    }
    void saveTally() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        CharacterEntry *w = openEntry();
        w->DataEntryList->setSelectedRow(rowOf(w->DataEntryList, "Wounds"));
        w->DataEntryArea->setPlainText(typed);
        w->SaveDataButton->click();
        // Row 2 is Wounds; its shown value is the stored symbol string.
        QCOMPARE(w->DataEntryList->cell(2, 1), stored);
        const QStringList docs = storedDocuments();
        QCOMPARE(docs.size(), 1);
        // An empty tally may be written either with empty content or as a self-closing element,
        // and both are accepted.
        QVERIFY2(docs[0].contains("<data name=\"Wounds\" renamed=\"Wounds\" renamable=\"y\" type=\"tally\" "
                                  "repeatable=\"y\" symbol=\"|\">" +
                                  stored + "</data>") ||
                     (stored.isEmpty() && docs[0].contains("symbol=\"|\"/>")),
                 qPrintable(docs[0]));
    }

    // The whole document, attribute order included; a first save inserts,
    // a second updates the same row.
    void documentFormat() {
        // One save of the definition list writes the whole document shown below.
        CharacterEntry *w = openEntry();
        w->DataEntryList->setSelectedRow(rowOf(w->DataEntryList, "Skill"));
        // The label holds &, < and >, which must be escaped in the renamed attribute.
        w->DataField->setText(QStringLiteral("Riding & <Jumping>"));
        w->DataEntryArea->setPlainText(QStringLiteral("two\nlines"));
        // FileSave returns true and stores the document. The menu item exists, and its handler
        // saves again, which must update the row rather than add one.
        QVERIFY(w->FileSave());
        QVERIFY(ChooserMenuBar::instance()->item("FileSave"));
        w->HandleMenuItem(QStringLiteral("FileSave"));
        // Attributes appear in the order name, renamed, renamable, type, repeatable, symbol,
        // quickedit, c_summary. Renamable entries always carry renamed, Sword's "Y" is written as
        // "y", the definition's text for Strength is dropped and the empty block is self-closed.
        const QString expected = QStringLiteral(
            "<?xml version=\"1.0\" "
            "encoding=\"UTF-8\"?>\n<character><name>Ann</name><gamesystem>Tester</gamesystem>"
            "<type>Hero</type><campaign>Camp</campaign><datablock name=\"Stats\">"
            "<data name=\"Strength\" type=\"number\"></data>"
            "<data name=\"Wounds\" renamed=\"Wounds\" renamable=\"y\" type=\"tally\" repeatable=\"y\" "
            "symbol=\"|\"></data>"
            "<data name=\"Skill\" renamed=\"Riding &amp; &lt;Jumping&gt;\" renamable=\"y\" type=\"skill\" "
            "repeatable=\"y\" quickedit=\"y\" c_summary=\"y\">two\nlines</data></datablock>"
            "<datablock name=\"Tom's &quot;Gear&quot;\"><data name=\"Sword\" type=\"\" "
            "repeatable=\"y\"></data>"
            "</datablock><datablock name=\"Empty\"/></character>\n");
        QCOMPARE(storedDocuments(), QStringList{expected});
        // The window's in-memory document serialises to the same text that was stored.
        QCOMPARE(w->document().toString(), expected);
        // A Save with unchanged fields leaves the single stored row as it was.
        w->SaveDataButton->click();
        QCOMPARE(storedDocuments(), QStringList{expected});

        // Reopened, the window lists the stored document.
        CharacterEntry *again = openEntry();
        QStringList expectedRows = DefinitionRows;
        // The reopened list differs from the definition's rows only at the relabelled Skill row.
        expectedRows[3] =
            "Riding & <Jumping>|two\nlines|skill|renamable|repeatable||Stats|quickedit|c_summary";
        QCOMPARE(rows(again->DataEntryList), expectedRows);
    }

    void saveUpdatesFirstOfTwoRows() {
        const QString first =
            QStringLiteral("<character><datablock name=\"B\"><data name=\"A\"/></datablock></character>");
        storeCharacter(Ann, first);
        // A second row for Ann is added after the first one.
        storeCharacter(Ann, QStringLiteral("<character/>"));
        CharacterEntry *w = openEntry();
        // The window lists the first row: the block start, A and the block end.
        QCOMPARE(w->DataEntryList->rowCount(), 3);
        w->DataEntryList->setSelectedRow(1);
        w->DataEntryArea->setPlainText(QStringLiteral("v"));
        w->SaveDataButton->click();
        const QStringList docs = storedDocuments();
        QCOMPARE(docs.size(), 2);
        QVERIFY(docs[0].contains(QStringLiteral("<data name=\"A\" type=\"\">v</data>")));
        // The second row is left exactly as it was stored.
        QCOMPARE(docs[1], QStringLiteral("<character/>"));
    }

    // A refused insert keeps the list, stores nothing and says so.
    void failedInsert() {
        // The trigger aborts every insert into CharacterData, so the first save of the character
        // fails.
        run(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON CharacterData "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        CharacterEntry *w = openEntry();
        Dialogs::ScriptedScope dialogs;
        w->DataEntryList->setSelectedRow(rowOf(w->DataEntryList, "Strength"));
        w->DataEntryArea->setPlainText(QStringLiteral("18"));
        w->SaveDataButton->click();
        // The failure is reported with one message saying the rollback worked.
        QCOMPARE(dialogs->texts(),
                 QStringList{"Character record was not added; the rollback operation worked."});
        QCOMPARE(storedDocuments(), QStringList());
        // No transaction is left open after the refused insert.
        QVERIFY(!characterDB().inTransaction());
        // Row 1 keeps the typed 18 even though nothing was stored.
        QCOMPARE(w->DataEntryList->cell(1, 1), QStringLiteral("18"));
    }

    void addAndDelete() {
        CharacterEntry *w = openEntry();
        EntryListBox *list = w->DataEntryList;
        // Relabel the only Skill and save it.
        list->setSelectedRow(rowOf(list, "Skill"));
        w->DataField->setText(QStringLiteral("Archery"));
        w->DataEntryArea->setPlainText(QStringLiteral("5"));
        w->SaveDataButton->click();
        // Archery is still the only Skill instance, so Delete stays off.
        QVERIFY(!w->DeleteButton->isEnabled());

        // Action 0 is Wounds and action 1 is Skill, in definition order.
        QAction *skill = w->AddEntryButton->menu()->actions().at(1);
        QCOMPARE(skill->data().toString(), QStringLiteral("Skill"));
        list->setSelectedRow(rowOf(list, "Strength"));
        // The value typed at Strength is left unsaved, to check that adding an entry does not
        // store it.
        w->DataEntryArea->setPlainText(QStringLiteral("unsaved"));
        // The new Skill appears after Archery at row 4, ahead of the block end now at 5. It has no
        // value, its label is the entry's name, and it is italic because it is renamable.
        skill->trigger();
        QCOMPARE(list->cell(4, 0), QStringLiteral("Skill"));
        QCOMPARE(list->cellTag(4, 0).toString(), QStringLiteral("Skill"));
        QCOMPARE(rows(list).at(4),
                 QStringLiteral("Skill||skill|renamable|repeatable||Stats|quickedit|c_summary"));
        // After an add, no row is selected and there is no current index, so the fields still show
        // Strength.
        QVERIFY(list->cellItalic(4, 0) && list->cellRightAligned(4, 0));
        QCOMPARE(list->selectedRow(), -1);
        QVERIFY(!list->currentIndex().isValid()); // not even faintly marked
        QCOMPARE(w->selectedrow, -1);
        QCOMPARE(w->DataField->text(), QStringLiteral("Strength"));
        clickRow(list, rowOf(list, "Strength"));
        QCOMPARE(w->selectedrow, rowOf(list, "Strength"));
        // The add is saved at once: two Skill elements are stored, and the unsaved typing is not
        // among them.
        QCOMPARE(storedDocuments().first().count(QStringLiteral("name=\"Skill\"")), 2);
        QVERIFY(!storedDocuments().first().contains(QStringLiteral("unsaved")));

        // Either instance can now be deleted; going from one to the other
        // and saving leave the button on throughout (turned off and on, it
        // and the window behind it would be painted again).
        list->setSelectedRow(3);
        QVERIFY(w->DeleteButton->isEnabled());
        // Counting starts here, with row 3 selected and Delete already on.
        const EnabledChanges toggled(w->DeleteButton);
        list->setSelectedRow(4);
        // Moving to row 4 and saving must not toggle Delete at all.
        w->SaveDataButton->click();
        QCOMPARE(toggled.count, 0);
        QVERIFY(w->DeleteButton->isEnabled());
        // Deleting row 4 brings the list back to the definition's ten rows, with Archery at row 3;
        // nothing is left selected.
        w->DeleteButton->click();
        QCOMPARE(list->rowCount(), DefinitionRows.size());
        QCOMPARE(list->cell(3, 0), QStringLiteral("Archery"));
        QCOMPARE(w->selectedrow, -1);
        // After the delete, the field still shows the deleted entry's label.
        QCOMPARE(w->DataField->text(), QStringLiteral("Skill"));
        QCOMPARE(storedDocuments().first().count(QStringLiteral("name=\"Skill\"")), 1);
        const QStringList before = storedDocuments();
        // With nothing selected, Delete and Save change neither the rows nor the store.
        w->DeleteButton->click();
        w->SaveDataButton->click();
        QCOMPARE(list->rowCount(), DefinitionRows.size());
        QCOMPARE(storedDocuments(), before);
    }

    // Delete selects nothing: the fields and the reference panel keep the
    // deleted entry, Save stores nothing, and a click on the row below, now
    // in the deleted row's place, selects it.
    void deleteLeavesNothingSelected() {
        // The TwoSkills rows are 0 the block start, 1 Strength, 2 Riding, 3 Bows and 4 the block
        // end.
        storeCharacter(Ann, TwoSkills);
        CharacterEntry *w = openEntry();
        EntryListBox *list = w->DataEntryList;
        // riding is 2, and after the delete Bows moves up into that row.
        const int riding = rowOf(list, "Riding");
        clickRow(list, riding);
        QCOMPARE(w->selectedrow, riding);
        const QString page = w->referencePageFile();
        // Riding's reference lists Skill, so the popup shows the first option, a separator, then
        // every option.
        QCOMPARE(popupRows(w->OptionsPopup), (QStringList{"Skill", "<sep>", "Skill"}));
        // The delete is stored at once, leaving Strength and Bows.
        w->DeleteButton->click();
        QCOMPARE(storedEntries(), (QStringList{"Strength=10", "Bows=2"}));
        QCOMPARE(list->selectedRow(), -1);
        QVERIFY(!list->currentIndex().isValid());
        QCOMPARE(w->selectedrow, -1);
        QVERIFY(!w->DeleteButton->isEnabled());
        QCOMPARE(w->DataField->text(), QStringLiteral("Riding"));
        QCOMPARE(w->DataEntryArea->toPlainText(), QStringLiteral("1"));
        // The reference page file stays the deleted entry's own, and it is not replaced.
        QCOMPARE(w->referencePageFile(), page);
        QCOMPARE(popupRows(w->OptionsPopup), (QStringList{"Skill", "<sep>", "Skill"}));

        // With nothing selected, the typed 5 is not stored.
        w->DataEntryArea->setPlainText(QStringLiteral("5"));
        w->SaveDataButton->click();
        QCOMPARE(storedEntries(), (QStringList{"Strength=10", "Bows=2"}));

        // Bows now sits in Riding's old row, and clicking there selects Bows.
        QCOMPARE(list->cell(riding, 0), QStringLiteral("Bows"));
        clickRow(list, riding);
        QCOMPARE(list->selectedRow(), riding);
        QCOMPARE(w->selectedrow, riding);
        QCOMPARE(w->DataField->text(), QStringLiteral("Bows"));
        QCOMPARE(w->DataEntryArea->toPlainText(), QStringLiteral("2"));
        // Bows has no reference, so the popup is empty.
        QCOMPARE(popupRows(w->OptionsPopup), QStringList());
        w->DataEntryArea->setPlainText(QStringLiteral("7"));
        w->SaveDataButton->click();
        QCOMPARE(storedEntries(), (QStringList{"Strength=10", "Bows=7"}));
    }

    void addedRowIsInView() {
        QString document = QStringLiteral("<character><datablock name=\"Stats\">");
        // Forty Skill instances make 42 rows with the block start and end.
        for (int i = 0; i < 40; ++i)
            document += QStringLiteral("<data name=\"Skill\">%1</data>").arg(i);
        storeCharacter(Ann, document + QStringLiteral("</datablock></character>"));
        CharacterEntry *w = openEntry();
        EntryListBox *list = w->DataEntryList;
        // Scrolling to the top first means the added row is out of view unless the list scrolls to
        // it.
        list->scrollToTop();
        w->AddEntryButton->menu()->actions().at(1)->trigger();
        // Adding gives 43 rows; the new Skill is at 41, just before the block end at 42.
        QCOMPARE(list->rowCount(), 43);
        // The added row's rectangle must lie wholly inside the viewport.
        const QRect added = list->visualRect(list->model()->index(41, 0));
        QVERIFY2(list->viewport()->rect().contains(added), "the new row is out of view");
        QCOMPARE(list->selectedRow(), -1);
    }

    void addEntryNotListed() {
        // Block B holds no entries, so there is no Wounds in the list to add beside.
        storeCharacter(Ann, QStringLiteral("<character><datablock name=\"B\"/></character>"));
        CharacterEntry *w = openEntry();
        Dialogs::ScriptedScope dialogs;
        // Action 0 is Wounds, which the definition still offers.
        w->AddEntryButton->menu()->actions().first()->trigger();
        QCOMPARE(dialogs->texts(), QStringList{"The Wounds entry was not found in the listbox."});
        // The rows stay at two and the stored text is unchanged.
        QCOMPARE(w->DataEntryList->rowCount(), 2);
        QCOMPARE(storedDocuments(), QStringList{"<character><datablock name=\"B\"/></character>"});
    }

    // Rows 0 start, 1 Strength, 2 Wounds, 3 Skill, 4 end, 5 next start.
    void dragRule_data() {
        // position is the drop row; moves says whether the drag is accepted.
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("moves");
        // A drop onto a block marker, the block's first or last row, is refused.
        QTest::newRow("onto block start") << 1 << 0 << false;
        QTest::newRow("last in block") << 1 << 3 << true;
        QTest::newRow("first in block") << 3 << 1 << true;
        QTest::newRow("onto block end") << 1 << 4 << false;
        // Row 6 is Sword, in the next block, so the drop would leave Strength's block.
        QTest::newRow("into next block") << 1 << 6 << false;
        // Block start and end rows cannot be dragged.
        QTest::newRow("block row") << 0 << 2 << false;
        QTest::newRow("end row") << 4 << 2 << false;
    }
    void dragRule() {
        QFETCH(int, selected);
        QFETCH(int, position);
        QFETCH(bool, moves);
        CharacterEntry *w = openEntry();
        EntryListBox *list = w->DataEntryList;
        list->setSelectedRow(selected);
        const QString label = list->cell(selected, 0);
        // Only an entry row becomes selected; its typed 7 travels with the drag.
        if (w->selectedrow >= 0)
            w->DataEntryArea->setPlainText(QStringLiteral("7"));
        // dropSelectedRowAt reports whether the move happened.
        QCOMPARE(list->dropSelectedRowAt(position), moves);
        // A moved entry causes one save, which inserts the first row; a refused drag stores
        // nothing.
        QCOMPARE(storedDocuments().size(), moves ? 1 : 0); // a drag saves
        if (!moves)
            return;
        QCOMPARE(list->cell(position, 0), label);
        QCOMPARE(w->selectedrow, position);
        // The entry is saved with its new place.
        QCOMPARE(storedEntries(), entriesOf(list->entries()));
        QVERIFY(storedEntries().contains(label + QLatin1Char('=') + list->cell(position, 1)));
    }

    // A dragged tally whose typed value is refused: told, the move saved
    // with the entry as it was, and the fields keep the typing for the next
    // Save, as after any refused save.
    void dragKeepsRefusedTyping() {
        CharacterEntry *w = openEntry();
        EntryListBox *list = w->DataEntryList;
        Dialogs::ScriptedScope dialogs;
        list->setSelectedRow(rowOf(list, "Wounds"));
        w->DataField->setText(QStringLiteral("Scars"));
        // 200000 is refused as a tally, as in tallyTooLarge.
        w->DataEntryArea->setPlainText(QStringLiteral("200000"));
        // Row 1 is Strength's place, the first row in the block.
        QVERIFY(list->dropSelectedRowAt(1)); // first in its block
        QCOMPARE(dialogs->requests().size(), 1);
        // Wounds moves first and keeps its stored label and empty value; the typed Scars and
        // 200000 are not stored.
        QCOMPARE(storedEntries(), (QStringList{"Wounds=", "Strength=", "Skill=", "Sword="}));
        // The selection follows the moved entry to row 1.
        QCOMPARE(w->selectedrow, 1);
        QCOMPARE(w->DataField->text(), QStringLiteral("Scars"));
        QCOMPARE(w->DataEntryArea->toPlainText(), QStringLiteral("200000"));

        w->DataEntryArea->setPlainText(QStringLiteral("3"));
        w->SaveDataButton->click();
        // The next Save stores the kept label with 3 written as three symbols.
        QCOMPARE(storedEntries(), (QStringList{"Scars=|||", "Strength=", "Skill=", "Sword="}));
        // Selecting again shows the row, as every selection does.
        list->setSelectedRow(rowOf(list, "Strength"));
        list->setSelectedRow(1);
        QCOMPARE(w->DataEntryArea->toPlainText(), QStringLiteral("3"));
    }

    // DataEntryList_SortColumn returns true for the label column, and a header click leaves the
    // rows in definition order.
    void sortRefused() {
        CharacterEntry *w = openEntry();
        QVERIFY(w->DataEntryList_SortColumn(0));
        emit w->DataEntryList->horizontalHeader()->sectionClicked(0);
        QCOMPARE(rows(w->DataEntryList), DefinitionRows);
    }

    void referencePanel() {
        storeCharacter(
            Ann, QStringLiteral("<character><datablock name=\"Stats\"><data name=\"Strength\">14</data>"
                                "<data name=\"Skill\" renamable=\"y\">x</data></datablock></character>"));
        CharacterEntry *w = openEntry();
        // Counts the page files before any reference page is written, for the check at the end.
        const int pagesBefore = QDir(TemporaryFolder()).entryList(QDir::Files).size();
        w->DataEntryList->setSelectedRow(1);
        QVERIFY(w->MathButton->isEnabled());
        // The math key is the entry's name, Strength, which has a calculation.
        QCOMPARE(w->currentMathKey(), QStringLiteral("Strength"));
        QFile page(w->referencePageFile());
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        // The bold run and the link, followed by a line break, come from the sr and link elements
        // of the Strength reference.
        QVERIFY(html.contains(QStringLiteral("font-weight:bold;\">Bold</span>")));
        QVERIFY(html.contains(QStringLiteral("<a href=\"http://rules.example/\">Rules</a><br />")));
        w->DataField_MouseEnter();
        QCOMPARE(w->DataField->toolTip(), QStringLiteral("How strong"));
        // The calculation divides Strength by 2 with decimal output: 14 / 2 = 7.
        w->MathButton->click();
        QCOMPARE(w->DataEntryArea->toPlainText(), QStringLiteral("7"));

        // Another label: its options, no calculation, and its page file in
        // place of the one before once it shows.
        const QString before = w->referencePageFile();
        // Row 2 is Skill, whose reference has no math.
        w->DataEntryList->setSelectedRow(2);
        QVERIFY(!w->MathButton->isEnabled());
        QCOMPARE(w->currentMathKey(), QString());
        // Skill's options are Riding, "-" and Climbing, and the popup shows Riding first, then a
        // separator, then all three.
        QCOMPARE(popupRows(w->OptionsPopup), (QStringList{"Riding", "<sep>", "Riding", "-", "Climbing"}));
        // After a refill the popup has no current item and shows no text.
        QCOMPARE(w->OptionsPopup->currentIndex(), -1); // a refill chooses no row
        QCOMPARE(w->OptionsPopup->currentText(), QString());
        QMenu menu;
        // In the label's context menu the "-" option becomes a separator and the leading copy of
        // Riding is not repeated.
        QVERIFY(w->DataField_ConstructContextualMenu(&menu, 0, 0));
        QStringList items;
        for (QAction *a : menu.actions())
            items << (a->isSeparator() ? QStringLiteral("<sep>") : a->data().toString());
        QCOMPARE(items, (QStringList{"Riding", "<sep>", "Climbing"}));
        w->DataField_MouseEnter();
        // The Skill reference has no tooltip attribute.
        QCOMPARE(w->DataField->toolTip(), QString()); // a reference without a tooltip clears it
        // The page loads asynchronously; HangGuardMs bounds the wait.
        QTRY_VERIFY_WITH_TIMEOUT(w->RefHTMLViewer->isPageLoaded(), QmTest::HangGuardMs);
        // Once the new page has shown, the previous page file is removed.
        QVERIFY(!QFile::exists(before));
        QVERIFY(QFile::exists(w->referencePageFile()));
        // Net of the removal, the folder holds one page more than before the first selection.
        QCOMPARE(QDir(TemporaryFolder()).entryList(QDir::Files).size(), pagesBefore + 1);
    }

    // A long address wraps in the narrow panel instead of widening the page.
    void longLinkWraps() {
        // The address is 21 characters plus 120 'a' characters, with no break point.
        const QString url = QStringLiteral("http://rules.example/") + QString(120, QLatin1Char('a'));
        // One link has no text and the other shows the address itself; both must be counted as
        // links.
        storeDefinition(
            QStringLiteral("Linked"),
            QStringLiteral("<gsystem name=\"Linked\"><datablock name=\"B\"><data name=\"Lore\"/>"
                           "</datablock><referenceblock><reference name=\"Lore\"><link url=\"%1\"/>"
                           "<link url=\"%1\">%1</link></reference></referenceblock></gsystem>")
                .arg(url));
        CharacterEntry *w = openEntry({.chname = Ann.chname,
                                       .campaign = Ann.campaign,
                                       .chtype = Ann.chtype,
                                       .gamesystem = QStringLiteral("Linked")});
        // Row 1 is Lore, the only entry in block B.
        w->DataEntryList->setSelectedRow(1);
        // Right after the selection the page has not loaded yet, so the wait below is needed.
        QVERIFY(!w->RefHTMLViewer->isPageLoaded());
        QTRY_VERIFY_WITH_TIMEOUT(w->RefHTMLViewer->isPageLoaded(), QmTest::HangGuardMs);
        QVariant widths;
        // The script returns the link count, scroll width and client width as one comma-joined
        // string; the callback runs later from the event loop.
        w->RefHTMLViewer->page()->runJavaScript(
            QStringLiteral("[document.links.length, document.documentElement.scrollWidth, "
                           "document.documentElement.clientWidth].join()"),
            QWebEngineScript::ApplicationWorld, [&](const QVariant &v) { widths = v; });
        QTRY_VERIFY_WITH_TIMEOUT(widths.isValid(), QmTest::HangGuardMs);
        const QStringList parts = widths.toString().split(QLatin1Char(','));
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0], QStringLiteral("2"));
        // A scroll width no larger than the client width means the page does not scroll sideways.
        QVERIFY2(parts[1].toInt() <= parts[2].toInt(), qPrintable(widths.toString()));
    }

    void navigation() {
        CharacterEntry *w = openEntry();
        // Strength lacks the renamable flag, so DataField is disabled even though its text can
        // still be set.
        w->DataEntryList->setSelectedRow(1); // Strength: not renamable
        QVERIFY(!w->DataField->isEnabled());
        // Setting the text from code still refreshes the popup to the options of Riding's
        // reference.
        w->DataField->setText(QStringLiteral("Riding"));
        QCOMPARE(popupRows(w->OptionsPopup), (QStringList{"Skill", "<sep>", "Skill"}));
        w->DataField_MouseEnter();
        QCOMPARE(w->DataField->toolTip(), QString());
        w->DataField->setText(QStringLiteral("Strength"));
        w->DataField_MouseEnter();
        QCOMPARE(w->DataField->toolTip(), QStringLiteral("How strong"));
        // A label with no reference keeps the previous tooltip, unlike Riding, whose empty tooltip
        // attribute cleared it.
        w->DataField->setText(QStringLiteral("Nothing"));
        w->DataField_MouseEnter();
        // With no reference, the popup is empty and the calculation is off.
        QCOMPARE(w->DataField->toolTip(), QStringLiteral("How strong"));
        QCOMPARE(popupRows(w->OptionsPopup), QStringList());
        QVERIFY(!w->MathButton->isEnabled());

        w->DataField->setText(QStringLiteral("Skill"));
        // For Skill the popup reads Riding, <sep>, Riding, -, Climbing, so index 4 is Climbing,
        // which fills DataField.
        emit w->OptionsPopup->activated(4);
        QCOMPARE(w->DataField->text(), QStringLiteral("Climbing"));
        // Strength is still selected, so the save relabels row 1 to Climbing.
        w->SaveDataButton->click();
        QCOMPARE(w->DataEntryList->cell(1, 0), QStringLiteral("Climbing"));
    }

    void menus() {
        CharacterEntry *w = openEntry();
        ChooserMenuBar *bar = ChooserMenuBar::instance();
        // Pinning makes the menu bar enable its items for this window as if it were in front.
        bar->pinFrontWindow(w);
        bar->updateEnabling();
        // The character-specific file items are on; creating, duplicating, printing, exporting and
        // adding game-system data are off.
        for (const char *on : {"FileClose", "FileSave", "FileJournal", "FileImages", "FileCharacterSheet"})
            QVERIFY2(bar->item(on)->isEnabled(), on);
        for (const char *off : {"FileEnterData", "FileNewCharacter", "FileDuplicate", "FileNewChooserWindow",
                                "FilePrint", "ImportExportExportCharacter", "FileAddGameSystemData"})
            QVERIFY2(!bar->item(off)->isEnabled(), off);
        QVERIFY(!w->ServesMenuItem(QStringLiteral("FileEnterData")));

        // Each opener call is recorded as its kind followed by the four identity fields.
        QStringList opened;
        const auto note = [&opened](const char *kind, const CharacterIdentity &who) {
            opened << QStringLiteral("%1 %2/%3/%4/%5")
                          .arg(kind, who.chname, who.campaign, who.chtype, who.gamesystem);
        };
        // The openers are replaced for this test only; cleanup puts back empty ones before these
        // captures go out of scope.
        CharacterWindows::setJournalOpener([&](const CharacterIdentity &who) { note("journal", who); });
        CharacterWindows::setImageOpener([&](const CharacterIdentity &who) { note("images", who); });
        // The sheet opener also receives the calling window, which must be this one.
        CharacterWindows::setSheetOpener([&](QWidget *caller, const CharacterIdentity &who) {
            QCOMPARE(caller, w);
            note("sheet", who);
        });
        // FileJournal is dispatched twice and recorded twice, so repeated requests are passed on
        // each time.
        QVERIFY(bar->dispatch(QStringLiteral("FileJournal")));
        QVERIFY(bar->dispatch(QStringLiteral("FileJournal")));
        QVERIFY(bar->dispatch(QStringLiteral("FileImages")));
        QVERIFY(bar->dispatch(QStringLiteral("FileCharacterSheet")));
        QCOMPARE(opened, (QStringList{"journal Ann/Camp/Hero/Tester", "journal Ann/Camp/Hero/Tester",
                                      "images Ann/Camp/Hero/Tester", "sheet Ann/Camp/Hero/Tester"}));
        QVERIFY(w->isVisible());

        // Closing through the menu deletes the window once pending deletions are flushed.
        QVERIFY(bar->dispatch(QStringLiteral("FileClose")));
        flushDeletes();
        QVERIFY(openWindows().isEmpty());
        // Closing does not save, so nothing is stored.
        QCOMPARE(storedDocuments(), QStringList());
    }

    void escapeCloses() {
        CharacterEntry *w = openEntry();
        // The guard becomes null when the window is deleted, which shows that Escape closed it.
        QPointer<CharacterEntry> guard(w);
        w->DataEntryList->setSelectedRow(1);
        w->DataEntryArea->setPlainText(QStringLiteral("lost"));
        // Escape is sent to the active window, so the test waits for the window to become active.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w, QmTest::HangGuardMs));
        QTest::keyClick(w->DataEntryArea, Qt::Key_Escape);
        flushDeletes();
        QVERIFY(!guard);
        // The typed value is discarded and not stored.
        QCOMPARE(storedDocuments(), QStringList());
    }

    // Under a German locale "13,5" is thirteen and a half: the shipped
    // Carrying Capacity (Strength x 7.5) is 101.25, written as the calculator
    // writes it, and a tally of "2,5" rounds to three.
    void numbersTypedWithTheLocalesSeparator() {
        // Uses the Generic.xml shipped in the resources folder rather than the test definition.
        QFile shipped(QDir(ResourcesFolder()).filePath(QStringLiteral("Generic.xml")));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        storeDefinition(QStringLiteral("Generic"), QString::fromUtf8(shipped.readAll()));
        // The scope guard puts back the previous default locale even when a check fails part way.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
        CharacterIdentity who = Ann;
        who.gamesystem = QStringLiteral("Generic");
        CharacterEntry *w = openEntry(who);
        QVERIFY(w);
        EntryListBox *list = w->DataEntryList;
        // Selects by label, types and saves, the same steps as saveValue but without its label
        // check.
        const auto enter = [w, list](const QString &label, const QString &value) {
            list->setSelectedRow(rowOf(list, label));
            w->DataEntryArea->setPlainText(value);
            w->SaveDataButton->click();
        };
        enter(QStringLiteral("Strength"), QStringLiteral("13,5"));
        enter(QStringLiteral("Hit Points"), QStringLiteral("2,5"));
        QCOMPARE(list->cell(rowOf(list, QStringLiteral("Strength")), 1), QStringLiteral("13,5"));
        // "2,5" is read as 2.5 and rounds to 3, like "2.6" in saveTally.
        QCOMPARE(list->cell(rowOf(list, QStringLiteral("Hit Points")), 1), QStringLiteral("|||"));
        list->setSelectedRow(rowOf(list, QStringLiteral("Carrying Capacity")));
        QVERIFY(w->MathButton->isEnabled());
        w->MathButton->click();
        // 13.5 × 7.5 = 101.25, written with a point.
        QCOMPARE(w->DataEntryArea->toPlainText(), QStringLiteral("101.25"));
    }

    // An open list takes Escape first and only closes itself; the window
    // keeps its edits and closes on the next Escape.
    void escapeClosesAnOpenListFirst_data() {
        // Selects which list is opened: the options popup, the Add Entry menu, a menu-bar menu, or
        // the label's context menu.
        QTest::addColumn<QString>("list");
        QTest::newRow("options") << "options";
        QTest::newRow("add entry menu") << "add";
        QTest::newRow("menu bar menu") << "bar";
        QTest::newRow("label menu") << "label";
    }
    void escapeClosesAnOpenListFirst() {
        QFETCH(QString, list);
        CharacterEntry *w = openEntry();
        QPointer<CharacterEntry> guard(w);
        // Row 3 is Skill, whose reference gives options and whose entry can be added again.
        w->DataEntryList->setSelectedRow(3); // Skill: options, and more rows to add
        w->DataEntryArea->setPlainText(QStringLiteral("kept"));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w, QmTest::HangGuardMs));

        bool closedItself = false;
        // Sends Escape to whatever popup is active and records whether that closed it; with no
        // popup it does nothing and closedItself stays false.
        const auto escapeOnPopup = [&closedItself] {
            QWidget *popup = QApplication::activePopupWidget();
            if (!popup)
                return;
            // The key goes to the popup's window handle as the platform would deliver it, not to a
            // widget.
            QTest::keyClick(popup->windowHandle(), Qt::Key_Escape); // as the platform delivers a key
            closedItself = !QApplication::activePopupWidget();
        };
        if (list == QLatin1String("options")) {
            // showPopup returns at once, so the test waits for the popup and then presses Escape.
            w->OptionsPopup->showPopup();
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget(), QmTest::HangGuardMs);
            escapeOnPopup();
        } else {
            // The call opening each of these menus returns only after the menu closes, so the
            // Escape is set up 50 ms ahead with a timer.
            QTimer::singleShot(50, escapeOnPopup);
            if (list == QLatin1String("add"))
                w->AddEntryButton->showMenu();
            else if (list == QLatin1String("bar"))
                w->menuBar()->actions().first()->menu()->exec(w->mapToGlobal(QPoint(10, 10)));
            else
                emit w->DataField->customContextMenuRequested(QPoint(5, 5));
        }
        // The first Escape must have closed only the popup.
        QVERIFY(closedItself);
        // Events left by the closing popup are processed before the window is checked.
        QCoreApplication::processEvents();
        flushDeletes();
        QVERIFY(guard);
        QVERIFY(w->isVisible());
        // The window is still open and keeps its unsaved typing.
        QCOMPARE(w->DataEntryArea->toPlainText(), QStringLiteral("kept"));
        // The offscreen platform never takes the activation back from a closed list.
        w->activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), w, QmTest::HangGuardMs);
        // A second Escape, now at the window, closes it.
        QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
        flushDeletes();
        QVERIFY(!guard);
    }

    // Two windows on one character: each save keeps what the other saved,
    // and shows it; of two saves of one entry the later wins.
    // The list shown anew, as a save that took in another window's shows
    // it: generated lists, and others made from them by entries set,
    // added, removed and moved, or read from another document. A view that
    // follows only what the model tells it (rows added and removed, cells
    // changed, a reset) ends with the new list's every cell.
    void listShownAnewTellsTheView() {
        // A fixed seed makes the random lists the same on every run.
        QRandomGenerator random(20261218);
        // Builds 1 to 3 blocks named B0 to B2, each with 0 to 5 entries E0 to E3. Each entry is
        // repeatable, half of them are renamable, and values run from v0 to v8.
        const auto document = [&] {
            QString text = QStringLiteral("<character>");
            for (int b = int(random.bounded(1, 4)); b > 0; --b) {
                text += QStringLiteral("<datablock name=\"B%1\">").arg(random.bounded(3));
                for (int e = int(random.bounded(6)); e > 0; --e)
                    text += QStringLiteral("<data name=\"E%1\" repeatable=\"y\"%2>v%3</data>")
                                .arg(random.bounded(4))
                                .arg(random.bounded(2) ? QStringLiteral(" renamable=\"y\"") : QString())
                                .arg(random.bounded(9));
                text += QStringLiteral("</datablock>");
            }
            return EntryList::fromCharacter(XmlDocument::parse(text + QStringLiteral("</character>")));
        };
        // The model is used without a view; the tester checks the model's consistency on every
        // change.
        EntryListModel model({QStringLiteral("Entry"), QStringLiteral("Data")}, nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // What a view knows of the model: the rows' cells as told.
        QList<QStringList> seen;
        // Reads every column of a row through the model's display role.
        const auto cells = [&](int row) {
            QStringList out;
            for (int c = 0; c < EntryListModel::Columns; ++c)
                out << model.data(model.index(row, c), Qt::DisplayRole).toString();
            return out;
        };
        int resets = 0;
        // A reset makes the mirror reread every row.
        connect(&model, &QAbstractItemModel::modelReset, this, [&] {
            ++resets;
            seen.clear();
            for (int r = 0; r < model.rowCount(); ++r)
                seen << cells(r);
        });
        // Inserted rows are read at their new positions, in order.
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int last) {
                    for (int r = first; r <= last; ++r)
                        seen.insert(r, cells(r));
                });
        // Removed rows are dropped from the mirror without reading the model.
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex &, int first, int last) { seen.remove(first, last - first + 1); });
        // Changed cells are reread over the whole rectangle the signal names.
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &to) {
                    for (int r = from.row(); r <= to.row(); ++r)
                        for (int c = from.column(); c <= to.column(); ++c)
                            seen[r][c] = model.data(model.index(r, c), Qt::DisplayRole).toString();
                });
        int kept = 0;
        // 300 rounds, each from a new random list.
        for (int i = 0; i < 300; ++i) {
            // Each round starts from a freshly generated list.
            model.setEntries(document());
            EntryList next = model.entries();
            // One round in eight, on average, replaces the whole list with another generated one.
            if (random.bounded(8) == 0) {
                next = document();
            } else {
                // Otherwise 1 to 3 random edits: add an instance, remove a row, move a row by -2
                // to +2 where canMove allows, or set a row's label and value.
                for (int n = int(random.bounded(1, 4)); n > 0; --n) {
                    const int row = int(random.bounded(next.size()));
                    const QString name = next.at(row).name;
                    switch (random.bounded(4)) {
                    case 0:
                        next.addInstance(name);
                        break;
                    case 1:
                        next.removeEntry(row);
                        break;
                    case 2: {
                        // The target row can fall outside the list; canMove decides whether the
                        // move is made.
                        const int to = row + int(random.bounded(5)) - 2;
                        if (next.canMove(row, to))
                            next.move(row, to);
                        break;
                    }
                    default:
                        next.setEntry(row, QStringLiteral("L%1").arg(random.bounded(3)),
                                      QStringLiteral("v%1").arg(random.bounded(9)));
                    }
                }
            }
            // Records the reset count so this round can tell whether the change was reported by
            // reset.
            const int resetsBefore = resets;
            model.setEntries(next);
            // kept counts the rounds reported row by row, without a reset.
            kept += resets == resetsBefore;
            QList<QStringList> expected;
            for (int r = 0; r < next.size(); ++r)
                expected << cells(r);
            // The mirror built from the signals alone must equal the new list cell for cell.
            QCOMPARE(seen, expected);
        }
        // Most lists were told row by row, not reset.
        QVERIFY2(kept > 200, qPrintable(QString::number(kept)));
    }

    void twoWindowsKeepEachOthersSaves() {
        storeCharacter(Ann, TwoSkills);
        CharacterEntry *a = openEntry();
        CharacterEntry *b = openEntry();
        Dialogs::ScriptedScope dialogs;
        // Window a stores Strength 12 while b still shows 10.
        saveValue(a, QStringLiteral("Strength"), QStringLiteral("12"));
        // b's save keeps a's Strength, and b's list takes it in, with its selection and fields
        // still on Riding.
        saveValue(b, QStringLiteral("Riding"), QStringLiteral("3"));
        QCOMPARE(storedEntries(), (QStringList{"Strength=12", "Riding=3", "Bows=2"}));
        QCOMPARE(entriesOf(b->DataEntryList->entries()), storedEntries());
        QCOMPARE(b->selectedrow, rowOf(b->DataEntryList, "Riding"));
        QCOMPARE(b->DataEntryList->selectedRow(), b->selectedrow);
        QCOMPARE(b->DataEntryArea->toPlainText(), QStringLiteral("3"));

        // Both windows now save Riding, and the later save, b's 5, wins.
        saveValue(a, QStringLiteral("Riding"), QStringLiteral("4"));
        QCOMPARE(storedEntries(), (QStringList{"Strength=12", "Riding=4", "Bows=2"}));
        QCOMPARE(entriesOf(a->DataEntryList->entries()), storedEntries());
        saveValue(b, QStringLiteral("Riding"), QStringLiteral("5"));
        QCOMPARE(storedEntries(), (QStringList{"Strength=12", "Riding=5", "Bows=2"}));
        QVERIFY(dialogs->requests().isEmpty());
    }

    // Windows that still show older values save only what they changed:
    // a Save of an untouched entry, a drag and a relabel keep the values
    // another window stored meanwhile, and a window takes them in.
    void aSaveCarriesOnlyWhatTheWindowChanged() {
        storeCharacter(Ann, TwoSkills);
        CharacterEntry *a = openEntry();
        CharacterEntry *b = openEntry();
        CharacterEntry *c = openEntry();
        CharacterEntry *d = openEntry();
        CharacterEntry *e = openEntry();
        Dialogs::ScriptedScope dialogs;
        // Strength 12 from a and Bows 5 from b are stored; c, d and e still show the old values.
        saveValue(a, QStringLiteral("Strength"), QStringLiteral("12"));
        saveValue(b, QStringLiteral("Bows"), QStringLiteral("5"));
        // Kept to prove that c's saves write nothing.
        const QStringList stored = storedDocuments();

        // Selected and saved as shown: nothing is written, and the window
        // shows what the others stored, in the list and in the fields.
        c->DataEntryList->setSelectedRow(rowOf(c->DataEntryList, "Strength"));
        // c shows the 10 it read before the other saves.
        QCOMPARE(c->DataEntryArea->toPlainText(), QStringLiteral("10"));
        c->SaveDataButton->click();
        QCOMPARE(storedDocuments(), stored);
        QCOMPARE(entriesOf(c->DataEntryList->entries()), storedEntries());
        QCOMPARE(c->DataEntryArea->toPlainText(), QStringLiteral("12"));
        // After the refresh the fields hold 12, so a second Save still writes nothing.
        c->SaveDataButton->click(); // again: the fields no longer hold the older value
        QCOMPARE(storedDocuments(), stored);

        // Dragged as shown: it moves with the value stored.
        EntryListBox *list = d->DataEntryList;
        list->setSelectedRow(rowOf(list, "Strength"));
        // Row 3 is the last entry in the block.
        QVERIFY(list->dropSelectedRowAt(3)); // last in its block
        QCOMPARE(storedEntries(), (QStringList{"Riding=1", "Bows=5", "Strength=12"}));
        QCOMPARE(entriesOf(list->entries()), storedEntries());

        // Relabelled: the label is stored, the value stays the stored one.
        e->DataEntryList->setSelectedRow(rowOf(e->DataEntryList, "Bows"));
        // Only the label is typed, so the stored 5 must stay the value.
        e->DataField->setText(QStringLiteral("Archery"));
        e->SaveDataButton->click();
        QCOMPARE(storedEntries(), (QStringList{"Riding=1", "Archery=5", "Strength=12"}));
        QCOMPARE(e->DataEntryArea->toPlainText(), QStringLiteral("5"));
        QVERIFY(dialogs->requests().isEmpty());
    }

    // Instances of one entry alike in value: another window deletes one
    // and changes another; this one's save lands on the instance it edited,
    // which its values alone could not tell.
    void instancesFollowedThroughAnotherWindowsSaves() {
        // Three swords, a, b and c, at rows 1 to 3.
        storeCharacter(Ann, swords({"a", "b", "c"}));
        CharacterEntry *a = openEntry();
        CharacterEntry *b = openEntry();
        Dialogs::ScriptedScope dialogs;
        // a deletes b, the sword at row 2; the delete is stored at once.
        a->DataEntryList->setSelectedRow(2);
        a->DeleteButton->click();
        // Clearing and then setting the selection selects c, which has moved up to row 2.
        a->DataEntryList->setSelectedRow(-1);
        a->DataEntryList->setSelectedRow(2);
        a->DataEntryArea->setPlainText(QStringLiteral("x"));
        a->SaveDataButton->click();
        // a's save of x lands on c, leaving a and x.
        QCOMPARE(storedEntries(), (QStringList{"Sword=a", "Sword=x"}));

        // b still shows a, b and c, so row 3 is c, which a changed to x.
        b->DataEntryList->setSelectedRow(3); // c, which a changed to x
        b->DataEntryArea->setPlainText(QStringLiteral("z"));
        b->SaveDataButton->click();
        // b's edit replaces x; a is untouched.
        QCOMPARE(storedEntries(), (QStringList{"Sword=a", "Sword=z"}));
        QCOMPARE(entriesOf(b->DataEntryList->entries()), storedEntries());
        // b's selection follows the edited instance to its new row 2.
        QCOMPARE(b->selectedrow, 2);
        QVERIFY(dialogs->requests().isEmpty());
    }

    // Instances of one entry that another program changed: the one saved
    // here cannot be placed by its name alone, refused, and told so. What was typed
    // stays in the fields whichever row is clicked, until a Save stores it.
    void untoldInstancesAreRefused() {
        storeCharacter(Ann, swords({"a", "b", "c"}));
        CharacterEntry *b = openEntry();
        CharacterEntry *c = openEntry();
        Dialogs::ScriptedScope dialogs;
        // An outside write: every CharacterData row, here only Ann's, gets new swords, and its
        // Revision is raised.
        run(QStringLiteral("UPDATE CharacterData SET XMLData = ?1, Revision = Revision + 1"),
            {swords({"c", "x"})});
        // Stored now are c and x, not the a, b and c the windows read.
        QCOMPARE(storedEntries(), (QStringList{"Sword=c", "Sword=x"}));
        const QStringList stored = storedDocuments();

        // Row 3 in b is the old c, which cannot be matched to a stored instance by name.
        b->DataEntryList->setSelectedRow(3);
        b->DataEntryArea->setPlainText(QStringLiteral("z"));
        b->SaveDataButton->click();
        QCOMPARE(
            dialogs->texts(),
            QStringList{"Your change to Sword was not saved: another program, or an import, has meanwhile "
                        "changed this character, and Quillmoor cannot tell by the name alone which of its "
                        "Sword entries this one is. The list now shows the character as it is stored, and "
                        "what you typed is still in the fields."});
        // Nothing is stored, and b's list now shows the stored c and x.
        QCOMPARE(storedDocuments(), stored);
        QCOMPARE(entriesOf(b->DataEntryList->entries()), storedEntries());

        // The user picks the instance they meant: the fields keep the typing.
        clickRow(b->DataEntryList, 1);
        // Clicks after a refusal move the selection but keep the typed z and label.
        QCOMPARE(b->selectedrow, 1);
        clickRow(b->DataEntryList, 2);
        QCOMPARE(b->selectedrow, 2);
        QCOMPARE(b->DataEntryArea->toPlainText(), QStringLiteral("z"));
        QCOMPARE(b->DataField->text(), QStringLiteral("Sword"));
        // The Save stores z on the sword at row 2 and asks nothing more.
        b->SaveDataButton->click();
        QCOMPARE(storedEntries(), (QStringList{"Sword=c", "Sword=z"}));
        QCOMPARE(dialogs->texts().size(), 1);
        // Stored: the next row clicked shows its own value again.
        clickRow(b->DataEntryList, 1);
        // Once the typing is stored, a click shows the clicked row's own value again.
        QCOMPARE(b->DataEntryArea->toPlainText(), QStringLiteral("c"));

        // A drag of the refused entry, with its typing, is refused the same way.
        dialogs->clear();
        // c still shows a, b and c, so row 3 is the old c.
        c->DataEntryList->setSelectedRow(3);
        c->DataEntryArea->setPlainText(QStringLiteral("y"));
        // The drop returns true, yet the move is refused with a message, and the typed y stays in
        // the fields.
        QVERIFY(c->DataEntryList->dropSelectedRowAt(1));
        QCOMPARE(dialogs->texts().size(), 1);
        // The drag's message begins with the entry's name and "was not moved".
        QVERIFY(dialogs->texts().first().startsWith(QStringLiteral("Sword was not moved")));
        clickRow(c->DataEntryList, 2);
        QCOMPARE(c->DataEntryArea->toPlainText(), QStringLiteral("y"));
    }

    // An entry added, or dragged with its value, in one window, and a save
    // in the other: each goes onto what the other stored.
    void addAndDragBesideAnotherWindow() {
        storeCharacter(Ann, TwoSkills);
        CharacterEntry *a = openEntry();
        CharacterEntry *b = openEntry();
        Dialogs::ScriptedScope dialogs;
        // The added Skill is stored at once, after Bows.
        a->AddEntryButton->menu()->actions().at(1)->trigger(); // Skill, after Bows
        saveValue(b, QStringLiteral("Strength"), QStringLiteral("14"));
        // b's save keeps a's added Skill.
        QCOMPARE(storedEntries(), (QStringList{"Strength=14", "Riding=1", "Bows=2", "Skill="}));
        QCOMPARE(entriesOf(b->DataEntryList->entries()), storedEntries());

        EntryListBox *list = a->DataEntryList;
        list->setSelectedRow(rowOf(list, "Bows"));
        a->DataEntryArea->setPlainText(QStringLiteral("6"));
        // Row 1 is the first row in the block; the typed 6 is stored with the move.
        QVERIFY(list->dropSelectedRowAt(1)); // first in its block
        // The moved Bows keeps b's Strength 14 and a's added Skill.
        QCOMPARE(storedEntries(), (QStringList{"Bows=6", "Strength=14", "Riding=1", "Skill="}));
        QCOMPARE(entriesOf(list->entries()), storedEntries());
        QCOMPARE(a->selectedrow, 1);
        QCOMPARE(a->DataField->text(), QStringLiteral("Bows"));
        QVERIFY(dialogs->requests().isEmpty());
    }

    // A change whose entry another window deleted is refused with a word:
    // nothing is written, the list shows what is stored, the typing stays.
    void deletedInAnotherWindow() {
        storeCharacter(Ann, TwoSkills);
        CharacterEntry *a = openEntry();
        CharacterEntry *b = openEntry();
        CharacterEntry *c = openEntry();
        Dialogs::ScriptedScope dialogs;
        // a deletes Bows, which b and c still show.
        a->DataEntryList->setSelectedRow(rowOf(a->DataEntryList, "Bows"));
        a->DeleteButton->click();
        QCOMPARE(storedEntries(), (QStringList{"Strength=10", "Riding=1"}));
        const QStringList stored = storedDocuments();

        // b's value for the deleted Bows is refused with a message.
        saveValue(b, QStringLiteral("Bows"), QStringLiteral("9"));
        QCOMPARE(dialogs->texts(),
                 QStringList{"Your change to Bows was not saved: another window of Quillmoor has meanwhile "
                             "deleted this entry. The list now shows the character as it is stored, and what "
                             "you typed is still in the fields."});
        QCOMPARE(storedDocuments(), stored);
        QCOMPARE(entriesOf(b->DataEntryList->entries()), storedEntries());
        // After the refusal nothing is selected, and the fields keep the typed label and value.
        QCOMPARE(b->DataEntryList->selectedRow(), -1);
        QCOMPARE(b->selectedrow, -1);
        QCOMPARE(b->DataField->text(), QStringLiteral("Bows"));
        QCOMPARE(b->DataEntryArea->toPlainText(), QStringLiteral("9"));
        b->SaveDataButton->click(); // nothing selected: nothing more
        QCOMPARE(dialogs->texts().size(), 1);

        // The other instance, deleted here, would leave none.
        dialogs->clear();
        // c still shows both Skill instances, so Delete is enabled there.
        c->DataEntryList->setSelectedRow(rowOf(c->DataEntryList, "Riding"));
        QVERIFY(c->DeleteButton->isEnabled());
        // Deleting Riding would leave no Skill instance in the store, so it is refused.
        c->DeleteButton->click();
        QCOMPARE(
            dialogs->texts(),
            QStringList{"Riding was not deleted: another window of Quillmoor has meanwhile deleted the "
                        "other Skill entries, and the last one stays. The list now shows the character as "
                        "it is stored."});
        QCOMPARE(storedDocuments(), stored);
        QCOMPARE(entriesOf(c->DataEntryList->entries()), storedEntries());
        // Nothing is selected, and the fields show the entry that stays.
        const int riding = rowOf(c->DataEntryList, "Riding");
        // Nothing is selected, but the fields show the Riding that remains.
        QCOMPARE(c->DataEntryList->selectedRow(), -1);
        QCOMPARE(c->selectedrow, -1);
        QCOMPARE(c->DataField->text(), QStringLiteral("Riding"));
        QCOMPARE(c->DataEntryArea->toPlainText(), QStringLiteral("1"));
        clickRow(c->DataEntryList, riding);
        QCOMPARE(c->selectedrow, riding);
        QVERIFY(!c->DeleteButton->isEnabled()); // the last one
    }

    // After a refused save, a row click keeps only what the user typed; the
    // other field shows the clicked entry, so that a Save there changes no
    // more than the user meant. A typed label waits aside while an entry
    // that takes none is shown.
    void refusedTypingCarriesOnlyWhatWasTyped_data() {
        // A null label or value means that field was left as selected.
        QTest::addColumn<QString>("label"); // typed at Bows; null: left alone
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("atStrength"); // the fields after each click
        QTest::addColumn<QStringList>("atRiding");
        QTest::addColumn<QStringList>("stored"); // after a value typed at Riding and saved
        // A typed value is carried to each row clicked until a Save stores it.
        QTest::newRow("value typed") << QString() << "9" << QStringList{"Strength", "9"}
                                     << QStringList{"Riding", "9"} << QStringList{"Strength=10", "Riding=4"};
        // A typed label waits while Strength, which takes no label, is shown, and then appears
        // again at Riding, whose stored value 1 shows.
        QTest::newRow("label typed") << "Archery" << QString() << QStringList{"Strength", "10"}
                                     << QStringList{"Archery", "1"}
                                     << QStringList{"Strength=10", "Archery=4"};
        // Both fields carry, except that Strength shows its own label.
        QTest::newRow("both typed") << "Archery"
                                    << "9" << QStringList{"Strength", "9"} << QStringList{"Archery", "9"}
                                    << QStringList{"Strength=10", "Archery=4"};
    }
    // b saves at Bows, which a has deleted, so the save is refused, then b clicks Strength and
    // Riding.
    void refusedTypingCarriesOnlyWhatWasTyped() {
        QFETCH(QString, label);
        QFETCH(QString, value);
        QFETCH(QStringList, atStrength);
        QFETCH(QStringList, atRiding);
        QFETCH(QStringList, stored);
        storeCharacter(Ann, TwoSkills);
        CharacterEntry *a = openEntry();
        CharacterEntry *b = openEntry();
        Dialogs::ScriptedScope dialogs;
        a->DataEntryList->setSelectedRow(rowOf(a->DataEntryList, "Bows"));
        a->DeleteButton->click();

        b->DataEntryList->setSelectedRow(rowOf(b->DataEntryList, "Bows"));
        // The label is typed only when the row gives one.
        if (!label.isNull())
            b->DataField->setText(label);
        if (!value.isNull())
            b->DataEntryArea->setPlainText(value);
        // The single refusal message is asked here.
        b->SaveDataButton->click();
        QCOMPARE(dialogs->texts().size(), 1);

        // Reads both fields as a label-and-value pair.
        const auto fields = [b] {
            return QStringList{b->DataField->text(), b->DataEntryArea->toPlainText()};
        };
        // Strength takes no new label, so a typed label is not shown there.
        clickRow(b->DataEntryList, rowOf(b->DataEntryList, "Strength"));
        QCOMPARE(fields(), atStrength);
        clickRow(b->DataEntryList, rowOf(b->DataEntryList, "Riding"));
        QCOMPARE(fields(), atRiding);
        // The value typed at Riding is stored along with any label that is waiting.
        b->DataEntryArea->setPlainText(QStringLiteral("4"));
        b->SaveDataButton->click();
        // The save succeeds with no second message.
        QCOMPARE(storedEntries(), stored);
        QCOMPARE(dialogs->texts().size(), 1);
    }

    // Another window relabels an entry that this one shows under its old
    // label: this one's value, typed or dragged with the entry, is stored
    // under the new label, which the window then shows.
    void relabelledInAnotherWindow() {
        storeCharacter(Ann, TwoSkills);
        CharacterEntry *a = openEntry();
        CharacterEntry *b = openEntry();
        CharacterEntry *c = openEntry();
        Dialogs::ScriptedScope dialogs;
        // b relabels Bows to Archery; the stored value stays 2.
        b->DataEntryList->setSelectedRow(rowOf(b->DataEntryList, "Bows"));
        b->DataField->setText(QStringLiteral("Archery"));
        b->SaveDataButton->click();
        QCOMPARE(storedEntries(), (QStringList{"Strength=10", "Riding=1", "Archery=2"}));

        // a still shows Bows; its 7 is stored under Archery.
        saveValue(a, QStringLiteral("Bows"), QStringLiteral("7"));
        QCOMPARE(storedEntries(), (QStringList{"Strength=10", "Riding=1", "Archery=7"}));
        QCOMPARE(entriesOf(a->DataEntryList->entries()), storedEntries());
        // a's selection and fields follow to the label as it is now stored.
        QCOMPARE(a->selectedrow, rowOf(a->DataEntryList, "Archery"));
        QCOMPARE(a->DataField->text(), QStringLiteral("Archery"));
        QCOMPARE(a->DataEntryArea->toPlainText(), QStringLiteral("7"));

        EntryListBox *list = c->DataEntryList;
        // c also shows Bows; the drag carries 8 onto Archery.
        list->setSelectedRow(rowOf(list, "Bows"));
        c->DataEntryArea->setPlainText(QStringLiteral("8"));
        // Row 1 is the first row in the block.
        QVERIFY(list->dropSelectedRowAt(1)); // first in its block
        QCOMPARE(storedEntries(), (QStringList{"Archery=8", "Strength=10", "Riding=1"}));
        QCOMPARE(entriesOf(list->entries()), storedEntries());
        QCOMPARE(c->DataField->text(), QStringLiteral("Archery"));
        QVERIFY(dialogs->requests().isEmpty());
    }

    // An import replaces the character while windows are open: a save puts
    // its one change onto the imported document where the entry's name
    // alone places it, and is refused in words elsewhere.
    void importWhileOpen() {
        storeCharacter(Ann, TwoSkills);
        CharacterEntry *a = openEntry();
        CharacterEntry *b = openEntry();
        // The file to import is written in the test's home folder.
        const QString file = QDir(QmTest::homeFolder()).filePath(QStringLiteral("Ann.xml"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The imported document holds Strength 20 and a single Skill relabelled Riding.
        out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<character><name>Ann</name>"
                  "<gamesystem>Tester</gamesystem><type>Hero</type><campaign>Camp</campaign>"
                  "<datablock name=\"Stats\"><data name=\"Strength\" type=\"number\">20</data>"
                  "<data name=\"Skill\" renamed=\"Riding\" renamable=\"y\" type=\"skill\" "
                  "repeatable=\"y\">5</data></datablock></character>");
        out.close();
        // The import replaces the stored document while both windows are open.
        QVERIFY(ImportCharacterFile(file, QDateTime::currentDateTime()).error.ok());
        QCOMPARE(storedEntries(), (QStringList{"Strength=20", "Riding=5"}));

        Dialogs::ScriptedScope dialogs;
        // Strength is the only entry of its name, so a's save is placed and stored.
        saveValue(a, QStringLiteral("Strength"), QStringLiteral("21"));
        QCOMPARE(storedEntries(), (QStringList{"Strength=21", "Riding=5"}));
        QCOMPARE(entriesOf(a->DataEntryList->entries()), storedEntries());
        QVERIFY(dialogs->requests().isEmpty());

        // Riding was one of two Skill entries as read: past the import its
        // label proves nothing, and the name alone does not place it.
        const QStringList stored = storedDocuments();
        // b read Riding as one of two Skill instances, and after the import its label cannot place
        // it, so the save is refused.
        saveValue(b, QStringLiteral("Riding"), QStringLiteral("8"));
        QCOMPARE(dialogs->texts().size(), 1);
        // The refusal text names another program or an import as the cause.
        QVERIFY(dialogs->texts().first().contains(QStringLiteral("another program, or an import")));
        QCOMPARE(storedDocuments(), stored);
    }

    void twoWindowsAreIndependent() {
        CharacterEntry *a = openEntry();
        CharacterEntry *b = openEntry();
        QVERIFY(a && b && a != b);
        // Row 1 is Strength.
        a->DataEntryList->setSelectedRow(1);
        a->DataEntryArea->setPlainText(QStringLiteral("11"));
        a->SaveDataButton->click();
        // b is not refreshed by a's save; it still shows the empty value it read.
        QCOMPARE(b->DataEntryList->cell(1, 1), QString());
    }
};

// Builds the test's main function for this class. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QM_TEST_MAIN(TestCharacterEntry)
#include "tst_characterentry.moc"
