#include "model/ImageStore.h"
#include "model/JournalStore.h"
#include "model/LibraryStores.h"
#include "model/PictureText.h"
#include "model/SheetRender.h"
#include "model/Text.h"
#include "model/Xml.h"
#include "model/Xslt.h"
#include "support/ModelTestMain.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

namespace {

const char *const kListSheet =
    R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="/"><xsl:for-each select="/character/*"><xsl:value-of select="name()"/>[<xsl:value-of select="@name|@title"/>]</xsl:for-each></xsl:template>
</xsl:stylesheet>)X";

const char *const kDocument = "<character>\n  <datablock name=\"A\"><data name=\"x\">1</data></datablock>\n"
                              "  <datablock name=\"B\"/>\n</character>";

QString journalXml(const QString &text) {
    return QStringLiteral(
               "<journal name=\"j\"><sr b=\"t\" i=\"f\" u=\"f\" f=\"Serif\" c=\"#112233\" s=\"14\">") +
           text + QStringLiteral("</sr></journal>");
}

const CharacterKey Ann{.name = QStringLiteral("Ann"), .campaign = QStringLiteral("North")};

using QmTest::run;

// A sheet whose work doubles with each step: 2^40 calls.
const char *const kExponentialSheet =
    R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><out><xsl:call-template name="f"><xsl:with-param name="n" select="40"/></xsl:call-template></out></xsl:template>
<xsl:template name="f"><xsl:param name="n"/><xsl:if test="$n &gt; 0">
<xsl:call-template name="f"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>
<xsl:call-template name="f"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>
</xsl:if></xsl:template></xsl:stylesheet>)X";

// One XPath expression of cubic work: no step of the engine in between.
const char *const kLongExpressionSheet =
    R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><out><xsl:value-of select="count(//data[count(//data[count(//data) &gt; 0]) &gt; 0])"/></out></xsl:template>
</xsl:stylesheet>)X";

// Loops within loops over every entry.
const char *const kNestedLoopSheet =
    R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><out><xsl:for-each select="//data"><xsl:for-each select="//data"><xsl:for-each select="//data"><x/></xsl:for-each></xsl:for-each></xsl:for-each></out></xsl:template>
</xsl:stylesheet>)X";

XmlDocument manyEntries(int count) {
    QString text = QStringLiteral("<character><datablock name=\"A\">");
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("<data name=\"e%1\">%1</data>").arg(i);
    return XmlDocument::parse(text + QStringLiteral("</datablock></character>"));
}

// The page made as the sheet window has it made: on the pool's thread.
SheetPage madePage(SheetSource source) {
    QFuture<SheetPage> made = StartSheetPage(std::move(source), std::make_shared<XslStop>());
    made.waitForFinished();
    return made.result();
}

QByteArray png(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::green);
    return PictureToPNG(picture);
}

} // namespace

class TestSheetRender : public QObject {
    Q_OBJECT
private slots:
    void workingCopyAppendsJournalsAfterTheBlocks() {
        const XmlDocument character = XmlDocument::parse(QString::fromLatin1(kDocument));
        const XmlDocument copy = SheetWorkingCopy(
            character, {{.title = QStringLiteral("First"), .xml = journalXml(QStringLiteral("one"))},
                        {.title = QStringLiteral("Second"), .xml = journalXml(QStringLiteral("two"))}});
        QStringList names;
        for (const XmlNode &child : copy.root().childNodes())
            names << child.name() + QLatin1Char(':') + child.attribute(QStringLiteral("name")) +
                         child.attribute(QStringLiteral("title"));
        // Blank text between elements is gone from the copy.
        QCOMPARE(names, (QStringList{"datablock:A", "datablock:B", "article:First", "article:Second"}));
        const XmlNode span = copy.root().childElements(QStringLiteral("article")).first().firstChild();
        QCOMPARE(span.name(), QStringLiteral("span"));
        QCOMPARE(span.textContent(), QStringLiteral("one"));
        QVERIFY(span.attribute(QStringLiteral("style")).contains(QStringLiteral("font-size:14px;")));
        QVERIFY(span.attribute(QStringLiteral("style")).contains(QStringLiteral("font-family:'Serif'")));
        // The character document itself is left as it was.
        QCOMPARE(character.root().childElements(QStringLiteral("article")).size(), 0);
        // A comment before the root does not take the journals.
        const XmlDocument commented =
            XmlDocument::parse(QStringLiteral("<!-- note --><character><datablock name=\"A\"/></character>"));
        const XmlDocument commentedCopy = SheetWorkingCopy(
            commented, {{.title = QStringLiteral("J"), .xml = journalXml(QStringLiteral("x"))}});
        QCOMPARE(commentedCopy.root().childElements(QStringLiteral("article")).size(), 1);
    }

    void pageWithoutJournalsEqualsPageWithNoneStored() {
        const XmlDocument character = XmlDocument::parse(QString::fromLatin1(kDocument));
        const QByteArray plain =
            madePage({QString::fromLatin1(kListSheet), SheetWorkingCopy(character, {})}).bytes;
        QCOMPARE(plain, QByteArray("datablock[A]datablock[B]"));
        const QByteArray with =
            madePage({QString::fromLatin1(kListSheet),
                      SheetWorkingCopy(character, {{.title = QStringLiteral("J's \"x\""),
                                                    .xml = journalXml(QStringLiteral("t"))}})})
                .bytes;
        QCOMPARE(with, QByteArray("datablock[A]datablock[B]article[J's \"x\"]"));
    }

    // The page's bytes match the charset the page declares.
    void pageKeepsTheSheetsEncoding_data() {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("word");
        QTest::newRow("utf-8") << QStringLiteral("UTF-8") << QByteArray("caf\xc3\xa9");
        QTest::newRow("latin-1") << QStringLiteral("ISO-8859-1") << QByteArray("caf\xe9");
    }
    void pageKeepsTheSheetsEncoding() {
        QFETCH(QString, encoding);
        QFETCH(QByteArray, word);
        const QString xsl =
            QStringLiteral(
                "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                "<xsl:output method=\"html\" encoding=\"%1\"/><xsl:template match=\"/\"><html><head/><body>"
                "<xsl:value-of select=\".\"/></body></html></xsl:template></xsl:stylesheet>")
                .arg(encoding);
        const QByteArray page =
            madePage({xsl, SheetWorkingCopy(
                               XmlDocument::parse(QStringLiteral("<character>caf\u00e9</character>")), {})})
                .bytes;
        QVERIFY2(page.contains(word), page.constData());
        QVERIFY(page.contains("charset=" + encoding.toLatin1()));
    }

    // A sheet that does not load gives a page of its error; a journal that
    // is not XML stops the working copy, as it stops the sheet window's read.
    void unreadableInputFails_data() {
        QTest::addColumn<QString>("xsl");
        QTest::addColumn<QString>("journal");
        QTest::newRow("empty sheet") << QString() << QString();
        QTest::newRow("sheet not xml") << QStringLiteral("<xsl:stylesheet") << QString();
        QTest::newRow("xml but not xslt") << QStringLiteral("<html/>") << QString();
        QTest::newRow("journal not xml")
            << QString::fromLatin1(kListSheet) << QStringLiteral("<journal><sr>");
    }
    void unreadableInputFails() {
        QFETCH(QString, xsl);
        QFETCH(QString, journal);
        const XmlDocument character = XmlDocument::parse(QString::fromLatin1(kDocument));
        if (journal.isEmpty()) {
            const SheetPage page = madePage({xsl, SheetWorkingCopy(character, {})});
            QVERIFY(page.error && !page.error->message.isEmpty());
            QVERIFY(page.bytes.isEmpty() && !page.stopped);
            return;
        }
        bool thrown = false;
        try {
            SheetWorkingCopy(character, {{.title = QStringLiteral("j"), .xml = journal}});
        } catch (const XmlException &e) {
            thrown = true;
            QVERIFY(!e.error().message.isEmpty());
        }
        QVERIFY(thrown);
    }

    // A page made on the pool's thread is the page made at once.
    void pageOnItsOwnThread() {
        const XmlDocument character = XmlDocument::parse(QString::fromLatin1(kDocument));
        QFuture<SheetPage> made = StartSheetPage(
            {QString::fromLatin1(kListSheet), SheetWorkingCopy(character, {})}, std::make_shared<XslStop>());
        made.waitForFinished();
        QCOMPARE(made.result().bytes, QByteArray("datablock[A]datablock[B]"));
        QVERIFY(!made.result().error && !made.result().stopped);

        made = StartSheetPage({QStringLiteral("<html/>"), SheetWorkingCopy(character, {})},
                              std::make_shared<XslStop>());
        made.waitForFinished();
        QVERIFY(made.result().error && !made.result().error->message.isEmpty());
        QVERIFY(!made.result().stopped);
    }

    // However a sheet spends its time, a stop ends it at once and leaves no page.
    void stopEndsALongTransform_data() {
        QTest::addColumn<QString>("xsl");
        QTest::addColumn<bool>("before");
        QTest::newRow("exponential calls") << QString::fromLatin1(kExponentialSheet) << false;
        QTest::newRow("one long expression") << QString::fromLatin1(kLongExpressionSheet) << false;
        QTest::newRow("nested loops") << QString::fromLatin1(kNestedLoopSheet) << false;
        QTest::newRow("stopped before it starts") << QString::fromLatin1(kExponentialSheet) << true;
    }
    void stopEndsALongTransform() {
        QFETCH(QString, xsl);
        QFETCH(bool, before);
        auto stop = std::make_shared<XslStop>();
        if (before)
            stop->request();
        QFuture<SheetPage> made = StartSheetPage({xsl, manyEntries(2000)}, stop);
        // Well under way, or not yet begun: either is stopped.
        QThread::msleep(300);
        QVERIFY(before || !made.isFinished());
        QElapsedTimer clock;
        clock.start();
        stop->request();
        made.waitForFinished();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(made.result().stopped);
        QVERIFY(made.result().bytes.isEmpty() && !made.result().error);
    }

    // Pages made side by side each keep their own failure.
    void pagesSideBySideKeepTheirOwnMessages() {
        const XmlDocument character = XmlDocument::parse(QString::fromLatin1(kDocument));
        QList<QFuture<SheetPage>> made;
        for (int i = 0; i < 16; ++i) {
            const QString xsl =
                QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                               "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:template "
                               "match=\"/\"><xsl:for-each select=\"//*\"><x/></xsl:for-each>"
                               "<xsl:message terminate=\"yes\">sheet %1 gives up</xsl:message>"
                               "</xsl:template></xsl:stylesheet>")
                    .arg(i);
            made.append(StartSheetPage({xsl, SheetWorkingCopy(character, {})}, std::make_shared<XslStop>()));
        }
        // Meanwhile this thread loads sheets that fail too.
        for (int i = 0; i < 50; ++i)
            QVERIFY_THROWS_EXCEPTION(XmlException,
                                     XslStylesheet::fromText(QStringLiteral("<xsl:stylesheet/>")));
        for (int i = 0; i < made.size(); ++i) {
            made[i].waitForFinished();
            const SheetPage page = made[i].result();
            QVERIFY(page.error);
            QVERIFY2(page.error->message.contains(QStringLiteral("sheet %1 gives up").arg(i)),
                     qPrintable(page.error->message));
            QCOMPARE(page.error->message.count(QStringLiteral("gives up")), 1);
        }
    }

    void portraitFitsTheBox_data() {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("wide") << QSize(600, 400) << QSize(300, 200);
        QTest::newRow("tall") << QSize(300, 800) << QSize(150, 400);
        QTest::newRow("small is not enlarged") << QSize(200, 100) << QSize(200, 100);
        QTest::newRow("exact box") << QSize(300, 400) << QSize(300, 400);
        QTest::newRow("thin side keeps a pixel") << QSize(3000, 2) << QSize(300, 1);
        QTest::newRow("no picture") << QSize(0, 0) << QSize(1, 1);
    }
    void portraitFitsTheBox() {
        QFETCH(QSize, stored);
        QFETCH(QSize, shown);
        QCOMPARE(ScaledPortraitSize(stored), shown);
        QImage picture;
        if (!stored.isEmpty()) {
            picture = QImage(stored, QImage::Format_RGB32);
            picture.fill(Qt::red);
        }
        QCOMPARE(ScaledPortrait(picture).size(), shown);
    }

    // The sheet found by name and the character's own journals, read
    // through the stores as the sheet window reads them; journals that
    // cannot be read are left out.
    void storedCharacter() {
        QmTest::useFreshDatabase();
        QVERIFY(QmTest::write(characterDB(), [] {
            return StyleSheetStore()
                       .insert(QStringLiteral("Runes"), QStringLiteral("List"),
                               QString::fromLatin1(kListSheet))
                       .ok() &&
                   JournalStore()
                       .insert(Ann, {.title = QStringLiteral("J"), .xml = journalXml(QStringLiteral("t"))})
                       .ok() &&
                   JournalStore()
                       .insert({.name = QStringLiteral("Bob"), .campaign = Ann.campaign},
                               {.title = QStringLiteral("Other"), .xml = journalXml(QStringLiteral("x"))})
                       .ok();
        }));
        const XmlDocument character = XmlDocument::parse(QString::fromLatin1(kDocument));
        const auto page = [&](const QString &sheet, bool withJournals) {
            Result<SheetSource> source = ReadSheetSource(Ann, character, sheet, withJournals);
            return source ? madePage(std::move(source.value())) : SheetPage{};
        };
        const QByteArray plain("datablock[A]datablock[B]");
        QCOMPARE(page(QStringLiteral("List"), false).bytes, plain);
        QCOMPARE(page(QStringLiteral("List"), true).bytes, plain + "article[J]");
        // No sheet of the name: an empty sheet text, which does not load.
        QVERIFY(ReadSheetSource(Ann, character, QStringLiteral("Gone"), false).value().xsl.isEmpty());
        const SheetPage none = page(QStringLiteral("Gone"), false);
        QVERIFY(none.error && none.bytes.isEmpty());

        run(QStringLiteral("DROP TABLE Journals"));
        QCOMPARE(page(QStringLiteral("List"), true).bytes, plain);
        run(QStringLiteral("DROP TABLE ExportXSL"));
        const Result<SheetSource> failed = ReadSheetSource(Ann, character, QStringLiteral("List"), false);
        QVERIFY(!failed.ok());
        QVERIFY(failed.error().statement.contains(QStringLiteral("'List'")));
    }

    // The first picture flagged as the portrait, scaled; 1 x 1 without one.
    void portraitFromTheStore() {
        QmTest::useFreshDatabase();
        QTemporaryDir dir;
        const QString path = dir.filePath(PortraitFileName);
        QVERIFY(WriteSheetPortrait(path, Ann));
        QCOMPARE(QImage(path).size(), QSize(1, 1));
        QVERIFY(QmTest::write(characterDB(), [] {
            ImageStore images;
            return images.insert(Ann, QStringLiteral("not"), false, png(QSize(20, 20))).ok() &&
                   images.insert(Ann, QStringLiteral("big"), true, png(QSize(600, 400))).ok() &&
                   images.insert(Ann, QStringLiteral("later"), true, png(QSize(30, 30))).ok();
        }));
        QVERIFY(WriteSheetPortrait(path, Ann));
        QCOMPARE(QImage(path).size(), QSize(300, 200));
        run(QStringLiteral("DROP TABLE Images"));
        QVERIFY(ReadCharacterPortrait(Ann).isNull());
    }

    // A saved page carries its portrait where it refers to it by name, and
    // nowhere else.
    void savedPageCarriesItsPortrait_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("expected"); // "@" stands for the data: address
        QTest::newRow("double quotes")
            << QByteArray(R"(<img src="portrait.png">)") << QByteArray(R"(<img src="@">)");
        QTest::newRow("single quotes, here")
            << QByteArray("<img src='./portrait.png'>") << QByteArray("<img src='@'>");
        QTest::newRow("css, twice") << QByteArray("a{background:url(portrait.png)}<img src=\"portrait.png\">")
                                    << QByteArray("a{background:url(@)}<img src=\"@\">");
        QTest::newRow("at the very start and end")
            << QByteArray("portrait.png") << QByteArray("portrait.png");
        QTest::newRow("other names and text stay")
            << QByteArray(R"(<img src="myportrait.png"><img src="portrait.png.bak"><p>portrait.png</p>)")
            << QByteArray(R"(<img src="myportrait.png"><img src="portrait.png.bak"><p>portrait.png</p>)");
        QTest::newRow("no reference") << QByteArray("<p>none</p>") << QByteArray("<p>none</p>");
    }
    void savedPageCarriesItsPortrait() {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, expected);
        QImage portrait(30, 40, QImage::Format_RGB32);
        portrait.fill(Qt::green);
        const QByteArray address = "data:image/png;base64," + PictureToPNG(portrait).toBase64();
        QCOMPARE(EmbedPortrait(page, portrait), QByteArray(expected).replace('@', address));
        // The address decodes to the picture itself.
        const QImage back = QImage::fromData(QByteArray::fromBase64(address.mid(address.indexOf(',') + 1)));
        QCOMPARE(back.size(), portrait.size());
        QCOMPARE(back.pixelColor(5, 5), QColor(Qt::green));
    }

    void filesAreWrittenWholeOrNotAtAll() {
        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("page.html"));
        QVERIFY(WriteBytesWhole(page, "<p>\xe9</p>"));
        QFile read(page);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("<p>\xe9</p>"));
        QVERIFY(!WriteBytesWhole(dir.filePath(QStringLiteral("missing/page.html")), "x"));
        // A folder in the way: nothing is written, the folder stays.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("busy")));
        QVERIFY(!WriteBytesWhole(dir.filePath(QStringLiteral("busy")), "x"));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("busy"))).isDir());

        const QString png = dir.filePath(QStringLiteral("portrait.png"));
        QVERIFY(WritePngWhole(png, ScaledPortrait(QImage())));
        QCOMPARE(QImage(png).size(), QSize(1, 1));
    }
};

QM_MODEL_TEST_MAIN(TestSheetRender)
#include "tst_sheetrender.moc"
