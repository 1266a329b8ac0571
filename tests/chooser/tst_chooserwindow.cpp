/*
 * Tests for the chooser window. Each test starts from a fresh database holding one game system,
 * "Generic". It seeds characters straight into the tables with SQL, opens the shared chooser, and
 * drives its controls. It then checks the two lists, the form fields, the stored rows, and the
 * dialog requests that the scripted dialogs recorded, answering any question from a queued reply.
 * The window pointer and the scripted scope are set per test and torn down in cleanup; refused
 * operations are judged by comparing a snapshot of every character table before and after.
 */
#include "app/App.h"
#include "chooser/ChooserWindow.h"
#include "core/Dialogs.h"
#include "model/store/CharacterDB.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>

namespace {

// Binds the parameters and runs the statement through the test support. Each seeding helper below
// uses it, so every insert goes to the fresh database of the current test.
void run(const QString &sql, const QVariantList &params = {}) {
    QmTest::run(sql, params);
}

// A CoreData row; a null game system stays NULL.
void addCharacter(const QString &name, const QString &campaign, const QString &type = {},
                  const QVariant &system = QString(),
                  const QString &created = QStringLiteral("2020-01-02 03:04:05")) {
    // The same value goes into both date columns and PrefChSheet is always 'Sheet'. A test can
    // therefore give characters distinct creation dates and check that a later save keeps
    // PrefChSheet and CreationDate unchanged.
    run(QStringLiteral(
            "INSERT INTO CoreData (CharacterName, Campaign, CharacterType, GameSystem, PrefChSheet, "
            "CreationDate, ModifiedDate) VALUES (?1, ?2, ?3, ?4, 'Sheet', ?5, ?5)"),
        {name, campaign, type, system, created});
}

// Core data, a document, two pictures and two journals.
void addFullCharacter(const QString &name, const QString &campaign) {
    // Gives the character a type and the listed game system, so its CoreData row matches ordinary
    // searches.
    addCharacter(name, campaign, QStringLiteral("Pilot"), QStringLiteral("Generic"));
    run(QStringLiteral(
            "INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, '<character/>')"),
        {name, campaign});
    // The two titles give each full character two Images rows and two Journals rows. The delete
    // tests count on this, for example two journals left for the other campaign's Odo.
    for (const char *title : {"one", "two"}) {
        // The picture is a one-byte blob and not a real image; only the row's existence matters to
        // these tests.
        run(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES "
                           "(?1, ?2, ?3, 0, x'00')"),
            {name, campaign, title});
        run(QStringLiteral("INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, "
                           "?3, '<journal/>')"),
            {name, campaign, title});
    }
}

// An empty name matches every row through `?1 = ''`. So count("CoreData") counts all rows, while
// count("CoreData", "Odo") counts Odo in every campaign. The table name is spliced into the text
// rather than bound, and a failed select gives -1.
int count(const QString &table, const QString &name = {}) {
    auto rs = characterDB().select(
        QStringLiteral("SELECT count(*) AS n FROM %1 WHERE ?1 = '' OR CharacterName = ?1").arg(table),
        {name});
    return rs ? rs->field(QStringLiteral("n")).toInt() : -1;
}

// Every row of every character table, to prove a refused change left nothing behind.
QStringList snapshot() {
    // Each row becomes "table|cell|cell…". Equal lists therefore mean the same rows with the same
    // values in all four character tables.
    QStringList all;
    for (const char *table : {"CoreData", "CharacterData", "Images", "Journals"}) {
        // Ordering by rowid keeps the order stable, so two snapshots of unchanged tables compare
        // equal line for line.
        auto rs =
            characterDB().select(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table)));
        // A failed select adds no lines for that table instead of stopping.
        for (; rs && !rs->eof(); rs->moveNext()) {
            QStringList cells{QLatin1String(table)};
            for (const QString &c : rs->columns())
                cells << rs->text(c);
            all << cells.join(QLatin1Char('|'));
        }
    }
    return all;
}

// Reads one column's cell texts top to bottom as the list shows them. Column 0 is the name and
// column 1 the type.
QStringList column(const ChooserListBox *list, int c = 0) {
    QStringList cells;
    for (int row = 0; row < list->rowCount(); ++row)
        cells << list->cell(row, c);
    return cells;
}

// Takes its argument by value and sorts the copy, for comparisons where the list's row order is
// not under test.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

} // namespace

// Each private slot is one test case. Qt's test runner calls init before and cleanup after each of
// them.
class TestChooserWindow : public QObject {
    Q_OBJECT

    QPointer<ChooserWindow> w;
    // The scope records every dialog request and hands out queued answers. It is made fresh in
    // init, so requests() starts empty in every test.
    std::unique_ptr<Dialogs::ScriptedScope> dialogs;

    // Dereferences the scope to reach its scripted dialogs. It is valid only between init and
    // cleanup.
    Dialogs::ScriptedDialogs &script() { return **dialogs; }
    // instance() returns the shared chooser. Keeping it in a guarded pointer lets cleanup delete
    // it and lets a test see it become null once the window destroys itself.
    ChooserWindow *open() {
        w = ChooserWindow::instance();
        return w;
    }
    // Finds the row by its name in column 0 and selects it, failing with the name as message when
    // no row has it.
    void select(ChooserListBox *list, const QString &name) {
        const int row = column(list).indexOf(name);
        QVERIFY2(row >= 0, qPrintable(name));
        list->setSelectedRow(row);
    }

private slots:
    // A fresh database for every test. The single GSDefinition row is why a new window lists
    // exactly one game system.
    void init() {
        QmTest::useFreshDatabase();
        run(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Generic', '<gsystem "
                           "name=\"Generic\"/>')"));
        dialogs = std::make_unique<Dialogs::ScriptedScope>();
    }
    // Deleting through a guarded pointer that is already null does nothing, as in closingQuits.
    // The window goes before the scripted scope it may still call on.
    void cleanup() {
        delete w;
        dialogs.reset();
    }

    void newWindow() {
        open();
        QCOMPARE(ChooserWindow::instance(), w.data());
        QCOMPARE(ChooserWindow::existing(), w.data());
        QVERIFY(!w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Quillmoor"));
        QCOMPARE(w->objectName(), QStringLiteral("ChooserWindow"));
        // The content area starts at 700 by 725. The window's minimum leaves room for 350 of
        // content height, which minimumSize checks.
        QCOMPARE(w->centralWidget()->size(), QSize(700, 725));
        QCOMPARE(w->height() - w->minimumHeight(), 725 - 350);
        QCOMPARE(w->minimumWidth(), 700);
        QVERIFY(w->menuBar());
        QCOMPARE(w->TabPanel1->count(), 2);
        QCOMPARE(w->TabPanel1->tabText(0), QStringLiteral("Search All"));
        QCOMPARE(w->TabPanel1->tabText(1), QStringLiteral("Search by Campaign"));
        QCOMPARE(w->TabPanel1->currentIndex(), 0);
        QVERIFY(w->CharNameButton->isChecked());
        QCOMPARE(w->ChListBox->rowCount(), 0);
        QCOMPARE(w->ChListBox->toolTip(), QString());
        QCOMPARE(w->SystemField->count(), 1);
        QCOMPARE(w->SystemField->itemText(0), QStringLiteral("Generic"));
        QCOMPARE(w->SystemField->currentText(), QString());
        QVERIFY(w->CNameField->text().isEmpty());
        // Four labels share the object name "Label1". The window also keeps them in its own Label1
        // array, and the two counts must agree.
        QCOMPARE(w->Label1.size(), 4);
        QCOMPARE(w->findChildren<QLabel *>(QStringLiteral("Label1")).size(), 4);
        QCOMPARE(w->ChListBox->model()->headerData(3, Qt::Horizontal).toString(),
                 QStringLiteral("Game System"));
        QCOMPARE(w->CampListbox->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Type"));
        QCOMPARE(w->ChListBox->font().family(), QStringLiteral("Arial"));
        QVERIFY(w->DateCreated->font().italic());
        QVERIFY(w->SystemField->isEditable());
        QVERIFY(!w->SystemField->completer());
        QVERIFY(!w->SearchField->hasFrame());
        for (QPushButton *b : w->findChildren<QPushButton *>())
            QVERIFY2(!b->icon().isNull(), qPrintable(b->objectName()));
        // Only the shown page's controls are visible.
        QVERIFY(!w->ChListBox->isHidden());
        QVERIFY(w->CampListbox->isHidden());
        w->TabPanel1->setCurrentIndex(1);
        QVERIFY(w->ChListBox->isHidden());
        QVERIFY(!w->CampListbox->isHidden());
        // With no characters stored, the campaign popup is still empty after switching to the
        // campaign page.
        QCOMPARE(w->CampaignPopup->count(), 0);
    }

    void texts_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("text");
        // Entries alternate between object name and expected text. The step of 2 pairs them, so i
        // = 0 yields NewButton with tooltip "New Entry".
        const QStringList tags{"NewButton",       "New Entry",
                               "SaveButton",      "Save Changes",
                               "DeleteButton",    "Delete Entry",
                               "DuplicateButton", "Duplicate Entry",
                               "EnterDataButton", "Enter Data",
                               "ImagesButton",    "Images",
                               "ViewButton",      "View Entry",
                               "GroupBox1",       "The combination of Name and Campaign must be unique"};
        // The " tag" suffix keeps this row's name apart from the later "GroupBox1" title row.
        for (int i = 0; i < tags.size(); i += 2)
            QTest::newRow(qPrintable(tags[i] + " tag")) << tags[i] << QByteArray("toolTip") << tags[i + 1];
        // Captions read through the "text" property, again as name and text pairs.
        const QStringList captions{"CharNameButton",   "Name",           "CampaignButton",
                                   "Campaign",         "CharTypeButton", "Type",
                                   "GameSystemButton", "Game System",    "Label2",
                                   "Select Campaign:", "DateCreated",    "Date Created",
                                   "DateModified",     "Date Modified"};
        for (int i = 0; i < captions.size(); i += 2)
            QTest::newRow(qPrintable(captions[i])) << captions[i] << QByteArray("text") << captions[i + 1];
        QTest::newRow("FilterGroup") << "FilterGroup" << QByteArray("title") << "Filter By:";
        QTest::newRow("GroupBox1") << "GroupBox1" << QByteArray("title") << "Key Fields";
        QTest::newRow("SearchField") << "SearchField" << QByteArray("placeholderText") << "Search";
    }
    // Reads the named property through QObject::property, so one test serves tooltips, captions,
    // titles and placeholders alike.
    void texts() {
        QFETCH(QString, control);
        QFETCH(QByteArray, property);
        QFETCH(QString, text);
        open();
        QWidget *widget = w->findChild<QWidget *>(control);
        QVERIFY(widget);
        QCOMPARE(widget->property(property.constData()).toString(), text);
        // Every data row also checks the Journals tooltip only for being set, and checks the four
        // Label1 captions in order.
        QVERIFY(!w->JournalsButton->toolTip().isEmpty());
        const QStringList labels{"Name", "Campaign", "Type", "Game System"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(w->Label1[i]->text(), labels[i]);
    }

    // Design rectangle, then after widening by 100 and after growing 100 taller.
    void placement_data() {
        // Each row gives a control's design rectangle and two derived ones: after the window grows
        // 100 wider and after it grows 100 taller.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("design");
        QTest::addColumn<QRect>("wider");
        QTest::addColumn<QRect>("taller");
        // Adds the moves to the top-left and the grows to the size. For example, FilterGroup
        // {290,73,390,55} moved right becomes {390,73,390,55}, and ChListBox grown both ways
        // becomes 760 wide, then 491 tall.
        auto row = [](const char *name, QRect d, QPoint wideMove, QSize wideGrow, QPoint tallMove,
                      QSize tallGrow) {
            QTest::newRow(name) << name << d << QRect(d.topLeft() + wideMove, d.size() + wideGrow)
                                << QRect(d.topLeft() + tallMove, d.size() + tallGrow);
        };
        // still/same mean unchanged, right/wide follow the extra width, and down/tall follow the
        // extra height.
        const QPoint still, right(100, 0), down(0, 100);
        const QSize same(0, 0), wide(100, 0), tall(0, 100);
        row("NewButton", {20, 5, 40, 23}, still, same, still, same);
        row("ViewButton", {640, 5, 40, 23}, still, same, still, same);
        row("Separator1", {0, 35, 700, 2}, still, wide, still, same);
        row("TabPanel1", {0, 35, 700, 507}, still, wide, still, tall);
        row("SearchField", {20, 97, 258, 22}, still, wide, still, same);
        row("FilterGroup", {290, 73, 390, 55}, right, same, still, same);
        row("GameSystemButton", {564, 99, 109, 20}, right, same, still, same);
        row("ChListBox", {20, 131, 660, 391}, still, wide, still, tall);
        row("Label2", {20, 84, 122, 20}, still, same, still, same);
        row("CampaignPopup", {154, 83, 246, 20}, still, same, still, same);
        row("CampListbox", {20, 115, 660, 407}, still, wide, still, tall);
        row("GroupBox1", {40, 568, 138, 80}, still, same, down, same);
        row("CNameField", {182, 587, 221, 22}, still, wide, down, same);
        row("SystemField", {182, 684, 221, 20}, still, wide, down, same);
        row("DateCreated", {445, 587, 224, 20}, right, same, down, same);
        row("DateModified", {445, 620, 224, 20}, right, same, down, same);
    }
    // Shows the window and waits for it to be exposed, so layout has placed every control before
    // geometry is read.
    void placement() {
        QFETCH(QString, control);
        QFETCH(QRect, design);
        QFETCH(QRect, wider);
        QFETCH(QRect, taller);
        open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, QmTest::HangGuardMs));
        QWidget *widget = w->findChild<QWidget *>(control);
        QVERIFY(widget);
        QWidget *content = w->centralWidget();
        // A date label widens to the left for a long date of the user's language.
        const bool date = control.startsWith(QLatin1String("Date"));
        // For a date label whose left edge is at or left of the expected one, the left is set back
        // to the expected value while the right edge stays put. A label widened leftward still
        // passes if its right edge, top and height match; one starting further right does not.
        const auto placed = [widget, date](QRect expected) {
            QRect r = widget->geometry();
            if (date && r.left() <= expected.left())
                r.setLeft(expected.left());
            return r;
        };
        QCOMPARE(placed(design), design);
        // Both resizes start from the base size, so the taller check returns to 700 wide instead
        // of keeping the extra width.
        const QSize base = w->size();
        w->resize(base + QSize(100, 0));
        // Resizing is handled through events, so the check retries until the content reaches the
        // new size or the guard time runs out.
        QTRY_COMPARE_WITH_TIMEOUT(content->size(), QSize(800, 725), QmTest::HangGuardMs);
        QCOMPARE(placed(wider), wider);
        w->resize(base + QSize(0, 100));
        QTRY_COMPARE_WITH_TIMEOUT(content->size(), QSize(700, 825), QmTest::HangGuardMs);
        QCOMPARE(placed(taller), taller);
    }

    // Walks the focus chain once round from SearchField. It records each expected name at its
    // first appearance and skips every other widget, so the comparison checks only the relative
    // order of the named controls.
    void tabOrder() {
        open();
        const QStringList expected{"SearchField",      "CharNameButton", "CampaignButton", "CharTypeButton",
                                   "GameSystemButton", "ChListBox",      "CampaignPopup",  "CampListbox",
                                   "CNameField",       "CampaignField",  "CTypeField",     "SystemField",
                                   "NewButton",        "SaveButton",     "DeleteButton",   "DuplicateButton",
                                   "EnterDataButton",  "JournalsButton", "ImagesButton",   "ViewButton"};
        QStringList seen;
        QWidget *widget = w->SearchField;
        do {
            if (expected.contains(widget->objectName()) && !seen.contains(widget->objectName()))
                seen << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != w->SearchField);
        QCOMPARE(seen, expected);
    }

    // At the minimum size the content is 700 by 350, 375 less than its design height. The lists
    // shrink to 16 and 32 pixels, and the form rises by the same 375, putting CNameField at y 587
    // - 375 = 212.
    void minimumSize() {
        open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, QmTest::HangGuardMs));
        w->resize(w->minimumSize());
        QTRY_COMPARE_WITH_TIMEOUT(w->centralWidget()->size(), QSize(700, 350), QmTest::HangGuardMs);
        QCOMPARE(w->ChListBox->height(), 16);
        QCOMPARE(w->CampListbox->height(), 32);
        QCOMPARE(w->CNameField->geometry(), QRect(182, 587 - 375, 221, 22));
    }

    // Six names with a quote, a percent sign and an underscore. The rows expect case-insensitive
    // matching and an unescaped quote that does not break the query, with % and _ acting as
    // wildcards. "a_b" thus also finds "axb", and "100%" finds only "100% Pure".
    void search_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        const QStringList all{"O'Brien", "100% Pure", "a_b", "axb", "Brienne", "Zed"};
        QTest::newRow("quote") << "CharNameButton"
                               << "'" << QStringList{"O'Brien"};
        QTest::newRow("either case") << "CharNameButton"
                                     << "BRIEN" << QStringList{"Brienne", "O'Brien"};
        QTest::newRow("percent alone") << "CharNameButton"
                                       << "%" << all;
        QTest::newRow("percent is a wildcard") << "CharNameButton"
                                               << "100%" << QStringList{"100% Pure"};
        QTest::newRow("underscore is a wildcard") << "CharNameButton"
                                                  << "a_b" << QStringList{"a_b", "axb"};
        QTest::newRow("no match") << "CharNameButton"
                                  << "nobody" << QStringList{};
        // Only O'Brien and Brienne have the campaign "Night's Watch".
        QTest::newRow("campaign with quote") << "CampaignButton"
                                             << "night's" << QStringList{"Brienne", "O'Brien"};
        // "ar" occurs only in Wizard and Bard.
        QTest::newRow("type") << "CharTypeButton"
                              << "ar" << QStringList{"100% Pure", "axb"};
        QTest::newRow("game system") << "GameSystemButton"
                                     << "d&d" << QStringList{"100% Pure"};
        // Zed's game system is NULL, so a pattern that matches any text still leaves Zed out. An
        // empty text, in the next row, lists all six.
        QTest::newRow("percent skips NULL")
            << "GameSystemButton"
            << "%" << QStringList{"O'Brien", "100% Pure", "a_b", "axb", "Brienne"};
        QTest::newRow("empty lists all") << "GameSystemButton"
                                         << "" << all;
    }
    void search() {
        QFETCH(QString, filter);
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        addCharacter(QStringLiteral("O'Brien"), QStringLiteral("Night's Watch"), QStringLiteral("Fighter"),
                     QStringLiteral("Generic"));
        addCharacter(QStringLiteral("100% Pure"), QStringLiteral("Alpha"), QStringLiteral("Wizard"),
                     QStringLiteral("D&D"));
        addCharacter(QStringLiteral("a_b"), QStringLiteral("Alpha"), QStringLiteral("Rogue"),
                     QStringLiteral("Gen"));
        addCharacter(QStringLiteral("axb"), QStringLiteral("Beta"), QStringLiteral("Bard"),
                     QStringLiteral("Gen"));
        addCharacter(QStringLiteral("Brienne"), QStringLiteral("Night's Watch"), QStringLiteral("Knight"),
                     QStringLiteral("GURPS"));
        // An invalid QVariant binds as NULL, giving Zed the NULL game system that the "percent
        // skips NULL" row relies on.
        addCharacter(QStringLiteral("Zed"), QStringLiteral("Beta"), QStringLiteral("Cleric"), QVariant());
        open();
        QCOMPARE(w->ChListBox->rowCount(), 6);
        QCOMPARE(w->ChListBox->toolTip(), QStringLiteral("Number of Entries Shown: 6"));
        // Setting "zz" first empties the list. The later setText then always changes the text,
        // even for the empty-text row, and so always triggers the refill under test.
        w->SearchField->setText(QStringLiteral("zz")); // a refill on every keystroke
        QCOMPARE(w->ChListBox->rowCount(), 0);
        // Checking the radio button switches the filter before the search text is set.
        w->findChild<QRadioButton *>(filter)->setChecked(true);
        w->SearchField->setText(text);
        QCOMPARE(sorted(column(w->ChListBox)), sorted(names));
        QCOMPARE(w->ChListBox->toolTip(), QStringLiteral("Number of Entries Shown: %1").arg(names.size()));
    }

    // After "alp" matches the name Alpha, checking the campaign filter reruns the same text
    // against campaigns. That lists Zeta, whose campaign is Alpha, with no new typing.
    void filterButtonRerunsSearch() {
        addCharacter(QStringLiteral("Alpha"), QStringLiteral("Zeta"));
        addCharacter(QStringLiteral("Zeta"), QStringLiteral("Alpha"));
        open();
        w->SearchField->setText(QStringLiteral("alp"));
        QCOMPARE(column(w->ChListBox), QStringList{"Alpha"});
        w->CampaignButton->setChecked(true);
        QCOMPARE(column(w->ChListBox), QStringList{"Zeta"});
    }

    void failedListReadReported() {
        addCharacter(QStringLiteral("Kira"), QStringLiteral("Deep"));
        open();
        // Renaming the table makes every later list query fail with "no such table". The list must
        // keep its last rows instead of being cleared.
        run(QStringLiteral("ALTER TABLE CoreData RENAME TO Gone"));
        w->SearchField->setText(QStringLiteral("K"));
        QCOMPARE(script().texts(),
                 QStringList{"Could not list the characters.\n\nDatabase Error: 1\n\nno such "
                             "table: CoreData\n\n" +
                             QmTest::lacksLayoutCause()});
        QCOMPARE(column(w->ChListBox), QStringList{"Kira"});
    }

    // Without a user sort, rows keep the order they were stored in. A click on the name heading
    // sorts ascending with case ignored; a second click sorts descending. That order then survives
    // a filtering refill and the refill after clearing.
    void userSortKeptAcrossRefills() {
        for (const char *name : {"bob", "Carl", "anna", "Bea"})
            addCharacter(QString::fromLatin1(name), QStringLiteral("C"));
        open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, QmTest::HangGuardMs));
        QCOMPARE(column(w->ChListBox), (QStringList{"bob", "Carl", "anna", "Bea"}));
        select(w->ChListBox, QStringLiteral("Carl"));
        QHeaderView *header = w->ChListBox->horizontalHeader();
        // A point 5 pixels into the first heading section, halfway down the header.
        const QPoint nameHeading(header->sectionViewportPosition(0) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeading);
        QCOMPARE(column(w->ChListBox), (QStringList{"anna", "Bea", "bob", "Carl"}));
        // Carl moves from row 1 to row 3 in the sorted order, and the selection moves with it.
        QCOMPARE(w->ChListBox->selectedRow(), 3); // the selection follows its row
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeading);
        QCOMPARE(column(w->ChListBox), (QStringList{"Carl", "bob", "Bea", "anna"}));
        w->SearchField->setText(QStringLiteral("b"));
        QCOMPARE(column(w->ChListBox), (QStringList{"bob", "Bea"}));
        w->SearchField->clear();
        QCOMPARE(column(w->ChListBox), (QStringList{"Carl", "bob", "Bea", "anna"}));
    }

    void selectionAndScrollKeptAcrossRefills() {
        // Zero-padded numbers, Hero 000 to Hero 199, keep text order equal to number order. They
        // also make "Hero 01" match exactly Hero 010 to Hero 019.
        for (int i = 0; i < 200; ++i)
            addCharacter(QStringLiteral("Hero %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Saga"),
                         QStringLiteral("Old"));
        open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, QmTest::HangGuardMs));
        // The scroll position is set again after selecting, in case selecting scrolls the row into
        // view. The save below must restore both the row and this exact position.
        w->ChListBox->setScrollPosition(120);
        select(w->ChListBox, QStringLiteral("Hero 125"));
        w->ChListBox->setScrollPosition(120);
        QCOMPARE(w->CNameField->text(), QStringLiteral("Hero 125"));
        QCOMPARE(w->CTypeField->text(), QStringLiteral("Old"));

        // A save refills the list and shows the stored row again.
        w->CTypeField->setText(QStringLiteral("New"));
        w->SaveCoreData();
        QCOMPARE(w->ChListBox->selectedRow(), 125);
        QCOMPARE(w->ChListBox->scrollPosition(), 120);
        QVERIFY(w->DateModified->text().startsWith(QStringLiteral("Modified ")));
        // Column 2 is the type, so the refilled list shows the saved value.
        QCOMPARE(w->ChListBox->cell(125, 2), QStringLiteral("New"));

        // Not among the rows: nothing selected and back to the top.
        w->SearchField->setText(QStringLiteral("Hero 01"));
        QCOMPARE(w->ChListBox->rowCount(), 10);
        QCOMPARE(w->ChListBox->selectedRow(), -1);
        QCOMPARE(w->ChListBox->scrollPosition(), 0);
        QCOMPARE(w->CNameField->text(), QStringLiteral("Hero 125"));
    }

    void evenRowsTinted() {
        for (const char *name : {"a", "b", "c"})
            addCharacter(QString::fromLatin1(name), QStringLiteral("C"));
        open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, QmTest::HangGuardMs));
        // Grabs the viewport's pixels and samples each row 2 pixels inside the right edge of its
        // column-1 cell, at its vertical centre. Rows 0 and 2 must carry the tint and row 1 must
        // not.
        const QImage shot = w->ChListBox->viewport()->grab().toImage();
        for (int row = 0; row < 3; ++row) {
            const QRect cell = w->ChListBox->visualRect(w->ChListBox->model()->index(row, 1));
            const QColor seen = shot.pixelColor(cell.right() - 2, cell.center().y());
            QCOMPARE(seen == QColor(0xF3, 0xF6, 0xFA), row % 2 == 0);
        }
    }

    // A new pair may have an empty campaign and a game system typed but not listed. It is stored
    // with a NULL PrefChSheet and equal creation and modified dates within 5 seconds of now. It is
    // then shown selected, with both dates in the locale's long format, and no dialog appears.
    void saveNewPair() {
        open();
        w->CNameField->setText(QStringLiteral("Ayla O'Neil"));
        w->CampaignField->setText(QString());
        w->CTypeField->setText(QStringLiteral("Scout"));
        w->SystemField->setEditText(QStringLiteral("Typed System"));
        w->SaveCoreData();
        auto rs = characterDB().select(QStringLiteral("SELECT * FROM CoreData"));
        QCOMPARE(rs->recordCount(), 1);
        QCOMPARE(rs->text(QStringLiteral("CharacterName")), QStringLiteral("Ayla O'Neil"));
        QCOMPARE(rs->text(QStringLiteral("Campaign")), QString());
        QCOMPARE(rs->text(QStringLiteral("GameSystem")), QStringLiteral("Typed System"));
        QCOMPARE(rs->text(QStringLiteral("CharacterType")), QStringLiteral("Scout"));
        QVERIFY(!rs->field(QStringLiteral("PrefChSheet")).isValid());
        const QString created = rs->text(QStringLiteral("CreationDate"));
        QCOMPARE(rs->text(QStringLiteral("ModifiedDate")), created);
        QVERIFY(qAbs(DateFromText(created).secsTo(QDateTime::currentDateTime())) < 5);
        QCOMPARE(w->ChListBox->rowCount(), 1);
        QCOMPARE(w->ChListBox->selectedRow(), 0);
        const QString day = QLocale().toString(DateFromText(created).date(), QLocale::LongFormat);
        QCOMPARE(w->DateCreated->text(), QStringLiteral("Created ") + day);
        QCOMPARE(w->DateModified->text(), QStringLiteral("Modified ") + day);
        QVERIFY(script().requests().isEmpty());

        // Letter case makes another character.
        w->CNameField->setText(QStringLiteral("ayla o'neil"));
        w->SaveCoreData();
        QCOMPARE(count(QStringLiteral("CoreData")), 2);
    }

    // Saving a stored pair updates its type and game system. It keeps PrefChSheet and the creation
    // date, and sets the modified date to now.
    void saveStoredPair() {
        addCharacter(QStringLiteral("Kira"), QStringLiteral("Deep"), QStringLiteral("Major"),
                     QStringLiteral("Old"));
        open();
        w->CNameField->setText(QStringLiteral("Kira"));
        w->CampaignField->setText(QStringLiteral("Deep"));
        w->CTypeField->setText(QStringLiteral("Colonel"));
        w->SystemField->setEditText(QStringLiteral("Generic"));
        w->SaveButton->click();
        auto rs = characterDB().select(QStringLiteral("SELECT * FROM CoreData"));
        QCOMPARE(rs->recordCount(), 1);
        QCOMPARE(rs->text(QStringLiteral("CharacterType")), QStringLiteral("Colonel"));
        QCOMPARE(rs->text(QStringLiteral("GameSystem")), QStringLiteral("Generic"));
        QCOMPARE(rs->text(QStringLiteral("PrefChSheet")), QStringLiteral("Sheet"));
        QCOMPARE(rs->text(QStringLiteral("CreationDate")), QStringLiteral("2020-01-02 03:04:05"));
        QVERIFY(qAbs(DateFromText(rs->text(QStringLiteral("ModifiedDate")))
                         .secsTo(QDateTime::currentDateTime())) < 5);
        QVERIFY(w->DateCreated->text().startsWith(QStringLiteral("Created ")));
        QVERIFY(w->DateCreated->text().contains(QStringLiteral("2020")));
    }

    void saveEmptyName() {
        addCharacter(QStringLiteral("Kira"), QStringLiteral("Deep"));
        open();
        // Searching "nobody" empties the list first. A tooltip count of 0 afterwards shows that
        // the refused save did not refill it with Kira.
        w->SearchField->setText(QStringLiteral("nobody"));
        w->CampaignField->setText(QStringLiteral("Deep"));
        w->SaveCoreData();
        QCOMPARE(script().texts(), QStringList{"You must supply at least a character name."});
        QCOMPARE(script().requests().first().kind, Dialogs::Request::MessageSheet);
        QCOMPARE(script().requests().first().parent.data(), w.data());
        QCOMPARE(count(QStringLiteral("CoreData")), 1);
        QCOMPARE(w->ChListBox->toolTip(), QStringLiteral("Number of Entries Shown: 0"));
    }

    // A save refused for a cause the user can act on says the cause in
    // words after the database's error: another program holding the file,
    // a full disk.
    void saveRefusalToldByCause_data() {
        // "locked" has another connection hold a write lock with BEGIN IMMEDIATE, giving error 5.
        // "disk full" has the database fail the matching UPDATE itself, giving error 13.
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("cause");
        QTest::newRow("locked") << true << "Database Error: 5\n\ndatabase is locked" << QmTest::InUseCause;
        QTest::newRow("disk full") << false << "Database Error: 13\n\ndatabase or disk is full"
                                   << QmTest::DiskFullCause;
    }
    void saveRefusalToldByCause() {
        QFETCH(bool, locked);
        QFETCH(QString, error);
        QFETCH(QString, cause);
        addCharacter(QStringLiteral("Kira"), QStringLiteral("Deep"), QStringLiteral("Major"));
        open();
        const QStringList before = snapshot();
        w->CNameField->setText(QStringLiteral("Kira"));
        w->CampaignField->setText(QStringLiteral("Deep"));
        w->CTypeField->setText(QStringLiteral("Changed"));
        std::optional<QmTest::OtherConnection> other;
        if (locked) {
            // This lock stands until the connection is reset after the save, so the chooser's
            // UPDATE meets a held write lock.
            other.emplace(characterDB().databaseFile(), QStringLiteral("BEGIN IMMEDIATE;"));
            QVERIFY2(other->ok(), qPrintable(other->error()));
        } else {
            characterDB().setFaultPoint(QRegularExpression(QStringLiteral("^UPDATE CoreData")));
        }
        w->SaveCoreData();
        // Both forced faults are undone right after the save, before the checks read the database.
        characterDB().setFaultPoint({});
        other.reset();
        // The message is the database error, a blank line, then the cause in words.
        QCOMPARE(script().texts(), QStringList{error + QStringLiteral("\n\n") + cause});
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(snapshot(), before);
    }

    // A refused write is reported, rolled back and not shown as saved.
    void saveRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("trigger");
        // A name with no stored row takes the INSERT path, and the stored "Kira" takes the UPDATE
        // path. The temporary trigger aborts just that statement.
        QTest::newRow("insert") << "New"
                                << "INSERT";
        QTest::newRow("update") << "Kira"
                                << "UPDATE";
    }
    void saveRefused() {
        QFETCH(QString, name);
        QFETCH(QString, trigger);
        addCharacter(QStringLiteral("Kira"), QStringLiteral("Deep"), QStringLiteral("Major"));
        open();
        // With the list emptied here, any refill after the failed save would show rows once the
        // text below is blank.
        w->SearchField->setText(QStringLiteral("nobody"));
        run(QStringLiteral(
                "CREATE TEMP TRIGGER refuse BEFORE %1 ON CoreData BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(trigger));
        const QStringList before = snapshot();
        w->CNameField->setText(name);
        w->CampaignField->setText(QStringLiteral("Deep"));
        w->CTypeField->setText(QStringLiteral("Changed"));
        // An empty search text without a refill: a wrong refill after the failure would list rows.
        w->SearchField->blockSignals(true);
        w->SearchField->setText(QString());
        w->SearchField->blockSignals(false);
        w->SaveCoreData();
        QCOMPARE(script().requests().size(), 1);
        // A refused write is reported in a message box, not in the sheet used for a missing name.
        QCOMPARE(script().requests().first().kind, Dialogs::Request::MessageBox);
        QVERIFY(script().texts().first().startsWith(QStringLiteral("Database Error: ")));
        QVERIFY(script().texts().first().contains(QStringLiteral("refused")));
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(snapshot(), before);
        QCOMPARE(w->ChListBox->rowCount(), 0); // not refilled
        run(QStringLiteral("DROP TRIGGER refuse"));
    }

    // Stored game systems are listed in name order: Aether, Fate, Generic. Refilling them leaves
    // the text the user typed in place.
    void populateSystemField() {
        open();
        w->SystemField->setEditText(QStringLiteral("Typed"));
        run(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Fate', '')"));
        run(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Aether', '')"));
        w->PopulateSystemField();
        QCOMPARE(w->SystemField->count(), 3);
        QCOMPARE(w->SystemField->itemText(0), QStringLiteral("Aether"));
        QCOMPARE(w->SystemField->itemText(2), QStringLiteral("Generic"));
        QCOMPARE(w->SystemField->currentText(), QStringLiteral("Typed"));
    }

    void populateMissingRowKeepsForm() {
        open();
        w->CNameField->setText(QStringLiteral("Typed"));
        // With no row for the pair, the form keeps its typed name and the date label keeps its
        // caption.
        w->PopulateCoreDataFields(QStringLiteral("nowhere"), QStringLiteral("nobody"));
        QCOMPARE(w->CNameField->text(), QStringLiteral("Typed"));
        QCOMPARE(w->DateCreated->text(), QStringLiteral("Date Created"));
    }

    // Selecting Odo puts his campaign in the form. The campaign page then offers each distinct
    // campaign once and chooses the form's campaign. It lists that campaign's characters with
    // their types and reselects Odo. The search-all list is narrowed to the same campaign.
    void campaignPage() {
        addCharacter(QStringLiteral("Kira"), QStringLiteral("Deep"), QStringLiteral("Major"));
        addCharacter(QStringLiteral("Odo"), QStringLiteral("Deep"), QStringLiteral("Constable"));
        addCharacter(QStringLiteral("Picard"), QStringLiteral("Next"), QStringLiteral("Captain"));
        open();
        select(w->ChListBox, QStringLiteral("Odo"));
        QCOMPARE(w->CampaignField->text(), QStringLiteral("Deep"));
        w->TabPanel1->setCurrentIndex(1);
        QCOMPARE(w->CampaignPopup->count(), 2);
        QCOMPARE(w->CampaignPopup->currentText(), QStringLiteral("Deep"));
        QCOMPARE(sorted(column(w->CampListbox)), (QStringList{"Kira", "Odo"}));
        QCOMPARE(column(w->CampListbox, 1).value(column(w->CampListbox).indexOf("Odo")),
                 QStringLiteral("Constable"));
        QCOMPARE(w->CampListbox->cell(w->CampListbox->selectedRow(), 0), QStringLiteral("Odo"));
        QCOMPARE(sorted(column(w->ChListBox)), (QStringList{"Kira", "Odo"}));

        // Choosing a campaign fills both lists; a row shows in the form.
        w->CampaignPopup->setCurrentIndex(w->CampaignPopup->findText(QStringLiteral("Next")));
        QCOMPARE(column(w->CampListbox), QStringList{"Picard"});
        w->CampListbox->setSelectedRow(0);
        QCOMPARE(w->CNameField->text(), QStringLiteral("Picard"));
        QCOMPARE(w->CampaignField->text(), QStringLiteral("Next"));

        w->TabPanel1->setCurrentIndex(0);
        QCOMPARE(column(w->ChListBox), QStringList{"Picard"});
        QCOMPARE(w->ChListBox->selectedRow(), 0);

        // A form campaign that nobody has: no campaign chosen.
        w->CampaignField->setText(QStringLiteral("Unknown"));
        w->TabPanel1->setCurrentIndex(1);
        QCOMPARE(w->CampaignPopup->currentIndex(), -1);
    }

    void deleteCharacter_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QStringList>("messages");
        const QString question = QStringLiteral("Are you sure you want to delete this character?");
        // Each row gives the queued answer, whether a character is selected first, whether it ends
        // up deleted, and the expected message texts. With nothing selected, the question is still
        // asked, then a second message says nothing was deleted.
        QTest::newRow("yes") << "Yes" << true << true << QStringList{question};
        QTest::newRow("no") << "No" << true << false << QStringList{question};
        QTest::newRow("nothing selected")
            << "Yes" << false << false
            << QStringList{question, QStringLiteral("Nothing was selected. No character was deleted.")};
    }
    void deleteCharacter() {
        QFETCH(QString, answer);
        QFETCH(bool, selected);
        QFETCH(bool, deleted);
        QFETCH(QStringList, messages);
        // The quote in the name checks that the delete handles it in every table.
        addFullCharacter(QStringLiteral("Kira O'Nerys"), QStringLiteral("Deep"));
        addFullCharacter(QStringLiteral("Odo"), QStringLiteral("Deep"));
        open();
        if (selected)
            select(w->ChListBox, QStringLiteral("Kira O'Nerys"));
        const QStringList before = snapshot();
        script().queue(answer);
        w->DeleteButton->click();
        QCOMPARE(script().texts(), messages);
        // The first request is always the question: its explanation, its Yes and No buttons, and
        // the chooser as parent.
        const Dialogs::Request &ask = script().requests().first();
        QCOMPARE(
            ask.explanation,
            QStringLiteral("Deleting the character will also delete any associated journals and images."));
        QCOMPARE(ask.buttons, (QStringList{"Yes", "No"}));
        QCOMPARE(ask.parent.data(), w.data());
        if (!deleted) {
            QCOMPARE(snapshot(), before);
            QCOMPARE(w->ChListBox->rowCount(), 2);
            return;
        }
        // Every table loses only the chosen character's rows; Odo's remain in each.
        for (const char *table : {"CoreData", "CharacterData", "Images", "Journals"}) {
            QCOMPARE(count(QLatin1String(table), QStringLiteral("Kira O'Nerys")), 0);
            QVERIFY(count(QLatin1String(table), QStringLiteral("Odo")) > 0);
        }
        QCOMPARE(column(w->ChListBox), QStringList{"Odo"});
        QCOMPARE(w->ChListBox->toolTip(), QStringLiteral("Number of Entries Shown: 2"));
        QVERIFY(!characterDB().inTransaction());
    }

    // Any refused delete rolls the whole character back and keeps its row.
    void deleteRefused_data() {
        QTest::addColumn<QString>("table");
        for (const char *table : {"CoreData", "CharacterData", "Images", "Journals"})
            QTest::newRow(table) << table;
    }
    // A trigger on any one of the four tables aborts the whole delete. Every table keeps its rows,
    // no transaction is left open, the list still shows Kira, and one message carries the
    // trigger's text.
    void deleteRefused() {
        QFETCH(QString, table);
        addFullCharacter(QStringLiteral("Kira"), QStringLiteral("Deep"));
        open();
        select(w->ChListBox, QStringLiteral("Kira"));
        run(QStringLiteral(
                "CREATE TEMP TRIGGER refuse BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, 'kept'); END")
                .arg(table));
        const QStringList before = snapshot();
        script().queue(QStringLiteral("Yes"));
        w->DeleteCharacter();
        QCOMPARE(snapshot(), before);
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(column(w->ChListBox), QStringList{"Kira"});
        QCOMPARE(script().texts().size(), 1);
        QVERIFY(script().texts().first().contains(QStringLiteral("kept")));
        run(QStringLiteral("DROP TRIGGER refuse"));
    }

    // Removing the row must not select a neighbour: that would show, and a
    // second Delete would remove, a character the user never chose.
    void deleteLeavesNothingSelected_data() {
        QTest::addColumn<bool>("campaignPage");
        QTest::addColumn<QString>("victim");
        for (const bool page : {false, true})
            for (const char *name : {"Ann", "Bob", "Cid"})
                QTest::addRow("%s, %s", page ? "campaign page" : "search all", name) << page << name;
    }
    // Each data row picks the list page and which of three rows to delete: first, middle or last.
    // The distinct creation dates make each character's date labels differ, so a form silently
    // refilled from a neighbour would be caught.
    void deleteLeavesNothingSelected() {
        QFETCH(bool, campaignPage);
        QFETCH(QString, victim);
        addCharacter(QStringLiteral("Ann"), QStringLiteral("Deep"), {}, {},
                     QStringLiteral("2020-01-01 10:00:00"));
        addCharacter(QStringLiteral("Bob"), QStringLiteral("Deep"), {}, {},
                     QStringLiteral("2021-02-02 10:00:00"));
        addCharacter(QStringLiteral("Cid"), QStringLiteral("Deep"), {}, {},
                     QStringLiteral("2022-03-03 10:00:00"));
        open();
        if (campaignPage) {
            // The hidden list keeps a selection of its own.
            select(w->ChListBox, QStringLiteral("Ann"));
            w->TabPanel1->setCurrentIndex(1);
        }
        select(campaignPage ? w->CampListbox : w->ChListBox, victim);
        const QString created = w->DateCreated->text();
        const QString modified = w->DateModified->text();
        script().queue(QStringLiteral("Yes"));
        w->DeleteButton->click();
        QCOMPARE(count(QStringLiteral("CoreData"), victim), 0);
        QCOMPARE(w->ChListBox->selectedRow(), -1);
        QCOMPARE(w->CampListbox->selectedRow(), -1);
        // The form and both date labels still show the deleted character.
        QCOMPARE(w->CNameField->text(), victim);
        QCOMPARE(w->DateCreated->text(), created);
        QCOMPARE(w->DateModified->text(), modified);

        // A second Delete with nothing selected only reports that fact, leaving the other two
        // characters stored.
        script().queue(QStringLiteral("Yes"));
        w->DeleteButton->click();
        QCOMPARE(script().texts().last(), QStringLiteral("Nothing was selected. No character was deleted."));
        QCOMPARE(count(QStringLiteral("CoreData")), 2);
    }

    // Kira is selected on the search-all page and Odo of "Deep" on the campaign page. Delete takes
    // the campaign page's pair, leaving Kira and the Odo of "Other" with both his journals.
    void deleteOnCampaignPageTakesItsSelection() {
        addFullCharacter(QStringLiteral("Kira"), QStringLiteral("Deep"));
        addFullCharacter(QStringLiteral("Odo"), QStringLiteral("Deep"));
        addFullCharacter(QStringLiteral("Odo"), QStringLiteral("Other"));
        open();
        select(w->ChListBox, QStringLiteral("Kira"));
        w->TabPanel1->setCurrentIndex(1);
        select(w->CampListbox, QStringLiteral("Odo"));
        QCOMPARE(w->CNameField->text(), QStringLiteral("Odo"));
        QCOMPARE(w->ChListBox->cell(w->ChListBox->selectedRow(), 0), QStringLiteral("Kira"));
        script().queue(QStringLiteral("Yes"));
        w->DeleteButton->click();
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("Kira")), 1);
        QCOMPARE(count(QStringLiteral("Journals"), QStringLiteral("Odo")), 2); // the other campaign's Odo
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("Odo")), 1);
        QCOMPARE(column(w->CampListbox), QStringList{"Kira"});
        QCOMPARE(column(w->ChListBox), QStringList{"Kira"});
    }

    // The App instance records a quit request when the chooser closes. The window then destroys
    // itself, so the guarded pointer turns null and existing() no longer finds a chooser.
    void closingQuits() {
        App app;
        open();
        w->show();
        QVERIFY(!app.quitRequested());
        w->close();
        QVERIFY(app.quitRequested());
        QTRY_VERIFY_WITH_TIMEOUT(!w,
                                 QmTest::HangGuardMs); // closed for good: a later request builds a new window
        QVERIFY(!ChooserWindow::existing());
    }
};

QM_TEST_MAIN(TestChooserWindow)
#include "tst_chooserwindow.moc"
