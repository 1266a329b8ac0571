// Reading characters of a group file into the character database.
#include "GroupFixture.h"
#include "core/Pictures.h"
#include "core/ProgressWindow.h"
#include "model/document/PictureText.h"
#include "support/OutsideXml.h"
#include "support/PngFixture.h"
#include "transfer/ExportGroupWindow.h"
#include "transfer/ImportGroupWindow.h"
#include "transfer/TransferList.h"

#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>
#include <zlib.h>

using namespace Fixture;
using namespace Group;

namespace {

// The extra character names the tests store beside the fixture's Name; Blue is the campaign Bren
// and Cato share, and each test that uses them passes it explicitly, as in storeCharacter(Bren,
// Blue).
const QString Bren = QStringLiteral("Bren");
const QString Cato = QStringLiteral("Cato");
const QString Blue = QStringLiteral("Blue");

// A group file of the stored characters named, in that order, written by
// the export window.
QString exportedGroup(const QStringList &names) {
    // A fresh export window lists the stored characters as it is built; column 0 of each row, read
    // top to bottom, is the order the export will write them in.
    ExportGroupWindow window;
    QStringList order;
    for (int row = 0; row < window.MainList->topLevelItemCount(); ++row)
        order.append(window.MainList->topLevelItem(row)->text(0));
    // Returning an empty path makes the caller's QVERIFY(!path.isEmpty()) fail rather than letting
    // a test compare a file whose characters come in an unexpected order.
    if (order != names)
        return {}; // the test relies on the database's order
    // Every row is selected so that SaveCharacters writes all listed characters, not only the
    // current one.
    for (int row = 0; row < window.MainList->topLevelItemCount(); ++row)
        window.MainList->topLevelItem(row)->setSelected(true);
    const QString path = homePath(QStringLiteral("group.xml"));
    // The scripted scope answers dialogs from its queue while it lives; the queued path is the
    // answer to the save-file dialog that SaveCharacters raises.
    Dialogs::ScriptedScope dialogs;
    dialogs->queue(path);
    window.SaveCharacters();
    // Exactly one dialog request means only the save dialog was raised; any other count yields an
    // empty path, so an error shown during the export fails the caller's check.
    return dialogs->requests().size() == 1 ? path : QString();
}

// An import window over `path`, rows selected by name; the chooser is `cw`.
ImportGroupWindow *openOn(const QString &path, FakeChooser &cw) {
    // The queued path answers the open-file dialog that Open raises before listing the file; the
    // scope ends with this function, so later dialogs go to the caller's own scope.
    Dialogs::ScriptedScope dialogs;
    dialogs->queue(path);
    ImportGroupWindow *window = ImportGroupWindow::Open(&cw, nullptr);
    // A message means the file was refused, and the caller then gets nullptr instead of the
    // window, so QVERIFY(window) catches the refusal.
    return dialogs->messages().isEmpty() ? window : nullptr;
}

// Row numbers index the list as it is shown now, so after a sort they pick the sorted rows, not
// the file's order.
void selectRows(ImportGroupWindow *window, const QList<int> &rows) {
    for (int row : rows)
        window->ImportList->topLevelItem(row)->setSelected(true);
}

// Titles come back ordered by the SQL ORDER BY and joined by commas, giving strings such as
// "Deeds,Notes"; with no journals the result is the empty string.
QString journalsOf(const QString &name, const QString &campaign) {
    auto rows = characterDB().select(
        QStringLiteral(
            "SELECT Title FROM Journals WHERE CharacterName = ?1 AND Campaign = ?2 ORDER BY Title"),
        {name, campaign});
    QStringList titles;
    // A null result from select ends the loop at once, so a failed query also yields an empty
    // string.
    for (; rows && !rows->eof(); rows->moveNext())
        titles.append(rows->text(QStringLiteral("Title")));
    return titles.join(QLatin1Char(','));
}

// Three outcomes stay distinct: "(none)" when no picture has that title, "NULL" when the Portrait
// column holds SQL NULL (an invalid QVariant), and otherwise the stored value as text, such as "1"
// or "0".
QString portraitOf(const QString &name, const QString &title) {
    auto rows = characterDB().select(
        QStringLiteral("SELECT Portrait FROM Images WHERE CharacterName = ?1 AND Title = ?2"), {name, title});
    if (!rows || rows->eof())
        return QStringLiteral("(none)");
    const QVariant value = rows->field(QStringLiteral("Portrait"));
    return value.isValid() ? value.toString() : QStringLiteral("NULL");
}

// Imports every character of a group file of `content`; what the user was
// told.
QStringList importEverything(const QString &fileName, const QByteArray &content) {
    // The chooser lives only for this call; the window needs it only while it imports.
    FakeChooser cw;
    // A QPointer turns null once the window is deleted, so the check below and later uses do not
    // touch a freed window.
    QPointer<ImportGroupWindow> window = openOn(writeFile(fileName, content), cw);
    // A refusal at opening returns a fixed marker, so a test expecting an empty list or an import
    // message fails visibly.
    if (!window)
        return {QStringLiteral("(the file was not listed)")};
    window->ImportList->selectAll();
    // The scope starts after opening, so the returned messages are only those shown while
    // importing.
    Dialogs::ScriptedScope dialogs;
    window->ImportButton_Action();
    return dialogs->messages();
}

void verifyDeleted(QPointer<ImportGroupWindow> &window) {
    // Deletions requested with deleteLater wait for the event loop; delivering the pending
    // DeferredDelete events makes them happen now, and the QPointer is null afterwards only if the
    // window asked to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.isNull());
}

// A picture of noise, so that its PNG does not shrink: about 3 bytes a pixel.
QImage noise(int side, quint32 seed) {
    // Alpha is forced to 0xff by OR-ing the top byte, so every pixel is opaque and only the 24
    // random colour bits vary; a fixed seed makes the same seed give the same picture and so the
    // same PNG bytes.
    QImage image(side, side, QImage::Format_ARGB32);
    // For 48 × 48 pixels that is about 6,900 bytes of PNG, since random colour barely compresses.
    QRandomGenerator random(seed);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    return image;
}

// The image is written in `format` into memory through a QBuffer over `bytes`; the result of save
// is not checked, so the returned array is whatever the writer produced.
QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Every row of the character tables as a group file carries it: without
// the core data's preferred sheet and dates, which an import sets anew, a
// portrait flag 0 as none (the file holds only the portrait's), a journal
// without the declaration and line end of a document of its own.
QStringList charactersWithoutDates() {
    // Snapshot rows are '|'-separated, starting with the table name; the edits below drop or
    // normalise the columns an import sets itself, so a snapshot taken before the export can be
    // compared with one taken after the import.
    QStringList rows = snapshot();
    for (QString &row : rows) {
        // Core data keeps sections 0 to 4, the table name and its first four columns; the later
        // columns, which the import sets anew, are cut off.
        if (row.startsWith(QLatin1String("CoreData|")))
            row = row.section(QLatin1Char('|'), 0, 4);
        else if (row.startsWith(QLatin1String("Images|")) &&
                 row.section(QLatin1Char('|'), 4, 4) == QLatin1String("0"))
            row = row.section(QLatin1Char('|'), 0, 3) + QStringLiteral("|NULL|") +
                  row.section(QLatin1Char('|'), 5);
        else if (row.startsWith(QLatin1String("Journals|")))
            // The columns that travel (no journal of these holds a '|'),
            // the journal's text as the import stores it.
            row = row.remove(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"))
                      .section(QLatin1Char('|'), 0, 4)
                      .trimmed();
    }
    // Sorting makes the comparison independent of the order the rows were inserted or returned in.
    rows.sort();
    return rows;
}

} // namespace

// Each test function starts from a fresh database (init) and drives ImportGroupWindow through
// scripted dialogs, with a FakeChooser that counts how often it is asked to refresh.
class GroupImportTest : public QObject {
    Q_OBJECT

private slots:
    // The allocation limit is in megabytes: 128 MB at 4 bytes a pixel is 33,554,432 pixels, and
    // 5,792 squared (33,547,264) is the largest square under it; at 8 bytes a pixel it is
    // 16,777,216, or 4,096 squared, the figures the oversized-picture messages quote.
    void initTestCase() { QImageReader::setAllocationLimit(128); }
    // Runs before every test function and every data row, so no test sees what another stored.
    void init() { QmTest::useFreshDatabase(); }

    void windowAndControls() {
        // The second character has no name element, so its row shows an empty name and only a
        // campaign.
        const QString path = writeFile(QStringLiteral("two.xml"),
                                       "<root><character><name>A</name><campaign>C</campaign></character>"
                                       "<character><campaign>D</campaign></character></root>");
        FakeChooser cw;
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        // Open both asks for the file and lists it; the checks below confirm one open-file request
        // filtered to XML documents.
        QPointer<ImportGroupWindow> window = ImportGroupWindow::Open(&cw, nullptr);
        QVERIFY(window);
        QCOMPARE(dialogs->requests().size(), 1);
        QCOMPARE(dialogs->requests().first().kind, Dialogs::Request::OpenFile);
        QCOMPARE(dialogs->requests().first().fileTypes, QStringLiteral("XML Document"));
        QCOMPARE(window->cw, &cw);
        QVERIFY(window->isVisible());
        QCOMPARE(window->objectName(), QStringLiteral("ImportGroupWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Group Import"));
        QCOMPARE(window->ImportButton->text(), QStringLiteral("Import"));
        QVERIFY(window->ImportButton->isDefault());
        QCOMPARE(window->CancelButton->text(), QStringLiteral("Cancel"));
        QCOMPARE(window->Label1->text(),
                 QStringLiteral("Select any characters you want to import. This will "
                                "OVERWRITE any existing characters of the same name and "
                                "campaign."));
        QCOMPARE(window->ImportList->headerItem()->text(1), QStringLiteral("Campaign"));
        QCOMPARE(window->ImportList->topLevelItemCount(), 2);
        QCOMPARE(window->ImportList->topLevelItem(0)->text(0), QStringLiteral("A"));
        QCOMPARE(window->ImportList->topLevelItem(1)->text(0), QString());
        QCOMPARE(window->ImportList->topLevelItem(1)->text(1), QStringLiteral("D"));

        // Processing events lets the layout apply the new size before the geometries are read; in
        // a 500 × 700 window the list spans the full width and is 593 high.
        window->resize(500, 700);
        QCoreApplication::processEvents();
        QCOMPARE(window->ImportList->geometry(), QRect(0, 0, 500, 593));
        QCOMPARE(window->ImportButton->geometry(), QRect(400, 460, 80, 20));
        QCOMPARE(window->Label1->geometry(), QRect(20, 405, 460, 38));

        // Cancelling imports nothing, so the chooser is never refreshed, and the window deletes
        // itself.
        window->CancelButton->click();
        QCOMPARE(cw.refreshed, 0);
        verifyDeleted(window);
    }

    // Opening without a usable file closes the window for good, stores
    // nothing, and names the file: where in it and why it could not be
    // read, or what its root is when it is a file of another kind.
    void openingRefusals_data() {
        // A file of "-" with empty content leaves the path empty, the answer that stands for a
        // cancelled dialog.
        QTest::addColumn<QString>("file"); // "-" cancels the dialog
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // The file's path on a line of its own, then the parser's words.
        const auto path = [](const char *file) {
            return QStringLiteral("\n\n/\\S*/") + QString::fromLatin1(file).replace('.', "\\.");
        };
        // The parser's own message, with a number and a colon, closes the whole text; rows without
        // it end the pattern at the path instead.
        const QString parser = QStringLiteral("\n\nThe XML parser's words: \\d+: \\S.*$");
        QTest::newRow("dialog cancelled") << "-" << QByteArray() << "^Could not open file\\.$";
        // The path is built but no file is written there, so the open itself fails.
        QTest::newRow("missing file") << "nowhere.xml" << QByteArray() << "^Could not load the file\\.$";
        // The root and character elements are never closed, so the file ends while still inside
        // them on its single line.
        QTest::newRow("not well-formed")
            << "bad.xml" << QByteArray("<root><character>")
            << "^The file \"bad\\.xml\" could not be imported: the file ends at line 1 before its elements "
               "are closed: it may have been cut short\\. Nothing was imported\\." +
                   path("bad.xml") + parser;
        QTest::newRow("a character reference XML forbids")
            << "surrogate.xml" << QByteArray("<root>\n<character>\n<name>A&#xD800;</name></character></root>")
            << "^The file \"surrogate\\.xml\" could not be imported: line 3 holds a character reference to "
               "U\\+D800, a character that XML does not allow\\. Nothing was imported\\." +
                   path("surrogate.xml") + QLatin1Char('$');
        QTest::newRow("a NUL")
            << "nul.xml"
            << QByteArray(
                   "<root>\n<character>\n<name>A</name>\n<campaign>C</campaign>\n</character>\n<character>"
                   "\n<name>B") +
                   QByteArray(1, '\0') + "</name></character>\n</root>\n"
            << "^The file \"nul\\.xml\" could not be imported: line 7 holds the character U\\+0000, which "
               "XML "
               "does not allow\\. Nothing was imported\\." +
                   path("nul.xml") + parser;
        QTest::newRow("a cut file")
            << "cut.xml"
            << QByteArray("<root>\n<character>\n<name>A</name>\n<campaign>C</campaign>\n</character>\n"
                          "<character>\n<name>B</name>\n<campaign>C</cam")
            << "^The file \"cut\\.xml\" could not be imported: (line 8|the file ends at line 8)\\b.*\\. "
               "Nothing "
               "was imported\\." +
                   path("cut.xml") + parser;
        // A file of another kind is refused by its root, even when its
        // elements are named as the program's.
        const QByteArray ann = "<character><name>Ayla</name><campaign>C</campaign></character>";
        // A default namespace on the root makes it a different element even though its local name
        // is "root".
        QTest::newRow("a root in another namespace")
            << "other.xml"
            << "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:example:sheets\" version=\"99\">" + ann + "</root>"
            << "^The file \"other\\.xml\" is not a group export of Quillmoor, and nothing of it was "
               "imported: its "
               "root element, at line 2, is \"root\" in the namespace \"urn:example:sheets\", where a group "
               "export's root element is \"root\", in no namespace\\." +
                   path("other.xml") + QLatin1Char('$');
        // The message names the namespace by its URI, not by the prefix used in the file.
        QTest::newRow("a prefixed root in another namespace")
            << "prefixed.xml"
            << "<q:root xmlns:q=\"urn:example:q\">" + ann + "</q:root>"
            << "^The file \"prefixed\\.xml\" is not a group export of Quillmoor, and nothing of it was "
               "imported: "
               "its root element, at line 1, is \"root\" in the namespace \"urn:example:q\", where .*";
        // A file whose root is a single character is refused the same way, by naming that root.
        QTest::newRow("a single character's file") << "one.xml" << ann
                                                   << "^The file \"one\\.xml\" is not a group export of "
                                                      "Quillmoor, and nothing of it was imported: its "
                                                      "root element, at line 1, is \"character\", where a "
                                                      "group export's root element is \"root\", in "
                                                      "no namespace\\." +
                                                          path("one.xml") + QLatin1Char('$');
    }
    void openingRefusals() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // Content is written only when given; a missing file gets a path in the home folder that
        // does not exist; "-" leaves the path empty.
        QString path;
        if (!content.isEmpty())
            path = writeFile(file, content);
        else if (file != QStringLiteral("-"))
            path = homePath(file);
        FakeChooser cw;
        const QStringList before = snapshot();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        // Built directly rather than through Open, so the test keeps the object that refused and
        // can check it after the refusal.
        auto *made = new ImportGroupWindow;
        QPointer<ImportGroupWindow> window(made);
        const QStringList told = dialogs->messages();
        QCOMPARE(told.size(), 1);
        QVERIFY2(QRegularExpression(message).match(told.first()).hasMatch(), qPrintable(told.first()));
        // The whole database, compared row by row, shows that a refusal stores nothing.
        QCOMPARE(snapshot(), before);
        QVERIFY(made->IsClosed());
        // Setting the chooser and showing the window after the refusal must not bring it back; it
        // stays hidden and still deletes itself.
        made->cw = &cw;
        made->show(); // what the chooser does next changes nothing
        QVERIFY(!made->isVisible());
        verifyDeleted(window);
        QCOMPARE(cw.refreshed, 0);

        // Open reports the same refusal by returning null; the refused window is then deleted when
        // the pending events are delivered.
        dialogs->queue(path);
        QVERIFY(!ImportGroupWindow::Open(&cw, nullptr));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void entitiesAreReplacedOrTheFileRefused_data() {
        // Rows come from OutsideXml::addRows over a group file that wraps EntityCharacter; each
        // gives the file's bytes and whether it must be accepted.
        OutsideXml::addRows("root", "<root>" + EntityCharacter + "</root>");
    }
    void entitiesAreReplacedOrTheFileRefused() {
        QFETCH(QByteArray, file);
        QFETCH(bool, accepted);
        const QStringList before = snapshot();
        FakeChooser cw;
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(writeFile(QStringLiteral("entities.xml"), file));
        QPointer<ImportGroupWindow> window = ImportGroupWindow::Open(&cw, nullptr);
        // A refused file shows one message naming the file, a place in it and the parser's
        // numbered words, and the database stays as it was.
        if (!accepted) {
            QVERIFY(!window);
            const QStringList told = dialogs->messages();
            QCOMPARE(told.size(), 1);
            QVERIFY2(QRegularExpression(QStringLiteral("^The file \"entities\\.xml\" could not be imported: "
                                                       "(line \\d+|the file) .*\\d+: \\S"),
                                        QRegularExpression::DotMatchesEverythingOption)
                         .match(told.first())
                         .hasMatch(),
                     qPrintable(told.first()));
            QCOMPARE(snapshot(), before);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return;
        }
        QVERIFY(window);
        // An accepted file lists the name with its entity already expanded, and the import stores
        // that expansion.
        QCOMPARE(window->ImportList->topLevelItem(0)->text(0), QLatin1Char('A') + OutsideXml::Expanded);
        window->ImportList->selectAll();
        window->ImportButton->click();
        QCOMPARE(dialogs->messages(), QStringList());
        verifyStoredEntityCharacter(OutsideXml::Expanded);
        verifyDeleted(window);
    }

    void nothingToImport_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("selectAll");
        // The window opens with nothing selected, so pressing Import has nothing to take.
        QTest::newRow("nothing selected")
            << QByteArray("<root><character><name>Ayla</name><campaign>C</campaign></character></root>")
            << false;
        // The only character has an empty name element, so even when it is selected nothing is
        // stored.
        QTest::newRow("no name") << QByteArray(
                                        "<root><character><name/><campaign>C</campaign></character></root>")
                                 << true;
    }
    void nothingToImport() {
        QFETCH(QByteArray, content);
        QFETCH(bool, selectAll);
        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(writeFile(QStringLiteral("one.xml"), content), cw);
        QVERIFY(window);
        if (selectAll)
            window->ImportList->selectAll();
        const QStringList before = snapshot();
        Dialogs::ScriptedScope dialogs;
        window->ImportButton->click();
        // Neither case raises any dialog, yet the chooser is refreshed once and the window closes.
        QCOMPARE(dialogs->requests().size(), 0);
        QCOMPARE(snapshot(), before);
        QCOMPARE(cw.refreshed, 1);
        verifyDeleted(window);
    }

    void newCharactersAtAnyPosition() {
        storeCharacter();
        storeCharacter(Bren, Blue);
        storeCharacter(Cato, Blue);
        const QString path = exportedGroup({Name, Bren, Cato});
        QVERIFY(!path.isEmpty());
        // A second, empty database means every imported character is new, so no reload question is
        // asked.
        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));

        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(path, cw);
        QVERIFY(window);
        QCOMPARE(window->ImportList->topLevelItem(0)->text(1), Campaign);
        // Only the second and third rows are selected, so the first character of the file must not
        // be stored.
        selectRows(window, {1, 2});
        Dialogs::ScriptedScope dialogs;
        window->ImportButton_Action();
        QCOMPARE(dialogs->requests().size(), 0);
        QCOMPARE(cw.refreshed, 1);
        verifyDeleted(window);

        // The unselected first character is absent from the new database.
        QCOMPARE(count(QStringLiteral("CoreData"), Name, Campaign), 0);
        for (const QString &name : {Bren, Cato}) {
            QCOMPARE(journalsOf(name, Blue), QStringLiteral("Deeds,Notes"));
            QCOMPARE(count(QStringLiteral("Images"), name, Blue), 2);
            auto core = characterDB().select(
                QStringLiteral("SELECT * FROM CoreData WHERE CharacterName = ?1"), {name});
            QCOMPARE(core->recordCount(), 1);
            QCOMPARE(core->text(QStringLiteral("GameSystem")), QStringLiteral("Generic"));
            QCOMPARE(core->text(QStringLiteral("CharacterType")), QStringLiteral("Fighter"));
            // An imported character gets no preferred sheet, and its creation and modified dates
            // are both set at import, so they are equal.
            QVERIFY(!core->field(QStringLiteral("PrefChSheet")).isValid());
            QCOMPARE(core->text(QStringLiteral("CreationDate")), core->text(QStringLiteral("ModifiedDate")));
            auto data = characterDB().select(
                QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = ?1"), {name});
            QCOMPARE(data->recordCount(), 1);
            QCOMPARE(data->text(QStringLiteral("XMLData")), documentText(name, Blue));
        }
        // Cato's Face picture comes back with portrait flag 1 and the same pixels as picture(2).
        auto face = characterDB().select(QStringLiteral(
            "SELECT Portrait, ImageData FROM Images WHERE CharacterName = 'Cato' AND Title = 'Face'"));
        QCOMPARE(face->field(QStringLiteral("Portrait")).toInt(), 1);
        QVERIFY(samePixels(face->field(QStringLiteral("ImageData")).toByteArray(), picture(2)));
    }

    void storedCharacters() {
        storeCharacter();
        storeCharacter(Bren, Blue);
        storeCharacter(Cato, Blue);
        const QString path = exportedGroup({Name, Bren, Cato});
        QVERIFY(!path.isEmpty());
        // Ayla's document is stored and changed; Bren has core data only;
        // Cato is stored and will be left alone.
        exec(QStringLiteral(
            "UPDATE CharacterData SET XMLData = '<character/>' WHERE CharacterName <> 'Bren'"));
        exec(QStringLiteral("DELETE FROM CharacterData WHERE CharacterName = 'Bren'"));
        exec(QStringLiteral("DELETE FROM Journals WHERE CharacterName = 'Bren'"));
        exec(QStringLiteral("DELETE FROM Images WHERE CharacterName = 'Bren'"));
        // Every core data row gets another game system and type, so a reload that rewrote core
        // data would be seen.
        exec(QStringLiteral("UPDATE CoreData SET GameSystem = 'Other', CharacterType = 'Rogue'"));
        exec(QStringLiteral("UPDATE Journals SET XMLData = 'changed' WHERE Title = 'Notes'"));
        // A lower-case "notes" journal is added; since titles match with case counting, it must
        // survive the reload of "Notes".
        exec(QStringLiteral("INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, "
                            "'notes', 'small')"),
             {Name, Campaign});
        // 1 - Portrait swaps Name's flags, 0 to 1 and 1 to 0, so the flags read afterwards show
        // where they came from.
        exec(QStringLiteral("UPDATE Images SET Portrait = 1 - Portrait WHERE CharacterName = ?1"), {Name});
        // Cato's rows are kept to show that answering No leaves him unchanged.
        const QStringList catoBefore = snapshot().filter(Cato);

        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(path, cw);
        QVERIFY(window);
        window->ImportList->selectAll();
        Dialogs::ScriptedScope dialogs;
        // Yes answers the question about Name, No the one about Cato; Bren, with core data only,
        // is not asked.
        dialogs->queue(QStringLiteral("Yes"));
        dialogs->queue(QStringLiteral("No"));
        window->ImportButton_Action();
        QCOMPARE(dialogs->requests().size(), 2);
        for (const Dialogs::Request &asked : dialogs->requests()) {
            QCOMPARE(asked.kind, Dialogs::Request::Confirm);
            QCOMPARE(asked.parent.data(), window.data());
            QCOMPARE(asked.explanation, QStringLiteral("Clicking 'No' will cancel out of this function."));
            QCOMPARE(asked.buttons, QStringList({"Yes", "No"}));
            QCOMPARE(asked.icon, Dialogs::Icon::Question);
        }
        QCOMPARE(dialogs->requests().at(0).text,
                 Name +
                     QStringLiteral("'s character data is already loaded into the database. Do you wish to "
                                    "reload this?"));
        QCOMPARE(dialogs->requests().at(1).text,
                 Cato +
                     QStringLiteral("'s character data is already loaded into the database. Do you wish to "
                                    "reload this?"));
        verifyDeleted(window);

        // Reloaded: document and journals by title (letter case counts),
        // pictures keep their own portrait flags, core data untouched.
        auto data = characterDB().select(
            QStringLiteral("SELECT XMLData FROM CharacterData WHERE Campaign = ?1"), {Campaign});
        QCOMPARE(data->text(QStringLiteral("XMLData")), documentText());
        // Title order is by code point, so upper-case "Notes" sorts before lower-case "notes".
        QCOMPARE(journalsOf(Name, Campaign), QStringLiteral("Deeds,Notes,notes"));
        auto notes = characterDB().select(
            QStringLiteral("SELECT XMLData FROM Journals WHERE Title = 'Notes' AND Campaign = ?1"),
            {Campaign});
        QVERIFY(notes->text(QStringLiteral("XMLData")).startsWith(QStringLiteral("<journal")));
        QCOMPARE(portraitOf(Name, QStringLiteral("Camp")), QStringLiteral("1"));
        QCOMPARE(portraitOf(Name, QStringLiteral("Face")), QStringLiteral("0"));
        auto ayla =
            characterDB().select(QStringLiteral("SELECT * FROM CoreData WHERE Campaign = ?1"), {Campaign});
        // The reload left Name's core data as it was: still the game system set above and the old
        // modified date.
        QCOMPARE(ayla->text(QStringLiteral("GameSystem")), QStringLiteral("Other"));
        QCOMPARE(ayla->text(QStringLiteral("ModifiedDate")), OldDate);

        // Core data only: no question, game system and type from the file.
        auto bren =
            characterDB().select(QStringLiteral("SELECT * FROM CoreData WHERE CharacterName = 'Bren'"));
        // Bren's core data takes game system and type from the file, keeps its creation date and
        // gets a new modified date.
        QCOMPARE(bren->text(QStringLiteral("GameSystem")), QStringLiteral("Generic"));
        QCOMPARE(bren->text(QStringLiteral("CharacterType")), QStringLiteral("Fighter"));
        QCOMPARE(bren->text(QStringLiteral("CreationDate")), OldDate);
        QVERIFY(bren->text(QStringLiteral("ModifiedDate")) != OldDate);
        QCOMPARE(journalsOf(Bren, Blue), QStringLiteral("Deeds,Notes"));

        QCOMPARE(snapshot().filter(Cato), catoBefore);
    }

    // A document stored without core data is reloaded with core data made
    // from the file, or the character would stay invisible in the chooser.
    void reloadWithoutCoreDataCreatesIt() {
        storeCharacter();
        const QString path = exportedGroup({Name});
        QVERIFY(!path.isEmpty());
        // Only the core data is removed; the document remains, so the import still sees a stored
        // character and asks.
        exec(QStringLiteral("DELETE FROM CoreData"));

        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(path, cw);
        QVERIFY(window);
        window->ImportList->selectAll();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(QStringLiteral("Yes"));
        window->ImportButton_Action();
        QCOMPARE(dialogs->messages(true).size(), 1); // the reload question
        verifyImportedCoreData();
        QCOMPARE(count(QStringLiteral("CharacterData"), Name, Campaign), 1);
    }

    void handWrittenFile() {
        const QString picture = PictureToBase64(Fixture::picture(4));
        // Two characters share name and campaign, one has no campaign, and a nested character sits
        // inside a datablock; the first one's picture has no portrait attribute.
        const QByteArray file = "<root>\n"
                                "<character><name>Twin</name><campaign>C</campaign><type>T</type>"
                                "<datablock><character><name>Nested</name></character></datablock>"
                                "<image title=\"Plain\">" +
                                picture.toLatin1() +
                                "</image></character>\n"
                                "<character><name>Twin</name><campaign>C</campaign></character>\n"
                                "<character><name>Lone</name></character>\n"
                                "</root>";
        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(writeFile(QStringLiteral("hand.xml"), file), cw);
        QVERIFY(window);
        // The nested character inside the datablock is not listed as a row of its own.
        QCOMPARE(window->ImportList->topLevelItemCount(), 3);
        window->ImportList->selectAll();
        Dialogs::ScriptedScope dialogs;
        // No is the answer to the second Twin, so the first one's data stays.
        dialogs->queue(QStringLiteral("No"));
        window->ImportButton_Action();
        // The second "Twin" finds the first one stored and asks.
        QCOMPARE(dialogs->requests().size(), 1);
        QCOMPARE(dialogs->requests().first().kind, Dialogs::Request::Confirm);
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("Twin"), QStringLiteral("C")), 1);
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("Lone"), QString()), 1);
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("Nested"), QString()), 0);
        // A picture without a portrait attribute is stored with a NULL flag.
        QCOMPARE(portraitOf(QStringLiteral("Twin"), QStringLiteral("Plain")), QStringLiteral("NULL"));
        auto twin = characterDB().select(
            QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = 'Twin'"));
        // The nested character stays inside Twin's stored document, while the image element is
        // taken out of the document and kept in the Images table instead.
        QVERIFY(twin->text(QStringLiteral("XMLData")).contains(QStringLiteral("<name>Nested</name>")));
        QVERIFY(!twin->text(QStringLiteral("XMLData")).contains(QStringLiteral("<image")));
    }

    void sortedListImportsWhatItShows() {
        const QByteArray file = "<root><character><name>Abe</name><campaign>C</campaign></character>"
                                "<character><name>Zed</name><campaign>C</campaign></character></root>";
        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(writeFile(QStringLiteral("sort.xml"), file), cw);
        QVERIFY(window);
        // Two clicks on the name header leave Zed on top, as the next check confirms, so row 0 is
        // no longer the file's first character.
        window->ImportList->header()->sectionClicked(0);
        window->ImportList->header()->sectionClicked(0);
        QCOMPARE(window->ImportList->topLevelItem(0)->text(0), QStringLiteral("Zed"));
        selectRows(window, {0});
        window->ImportButton_Action();
        // Only Zed, the row that was selected as shown, is stored; Abe is not.
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("Zed"), QStringLiteral("C")), 1);
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("Abe"), QStringLiteral("C")), 0);
    }

    // A failure stores nothing of that character, names the database's
    // error where a row was refused, and the next character is imported.
    void failureKeepsCharacterWhole_data() {
        // "core" stores only Bren's core data, "character" all of him, an empty string nothing,
        // which decides whether each of his rows is inserted or updated.
        QTest::addColumn<QString>("stored"); // Bren's state before: "", "core" or "character"
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("message");
        // Every message ends with the cause the test harness adds when the trigger refuses a row.
        const QString part = QStringLiteral("\n\n") + QmTest::AddedPartCause; // the trigger refuses
        // 19 is SQLite's constraint code, the one a trigger's RAISE(ABORT) gives, followed by the
        // trigger's own text.
        const QString dbError = QStringLiteral(" Database Error: 19\n\nrefused") + part;
        QTest::newRow("core insert") << ""
                                     << "INSERT CoreData"
                                     << "Could not insert a core data record for Bren." + dbError;
        QTest::newRow("core update") << "core"
                                     << "UPDATE CoreData"
                                     << "Could not update the character data." + dbError;
        QTest::newRow("document insert") << ""
                                         << "INSERT CharacterData"
                                         << "Could not insert character data for Bren." + dbError;
        QTest::newRow("document update") << "character"
                                         << "UPDATE CharacterData"
                                         << "Could not update the character data." + dbError;
        // Journal and picture failures carry no "Database Error" part, only the added cause.
        QTest::newRow("journal insert") << ""
                                        << "INSERT Journals"
                                        << "Could not insert a new journal record." + part;
        QTest::newRow("picture insert") << ""
                                        << "INSERT Images"
                                        << "Error inserting a record into the Images table. Rolling back." + part;
        QTest::newRow("picture update") << "character"
                                        << "UPDATE Images"
                                        << "Error updating the Images table." + part;
    }
    void failureKeepsCharacterWhole() {
        QFETCH(QString, stored);
        QFETCH(QString, refused);
        QFETCH(QString, message);
        storeCharacter(Bren, Blue);
        storeCharacter(Cato, Blue);
        const QString path = exportedGroup({Bren, Cato});
        QVERIFY(!path.isEmpty());
        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));
        if (stored == QStringLiteral("core"))
            storeCore(Bren, Blue);
        else if (stored == QStringLiteral("character"))
            storeCharacter(Bren, Blue);
        // "INSERT CoreData" splits into the event and the table, giving a temporary trigger BEFORE
        // INSERT ON main.CoreData that refuses only rows for Bren.
        const QStringList how = refused.split(QLatin1Char(' '));
        exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE %1 ON main.%2 WHEN NEW.CharacterName = 'Bren' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                 .arg(how.first(), how.last()));
        // The snapshot includes Bren's prior state, so the comparison below shows that his failed
        // import changed nothing.
        const QStringList before = snapshot();

        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(path, cw);
        QVERIFY(window);
        window->ImportList->selectAll();
        Dialogs::ScriptedScope dialogs;
        // Yes answers the reload question the import asks when Bren is already stored; with
        // nothing stored it stays unused.
        dialogs->queue(QStringLiteral("Yes"));
        window->ImportButton_Action();
        QCOMPARE(dialogs->messages(),
                 QStringList({message, QStringLiteral("Nothing of Bren was imported.")}));
        // The failure does not leave a transaction open.
        QVERIFY(!characterDB().inTransaction());
        QStringList after = snapshot();
        // Cato's rows are removed from the comparison; everything else must match the state
        // before.
        after.removeIf([](const QString &row) { return row.contains(Cato); });
        QCOMPARE(after, before);
        // Cato, who comes after Bren in the file, is imported whole.
        QCOMPARE(count(QStringLiteral("CharacterData"), Cato, Blue), 1);
        QCOMPARE(journalsOf(Cato, Blue), QStringLiteral("Deeds,Notes"));
        QCOMPARE(cw.refreshed, 1);
    }

    // A file past the parser's usual 10 MB reads back whole: every
    // character, journal and picture as it was stored, intact pictures
    // byte for byte, portrait flags and missing flags as they were.
    void largeFileRoundTrip() {
        // Twelve noise PNGs of about 6,900 bytes each; 24 characters × 60 pictures = 1,440
        // pictures, about 13 MB once base64 adds a third, enough to pass 10 MB.
        QList<QByteArray> pictures;
        for (int i = 0; i < 12; ++i)
            pictures.append(encoded(noise(48, quint32(i + 1)), "PNG"));
        // One small JPEG takes the place of every "Picture 3", to show the export writes it as
        // PNG.
        const QByteArray jpeg = encoded(noise(16, 99), "JPEG");
        QStringList names;
        for (int c = 0; c < 24; ++c) {
            // The names are padded to two digits, "Hero 00" to "Hero 23", so their text order is
            // also their number order, which exportedGroup requires.
            const QString name = QStringLiteral("Hero %1").arg(c, 2, 10, QLatin1Char('0'));
            names.append(name);
            storeCharacter(name, Blue);
            // The fixture's own pictures are dropped so that only the 60 inserted here remain.
            exec(QStringLiteral("DELETE FROM Images WHERE CharacterName = ?1"), {name});
            for (int p = 0; p < 60; ++p)
                exec(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, "
                                    "ImageData) VALUES (?1, ?2, ?3, ?4, ?5)"),
                     {name, Blue, QStringLiteral("Picture %1").arg(p), p == 7 ? QVariant(1) : QVariant(),
                      pictures.at((c + p) % pictures.size())});
        }
        exec(QStringLiteral("UPDATE Images SET ImageData = ?1 WHERE Title = 'Picture 3'"), {jpeg});
        const QString path = exportedGroup(names);
        QVERIFY(!path.isEmpty());
        QVERIFY2(QFileInfo(path).size() > 10 * 1000 * 1000, "the file is too small to test");
        QVERIFY(!characterDB().inTransaction());
        // Taken while the exported database is still open, for comparing with the imported one.
        const QStringList before = charactersWithoutDates();
        // The original Picture 3 rows, read from the exported database to check the converted
        // pictures.
        auto stored = characterDB().select(
            QStringLiteral("SELECT CharacterName, Title, ImageData FROM Images WHERE Title = 'Picture 3'"));

        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));
        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(path, cw);
        QVERIFY(window);
        QCOMPARE(window->ImportList->topLevelItemCount(), names.size());
        window->ImportList->selectAll();
        Dialogs::ScriptedScope dialogs;
        window->ImportButton_Action();
        QCOMPARE(dialogs->messages(), QStringList());

        // The stored JPEG was written out as PNG: the same pixels, other bytes.
        for (; !stored->eof(); stored->moveNext()) {
            auto imported = characterDB().select(
                QStringLiteral("SELECT ImageData FROM Images WHERE CharacterName = ?1 AND Title = ?2"),
                {stored->text(QStringLiteral("CharacterName")), stored->text(QStringLiteral("Title"))});
            QVERIFY(samePixels(imported->field(QStringLiteral("ImageData")).toByteArray(),
                               QImage::fromData(stored->field(QStringLiteral("ImageData")).toByteArray())));
        }
        // Writing the JPEG back into Picture 3 makes those rows byte for byte as they were stored,
        // so the full comparison below can include them.
        exec(QStringLiteral("UPDATE Images SET ImageData = ?1 WHERE Title = 'Picture 3'"), {jpeg});
        QCOMPARE(charactersWithoutDates(), before);
    }

    // What an import file may carry: any picture the image window takes is
    // stored as PNG (PNG that decodes as it came); what does not decode is
    // named.
    void picturesOfEveryKind_data() {
        using namespace QmTest;
        QTest::addColumn<QByteArray>("data");
        // "own" keeps the given bytes, "png" keeps the pixels as new PNG, "none" and "too large"
        // store nothing and are named in a message.
        QTest::addColumn<QString>("stored"); // "own", "png", "none" or "too large"
        const QImage image = noise(9, 5);
        const QByteArray png = encoded(image, "PNG");
        QByteArray damaged = png;
        // XOR with 0x55 flips four bits of the middle byte, which damages the picture.
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
        QTest::newRow("PNG") << png << "own";
        QTest::newRow("interlaced PNG") << interlacedPng() << "own";
        QTest::newRow("JPEG") << encoded(image, "JPEG") << "png";
        // Qt writes no GIF: one white pixel.
        QTest::newRow("GIF") << QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,"
                                           "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                                           35)
                             << "png";
        QTest::newRow("TIFF") << encoded(image, "TIFF") << "png";
        QTest::newRow("BMP") << encoded(image, "BMP") << "none";
        QTest::newRow("damaged PNG") << damaged << "none";
        // Intact, but larger than the image reader decodes.
        QByteArray huge = png;
        qToBigEndian<quint32>(60000, huge.data() + 16);
        qToBigEndian<quint32>(60000, huge.data() + 20);
        // The chunk's CRC covers its 4-byte type and 13 data bytes, 17 bytes from offset 12, and
        // sits at offset 29; recomputing it keeps the file intact, so only the size refuses it.
        qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(huge.constData() + 12), 17)),
                              huge.data() + 29);
        QTest::newRow("PNG too large to show") << huge << "too large";
        QTest::newRow("PNG of no zlib data") << pngOfNoZlibData() << "none";
        QTest::newRow("PNG without pixel data") << pngWithoutPixelData() << "none";
        QTest::newRow("no picture") << QByteArray("not a picture") << "none";
    }
    void picturesOfEveryKind() {
        QFETCH(QByteArray, data);
        QFETCH(QString, stored);
        // "own" and "png" both store the picture; the other two store nothing for it.
        const bool kept = stored != QLatin1String("none") && stored != QLatin1String("too large");
        // Beside the picture under test, the Kept picture is a valid PNG that must be stored
        // whatever happens to the other.
        const QByteArray file = "<root><character><name>Pic</name><campaign>C</campaign>"
                                "<image title=\"Kept\">" +
                                WrappedBase64(encoded(picture(3), "PNG")) +
                                "</image><image title=\"Tried\" portrait=\"t\">" + WrappedBase64(data) +
                                "</image></character></root>";
        const QString tooLarge = QStringLiteral(
            "The picture \"Tried\" of Pic is 60,000 \u00D7 60,000 pixels, larger than the program takes: up "
            "to 33,554,432 pixels, as 5,792 \u00D7 5,792. It was not imported.");
        const QString unread =
            QStringLiteral("These pictures could not be read and were not imported: \"Tried\".");
        QCOMPARE(importEverything(QStringLiteral("kinds.xml"), file),
                 kept ? QStringList()
                      : QStringList{stored == QLatin1String("too large") ? tooLarge : unread});
        // The Kept picture is always stored, so the count is 2 when Tried is stored too and 1
        // otherwise; the document is stored either way.
        QCOMPARE(count(QStringLiteral("Images"), QStringLiteral("Pic"), QStringLiteral("C")), kept ? 2 : 1);
        QCOMPARE(count(QStringLiteral("CharacterData"), QStringLiteral("Pic"), QStringLiteral("C")), 1);
        auto rows = characterDB().select(QStringLiteral("SELECT Title, ImageData FROM Images"));
        for (; !rows->eof(); rows->moveNext()) {
            const QByteArray bytes = rows->field(QStringLiteral("ImageData")).toByteArray();
            // Every stored picture must be storable PNG, whatever format it came in.
            QVERIFY(IsStorablePNG(bytes));
            const bool tried = rows->text(QStringLiteral("Title")) == QStringLiteral("Tried");
            // Kept and own pictures must match byte for byte; converted ones must only show the
            // same pixels.
            if (!tried)
                QCOMPARE(bytes, encoded(picture(3), "PNG"));
            else if (stored == QLatin1String("own"))
                QCOMPARE(bytes, data);
            else
                QVERIFY(samePixels(bytes, QImage::fromData(data)));
        }
    }

    // Pictures larger than the program reads are told together, each with
    // its size, and what the program takes of pictures as deep as they.
    void oversizedPicturesAreToldTogether() {
        // 5,800 squared is 33,640,000 pixels, just over 33,554,432; 4,097 squared is 16,785,409,
        // under that limit but over the 16,777,216 the message gives for a deeper picture.
        const QByteArray file =
            "<root><character><name>Pic</name><campaign>C</campaign><image title=\"map\">" +
            QmTest::blankPng(5800, 5800, 8, 2).toBase64() + "</image><image title=\"deep\">" +
            QmTest::blankPng(4097, 4097, 16, 6).toBase64() + "</image><image title=\"Kept\">" +
            encoded(picture(3), "PNG").toBase64() + "</image></character></root>";
        QCOMPARE(importEverything(QStringLiteral("huge.xml"), file),
                 QStringList{QStringLiteral(
                     "These pictures of Pic were not imported: \"map\" (5,800 \u00D7 5,800 pixels), "
                     "\"deep\" (4,097 \u00D7 4,097 pixels). Each is larger than the program takes: up to "
                     "33,554,432 pixels, as 5,792 \u00D7 5,792 (16,777,216, as 4,096 \u00D7 4,096, of a "
                     "deeper picture).")});
        // Only Kept is stored; the character's document is still imported.
        QCOMPARE(count(QStringLiteral("Images"), QStringLiteral("Pic"), QStringLiteral("C")), 1);
        QCOMPARE(count(QStringLiteral("CharacterData"), QStringLiteral("Pic"), QStringLiteral("C")), 1);
    }

    // A file changed since it was listed, to hold a character reference that
    // XML forbids: the characters before it stay imported, as the message
    // says.
    void forbiddenReferenceMetWhileImporting() {
        // Blanks between the two, more than the reader parses at a time, so
        // that the first is imported before the parser meets the second.
        const QByteArray listed = "<root>\n<character><name>A</name><campaign>C</campaign></character>" +
                                  QByteArray(3 << 20, ' ') +
                                  "\n<character><name>B</name><campaign>C</campaign></character>\n</root>";
        // The file is listed as written here, with nothing forbidden in it.
        const QString path = writeFile(QStringLiteral("changed.xml"), listed);
        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(path, cw);
        QVERIFY(window);
        window->ImportList->selectAll();
        writeFile(QStringLiteral("changed.xml"), QByteArray(listed).replace("<name>B", "<name>B&#0;"));
        Dialogs::ScriptedScope dialogs;
        window->ImportButton_Action();
        QCOMPARE(dialogs->messages(),
                 QStringList{QStringLiteral(
                                 "The file \"changed.xml\" could not be imported: line 3 holds a character "
                                 "reference to U+0000, a character that XML does not allow. The "
                                 "characters before that place were imported; the rest were not.\n\n") +
                             QDir::toNativeSeparators(path)});
        // A, met before the forbidden reference, is stored; B is not, and the chooser is still
        // refreshed once.
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("A"), QStringLiteral("C")), 1);
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("B"), QStringLiteral("C")), 0);
        QCOMPARE(cw.refreshed, 1);
    }

    // A character refused in the middle of the file leaves nothing; the
    // others before and after it are stored whole, and the import commits
    // once.
    void failureInTheMiddle() {
        for (const QString &name : {Name, Bren, Cato})
            storeCharacter(name, Blue);
        const QString path = exportedGroup({Name, Bren, Cato});
        QVERIFY(!path.isEmpty());
        const QStringList source = charactersWithoutDates();
        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));
        // The temporary trigger refuses only Bren's Face picture, partway through his import.
        exec(
            QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.Images WHEN NEW.CharacterName = "
                           "'Bren' AND NEW.Title = 'Face' BEGIN SELECT RAISE(ABORT, 'refused'); END"));

        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(path, cw);
        QVERIFY(window);
        window->ImportList->selectAll();
        Dialogs::ScriptedScope dialogs;
        // Reading the counter first shows that the whole import ends in a single commit even
        // though Bren failed.
        const int commits = characterDB().commitsMade();
        window->ImportButton_Action();
        QCOMPARE(characterDB().commitsMade(), commits + 1);
        QCOMPARE(dialogs->messages(),
                 QStringList({QStringLiteral("Error inserting a record into the Images table. Rolling back.\n\n") +
                                  QmTest::AddedPartCause,
                              QStringLiteral("Nothing of Bren was imported.")}));
        // No transaction is left open after the import.
        QVERIFY(!characterDB().inTransaction());
        QStringList expected = source;
        // Everything of Bren, and nothing else, is missing from the imported database.
        expected.removeIf([](const QString &row) { return row.contains(Bren); });
        QCOMPARE(charactersWithoutDates(), expected);
    }

    // The disk fills after the user chose to reload Bren: the database
    // undoes the whole transaction. Every character not stored is named, the
    // reload is said not to have happened, and the cause is told in words;
    // what the transaction before the question stored stays.
    void fullDiskNamesEveryCharacterNotStored_data() {
        // The fault is a pattern matched against statements; endsTransaction chooses whether it
        // undoes the whole transaction or only the failing statement.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("endsTransaction");
        QTest::addColumn<QStringList>("failed"); // the failing character's messages
        QTest::addColumn<QString>("notImported");
        const QString cato = QStringLiteral("Cato, Blue");
        const QString rest = QStringLiteral("Dara, Blue; Eryn, Blue");
        const QString bren = QStringLiteral("Bren, Blue (not reloaded: what was stored of it before stays)");
        // The fault hits Bren's reload, so Cato, Dara and Eryn are named as not imported.
        QTest::newRow("at the reload") << "^UPDATE Images" << true
                                       << QStringList{QStringLiteral("Error updating the Images table."),
                                                      QStringLiteral("Nothing of Bren was imported.")}
                                       << cato + QStringLiteral("; ") + rest;
        // The reload itself goes through, then the first picture insert fails at Cato, so Bren is
        // named as not reloaded.
        QTest::newRow("after the reload")
            << "^INSERT INTO Images" << true
            << QStringList{QStringLiteral("Error inserting a record into the Images table. Rolling back."),
                           QStringLiteral("Nothing of Cato was imported.")}
            << bren + QStringLiteral("; ") + rest;
        // Every character was stored; the commit failed.
        QTest::newRow("at the commit") << "^COMMIT" << false << QStringList{}
                                       << bren + QStringLiteral("; ") + cato + QStringLiteral("; ") + rest;
    }
    void fullDiskNamesEveryCharacterNotStored() {
        QFETCH(QString, fault);
        QFETCH(bool, endsTransaction);
        QFETCH(QStringList, failed);
        QFETCH(QString, notImported);
        // Name comes before Bren in the file, so it is stored before the reload question is asked.
        const QStringList names{Name, Bren, Cato, QStringLiteral("Dara"), QStringLiteral("Eryn")};
        for (const QString &name : names)
            storeCharacter(name, Blue);
        const QString path = exportedGroup(names);
        QVERIFY(!path.isEmpty());
        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));
        // Bren is stored in the second database so that the import asks whether to reload him.
        storeCharacter(Bren, Blue);
        const QStringList brenBefore = snapshot();

        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(path, cw);
        QVERIFY(window);
        window->ImportList->selectAll();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(QStringLiteral("Yes"));
        // The disk is full from the answer on.
        dialogs->onRequest = [&](const Dialogs::Request &request) {
            if (request.kind == Dialogs::Request::Confirm)
                characterDB().setFaultPoint(QRegularExpression(fault), {},
                                            endsTransaction ? CharacterDB::FaultEnds::Transaction
                                                            : CharacterDB::FaultEnds::Statement);
        };
        window->ImportButton_Action();
        // The fault count is read before the fault point is cleared, and clearing it lets the
        // checks below run on a working database.
        const int faults = characterDB().faultsMade();
        characterDB().setFaultPoint({});
        QVERIFY(faults > 0);

        const QString &diskFull = QmTest::DiskFullCause;
        QStringList told;
        // The failing character's messages come first when there are any, then the list of
        // characters not imported, each ending with the disk-full cause.
        if (!failed.isEmpty())
            told << failed.first() + QStringLiteral("\n\n") + diskFull << failed.last();
        told << QStringLiteral("The import was stopped, and these characters were not imported: ") +
                    notImported + QStringLiteral(". The characters imported before these stay.\n\n") +
                    diskFull;
        QCOMPARE(dialogs->messages(), told);
        QVERIFY(!characterDB().inTransaction());
        // Ayla, stored before the question, stays whole; Bren is as he was.
        QCOMPARE(count(QStringLiteral("CharacterData"), Name, Blue), 1);
        QCOMPARE(count(QStringLiteral("Images"), Name, Blue), 2);
        QStringList rest = snapshot();
        // Without Name's rows the database is exactly what it was before, so Bren is unchanged and
        // no later character was stored.
        rest.removeIf([](const QString &row) { return row.contains(Name); });
        QCOMPARE(rest, brenBefore);
    }

    // A transfer that runs long shows how far it is, and closes the
    // progress window when it ends.
    void longTransferShowsProgress() {
        for (const QString &name : {Name, Bren, Cato})
            storeCharacter(name, Blue);
        QStringList shown;
        {
            // The watcher records the progress texts shown while it lives; its scope closes before
            // the checks.
            ProgressWatcher watcher;
            const QString path = exportedGroup({Name, Bren, Cato});
            QmTest::useFreshDatabase(QStringLiteral("second.rsd"));
            FakeChooser cw;
            QPointer<ImportGroupWindow> window = openOn(path, cw);
            QVERIFY(window);
            // Only the first and third rows are selected, so the import handles two characters.
            selectRows(window, {0, 2});
            window->ImportButton_Action();
            shown = watcher.shown;
        }
        QCOMPARE(shown, QStringList({QStringLiteral("Exporting characters: 1 of 3/3"),
                                     QStringLiteral("Importing characters: 1 of 2/2")}));
        // Deleting closed windows first makes the check below see only windows still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QWidgetList windows = QApplication::topLevelWidgets();
        // No progress window is left visible once both transfers end.
        QVERIFY(std::none_of(windows.begin(), windows.end(),
                             [](QWidget *w) { return qobject_cast<ProgressWindow *>(w) && w->isVisible(); }));
        // Cato, the third selected row, was imported.
        QCOMPARE(count(QStringLiteral("CharacterData"), Cato, Blue), 1);
    }
};

QM_TEST_MAIN(GroupImportTest)
#include "tst_groupimport.moc"
