// The style-sheet library and its info dialog: adding a sheet for a game
// system under a new or an existing name, exporting and removing by name.
#include "LibraryFixture.h"
#include "core/Dialogs.h"
#include "library/ARESSWindow.h"
#include "library/XSLInfoWindow.h"
#include "model/sheet/SheetRender.h"
#include "model/xml/Xml.h"
#include "support/OutsideXml.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using namespace Library;

namespace {

// A sheet name holding both a single and a double quote, stored for Alpha in init. The export
// tests show how each quote is handled: the single quote is doubled in an SQL literal, and the
// double quotes become underscores in a suggested file name.
const QString Quoted = QStringLiteral("O'Brien \"Sheet\"");
// The smallest stylesheet used here. Its only text is one space inside xsl:text, which a parse
// that drops blank text must still keep, so the info dialog's document can be checked against it.
const QByteArray Sheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "  <xsl:template match=\"/\"><p><xsl:text> </xsl:text></p></xsl:template>\n</xsl:stylesheet>\n";

// Every stored sheet, ordered by name and then by game system, so comparisons do not depend on
// insertion order. The expected lists in these tests write each row as name|system|data, with the
// three columns joined by a bar.
QStringList sheets() {
    return rows(QStringLiteral(
        "SELECT SheetName, GameSystem, XSLData FROM ExportXSL ORDER BY SheetName, GameSystem"));
}

// Pairs each place with the caption at the same index, so captions must have at least as many
// entries as places. Each place holds the control, its expected object name, the caption read from
// the widget when the list was built, and its exact geometry relative to its parent.
void checkPlaces(const QList<std::tuple<QWidget *, QString, QString, QRect>> &places,
                 const QStringList &captions) {
    for (int i = 0; i < places.size(); ++i) {
        const auto &[control, name, caption, place] = places[i];
        QCOMPARE(control->objectName(), name);
        QCOMPARE(caption, captions[i]);
        // Compared exactly, so any change to the layout, margins included, fails here.
        QCOMPARE(control->geometry(), place);
    }
}

} // namespace

// Each test runs on a fresh database that init seeds with three game systems and four sheets.
// Windows are found through openWindows rather than kept in members, so cleanup can delete
// whatever a test left open, even after a check failed midway.
class StyleSheetsTest : public QObject {
    Q_OBJECT

    ARESSWindow *open() {
        // The window has no parent and is not deleted here. A test either sees it close through
        // closedAndGone or leaves it to cleanup.
        auto *window = new ARESSWindow;
        window->show();
        return window;
    }

    // The info dialog that adding `file` opens from `library`.
    XSLInfoWindow *addFile(ARESSWindow *library, const QByteArray &file = Sheet) {
        // While this scope lives, the file request made by the add button is answered with the
        // queued path. The scope ends on return, so messages the info dialog shows later are not
        // collected by it.
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(writeFile(QStringLiteral("sheet.xsl"), file));
        // The lookup right after the click relies on the info dialog already being open when
        // click() returns.
        library->ASSButton->click();
        // value(0) is null when no dialog opened, so callers check the result before using it.
        return openWindows<XSLInfoWindow>().value(0);
    }

private slots:
    // Game systems are inserted out of alphabetical order, so the sorted game system list shows
    // that sorting takes place. The sheets give Compact to both Generic and Zeta, one Generic
    // sheet to Generic, and the quoted name to Alpha, bound as ?1 rather than spelled out in the
    // SQL. Their data, g, gc, zc and aq, are short markers that tell which row an exported file
    // came from.
    void init() {
        QmTest::useFreshDatabase();
        exec(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Generic', ''), ('Zeta', "
                            "''), ('Alpha', '')"));
        exec(QStringLiteral("INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES ('Generic', "
                            "'Generic', 'g'), ('Compact', 'Generic', "
                            "'gc'), ('Compact', 'Zeta', 'zc'), (?1, 'Alpha', 'aq')"),
             {Quoted});
    }
    // Both kinds of window are deleted, so none of them turns up in the next test's openWindows
    // lookups.
    void cleanup() {
        qDeleteAll(openWindows<XSLInfoWindow>());
        qDeleteAll(openWindows<ARESSWindow>());
    }

    void laysOutBothWindows() {
        ARESSWindow *library = open();
        QCOMPARE(library->objectName(), QStringLiteral("ARESSWindow"));
        QCOMPARE(library->windowTitle(), QStringLiteral("Add, Remove, and Export SS"));
        // Fixed pixel sizes; a change to the form's layout must update these numbers and the
        // places below together.
        QCOMPARE(library->size(), QSize(399, 164));
        QVERIFY(!library->isModal());
        QVERIFY(library->ASSButton->isDefault());
        // One item per row, sorted by name, so Compact appears twice and the quoted name sorts
        // after Generic.
        QCOMPARE(items(library->StyleSheetPopup), QStringList({"Compact", "Compact", "Generic", Quoted}));
        // Nothing is selected when the window opens. The export and remove tests rely on this for
        // their nothing-chosen rows, where findText of an empty string gives -1.
        QCOMPARE(library->StyleSheetPopup->currentIndex(), -1);
        // The popup's expected caption is empty because a combo box has no caption of its own.
        checkPlaces(
            {{library->GroupBox1, "GroupBox1", library->GroupBox1->title(), {20, 14, 359, 130}},
             {library->Label1, "Label1", library->Label1->text(), {27, 43, 100, 20}},
             {library->StyleSheetPopup, "StyleSheetPopup", "", {27, 75, 176, 20}},
             {library->ASSButton, "ASSButton", library->ASSButton->text(), {235, 75, 130, 20}},
             {library->ExportButton, "ExportButton", library->ExportButton->text(), {27, 107, 80, 20}},
             {library->RemoveButton, "RemoveButton", library->RemoveButton->text(), {123, 107, 80, 20}},
             {library->CancelButton, "CancelButton", library->CancelButton->text(), {285, 107, 80, 20}}},
            {"Add, Remove, Export Style Sheets", "Style Sheets:", "", "Add Style Sheet", "Export", "Remove",
             "Cancel"});

        // Adding the default sheet opens the info dialog, whose layout is checked the same way.
        XSLInfoWindow *info = addFile(library);
        QVERIFY(info);
        QCOMPARE(info->windowTitle(), QStringLiteral("Style Sheet Info"));
        QCOMPARE(info->size(), QSize(410, 176));
        QVERIFY(info->DoneButton->isDefault());
        // Editable with no completer, so a typed name is not completed into an existing one, which
        // Done would then replace instead of adding a new row.
        QVERIFY(info->SheetNameCombo->isEditable());
        QVERIFY(!info->SheetNameCombo->completer());
        // With this small font, Label3 may wrap, which is why its expected height below comes from
        // heightForWidth.
        QCOMPARE(info->Label3->font().pointSize(), 9);
        // The name combo's caption is its current text, empty when the dialog opens; the game
        // system popup has no caption. For Label3, if the wrapped text needs 32 pixels at width
        // 158, the expected height is 32; otherwise it stays 27.
        checkPlaces({{info->Label1, "Label1", info->Label1->text(), {20, 14, 158, 36}},
                     {info->GSPopup, "GSPopup", "", {190, 21, 200, 20}},
                     {info->Label2, "Label2", info->Label2->text(), {20, 62, 158, 34}},
                     {info->SheetNameCombo,
                      "SheetNameCombo",
                      info->SheetNameCombo->currentText(),
                      {190, 68, 200, 20}},
                     // taller where this platform's font needs it
                     {info->Label3,
                      "Label3",
                      info->Label3->text(),
                      {20, 100, 158, std::max(27, info->Label3->heightForWidth(158))}},
                     {info->DoneButton, "DoneButton", info->DoneButton->text(), {310, 136, 80, 20}},
                     {info->CancelButton, "CancelButton", info->CancelButton->text(), {20, 136, 80, 20}}},
                    {"Select Game System for which this applies", "", "Enter a name for this stylesheet", "",
                     "Or choose existing sheet to replace", "Done", "Cancel"});
    }

    // Three outcomes of choosing a file: a well-formed sheet opens the dialog, a cancelled request
    // does nothing, and a truncated sheet shows the parser's error with no dialog.
    void addOpensTheInfoDialogForAParsedSheet_data() {
        QTest::addColumn<QByteArray>("file"); // empty: the open dialog is cancelled
        QTest::addColumn<QString>("message");
        QTest::newRow("sheet") << Sheet << "";
        QTest::newRow("open cancelled") << QByteArray() << "";
        // Only the start tag is given, so the parser reaches the end of input inside the element.
        // The expected text is the parser's error as the window passes it on.
        QTest::newRow("not well-formed") << QByteArray("<xsl:stylesheet>")
                                         << "Invalid Style sheet.\nXML Error number: 77: Premature end of "
                                            "data in tag stylesheet line 1 at 1, "
                                            "node 17.";
    }
    void addOpensTheInfoDialogForAParsedSheet() {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        // A QPointer becomes null when the window is deleted, so closedAndGone can be asked about
        // it without touching a freed object.
        QPointer<QWidget> library = open();
        const QStringList before = sheets();
        Dialogs::ScriptedScope dialogs;
        // An empty byte array queues a null path, the answer for a cancelled request. Otherwise
        // the bytes are written to sheet.xsl and that path is queued.
        dialogs->queue(file.isEmpty() ? QString() : writeFile(QStringLiteral("sheet.xsl"), file));
        static_cast<ARESSWindow *>(library.data())->ASSButton->click();
        // The file request names the XSL Stylesheet type in every row, the cancelled one included.
        QCOMPARE(dialogs->requests().value(0).fileTypes, QStringLiteral("XSL Stylesheet"));
        QCOMPARE(dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        // The library window stays open whatever the file held.
        QVERIFY(!closedAndGone(library));
        // Choosing a file never writes by itself; only Done in the info dialog stores a row.
        QCOMPARE(sheets(), before);
        const QList<XSLInfoWindow *> infos = openWindows<XSLInfoWindow>();
        // Only the well-formed sheet opens a dialog; the cancelled and refused rows end here.
        QCOMPARE(infos.size(), file == Sheet ? 1 : 0);
        if (infos.isEmpty())
            return;
        XSLInfoWindow *info = infos[0];
        // Game systems come sorted with none chosen, and the name combo stays empty until a system
        // is chosen.
        QCOMPARE(items(info->GSPopup), QStringList({"Alpha", "Generic", "Zeta"}));
        QCOMPARE(info->GSPopup->currentIndex(), -1);
        QCOMPARE(info->SheetNameCombo->count(), 0);
        // The dialog keeps a pointer to the library window that opened it.
        QCOMPARE(info->ParentWin.data(), library.data());
        // Parsed without keeping blank text; the text of xsl:text stays.
        QCOMPARE(info->xdoc.toString(),
                 XmlDocument::parseBytes(Sheet, XmlDocument::DropBlankText).toString());
        // The comparison above would also pass if both parses lost the space, so the xsl:text
        // content is looked for directly.
        QVERIFY(info->xdoc.toString().contains(QStringLiteral("<xsl:text> </xsl:text>")));
    }

    // A sheet past the bound is refused by name, unread: a sparse file of a
    // terabyte could not be read in the test's time.
    void aSheetPastTheBoundIsNotRead() {
        // The file sits in the test's home folder, under the base name that the message quotes.
        const QString path = homeFile(QStringLiteral("huge.xsl"));
        QFile file(path);
        // Resizing to 2^40 bytes, one terabyte, writes no data and makes a sparse file where the
        // file system allows it. The test stays quick only if the window checks the size before it
        // reads.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 40));
        file.close();
        QPointer<QWidget> library = open();
        const QStringList before = sheets();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        static_cast<ARESSWindow *>(library.data())->ASSButton->click();
        // The message carries the base name, not the full path, and states the bound of 16 MiB,
        // far below this file's size.
        QCOMPARE(dialogs->messages(),
                 QStringList{"The file \"huge.xsl\" is larger than 16 MiB and was not read."});
        // A refused file opens no dialog and writes no row.
        QVERIFY(openWindows<XSLInfoWindow>().isEmpty());
        QCOMPARE(sheets(), before);
        // Removed so that later tests do not find it in the home folder.
        QFile::remove(path);
    }

    // A stored sheet holds its entities' text, so it renders without its
    // document type; a sheet whose entities cannot be replaced is refused.
    void addReplacesEntitiesOrRefusesTheFile_data() {
        // The entity e is used both in an attribute and in text, while the sheet declares nothing
        // itself. Rows that add a document type give e its text.
        const QByteArray sheet =
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
            "  <xsl:template match=\"/\"><p title=\"&e;\">&e;</p></xsl:template>\n"
            "</xsl:stylesheet>\n";
        // This function declares no columns, so OutsideXml::addRows must declare file and accepted
        // and add its own rows, built from this sheet, before the rows below.
        OutsideXml::addRows("xsl:stylesheet", sheet);
        // The rules of a character file: an attribute of 1 MB from entities is
        // read, and too many attributes or a mark against the declaration are not.
        QTest::newRow("1 MB attribute from entities")
            << OutsideXml::withDoctype("xsl:stylesheet",
                                       "<!ENTITY e \"in&#160;side\">\n" + OutsideXml::laughs(),
                                       QByteArray(sheet).replace("<p ", "<p big=\"&l5;\" "))
            << true;
        // Two hundred thousand attributes on one element are more than the rules of a character
        // file allow, so the file is refused.
        QTest::newRow("200,000 attributes")
            << QByteArray(sheet).replace("<p ", "<p" + OutsideXml::attributes(200000) + " ") << false;
        // A byte-order mark that contradicts the encoding declaration is also against the rules,
        // so the file is refused.
        QTest::newRow("UTF-8 mark, ISO-8859-1 declared")
            << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + sheet << false;
    }
    // A refused file must leave exactly one message, no dialog and no new row. An accepted one is
    // stored under a new name and then rendered, to check that the entity's text survived storing.
    void addReplacesEntitiesOrRefusesTheFile() {
        QFETCH(QByteArray, file);
        QFETCH(bool, accepted);
        // Taken before the window opens, so a refused file can be shown to have written nothing.
        const QStringList before = sheets();
        ARESSWindow *library = open();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(writeFile(QStringLiteral("sheet.xsl"), file));
        library->ASSButton->click();
        QPointer<XSLInfoWindow> info = openWindows<XSLInfoWindow>().value(0);
        const QStringList told = dialogs->messages();
        if (!accepted) {
            QVERIFY(!info);
            QCOMPARE(told.size(), 1);
            // The text after the prefix varies with each row's cause, so only the prefix is fixed;
            // the full message is printed on failure.
            QVERIFY2(told.first().startsWith(QStringLiteral("Invalid Style sheet.\nXML Error number: ")),
                     qPrintable(told.first()));
            QCOMPARE(sheets(), before);
            return;
        }
        QVERIFY(info);
        QCOMPARE(told, QStringList());
        // Zeta with the new name Entities is a pair that no row has yet, so Done adds a row rather
        // than replacing one.
        info->GSPopup->setCurrentIndex(info->GSPopup->findText(QStringLiteral("Zeta")));
        info->SheetNameCombo->setEditText(QStringLiteral("Entities"));
        info->DoneButton->click();
        const QString stored =
            rows(QStringLiteral("SELECT XSLData FROM ExportXSL WHERE SheetName = 'Entities'")).value(0);
        // No reference to e is left in what was stored: its text has taken the reference's place.
        QVERIFY2(!stored.contains(QStringLiteral("&e;")), qPrintable(stored));
        // The sheet's only template writes one p element for the document root, so that p is the
        // rendered page's root. Its title and its content are both compared with
        // OutsideXml::Expanded. An empty character document is enough input for this template.
        const XmlDocument page = XmlDocument::parseBytes(
            MakeSheetPage({stored, SheetWorkingCopy(XmlDocument::parse(QStringLiteral("<character/>")), {})})
                .text);
        QCOMPARE(page.root().attribute(QStringLiteral("title")), OutsideXml::Expanded);
        QCOMPARE(page.root().textContent(), OutsideXml::Expanded);
    }

    // The names offered are those stored for the chosen system plus those stored for Generic, one
    // item per row, sorted. Zeta gets Compact twice (its own and Generic's) and Generic. Generic
    // gets each of its own names once. Alpha gets Generic's two names and the quoted name.
    void choosingAGameSystemOffersItsNamesAndTheGenericOnes_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("Zeta") << "Zeta" << QStringList{"Compact", "Compact", "Generic"};
        QTest::newRow("Generic") << "Generic" << QStringList{"Compact", "Generic"};
        QTest::newRow("Alpha") << "Alpha" << QStringList{"Compact", "Generic", Quoted};
    }
    void choosingAGameSystemOffersItsNamesAndTheGenericOnes() {
        QFETCH(QString, system);
        QFETCH(QStringList, offered);
        XSLInfoWindow *info = addFile(open());
        info->SheetNameCombo->setEditText(QStringLiteral("typed"));
        // The popup is set to Alpha first and then to the row's system. For Zeta and Generic this
        // shows that a second change replaces the list rather than adding to it; the Alpha row
        // sees a single change.
        info->GSPopup->setCurrentText(QStringLiteral("Alpha"));
        info->GSPopup->setCurrentText(system);
        QCOMPARE(items(info->SheetNameCombo), offered);
        // The typed name survives the list being refilled.
        QCOMPARE(info->SheetNameCombo->currentText(), QStringLiteral("typed"));
    }

    // Done keys a sheet by name and game system together. An existing pair has its data replaced
    // and any other pair adds a row, while a missing system or an empty name is refused with a
    // message and nothing changes.
    void doneStoresOrReplacesByThePair_data() {
        QTest::addColumn<QString>("system"); // "" none chosen
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("changed"); // rows of ExportXSL after, "" for the new text
        // The seeded rows, in the order sheets() returns them.
        const QStringList unchanged{"Compact|Generic|gc", "Compact|Zeta|zc", "Generic|Generic|g",
                                    Quoted + "|Alpha|aq"};
        QTest::newRow("no game system, a name")
            << ""
            << "Compact"
            << "You need to select what game system this sheet is for." << unchanged;
        QTest::newRow("empty name") << "Zeta"
                                    << ""
                                    << "You need to select or enter a name for this character sheet."
                                    << unchanged;
        // Compact typed for Zeta replaces only the Zeta row; the Generic row of that name keeps
        // gc.
        QTest::newRow("typed name of the system replaces")
            << "Zeta"
            << "Compact"
            << ""
            << QStringList{"Compact|Generic|gc", "Compact|Zeta|", "Generic|Generic|g", Quoted + "|Alpha|aq"};
        // Generic is offered to Alpha through the Generic rows, but Generic with Alpha is a new
        // pair, so a row is added.
        QTest::newRow("generic name for another system adds")
            << "Alpha"
            << "Generic"
            << ""
            << QStringList{"Compact|Generic|gc", "Compact|Zeta|zc", "Generic|Alpha|", "Generic|Generic|g",
                           Quoted + "|Alpha|aq"};
        QTest::newRow("generic replaced only for Generic")
            << "Generic"
            << "Generic"
            << ""
            << QStringList{"Compact|Generic|gc", "Compact|Zeta|zc", "Generic|Generic|", Quoted + "|Alpha|aq"};
        QTest::newRow("quoted name replaces")
            << "Alpha" << Quoted << ""
            << QStringList{"Compact|Generic|gc", "Compact|Zeta|zc", "Generic|Generic|g", Quoted + "|Alpha|"};
        // A name of two spaces is neither trimmed nor taken as empty. It is a new name and sorts
        // first, since a space comes before any letter.
        QTest::newRow("blank name is new") << "Zeta"
                                           << "  "
                                           << ""
                                           << QStringList{"  |Zeta|", "Compact|Generic|gc", "Compact|Zeta|zc",
                                                          "Generic|Generic|g", Quoted + "|Alpha|aq"};
    }
    void doneStoresOrReplacesByThePair() {
        QFETCH(QString, system);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(QStringList, changed);
        ARESSWindow *library = open();
        QPointer<XSLInfoWindow> info = addFile(library);
        // findText of an empty string gives -1 here, which leaves no system chosen.
        info->GSPopup->setCurrentIndex(info->GSPopup->findText(system));
        info->SheetNameCombo->setEditText(name);
        // Opened after addFile, so only what Done shows is collected.
        Dialogs::ScriptedScope dialogs;
        info->DoneButton->click();
        QCOMPARE(dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        // New rows hold the sheet as parsed without blank text and serialized again, not the
        // file's bytes. Each expected row that ends in a bar gets that text appended.
        const QString text = XmlDocument::parseBytes(Sheet, XmlDocument::DropBlankText).toString();
        for (QString &row : changed)
            if (row.endsWith(QLatin1Char('|')))
                row += text;
        QCOMPARE(sheets(), changed);
        // The dialog closes only when the store succeeds; a refusal keeps it open.
        QCOMPARE(closedAndGone(info), message.isEmpty());
        // After a store, the library's popup is reloaded and lists every row's name in name order.
        // After a refusal it still shows the seeded four.
        QStringList listed = rows(QStringLiteral("SELECT SheetName FROM ExportXSL ORDER BY SheetName"));
        QCOMPARE(items(library->StyleSheetPopup),
                 message.isEmpty() ? listed : QStringList({"Compact", "Compact", "Generic", Quoted}));
    }

    // With no game systems the popup is empty, so no choice can satisfy Done, and the same message
    // comes back every time.
    void withoutGameSystemsDoneAlwaysAsksForOne() {
        exec(QStringLiteral("DELETE FROM GSDefinition"));
        QPointer<XSLInfoWindow> info = addFile(open());
        QCOMPARE(info->GSPopup->count(), 0);
        info->SheetNameCombo->setEditText(QStringLiteral("New"));
        Dialogs::ScriptedScope dialogs;
        info->DoneButton->click();
        QCOMPARE(dialogs->messages(), QStringList{"You need to select what game system this sheet is for."});
        QVERIFY(!closedAndGone(info));
        // The four seeded rows remain.
        QCOMPARE(sheets().size(), 4);
    }

    void refusedStoreKeepsTheDialogWithItsChoices() {
        // Inserts into ExportXSL are made to fail, and New for Zeta needs an insert.
        refuse(QStringLiteral("INSERT"), QStringLiteral("ExportXSL"));
        QPointer<XSLInfoWindow> info = addFile(open());
        info->GSPopup->setCurrentText(QStringLiteral("Zeta"));
        info->SheetNameCombo->setEditText(QStringLiteral("New"));
        Dialogs::ScriptedScope dialogs;
        info->DoneButton->click();
        const QString shown = dialogs->messages().value(0);
        // The error number is not fixed, so only the prefix and the refusal's text with its cause
        // are compared.
        QVERIFY2(shown.startsWith(QStringLiteral("Could not update record.\nError number: ")),
                 qPrintable(shown));
        QVERIFY(shown.endsWith(QStringLiteral("\nMessage: refused\n\n") + QmTest::AddedPartCause));
        // The dialog stays open with both choices as they were, so Done can be tried again.
        QVERIFY(!closedAndGone(info));
        QCOMPARE(info->GSPopup->currentText(), QStringLiteral("Zeta"));
        QCOMPARE(info->SheetNameCombo->currentText(), QStringLiteral("New"));
        QCOMPARE(sheets().size(), 4);
    }

    void storingAfterTheLibraryClosedStillStores() {
        QPointer<QWidget> library = open();
        QPointer<XSLInfoWindow> info = addFile(static_cast<ARESSWindow *>(library.data()));
        // The library window is closed before Done, so the store is shown not to need it.
        library->close();
        QVERIFY(closedAndGone(library));
        info->GSPopup->setCurrentText(QStringLiteral("Zeta"));
        info->SheetNameCombo->setEditText(QStringLiteral("New"));
        info->DoneButton->click();
        QVERIFY(closedAndGone(info));
        // The four seeded rows plus the new one.
        QCOMPARE(sheets().size(), 5);
    }

    // Export writes one row's data for the selected name to the chosen file and then closes. With
    // nothing chosen it does nothing and stays open. When the name was deleted after being
    // selected, it says so and closes.
    void exportWritesTheFirstRowOfTheName_data() {
        QTest::addColumn<QString>("selected"); // "" none
        QTest::addColumn<bool>("removedMeanwhile");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("closes");
        QTest::newRow("quoted name") << Quoted << false << true << "" << true;
        // Compact has two rows, so the file may hold either gc or zc.
        QTest::newRow("shared name") << "Compact" << false << true << "" << true;
        QTest::newRow("save cancelled") << Quoted << false << false << "" << true;
        QTest::newRow("nothing chosen") << "" << false << false << "" << false;
        QTest::newRow("removed meanwhile") << Quoted << true << false << Quoted + " was not found." << true;
    }
    void exportWritesTheFirstRowOfTheName() {
        QFETCH(QString, selected);
        QFETCH(bool, removedMeanwhile);
        QFETCH(bool, save);
        QFETCH(QString, message);
        QFETCH(bool, closes);
        QPointer<QWidget> window = open();
        auto *library = static_cast<ARESSWindow *>(window.data());
        // findText of an empty string gives -1, so the nothing-chosen row selects nothing.
        library->StyleSheetPopup->setCurrentIndex(library->StyleSheetPopup->findText(selected));
        // Deleted after selection, so the popup still shows a name the table no longer has.
        if (removedMeanwhile)
            exec(QStringLiteral("DELETE FROM ExportXSL WHERE SheetName = ?1"), {selected});
        // Each row writes its own file, named from the data tag, so a file left by one row cannot
        // satisfy another.
        const QString path = homeFile(QStringLiteral("export %1.xsl").arg(QTest::currentDataTag()));
        Dialogs::ScriptedScope dialogs;
        // A null path answers the save request as cancelled.
        dialogs->queue(save ? path : QString());
        library->ExportButton->click();
        QCOMPARE(dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        // A save request is made only when a row of the name was found.
        if (!selected.isEmpty() && !removedMeanwhile) {
            QCOMPARE(dialogs->requests().value(0).fileTypes, QStringLiteral("XSL Stylesheet"));
            QCOMPARE(dialogs->requests().value(0).suggestedName,
                     selected == Quoted ? QStringLiteral("O'Brien _Sheet_") : selected);
        }
        QCOMPARE(QFile::exists(path), save);
        if (save)
            QVERIFY(QStringList({"aq", "gc", "zc"}).contains(QString::fromUtf8(readFile(path))));
        QCOMPARE(closedAndGone(window), closes);
    }

    void exportSelectFailureKeepsTheWindow() {
        QPointer<QWidget> window = open();
        auto *library = static_cast<ARESSWindow *>(window.data());
        // Index 3 is the quoted name, last in the sorted popup. Dropping the table after selecting
        // it makes the export's select fail.
        library->StyleSheetPopup->setCurrentIndex(3);
        exec(QStringLiteral("DROP TABLE ExportXSL"));
        Dialogs::ScriptedScope dialogs;
        library->ExportButton->click();
        // The message shows the select with the name written into it as an SQL literal, its single
        // quote doubled.
        QCOMPARE(dialogs->messages(),
                 QStringList{"Error running this select: \nSELECT XSLData FROM ExportXSL WHERE SheetName = "
                             "'O''Brien \"Sheet\"'1: no such table: ExportXSL\n\n" +
                             QmTest::lacksLayoutCause()});
        // A failed select leaves the window open.
        QVERIFY(!closedAndGone(window));
    }

    // Remove deletes a single row of the selected name and leaves the window open; with nothing
    // chosen it deletes nothing.
    void removeDeletesOneRowOfTheName_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("after");
        // Compact had two rows, and one is left.
        QTest::newRow("shared name") << "Compact" << QStringList{"Compact", "Generic", Quoted};
        QTest::newRow("quoted name") << Quoted << QStringList{"Compact", "Compact", "Generic"};
        QTest::newRow("nothing chosen") << "" << QStringList{"Compact", "Compact", "Generic", Quoted};
    }
    void removeDeletesOneRowOfTheName() {
        QFETCH(QString, selected);
        QFETCH(QStringList, after);
        QPointer<QWidget> window = open();
        auto *library = static_cast<ARESSWindow *>(window.data());
        library->StyleSheetPopup->setCurrentIndex(library->StyleSheetPopup->findText(selected));
        Dialogs::ScriptedScope dialogs;
        library->RemoveButton->click();
        // No request goes through the scripted dialogs during a removal.
        QCOMPARE(dialogs->requests().size(), 0);
        QCOMPARE(rows(QStringLiteral("SELECT SheetName FROM ExportXSL ORDER BY SheetName")), after);
        // The popup is reloaded to the table's names.
        QCOMPARE(items(library->StyleSheetPopup), after);
        QVERIFY(!closedAndGone(window));
    }

    void removingTheLastSheetEmptiesTheList() {
        // Only the Generic row remains, at index 0. Removing it empties both the table and the
        // popup.
        exec(QStringLiteral("DELETE FROM ExportXSL WHERE SheetName <> 'Generic'"));
        ARESSWindow *library = open();
        library->StyleSheetPopup->setCurrentIndex(0);
        library->RemoveButton->click();
        QCOMPARE(library->StyleSheetPopup->count(), 0);
        QCOMPARE(sheets(), QStringList());
    }

    void refusedRemovalIsReported() {
        // Deletes from ExportXSL are made to fail; index 2 below is Generic in the sorted popup.
        refuse(QStringLiteral("DELETE"), QStringLiteral("ExportXSL"));
        ARESSWindow *library = open();
        library->StyleSheetPopup->setCurrentIndex(2);
        Dialogs::ScriptedScope dialogs;
        library->RemoveButton->click();
        const QString shown = dialogs->messages().value(0);
        // The store's refusal text is followed by what was being attempted and by the added cause.
        QVERIFY2(
            shown.endsWith(QStringLiteral(": refused\nWhile attempting to remove the style sheet selected.\n\n") +
                           QmTest::AddedPartCause),
            qPrintable(shown));
        QCOMPARE(sheets().size(), 4);
        // After the failed delete, the selection stays where it was.
        QCOMPARE(library->StyleSheetPopup->currentIndex(), 2);
    }

    // The info dialog's Cancel closes only that dialog, and the library's Cancel then closes the
    // library; neither stores anything.
    void cancelClosesEither() {
        QPointer<QWidget> library = open();
        QPointer<XSLInfoWindow> info = addFile(static_cast<ARESSWindow *>(library.data()));
        info->CancelButton->click();
        QVERIFY(closedAndGone(info));
        QVERIFY(!closedAndGone(library));
        static_cast<ARESSWindow *>(library.data())->CancelButton->click();
        QVERIFY(closedAndGone(library));
        QCOMPARE(sheets().size(), 4);
    }
};

QM_TEST_MAIN(StyleSheetsTest)
#include "tst_stylesheets.moc"
