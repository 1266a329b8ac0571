// Writing several stored characters into one group file.
#include "GroupFixture.h"
#include "model/transfer/GroupFile.h"
#include "transfer/ExportGroupWindow.h"
#include "transfer/TransferList.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <memory>

using namespace Fixture;
using namespace Group;

namespace {

// Turns each top-level row into its cells joined by '|', in column order and in the list's current
// order, so one string such as "Bren|Blue 100%|Mage|Rune_Craft" checks a whole row at once.
QStringList shownRows(const TransferList *list) {
    QStringList rows;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < list->columnCount(); ++column)
            cells.append(list->topLevelItem(row)->text(column));
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

// Sets the selection of every row from its first column: rows named in the list are selected and
// all others deselected, so a call replaces any earlier selection rather than adding to it.
void selectNames(TransferList *list, const QStringList &names) {
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        list->topLevelItem(row)->setSelected(names.contains(list->topLevelItem(row)->text(0)));
}

// Lists a node's child element names in order; a child with a portrait attribute gets '*' and that
// value appended, so a portrait image reads as "image*t" and an ordinary element as its bare name.
QStringList childNames(const XmlNode &node) {
    QStringList names;
    for (const XmlNode &child : node.childElements())
        names.append(child.name() + (child.hasAttribute(QStringLiteral("portrait"))
                                         ? QLatin1Char('*') + child.attribute(QStringLiteral("portrait"))
                                         : QString()));
    return names;
}

// Three characters: Ayla (full), Bren (document only), Cato (core data only).
void storeThree() {
    // Ayla comes from the fixture's full character, and her campaign is the one with quotes in it
    // that the unreadable-journal row names.
    storeCharacter();
    storeCore(QStringLiteral("Bren"), QStringLiteral("Blue 100%"));
    // Bren's type and game system give the type and game-system search rows something to find; the
    // underscore in "Rune_Craft" is the one the wildcard row relies on.
    exec(QStringLiteral("UPDATE CoreData SET CharacterType = 'Mage', GameSystem = 'Rune_Craft' "
                        "WHERE CharacterName = 'Bren'"));
    // The document is bound as ?1, so its text goes in exactly as documentText makes it; the
    // export test later compares it whole.
    exec(QStringLiteral(
             "INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES ('Bren', 'Blue 100%', ?1)"),
         {documentText(QStringLiteral("Bren"), QStringLiteral("Blue 100%"))});
    storeCore(QStringLiteral("Cato"), QStringLiteral("Red Hills"));
}

} // namespace

// Each test stores its own characters in a fresh database and drives a real ExportGroupWindow;
// dialogs are answered through a ScriptedScope, so a dialog no test queued fails the test.
class GroupExportTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init before every test function and before every data row, so no row sees
    // characters or tables left by another.
    void init() { QmTest::useFreshDatabase(); }

    // The expected geometry shows the list and the buttons following the window: growing it by 200
    // by 100 widens the list by 200 and makes it 100 taller, moves Export by the same 200 and 100,
    // and keeps Cancel at x 20.
    void windowAndControls() {
        ExportGroupWindow window;
        QCOMPARE(window.objectName(), QStringLiteral("ExportGroupWindow"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Export Multiple Characters"));
        QCOMPARE(window.Label1->text(), QStringLiteral("Select Mutiple Entries"));
        QCOMPARE(window.Label2->text(), QStringLiteral("Filter by:"));
        QCOMPARE(window.SaveButton->text(), QStringLiteral("Export"));
        QVERIFY(window.SaveButton->isDefault());
        QCOMPARE(window.CancelButton->text(), QStringLiteral("Cancel"));
        QCOMPARE(window.FilterPopup->count(), 4);
        QCOMPARE(window.FilterPopup->currentText(), QStringLiteral("Character Name"));
        QCOMPARE(window.MainList->headerItem()->text(3), QStringLiteral("Game System"));
        QCOMPARE(window.MainList->selectionMode(), QAbstractItemView::ExtendedSelection);
        for (const char *name :
             {"Label1", "Label2", "FilterPopup", "SearchField", "MainList", "SaveButton", "CancelButton"})
            QVERIFY2(window.findChild<QWidget *>(QLatin1String(name)), name);

        window.show();
        QCOMPARE(window.MainList->geometry(), QRect(0, 105, 500, 343));
        QCOMPARE(window.SaveButton->geometry(), QRect(400, 460, 80, 20));
        window.resize(700, 600);
        // Lets the resize take effect before the geometry is read.
        QCoreApplication::processEvents();
        QCOMPARE(window.MainList->geometry(), QRect(0, 105, 700, 443));
        QCOMPARE(window.SaveButton->geometry(), QRect(600, 560, 80, 20));
        QCOMPARE(window.CancelButton->geometry(), QRect(20, 560, 80, 20));
        QCOMPARE(window.SearchField->geometry(), QRect(182, 73, 298, 22));
    }

    // The filter column is the popup's index: 0 name, 1 campaign, 2 type, 3 game system, as the
    // rows use them. Per the row names, '%' and '_' in the text act as wildcards, a quote in the
    // text must not break the search, and letter case is ignored.
    void search_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("everything") << 0 << "" << QStringList{"Ayla O'Neil", "Bren", "Cato"};
        QTest::newRow("name, any case") << 0 << "AYLA" << QStringList{"Ayla O'Neil"};
        QTest::newRow("name with a quote") << 0 << "a O'N" << QStringList{"Ayla O'Neil"};
        QTest::newRow("campaign") << 1 << "Hills" << QStringList{"Ayla O'Neil", "Cato"};
        QTest::newRow("percent is a wildcard") << 1 << "%" << QStringList{"Ayla O'Neil", "Bren", "Cato"};
        QTest::newRow("type") << 2 << "mag" << QStringList{"Bren"};
        QTest::newRow("underscore is a wildcard") << 3 << "Rune_" << QStringList{"Bren"};
        QTest::newRow("nothing found") << 3 << "Nowhere" << QStringList{};
    }
    // Sorted before comparing, because this test checks which rows are shown and not their order;
    // the tool tip must report the same count as the rows.
    void search() {
        QFETCH(int, filter);
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        storeThree();
        ExportGroupWindow window;
        // Before any filter is set, the window lists all three stored characters.
        QCOMPARE(window.MainList->topLevelItemCount(), 3);
        QCOMPARE(window.MainList->toolTip(), QStringLiteral("Number of Entries Shown: 3"));
        window.FilterPopup->setCurrentIndex(filter);
        window.SearchField->setText(text);
        QStringList shown;
        for (int row = 0; row < window.MainList->topLevelItemCount(); ++row)
            shown.append(window.MainList->topLevelItem(row)->text(0));
        shown.sort();
        QCOMPARE(shown, names);
        QCOMPARE(window.MainList->toolTip(),
                 QStringLiteral("Number of Entries Shown: ") + QString::number(names.size()));
    }

    // Pins when the list is refilled and what a refill keeps: the selection, the heading order,
    // and a fresh read of the database.
    void refillRules() {
        storeThree();
        ExportGroupWindow window;
        QVERIFY(shownRows(window.MainList).contains(QStringLiteral("Bren|Blue 100%|Mage|Rune_Craft")));
        selectNames(window.MainList, {QStringLiteral("Cato")});
        // Another filter row alone refills nothing; typing does, and drops
        // the selection.
        window.FilterPopup->setCurrentIndex(1);
        // Cato stays selected, which shows that changing the filter row alone did not refill the
        // list.
        QCOMPARE(window.MainList->selectedItems().size(), 1);
        window.SearchField->setText(QStringLiteral("e"));
        QCOMPARE(window.MainList->selectedItems().size(), 0);

        // After a click on a heading every refill keeps that order.
        window.MainList->header()->sectionClicked(0);
        // The first click on the name heading sorts ascending and the second descending; clearing
        // the search then refills the list, and the refill keeps descending order, with Cato first
        // and Ayla third.
        window.MainList->header()->sectionClicked(0); // descending
        window.SearchField->setText(QString());
        QCOMPARE(window.MainList->topLevelItem(0)->text(0), QStringLiteral("Cato"));
        QCOMPARE(window.MainList->topLevelItem(2)->text(0), QStringLiteral("Ayla O'Neil"));

        // With no characters left, clearing the search keeps the list.
        exec(QStringLiteral("DELETE FROM CoreData"));
        // Typing and then clearing reads the database again: after the delete the list holds 0
        // rows, and after Dara is stored while "x" is still typed, clearing shows exactly 1.
        window.SearchField->setText(QStringLiteral("x"));
        window.SearchField->setText(QString());
        QCOMPARE(window.MainList->topLevelItemCount(), 0);
        window.SearchField->setText(QStringLiteral("x"));
        storeCore(QStringLiteral("Dara"), QStringLiteral("C"));
        window.SearchField->setText(QString());
        QCOMPARE(window.MainList->topLevelItemCount(), 1);
    }

    // The file follows the list's order, not the order of names: descending by name puts Bren
    // before Ayla. The 5000-byte file already at the path must be replaced whole, or the parse
    // would fail on the leftover bytes.
    void exportsSelectedInListOrder() {
        storeThree();
        ExportGroupWindow window;
        window.MainList->header()->sectionClicked(0);
        window.MainList->header()->sectionClicked(0); // Bren before Ayla
        selectNames(window.MainList, {QStringLiteral("Ayla O'Neil"), QStringLiteral("Bren")});
        const QString path = writeFile(QStringLiteral("group.xml"), QByteArray(5000, 'x'));
        // The queued path answers the one save dialog; any other dialog would fail the test.
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        window.SaveButton->click();
        QCOMPARE(dialogs->messages(), QStringList());
        QCOMPARE(dialogs->requests().size(), 1);
        const Dialogs::Request &asked = dialogs->requests().first();
        QCOMPARE(asked.kind, Dialogs::Request::SaveFile);
        QCOMPARE(asked.fileTypes, QStringLiteral("XML Document"));
        QCOMPARE(asked.suggestedName, QStringLiteral("Group Export"));
        // Exporting leaves both rows selected.
        QCOMPARE(window.MainList->selectedItems().size(), 2);

        const XmlDocument file = XmlDocument::parseFile(path);
        QCOMPARE(file.root().name(), QStringLiteral("root"));
        QVERIFY(!file.root().hasAttribute(QStringLiteral("version")));
        // A child count of 2 shows that nothing, not even whitespace text, is written between the
        // two character elements.
        QCOMPARE(file.root().childCount(), 2); // nothing between the characters
        const QList<XmlNode> characters = file.xpath(QStringLiteral("/root/character"));
        QCOMPARE(characters.size(), 2);
        QCOMPARE(characters[0].firstChildElement(QStringLiteral("name")).textContent(),
                 QStringLiteral("Bren"));
        // Bren has a stored document but no journals or pictures, so only the document's five
        // elements appear.
        QCOMPARE(childNames(characters[0]),
                 QStringList({"name", "gamesystem", "type", "campaign", "datablock"}));
        const QStringList ayla = childNames(characters[1]);
        // Ayla's first seven children are her document's five elements and her two journals; of
        // the two children after those, exactly one is an image whose portrait attribute is "t".
        QCOMPARE(ayla.mid(0, 7),
                 QStringList({"name", "gamesystem", "type", "campaign", "datablock", "journal", "journal"}));
        QCOMPARE(QStringList(ayla.mid(7)).join(QLatin1Char(',')).count(QStringLiteral("image*t")), 1);
        QCOMPARE(ayla.size(), 9);
        // The stored document is carried whole, whitespace included.
        QCOMPARE(characters[0].toString(),
                 XmlDocument::parse(documentText(QStringLiteral("Bren"), QStringLiteral("Blue 100%")))
                     .root()
                     .toString());
    }

    // A write that fails partway is reported and leaves the earlier file whole.
    void writeFailureKeepsEarlierFile() {
        // A failed save must be told once and must leave the file at the chosen path as it was.
        storeThree();
        ExportGroupWindow window;
        selectNames(window.MainList, {QStringLiteral("Ayla O'Neil")});
        const QString path = writeFile(QStringLiteral("group.xml"), "earlier");
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        {
            // Held only for the click by the block's scope, so the checks that follow run without
            // the limit.
            QmTest::FileSizeLimit limit(64);
            window.SaveButton->click();
        }
        const QStringList told = dialogs->messages();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith(QStringLiteral("Error saving the entry.\n")),
                 qPrintable(told.first()));
        // "earlier" is still there, so the failed write never replaced the chosen file.
        QCOMPARE(readFile(path), QByteArray("earlier"));
    }

    // Calls SaveCharacters directly with nothing selected, at a path where no file exists yet; the
    // export still writes a root element with no children.
    void nothingSelectedWritesEmptyRoot() {
        storeThree();
        ExportGroupWindow window;
        const QString path = homePath(QStringLiteral("empty.xml"));
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        window.SaveCharacters();
        const XmlDocument file = XmlDocument::parseFile(path);
        QCOMPARE(file.root().name(), QStringLiteral("root"));
        QCOMPARE(file.root().childCount(), 0);
    }

    // A journal run that has only b set is written with f empty and s "0", while its own b and
    // text are kept.
    void journalWithoutFontOrSize() {
        storeCore(QStringLiteral("Eda"), QStringLiteral("C"));
        exec(QStringLiteral("INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES ('Eda', "
                            "'C', '<character><name>Eda</name></character>')"));
        exec(QStringLiteral(
            "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES ('Eda', 'C', 'Bare', "
            "'<journal name=\"Bare\"><sr b=\"t\">Plain</sr></journal>')"));
        ExportGroupWindow window;
        selectNames(window.MainList, {QStringLiteral("Eda")});
        const QString path = homePath(QStringLiteral("bare.xml"));
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        window.SaveCharacters();
        const QList<XmlNode> runs = XmlDocument::parseFile(path).xpath(QStringLiteral("//journal/sr"));
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].attribute(QStringLiteral("f")), QString());
        QCOMPARE(runs[0].attribute(QStringLiteral("s")), QStringLiteral("0"));
        QCOMPARE(runs[0].attribute(QStringLiteral("b")), QStringLiteral("t"));
        QCOMPARE(runs[0].textContent(), QStringLiteral("Plain"));
    }

    // A character whose stored document or journal cannot be read is left
    // out and named; every other one is written, and the file reads back.
    void unreadableCharactersAreLeftOut_data() {
        // Each row breaks one character's stored data; the message names the character and
        // campaign, then a number and the reader's text.
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        // 300 nested a elements inside character make a document 301 levels deep, past the
        // 256-level limit in the expected message.
        const QString deep = QStringLiteral("<a>").repeated(300) + QStringLiteral("</a>").repeated(300);
        QTest::newRow("document not well-formed")
            << "Bren"
            << "UPDATE CharacterData SET XMLData = '<character><name>' WHERE CharacterName = 'Bren'"
            << "Bren, Blue 100% (77: Premature end of data in tag name line 1)";
        QTest::newRow("document nested too deep")
            << "Bren"
            << "UPDATE CharacterData SET XMLData = '<character>" + deep +
                   "</character>' WHERE CharacterName = 'Bren'"
            << "Bren, Blue 100% (1: The document is nested deeper than 256 levels)";
        // LIKE 'Red%' picks Ayla's journal through her campaign, whose quotes must then appear
        // unchanged in the message.
        QTest::newRow("journal not well-formed")
            << "Ayla O'Neil"
            << "UPDATE Journals SET XMLData = '<journal><sr>' WHERE Title = 'Deeds' AND Campaign LIKE 'Red%'"
            << "Ayla O'Neil, Red \"Hills\" (77: Premature end of data in tag sr line 1)";
    }
    // Dara is a fourth full character, so one broken character still leaves others to write. The
    // file must read back through ListGroupFile with every selected name except the broken one.
    void unreadableCharactersAreLeftOut() {
        QFETCH(QString, character);
        QFETCH(QString, sql);
        QFETCH(QString, message);
        storeThree();
        storeCharacter(QStringLiteral("Dara"), QStringLiteral("Green"));
        exec(sql);
        ExportGroupWindow window;
        selectNames(window.MainList,
                    {QStringLiteral("Ayla O'Neil"), QStringLiteral("Bren"), QStringLiteral("Dara")});
        // An earlier file sits at the path; because this export goes ahead, the read-back proves
        // it was replaced.
        const QString path = writeFile(QStringLiteral("earlier.xml"), "earlier");
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        window.SaveCharacters();
        QCOMPARE(dialogs->messages(),
                 QStringList{QStringLiteral("These characters could not be read and were not exported: ") +
                             message + QLatin1Char('.')});
        const TransferResult<QList<GroupEntry>> listed = ListGroupFile(path);
        QVERIFY(listed.ok());
        QStringList names;
        for (const GroupEntry &entry : *listed.value)
            names.append(entry.name);
        names.sort();
        QStringList expected{QStringLiteral("Ayla O'Neil"), QStringLiteral("Bren"), QStringLiteral("Dara")};
        expected.removeOne(character);
        QCOMPARE(names, expected);
    }

    // Every other failure while gathering ends the export with no file
    // written, whether or not a file was chosen.
    void refusals_data() {
        // The breakage column is a keyword handled in the test, or SQL run as it stands; the
        // message column is a regular expression anchored at both ends.
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<bool>("chooseFile");
        QTest::addColumn<QString>("message");
        // Cato has only core data, so selecting him stops the export with his name, and the
        // cancelled row shows the same message comes whether or not a file was chosen.
        QTest::newRow("no document") << "no document" << true
                                     << "^You must enter data for Cato first\\. Data Export Failed\\.$";
        QTest::newRow("no document, dialog cancelled")
            << "no document" << false << "^You must enter data for Cato first\\. Data Export Failed\\.$";
        // The window is built first, so Bren is still listed when his document is deleted.
        QTest::newRow("deleted since listed")
            << "deleted" << true << "^You must enter data for Bren first\\. Data Export Failed\\.$";
        // The pattern allows Ayla or Bren because either read may be the one that fails; both come
        // from the shadowed table.
        QTest::newRow("query fails")
            << "query" << true
            << "^There is an error in this SQL Statement: SELECT XMLData FROM CharacterData WHERE "
               "CharacterName = '(Ayla O''Neil|Bren)' AND Campaign = '.*'\n\nThe character database lacks a "
               "table or column .*$";
        // A read that fails stops the export too, however far it got.
        QTest::newRow("lock held by another program")
            << "lock" << true
            << "^Another program is using the character database\\. Close that program and try again\\.$";
        // With Journals renamed, the document reads succeed and the journal read is the one that
        // fails.
        QTest::newRow("journals renamed away")
            << "ALTER TABLE Journals RENAME TO Gone" << true
            << "^There is an error in this SQL Statement: SELECT .* FROM Journals WHERE .*'Ayla O''Neil'.*"
               "\n\nDatabase Error: 1\n\nno such table: Journals\n\nThe character database lacks a table or "
               "column .*$";
        // The picture query fails with SQLite's "integer overflow" error after it has started on
        // Ayla's pictures.
        QTest::newRow("pictures failing midway")
            << PicturesFailingAtFace << true
            << "^There is an error in this SQL Statement: SELECT Title, Portrait, ImageData FROM Images "
               "WHERE .*'Ayla O''Neil'.*\n\nDatabase Error: 1\n\ninteger overflow$";
    }
    void refusals() {
        QFETCH(QString, breakage);
        QFETCH(bool, chooseFile);
        QFETCH(QString, message);
        storeThree();
        ExportGroupWindow window;
        QStringList selected{QStringLiteral("Ayla O'Neil"), QStringLiteral("Bren")};
        // Each breakage is applied after the window is built, so the list still shows what was
        // stored when it was made.
        if (breakage == QStringLiteral("no document"))
            selected.append(QStringLiteral("Cato"));
        else if (breakage == QStringLiteral("deleted"))
            exec(QStringLiteral("DELETE FROM CharacterData WHERE CharacterName = 'Bren'"));
        else if (breakage == QStringLiteral("query"))
            exec(QStringLiteral("CREATE TEMP TABLE CharacterData (x)")); // hides the real one
        else if (breakage != QStringLiteral("lock"))
            exec(breakage);
        // Built for every row, but the lock is taken only for the "lock" row, before the export
        // starts.
        OtherProgram other;
        if (breakage == QStringLiteral("lock"))
            QVERIFY(other.hold());
        selectNames(window.MainList, selected);
        const QString path = writeFile(QStringLiteral("earlier.xml"), "earlier");
        Dialogs::ScriptedScope dialogs;
        // An empty answer stands for a cancelled save dialog.
        dialogs->queue(chooseFile ? path : QString());
        window.SaveCharacters();
        const QStringList told = dialogs->messages();
        QCOMPARE(told.size(), 1);
        QVERIFY2(QRegularExpression(message).match(told.first()).hasMatch(), qPrintable(told.first()));
        // The message must be shown over the export window, not with no parent.
        QCOMPARE(dialogs->requests().first().parent.data(), &window);
        // No refusal may touch the earlier file, even after a file was chosen.
        QCOMPARE(readFile(path), QByteArray("earlier"));
    }

    // Made on the heap because Cancel is expected to hide the window and have it deleted later;
    // sending the deferred deletes runs that deletion, so the guarded pointer becomes null.
    void cancelCloses() {
        auto *window = new ExportGroupWindow;
        QPointer<ExportGroupWindow> alive(window);
        window->show();
        window->CancelButton->click();
        QVERIFY(!window->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
    }
};

// The macro prepares the environment, makes the QApplication, installs the dialogs that fail
// unscripted requests, and then runs the test object.
QM_TEST_MAIN(GroupExportTest)
#include "tst_groupexport.moc"
