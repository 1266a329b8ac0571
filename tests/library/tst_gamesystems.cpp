// The game-system library: adding, replacing, exporting and removing
// definitions.
#include "LibraryFixture.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "library/AREWindow.h"
#include "model/xml/Xml.h"
#include "support/OutsideXml.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringEncoder>
#include <sys/stat.h>

using namespace Library;

namespace {

// The name holds both an apostrophe and double quotes. It exercises SQL quoting, the XML attribute
// entities in the added files and the suggested export name, which becomes "Zed's _World_".
const QString Quoted = QStringLiteral("Zed's \"World\"");

// The dialogs' messages and questions, without the file dialogs.
QStringList systems() {
    // Sorted in binary order, so a leading space comes first and uppercase comes before lowercase,
    // for example " Nova ", "Generic", Quoted, "generic".
    return rows(QStringLiteral("SELECT GameSystem FROM GSDefinition ORDER BY GameSystem"));
}

QString storedText(const QString &name) {
    // Yields an empty string when no row has that name, because value(0) on an empty list is
    // empty.
    return rows(QStringLiteral("SELECT XMLData FROM GSDefinition WHERE GameSystem = ?1"), {name}).value(0);
}

} // namespace

class GameSystemsTest : public QObject {
    Q_OBJECT

    FakeChooser chooser;

    // Parentwin is set before show so the window's calls reach the counting chooser. The window
    // has no parent, so cleanup deletes any that stay visible.
    AREWindow *open() {
        auto *window = new AREWindow;
        window->Parentwin = &chooser;
        window->show();
        return window;
    }

private slots:
    void init() {
        // Each test starts from a fresh database with the refresh count reset. The quoted system's
        // text is the non-XML 'old', so a test can tell whether it was replaced or exported
        // verbatim.
        QmTest::useFreshDatabase();
        chooser.systemRefreshes = 0;
        exec(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Generic', '<gsystem "
                            "name=\"Generic\"/>'), (?1, 'old')"),
             {Quoted});
    }
    // Windows that already closed and were deleted are no longer top-level widgets, so only
    // windows still open are deleted here.
    void cleanup() { qDeleteAll(openWindows<AREWindow>()); }

    void laysOutItsControlsAndListsTheSystems() {
        AREWindow *window = open();
        QCOMPARE(window->objectName(), QStringLiteral("AREWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Add, Remove and Export"));
        QCOMPARE(window->size(), QSize(444, 154));
        QVERIFY(!window->isModal());
        QVERIFY(window->AddButton->isDefault());
        QCOMPARE(items(window->GSPopup), QStringList({"Generic", Quoted}));
        // An index of -1 means the window opens with no system selected.
        QCOMPARE(window->GSPopup->currentIndex(), -1);
        // Each entry holds a control, its expected object name, the caption read from it and its
        // geometry. The popup has no caption, so it reads as an empty string. The captions list is
        // matched by position, so the two lists must stay in the same order.
        const QList<std::tuple<QWidget *, QString, QString, QRect>> places{
            {window->GroupBox1, "GroupBox1", window->GroupBox1->title(), {20, 16, 404, 118}},
            {window->Label1, "Label1", window->Label1->text(), {30, 39, 173, 20}},
            {window->GSPopup, "GSPopup", QString(), {31, 66, 172, 20}},
            {window->AddButton, "AddButton", window->AddButton->text(), {250, 66, 146, 20}},
            {window->ExportButton, "ExportButton", window->ExportButton->text(), {31, 98, 80, 20}},
            {window->RemoveButton, "RemoveButton", window->RemoveButton->text(), {123, 99, 80, 20}},
            {window->CancelButton, "CancelButton", window->CancelButton->text(), {316, 98, 80, 20}}};
        const QStringList captions{"Add, Remove, or Export XML Game System Documents",
                                   "Game Systems",
                                   "",
                                   "Add Game System",
                                   "Export",
                                   "Remove",
                                   "Cancel"};
        for (int i = 0; i < places.size(); ++i) {
            const auto &[control, name, caption, place] = places[i];
            QCOMPARE(control->objectName(), name);
            QCOMPARE(caption, captions[i]);
            QCOMPARE(control->geometry(), place);
        }
    }

    void addStoresTheChosenDocument_data() {
        // The first queued answer goes to the open-file dialog; an empty path stands for a
        // cancelled dialog.
        QTest::addColumn<QByteArray>("file"); // empty: the open dialog is cancelled
        QTest::addColumn<QString>("answer");  // to the replace question
        QTest::addColumn<QString>("added");   // the name stored from the file, "" when none
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("closes");
        const QStringList before{"Generic", Quoted};
        const QString replace =
            "The " + Quoted + " game system is already loaded into the database. Do you wish to reload this?";
        // A new name is stored and shown in sorted place; no message is given and the window
        // closes.
        QTest::newRow("new") << QByteArray("<gsystem name=\"Nova\">\n  <datablock name=\"A\"/>\n</gsystem>")
                             << ""
                             << "Nova" << QStringList{"Generic", "Nova", Quoted} << "" << true;
        // Duplicates are found case-sensitively: "generic" is added beside "Generic" and sorts
        // after the quoted name.
        QTest::newRow("differs in case only")
            << QByteArray("<gsystem name=\"generic\"/>") << ""
            << "generic" << QStringList{"Generic", Quoted, "generic"} << "" << true;
        // Any root element is accepted, and its name attribute is stored with its spaces kept.
        QTest::newRow("other root") << QByteArray("<rules name=\" Nova \"/>") << ""
                                    << " Nova " << QStringList{" Nova ", "Generic", Quoted} << "" << true;
        // With no name, or an empty one, nothing is stored and nothing is said, yet the window
        // still closes.
        QTest::newRow("no name") << QByteArray("<gsystem/>") << ""
                                 << "" << before << "" << true;
        QTest::newRow("empty name") << QByteArray("<gsystem name=\"\"/>") << ""
                                    << "" << before << "" << true;
        QTest::newRow("open cancelled") << QByteArray() << ""
                                        << "" << before << "" << true;
        // The undeclared entity on the third line gives a parse error whose text also names the
        // position, checked below. The window stays open.
        QTest::newRow("not well-formed")
            << QByteArray("<gsystem name=\"Nova\">\n<data/>\n<data>&nope;</data>\n</gsystem>\n") << ""
            << "" << before << "XML Error number: 26: " << false;
        // The &quot; entities decode to the quoted name, so this file collides with the stored row
        // and brings up the reload question.
        QTest::newRow("replace: Yes") << QByteArray("<gsystem name=\"Zed's &quot;World&quot;\">new</gsystem>")
                                      << "Yes" << Quoted << before << replace << true;
        // Answering No keeps 'old'; the question is the only message counted, and the window stays
        // open.
        QTest::newRow("replace: No") << QByteArray("<gsystem name=\"Zed's &quot;World&quot;\">new</gsystem>")
                                     << "No"
                                     << "" << before << replace << false;
    }
    void addStoresTheChosenDocument() {
        QFETCH(QByteArray, file);
        QFETCH(QString, answer);
        QFETCH(QString, added);
        QFETCH(QStringList, after);
        QFETCH(QString, message);
        QFETCH(bool, closes);
        QPointer<QWidget> window = open();
        Dialogs::ScriptedScope dialogs;
        // Answers are consumed in order: first the file path, then the reply to the reload
        // question when one is given.
        dialogs->queue(file.isEmpty() ? QString() : writeFile(QStringLiteral("system.xml"), file));
        if (!answer.isEmpty())
            dialogs->queue(answer);
        // The window is held as a QPointer<QWidget> so closedAndGone can watch it; the cast
        // reaches the button.
        static_cast<AREWindow *>(window.data())->AddButton->click();

        // The first request is always the open dialog, limited to XML documents.
        QCOMPARE(dialogs->requests().value(0).fileTypes, QStringLiteral("XML Document"));
        const QStringList shown = dialogs->messages(true);
        QCOMPARE(shown.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QVERIFY2(shown[0].startsWith(message), qPrintable(shown[0]));
            if (message.startsWith(QStringLiteral("XML")))
                QVERIFY2(shown[0].contains(QStringLiteral(" at 3, node ")), qPrintable(shown[0]));
        }
        if (answer == QStringLiteral("Yes")) {
            // For a replacement the second request is the question. It must carry the cancel
            // explanation and Yes/No buttons, and it must be parented to the window.
            const Dialogs::Request &question = dialogs->requests().value(1);
            QCOMPARE(question.explanation, QStringLiteral("Clicking 'No' will cancel out of this function."));
            QCOMPARE(question.buttons, QStringList({"Yes", "No"}));
            QCOMPARE(question.parent.data(), window.data());
        }
        QCOMPARE(systems(), after);
        if (!added.isEmpty())
            QCOMPARE(storedText(added), XmlDocument::parse(QString::fromUtf8(file)).toString());
        else
            QCOMPARE(storedText(Quoted), QStringLiteral("old"));
        // The chooser is refreshed exactly once when a definition is stored, and never otherwise.
        QCOMPARE(chooser.systemRefreshes, added.isEmpty() ? 0 : 1);
        QCOMPARE(closedAndGone(window), closes);
    }

    void addDropsExternalDoctypeAndReadsTheDeclaredEncoding_data() {
        QTest::addColumn<QByteArray>("file");
        // The %1 is filled with each row's encoding, and the text is encoded to match it, so the
        // declaration tells the truth. Lines end in CR LF.
        const QString text = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"%1\"?>\r\n<!DOCTYPE gsystem SYSTEM \"gs.dtd\">\r\n"
            "<gsystem name=\"Épée\">\r\n  <data name=\"ß\"/>\r\n</gsystem>\r\n");
        QTest::newRow("UTF-8") << text.arg("UTF-8").toUtf8();
        // A UTF-8 byte-order mark is put before the same bytes.
        QTest::newRow("UTF-8 with mark") << "\xEF\xBB\xBF" + text.arg("UTF-8").toUtf8();
        QTest::newRow("Latin-1") << text.arg("ISO-8859-1").toLatin1();
        // WriteBom makes the encoder start with a UTF-16 byte-order mark.
        QStringEncoder wide(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("UTF-16 with mark") << QByteArray(wide(text.arg("UTF-16")));
        // Read as a character file is: never cut into lines, the document type
        // dropped with its entities and defaults in place.
        const QString subset = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"%1\"?>\r\n<!DOCTYPE gsystem SYSTEM\r\n  \"gs.dtd\" [\r\n"
            "<!ENTITY sz \"\u00df\">\r\n<!ATTLIST data name CDATA \"&sz;\">\r\n]>\r\n"
            "<gsystem name=\"\u00c9p\u00e9e\">\r\n  <data/>\r\n</gsystem>\r\n");
        // The ATTLIST default takes its value from the entity, so the stored data element must
        // carry name="ß" although the file's element has no attribute.
        QTest::newRow("document type with an internal subset, over lines") << subset.arg("UTF-8").toUtf8();
        QStringEncoder ebcdic("IBM037");
        QTest::newRow("EBCDIC") << QByteArray(ebcdic.encode(text.arg("IBM037")));
        // Never read line by line: whatever shares a line with the document
        // type stays, and any line end is one.
        QTest::newRow("document type without SYSTEM")
            << QStringLiteral("<!DOCTYPE gsystem>\n<gsystem name=\"\u00c9p\u00e9e\">\n  <data "
                              "name=\"\u00df\"/>\n</gsystem>")
                   .toUtf8();
        QTest::newRow("document type and root on one line")
            << QStringLiteral(
                   "<!DOCTYPE gsystem SYSTEM \"gs.dtd\"><gsystem name=\"\u00c9p\u00e9e\">\n  <data "
                   "name=\"\u00df\"/>\n</gsystem>")
                   .toUtf8();
        QTest::newRow("SYSTEM and <!DOCTYPE in a comment")
            << QStringLiteral("<!-- SYSTEM <!DOCTYPE -->\n<gsystem name=\"\u00c9p\u00e9e\">\n  <data "
                              "name=\"\u00df\"/>\n</gsystem>")
                   .toUtf8();
        // Bare CR line ends must each count as one line end.
        QTest::newRow("old Mac line ends")
            << QStringLiteral(
                   "<!DOCTYPE gsystem SYSTEM \"gs.dtd\">\r<gsystem name=\"\u00c9p\u00e9e\">\r  <data "
                   "name=\"\u00df\"/>\r</gsystem>\r")
                   .toUtf8();
    }
    void addDropsExternalDoctypeAndReadsTheDeclaredEncoding() {
        QFETCH(QByteArray, file);
        AREWindow *window = open();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(writeFile(QStringLiteral("system.xml"), file));
        window->AddButton->click();
        QCOMPARE(dialogs->messages(true), QStringList());
        const QString stored = storedText(QStringLiteral("Épée"));
        // Whatever the input, the stored text has LF line ends and decoded characters.
        QVERIFY2(stored.contains(QStringLiteral("<gsystem name=\"Épée\">\n  <data name=\"ß\"/>\n</gsystem>")),
                 qPrintable(stored));
        // With the multiline option ^ matches at every line start, so no stored line may begin
        // with a document type.
        QVERIFY(!QRegularExpression(QStringLiteral("^<!DOCTYPE"), QRegularExpression::MultilineOption)
                     .match(stored)
                     .hasMatch());

        // The export writes the stored text, not the file that was added.
        window = open();
        // On this non-editable popup, setting the text selects the matching entry.
        window->GSPopup->setCurrentText(QStringLiteral("Épée"));
        const QString path = homeFile(QStringLiteral("export.xml"));
        dialogs->queue(path);
        window->ExportButton->click();
        QCOMPARE(QString::fromUtf8(readFile(path)), stored);
    }

    void addReplacesEntitiesOrRefusesTheFile_data() {
        // addRows declares the file and accepted columns fetched below and adds its own rows built
        // from this template.
        OutsideXml::addRows("gsystem", "<gsystem name=\"G&e;\">\n  <datablock name=\"D\"><data "
                                       "name=\"N\">&e;</data></datablock>\n</gsystem>\n");
        // Wide files are decoded before they are parsed.
        QStringEncoder wide(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        // The NUL becomes two zero bytes in UTF-16; the file must be refused.
        const QString nul = QStringLiteral("<gsystem name=\"G\"><data>in") + QChar(0) +
                            QStringLiteral("side</data></gsystem>");
        QTest::newRow("NUL, UTF-16") << QByteArray(wide(nul)) << false;
        // The rules of a character file: an attribute of 1 MB from entities is
        // read, and too many attributes or a mark against the declaration are not.
        QTest::newRow("1 MB attribute from entities")
            << OutsideXml::withDoctype("gsystem", "<!ENTITY e \"in&#160;side\">\n" + OutsideXml::laughs(),
                                       "<gsystem name=\"G&e;\" big=\"&l5;\"><data>&e;</data></gsystem>")
            << true;
        // Refused for the number of attributes on one element.
        QTest::newRow("200,000 attributes")
            << "<gsystem name=\"G\"><data" + OutsideXml::attributes(200000) + "/></gsystem>" << false;
        // A UTF-8 mark contradicts the declared ISO-8859-1, so the file is refused.
        QTest::newRow("UTF-8 mark, ISO-8859-1 declared")
            << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><gsystem name=\"G\"/>")
            << false;
    }
    void addReplacesEntitiesOrRefusesTheFile() {
        QFETCH(QByteArray, file);
        QFETCH(bool, accepted);
        QPointer<AREWindow> window = open();
        const QStringList before = systems();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(writeFile(QStringLiteral("system.xml"), file));
        window->AddButton->click();
        // Accepted files store text with every entity reference replaced. Refused ones give one
        // XML error, store nothing and keep the window open.
        const QStringList told = dialogs->messages(true);
        if (accepted) {
            QCOMPARE(told, QStringList());
            const QString stored = storedText(QLatin1Char('G') + OutsideXml::Expanded);
            QVERIFY2(!stored.contains(QStringLiteral("&e;")), qPrintable(stored));
            QCOMPARE(XmlDocument::parse(stored).xpathString(QStringLiteral("string(//data)")),
                     OutsideXml::Expanded);
        } else {
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().startsWith(QStringLiteral("XML Error number: ")), qPrintable(told.first()));
            QCOMPARE(systems(), before);
            QVERIFY(!closedAndGone(window));
        }
    }

    void unreadableFileIsReportedAndKeepsTheWindow() {
        QPointer<AREWindow> window = open();
        Dialogs::ScriptedScope dialogs;
        // The chosen path does not exist, so loading fails; nothing is stored and the window stays
        // open.
        dialogs->queue(homeFile(QStringLiteral("missing.xml")));
        window->AddButton->click();
        QVERIFY(dialogs->messages(true).value(0).startsWith(QStringLiteral("Could not load the file.\n")));
        QCOMPARE(systems(), QStringList({"Generic", Quoted}));
        QVERIFY(!closedAndGone(window));
    }

    // Refused by name before a byte is read: the sparse file could not be
    // read in the test's time, and the pipe would never answer.
    void filesThatMayNotBeReadAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // The sparse file is 1 << 40 bytes, far past the 16 MiB bound.
        QTest::newRow("past the bound")
            << "sparse" << QStringLiteral("The file \"big.xml\" is larger than 16 MiB and was not read.");
        QTest::newRow("a pipe") << "pipe"
                                << QStringLiteral("\"big.xml\" is not an ordinary file and was not read.");
        QTest::newRow("a folder") << "folder"
                                  << QStringLiteral("\"big.xml\" is not an ordinary file and was not read.");
        // At the bound it is read, and then refused as no definition.
        QTest::newRow("at the bound") << "bound" << QStringLiteral("XML Error number: ");
    }
    void filesThatMayNotBeReadAreRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString path = homeFile(QStringLiteral("big.xml"));
        // Rows reuse one path as file, pipe or folder, so whatever an earlier row left is cleared
        // both ways first.
        QFile::remove(path);
        QDir(path).removeRecursively();
        if (kind == QLatin1String("pipe")) {
            // Creates a named pipe readable only by the owner; opening it for reading would wait
            // for a writer.
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile file(path);
            // Resizing extends the file without writing its bytes.
            QVERIFY(file.open(QIODevice::WriteOnly) &&
                    file.resize(kind == QLatin1String("bound") ? qint64(16) << 20 : qint64(1) << 40));
        }
        QPointer<AREWindow> window = open();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        window->AddButton->click();
        const QStringList told = dialogs->messages(true);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith(message), qPrintable(told.first()));
        QCOMPARE(systems(), QStringList({"Generic", Quoted}));
        QVERIFY(!closedAndGone(window));
        // Cleared again so no pipe, folder or huge file is left in the home folder.
        QFile::remove(path);
        QDir(path).removeRecursively();
    }

    // Either step of a replacement refused: its own error is told, and the
    // stored definition stays.
    void failedReplacementKeepsTheStoredDefinition_data() {
        QTest::addColumn<QString>("refused");
        QTest::newRow("insert") << "INSERT";
        QTest::newRow("deletion") << "DELETE";
    }
    void failedReplacementKeepsTheStoredDefinition() {
        QFETCH(QString, refused);
        // The trigger is installed before the window opens, so only the replacement's own
        // statement is refused.
        refuse(refused, QStringLiteral("GSDefinition"));
        QPointer<QWidget> window = open();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(
            writeFile(QStringLiteral("system.xml"), "<gsystem name=\"Zed's &quot;World&quot;\"/>"));
        dialogs->queue(QStringLiteral("Yes"));
        static_cast<AREWindow *>(window.data())->AddButton->click();
        // The last request is the error box. Its text starts with the database prefix and ends
        // with the trigger's abort text and QmTest::AddedPartCause.
        const Dialogs::Request &report = dialogs->requests().last();
        QCOMPARE(report.kind, Dialogs::Request::MessageBox);
        QVERIFY2(report.text.startsWith(QStringLiteral("Database Error: ")), qPrintable(report.text));
        QVERIFY(report.text.endsWith(QStringLiteral("\n\nrefused\n\n") + QmTest::AddedPartCause));
        // When the insert is refused, 'old' survives only if the preceding deletion is undone, and
        // no transaction may be left open.
        QCOMPARE(storedText(Quoted), QStringLiteral("old"));
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(chooser.systemRefreshes, 0);
        QVERIFY(!closedAndGone(window));
    }

    // A dialog that outlives the chooser which opened it stores its
    // definition all the same, and calls nothing on the chooser.
    void chooserClosedMeanwhile() {
        auto *gone = new FakeChooser;
        AREWindow *window = open();
        window->Parentwin = gone;
        delete gone;
        // Deleting the chooser must clear the window's link, so the add that follows never reaches
        // a destroyed object.
        QVERIFY(!window->Parentwin);
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(writeFile(QStringLiteral("nova.xml"), "<gsystem name=\"Nova\"/>"));
        window->AddButton->click();
        QCOMPARE(systems(), QStringList({"Generic", "Nova", Quoted}));
    }

    void exportWritesTheStoredText_data() {
        QTest::addColumn<QString>("selected"); // "" none
        QTest::addColumn<bool>("removedMeanwhile");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("closes");
        QTest::newRow("quoted name") << Quoted << false << true << "" << true;
        // With the save dialog cancelled, no file is written, no message is given, and the window
        // closes anyway.
        QTest::newRow("save cancelled") << Quoted << false << false << "" << true;
        // findText("") gives -1, so nothing is selected. No dialog is shown at all, and the window
        // stays open.
        QTest::newRow("nothing selected") << "" << false << false << "" << false;
        // The row is deleted after the popup listed it, so the export reports the name as not
        // found and still closes.
        QTest::newRow("removed meanwhile") << Quoted << true << false << Quoted + " was not found." << true;
    }
    void exportWritesTheStoredText() {
        QFETCH(QString, selected);
        QFETCH(bool, removedMeanwhile);
        QFETCH(bool, save);
        QFETCH(QString, message);
        QFETCH(bool, closes);
        QPointer<QWidget> window = open();
        auto *are = static_cast<AREWindow *>(window.data());
        are->GSPopup->setCurrentIndex(are->GSPopup->findText(selected));
        if (removedMeanwhile)
            exec(QStringLiteral("DELETE FROM GSDefinition WHERE GameSystem = ?1"), {selected});
        // The data tag goes into the file name, so no row can see a file written by another.
        const QString path = homeFile(QStringLiteral("export %1.xml").arg(QTest::currentDataTag()));
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(save ? path : QString());
        are->ExportButton->click();
        QCOMPARE(dialogs->messages(true), message.isEmpty() ? QStringList() : QStringList{message});
        if (!selected.isEmpty() && !removedMeanwhile) {
            const Dialogs::Request &asked = dialogs->requests().value(0);
            QCOMPARE(asked.kind, Dialogs::Request::SaveFile);
            QCOMPARE(asked.fileTypes, QStringLiteral("XML Document"));
            // The suggested name turns each double quote into an underscore but keeps the
            // apostrophe.
            QCOMPARE(asked.suggestedName, QStringLiteral("Zed's _World_"));
        }
        if (selected.isEmpty())
            QCOMPARE(dialogs->requests().size(), 0);
        QCOMPARE(QFile::exists(path), save);
        if (save)
            QCOMPARE(readFile(path), QByteArray("old"));
        QCOMPARE(closedAndGone(window), closes);
    }

    void exportFailuresAreReportedAndKeepTheWindow() {
        QPointer<QWidget> window = open();
        auto *are = static_cast<AREWindow *>(window.data());
        // Index 1 is the quoted system, since the popup lists Generic first.
        are->GSPopup->setCurrentIndex(1);
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(homeFile(QStringLiteral("missing folder/export.xml")));
        are->ExportButton->click();
        QVERIFY(dialogs->messages(true).value(0).startsWith(QStringLiteral("Could not write the file.")));
        QVERIFY(!closedAndGone(window));

        // With the table dropped, the export's select fails. The message quotes the statement with
        // the apostrophe doubled, followed by QmTest::lacksLayoutCause.
        exec(QStringLiteral("DROP TABLE GSDefinition"));
        // Clearing the recorded requests leaves only the second click's message to compare.
        dialogs->clear();
        are->ExportButton->click();
        QCOMPARE(
            dialogs->messages(true),
            QStringList{"Error running this select: \nSELECT XMLData FROM GSDefinition WHERE GameSystem = "
                        "'Zed''s \"World\"'1: no such table: GSDefinition\n\n" +
                        QmTest::lacksLayoutCause()});
        QVERIFY(!closedAndGone(window));
    }

    void removeDeletesWithoutAsking_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("quoted name") << QStringList{"Generic", Quoted} << Quoted << QStringList{"Generic"};
        // Removing the only system leaves both the table and the popup empty.
        QTest::newRow("the only one") << QStringList{"Generic"} << "Generic" << QStringList();
        QTest::newRow("nothing selected")
            << QStringList{"Generic", Quoted} << "" << QStringList{"Generic", Quoted};
    }
    void removeDeletesWithoutAsking() {
        QFETCH(QStringList, stored);
        QFETCH(QString, selected);
        QFETCH(QStringList, after);
        // Only the "the only one" row drops the quoted system before the window lists them.
        if (!stored.contains(Quoted))
            exec(QStringLiteral("DELETE FROM GSDefinition WHERE GameSystem = ?1"), {Quoted});
        QPointer<QWidget> window = open();
        auto *are = static_cast<AREWindow *>(window.data());
        are->GSPopup->setCurrentIndex(are->GSPopup->findText(selected));
        Dialogs::ScriptedScope dialogs;
        are->RemoveButton->click();
        // No confirmation or other dialog is shown. The table and popup are updated together, the
        // selection is cleared, the chooser is not refreshed and the window stays open.
        QCOMPARE(dialogs->requests().size(), 0);
        QCOMPARE(systems(), after);
        QCOMPARE(items(are->GSPopup), after);
        QCOMPARE(are->GSPopup->currentIndex(), -1);
        QCOMPARE(chooser.systemRefreshes, 0);
        QVERIFY(!closedAndGone(window));
    }

    void refusedRemovalIsReported() {
        refuse(QStringLiteral("DELETE"), QStringLiteral("GSDefinition"));
        AREWindow *window = open();
        window->GSPopup->setCurrentIndex(1);
        Dialogs::ScriptedScope dialogs;
        window->RemoveButton->click();
        const QString shown = dialogs->messages(true).value(0);
        // The message ends with the abort text, the removal context line and
        // QmTest::AddedPartCause; the selection is kept at index 1.
        QVERIFY2(
            shown.endsWith(QStringLiteral(": refused\nWhile attempting to remove the game system selected.\n\n") +
                           QmTest::AddedPartCause),
            qPrintable(shown));
        QCOMPARE(systems(), QStringList({"Generic", Quoted}));
        QCOMPARE(window->GSPopup->currentIndex(), 1);
    }

    void cancelCloses() {
        QPointer<QWidget> window = open();
        // Cancel closes and destroys the window without touching the stored systems.
        static_cast<AREWindow *>(window.data())->CancelButton->click();
        QVERIFY(closedAndGone(window));
        QCOMPARE(systems(), QStringList({"Generic", Quoted}));
    }
};

QM_TEST_MAIN(GameSystemsTest)
#include "tst_gamesystems.moc"
