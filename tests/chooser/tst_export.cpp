// Writing one character to a file and reading it back, through the chooser.
#include "TransferFixture.h"
#include "chooser/ChooserWindow.h"
#include "chooser/DuplicateWindow.h"
#include "core/Dialogs.h"
#include "core/FileTypes.h"
#include "core/Pictures.h"
#include "model/transfer/GroupFile.h"
#include "support/OutsideXml.h"
#include "support/PngFixture.h"
#include "support/TestMain.h"
#include "transfer/ExportGroupWindow.h"
#include "transfer/ReportedTransfer.h"
#include "transfer/TransferList.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <optional>

using namespace Fixture;

namespace {

// Every helper and test reaches the chooser through this call, so they all drive the one window
// that ChooserWindow::instance() returns and read its fields and list.
ChooserWindow *chooser() {
    return ChooserWindow::instance();
}

// Export picks its character from these two fields. The "empty name" row of exportRefusals shows
// that a blank name stops it before any save dialog.
void setForm(const QString &name, const QString &campaign) {
    chooser()->CNameField->setText(name);
    chooser()->CampaignField->setText(campaign);
}

// Returns an empty path when the open fails or fewer bytes than content.size() are written. A
// caller that queues the result would then answer its dialog with an empty path. Truncate matters
// here: roundTripIntoFreshDatabase first fills out.xml with 100,000 bytes, so the export must
// replace that content and not overwrite only the start.
QString writeFile(const QString &fileName, const QByteArray &content) {
    const QString path = QDir(QmTest::homeFolder()).filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return {};
    return path;
}

// A file that cannot be opened reads as the text "(missing)". A comparison against the expected
// "earlier" then fails visibly instead of matching an empty read.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The stored character exported to a file of the test's home.
QString exportedCharacter() {
    // Builds and writes the export for the fixture's Name and Campaign directly, without the
    // chooser's save dialog. An open Dialogs scope still catches what the codec reports, as
    // unreadableJournalIsLeftOutOfExport relies on. Returns an empty path when either step fails.
    auto doc = BuildCharacterExport(Name, Campaign, nullptr);
    const QString path = QDir(QmTest::homeFolder()).filePath(QStringLiteral("ayla.xml"));
    if (!doc || !WriteCharacterExportFile(*doc, path, nullptr))
        return {};
    return path;
}

// Each child element gives its name, plus "*" and the portrait value when that attribute is
// present. For example, <image portrait="t"> gives "image*t" and a plain <image> gives "image", so
// the two pictures can be told apart.
QStringList childNames(const XmlNode &node) {
    QStringList names;
    for (const XmlNode &child : node.childElements())
        names.append(child.name() + (child.hasAttribute(QStringLiteral("portrait"))
                                         ? QLatin1Char('*') + child.attribute(QStringLiteral("portrait"))
                                         : QString()));
    return names;
}

// Compares journals by their root element's text only. Anything outside the root, such as a
// declaration, then has no effect on the comparison.
QString journalRoot(const QString &xml) {
    return XmlDocument::parse(xml).root().toString();
}

} // namespace

// QtTest runs each private slot as a test. A slot with a _data partner runs once per row, and init
// runs before every test.
class ExportImportTest : public QObject {
    Q_OBJECT

private slots:
    // Each test starts on an empty database, so rows stored by one test never reach the next one's
    // snapshot or counts.
    void init() { QmTest::useFreshDatabase(); }

    // Rows trace the renaming. Path separators and the characters in the third row become "_". A
    // leading dot becomes "_" (".profile" to "_profile"), while inner dots stay:
    // "../../etc/passwd" gives "___.._etc_passwd". An empty name stays empty. 300 copies of "é"
    // are cut to 127: at two UTF-8 bytes each that is 254 bytes, and one more would make 256.
    void exportFileName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Ayla O'Neil"
                               << "Ayla O'Neil";
        QTest::newRow("separators") << "a/b\\c"
                                    << "a_b_c";
        QTest::newRow("refused characters") << "a:b*c?d\"e<f>g|h"
                                            << "a_b_c_d_e_f_g_h";
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc") << "a_b_c";
        QTest::newRow("climbing out") << "../../etc/passwd"
                                      << "___.._etc_passwd";
        QTest::newRow("hidden") << ".profile"
                                << "_profile";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("too long") << QString(300, QChar(u'é')) << QString(127, QChar(u'é'));
    }
    void exportFileName() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(ExportFileName(name), expected);
    }

    // Stores the fixture character, then exports it through the chooser onto a file already
    // holding 100,000 "x" bytes. It checks the one save dialog (kind, file type, suggested name),
    // then imports that file into a second, empty database and compares every table with what was
    // stored.
    void roundTripIntoFreshDatabase() {
        storeCharacter();
        const QString path = writeFile(QStringLiteral("out.xml"), QByteArray(100000, 'x'));
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        setForm(Name, Campaign);
        chooser()->ExportCharacter();
        QCOMPARE(dialogs->requests().size(), 1);
        const Dialogs::Request &asked = dialogs->requests().first();
        QCOMPARE(asked.kind, Dialogs::Request::SaveFile);
        QCOMPARE(asked.fileTypes, QStringLiteral("XML Document"));
        QCOMPARE(asked.suggestedName, Name);

        // The earlier file is replaced whole; the document keeps its order.
        const XmlDocument file = XmlDocument::parseFile(path);
        QCOMPARE(file.root().name(), QStringLiteral("character"));
        // Expected order of the root's children. The first seven are compared in place. The two
        // images may come in either order, so they are only checked for membership: one carrying
        // portrait "t" and one without it.
        QStringList expected{"name",    "gamesystem", "type",  "campaign", "datablock",
                             "journal", "journal",    "image", "image"};
        QStringList names = childNames(file.root());
        QCOMPARE(names.mid(0, 7), expected.mid(0, 7));
        QVERIFY(names.mid(7).contains(QStringLiteral("image*t")));
        QVERIFY(names.mid(7).contains(QStringLiteral("image")));

        // A separate database file, so the import below meets empty tables and takes the insert
        // path rather than the reload question.
        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));
        // Clears the export's recorded requests, so the message check below sees only what the
        // import said.
        dialogs->clear();
        dialogs->queue(path);
        chooser()->ImportCharacter();
        QCOMPARE(dialogs->messages(), QStringList());

        auto data = characterDB().select(QStringLiteral("SELECT XMLData FROM CharacterData"));
        QCOMPARE(data->recordCount(), 1);
        // The stored document must equal the fixture's documentText() exactly, so the round trip
        // neither adds nor drops anything in it.
        QCOMPARE(data->text(QStringLiteral("XMLData")), documentText());

        // Ordering by Title puts Deeds before Notes, so moveNext steps from the first expected
        // journal to the second.
        auto journals =
            characterDB().select(QStringLiteral("SELECT Title, XMLData FROM Journals ORDER BY Title"));
        QCOMPARE(journals->recordCount(), 2);
        QCOMPARE(journals->text(QStringLiteral("Title")), QStringLiteral("Deeds"));
        QCOMPARE(
            journalRoot(journals->text(QStringLiteral("XMLData"))),
            journalRoot(journalText(QStringLiteral("Deeds"), QStringLiteral("Slew a \"dragon\""), false)));
        journals->moveNext();
        QCOMPARE(journalRoot(journals->text(QStringLiteral("XMLData"))),
                 journalRoot(journalText(QStringLiteral("Notes"), QStringLiteral("Hello"), true)));

        // Ordered by title: Camp comes first with Portrait 0 and picture 1, and the remaining
        // image has Portrait 1 and picture 2. Image data is checked with samePixels against the
        // fixture pictures rather than by bytes.
        auto images = characterDB().select(
            QStringLiteral("SELECT Title, Portrait, ImageData FROM Images ORDER BY Title"));
        QCOMPARE(images->recordCount(), 2);
        QCOMPARE(images->text(QStringLiteral("Title")), QStringLiteral("Camp"));
        QCOMPARE(images->field(QStringLiteral("Portrait")).toInt(), 0);
        QVERIFY(samePixels(images->field(QStringLiteral("ImageData")).toByteArray(), picture(1)));
        images->moveNext();
        QCOMPARE(images->field(QStringLiteral("Portrait")).toInt(), 1);
        QVERIFY(samePixels(images->field(QStringLiteral("ImageData")).toByteArray(), picture(2)));

        verifyImportedCoreData();
        // The chooser's character list shows the single imported character once the import ends.
        QCOMPARE(chooser()->ChListBox->rowCount(), 1);
    }

    // A reload answered "No" must leave the database as it was. The Notes journal is changed after
    // the export, so any write by the import would make the snapshot differ. The two queued
    // answers feed the open dialog and the confirmation, and the test checks the confirmation's
    // text, explanation, buttons, icon and parent window.
    void secondImportAnsweredNoChangesNothing() {
        storeCharacter();
        const QString path = exportedCharacter();
        exec(QStringLiteral("UPDATE Journals SET XMLData = 'changed' WHERE Title = 'Notes'"));
        const QStringList before = snapshot();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        dialogs->queue(QStringLiteral("No"));
        chooser()->ImportCharacter();
        QCOMPARE(dialogs->requests().size(), 2);
        const Dialogs::Request &question = dialogs->requests().at(1);
        QCOMPARE(question.kind, Dialogs::Request::Confirm);
        QCOMPARE(question.text,
                 Name + QStringLiteral("'s character data is already loaded into the database. Do "
                                       "you wish to reload this?"));
        QCOMPARE(question.explanation, QStringLiteral("Clicking 'No' will cancel out of this function."));
        QCOMPARE(question.buttons, QStringList({"Yes", "No"}));
        QCOMPARE(question.icon, Dialogs::Icon::Question);
        QCOMPARE(question.parent.data(), chooser());
        QCOMPARE(snapshot(), before);
    }

    // The database is altered after the export: Notes journal, Face picture (now picture 5), the
    // document, an extra journal "Extra", and the game system. Answering "Yes" then restores the
    // document, Notes and Face from the file and keeps "Extra", giving three journals. This shows
    // rows are replaced by title, not wiped. CoreData keeps "Other" and the old creation date, so
    // a reload leaves core data alone.
    void secondImportAnsweredYesReplacesByTitle() {
        storeCharacter();
        const QString path = exportedCharacter();
        exec(QStringLiteral("UPDATE Journals SET XMLData = 'changed' WHERE Title = 'Notes'"));
        exec(QStringLiteral("UPDATE Images SET ImageData = ?1 WHERE Title = 'Face'"), {png(picture(5))});
        exec(QStringLiteral("UPDATE CharacterData SET XMLData = '<character/>'"));
        exec(QStringLiteral("INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, "
                            "'Extra', 'kept')"),
             {Name, Campaign});
        exec(QStringLiteral("UPDATE CoreData SET GameSystem = 'Other'"));
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        dialogs->queue(QStringLiteral("Yes"));
        chooser()->ImportCharacter();
        QCOMPARE(dialogs->messages(), QStringList());

        auto data = characterDB().select(QStringLiteral("SELECT XMLData FROM CharacterData"));
        QCOMPARE(data->recordCount(), 1);
        QCOMPARE(data->text(QStringLiteral("XMLData")), documentText());
        auto notes =
            characterDB().select(QStringLiteral("SELECT XMLData FROM Journals WHERE Title = 'Notes'"));
        QCOMPARE(notes->recordCount(), 1);
        QCOMPARE(journalRoot(notes->text(QStringLiteral("XMLData"))),
                 journalRoot(journalText(QStringLiteral("Notes"), QStringLiteral("Hello"), true)));
        QCOMPARE(count(QStringLiteral("Journals"), Name, Campaign), 3);
        auto face = characterDB().select(
            QStringLiteral("SELECT Portrait, ImageData FROM Images WHERE Title = 'Face'"));
        QCOMPARE(face->recordCount(), 1);
        QCOMPARE(face->field(QStringLiteral("Portrait")).toInt(), 1);
        QVERIFY(samePixels(face->field(QStringLiteral("ImageData")).toByteArray(), picture(2)));
        auto core = characterDB().select(QStringLiteral("SELECT GameSystem, CreationDate FROM CoreData"));
        QCOMPARE(core->text(QStringLiteral("GameSystem")), QStringLiteral("Other"));
        QCOMPARE(core->text(QStringLiteral("CreationDate")), OldDate);
    }

    // The second database holds only the core record (storeCore), with a different system and type
    // and no document. Only one request, the open dialog, is made, so no reload question is asked.
    // The core record then takes the file's values (Generic, Fighter, Compact), keeps the creation
    // date and gets a new modified date. Document and both images are stored.
    void importTakesCoreDataOfStoredCharacterWithoutDocument() {
        storeCharacter();
        const QString path = exportedCharacter();
        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));
        storeCore();
        exec(QStringLiteral("UPDATE CoreData SET GameSystem = 'Other', CharacterType = 'Rogue'"));
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        chooser()->ImportCharacter();
        QCOMPARE(dialogs->requests().size(), 1); // no reload question
        auto core = characterDB().select(QStringLiteral("SELECT * FROM CoreData"));
        QCOMPARE(core->recordCount(), 1);
        QCOMPARE(core->text(QStringLiteral("GameSystem")), QStringLiteral("Generic"));
        QCOMPARE(core->text(QStringLiteral("CharacterType")), QStringLiteral("Fighter"));
        QCOMPARE(core->text(QStringLiteral("PrefChSheet")), QStringLiteral("Compact"));
        QCOMPARE(core->text(QStringLiteral("CreationDate")), OldDate);
        QVERIFY(core->text(QStringLiteral("ModifiedDate")) != OldDate);
        QCOMPARE(count(QStringLiteral("CharacterData"), Name, Campaign), 1);
        QCOMPARE(count(QStringLiteral("Images"), Name, Campaign), 2);
    }

    // "stored" picks what the database holds before the export: a full character, only the core
    // record ("core"), or a character whose document is unclosed XML ("broken").
    void exportRefusals_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("formName");
        QTest::addColumn<QString>("message"); // a pattern; empty: none
        QTest::newRow("empty name") << "character"
                                    << ""
                                    << "^Select a character first\\.$";
        QTest::newRow("no document") << "core" << Name << "^You must enter data for Ayla O'Neil first\\.$";
        QTest::newRow("unreadable document") << "broken" << Name << "^XML error \\d+: .+";
        // No path is queued for this row, so the save dialog is shown once and gets no file. The
        // export then ends without a message.
        QTest::newRow("save cancelled") << "character" << Name << "";
    }
    // In every row the export leaves the database unchanged. A row either yields one message
    // matching its pattern or, when the pattern is empty, no message and only the save dialog.
    void exportRefusals() {
        QFETCH(QString, stored);
        QFETCH(QString, formName);
        QFETCH(QString, message);
        if (stored == QStringLiteral("core")) {
            storeCore();
        } else {
            storeCharacter();
            if (stored == QStringLiteral("broken"))
                exec(QStringLiteral("UPDATE CharacterData SET XMLData = '<character><name>'"));
        }
        const QStringList before = snapshot();
        Dialogs::ScriptedScope dialogs;
        setForm(formName, Campaign);
        chooser()->ExportCharacter();
        const QStringList told = dialogs->messages();
        if (message.isEmpty()) {
            QCOMPARE(told, QStringList());
            QCOMPARE(dialogs->requests().size(), 1); // the save dialog, cancelled
        } else {
            QCOMPARE(told.size(), 1);
            QVERIFY2(QRegularExpression(message).match(told.first()).hasMatch(), qPrintable(told.first()));
            QCOMPARE(dialogs->requests().size(), 1); // no save dialog
        }
        QCOMPARE(snapshot(), before);
    }

    // A read of the character that fails stops the export before the file
    // is asked for, and says why: an earlier file stays as it was.
    void failedReadWritesNothing_data() {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("message");
        QTest::newRow("lock held by another program")
            << "lock"
            << "Another program is using the character database. Close that program and try again.";
        // The statement itself is the breakage. Once Journals is renamed, reading the journals
        // fails with "no such table". The <lacks> marker is replaced with
        // QmTest::lacksLayoutCause() before comparing.
        QTest::newRow("journals renamed away") << "ALTER TABLE Journals RENAME TO Gone"
                                               << "Database Error: 1\n\nno such table: Journals\n\n<lacks>";
        // Here the read of pictures fails partway, at the Face image, with an integer-overflow
        // error, after earlier rows have already been read.
        QTest::newRow("pictures failing midway")
            << PicturesFailingAtFace << "Database Error: 1\n\ninteger overflow";
    }
    // Each breakage is applied after the character is stored and the form is filled, and "earlier"
    // is written where the save dialog would point. The expected result is exactly one message,
    // only one request, and the file still reading "earlier".
    void failedReadWritesNothing() {
        QFETCH(QString, breakage);
        QFETCH(QString, message);
        storeCharacter();
        const QString path = writeFile(QStringLiteral("ayla.xml"), "earlier");
        setForm(Name, Campaign); // the chooser reads its lists before the lock
        // Declared outside the branch so that, in the "lock" row, the lock hold() takes lasts
        // through ExportCharacter until the test returns.
        OtherProgram other;
        if (breakage == QStringLiteral("lock"))
            QVERIFY(other.hold());
        else
            exec(breakage);
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        chooser()->ExportCharacter();
        // The cause text comes from QmTest::lacksLayoutCause() rather than being written into the
        // row.
        message.replace(QStringLiteral("<lacks>"), QmTest::lacksLayoutCause());
        QCOMPARE(dialogs->messages(), QStringList{message});
        QCOMPARE(dialogs->requests().size(), 1); // no save dialog
        QCOMPARE(readFile(path), QByteArray("earlier"));
    }

    // One row points the save at a folder that does not exist. The other lets the file open but
    // caps file size, so the write fails after earlier content could already be at risk.
    void exportWriteFailureKeepsEarlierFile_data() {
        QTest::addColumn<bool>("missingFolder");
        QTest::newRow("folder missing") << true;
        QTest::newRow("write refused midway") << false;
    }
    void exportWriteFailureKeepsEarlierFile() {
        QFETCH(bool, missingFolder);
        storeCharacter();
        // Removing and re-creating "exports" leaves it empty. The entryList check below can then
        // prove that a failed save leaves no extra file beside ayla.xml.
        const QString folder = QDir(QmTest::homeFolder()).filePath(QStringLiteral("exports"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QString path = QDir(folder).filePath(QStringLiteral("ayla.xml"));
        // "missing" is never created, so opening the target fails before any write.
        if (missingFolder)
            path = QDir(folder).filePath(QStringLiteral("missing/ayla.xml"));
        else
            QVERIFY(writeFile(QStringLiteral("exports/ayla.xml"), "earlier") == path);

        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        setForm(Name, Campaign);
        {
            // Files may not grow past a few bytes, so the write fails after the open.
            std::optional<QmTest::FileSizeLimit> limit;
            if (!missingFolder)
                limit.emplace(64);
            chooser()->ExportCharacter();
        }

        const QStringList told = dialogs->messages();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith(QStringLiteral("Error saving the entry.\n")),
                 qPrintable(told.first()));
        // The message must carry something after its fixed first line, so a bare prefix without a
        // cause fails the test.
        QVERIFY(told.first().size() > QStringLiteral("Error saving the entry.\n").size());
        // A save into a missing folder creates nothing. A refused write keeps "earlier" and is the
        // only file in the folder.
        if (missingFolder) {
            QVERIFY(!QFile::exists(path));
        } else {
            QCOMPARE(readFile(path), QByteArray("earlier"));
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("ayla.xml")});
        }
    }

    void importRefusals_data() {
        QTest::addColumn<QString>("file"); // "-" cancels the dialog
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message"); // a pattern; empty: none
        QTest::newRow("dialog cancelled") << "-" << QByteArray() << "^Could not open file\\.$";
        QTest::newRow("missing file") << "nowhere.xml" << QByteArray() << "^Could not load the file\\.$";
        QTest::newRow("folder") << "." << QByteArray() << "^Could not load the file\\.$";
        QTest::newRow("not well-formed")
            << "bad.xml" << QByteArray("<character><name>Ayla</name>") << "^\\d+: .+";
        QTest::newRow("a character reference XML forbids")
            << "zero.xml"
            << QByteArray("<character>\n<name>Ayla</name>\n<campaign>&#0;</campaign></character>")
            << "^Line 3 holds a character reference to U\\+0000, a character that XML does not allow\\. "
               "Nothing was imported\\.$";
        QTest::newRow("too large") << "huge.xml" << QByteArray()
                                   << "^The file is too large to be a character export\\.$";
        QTest::newRow("group file") << "group.xml"
                                    << QByteArray("<root><character><name>Ayla</name></character></root>")
                                    << "";
        QTest::newRow("no name") << "noname.xml"
                                 << QByteArray("<character><name></name><campaign>C</campaign></character>")
                                 << "";
    }
    // Prepares the file for each row, stores a core record, and requires the snapshot after the
    // import to match the one taken before, whatever message the row expects.
    void importRefusals() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QString path;
        if (file == QStringLiteral("huge.xml")) {
            path = writeFile(file, "<character/>");
            QFile huge(path);
            QVERIFY(huge.resize(MaxCharacterFileSize + 1)); // sparse: costs no space
        } else if (!content.isEmpty()) {
            path = writeFile(file, content);
        } else if (file != QStringLiteral("-")) {
            path = QDir(QmTest::homeFolder()).filePath(file);
        }
        // A core record is stored first, so the snapshot proves the refused import leaves existing
        // rows untouched, not just an empty database.
        storeCore();
        const QStringList before = snapshot();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        chooser()->ImportCharacter();
        // The file is removed before any check can fail, so no oversized file stays in the home
        // folder after this row.
        if (file == QStringLiteral("huge.xml"))
            QFile::remove(path);
        const QStringList told = dialogs->messages();
        if (message.isEmpty()) {
            QCOMPARE(told, QStringList());
        } else {
            QCOMPARE(told.size(), 1);
            QVERIFY2(QRegularExpression(message).match(told.first()).hasMatch(), qPrintable(told.first()));
        }
        QCOMPARE(snapshot(), before);
    }

    // Entities are stored replaced by their text; a file whose entities
    // cannot be, or that is not well-formed, stores nothing.
    void importReplacesEntitiesOrRefusesTheFile_data() { OutsideXml::addRows("character", EntityCharacter); }
    // Rows come from OutsideXml::addRows with an "accepted" flag. Accepted files must store the
    // character with entities replaced by their text. Refused files give one message of the form
    // "number: text" and store nothing.
    void importReplacesEntitiesOrRefusesTheFile() {
        QFETCH(QByteArray, file);
        QFETCH(bool, accepted);
        const QStringList before = snapshot();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(writeFile(QStringLiteral("entities.xml"), file));
        chooser()->ImportCharacter();
        const QStringList told = dialogs->messages();
        if (accepted) {
            QCOMPARE(told, QStringList());
            verifyStoredEntityCharacter(OutsideXml::Expanded);
        } else {
            QCOMPARE(told.size(), 1);
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d+: \\S")).match(told.first()).hasMatch(),
                     qPrintable(told.first()));
            QCOMPARE(snapshot(), before);
        }
    }

    // Every failure of the import undoes all of it and says so.
    void importFailureStoresNothing_data() {
        // "" runs the import into an empty database. "core" and "character" first store that much,
        // so the import updates instead of inserting and reaches the matching failure.
        QTest::addColumn<QString>("stored"); // "", "core" or "character"
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("message");
        // An empty QString marks the rows that start from a fresh database.
        const QString fresh, core = QStringLiteral("core"), character = QStringLiteral("character");
        const QString part = QStringLiteral("\n\n") + QmTest::AddedPartCause; // a trigger refuses
        // Each breakage names an operation and a table. Inserts fail in a fresh database, updates
        // fail once the core record or full character exists, and the "TABLE" rows make the query
        // of that table fail.
        QTest::newRow("core insert") << fresh << "INSERT CoreData"
                                     << "Could not insert a core data record for Ayla O'Neil." + part;
        QTest::newRow("journal insert") << fresh << "INSERT Journals"
                                        << "Could not insert a new journal record." + part;
        QTest::newRow("image insert") << fresh << "INSERT Images"
                                      << "Error inserting a record into the Images table. Rolling back." + part;
        QTest::newRow("document insert") << fresh << "INSERT CharacterData"
                                         << "Could not insert character data for Ayla O'Neil." + part;
        QTest::newRow("journal query") << fresh << "TABLE Journals"
                                       << "Could not query the Journals table of the database.\n\n<lacks>";
        QTest::newRow("image query") << fresh << "TABLE Images"
                                     << "Could not query the Images table of the database.\n\n<lacks>";
        QTest::newRow("core update") << core << "UPDATE CoreData"
                                     << "Could not update the character data." + part;
        QTest::newRow("journal update") << character << "UPDATE Journals"
                                        << "Can't update the Journals table." + part;
        QTest::newRow("image update") << character << "UPDATE Images"
                                      << "Error updating the Images table." + part;
        QTest::newRow("document update") << character << "UPDATE CharacterData"
                                         << "Could not update the character data." + part;
    }
    // Exports the stored character, then imports it into a second database prepared per row with
    // one operation made to fail. The import must report the specific error and then "Nothing of
    // Ayla O'Neil was imported.", leave no transaction open, and leave the snapshot unchanged.
    void importFailureStoresNothing() {
        QFETCH(QString, stored);
        QFETCH(QString, breakage);
        QFETCH(QString, message);
        storeCharacter();
        const QString path = exportedCharacter();
        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));
        if (stored == QStringLiteral("core"))
            storeCore();
        else if (stored == QStringLiteral("character"))
            storeCharacter();
        // "INSERT Journals" splits into the operation "INSERT" and the table "Journals". The same
        // holds for "TABLE Images", whose last part names the table to hide.
        const QStringList how = breakage.split(QLatin1Char(' '));
        if (how.first() == QStringLiteral("TABLE"))
            exec(QStringLiteral("CREATE TEMP TABLE %1 (x)").arg(how.last())); // hides the real one
        else
            refuse(how.first(), how.last());
        const QStringList before = snapshot();

        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        // Answers the reload question that the "character" rows raise, so those imports reach
        // their updates.
        dialogs->queue(QStringLiteral("Yes"));
        chooser()->ImportCharacter();
        message.replace(QStringLiteral("<lacks>"), QmTest::lacksLayoutCause());
        QCOMPARE(dialogs->messages(),
                 QStringList({message, QStringLiteral("Nothing of Ayla O'Neil was imported.")}));
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(snapshot(), before);
    }

    // What the program could not read back once stored is refused whole,
    // and the message says what and why.
    void importRefusesWhatCouldNotBeReadBack_data() {
        // Each row gives a name, the content placed in the file, and the exact messages expected.
        // Rows whose import stops once the file is read expect no "Nothing of … was imported."
        // line.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("messages");
        // 2000 nested <d> elements, well past the 256 levels the messages name.
        const QByteArray deep = QByteArray("<d>").repeated(2000) + QByteArray("</d>").repeated(2000);
        const QString nothing = QStringLiteral("Nothing of Ayla was imported.");
        QTest::newRow("document nested deep")
            << QByteArray("Ayla") << deep
            << QStringList{
                   "Ayla's character data is nested deeper than 256 levels; the program could not read it "
                   "back.",
                   nothing};
        QTest::newRow("journal nested deep")
            << QByteArray("Ayla") << "<journal name=\"J\"><sr>" + deep + "</sr></journal>"
            << QStringList{
                   "Ayla's journal J is nested deeper than 256 levels; the program could not read it back.",
                   nothing};
        // 12,000,000 bytes of text exceed the 10,000,000 bytes the message names.
        QTest::newRow("long text") << QByteArray("Ayla") << "<d>" + QByteArray(12 * 1000 * 1000, 't') + "</d>"
                                   << QStringList{
                                          "Ayla's character data is longer than 10,000,000 bytes; the "
                                          "program could not read it back.",
                                          nothing};
        // A long name is cut short in the messages.
        const QString shortened = QString(100, QLatin1Char('n')) + QStringLiteral("...");
        // A 500-character name appears in both messages cut to its first 100 characters followed
        // by "...".
        QTest::newRow("long name, nested deep")
            << QByteArray(500, 'n') << deep
            << QStringList{shortened +
                               "'s character data is nested deeper than 256 levels; the program could not "
                               "read it back.",
                           "Nothing of " + shortened + " was imported."};
        // Refused once read, before anything is looked up: the character is
        // named all the same, as the group import names it.
        QTest::newRow("long name")
            << QByteArray(12 * 1000 * 1000, 'n') << QByteArray()
            << QStringList{shortened + "'s character data is longer than 10,000,000 bytes; the program could "
                                       "not read it back."};
        // The oversized <type> comes before <name>, yet the message still names Ayla. The name is
        // found despite the long text ahead of it.
        QTest::newRow("long type, before the name")
            << QByteArray("Ayla") << QByteArray("<type>") + QByteArray(12 * 1000 * 1000, 't') + "</type>"
            << QStringList{"Ayla's character data is longer than 10,000,000 bytes; the program could not "
                           "read it back."};
    }
    // Writes <character>, then the content when it is a <type>, then <name>,
    // <campaign>C</campaign>, and otherwise the content, then </character>. For "document nested
    // deep" the 2000 levels follow the campaign. The messages must match exactly and the database
    // must be left unchanged.
    void importRefusesWhatCouldNotBeReadBack() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, messages);
        // A long type stands before the name, as it may in a file.
        const bool typeFirst = content.startsWith("<type>");
        const QString path = writeFile(QStringLiteral("unreadable.xml"),
                                       "<character>" + (typeFirst ? content : QByteArray()) + "<name>" +
                                           name + "</name><campaign>C</campaign>" +
                                           (typeFirst ? QByteArray() : content) + "</character>");
        const QStringList before = snapshot();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        chooser()->ImportCharacter();
        QCOMPARE(dialogs->messages(), messages);
        QCOMPARE(snapshot(), before);
    }

    // A file whose document type declares an attribute default is stored
    // without its document type: the character exports, duplicates and
    // goes into a group file whole.
    void documentTypeIsLeftOutOfTheStoredCharacter() {
        // The document type defines entity e and gives data elements a default attribute a of
        // "&e;". The body uses &e; both in a data element and in a journal.
        const QString path =
            writeFile(QStringLiteral("attlist.xml"),
                      "<!DOCTYPE character [<!ENTITY e \"in side\"><!ATTLIST data a CDATA \"&e;\">]>\n"
                      "<character><name>Ayla</name><campaign>C</campaign><datablock name=\"S\"><data "
                      "name=\"N\">&e;</data>"
                      "</datablock><journal name=\"J\"><sr>&e;</sr></journal></character>");
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        chooser()->ImportCharacter();

        // Exporting the imported character must show the entity replaced by its text in both the
        // data element and the journal: "in side|in side".
        const QString exported = QDir(QmTest::homeFolder()).filePath(QStringLiteral("exported.xml"));
        dialogs->queue(exported);
        setForm(QStringLiteral("Ayla"), QStringLiteral("C"));
        chooser()->ExportCharacter();
        const XmlDocument file = XmlDocument::parseFile(exported);
        QCOMPARE(file.xpathString(QStringLiteral("concat(//data, '|', //journal/sr)")),
                 QStringLiteral("in side|in side"));

        // Duplicating uses the newest DuplicateWindow child of the chooser. The copy is stored as
        // "Ayla copy", and its document must carry no DOCTYPE.
        chooser()->DuplicateCharacter();
        DuplicateWindow *duplicate = chooser()->findChildren<DuplicateWindow *>().last();
        duplicate->DuplicateButton->click();
        auto copied =
            characterDB().select(QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = "
                                                "'Ayla copy'"));
        QCOMPARE(copied->recordCount(), 1);
        QVERIFY(!copied->text(QStringLiteral("XMLData")).contains(QStringLiteral("DOCTYPE")));

        // Selecting every listed character, here Ayla and her copy, and saving them to one group
        // file must list both entries back without any message over the whole test.
        ExportGroupWindow group;
        group.MainList->selectAll();
        const QString grouped = QDir(QmTest::homeFolder()).filePath(QStringLiteral("group.xml"));
        dialogs->queue(grouped);
        group.SaveCharacters();
        const TransferResult<QList<GroupEntry>> listed = ListGroupFile(grouped);
        QVERIFY(listed.ok());
        QCOMPARE(listed.value->size(), 2);
        QCOMPARE(dialogs->messages(), QStringList());
    }

    // An import that runs long shows how far it is in each of its two
    // readings of the file.
    void longImportShowsProgress() {
        storeCharacter();
        const QString path = exportedCharacter();
        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));
        // The watcher records each progress text shown during the import. The comparison expects
        // exactly two, one for reading the file and one for importing the character.
        ProgressWatcher watcher;
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        chooser()->ImportCharacter();
        QCOMPARE(dialogs->messages(), QStringList());
        QCOMPARE(watcher.shown,
                 QStringList({QStringLiteral("Reading ayla.xml: 1 of 1 MB/1"),
                              QStringLiteral("Importing ") + Name + QStringLiteral(": 1 of 1 MB/1")}));
        QCOMPARE(count(QStringLiteral("CharacterData"), Name, Campaign), 1);
    }

    // Pictures that cannot be read are skipped and told; one larger than the
    // program reads is told with its size and what the program takes.
    void undecodablePicturesAreSkipped() {
        // Sets QImageReader's allocation limit, given in megabytes, for what follows. The 5,800 ×
        // 5,800 map then exceeds what the program takes. The message's 5,792 × 5,792 is the
        // largest square within 33,554,432 pixels: 5,792² = 33,547,264, while 5,793² = 33,558,849.
        QImageReader::setAllocationLimit(128);
        // Six images in file order: the oversized map, then "Bad", "Empty", "No zlib" and "No
        // pixels", which must all be refused, and finally "Good", a portrait built from picture 3.
        const QByteArray file = "<character><name>Ayla</name><campaign>C</campaign>"
                                "<image title=\"huge map\">" +
                                QmTest::blankPng(5800, 5800, 8, 2).toBase64() +
                                "</image>"
                                "<image title=\"Bad\">bm90IGEgcGljdHVyZQ==</image><image title=\"Empty\"/>"
                                "<image title=\"No zlib\" portrait=\"t\">" +
                                QmTest::pngOfNoZlibData().toBase64() + "</image><image title=\"No pixels\">" +
                                QmTest::pngWithoutPixelData().toBase64() +
                                "</image><image title=\"Good\" portrait=\"t\">" +
                                PictureToBase64(picture(3)).toLatin1() + "</image></character>";
        const QString path = writeFile(QStringLiteral("pictures.xml"), file);
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(path);
        chooser()->ImportCharacter();
        // Unreadable pictures are named together in file order in one message. The oversized one
        // gets its own message with its size and the limit, after the first.
        QCOMPARE(dialogs->messages(),
                 QStringList(
                     {QStringLiteral("These pictures could not be read and were not imported: \"Bad\", "
                                     "\"Empty\", \"No zlib\", \"No pixels\"."),
                      QStringLiteral("The picture \"huge map\" of Ayla is 5,800 \u00D7 5,800 pixels, larger "
                                     "than the program takes: up to 33,554,432 pixels, as 5,792 \u00D7 "
                                     "5,792. It was not imported.")}));
        auto images = characterDB().select(QStringLiteral("SELECT Title, Portrait, ImageData FROM Images"));
        QCOMPARE(images->recordCount(), 1);
        QCOMPARE(images->text(QStringLiteral("Title")), QStringLiteral("Good"));
        QCOMPARE(images->field(QStringLiteral("Portrait")).toInt(), 1);
        QVERIFY(samePixels(images->field(QStringLiteral("ImageData")).toByteArray(), picture(3)));
        auto data = characterDB().select(QStringLiteral("SELECT XMLData FROM CharacterData"));
        // Pictures are kept only as Images rows. The stored document must contain no <image
        // element, whether the picture was taken or refused.
        QVERIFY(!data->text(QStringLiteral("XMLData")).contains(QStringLiteral("<image")));
    }

    // A journal row whose XML is unclosed is added to the stored character. The Dialogs scope
    // opens before exportedCharacter, so the codec's report during the export is caught. The
    // written file must still hold the two readable journals and none named "Broken".
    void unreadableJournalIsLeftOutOfExport() {
        storeCharacter();
        exec(QStringLiteral("INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, "
                            "'Broken', '<journal><sr>')"),
             {Name, Campaign});
        Dialogs::ScriptedScope dialogs;
        const QString path = exportedCharacter();
        QCOMPARE(dialogs->messages().size(), 1); // the codec's own report
        QVERIFY(dialogs->messages().first().startsWith(QStringLiteral("XML Error number: ")));
        const XmlDocument file = XmlDocument::parseFile(path);
        QCOMPARE(file.xpath(QStringLiteral("/character/journal")).size(), 2);
        QVERIFY(file.xpath(QStringLiteral("/character/journal[@name='Broken']")).isEmpty());
    }
};

QM_TEST_MAIN(ExportImportTest)
#include "tst_export.moc"
