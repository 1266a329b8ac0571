#include "model/ImageStore.h"
#include "model/JournalStore.h"
#include "model/LibraryStores.h"
#include "model/PictureText.h"
#include "model/SheetRender.h"
#include "model/Text.h"
#include "model/Xml.h"
#include "model/Xslt.h"
#include "support/ModelTestMain.h"
#include "support/SlowSheets.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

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

// One call of the library that builds a string of 1 GB: 10,000 times
// 100,000 characters.
const char *const kGigabyteReplaceSheet =
    R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:str="http://exslt.org/strings">
<xsl:template match="/"><out><xsl:value-of select="str:replace(str:padding(10000, 'x'), 'x', str:padding(100000, 'y'))"/></out></xsl:template>
</xsl:stylesheet>)X";

// Steps that double a string of 100,000 characters twenty times.
const char *const kDoublingSheet =
    R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:str="http://exslt.org/strings">
<xsl:template match="/"><out><xsl:call-template name="twice"><xsl:with-param name="s" select="str:padding(100000, 'y')"/></xsl:call-template></out></xsl:template>
<xsl:template name="twice"><xsl:param name="s"/><xsl:param name="n" select="0"/>
<xsl:choose><xsl:when test="$n &lt; 20"><xsl:call-template name="twice"><xsl:with-param name="s" select="concat($s, $s)"/><xsl:with-param name="n" select="$n + 1"/></xsl:call-template></xsl:when>
<xsl:otherwise><xsl:value-of select="string-length($s)"/></xsl:otherwise></xsl:choose></xsl:template>
</xsl:stylesheet>)X";

// What the page of a sheet that does not end holds up: the end of the program.
const char *const kQuitChild = "QM_SHEET_QUIT_CHILD";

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
        QTest::newRow("exponential calls") << QString::fromLatin1(QmTest::ExponentialSheet) << false;
        QTest::newRow("one long expression") << QString::fromLatin1(kLongExpressionSheet) << false;
        QTest::newRow("nested loops") << QString::fromLatin1(kNestedLoopSheet) << false;
        QTest::newRow("stopped before it starts") << QString::fromLatin1(QmTest::ExponentialSheet) << true;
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
        QVERIFY2(clock.elapsed() < QmTest::HangGuardMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(made.result().stopped);
        QVERIFY(made.result().bytes.isEmpty() && !made.result().error);
    }

    // A sheet that asks for more memory than a transform may have fails
    // with its own error, in one call of the library or over many steps,
    // and the program grows by little more than the limit.
    void aRunawaySheetEndsAtTheMemoryLimit_data() {
        QTest::addColumn<QString>("xsl");
        QTest::newRow("one call") << QString::fromLatin1(kGigabyteReplaceSheet);
        QTest::newRow("many steps") << QString::fromLatin1(kDoublingSheet);
    }
    void aRunawaySheetEndsAtTheMemoryLimit() {
        QFETCH(QString, xsl);
        const QmTest::PeakGrowth growth;
        QFuture<SheetPage> made =
            StartSheetPage({xsl, XmlDocument::parse(QStringLiteral("<c/>"))}, std::make_shared<XslStop>());
        QTRY_VERIFY_WITH_TIMEOUT(made.isFinished(), 2 * QmTest::HangGuardMs);
        const SheetPage page = made.result();
        QVERIFY(page.error && !page.stopped && page.bytes.isEmpty());
        QCOMPARE(page.error->number, 2);
        QCOMPARE(page.error->message,
                 QStringLiteral("The style sheet used more than 512 MB of memory and was stopped."));
        QCOMPARE(TransformMemoryLimit, std::size_t(512) << 20);
        if (QmTest::PeakTells)
            QVERIFY2(growth.kilobytes() < long(TransformMemoryLimit / 1024) + 64 * 1024,
                     qPrintable(QString::number(growth.kilobytes())));
    }

    // A stop reaches a sheet inside one long call of the library, at its
    // next large allocation: it ends well before the memory limit would
    // have ended it.
    void aStopEndsOneLongCall() {
        const QmTest::PeakGrowth growth;
        auto stop = std::make_shared<XslStop>();
        QFuture<SheetPage> made = StartSheetPage(
            {QString::fromLatin1(kGigabyteReplaceSheet), XmlDocument::parse(QStringLiteral("<c/>"))}, stop);
        // The one call is under way once its string has grown.
        QTRY_VERIFY_WITH_TIMEOUT(growth.kilobytes() > 16 * 1024, QmTest::HangGuardMs);
        stop->request();
        QTRY_VERIFY_WITH_TIMEOUT(made.isFinished(), QmTest::HangGuardMs);
        QVERIFY(made.result().stopped);
        if (QmTest::PeakTells)
            QVERIFY2(growth.kilobytes() < long(TransformMemoryLimit / 1024) / 2,
                     qPrintable(QString::number(growth.kilobytes())));
    }

    // The program ends while a page is still inside a call of the library
    // that would run for hours: its end does not wait for that page.
    void quittingLeavesARunningPageBehind() {
        if (qEnvironmentVariableIsSet(kQuitChild)) {
            // 9 million characters searched for 60,001 that are never there.
            const XmlDocument character = XmlDocument::parse(
                QStringLiteral("<c><a>%1</a><b>%2b</b></c>")
                    .arg(QString(9'000'000, QLatin1Char('a')), QString(60'000, QLatin1Char('a'))));
            const QmTest::PeakGrowth growth;
            QFuture<SheetPage> made = StartSheetPage(
                {QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                                "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:template "
                                "match=\"/\"><xsl:value-of select=\"contains(/c/a, /c/b)\"/>"
                                "</xsl:template></xsl:stylesheet>"),
                 character},
                std::make_shared<XslStop>());
            // Under way once it has its copy of the text it searches.
            QTRY_VERIFY_WITH_TIMEOUT(growth.kilobytes() > 8 * 1024, QmTest::HangGuardMs);
            std::printf("page %s\n", made.isFinished() ? "ended" : "running");
            std::fflush(stdout);
            return;
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kQuitChild), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("quittingLeavesARunningPageBehind")});
        QVERIFY(child.waitForStarted(QmTest::HangGuardMs));
        QVERIFY2(child.waitForFinished(2 * QmTest::HangGuardMs), "the program waited for the page");
        const QByteArray out = child.readAllStandardOutput();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("page running"), out.constData());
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
    // cannot be read are left out, and said to be.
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
        QList<SheetGap> leftOut;
        const auto page = [&](const QString &sheet, bool withJournals) {
            Result<SheetSource> source = ReadSheetSource(Ann, character, sheet, withJournals, &leftOut);
            return source ? madePage(std::move(source.value())) : SheetPage{};
        };
        const QByteArray plain("datablock[A]datablock[B]");
        QCOMPARE(page(QStringLiteral("List"), false).bytes, plain);
        QCOMPARE(page(QStringLiteral("List"), true).bytes, plain + "article[J]");
        // No sheet of the name: an empty sheet text, which does not load.
        QVERIFY(ReadSheetSource(Ann, character, QStringLiteral("Gone"), false).value().xsl.isEmpty());
        const SheetPage none = page(QStringLiteral("Gone"), false);
        QVERIFY(none.error && none.bytes.isEmpty());

        QVERIFY(leftOut.isEmpty());
        run(QStringLiteral("DROP TABLE Journals"));
        QCOMPARE(page(QStringLiteral("List"), false).bytes, plain);
        QVERIFY(leftOut.isEmpty());
        QCOMPARE(page(QStringLiteral("List"), true).bytes, plain);
        QCOMPARE(leftOut.size(), 1);
        QCOMPARE(leftOut.first().part, SheetGap::Part::Journals);
        QCOMPARE(leftOut.first().cause, QStringLiteral("no such table: Journals"));
        run(QStringLiteral("DROP TABLE ExportXSL"));
        const Result<SheetSource> failed = ReadSheetSource(Ann, character, QStringLiteral("List"), false);
        QVERIFY(!failed.ok());
        QVERIFY(failed.error().statement.contains(QStringLiteral("'List'")));
    }

    // The first picture flagged as the portrait; none without one, and
    // none, said to be left out, when it cannot be read.
    void portraitFromTheStore() {
        QmTest::useFreshDatabase();
        QList<SheetGap> leftOut;
        QVERIFY(ReadCharacterPortrait(Ann, &leftOut).isNull());
        QVERIFY(QmTest::write(characterDB(), [] {
            ImageStore images;
            return images.insert(Ann, QStringLiteral("not"), false, png(QSize(20, 20))).ok() &&
                   images.insert(Ann, QStringLiteral("big"), true, png(QSize(600, 400))).ok() &&
                   images.insert(Ann, QStringLiteral("later"), true, png(QSize(30, 30))).ok();
        }));
        QCOMPARE(ReadCharacterPortrait(Ann, &leftOut).size(), QSize(600, 400));
        QVERIFY(leftOut.isEmpty());

        run(QStringLiteral("UPDATE Images SET ImageData = 'not a picture' WHERE Title = 'big'"));
        QVERIFY(ReadCharacterPortrait(Ann, &leftOut).isNull());
        run(QStringLiteral("DROP TABLE Images"));
        QVERIFY(ReadCharacterPortrait(Ann, &leftOut).isNull());
        QCOMPARE(leftOut.size(), 2);
        QCOMPARE(leftOut[0].part, SheetGap::Part::Portrait);
        QCOMPARE(leftOut[0].cause, QStringLiteral("its picture data could not be decoded"));
        QCOMPARE(leftOut[1].cause, QStringLiteral("no such table: Images"));
    }

    // A saved page carries its portrait where it refers to it by name, and
    // nowhere else: once, in a style element at the end of the head, which
    // CSS reads through a custom property and attributes through a stand-in.
    void savedPageCarriesItsPortrait_data() {
        QTest::addColumn<QByteArray>("page");
        // "@" stands for the attributes' stand-in, "#" for CSS's reference
        // and "$" for the style element.
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("double quotes")
            << QByteArray(R"(<img src="portrait.png">)") << QByteArray(R"(<img src="@">$)");
        QTest::newRow("single quotes, here, in a head")
            << QByteArray("<html><head><meta charset=\"utf-8\"></head><body><img src='./portrait.png'>")
            << QByteArray("<html><head><meta charset=\"utf-8\">$</head><body><img src='@'>");
        QTest::newRow("css, every form")
            << QByteArray("<HEAD></HEAD>a{background:url(portrait.png)} b{x:URL( \"./portrait.png\" )} "
                          "<p style=\"c:url('portrait.png')\">")
            << QByteArray("<HEAD>$</HEAD>a{background:#} b{x:#} <p style=\"c:#\">");
        QTest::newRow("before the body without a head's end")
            << QByteArray("<html><td background=\"portrait.png\"><body>")
            << QByteArray("<html><td background=\"@\">$<body>");
        QTest::newRow("at the very start and end")
            << QByteArray("portrait.png") << QByteArray("portrait.png");
        QTest::newRow("other names and text stay")
            << QByteArray("<img src=\"myportrait.png\"><img src=\"portrait.png.bak\"><p>portrait.png</p>"
                          "<i>(portrait.png)</i><img src=\"portrait.png'>")
            << QByteArray("<img src=\"myportrait.png\"><img src=\"portrait.png.bak\"><p>portrait.png</p>"
                          "<i>(portrait.png)</i><img src=\"portrait.png'>");
        QTest::newRow("no reference") << QByteArray("<p>none</p>") << QByteArray("<p>none</p>");
    }
    void savedPageCarriesItsPortrait() {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, expected);
        QImage portrait(30, 40, QImage::Format_RGB32);
        portrait.fill(Qt::green);
        const QByteArray address = "data:image/png;base64," + PictureToPNG(portrait).toBase64();
        const QByteArray style = "<style>:root{--quillmoor-portrait:url(" + address +
                                 ")}[src=\"data:,quillmoor-portrait\"]{content:var(--quillmoor-portrait)}"
                                 "[background=\"data:,quillmoor-portrait\"]{background-image:var(--"
                                 "quillmoor-portrait)}</style>";
        QCOMPARE(EmbedPortrait(page, portrait), QByteArray(expected)
                                                    .replace('@', "data:,quillmoor-portrait")
                                                    .replace('#', "var(--quillmoor-portrait)")
                                                    .replace('$', style));
        // The address decodes to the picture itself.
        const QImage back = QImage::fromData(QByteArray::fromBase64(address.mid(address.indexOf(',') + 1)));
        QCOMPARE(back.size(), portrait.size());
        QCOMPARE(back.pixelColor(5, 5), QColor(Qt::green));
    }

    // However often a page refers to its portrait, the saved page is the
    // page and one portrait.
    void manyReferencesCarryOnePortrait() {
        QImage portrait(300, 400, QImage::Format_RGB32);
        QRandomGenerator noise(7); // a picture PNG cannot shrink
        for (int y = 0; y < portrait.height(); ++y)
            for (int x = 0; x < portrait.width(); ++x)
                portrait.setPixel(x, y, noise.generate());
        const QByteArray picture = PictureToPNG(portrait).toBase64();
        QVERIFY(picture.size() > 400'000);
        QByteArray page = "<html><head><style>";
        for (int i = 0; i < 1000; ++i)
            page += ".p" + QByteArray::number(i) + "{background:url(portrait.png)}";
        page += "</style></head><body>" + QByteArray("<img src=\"portrait.png\">").repeated(1000) +
                "</body></html>";
        const QByteArray saved = EmbedPortrait(page, portrait);
        QCOMPARE(saved.count(picture), 1);
        QVERIFY2(saved.size() < page.size() + picture.size() + 2000 * 16 + 1000,
                 qPrintable(QString::number(saved.size())));
    }

    // What a view has to build of a page: its elements and their nesting.
    void shapeOfAPage_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("elements");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("widest");
        QTest::newRow("nested") << QByteArray("<html><body>" + QByteArray("<div>").repeated(500) + "x" +
                                              QByteArray("</div>").repeated(500) + "</body></html>")
                                << 502 << 502 << 1;
        QTest::newRow("side by side")
            << QByteArray("<body>" + QByteArray("<p>a</p>").repeated(300) + "</body>") << 301 << 2 << 300;
        QTest::newRow("a table") << QByteArray("<table>" + QByteArray("<tr><td>1</td></tr>").repeated(3) +
                                               "</table><p>")
                                 << 8 << 3 << 3;
        QTest::newRow("void, self-closing, any case")
            << QByteArray("<!DOCTYPE html><HTML><br><IMG src=x><img/><svg><circle r=\"1\"/></svg></HTML>")
            << 6 << 2 << 4;
        QTest::newRow("no tags in comments, scripts, styles and text")
            << QByteArray("<!-- <div><div> --><script>if (a<b) x='<div>';</script><STYLE>p>i{}</style>"
                          "<p>1 < 2 <</p>")
            << 3 << 1 << 3;
        QTest::newRow("a > in a quoted value")
            << QByteArray("<a title=\"<b> > c\"><i>x</i></a>") << 2 << 2 << 1;
        QTest::newRow("an end tag never met") << QByteArray("<script><div><div>") << 1 << 1 << 1;
        QTest::newRow("an end tag never opened") << QByteArray("</b></b><i></i>") << 1 << 1 << 1;
        QTest::newRow("empty") << QByteArray() << 0 << 0 << 0;
    }
    void shapeOfAPage() {
        QFETCH(QByteArray, page);
        QFETCH(int, elements);
        QFETCH(int, depth);
        QFETCH(int, widest);
        const PageShape shape = ShapeOfPage(page);
        QCOMPARE(shape.elements, elements);
        QCOMPARE(shape.depth, depth);
        QCOMPARE(shape.widest, widest);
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
