#pragma once

// A small stored character with a document, two journals and two pictures
// (the second the portrait), a snapshot of every table to prove that a
// refused operation left nothing behind, and a watch on progress windows.

#include "core/ProgressWindow.h"
#include "core/StyledXML.h"
#include "model/store/CharacterDB.h"
#include "model/xml/Xml.h"
#include "support/ModelTestMain.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QStringList>
#include <QTest>
#include <optional>

namespace Fixture {

inline const QString Name = QStringLiteral("Ayla O'Neil");
inline const QString Campaign = QStringLiteral("Red \"Hills\"");
inline const QString OldDate = QStringLiteral("2020-01-02 03:04:05");

inline QString documentText(const QString &name = Name, const QString &campaign = Campaign) {
    XmlDocument doc =
        XmlDocument::parse(QStringLiteral("<character>\n  <name/>\n  <gamesystem>Generic</gamesystem>\n"
                                          "  <type>Fighter</type>\n  <campaign/>\n"
                                          "  <datablock name=\"Stats\">\n"
                                          "    <data name=\"Strength\" type=\"number\">12</data>\n"
                                          "    <data name=\"Notes\">  </data>\n"
                                          "  </datablock>\n</character>\n"));
    doc.root().firstChildElement(QStringLiteral("name")).appendText(name);
    doc.root().firstChildElement(QStringLiteral("campaign")).appendText(campaign);
    return doc.toString();
}

inline QString journalText(const QString &title, const QString &text, bool bold) {
    styledXMLClass codec;
    styledXMLRunClass run;
    run.Value = text;
    run.f = QStringLiteral("Helvetica");
    run.c = QStringLiteral("#000000");
    run.s = 12;
    codec.sr.append(run);
    run.Value = QStringLiteral(" & <more>");
    run.b = bold;
    run.c = QStringLiteral("#FF0000");
    codec.sr.append(run);
    return codec.RetrieveSTasXML(title);
}

inline QImage picture(int seed) {
    QImage image(3, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgba(seed * 40 + x, y * 90, 255 - seed, 255));
    return image;
}

inline QByteArray png(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline void exec(const QString &sql, const QVariantList &params = {}) {
    QmTest::run(sql, params);
}

inline void storeCore(const QString &name = Name, const QString &campaign = Campaign) {
    exec(QStringLiteral(
             "INSERT INTO CoreData (CharacterName, Campaign, GameSystem, CharacterType, PrefChSheet, "
             "CreationDate, ModifiedDate) VALUES (?1, ?2, 'Generic', 'Fighter', 'Compact', ?3, ?3)"),
         {name, campaign, OldDate});
}

// Core data, document, journals "Notes" and "Deeds", pictures "Camp" and
// "Face" (the portrait).
inline void storeCharacter(const QString &name = Name, const QString &campaign = Campaign) {
    storeCore(name, campaign);
    exec(QStringLiteral("INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, ?3)"),
         {name, campaign, documentText(name, campaign)});
    exec(QStringLiteral(
             "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, 'Notes', ?3)"),
         {name, campaign, journalText(QStringLiteral("Notes"), QStringLiteral("Hello"), true)});
    exec(QStringLiteral(
             "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, 'Deeds', ?3)"),
         {name, campaign, journalText(QStringLiteral("Deeds"), QStringLiteral("Slew a \"dragon\""), false)});
    exec(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES "
                        "(?1, ?2, 'Camp', 0, ?3)"),
         {name, campaign, png(picture(1))});
    exec(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES "
                        "(?1, ?2, 'Face', 1, ?3)"),
         {name, campaign, png(picture(2))});
}

// A view that hides the Images table: reading a character's pictures fails
// at the picture "Face", after those before it were read.
inline const QString PicturesFailingAtFace = QStringLiteral(
    "CREATE TEMP VIEW Images AS SELECT CharacterName, Campaign, Title, CASE WHEN Title = 'Face' "
    "THEN abs(-9223372036854775807 - 1) ELSE Portrait END AS Portrait, ImageData FROM main.Images");

// Another program's connection to the character database; hold() takes its
// exclusive lock, so that every read of ours waits for it and then fails.
struct OtherProgram {
    std::optional<QmTest::OtherConnection> connection;
    bool hold() {
        connection.emplace(characterDB().databaseFile(), QStringLiteral("BEGIN EXCLUSIVE;"));
        return connection->ok();
    }
};

// A forced failure: every `op` (INSERT or UPDATE) on `table` is refused.
inline void refuse(const QString &op, const QString &table) {
    exec(
        QStringLiteral(
            "CREATE TEMP TRIGGER refuse_%1_%2 BEFORE %1 ON main.%2 BEGIN SELECT RAISE(ABORT, 'refused'); END")
            .arg(op, table));
}

inline void dropRefusals() {
    auto triggers =
        characterDB().select(QStringLiteral("SELECT name FROM sqlite_temp_master WHERE type = 'trigger'"));
    for (; triggers && !triggers->eof(); triggers->moveNext())
        exec(QStringLiteral("DROP TRIGGER temp.\"%1\"").arg(triggers->text(QStringLiteral("name"))));
}

// Every row of the six tables as text, sorted.
inline QStringList snapshot() {
    QStringList rows;
    for (const char *table :
         {"CoreData", "CharacterData", "Journals", "Images", "GSDefinition", "ExportXSL"}) {
        auto records = characterDB().select(QStringLiteral("SELECT * FROM main.") + QLatin1String(table));
        if (!records)
            return {QStringLiteral("select failed")};
        for (; !records->eof(); records->moveNext()) {
            QStringList fields{QLatin1String(table)};
            for (const QString &column : records->columns()) {
                const QVariant value = records->field(column);
                fields.append(value.isValid() ? (value.metaType().id() == QMetaType::QByteArray
                                                     ? QString::fromLatin1(value.toByteArray().toHex())
                                                     : value.toString())
                                              : QStringLiteral("NULL"));
            }
            rows.append(fields.join(QLatin1Char('|')));
        }
    }
    rows.sort();
    return rows;
}

// A character file whose `&e;` stands in its name, its data and its journal
// (see OutsideXml::addRows).
inline const QByteArray EntityCharacter = "<character><name>A&e;</name><campaign>C</campaign>"
                                          "<datablock name=\"S\"><data name=\"N\">&e;</data></datablock>"
                                          "<journal name=\"J\"><sr>&e;</sr></journal></character>";

// The document and journal that importing EntityCharacter stored read again
// without a document type, with `text` for the entity.
inline void verifyStoredEntityCharacter(const QString &text) {
    const QString name = QLatin1Char('A') + text;
    auto data = characterDB().select(
        QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = ?1"), {name});
    QVERIFY(data && !data->eof());
    QCOMPARE(XmlDocument::parse(data->text(QStringLiteral("XMLData")))
                 .xpathString(QStringLiteral("string(//data)")),
             text);
    auto journal =
        characterDB().select(QStringLiteral("SELECT XMLData FROM Journals WHERE CharacterName = ?1"), {name});
    QVERIFY(journal && !journal->eof());
    QCOMPARE(XmlDocument::parse(journal->text(QStringLiteral("XMLData")))
                 .xpathString(QStringLiteral("string(/journal/sr)")),
             text);
}

inline int count(const QString &table, const QString &name, const QString &campaign) {
    auto rows = characterDB().select(
        QStringLiteral("SELECT count(*) AS n FROM main.%1 WHERE CharacterName = ?1 AND Campaign = ?2")
            .arg(table),
        {name, campaign});
    return rows ? rows->field(QStringLiteral("n")).toInt() : -1;
}

// The one CoreData row, as an import makes it for a new character of the
// fixture's file: game system and type from the file, both dates now.
inline void verifyImportedCoreData() {
    auto core = characterDB().select(QStringLiteral("SELECT * FROM CoreData"));
    QCOMPARE(core->recordCount(), 1);
    QCOMPARE(core->text(QStringLiteral("CharacterName")), Name);
    QCOMPARE(core->text(QStringLiteral("Campaign")), Campaign);
    QCOMPARE(core->text(QStringLiteral("GameSystem")), QStringLiteral("Generic"));
    QCOMPARE(core->text(QStringLiteral("CharacterType")), QStringLiteral("Fighter"));
    QVERIFY(!core->field(QStringLiteral("PrefChSheet")).isValid());
    QCOMPARE(core->text(QStringLiteral("CreationDate")), core->text(QStringLiteral("ModifiedDate")));
    QVERIFY(core->text(QStringLiteral("CreationDate")) != OldDate);
}

// While it lives, every progress window shown is told in `shown` as its
// text, "/" and its bar's maximum, and shows at once.
class ProgressWatcher : public QObject {
public:
    ProgressWatcher() {
        qApp->installEventFilter(this);
        ProgressTracker::setDelay(0);
    }
    ~ProgressWatcher() override {
        ProgressTracker::setDelay(500);
        qApp->removeEventFilter(this);
    }
    QStringList shown;

protected:
    bool eventFilter(QObject *object, QEvent *event) override {
        if (auto *progress = qobject_cast<ProgressWindow *>(object);
            progress && event->type() == QEvent::Show)
            shown.append(progress->InformationLabel()->text() + QLatin1Char('/') +
                         QString::number(progress->ProgressBar1()->maximum()));
        return false;
    }
};

inline bool samePixels(const QByteArray &stored, const QImage &expected) {
    const QImage image = QImage::fromData(stored);
    return !image.isNull() &&
           image.convertToFormat(QImage::Format_ARGB32) == expected.convertToFormat(QImage::Format_ARGB32);
}

} // namespace Fixture
