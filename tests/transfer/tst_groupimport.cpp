// Reading characters of a group file into the character database.
#include "GroupFixture.h"
#include "core/Pictures.h"
#include "support/OutsideXml.h"
#include "transfer/ExportGroupWindow.h"
#include "transfer/ImportGroupWindow.h"
#include "transfer/TransferList.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

using namespace Fixture;
using namespace Group;

namespace {

const QString Bren = QStringLiteral("Bren");
const QString Cato = QStringLiteral("Cato");
const QString Blue = QStringLiteral("Blue");

// A group file of the stored characters named, in that order, written by
// the export window.
QString exportedGroup(const QStringList &names) {
    ExportGroupWindow window;
    QStringList order;
    for (int row = 0; row < window.MainList->topLevelItemCount(); ++row)
        order.append(window.MainList->topLevelItem(row)->text(0));
    if (order != names)
        return {}; // the test relies on the database's order
    for (int row = 0; row < window.MainList->topLevelItemCount(); ++row)
        window.MainList->topLevelItem(row)->setSelected(true);
    const QString path = homePath(QStringLiteral("group.xml"));
    Dialogs::ScriptedScope dialogs;
    dialogs->queue(path);
    window.SaveCharacters();
    return dialogs->requests().size() == 1 ? path : QString();
}

// An import window over `path`, rows selected by name; the chooser is `cw`.
ImportGroupWindow *openOn(const QString &path, FakeChooser &cw) {
    Dialogs::ScriptedScope dialogs;
    dialogs->queue(path);
    ImportGroupWindow *window = ImportGroupWindow::Open(&cw, nullptr);
    return dialogs->messages().isEmpty() ? window : nullptr;
}

void selectRows(ImportGroupWindow *window, const QList<int> &rows) {
    for (int row : rows)
        window->ImportList->topLevelItem(row)->setSelected(true);
}

QString journalsOf(const QString &name, const QString &campaign) {
    auto rows = characterDB().select(
        QStringLiteral(
            "SELECT Title FROM Journals WHERE CharacterName = ?1 AND Campaign = ?2 ORDER BY Title"),
        {name, campaign});
    QStringList titles;
    for (; rows && !rows->eof(); rows->moveNext())
        titles.append(rows->text(QStringLiteral("Title")));
    return titles.join(QLatin1Char(','));
}

QString portraitOf(const QString &name, const QString &title) {
    auto rows = characterDB().select(
        QStringLiteral("SELECT Portrait FROM Images WHERE CharacterName = ?1 AND Title = ?2"), {name, title});
    if (!rows || rows->eof())
        return QStringLiteral("(none)");
    const QVariant value = rows->field(QStringLiteral("Portrait"));
    return value.isValid() ? value.toString() : QStringLiteral("NULL");
}

void verifyDeleted(QPointer<ImportGroupWindow> &window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.isNull());
}

} // namespace

class GroupImportTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QmTest::useFreshDatabase(); }

    void windowAndControls() {
        const QString path = writeFile(QStringLiteral("two.xml"),
                                       "<root><character><name>A</name><campaign>C</campaign></character>"
                                       "<character><campaign>D</campaign></character></root>");
        FakeChooser cw;
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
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

        window->resize(500, 700);
        QCoreApplication::processEvents();
        QCOMPARE(window->ImportList->geometry(), QRect(0, 0, 500, 593));
        QCOMPARE(window->ImportButton->geometry(), QRect(400, 460, 80, 20));
        QCOMPARE(window->Label1->geometry(), QRect(20, 405, 460, 38));

        window->CancelButton->click();
        QCOMPARE(cw.refreshed, 0);
        verifyDeleted(window);
    }

    // Opening without a usable file closes the window for good.
    void openingRefusals_data() {
        QTest::addColumn<QString>("file"); // "-" cancels the dialog
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("dialog cancelled") << "-" << QByteArray() << "^Could not open file\\.$";
        QTest::newRow("missing file") << "nowhere.xml" << QByteArray() << "^Could not load the file\\.$";
        QTest::newRow("not well-formed") << "bad.xml" << QByteArray("<root><character>") << "^\\d+: \\S.*";
    }
    void openingRefusals() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QString path;
        if (!content.isEmpty())
            path = writeFile(file, content);
        else if (file != QStringLiteral("-"))
            path = homePath(file);
        FakeChooser cw;
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        auto *made = new ImportGroupWindow;
        QPointer<ImportGroupWindow> window(made);
        const QStringList told = dialogs->messages();
        QCOMPARE(told.size(), 1);
        QVERIFY2(QRegularExpression(message).match(told.first()).hasMatch(), qPrintable(told.first()));
        QVERIFY(made->IsClosed());
        made->cw = &cw;
        made->show(); // what the chooser does next changes nothing
        QVERIFY(!made->isVisible());
        verifyDeleted(window);
        QCOMPARE(cw.refreshed, 0);

        dialogs->queue(path);
        QVERIFY(!ImportGroupWindow::Open(&cw, nullptr));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void entitiesAreReplacedOrTheFileRefused_data() {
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
        if (!accepted) {
            QVERIFY(!window);
            const QStringList told = dialogs->messages();
            QCOMPARE(told.size(), 1);
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d+: \\S")).match(told.first()).hasMatch(),
                     qPrintable(told.first()));
            QCOMPARE(snapshot(), before);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return;
        }
        QVERIFY(window);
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
        QTest::newRow("single-character file")
            << QByteArray("<character><name>Ayla</name><campaign>C</campaign></character>") << true;
        QTest::newRow("nothing selected")
            << QByteArray("<root><character><name>Ayla</name><campaign>C</campaign></character></root>")
            << false;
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
        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));

        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(path, cw);
        QVERIFY(window);
        QCOMPARE(window->ImportList->topLevelItem(0)->text(1), Campaign);
        selectRows(window, {1, 2});
        Dialogs::ScriptedScope dialogs;
        window->ImportButton_Action();
        QCOMPARE(dialogs->requests().size(), 0);
        QCOMPARE(cw.refreshed, 1);
        verifyDeleted(window);

        QCOMPARE(count(QStringLiteral("CoreData"), Name, Campaign), 0);
        for (const QString &name : {Bren, Cato}) {
            QCOMPARE(journalsOf(name, Blue), QStringLiteral("Deeds,Notes"));
            QCOMPARE(count(QStringLiteral("Images"), name, Blue), 2);
            auto core = characterDB().select(
                QStringLiteral("SELECT * FROM CoreData WHERE CharacterName = ?1"), {name});
            QCOMPARE(core->recordCount(), 1);
            QCOMPARE(core->text(QStringLiteral("GameSystem")), QStringLiteral("Generic"));
            QCOMPARE(core->text(QStringLiteral("CharacterType")), QStringLiteral("Fighter"));
            QVERIFY(!core->field(QStringLiteral("PrefChSheet")).isValid());
            QCOMPARE(core->text(QStringLiteral("CreationDate")), core->text(QStringLiteral("ModifiedDate")));
            auto data = characterDB().select(
                QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = ?1"), {name});
            QCOMPARE(data->recordCount(), 1);
            QCOMPARE(data->text(QStringLiteral("XMLData")), documentText(name, Blue));
        }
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
        exec(QStringLiteral("UPDATE CoreData SET GameSystem = 'Other', CharacterType = 'Rogue'"));
        exec(QStringLiteral("UPDATE Journals SET XMLData = 'changed' WHERE Title = 'Notes'"));
        exec(QStringLiteral("INSERT INTO Journals VALUES (?1, ?2, 'notes', 'small')"), {Name, Campaign});
        exec(QStringLiteral("UPDATE Images SET Portrait = 1 - Portrait WHERE CharacterName = ?1"), {Name});
        const QStringList catoBefore = snapshot().filter(Cato);

        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(path, cw);
        QVERIFY(window);
        window->ImportList->selectAll();
        Dialogs::ScriptedScope dialogs;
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
        QCOMPARE(journalsOf(Name, Campaign), QStringLiteral("Deeds,Notes,notes"));
        auto notes = characterDB().select(
            QStringLiteral("SELECT XMLData FROM Journals WHERE Title = 'Notes' AND Campaign = ?1"),
            {Campaign});
        QVERIFY(notes->text(QStringLiteral("XMLData")).startsWith(QStringLiteral("<journal")));
        QCOMPARE(portraitOf(Name, QStringLiteral("Camp")), QStringLiteral("1"));
        QCOMPARE(portraitOf(Name, QStringLiteral("Face")), QStringLiteral("0"));
        auto ayla =
            characterDB().select(QStringLiteral("SELECT * FROM CoreData WHERE Campaign = ?1"), {Campaign});
        QCOMPARE(ayla->text(QStringLiteral("GameSystem")), QStringLiteral("Other"));
        QCOMPARE(ayla->text(QStringLiteral("ModifiedDate")), OldDate);

        // Core data only: no question, game system and type from the file.
        auto bren =
            characterDB().select(QStringLiteral("SELECT * FROM CoreData WHERE CharacterName = 'Bren'"));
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
        QCOMPARE(window->ImportList->topLevelItemCount(), 3);
        window->ImportList->selectAll();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(QStringLiteral("No"));
        window->ImportButton_Action();
        // The second "Twin" finds the first one stored and asks.
        QCOMPARE(dialogs->requests().size(), 1);
        QCOMPARE(dialogs->requests().first().kind, Dialogs::Request::Confirm);
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("Twin"), QStringLiteral("C")), 1);
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("Lone"), QString()), 1);
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("Nested"), QString()), 0);
        QCOMPARE(portraitOf(QStringLiteral("Twin"), QStringLiteral("Plain")), QStringLiteral("NULL"));
        auto twin = characterDB().select(
            QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = 'Twin'"));
        QVERIFY(twin->text(QStringLiteral("XMLData")).contains(QStringLiteral("<name>Nested</name>")));
        QVERIFY(!twin->text(QStringLiteral("XMLData")).contains(QStringLiteral("<image")));
    }

    void sortedListImportsWhatItShows() {
        const QByteArray file = "<root><character><name>Abe</name><campaign>C</campaign></character>"
                                "<character><name>Zed</name><campaign>C</campaign></character></root>";
        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(writeFile(QStringLiteral("sort.xml"), file), cw);
        QVERIFY(window);
        window->ImportList->header()->sectionClicked(0);
        window->ImportList->header()->sectionClicked(0);
        QCOMPARE(window->ImportList->topLevelItem(0)->text(0), QStringLiteral("Zed"));
        selectRows(window, {0});
        window->ImportButton_Action();
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("Zed"), QStringLiteral("C")), 1);
        QCOMPARE(count(QStringLiteral("CoreData"), QStringLiteral("Abe"), QStringLiteral("C")), 0);
    }

    // A failure stores nothing of that character, names the database's
    // error where a row was refused, and the next character is imported.
    void failureKeepsCharacterWhole_data() {
        QTest::addColumn<QString>("stored"); // Bren's state before: "", "core" or "character"
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("message");
        const QString dbError = QStringLiteral(" Database Error: 19\n\nrefused");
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
        QTest::newRow("journal insert") << ""
                                        << "INSERT Journals"
                                        << "Could not insert a new journal record.";
        QTest::newRow("picture insert") << ""
                                        << "INSERT Images"
                                        << "Error inserting a record into the Images table. Rolling back.";
        QTest::newRow("picture update") << "character"
                                        << "UPDATE Images"
                                        << "Error updating the Images table.";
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
        const QStringList how = refused.split(QLatin1Char(' '));
        exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE %1 ON main.%2 WHEN NEW.CharacterName = 'Bren' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                 .arg(how.first(), how.last()));
        const QStringList before = snapshot();

        FakeChooser cw;
        QPointer<ImportGroupWindow> window = openOn(path, cw);
        QVERIFY(window);
        window->ImportList->selectAll();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(QStringLiteral("Yes"));
        window->ImportButton_Action();
        QCOMPARE(dialogs->messages(),
                 QStringList({message, QStringLiteral("Nothing of Bren was imported.")}));
        QVERIFY(!characterDB().inTransaction());
        QStringList after = snapshot();
        after.removeIf([](const QString &row) { return row.contains(Cato); });
        QCOMPARE(after, before);
        QCOMPARE(count(QStringLiteral("CharacterData"), Cato, Blue), 1);
        QCOMPARE(journalsOf(Cato, Blue), QStringLiteral("Deeds,Notes"));
        QCOMPARE(cw.refreshed, 1);
    }
};

QM_TEST_MAIN(GroupImportTest)
#include "tst_groupimport.moc"
