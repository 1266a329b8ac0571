#include "model/document/PictureText.h"
#include "model/sheet/SheetRender.h"
#include "model/store/ImageStore.h"
#include "model/store/JournalStore.h"
#include "model/store/LibraryStores.h"
#include "model/text/Text.h"
#include "model/xml/TextEncoding.h"
#include "model/xml/Xml.h"
#include "model/xml/XmlLibrary.h"
#include "model/xml/Xslt.h"
#include "support/ModelTestMain.h"
#include "support/PageProcesses.h"
#include "support/SlowSheets.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <libxml/xmlmemory.h>
#include <optional>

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

// Runs `test` of this program in a program of its own, with kQuitChild
// set, to its end; whether it passed, and what it printed in `out`.
bool runAsChild(const QString &test, QByteArray &out) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kQuitChild), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {test});
    const bool ended =
        child.waitForStarted(QmTest::HangGuardMs) && child.waitForFinished(2 * QmTest::HangGuardMs);
    out = child.readAllStandardOutput();
    if (!ended)
        out += "\nthe program did not end";
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// Ends the page processes this program keeps for its next pages, as
// something outside would; how many there were.
int endKeptProcesses() {
    const QList<pid_t> kept = QmTest::pageProcesses();
    // Left for the program to reap, as it reaps its own.
    for (const pid_t id : kept)
        ::kill(id, SIGKILL);
    return int(kept.size());
}

// Whether process `id` has ended: gone, or ended and not yet reaped by
// whoever took it over.
bool processGone(pid_t id) {
    if (::kill(id, 0) != 0)
        return errno == ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype after = text.lastIndexOf(')');
    return after > 0 && text.mid(after + 2, 1) == "Z";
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
            madePage({QString::fromLatin1(kListSheet), SheetWorkingCopy(character, {})}).text;
        QCOMPARE(plain, QByteArray("datablock[A]datablock[B]"));
        const QByteArray with =
            madePage({QString::fromLatin1(kListSheet),
                      SheetWorkingCopy(character, {{.title = QStringLiteral("J's \"x\""),
                                                    .xml = journalXml(QStringLiteral("t"))}})})
                .text;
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
        const SheetPage made = madePage(
            {xsl,
             SheetWorkingCopy(XmlDocument::parse(QStringLiteral("<character>caf\u00e9</character>")), {})});
        const QByteArray page = TextInEncoding(made.text, made.encoding);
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
            QVERIFY(page.text.isEmpty() && !page.stopped);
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
        QCOMPARE(made.result().text, QByteArray("datablock[A]datablock[B]"));
        QVERIFY(!made.result().error && !made.result().stopped);

        made = StartSheetPage({QStringLiteral("<html/>"), SheetWorkingCopy(character, {})},
                              std::make_shared<XslStop>());
        made.waitForFinished();
        QVERIFY(made.result().error && !made.result().error->message.isEmpty());
        QVERIFY(!made.result().stopped);
    }

    // However a sheet spends its time, in the engine's steps or inside one
    // call of the library, a stop ends its process at once and leaves no page.
    void stopEndsALongTransform_data() {
        QTest::addColumn<QString>("xsl");
        QTest::addColumn<bool>("before");
        QTest::newRow("exponential calls") << QString::fromLatin1(QmTest::ExponentialSheet) << false;
        QTest::newRow("one long expression") << QString::fromLatin1(kLongExpressionSheet) << false;
        QTest::newRow("nested loops") << QString::fromLatin1(kNestedLoopSheet) << false;
        QTest::newRow("union of two large sets") << QString::fromLatin1(QmTest::UnionSheet) << false;
        QTest::newRow("set:intersection") << QString::fromLatin1(QmTest::IntersectionSheet) << false;
        QTest::newRow("contains() on a huge string") << QString::fromLatin1(QmTest::ContainsSheet) << false;
        QTest::newRow("one call of a gigabyte") << QString::fromLatin1(kGigabyteReplaceSheet) << false;
        QTest::newRow("stopped before it starts") << QString::fromLatin1(QmTest::ExponentialSheet) << true;
    }
    void stopEndsALongTransform() {
        QFETCH(QString, xsl);
        QFETCH(bool, before);
        auto stop = std::make_shared<XslStop>();
        if (before)
            stop->request();
        QFuture<SheetPage> made = StartSheetPage({xsl, manyEntries(2000)}, stop);
        pid_t worker = 0;
        if (!before) {
            QTRY_VERIFY_WITH_TIMEOUT(stop->transforming(), QmTest::HangGuardMs);
            worker = stop->workerProcess();
            QVERIFY(worker > 0 && !made.isFinished());
        }
        stop->request();
        QTRY_VERIFY_WITH_TIMEOUT(made.isFinished(), QmTest::HangGuardMs);
        QVERIFY(made.result().stopped);
        QVERIFY(made.result().text.isEmpty() && !made.result().error);
        QCOMPARE(stop->workerProcess(), 0);
        if (worker)
            QVERIFY(processGone(worker));
    }

    // Pages are made no more than SheetWorkersAtOnce at a time, each in a
    // process bounded by TransformMemoryLimit: that bounds what all of them
    // hold. Stopped pages hold nothing: their processes are gone, and the
    // next page is made at once.
    void stoppedPagesHoldNothing() {
        QList<std::shared_ptr<XslStop>> stops;
        QList<QFuture<SheetPage>> made;
        for (const char *xsl :
             {QmTest::UnionSheet, QmTest::IntersectionSheet, QmTest::ContainsSheet, QmTest::UnionSheet}) {
            stops.append(std::make_shared<XslStop>());
            made.append(StartSheetPage({QString::fromLatin1(xsl), manyEntries(1)}, stops.last()));
        }
        const auto atWork = [&] {
            return std::count_if(stops.begin(), stops.end(), [](const auto &s) { return s->transforming(); });
        };
        QTRY_COMPARE_WITH_TIMEOUT(atWork(), SheetWorkersAtOnce, QmTest::HangGuardMs);
        QList<pid_t> workers;
        for (const auto &stop : stops)
            if (stop->transforming())
                workers.append(stop->workerProcess());
            else
                QCOMPARE(stop->workerProcess(), 0); // waits for its turn
        QCOMPARE(SheetWorkersAtOnce, 2);
        for (const auto &stop : stops)
            stop->request();
        for (QFuture<SheetPage> &page : made) {
            QTRY_VERIFY_WITH_TIMEOUT(page.isFinished(), QmTest::HangGuardMs);
            QVERIFY(page.result().stopped);
        }
        for (pid_t worker : workers)
            QVERIFY(processGone(worker));
        const XmlDocument character = XmlDocument::parse(QString::fromLatin1(kDocument));
        QCOMPARE(madePage({QString::fromLatin1(kListSheet), SheetWorkingCopy(character, {})}).text,
                 QByteArray("datablock[A]datablock[B]"));
    }

    // A sheet that asks for more memory than a transform may have fails
    // with its own error, in one call of the library or over many steps,
    // and its process grows by little more than the limit.
    void aRunawaySheetEndsAtTheMemoryLimit_data() {
        QTest::addColumn<QString>("xsl");
        QTest::newRow("one call") << QString::fromLatin1(kGigabyteReplaceSheet);
        QTest::newRow("many steps") << QString::fromLatin1(kDoublingSheet);
    }
    void aRunawaySheetEndsAtTheMemoryLimit() {
        QFETCH(QString, xsl);
        QFuture<SheetPage> made =
            StartSheetPage({xsl, XmlDocument::parse(QStringLiteral("<c/>"))}, std::make_shared<XslStop>());
        QTRY_VERIFY_WITH_TIMEOUT(made.isFinished(), 2 * QmTest::HangGuardMs);
        const SheetPage page = made.result();
        QVERIFY(!page.error && !page.stopped && page.text.isEmpty());
        QCOMPARE(page.trouble, SheetTrouble::OutOfMemory);
        QCOMPARE(TransformMemoryLimit, std::size_t(512) << 20);
        QVERIFY(page.peakKilobytes > 0);
        if (QmTest::PeakTells)
            QVERIFY2(page.peakKilobytes < long(TransformMemoryLimit / 1024) + 128 * 1024,
                     qPrintable(QString::number(page.peakKilobytes)));
    }

    // A failing sheet's error comes from the page's process exactly as the
    // transform gives it here: number, message, line and node.
    void errorsArriveWhole_data() {
        QTest::addColumn<QString>("xsl");
        QTest::newRow("not xml") << QStringLiteral("<xsl:stylesheet version=\"1.0\"\n  <x/>");
        QTest::newRow("not xslt") << QStringLiteral("<html/>");
        QTest::newRow("expression on line 3") << QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
            "<xsl:template match=\"/\">\n<xsl:value-of select=\"concat(\"/></xsl:template>"
            "</xsl:stylesheet>");
        QTest::newRow("terminating message") << QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">gives up \u00e9</xsl:message>"
            "</xsl:template></xsl:stylesheet>");
        QTest::newRow("bad expression") << QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:template match=\"/\"><xsl:value-of select=\"nosuch(1)\"/>"
            "</xsl:template></xsl:stylesheet>");
    }
    void errorsArriveWhole() {
        QFETCH(QString, xsl);
        const XmlDocument character = XmlDocument::parse(QString::fromLatin1(kDocument));
        std::optional<XmlError> here;
        try {
            XslStylesheet::fromText(xsl).transformBytes(SheetWorkingCopy(character, {}));
        } catch (const XmlException &e) {
            here = e.error();
        }
        QVERIFY(here);
        const SheetPage page = madePage({xsl, SheetWorkingCopy(character, {})});
        QVERIFY(page.error && !page.stopped);
        QCOMPARE(page.error->number, here->number);
        QCOMPARE(page.error->message, here->message);
        QCOMPARE(page.error->line, here->line);
        QCOMPARE(page.error->node, here->node);
        QCOMPARE(page.error->toldWhere, here->toldWhere);
        QCOMPARE(page.error->longText(), here->longText());
    }

    // A page's process that ends on its own (a crash of the library, or
    // ended from outside, as here) fails that page with a message and
    // nothing more; one that ended while
    // kept for later is replaced unseen; a program that cannot be started
    // is told.
    void aProcessThatEndsFailsItsPageOnly() {
        const XmlDocument character = XmlDocument::parse(QString::fromLatin1(kDocument));
        const SheetSource list{QString::fromLatin1(kListSheet), SheetWorkingCopy(character, {})};
        QCOMPARE(madePage(list).text, QByteArray("datablock[A]datablock[B]"));
        QVERIFY(endKeptProcesses() > 0);
        QCOMPARE(madePage(list).text, QByteArray("datablock[A]datablock[B]"));

        auto stop = std::make_shared<XslStop>();
        QFuture<SheetPage> made =
            StartSheetPage({QString::fromLatin1(QmTest::UnionSheet), manyEntries(1)}, stop);
        QTRY_VERIFY_WITH_TIMEOUT(stop->transforming(), QmTest::HangGuardMs);
        QCOMPARE(::kill(stop->workerProcess(), SIGTERM), 0);
        QTRY_VERIFY_WITH_TIMEOUT(made.isFinished(), QmTest::HangGuardMs);
        QVERIFY(!made.result().stopped && made.result().text.isEmpty() && !made.result().error);
        QCOMPARE(made.result().trouble, SheetTrouble::ProgramEnded);
        QCOMPARE(made.result().troubleDetail, QStringLiteral("signal %1").arg(SIGTERM));
        QCOMPARE(madePage(list).text, QByteArray("datablock[A]datablock[B]"));

        endKeptProcesses();
        const QString program = SheetWorkerProgram();
        const QString gone = QmTest::homeFolder() + QStringLiteral("/no-such-program");
        SetSheetWorkerProgram(gone);
        const SheetPage missing = madePage(list);
        // Not beside this program, nor where an installed copy keeps it.
        SetSheetWorkerProgram(QString());
        const SheetPage nowhere = madePage(list);
        const QStringList places = SheetWorkerPlaces();
        SetSheetWorkerProgram(program);
        QVERIFY(!missing.error && !missing.stopped);
        QCOMPARE(missing.trouble, SheetTrouble::ProgramMissing);
        QCOMPARE(missing.troubleDetail, gone);
        QCOMPARE(nowhere.trouble, SheetTrouble::ProgramMissing);
        QCOMPARE(places.size(), 2);
        QCOMPARE(nowhere.troubleDetail, places.join(QStringLiteral(" and ")));
        QVERIFY(places.last().endsWith(QStringLiteral("/libexec/quillmoor/quillmoor-sheet")));
        QCOMPARE(madePage(list).text, QByteArray("datablock[A]datablock[B]"));
    }

    // The program ends while a page is inside a call of the library that
    // would run for hours: its end waits for nothing, and the page's process
    // ends with it.
    void quittingEndsARunningPage() {
        if (qEnvironmentVariableIsSet(kQuitChild)) {
            auto stop = std::make_shared<XslStop>();
            QFuture<SheetPage> made = StartSheetPage(
                {QString::fromLatin1(QmTest::ContainsSheet), XmlDocument::parse(QStringLiteral("<c/>"))},
                stop);
            QTRY_VERIFY_WITH_TIMEOUT(stop->transforming(), QmTest::HangGuardMs);
            std::printf("page %s in %d\n", made.isFinished() ? "ended" : "running",
                        int(stop->workerProcess()));
            std::fflush(stdout);
            return;
        }
        QByteArray out;
        QVERIFY2(runAsChild(QStringLiteral("quittingEndsARunningPage"), out), out.constData());
        const QRegularExpressionMatch said =
            QRegularExpression(QStringLiteral("page running in (\\d+)")).match(QString::fromUtf8(out));
        QVERIFY2(said.hasMatch(), out.constData());
        const pid_t worker = said.captured(1).toInt();
        QVERIFY(worker > 0);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(worker), QmTest::HangGuardMs);
    }

    // What a transform holds is what it took less what it gave back: a
    // 1 MB bound grants 64 KB a hundred times over when each is freed.
    void theBoundCreditsWhatIsFreed_data() {
        QTest::addColumn<bool>("throughTheLibrary");
        QTest::newRow("the bound's own count") << false;
        QTest::newRow("the library's allocations") << true;
    }
    void theBoundCreditsWhatIsFreed() {
        QFETCH(bool, throughTheLibrary);
        constexpr std::size_t block = 64 * 1024;
        Xml::initialise();
        int refusals = 0;
        XmlLibrary::AllocationBound bound(1024 * 1024, [&] { ++refusals; });
        for (int i = 0; i < 100; ++i) {
            if (throughTheLibrary) {
                void *taken = xmlMalloc(block);
                QVERIFY2(taken, qPrintable(QStringLiteral("allocation %1 refused").arg(i)));
                QVERIFY(bound.held() >= std::ptrdiff_t(block));
                void *grown = xmlRealloc(taken, 2 * block);
                QVERIFY(grown);
                xmlFree(grown);
            } else {
                QVERIFY2(bound.grant(block), qPrintable(QStringLiteral("allocation %1 refused").arg(i)));
                bound.count(std::ptrdiff_t(block));
                bound.count(-std::ptrdiff_t(block));
            }
            QCOMPARE(bound.held(), 0);
        }
        QCOMPARE(refusals, 0);
        QVERIFY(!bound.passedLimit());
        // What is held counts: sixteen blocks fill the bound, the next is refused.
        for (int i = 0; i < 16; ++i) {
            QVERIFY(bound.grant(block));
            bound.count(std::ptrdiff_t(block));
        }
        QVERIFY(!bound.grant(1));
        QCOMPARE(refusals, 1);
        QVERIFY(bound.passedLimit());
        bound.count(-std::ptrdiff_t(block));
        QVERIFY(bound.grant(block));
        bound.count(-15 * std::ptrdiff_t(block));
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

    // A sheet that writes messages without end gives its first lines, a
    // few hundred kilobytes in all, with what fits of a long one, and how
    // many more it wrote: every line is shown or counted. The message that
    // ended the page comes first, however many came before it; its process
    // holds no more for them.
    void everyMessageLineIsShownOrCounted_data() {
        // Messages of one line of `length` x's; then `long` messages of
        // `lines` lines each; then `after` short ones; then the cause.
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("longOnes");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("shown"); // also in what is said
        QTest::newRow("100,000 of 2,000 characters") << 100'000 << 2000 << 0 << 0 << 0 << "\na1 x";
        QTest::newRow("100,000 short ones") << 100'000 << 0 << 0 << 0 << 0 << "\na2 \n";
        QTest::newRow("a long message when the room is nearly full")
            << 250 << 1000 << 1 << 20'000 << 2 << "\nb1\ny\ny\n";
        QTest::newRow("messages of 5,000 lines once the room is full")
            << 300 << 1000 << 1000 << 5000 << 0 << "\na200 x";
        QTest::newRow("the cause after 3,000 lines") << 3000 << 0 << 0 << 0 << 0 << "\na2999 \n";
    }
    void everyMessageLineIsShownOrCounted() {
        QFETCH(int, first);
        QFETCH(int, length);
        QFETCH(int, longOnes);
        QFETCH(int, lines);
        QFETCH(int, after);
        QFETCH(QString, shown);
        const auto each = [](int count, const QString &message) {
            return QStringLiteral("<xsl:for-each select=\"str:tokenize(str:padding(%1, 'a'), '')\">"
                                  "<xsl:message>%2</xsl:message></xsl:for-each>")
                .arg(count)
                .arg(message);
        };
        const QString xsl =
            QStringLiteral(
                "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                "xmlns:str=\"http://exslt.org/strings\"><xsl:template match=\"/\">") +
            each(first, QStringLiteral("a<xsl:value-of select=\"position()\"/><xsl:text> </xsl:text>"
                                       "<xsl:value-of select=\"str:padding(%1, 'x')\"/>")
                            .arg(length)) +
            each(longOnes, QStringLiteral("b<xsl:value-of select=\"position()\"/>"
                                          "<xsl:value-of select=\"str:padding(%1, '&#10;y')\"/>")
                               .arg(2 * (lines - 1))) +
            each(after, QStringLiteral("c<xsl:value-of select=\"position()\"/>")) +
            QStringLiteral("<xsl:message terminate=\"yes\">the cause</xsl:message>"
                           "</xsl:template></xsl:stylesheet>");
        const SheetPage page = madePage({xsl, XmlDocument::parse(QStringLiteral("<c/>"))});
        QCOMPARE(page.trouble, SheetTrouble::None);
        QVERIFY(page.error);
        const QString said = page.error->message;
        QVERIFY2(said.size() < 340'000, qPrintable(QString::number(said.size())));
        QVERIFY2(said.startsWith(QStringLiteral("the cause\n")), qPrintable(said.left(200)));
        QVERIFY2(said.contains(shown), qPrintable(said.left(300)));
        const QRegularExpressionMatch more =
            QRegularExpression(QStringLiteral("\\n\\(([0-9,]+) more lines of the style sheet's messages "
                                              "left out\\.\\)$"))
                .match(said);
        // Lines cut short are marked, and counted as left out; the cause
        // stands apart by a blank line.
        qsizetype whole = 0;
        for (const QString &line :
             said.first(more.hasMatch() ? more.capturedStart() : said.size()).split(QLatin1Char('\n')))
            whole += !line.isEmpty() && !line.endsWith(QChar(0x2026));
        QCOMPARE(whole + (more.hasMatch() ? QLocale(QLocale::English).toLongLong(more.captured(1)) : 0),
                 qint64(first) + qint64(longOnes) * lines + after + 1);
        if (QmTest::PeakTells)
            QVERIFY2(page.peakKilobytes < 200 * 1024, qPrintable(QString::number(page.peakKilobytes)));
    }

    // Text cut anywhere into pieces reads back whole in its encoding, as
    // the system's own decoders read it: a stateful encoding ends in its
    // first state, and begins with nothing of its own.
    void piecesDecodeWhole_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QString>("text");
        const QString all = QStringLiteral("Caf\u00e9 <\u65e5\u672c> \U0001F600 +1 ~x&y>");
        QTest::newRow("UTF-7") << QByteArray("UTF-7") << all;
        QTest::newRow("HZ-GB-2312") << QByteArray("HZ-GB-2312")
                                    << QStringLiteral("Hi \u65e5\u672c ~ x \u4e2d\u6587");
        QTest::newRow("ISO-2022-JP") << QByteArray("ISO-2022-JP")
                                     << QStringLiteral("abc \u65e5\u672c\u8a9e d \u65e5\u672c");
        QTest::newRow("IBM037") << QByteArray("IBM037") << QStringLiteral("Caf\u00e9 \u00fc <&> ~");
        QTest::newRow("UTF-32") << QByteArray("UTF-32") << all;
        QTest::newRow("UTF-16BE") << QByteArray("UTF-16BE") << all;
        QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS") << QStringLiteral("abc \u65e5\u672c \uff71");
        QTest::newRow("GB18030") << QByteArray("GB18030") << all;
    }
    void piecesDecodeWhole() {
        QFETCH(QByteArray, encoding);
        QFETCH(QString, text);
        const QByteArray utf8 = text.repeated(40).toUtf8();
        QRandomGenerator random(56);
        for (int round = 0; round < 20; ++round) {
            TextEncoder encoder(encoding);
            QVERIFY(encoder.converts());
            QByteArray out = encoder.start();
            // Cut anywhere, also within a character.
            for (qsizetype at = 0; at < utf8.size();) {
                const qsizetype piece = std::min<qsizetype>(random.bounded(1, 60), utf8.size() - at);
                encoder.encode(QByteArrayView(utf8).sliced(at, piece), out);
                at += piece;
            }
            encoder.finish(out);
            QStringDecoder decode(encoding.constData());
            QVERIFY(decode.isValid());
            const QString read = decode(out);
            QVERIFY(!decode.hasError());
            QCOMPARE(read, text.repeated(40));
            QVERIFY(!out.startsWith("~}"));
        }
        QStringDecoder decode(encoding.constData());
        QCOMPARE(QString(decode(TextInEncoding(utf8, encoding))), text.repeated(40));
    }

    // A page in any encoding is made as UTF-8 text, which turns into the
    // bytes the sheet's output itself writes: checked on generated text in
    // each encoding and output method, against libxslt's own encoding.
    void pagesInAnyEncodingComeAsText() {
        QRandomGenerator random(50);
        const QList<QByteArray> encodings{"UTF-8",        "utf-16",          "UTF-16BE", "ISO-8859-1",
                                          "windows-1252", "US-ASCII",        "UTF-32",   "Shift_JIS",
                                          "KOI8-R",       "no-such-encoding"};
        const QList<QByteArray> methods{"html", "xml", "text"};
        // Letters of several scripts, markup characters and a few beyond
        // the basic plane.
        const QList<char32_t> letters{'a', 'Z', '<', '&', '"', 0xe9, 0x416, 0x3042, 0x20ac, 0x1f600, 0xff};
        for (int round = 0; round < 60; ++round) {
            QString text;
            for (int i = random.bounded(1, 40); i > 0; --i) {
                const char32_t c = letters[random.bounded(letters.size())];
                text += QString::fromUcs4(&c, 1);
            }
            const QByteArray encoding = encodings[random.bounded(encodings.size())];
            const QByteArray method = methods[random.bounded(methods.size())];
            const XmlDocument doc =
                XmlDocument::parse(QStringLiteral("<c>") + text.toHtmlEscaped() + QStringLiteral("</c>"));
            const QString xsl =
                QStringLiteral(
                    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                    "<xsl:output method=\"%1\" encoding=\"%2\"/><xsl:template match=\"/\"><html><head/>"
                    "<body title=\"{.}\"><p><xsl:value-of select=\".\"/></p></body></html></xsl:template>"
                    "</xsl:stylesheet>")
                    .arg(QString::fromLatin1(method), QString::fromLatin1(encoding));
            const XslStylesheet sheet = XslStylesheet::fromText(xsl);
            const TransformedText made = sheet.transformText(doc);
            const QByteArray &utf8 = made.text;
            const QByteArray &declared = made.encoding;
            const QByteArray truth = sheet.transformBytes(doc);
            const QString row = QStringLiteral("%1 %2 %3")
                                    .arg(QString::fromLatin1(method), QString::fromLatin1(encoding), text);
            QVERIFY2(TextInEncoding(utf8, declared) == truth, qPrintable(row));
            QVERIFY2(QString::fromUtf8(utf8).contains(method == "text" ? text : text.toHtmlEscaped()) ||
                         method != "text",
                     qPrintable(row));
            if (round % 10 == 0) {
                const SheetPage page = madePage({xsl, XmlDocument::parse(doc.toString())});
                QCOMPARE(page.text, utf8);
                QCOMPARE(page.size, utf8.size());
                QCOMPARE(TextInEncoding(page.text, page.encoding), truth);
            }
        }
    }

    // A page larger than wanted is told by its size, and its text is never
    // copied out of its process.
    void aPageLargerThanWantedIsToldBySize() {
        const QString xsl = QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
            "xmlns:str=\"http://exslt.org/strings\"><xsl:output method=\"text\" encoding=\"UTF-16\"/>"
            "<xsl:template match=\"/\"><xsl:value-of select=\"str:padding(5000, '\u00e9')\"/>"
            "</xsl:template></xsl:stylesheet>");
        const XmlDocument doc = XmlDocument::parse(QStringLiteral("<c/>"));
        SheetPage page = madePage({xsl, XmlDocument::parse(doc.toString()), 10'000});
        QCOMPARE(page.size, 10'000);
        QCOMPARE(page.text, QByteArray("\xc3\xa9").repeated(5000));
        QCOMPARE(page.encoding, QByteArray("UTF-16"));
        page = madePage({xsl, XmlDocument::parse(doc.toString()), 9'999});
        QCOMPARE(page.size, 10'000);
        QVERIFY(page.text.isEmpty() && !page.error && page.trouble == SheetTrouble::None);
    }

    // A kept page process that cannot see the program end (stopped, as by
    // a debugger) is ended when the program quits.
    void aStoppedKeptProcessEndsWithTheProgram() {
        if (qEnvironmentVariableIsSet(kQuitChild)) {
            const XmlDocument character = XmlDocument::parse(QString::fromLatin1(kDocument));
            QCOMPARE(madePage({QString::fromLatin1(kListSheet), SheetWorkingCopy(character, {})}).text,
                     QByteArray("datablock[A]datablock[B]"));
            const QList<pid_t> kept = QmTest::pageProcesses();
            QCOMPARE(kept.size(), 1);
            QCOMPARE(::kill(kept.first(), SIGSTOP), 0);
            std::printf("kept %d\n", int(kept.first()));
            std::fflush(stdout);
            return;
        }
        QByteArray out;
        QVERIFY2(runAsChild(QStringLiteral("aStoppedKeptProcessEndsWithTheProgram"), out), out.constData());
        const QRegularExpressionMatch said =
            QRegularExpression(QStringLiteral("kept (\\d+)")).match(QString::fromUtf8(out));
        QVERIFY2(said.hasMatch(), out.constData());
        const pid_t worker = said.captured(1).toInt();
        QVERIFY(worker > 0);
        // Ended with the program, not merely left stopped.
        QVERIFY(processGone(worker));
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
        QCOMPARE(page(QStringLiteral("List"), false).text, plain);
        QCOMPARE(page(QStringLiteral("List"), true).text, plain + "article[J]");
        // No sheet of the name: an empty sheet text, which does not load.
        QVERIFY(ReadSheetSource(Ann, character, QStringLiteral("Gone"), false).value().xsl.isEmpty());
        const SheetPage none = page(QStringLiteral("Gone"), false);
        QVERIFY(none.error && none.text.isEmpty());

        QVERIFY(leftOut.isEmpty());
        run(QStringLiteral("DROP TABLE Journals"));
        QCOMPARE(page(QStringLiteral("List"), false).text, plain);
        QVERIFY(leftOut.isEmpty());
        QCOMPARE(page(QStringLiteral("List"), true).text, plain);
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
    // nowhere else: in that place when it names it once; else once, in a
    // style element at the end of the head, which CSS reads through a custom
    // property and attributes through a stand-in.
    void savedPageCarriesItsPortrait_data() {
        QTest::addColumn<QByteArray>("page");
        // "%" stands for the portrait's own address, "@" for the attributes'
        // stand-in, "#" for CSS's reference and "$" for the style element.
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("once, double quotes")
            << QByteArray(R"(<img src="portrait.png">)") << QByteArray(R"(<img src="%">)");
        QTest::newRow("once, single quotes, here, in a head")
            << QByteArray("<html><head><meta charset=\"utf-8\"></head><body><img src='./portrait.png'>")
            << QByteArray("<html><head><meta charset=\"utf-8\"></head><body><img src='%'>");
        QTest::newRow("once, css") << QByteArray("b{x:URL( \"./portrait.png\" )}")
                                   << QByteArray("b{x:URL( \"%\" )}");
        QTest::newRow("twice, in a head")
            << QByteArray("<html><head><meta charset=\"utf-8\"></head><body><img src='./portrait.png'>"
                          "<img src=\"portrait.png\">")
            << QByteArray("<html><head><meta charset=\"utf-8\">$</head><body><img src='@'><img src=\"@\">");
        QTest::newRow("twice, without a head or a body")
            << QByteArray(R"(<img src="portrait.png"><img src="portrait.png">)")
            << QByteArray(R"(<img src="@"><img src="@">$)");
        QTest::newRow("css, every form")
            << QByteArray("<HEAD></HEAD>a{background:url(portrait.png)} b{x:URL( \"./portrait.png\" )} "
                          "<p style=\"c:url('portrait.png')\">")
            << QByteArray("<HEAD>$</HEAD>a{background:#} b{x:#} <p style=\"c:#\">");
        QTest::newRow("before the body without a head's end")
            << QByteArray("<html><td background=\"portrait.png\"><body><img src=\"portrait.png\">")
            << QByteArray("<html><td background=\"@\">$<body><img src=\"@\">");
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
        // An empty picture of the portrait's size, quoted neither way.
        const QByteArray standIn = "data:image/svg+xml,%3Csvg%20xmlns=%22http://www.w3.org/2000/svg%22%20"
                                   "width=%2230%22%20height=%2240%22/%3E";
        const QByteArray style =
            "<style>:root{--quillmoor-portrait:url(" + address + ")}[src=\"" + standIn +
            "\"]{background:var(--quillmoor-portrait) center/100% 100% no-repeat content-box;"
            "-webkit-print-color-adjust:exact;print-color-adjust:exact}[background=\"" +
            standIn +
            "\"]{background-image:var(--quillmoor-portrait);-webkit-print-color-adjust:exact;"
            "print-color-adjust:exact}</style>";
        QCOMPARE(EmbedPortrait(page, portrait), QByteArray(expected)
                                                    .replace('%', address)
                                                    .replace('@', standIn)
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
        // Each reference names a stand-in of about a hundred bytes.
        QVERIFY2(saved.size() < page.size() + picture.size() + 2000 * 112 + 1000,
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
        // A browser makes a br of it, and closes nothing.
        QTest::newRow("</br> deep inside")
            << QByteArray("<body>" + QByteArray("<div>").repeated(50) + "a</br>b" +
                          QByteArray("<i>x</i>").repeated(3) + QByteArray("</div>").repeated(50) + "</body>")
            << 55 << 52 << 4;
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
