// The export element, transfer files and the import, without any window:
// what is built, written, read and stored, and what a failure leaves.

#include "model/document/PictureText.h"
#include "model/document/StyledText.h"
#include "model/document/WriteOperations.h"
#include "model/store/CoreDataStore.h"
#include "model/text/Text.h"
#include "model/transfer/CharacterExport.h"
#include "model/transfer/CharacterImport.h"
#include "model/transfer/GroupFile.h"
#include "support/ModelTestMain.h"
#include "support/OutsideXml.h"
#include "support/PngFixture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <optional>

namespace {

const CharacterKey Ann{.name = QStringLiteral("Ann O'Hara"), .campaign = QStringLiteral("North \"Hills\"")};
const QString OldDate = QStringLiteral("2020-01-02 03:04:05");

using QmTest::column;
using QmTest::run;

QImage picture(int seed) {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(qRgba(seed * 50, 255 - seed, 7, 255));
    return image;
}

// Ann's document as the program stores one.
QString documentText() {
    return XmlDocument::parse(QStringLiteral("<character>\n  <name>") + Ann.name +
                              QStringLiteral("</name>\n  <campaign>") + Ann.campaign.toHtmlEscaped() +
                              QStringLiteral("</campaign>\n  <gamesystem>Generic</gamesystem>\n"
                                             "  <type>Fighter</type>\n  <datablock name=\"Stats\">"
                                             "<data name=\"Str\">12</data></datablock>\n</character>"))
        .toString();
}

QString journalText(const QString &title, const QString &text) {
    StyledText codec;
    styledXMLRunClass run;
    run.Value = text;
    run.f = QStringLiteral("Helvetica");
    run.c = QStringLiteral("#000000");
    run.s = 12;
    codec.sr.append(run);
    return codec.JournalElement(title).document().toString();
}

// Core data, document, journals "Notes" and "Deeds", pictures "Camp" and
// "Face" (the portrait).
void storeAnn() {
    run(QStringLiteral(
            "INSERT INTO CoreData (CharacterName, Campaign, GameSystem, CharacterType, PrefChSheet, "
            "CreationDate, ModifiedDate) VALUES (?1, ?2, 'Generic', 'Fighter', 'Plain', ?3, ?3)"),
        {Ann.name, Ann.campaign, OldDate});
    run(QStringLiteral("INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, ?3)"),
        {Ann.name, Ann.campaign, documentText()});
    for (const char *title : {"Notes", "Deeds"})
        run(QStringLiteral(
                "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, ?3, ?4)"),
            {Ann.name, Ann.campaign, QLatin1String(title),
             journalText(QLatin1String(title), QStringLiteral("About ") + QLatin1String(title))});
    run(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES (?1, "
                       "?2, 'Camp', 0, ?3)"),
        {Ann.name, Ann.campaign, PictureToPNG(picture(1))});
    run(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES (?1, "
                       "?2, 'Face', 1, ?3)"),
        {Ann.name, Ann.campaign, PictureToPNG(picture(2))});
}

// Every row of the four character tables as text, sorted.
QStringList snapshot() {
    return QmTest::tableRows({"CoreData", "CharacterData", "Journals", "Images"});
}

bool samePixels(const QImage &image, const QImage &expected) {
    return !image.isNull() &&
           image.convertToFormat(QImage::Format_ARGB32) == expected.convertToFormat(QImage::Format_ARGB32);
}

QString homeFile(const QString &name) {
    return QDir(QmTest::homeFolder()).filePath(name);
}

QStringList childNames(const XmlNode &node) {
    QStringList names;
    for (const XmlNode &child : node.childElements())
        names.append(child.name() + child.attribute(QStringLiteral("portrait")));
    return names;
}

// Ann's export element, written to a file and read back.
XmlDocument exportedAnn() {
    ExportElement built = BuildExportElement(Ann, UnreadableJournal::Stop);
    if (!built.document)
        return {};
    const QString path = homeFile(QStringLiteral("ann.xml"));
    if (!WriteTransferFile(*built.document, path).ok())
        return {};
    try {
        return XmlDocument::parseFile(path);
    } catch (const XmlException &) {
        return {};
    }
}

// Per character: its rows in CoreData, CharacterData, Journals and Images.
QStringList rowsPerCharacter() {
    return column(QStringLiteral(
        "SELECT n || ':' || (SELECT count(*) FROM CoreData WHERE CharacterName = n) || ',' ||"
        " (SELECT count(*) FROM CharacterData WHERE CharacterName = n) || ',' ||"
        " (SELECT count(*) FROM Journals WHERE CharacterName = n) || ',' ||"
        " (SELECT count(*) FROM Images WHERE CharacterName = n) FROM"
        " (SELECT CharacterName AS n FROM CoreData UNION SELECT CharacterName FROM CharacterData UNION"
        " SELECT CharacterName FROM Journals UNION SELECT CharacterName FROM Images) ORDER BY n"));
}

// `content` under the root `character` named Ann of campaign C, as a
// character file (single) or the one character of a group file.
QByteArray characterFile(const QByteArray &content, bool group, const QByteArray &doctype = {}) {
    const QByteArray character =
        "<character><name>Ann</name><campaign>C</campaign>" + content + "</character>";
    const QByteArray root = group ? "root" : "character";
    return (doctype.isEmpty() ? QByteArray() : "<!DOCTYPE " + root + " [" + doctype + "]>\n") +
           (group ? "<root>" + character + "</root>" : character);
}

// The group file at `path` imported as its window does it: listed first,
// then the characters at `positions` imported (every one listed when empty).
GroupImportReport importGroup(const QString &path, const QList<int> &positions = {},
                              const ImportUser &user = {}) {
    const TransferResult<QList<GroupEntry>> listed = ListGroupFile(path);
    if (!listed.ok())
        return {.error = listed.error};
    QSet<int> chosen(positions.begin(), positions.end());
    for (int position = 1; positions.isEmpty() && position <= listed.value->size(); ++position)
        chosen.insert(position);
    return ImportGroupFile(path, chosen, user);
}

// Imports the file at `path` single or as a group: what stopped its one
// character.
TransferError importPath(const QString &path, bool group) {
    if (!group)
        return ImportCharacterFile(path, QDateTime::currentDateTime()).error;
    const GroupImportReport report = importGroup(path);
    return report.refused.isEmpty() ? report.error : report.refused.first().error;
}

// The same for a file of `content`.
TransferError importFile(const QByteArray &content, bool group) {
    const QString path = homeFile(QStringLiteral("import.xml"));
    if (!WriteBytesWhole(path, content))
        return {};
    return importPath(path, group);
}

// Imports the file at `path` single or as a group, which is refused as not
// well-formed with `message`, growing by less than `kilobytes` and within
// the hang guard, and stores nothing.
void refusedWithin(const QString &path, bool group, const QString &message, long kilobytes) {
    const QmTest::PeakGrowth growth;
    QElapsedTimer timer;
    timer.start();
    const TransferError refused = importPath(path, group);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(refused.kind, TransferError::FileXml);
    QCOMPARE(refused.xml.message, message);
    QVERIFY2(elapsed < QmTest::HangGuardMs, qPrintable(QString::number(elapsed)));
    QVERIFY2(!QmTest::PeakTells || growth.kilobytes() < kilobytes,
             qPrintable(QString::number(growth.kilobytes())));
    QCOMPARE(rowsPerCharacter(), QStringList());
}

// What is stored of `who` reads back; the character exports, duplicates
// and goes into a group file with its copy, and both files import whole
// into another database. That database is the shared one afterwards.
void storedCharacterTravels(const CharacterKey &who) {
    const QStringList stored =
        column(QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2"),
               {who.name, who.campaign});
    QCOMPARE(stored.size(), 1);
    QCOMPARE(XmlDocument::parse(stored.first()).toString(), stored.first());
    const QDateTime now = QDateTime::currentDateTime();
    const ExportElement exported = BuildExportElement(who, UnreadableJournal::Stop);
    QVERIFY(exported.error.ok());
    const QString single = homeFile(QStringLiteral("travelled.xml"));
    const QString group = homeFile(QStringLiteral("travelled-group.xml"));
    QVERIFY(WriteTransferFile(*exported.document, single).ok());
    const CharacterKey copy{.name = who.name + QStringLiteral(" copy"), .campaign = who.campaign};
    QVERIFY(CopyStoredCharacter(who, copy, now).ok());
    {
        GroupFileWriter writer(group);
        QVERIFY(writer.append(*exported.document).ok());
        const ExportElement copied = BuildExportElement(copy, UnreadableJournal::Stop);
        QVERIFY(copied.error.ok());
        QVERIFY(writer.append(*copied.document).ok());
        QVERIFY(writer.finish().ok());
    }
    // A picture that is not the portrait may be stored without a flag.
    const auto rows = [] {
        QStringList out = QmTest::tableRows({"CharacterData", "Journals"});
        auto pictures =
            characterDB().select(QStringLiteral("SELECT CharacterName || '|' || Title || '|' || "
                                                "ifnull(Portrait, 0) AS p, ImageData FROM Images"));
        for (; pictures && !pictures->eof(); pictures->moveNext())
            out.append(pictures->text(QStringLiteral("p")) + QLatin1Char('|') +
                       QString::fromLatin1(QCryptographicHash::hash(
                                               pictures->field(QStringLiteral("ImageData")).toByteArray(),
                                               QCryptographicHash::Sha1)
                                               .toHex()));
        out.sort();
        return out;
    };
    const QStringList before = rows();
    QmTest::useFreshDatabase(QStringLiteral("travelled.rsd"));
    QVERIFY(ImportCharacterFile(single, now).error.ok());
    const GroupImportReport report = importGroup(group);
    QVERIFY(report.error.ok());
    QCOMPARE(report.imported, (QList<int>{1, 2}));
    QCOMPARE(rows(), before);
}

} // namespace

class TestTransfer : public QObject {
    Q_OBJECT

private slots:
    void init() { QmTest::useFreshDatabase(); }
    void cleanup() { characterDB().setFaultPoint({}); }

    void exportElementAndItsReadingBack() {
        storeAnn();
        run(QStringLiteral("INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, "
                           "'Broken', '<journal><sr>')"),
            {Ann.name, Ann.campaign});
        run(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES "
                           "(?1, ?2, 'Attic', NULL, ?3)"),
            {Ann.name, Ann.campaign, PictureToPNG(picture(3))});
        ExportElement built = BuildExportElement(Ann, UnreadableJournal::LeaveOut);
        QVERIFY(built.error.ok());
        QCOMPARE(built.leftOut.size(), 1);
        QVERIFY(built.leftOut.first().number > 0);
        const XmlNode root = built.document->root();
        QCOMPARE(childNames(root), (QStringList{"name", "campaign", "gamesystem", "type", "datablock",
                                                "journal", "journal", "image", "image", "imaget"}));
        // Journals in the order they were stored, pictures by title.
        QCOMPARE(root.firstChildElement(QStringLiteral("journal")).attribute(QStringLiteral("name")),
                 QStringLiteral("Notes"));
        QCOMPARE(root.firstChildElement(QStringLiteral("image")).attribute(QStringLiteral("title")),
                 QStringLiteral("Attic"));
        // The stored document is carried whole, whitespace included.
        QVERIFY(root.toString().startsWith(QStringLiteral("<character>\n  <name>")));
        PictureTextDecoder face;
        face.feed(root.xpath(QStringLiteral("image[@title='Face']/text()")).first().valueView());
        QVERIFY(samePixels(QImage::fromData(face.storablePNG().png), picture(2)));

        // The group form stops at the unreadable journal instead.
        built = BuildExportElement(Ann, UnreadableJournal::Stop);
        QCOMPARE(built.error.kind, TransferError::JournalXml);
        QVERIFY(!built.document);
        QVERIFY(!built.error.xml.message.isEmpty());
    }

    // Another program changes the pictures and journals while the export
    // reads them, just before the pictures: the file holds the character
    // as it stood when the export began.
    void exportReadsOneMoment() {
        storeAnn();
        const QByteArray before = BuildExportElement(Ann, UnreadableJournal::LeaveOut).document->toBytes();
        int tries = 0;
        characterDB().setStatementHook(
            QRegularExpression(QStringLiteral("^SELECT Title, Portrait, ImageData FROM Images")), [&] {
                if (tries++ > 0)
                    return;
                QmTest::OtherConnection other(
                    characterDB().databaseFile(),
                    QStringLiteral("BEGIN IMMEDIATE; DELETE FROM Images; UPDATE Journals SET Title = 'Gone'; "
                                   "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) "
                                   "SELECT CharacterName, Campaign, 'Added', '<journal/>' FROM CoreData; "
                                   "COMMIT;"));
            });
        const ExportElement built = BuildExportElement(Ann, UnreadableJournal::LeaveOut);
        characterDB().setStatementHook({}, {});
        QCOMPARE(tries, 1);
        QVERIFY(built.error.ok());
        const QString path = homeFile(QStringLiteral("moment.xml"));
        QVERIFY(WriteTransferFile(*built.document, path).ok());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void exportRefusals() {
        QCOMPARE(BuildExportElement(Ann, UnreadableJournal::LeaveOut).error.kind, TransferError::NoDocument);
        run(QStringLiteral("INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, "
                           "'<character><name>')"),
            {Ann.name, Ann.campaign});
        QCOMPARE(BuildExportElement(Ann, UnreadableJournal::LeaveOut).error.kind, TransferError::DocumentXml);
        run(QStringLiteral("DROP TABLE CharacterData"));
        const ExportElement failed = BuildExportElement(Ann, UnreadableJournal::LeaveOut);
        QCOMPARE(failed.error.kind, TransferError::DocumentQuery);
        QVERIFY(failed.error.database.message.contains(QStringLiteral("CharacterData")));
    }

    // A read of the character that fails stops the export, whichever it
    // is, and leaves no transaction open.
    void failedReadStopsTheExport_data() {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("lock held by another program")
            << "lock" << int(TransferError::DocumentQuery) << "database is locked";
        QTest::newRow("journals renamed away")
            << "ALTER TABLE Journals RENAME TO Gone" << int(TransferError::JournalsRead)
            << "no such table: Journals";
        // Fails at the second picture, after the first was read.
        QTest::newRow("pictures failing midway")
            << "CREATE TEMP VIEW Images AS SELECT CharacterName, Campaign, Title, CASE WHEN Title = 'Face' "
               "THEN abs(-9223372036854775807 - 1) ELSE Portrait END AS Portrait, ImageData FROM main.Images"
            << int(TransferError::PicturesRead) << "integer overflow";
    }
    void failedReadStopsTheExport() {
        QFETCH(QString, breakage);
        QFETCH(int, kind);
        QFETCH(QString, message);
        storeAnn();
        std::optional<QmTest::OtherConnection> other;
        if (breakage == QStringLiteral("lock")) {
            other.emplace(characterDB().databaseFile(), QStringLiteral("BEGIN EXCLUSIVE;"));
            QVERIFY2(other->ok(), qPrintable(other->error()));
        } else {
            run(breakage);
        }
        const ExportElement built = BuildExportElement(Ann, UnreadableJournal::LeaveOut);
        QCOMPARE(int(built.error.kind), kind);
        QVERIFY(!built.document);
        QCOMPARE(built.error.database.message, message);
        QCOMPARE(built.error.database.lockedElsewhere(), breakage == QStringLiteral("lock"));
        QVERIFY(!characterDB().inTransaction());
        // Nothing of the failed read is held: once the other program lets
        // go, the export reads.
        if (breakage == QStringLiteral("lock")) {
            other->end();
            QVERIFY(BuildExportElement(Ann, UnreadableJournal::LeaveOut).document);
        }
    }

    void fileRefusals_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kind");
        QTest::newRow("missing") << "missing.xml" << QByteArray() << int(TransferError::FileUnreadable);
        QTest::newRow("folder") << "." << QByteArray() << int(TransferError::FileUnreadable);
        QTest::newRow("not well-formed")
            << "bad.xml" << QByteArray("<root><character>") << int(TransferError::FileXml);
        QTest::newRow("too large") << "huge.xml" << QByteArray("<root/>") << int(TransferError::FileTooLarge);
    }
    void fileRefusals() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(int, kind);
        const QString path = homeFile(file);
        if (!content.isEmpty()) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(content);
            if (file == QStringLiteral("huge.xml"))
                QVERIFY(out.resize(MaxCharacterFileSize + 1)); // sparse: costs no space
        }
        const ImportReport read = ImportCharacterFile(path, QDateTime::currentDateTime());
        QFile::remove(homeFile(QStringLiteral("huge.xml")));
        QCOMPARE(read.end, ImportEnd::Unread);
        QCOMPARE(int(read.error.kind), kind);
        if (kind == TransferError::FileXml)
            QVERIFY(read.error.xml.number > 0);
        QCOMPARE(rowsPerCharacter(), QStringList());
    }

    // A file is read up to one byte past its bound, and a small one does not
    // cost the bound's memory.
    void boundedRead_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("empty") << qint64(0) << qint64(10) << qint64(0);
        QTest::newRow("small, large bound") << qint64(5) << MaxCharacterFileSize << qint64(5);
        QTest::newRow("at the bound") << qint64(10) << qint64(10) << qint64(10);
        QTest::newRow("past the bound") << qint64(11) << qint64(10) << qint64(11);
        QTest::newRow("several pieces past") << qint64(5 << 20) << qint64(3 << 20) << qint64((3 << 20) + 1);
    }
    void boundedRead() {
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(qint64, expected);
        QByteArray content(qsizetype(size), 'x');
        for (qsizetype i = 0; i < content.size(); i += 4096)
            content[i] = char('a' + i % 26);
        QFile file(homeFile(QStringLiteral("bounded.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), size);
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<QByteArray> read = ReadAtMost(file, limit);
        QVERIFY(read);
        QCOMPARE(read->size(), expected);
        QVERIFY(*read == content.left(qsizetype(expected)));
        QVERIFY(read->capacity() < qsizetype(expected) + (1 << 16));
    }

    void failedWriteKeepsEarlierFile() {
        const QString path = homeFile(QStringLiteral("earlier.xml"));
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write("earlier");
        earlier.close();
        const XmlDocument doc = XmlDocument::parse(QStringLiteral("<root>") + QString(200, QLatin1Char('x')) +
                                                   QStringLiteral("</root>"));
        TransferError written;
        {
            QmTest::FileSizeLimit limit(64);
            written = WriteTransferFile(doc, path);
        }
        QCOMPARE(written.kind, TransferError::FileWrite);
        QVERIFY(!written.reason.isEmpty());
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier"));
        QVERIFY(WriteTransferFile(doc, path).ok());
        QCOMPARE(XmlDocument::parseFile(path).root().textContent().size(), 200);
    }

    // A group file is the program's by its root alone: "root", in no
    // namespace (the program's files carry no version). A file of another
    // root is refused by it, and nothing of it is stored.
    void groupFileOfAnotherKind_data() {
        QTest::addColumn<QByteArray>("head"); // up to the first character
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QString>("root"); // as refused; empty when the file is read
        QTest::addColumn<QString>("rootNamespace");
        QTest::addColumn<int>("line");
        QTest::newRow("another namespace, version 99")
            << QByteArray("<?xml version=\"1.0\"?>\n\n<root xmlns=\"urn:example:other\" version=\"99\">")
            << QByteArray("</root>") << "root"
            << "urn:example:other" << 3;
        QTest::newRow("a prefix of another namespace")
            << QByteArray("<o:root xmlns:o=\"urn:example:o\" xmlns=\"\">") << QByteArray("</o:root>")
            << "root"
            << "urn:example:o" << 1;
        QTest::newRow("another name") << QByteArray("<group>") << QByteArray("</group>") << "group"
                                      << "" << 1;
        QTest::newRow("a single character's file, empty")
            << QByteArray("<character/>") << QByteArray() << "character"
            << "" << 1;
        QTest::newRow("the program's own") << QByteArray("<root>") << QByteArray("</root>") << ""
                                           << "" << 0;
        QTest::newRow("a version with no namespace")
            << QByteArray("<root version=\"99\">") << QByteArray("</root>") << ""
            << "" << 0;
        QTest::newRow("a namespace declared, not used")
            << QByteArray("<root xmlns:o=\"urn:example:o\">") << QByteArray("</root>") << ""
            << "" << 0;
    }
    void groupFileOfAnotherKind() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        QFETCH(QString, root);
        QFETCH(QString, rootNamespace);
        QFETCH(int, line);
        const QString path = homeFile(QStringLiteral("group.xml"));
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(head +
                      (tail.isEmpty() ? QByteArray()
                                      : "<character><name>Ann</name><campaign>C</campaign></character>") +
                      tail);
        }
        const TransferResult<QList<GroupEntry>> listed = ListGroupFile(path);
        const GroupImportReport imported = ImportGroupFile(path, {1});
        if (root.isEmpty()) {
            QVERIFY(listed.ok());
            QCOMPARE(listed.value->size(), 1);
            QCOMPARE(imported.imported, QList<int>{1});
            return;
        }
        QVERIFY(!listed.ok());
        for (const TransferError &error : {listed.error, imported.error}) {
            QCOMPARE(error.kind, TransferError::NotAGroupFile);
            QCOMPARE(error.root, root);
            QCOMPARE(error.rootNamespace, rootNamespace);
            QCOMPARE(error.xml.line, line);
        }
        QCOMPARE(imported.imported, QList<int>());
        QCOMPARE(rowsPerCharacter(), QStringList());
    }

    // A group file lists its characters directly under the root, nothing
    // nested inside one; the import takes the chosen one alone and passes
    // over one without a name.
    void groupFile() {
        const XmlDocument first = XmlDocument::parse(
            QStringLiteral("<character><name>Twin</name><campaign>C</campaign>"
                           "<datablock><character><name>Nested</name></character></datablock></character>"));
        const QString path = homeFile(QStringLiteral("group.xml"));
        {
            GroupFileWriter writer(path);
            QVERIFY(writer.append(first).ok());
            QVERIFY(writer
                        .append(XmlDocument::parse(
                            QStringLiteral("<character><campaign>D</campaign></character>")))
                        .ok());
            QVERIFY(writer.finish().ok());
        }
        const TransferResult<QList<GroupEntry>> entries = ListGroupFile(path);
        QVERIFY(entries.ok());
        QCOMPARE(entries.value->size(), 2);
        QCOMPARE(entries.value->at(0).name, QStringLiteral("Twin"));
        QCOMPARE(entries.value->at(1).name, QString());
        QCOMPARE(entries.value->at(1).campaign, QStringLiteral("D"));

        const GroupImportReport report = ImportGroupFile(path, {1, 2});
        QVERIFY(report.error.ok());
        QCOMPARE(report.imported, QList<int>{1});
        QVERIFY(report.refused.isEmpty());
        QCOMPARE(column(QStringLiteral("SELECT XMLData FROM CharacterData")), QStringList{first.toString()});
        QCOMPARE(rowsPerCharacter(), QStringList{"Twin:1,1,0,0"});

        // A single-character file is of another kind, told by its root.
        QVERIFY(WriteTransferFile(first, path).ok());
        const TransferResult<QList<GroupEntry>> none = ListGroupFile(path);
        QCOMPARE(none.error.kind, TransferError::NotAGroupFile);
        QCOMPARE(none.error.root, QStringLiteral("character"));
    }

    // Written as it goes, a group file holds the bytes of the group
    // document written whole; a failed write keeps the earlier file.
    void groupFileAsAWhole() {
        storeAnn();
        const QList<XmlDocument> elements{
            *BuildExportElement(Ann, UnreadableJournal::Stop).document,
            XmlDocument::parse(QStringLiteral("<character/>")),
            XmlDocument::parse(QStringLiteral(
                "<character a=\"\u00e9 &quot;q&quot; &lt;&amp;&gt;&#10;&#9;\"><name>\u00c5sa</name>"
                "<!-- note --><d><![CDATA[x < y]]></d><e/>\n</character>"))};
        const QString path = homeFile(QStringLiteral("group.xml"));
        for (int count = 0; count <= elements.size(); ++count) {
            // The group document written whole.
            XmlDocument whole;
            whole.appendElement(QStringLiteral("root"));
            GroupFileWriter writer(path);
            for (int i = 0; i < count; ++i) {
                whole.root().appendChild(whole.importNode(elements.at(i).root(), true));
                QVERIFY(writer.append(elements.at(i)).ok());
            }
            // One that cannot be copied leaves nothing in the file.
            QCOMPARE(writer.append(XmlDocument()).kind, TransferError::FileWrite);
            QVERIFY(writer.finish().ok());
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), whole.toBytes());
        }
        QVERIFY(!characterDB().inTransaction());

        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        const QByteArray before = earlier.readAll();
        TransferError failed;
        {
            QmTest::FileSizeLimit limit(256);
            GroupFileWriter writer(path);
            for (int i = 0; i < 3; ++i)
                writer.append(elements.first());
            failed = writer.finish();
        }
        QCOMPARE(failed.kind, TransferError::FileWrite);
        QVERIFY(!failed.reason.isEmpty());
        QVERIFY(earlier.seek(0));
        QCOMPARE(earlier.readAll(), before);
    }

    // Files past libxml2's usual limits (a 10 MB document, a 10 MB text)
    // are read, single and group, and the entity bound holds over the whole
    // of a group file, however its references are spread.
    void largeFiles() {
        const QByteArray text(11 * 1000 * 1000, 'A');
        const QString single = homeFile(QStringLiteral("single.xml"));
        QVERIFY(WriteBytesWhole(single, "<character><name>Big</name><image title=\"P\">" + text +
                                            "</image></character>"));
        const ImportReport read = ImportCharacterFile(single, QDateTime::currentDateTime());
        QVERIFY2(read.error.ok(), qPrintable(read.error.xml.message));
        QCOMPARE(read.skippedPictures, QStringList{"P"}); // read whole, and no picture

        const QString group = homeFile(QStringLiteral("group.xml"));
        QByteArray characters;
        for (int i = 0; i < 12; ++i)
            characters += "<character><name>N" + QByteArray::number(i) + "</name><image>" +
                          QByteArray(1000 * 1000, 'B') + "</image></character>\n";
        QVERIFY(WriteBytesWhole(group, "<root>\n" + characters + "</root>"));
        TransferResult<QList<GroupEntry>> listed = ListGroupFile(group);
        QVERIFY2(listed.ok(), qPrintable(listed.error.xml.message));
        QCOMPARE(listed.value->size(), 12);
        QCOMPARE(listed.value->last().name, QStringLiteral("N11"));

        // 200 characters of 10 references each to 10 kB: 20 MB, in a file
        // of 60 kB, whose bound is 16 MiB.
        QByteArray spread = "<!DOCTYPE root [<!ENTITY e \"" + QByteArray(10000, 'x') + "\">]>\n<root>";
        for (int i = 0; i < 200; ++i)
            spread +=
                "<character><name>N</name><data>" + QByteArray("&e;").repeated(10) + "</data></character>";
        QVERIFY(WriteBytesWhole(group, spread + "</root>"));
        listed = ListGroupFile(group);
        QCOMPARE(listed.error.kind, TransferError::FileXml);
        QVERIFY(listed.error.xml.message.contains(QStringLiteral("entities")));
    }

    void importIntoFreshDatabase() {
        storeAnn();
        XmlDocument file = exportedAnn();
        QVERIFY(file.hasRoot());
        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));

        const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9));
        const ImportReport report = ImportCharacterFile(homeFile(QStringLiteral("ann.xml")), now);
        QCOMPARE(report.end, ImportEnd::Stored);
        QCOMPARE(report.character.name, Ann.name);
        QCOMPARE(report.character.campaign, Ann.campaign);
        QCOMPARE(report.character.gameSystem, QStringLiteral("Generic"));
        QCOMPARE(report.character.type, QStringLiteral("Fighter"));
        QVERIFY(report.error.ok());
        QVERIFY(report.skippedPictures.isEmpty());
        QVERIFY(!characterDB().inTransaction());

        const auto core = CoreDataStore().find(Ann);
        QVERIFY(core.ok() && core.value());
        QCOMPARE(core.value()->gameSystem, QStringLiteral("Generic"));
        QCOMPARE(core.value()->type, QStringLiteral("Fighter"));
        QCOMPARE(core.value()->created, QStringLiteral("2024-05-06 07:08:09"));
        QCOMPARE(core.value()->modified, core.value()->created);
        QVERIFY(!core.value()->preferredSheet);
        QCOMPARE(column(QStringLiteral("SELECT XMLData FROM CharacterData")), QStringList{documentText()});
        QCOMPARE(column(QStringLiteral("SELECT Title FROM Journals ORDER BY Title")),
                 (QStringList{"Deeds", "Notes"}));
        QCOMPARE(column(QStringLiteral(
                     "SELECT Title || '=' || ifnull(Portrait, 'NULL') FROM Images ORDER BY Title")),
                 (QStringList{"Camp=NULL", "Face=1"}));
    }

    // Journals and pictures replace stored ones of their title, a replaced
    // picture keeps its flag, core data stays, and undecodable pictures are
    // named and left out.
    void reloadByTitle() {
        storeAnn();
        XmlDocument file = exportedAnn();
        XmlNode bad = file.root().appendElement(QStringLiteral("image"));
        bad.setAttribute(QStringLiteral("title"), QStringLiteral("Bad"));
        bad.appendText(QStringLiteral("bm90IGEgcGljdHVyZQ=="));
        run(QStringLiteral("UPDATE Journals SET XMLData = 'changed'"));
        run(QStringLiteral("UPDATE Images SET Portrait = 1 - Portrait, ImageData = x'00'"));
        run(QStringLiteral("UPDATE CharacterData SET XMLData = '<character/>'"));
        run(QStringLiteral("INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, "
                           "'notes', 'kept')"),
            {Ann.name, Ann.campaign});

        const QString path = homeFile(QStringLiteral("reload.xml"));
        QVERIFY(WriteTransferFile(file, path).ok());
        const ImportReport report = ImportCharacterFile(path, QDateTime::currentDateTime());
        QVERIFY(report.error.ok());
        QCOMPARE(report.skippedPictures, QStringList{"Bad"});
        QCOMPARE(column(QStringLiteral("SELECT XMLData FROM CharacterData")), QStringList{documentText()});
        QCOMPARE(column(QStringLiteral(
                     "SELECT Title FROM Journals WHERE XMLData LIKE '<journal%' ORDER BY Title")),
                 (QStringList{"Deeds", "Notes"}));
        QCOMPARE(column(QStringLiteral("SELECT XMLData FROM Journals WHERE Title = 'notes'")),
                 QStringList{"kept"});
        QCOMPARE(column(QStringLiteral("SELECT Title || '=' || Portrait FROM Images ORDER BY Title")),
                 (QStringList{"Camp=1", "Face=0"}));
        auto face = characterDB().select(QStringLiteral("SELECT ImageData FROM Images WHERE Title = 'Face'"));
        QVERIFY(
            samePixels(QImage::fromData(face->field(QStringLiteral("ImageData")).toByteArray()), picture(2)));
        QCOMPARE(column(QStringLiteral("SELECT PrefChSheet || ModifiedDate FROM CoreData")),
                 QStringList{QStringLiteral("Plain") + OldDate});
    }

    // A failed step rolls back everything of the character and names the
    // step with the database's error.
    void failedStepStoresNothing_data() {
        QTest::addColumn<QString>("stored"); // "", "core" or "all"
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("kind");
        const auto row = [](const char *stored, const char *fault, TransferError::Kind kind) {
            QTest::addRow("%s: %s", *stored ? stored : "new", fault)
                << QString::fromLatin1(stored) << QString::fromLatin1(fault) << int(kind);
        };
        row("", "^INSERT INTO CoreData", TransferError::CoreDataInsert);
        row("", "^SELECT .* FROM Journals", TransferError::JournalQuery);
        row("", "^INSERT INTO Journals", TransferError::JournalInsert);
        row("", "^SELECT .* FROM Images", TransferError::ImageQuery);
        row("", "^INSERT INTO Images", TransferError::ImageInsert);
        row("", "^INSERT INTO CharacterData", TransferError::DocumentInsert);
        row("", "^COMMIT", TransferError::Commit);
        row("core", "^UPDATE CoreData", TransferError::CoreDataUpdate);
        row("all", "^UPDATE Journals", TransferError::JournalUpdate);
        row("all", "^UPDATE Images", TransferError::ImageUpdate);
        row("all", "^UPDATE CharacterData", TransferError::DocumentUpdate);
    }
    void failedStepStoresNothing() {
        QFETCH(QString, stored);
        QFETCH(QString, fault);
        QFETCH(int, kind);
        storeAnn();
        const QString single = homeFile(QStringLiteral("ann.xml"));
        const QString group = homeFile(QStringLiteral("ann-group.xml"));
        {
            const ExportElement built = BuildExportElement(Ann, UnreadableJournal::Stop);
            QVERIFY(built.document);
            QVERIFY(WriteTransferFile(*built.document, single).ok());
            GroupFileWriter writer(group);
            QVERIFY(writer.append(*built.document).ok());
            QVERIFY(writer.finish().ok());
        }
        for (const bool inGroup : {false, true}) {
            QmTest::useFreshDatabase(inGroup ? QStringLiteral("group.rsd") : QStringLiteral("single.rsd"));
            if (stored == QStringLiteral("core"))
                run(QStringLiteral(
                        "INSERT INTO CoreData (CharacterName, Campaign, GameSystem, CharacterType, "
                        "PrefChSheet, CreationDate, ModifiedDate) VALUES (?1, ?2, 'Other', 'Rogue', "
                        "NULL, ?3, ?3)"),
                    {Ann.name, Ann.campaign, OldDate});
            else if (stored == QStringLiteral("all"))
                storeAnn();
            const QStringList before = snapshot();

            characterDB().setFaultPoint(QRegularExpression(fault));
            const TransferError stopped = importPath(inGroup ? group : single, inGroup);
            QCOMPARE(characterDB().faultsMade(), 1);
            characterDB().setFaultPoint({});
            QCOMPARE(int(stopped.kind), kind);
            QCOMPARE(stopped.database.code, 13); // SQLITE_FULL
            QVERIFY(!characterDB().inTransaction());
            QCOMPARE(snapshot(), before);
        }
    }

    // The imports as a fuzzer drives them, without a user: each character
    // whole or not at all, and a file that is not well-formed stores nothing.
    void wholeFileImports_data() {
        QTest::addColumn<QByteArray>("tail"); // after the group's end
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<int>("error");
        QTest::addColumn<QList<int>>("imported");
        QTest::addColumn<QStringList>("rows");
        const QString ann = Ann.name + QStringLiteral(":1,1,2,2");
        QTest::newRow("every one, Bo refused") << QByteArray() << QString() << QList<int>() << 0
                                               << QList<int>{1, 3} << QStringList{ann, "Cy:1,1,0,1"};
        QTest::newRow("the third chosen")
            << QByteArray() << QString() << QList<int>{3} << 0 << QList<int>{3} << QStringList{"Cy:1,1,0,1"};
        QTest::newRow("not well-formed at the end")
            << QByteArray("<character>") << QString() << QList<int>() << int(TransferError::FileXml)
            << QList<int>() << QStringList();
        QTest::newRow("commit refused") << QByteArray() << "^COMMIT" << QList<int>()
                                        << int(TransferError::Commit) << QList<int>() << QStringList();
    }
    void wholeFileImports() {
        QFETCH(QByteArray, tail);
        QFETCH(QString, fault);
        QFETCH(QList<int>, positions);
        QFETCH(int, error);
        QFETCH(QList<int>, imported);
        QFETCH(QStringList, rows);
        storeAnn();
        const QString path = homeFile(QStringLiteral("group.xml"));
        {
            GroupFileWriter writer(path);
            writer.append(exportedAnn());
            for (const char *name : {"Bo", "Cy"})
                writer.append(XmlDocument::parse(
                    QStringLiteral("<character><name>%1</name><campaign>C</campaign><image title=\"P\">%2"
                                   "</image></character>")
                        .arg(QLatin1String(name), PictureToBase64(picture(1)))));
            QVERIFY(writer.finish().ok());
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write(tail);
        file.close();
        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));
        run(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.Images WHEN "
                           "NEW.CharacterName = 'Bo' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        if (!fault.isEmpty())
            characterDB().setFaultPoint(QRegularExpression(fault));

        const GroupImportReport report = importGroup(path, positions);
        characterDB().setFaultPoint({});
        QCOMPARE(int(report.error.kind), error);
        QCOMPARE(report.imported, imported);
        if (error == 0 && positions.isEmpty()) {
            QCOMPARE(report.refused.size(), 1);
            QCOMPARE(report.refused.first().position, 2);
            QCOMPARE(report.refused.first().error.kind, TransferError::ImageInsert);
        }
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(rowsPerCharacter(), rows);
    }

    // The group import asks its questions and tells how each character
    // ended with no transaction open, each question after the characters
    // before it are committed: a later failure keeps them, and so does a
    // file that changed since it was listed. "No" keeps the stored one.
    void groupImportAsksWithNoTransactionOpen_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("fault"); // set once the question is asked
        QTest::addColumn<bool>("cut");      // Cy cut short after the listing
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<int>>("imported");
        QTest::addColumn<int>("error");
        const QString ann = Ann.name + QStringLiteral(":1,1,2,2");
        QTest::newRow("yes") << "Yes" << QString() << false << QStringList{ann, "Bo:1,1,0,1", "Cy:1,1,0,1"}
                             << QList<int>{1, 2, 3} << 0;
        QTest::newRow("no") << "No" << QString() << false << QStringList{ann, "Bo:1,1,0,0", "Cy:1,1,0,1"}
                            << QList<int>{1, 3} << 0;
        QTest::newRow("commit refused after the question")
            << "Yes"
            << "^COMMIT" << false << QStringList{ann, "Bo:1,1,0,0"} << QList<int>{1}
            << int(TransferError::Commit);
        QTest::newRow("changed since it was listed")
            << "Yes" << QString() << true << QStringList{ann, "Bo:1,1,0,1"} << QList<int>{1, 2}
            << int(TransferError::FileXml);
    }
    void groupImportAsksWithNoTransactionOpen() {
        QFETCH(QString, answer);
        QFETCH(QString, fault);
        QFETCH(bool, cut);
        QFETCH(QStringList, rows);
        QFETCH(QList<int>, imported);
        QFETCH(int, error);
        storeAnn();
        const QString path = homeFile(QStringLiteral("asked.xml"));
        {
            GroupFileWriter writer(path);
            QVERIFY(writer.append(exportedAnn()).ok());
            // Bo fills more than the reader's first piece of the file, so
            // that a cut in Cy is met after Bo is handed out.
            const QString padding = QStringLiteral("<d>%1</d>").arg(QString(2 << 20, QLatin1Char('x')));
            for (const char *name : {"Bo", "Cy"})
                QVERIFY(writer
                            .append(XmlDocument::parse(
                                QStringLiteral("<character><name>%1</name><campaign>C</campaign><image "
                                               "title=\"P\">%2</image>%3</character>")
                                    .arg(QLatin1String(name), PictureToBase64(picture(1)),
                                         name == QByteArrayView("Bo") ? padding : QString())))
                            .ok());
            QVERIFY(writer.finish().ok());
        }
        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));
        // Bo's document is stored, without pictures.
        run(QStringLiteral(
            "INSERT INTO CoreData (CharacterName, Campaign, GameSystem, CharacterType, PrefChSheet, "
            "CreationDate, ModifiedDate) VALUES ('Bo', 'C', 'Generic', 'Fighter', NULL, '', '')"));
        run(QStringLiteral("INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES ('Bo', 'C', "
                           "'<character/>')"));
        const TransferResult<QList<GroupEntry>> listed = ListGroupFile(path);
        QVERIFY(listed.ok());
        if (cut) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Inside Cy's picture, past the start of its text.
            const QByteArray text = file.readAll();
            QVERIFY(file.resize(text.indexOf("<image", text.indexOf("<name>Cy")) + 30));
        }

        QStringList told; // questions and endings, in order
        bool openWhileTold = false;
        const ImportUser user{
            .replaceStored =
                [&](const ImportedCharacter &character) {
                    openWhileTold = openWhileTold || characterDB().inTransaction();
                    told.append(QStringLiteral("asked ") + character.name);
                    if (!fault.isEmpty())
                        characterDB().setFaultPoint(QRegularExpression(fault));
                    return answer == QStringLiteral("Yes");
                },
            .ended =
                [&](int position, const ImportReport &report) {
                    openWhileTold = openWhileTold || characterDB().inTransaction();
                    told.append(QString::number(position) + QLatin1Char(' ') + report.character.name);
                },
        };
        const GroupImportReport report = ImportGroupFile(path, {1, 2, 3}, user);
        characterDB().setFaultPoint({});
        QVERIFY(!openWhileTold);
        QCOMPARE(told.mid(0, 2), (QStringList{"1 " + Ann.name, "asked Bo"}));
        QCOMPARE(int(report.error.kind), error);
        QCOMPARE(report.imported, imported);
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(rowsPerCharacter(), rows);
        if (answer == QStringLiteral("No"))
            QCOMPARE(column(QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = 'Bo'")),
                     QStringList{"<character/>"});
    }

    // On a disk that fills at the third of five characters with large
    // pictures, the database rolls the whole transaction back by itself: the
    // import stops there, the two stored before it are reported undone and
    // the two after it as never reached, and nothing of any of them stays.
    void groupImportOnAFullDisk() {
        // Noise, so that its PNG does not shrink: about 3 bytes a pixel,
        // well past what the database holds in memory before it writes.
        QImage noise(1400, 1400, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y)
            random.fillRange(reinterpret_cast<quint32 *>(noise.scanLine(y)), noise.width());
        QByteArray png;
        {
            QBuffer buffer(&png);
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QVERIFY(noise.save(&buffer, "PNG", 100)); // unpacked: the noise would not shrink
        }
        QVERIFY2(png.size() > 4'500'000, qPrintable(QString::number(png.size())));
        const QString path = homeFile(QStringLiteral("full.xml"));
        {
            GroupFileWriter writer(path);
            for (int hero = 1; hero <= 5; ++hero)
                QVERIFY(writer
                            .append(XmlDocument::parse(
                                QStringLiteral("<character><name>Hero %1</name><campaign>C</campaign><image "
                                               "title=\"P\">%2</image></character>")
                                    .arg(hero)
                                    .arg(QString::fromLatin1(png.toBase64()))))
                            .ok());
            QVERIFY(writer.finish().ok());
        }
        QList<int> told;
        GroupImportReport report;
        {
            // Room for two and a half pictures.
            const qint64 size = QFileInfo(characterDB().databaseFile()).size();
            QmTest::FileSizeLimit limit(rlim_t(size + png.size() * 5 / 2));
            report = ImportGroupFile(
                path, {1, 2, 3, 4, 5},
                {.ended = [&](int position, const ImportReport &) { told.append(position); }});
        }
        // The import ends with the cause of the failure, not the lost
        // transaction's: a file that may not grow fails as a write to the
        // disk does, a full disk as itself.
        QCOMPARE(int(report.error.kind), int(TransferError::Commit));
        const DatabaseTrouble trouble = TroubleOf(report.error.database);
        QVERIFY2(trouble == DatabaseTrouble::DiskError || trouble == DatabaseTrouble::DiskFull,
                 qPrintable(report.error.database.message));
        QVERIFY(report.imported.isEmpty());
        QCOMPARE(told, QList<int>{3});
        QCOMPARE(report.refused.size(), 1);
        QCOMPARE(report.refused.first().position, 3);
        QCOMPARE(report.refused.first().error.database.code, report.error.database.code);
        QCOMPARE(report.undone.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(report.undone.at(i).position, i + 1);
            QVERIFY(!report.undone.at(i).reload);
        }
        QCOMPARE(report.notReached, (QList<int>{4, 5}));
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(rowsPerCharacter(), QStringList());
    }

    // Entities that libxml2 would expand itself, in attribute values and
    // defaults, are refused at once, single and group.
    void amplifiedEntitiesAreRefusedQuickly_data() {
        QTest::addColumn<QByteArray>("doctype");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("group");
        for (const bool group : {false, true}) {
            const char *form = group ? "group" : "single";
            QTest::addRow("attribute, %s", form)
                << OutsideXml::laughs() << QByteArray("<d a=\"&l8;\"/>") << group;
            QTest::addRow("attribute default, %s", form)
                << OutsideXml::laughs() + "<!ATTLIST d a CDATA \"&l8;\">" << QByteArray("<d/>") << group;
        }
    }
    void amplifiedEntitiesAreRefusedQuickly() {
        QFETCH(QByteArray, doctype);
        QFETCH(QByteArray, content);
        QFETCH(bool, group);
        const long peakBefore = QmTest::peakKilobytes();
        QElapsedTimer timer;
        timer.start();
        const TransferError refused = importFile(characterFile(content, group, doctype), group);
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(refused.kind, TransferError::FileXml);
        QVERIFY2(refused.xml.message.contains(QStringLiteral("add more than 16777216 bytes")),
                 qPrintable(refused.xml.message));
        // A few milliseconds here; before the bound, tens of seconds and
        // gigabytes.
        QVERIFY2(elapsed < QmTest::HangGuardMs, qPrintable(QString::number(elapsed)));
        const long grown = QmTest::peakKilobytes() - peakBefore;
        QVERIFY2(!QmTest::PeakTells || grown < 64 * 1024, qPrintable(QString::number(grown)));
        QCOMPARE(rowsPerCharacter(), QStringList());
    }

    // What the program could not read back once stored is refused at the
    // import, whole, and says what and why; single and group alike.
    void unreadableOnceStoredIsRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("journal");
        const QByteArray deep = QByteArray("<d>").repeated(2000) + QByteArray("</d>").repeated(2000);
        const int document = TransferError::DocumentBeyondLimit;
        QTest::newRow("document nested deep")
            << deep << document << int(Xml::StoredLimit::Depth) << QString();
        QTest::newRow("journal nested deep")
            << "<journal name=\"J\"><sr>" + deep + "</sr></journal>" << int(TransferError::JournalBeyondLimit)
            << int(Xml::StoredLimit::Depth) << "J";
        QTest::newRow("long text") << "<d>" + QByteArray(12 * 1000 * 1000, 't') + "</d>" << document
                                   << int(Xml::StoredLimit::Size) << QString();
        QTest::newRow("long name") << "<" + QByteArray(60000, 'n') + "/>" << document
                                   << int(Xml::StoredLimit::NameLength) << QString();
    }
    void unreadableOnceStoredIsRefused() {
        QFETCH(QByteArray, content);
        QFETCH(int, kind);
        QFETCH(int, limit);
        QFETCH(QString, journal);
        for (const bool group : {false, true}) {
            const TransferError refused =
                importFile(characterFile("<image title=\"P\">" + PictureToBase64(picture(1)).toLatin1() +
                                             "</image>" + content,
                                         group),
                           group);
            QCOMPARE(int(refused.kind), kind);
            QCOMPARE(int(refused.limit), limit);
            QCOMPARE(refused.journal, journal);
            QVERIFY(!characterDB().inTransaction());
            QCOMPARE(rowsPerCharacter(), QStringList());
        }
    }

    // A document type is not stored: the document reads without it, and
    // exports and goes into a group file whole.
    void documentTypeIsNotStored() {
        const QByteArray doctype = "<!ENTITY e \"in side\"><!ATTLIST d a CDATA \"&e;\">";
        for (const bool group : {false, true}) {
            QmTest::useFreshDatabase(group ? QStringLiteral("group.rsd") : QStringLiteral("single.rsd"));
            const QByteArray content = "<d b=\"&e;\">&e;</d><journal name=\"J\"><sr>&e;</sr></journal>";
            QVERIFY(importFile(characterFile(content, group, doctype), group).ok());
            const QStringList stored = column(QStringLiteral("SELECT XMLData FROM CharacterData"));
            QCOMPARE(stored.size(), 1);
            QVERIFY2(!stored.first().contains(QStringLiteral("DOCTYPE")), qPrintable(stored.first()));
            const CharacterKey ann{QStringLiteral("Ann"), QStringLiteral("C")};
            ExportElement exported = BuildExportElement(ann, UnreadableJournal::Stop);
            QVERIFY(exported.error.ok());
            // The default of `a` is set before the document type is dropped.
            QCOMPARE(exported.document->xpathString(
                         QStringLiteral("concat(/character/d/@a, '|', /character/d/@b, '|', "
                                        "/character/d, '|', /character/journal/sr)")),
                     QStringLiteral("in side|in side|in side|in side"));
            const QString path = homeFile(QStringLiteral("group.xml"));
            GroupFileWriter writer(path);
            QVERIFY(writer.append(*exported.document).ok());
            QVERIFY(writer.finish().ok());
            const TransferResult<QList<GroupEntry>> listed = ListGroupFile(path);
            QVERIFY(listed.ok() && listed.value->size() == 1);
        }
    }

    // A byte-order mark is passed over and a declared encoding read, single
    // and group; an encoding that cannot be read is named.
    void encodings_data() {
        QTest::addColumn<QString>("encoding"); // as declared; "" for none
        QTest::addColumn<int>("form");         // 0 UTF-8, 1 with a mark, 2 UTF-16 with a mark, 3 Latin-1
        QTest::addColumn<QString>("error");    // "" when read
        QTest::newRow("UTF-8 with a mark") << QString() << 1 << QString();
        QTest::newRow("UTF-8 with a mark and a declaration") << "UTF-8" << 1 << QString();
        QTest::newRow("UTF-16 with a mark") << QString() << 2 << QString();
        QTest::newRow("UTF-16 declared, with a mark") << "UTF-16" << 2 << QString();
        QTest::newRow("Latin-1 declared") << "ISO-8859-1" << 3 << QString();
        QTest::newRow("an unknown encoding") << "X-NOWHERE" << 0 << "X-NOWHERE";
        // A mark and a declaration that disagree garbled the text.
        QTest::newRow("UTF-8 mark, Latin-1 declared")
            << "ISO-8859-1" << 1
            << "The file's byte-order mark says UTF-8, but its declaration says ISO-8859-1";
        QTest::newRow("UTF-8 mark, UTF-16 declared")
            << "UTF-16" << 1 << "The file's byte-order mark says UTF-8, but its declaration says UTF-16";
        QTest::newRow("UTF-16 mark, Latin-1 declared")
            << "ISO-8859-1" << 2
            << "The file's byte-order mark says UTF-16 (little-endian), but its declaration says ISO-8859-1";
    }
    void encodings() {
        QFETCH(QString, encoding);
        QFETCH(int, form);
        QFETCH(QString, error);
        const QString name = QStringLiteral("\u00c5sa");
        for (const bool group : {false, true}) {
            QString text =
                QStringLiteral("<character><name>%1</name><campaign>C</campaign></character>").arg(name);
            if (group)
                text = QStringLiteral("<root>") + text + QStringLiteral("</root>");
            if (!encoding.isEmpty())
                text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n").arg(encoding) + text;
            QByteArray bytes = form == 3 ? text.toLatin1() : text.toUtf8();
            if (form == 1)
                bytes.prepend("\xEF\xBB\xBF");
            if (form == 2)
                bytes = QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(text);
            const QString path = homeFile(QStringLiteral("encoded.xml"));
            QVERIFY(WriteBytesWhole(path, bytes));
            TransferError read;
            QString found;
            if (group) {
                const TransferResult<QList<GroupEntry>> listed = ListGroupFile(path);
                read = listed.error;
                found = listed.ok() ? listed.value->value(0).name : QString();
            } else {
                const ImportReport character = ImportCharacterFile(path, QDateTime::currentDateTime());
                read = character.error;
                found = character.character.name;
            }
            if (error.isEmpty()) {
                QVERIFY2(read.ok(), qPrintable(read.xml.message));
                QCOMPARE(found, name);
                QVERIFY(importFile(bytes, group).ok());
                QCOMPARE(rowsPerCharacter(), QStringList{name + QStringLiteral(":1,1,0,0")});
                QmTest::useFreshDatabase(QStringLiteral("again.rsd"));
            } else {
                QCOMPARE(read.kind, TransferError::FileXml);
                QVERIFY2(read.xml.message.contains(error), qPrintable(read.xml.message));
            }
        }
    }

    // Read node by node, the file stores what its element would: the
    // document with its comments and white space, in whatever order the
    // journals and pictures come.
    void streamedImportStoresTheWholeElement() {
        const QByteArray file =
            "<?xml version=\"1.0\"?>\n<!-- before -->\n<character a=\"1\">\n  <image title=\"P\">" +
            PictureToBase64(picture(1)).toLatin1() +
            "</image>\n  <name>Ann</name><!-- note -->\n  <journal name=\"J\"><sr>x</sr></journal>\n"
            "  <campaign>C</campaign><?pi x?>\n  <d><image title=\"kept\"/></d>\n</character>\n<!-- after "
            "-->\n";
        QCOMPARE(importFile(file, false).kind, TransferError::None);
        // The file's document without its journals and pictures.
        XmlDocument element = XmlDocument::parseLarge(file);
        for (XmlNode child : element.root().childElements())
            if (child.name() == QStringLiteral("journal") || child.name() == QStringLiteral("image"))
                child.remove();
        QCOMPARE(column(QStringLiteral("SELECT XMLData FROM CharacterData")),
                 QStringList{element.toString()});
        QVERIFY(element.toString().contains(QStringLiteral("<!-- after -->")));
        QCOMPARE(column(QStringLiteral("SELECT Title || ':' || XMLData FROM Journals")),
                 QStringList{"J:<journal name=\"J\"><sr>x</sr></journal>"});
        QCOMPARE(column(QStringLiteral("SELECT Title FROM Images")), QStringList{"P"});
    }

    void singleFileImport() {
        storeAnn();
        const QString path = homeFile(QStringLiteral("ann.xml"));
        QVERIFY(WriteTransferFile(*BuildExportElement(Ann, UnreadableJournal::Stop).document, path).ok());
        QmTest::useFreshDatabase(QStringLiteral("second.rsd"));
        QVERIFY(ImportCharacterFile(path, QDateTime::currentDateTime()).error.ok());
        QCOMPARE(rowsPerCharacter(), QStringList{Ann.name + QStringLiteral(":1,1,2,2")});

        QmTest::useFreshDatabase(QStringLiteral("third.rsd"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
        file.close();
        QCOMPARE(ImportCharacterFile(path, QDateTime::currentDateTime()).error.kind, TransferError::FileXml);
        QCOMPARE(rowsPerCharacter(), QStringList());
    }

    // An element with more attributes or namespace declarations than any
    // real file is refused at once, single and group, and nothing of it is
    // stored; one with as many as the readers take is stored and travels.
    void attributesOfAnElementAreBounded_data() {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<bool>("stored");
        QTest::newRow("1,000 attributes") << "<d" + OutsideXml::attributes(1000) + "/>" << true;
        QTest::newRow("200,000 attributes") << "<d" + OutsideXml::attributes(200000) + "/>" << false;
        QTest::newRow("100,000 namespace declarations")
            << "<d" + OutsideXml::namespaces(100000) + "/>" << false;
    }
    void attributesOfAnElementAreBounded() {
        QFETCH(QByteArray, element);
        QFETCH(bool, stored);
        for (const bool group : {false, true}) {
            QmTest::useFreshDatabase(group ? QStringLiteral("group.rsd") : QStringLiteral("single.rsd"));
            const QString path = homeFile(QStringLiteral("attributes.xml"));
            QVERIFY(WriteBytesWhole(path, characterFile(element, group)));
            QElapsedTimer timer;
            timer.start();
            const TransferError imported = importPath(path, group);
            // A few milliseconds; 200,000 attributes took minutes, and as
            // long again at each later read.
            QVERIFY2(timer.elapsed() < QmTest::HangGuardMs, qPrintable(QString::number(timer.elapsed())));
            if (!stored) {
                QCOMPARE(imported.kind, TransferError::FileXml);
                QVERIFY2(imported.xml.message.contains(QStringLiteral("more than 1000 attributes")),
                         qPrintable(imported.xml.message));
                QCOMPARE(rowsPerCharacter(), QStringList());
                continue;
            }
            QVERIFY2(imported.ok(), qPrintable(imported.xml.message));
            storedCharacterTravels({.name = QStringLiteral("Ann"), .campaign = QStringLiteral("C")});
        }
    }

    // Padding buys entities no room: what they add is bounded whatever the
    // file's size, and the import stays within the file's size and 150 MiB.
    void paddedEntitiesAreRefused() {
        const QByteArray padding = "<notes>" + QByteArray(24 * 1024 * 1024, 'p') + "</notes>";
        const QByteArray references = "<d>" + QByteArray("&e;").repeated(240) + "</d>";
        const QByteArray entity = "<!ENTITY e \"" + QByteArray(1000000, 'x') + "\">";
        for (const bool group : {false, true}) {
            const QString path = homeFile(QStringLiteral("padded.xml"));
            QVERIFY(WriteBytesWhole(path, characterFile(padding + references, group, entity)));
            // A tenth of a second here; it took seconds and a gigabyte.
            refusedWithin(path, group,
                          QStringLiteral("The document's entities add more than 16777216 bytes to it"),
                          long(QFileInfo(path).size() / 1024) + 150 * 1024);
        }
    }

    // A picture's text is decoded as it is read: one large picture costs the
    // single import its bytes, not its text, as many small ones do. It is
    // stored as it came, and travels.
    void oneLargePictureIsDecodedAsItIsRead() {
        const QString path = homeFile(QStringLiteral("picture.xml"));
        QByteArray sha1;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<character><name>Ann</name><campaign>C</campaign><image title=\"Big\">");
            sha1 = QmTest::writeNoisePngText(file, 4000); // 48 MB of picture, 64 MB of text
            file.write("</image></character>");
        }
        const QmTest::PeakGrowth growth;
        QElapsedTimer timer;
        timer.start();
        const ImportReport report = ImportCharacterFile(path, QDateTime::currentDateTime());
        const qint64 elapsed = timer.elapsed();
        const long grown = growth.kilobytes();
        QVERIFY2(report.error.ok(), qPrintable(report.error.xml.message));
        QVERIFY(report.skippedPictures.isEmpty());
        QVERIFY2(elapsed < QmTest::HangGuardMs, qPrintable(QString::number(elapsed)));
        // The picture's 48 MB and the reading's buffers: the text held whole,
        // and SQLite's copies of the picture, came to well over twice that.
        QVERIFY2(!QmTest::PeakTells || grown < 48 * 1024 + 32 * 1024, qPrintable(QString::number(grown)));
        // Once stored, and once more replacing what was stored.
        QVERIFY(ImportCharacterFile(path, QDateTime::currentDateTime()).error.ok());
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM Images")), QStringList{"1"});
        auto data = characterDB().select(QStringLiteral("SELECT ImageData FROM Images"));
        QCOMPARE(QCryptographicHash::hash(data->field(QStringLiteral("ImageData")).toByteArray(),
                                          QCryptographicHash::Sha1),
                 sha1);
        data.reset();
        storedCharacterTravels({.name = QStringLiteral("Ann"), .campaign = QStringLiteral("C")});
    }

    // A group file is read one character at a time, whatever its size: one
    // larger than a character file may be lists and imports in the memory
    // of its largest character. A character larger than that is refused as
    // it is read.
    void groupFilesOfAnySize_data() {
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("pictureBytes"); // of text, in each character
        QTest::addColumn<bool>("refused");
        QTest::newRow("larger than a character file") << 130 << 2 * 1024 * 1024 << false;
        QTest::newRow("one character larger than that") << 1 << 257 * 1024 * 1024 << true;
    }
    void groupFilesOfAnySize() {
        QFETCH(int, characters);
        QFETCH(int, pictureBytes);
        QFETCH(bool, refused);
        const QString path = homeFile(QStringLiteral("large-group.xml"));
        {
            // Base64 of nothing but zero bytes: not a picture, so skipped.
            const QByteArray text(pictureBytes, 'A');
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<root>");
            for (int i = 0; i < characters; ++i)
                file.write("<character><name>N" + QByteArray::number(i) +
                           "</name><campaign>C</campaign><image title=\"P\">" + text +
                           "</image></character>");
            file.write("</root>");
        }
        QVERIFY(QFileInfo(path).size() > MaxCharacterFileSize);
        const QmTest::PeakGrowth growth;
        QElapsedTimer timer;
        timer.start();
        // The import lists the file first, as its window does.
        const TransferResult<QList<GroupEntry>> listed = ListGroupFile(path);
        QSet<int> every;
        for (int position = 1; position <= characters; ++position)
            every.insert(position);
        const GroupImportReport report =
            listed.ok() ? ImportGroupFile(path, every) : GroupImportReport{.error = listed.error};
        const qint64 elapsed = timer.elapsed();
        const long grown = growth.kilobytes();
        QFile::remove(path);
        if (refused) {
            QCOMPARE(report.error.kind, TransferError::CharacterTooLarge);
            QCOMPARE(rowsPerCharacter(), QStringList());
        } else {
            QVERIFY2(listed.ok(), qPrintable(listed.error.xml.message));
            QCOMPARE(listed.value->size(), characters);
            QVERIFY(report.error.ok());
            QCOMPARE(report.imported.size(), characters);
            QCOMPARE(column(QStringLiteral("SELECT count(*) FROM CoreData")), QStringList{"130"});
        }
        QVERIFY2(elapsed < QmTest::HangGuardMs, qPrintable(QString::number(elapsed)));
        QVERIFY2(!QmTest::PeakTells || grown < 64 * 1024, qPrintable(QString::number(grown)));
    }

    // libxml2 holds a tag, comment or processing instruction whole, and
    // searched it again from its start at each piece it was given: one
    // longer than any document the program stores is refused as it is read,
    // single and group, in time and memory that do not grow with it.
    void longMarkupIsRefused_data() {
        QTest::addColumn<QByteArray>("opens");
        QTest::addColumn<QByteArray>("closes");
        QTest::newRow("comment") << QByteArray("<!--") << QByteArray("-->");
        QTest::newRow("processing instruction") << QByteArray("<?pi ") << QByteArray("?>");
        QTest::newRow("tag") << QByteArray("<d a=\"") << QByteArray("\"/>");
    }
    void longMarkupIsRefused() {
        QFETCH(QByteArray, opens);
        QFETCH(QByteArray, closes);
        for (const bool group : {false, true}) {
            const QString path = homeFile(QStringLiteral("markup.xml"));
            {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                const QByteArray text = characterFile("{}", group);
                file.write(text.left(text.indexOf("{}")) + opens);
                for (int i = 0; i < 65; ++i)
                    file.write(QByteArray(1024 * 1024, 'x'));
                file.write(closes + text.mid(text.indexOf("{}") + 2));
            }
            refusedWithin(
                path, group,
                QStringLiteral("A tag, comment, processing instruction or document type in the file is "
                               "longer than 64 MiB, more than the program reads"),
                (64 + 32) * 1024);
        }
    }

    // The exports write no character larger than an import reads; nothing
    // of it is written, and an earlier file stays.
    void exportsWriteNoCharacterTheImportRefuses() {
        storeAnn();
        const XmlDocument ann = *BuildExportElement(Ann, UnreadableJournal::Stop).document;
        const qint64 size = ann.toBytes().size();
        const QString single = homeFile(QStringLiteral("single.xml"));
        const QString group = homeFile(QStringLiteral("group.xml"));
        for (const QString &path : {single, group})
            QVERIFY(WriteBytesWhole(path, "earlier"));
        QCOMPARE(WriteTransferFile(ann, single, size - 1).kind, TransferError::CharacterTooLarge);
        {
            // The element without the declaration the single file has.
            GroupFileWriter writer(group, size - 100);
            QCOMPARE(writer.append(ann).kind, TransferError::CharacterTooLarge);
            QVERIFY(
                writer.append(XmlDocument::parse(QStringLiteral("<character><name>Bo</name></character>")))
                    .ok());
            QVERIFY(writer.finish().ok());
        }
        QFile file(single);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("earlier"));
        const TransferResult<QList<GroupEntry>> listed = ListGroupFile(group);
        QVERIFY(listed.ok());
        QCOMPARE(listed.value->size(), 1);
        QCOMPARE(listed.value->first().name, QStringLiteral("Bo"));
        QVERIFY(WriteTransferFile(ann, single, size).ok());
    }

    // A stored picture whose bytes are not an intact PNG is exported as the
    // PNG of its picture, never as the bytes it is.
    void storedPicturesAreExportedAsPng() {
        storeAnn();
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture(3).save(&buffer, "JPEG");
        // Bytes after the end chunk: the image reader takes it, the check does not.
        const QByteArray damaged = PictureToPNG(picture(4)) + QByteArray(100, '\0');
        run(QStringLiteral("UPDATE Images SET ImageData = ?1 WHERE Title = 'Camp'"), {jpeg});
        run(QStringLiteral("UPDATE Images SET ImageData = ?1 WHERE Title = 'Face'"), {damaged});
        const ExportElement built = BuildExportElement(Ann, UnreadableJournal::Stop);
        QVERIFY(built.error.ok());
        for (const auto &[title, stored] : {std::pair{"Camp", jpeg}, std::pair{"Face", damaged}}) {
            const QByteArray png = QByteArray::fromBase64(
                built.document
                    ->xpathString(QStringLiteral("string(/character/image[@title='%1'])").arg(title))
                    .toLatin1());
            QVERIFY2(IsIntactPNG(png), title);
            QVERIFY(png != stored);
            QCOMPARE(QImage::fromData(png).size(), QSize(2, 2));
        }
    }

    // Pixel data past the rows a picture's header promises stops the check
    // at its first byte; the import ends, and stores the picture as the
    // image reader takes it. A picture larger than the reader decodes is
    // not stored: it could never be shown. The report names it with its
    // size.
    void picturesTheReaderWouldNotTakeAsTheyCame_data() {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<bool>("stored");
        const QByteArray rows("\0\x10\x20\0\x30\x40", 6); // grey 2x2
        QTest::newRow("a row too many")
            << QmTest::pngFile(
                   QmTest::pngHeader(2, 2, 8, 0) +
                   QmTest::pngChunk("IDAT", QmTest::zlibStream(rows + QByteArray("\0\x50\x60", 3))))
            << true;
        QTest::newRow("a row and 64 MiB too many")
            << QmTest::pngFile(
                   QmTest::pngHeader(2, 2, 8, 0) +
                   QmTest::pngChunk("IDAT", QmTest::zlibStream(rows + QByteArray(64 << 20, '\0'))))
            << true;
        QTest::newRow("8000x8000 RGBA") << QmTest::blankPng(8000, 8000, 8, 6) << false;
    }
    void picturesTheReaderWouldNotTakeAsTheyCame() {
        QFETCH(QByteArray, png);
        QFETCH(bool, stored);
        const QString path = homeFile(QStringLiteral("picture.xml"));
        QVERIFY(WriteBytesWhole(path, "<character><name>Ann</name><campaign>C</campaign><image title=\"P\">" +
                                          png.toBase64() + "</image></character>"));
        QElapsedTimer timer;
        timer.start();
        const ImportReport report = ImportCharacterFile(path, QDateTime::currentDateTime());
        QVERIFY2(timer.elapsed() < QmTest::HangGuardMs, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(report.error.ok());
        QCOMPARE(report.skippedPictures, QStringList());
        QCOMPARE(report.oversizedPictures.size(), stored ? 0 : 1);
        if (!stored) {
            QCOMPARE(report.oversizedPictures.first().title, QStringLiteral("P"));
            QCOMPARE(report.oversizedPictures.first().picture.size, QSize(8000, 8000));
        }
        const QStringList kept = column(QStringLiteral("SELECT hex(ImageData) FROM Images"));
        QCOMPARE(kept.size(), stored ? 1 : 0);
        if (stored) {
            const QByteArray data = QByteArray::fromHex(kept.first().toLatin1());
            QVERIFY(data != png);
            QCOMPARE(QImage::fromData(data).size(), QSize(2, 2));
        }
    }
};

QM_MODEL_TEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
