/*
 * Exercises the XML layer: parsing with blank text kept or dropped, building and serialising with
 * escaping, copying nodes between documents, XPath queries and literal quoting, parse error
 * details, refusal of external entities and entity expansion bombs, and XSL transforms that must
 * stay off the file system. Each private slot runs as one test case through QM_TEST_MAIN.
 * writeFile places fixture files under the test home folder, and the entity and stylesheet tests
 * then point documents at those paths.
 */
#include "core/Helpers.h"
#include "core/Xml.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

class TestXml : public QObject {
    Q_OBJECT

    QString writeFile(const QString &name, const QByteArray &content) {
        // The fixture goes under the test home folder. If the file cannot be opened, an empty path
        // is returned and the test itself does not fail here.
        const QString path = QDir(QmTest::homeFolder()).filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(content);
        return path;
    }

private slots:
    void whitespaceIsKept() {
        // The root holds three children: the newline-and-spaces text, <a> and <b>. The single
        // space inside <a> survives as its own text node.
        XmlDocument doc = XmlDocument::parse(QStringLiteral("<r>\n  <a> </a><b>x\ny</b></r>"));
        QCOMPARE(doc.root().childCount(), 3);
        QCOMPARE(doc.root().firstChildElement(QStringLiteral("a")).firstChild().value(), QStringLiteral(" "));
        // With DropBlankText the "\n  " node before <a> is discarded, so only the <a> element is
        // left.
        XmlDocument compact =
            XmlDocument::parse(QStringLiteral("<r>\n  <a>x</a></r>"), XmlDocument::DropBlankText);
        QCOMPARE(compact.root().childCount(), 1);
    }

    void buildAndSerialise() {
        XmlDocument doc;
        XmlNode root = doc.appendElement(QStringLiteral("journal"));
        // The value holds all five characters that XML must escape, so the round trip below checks
        // each of them.
        root.setAttribute(QStringLiteral("name"), QStringLiteral("<\"Tom's\" & co>"));
        XmlNode sr = root.appendElement(QStringLiteral("sr"));
        // U+0001 cannot appear in XML 1.0 text, which is why the comparison below expects U+FFFD
        // in its place.
        sr.appendText(QStringLiteral("a < b & c\u0001"));
        const QString text = doc.toString();
        // toString always starts with a UTF-8 XML declaration, so this prefix must match exactly.
        QVERIFY(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
        XmlDocument back = XmlDocument::parse(text);
        QCOMPARE(back.root().attribute(QStringLiteral("name")), QStringLiteral("<\"Tom's\" & co>"));
        // A character XML cannot hold is replaced, so the text stays readable.
        QCOMPARE(back.root().firstChildElement(QStringLiteral("sr")).firstChild().value(),
                 QStringLiteral("a < b & c\uFFFD"));
    }

    void importRemoveAndXPath() {
        XmlDocument a = XmlDocument::parse(QStringLiteral("<a><x n='1'><y/></x><x n='2'/></a>"));
        XmlDocument b = XmlDocument::parse(QStringLiteral("<b/>"));
        // A node belongs to one document, so it is imported into b before it is appended. The
        // serialised form below shows that the <y/> child comes along with it.
        b.root().appendChild(b.importNode(a.xpath(QStringLiteral("//x[@n='1']")).first()));
        QCOMPARE(b.root().toString(), QStringLiteral("<b><x n=\"1\"><y/></x></b>"));
        // Clearing a's children after the import must leave b's copy intact, which the XPath count
        // at the end confirms.
        a.root().removeChildren();
        QCOMPARE(a.root().childCount(), 0);
        QCOMPARE(b.xpath(QStringLiteral("/b/x/y")).size(), 1);
        // A malformed expression throws XmlException rather than returning an empty list.
        QVERIFY_THROWS_EXCEPTION(XmlException, b.xpath(QStringLiteral("//[")));
    }

    void parseErrorsCarryNumberLineAndNode() {
        try {
            // The mismatch is only detected at </a>, which is on the second line.
            XmlDocument::parse(QStringLiteral("<a>\n<b></a>"));
            QFAIL("no exception");
        } catch (const XmlException &e) {
            QVERIFY(e.error().number > 0);
            QCOMPARE(e.error().line, 2);
            QVERIFY(!e.error().message.isEmpty());
            QVERIFY(e.error().longText().startsWith(QStringLiteral("XML Error number: ")));
        }
        // An empty string is not a document, so parsing it throws rather than yielding an empty
        // tree.
        QVERIFY_THROWS_EXCEPTION(XmlException, XmlDocument::parse(QString()));
    }

    // An XPath 1.0 string literal cannot escape its own quote character. The "both" row holds both
    // quote kinds, so it checks that XPathLiteral still yields an expression whose value is the
    // input.
    void xpathLiteralEvaluatesToItsInput_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("abc");
        QTest::newRow("empty") << QString();
        QTest::newRow("apostrophe") << QStringLiteral("O'Brien");
        QTest::newRow("lone apostrophe") << QStringLiteral("'");
        QTest::newRow("double quotes") << QStringLiteral("say \"hi\"");
        QTest::newRow("ends with quote") << QStringLiteral("a\"");
        QTest::newRow("both") << QStringLiteral("'\"'x\"'");
    }
    void xpathLiteralEvaluatesToItsInput() {
        QFETCH(QString, text);
        XmlDocument doc = XmlDocument::parse(QStringLiteral("<r/>"));
        // Wrapping the literal in string() makes the expression evaluate to a plain string, which
        // is then compared with the input.
        QCOMPARE(doc.xpathString(QStringLiteral("string(") + XPathLiteral(text) + QStringLiteral(")")), text);
    }

    void externalEntitiesAreNeverLoaded() {
        // The file holds a marker string. If the parser ever loaded the external entity, the
        // marker would show up in the parsed text.
        const QString secret = writeFile(QStringLiteral("secret.txt"), "TOP-SECRET");
        const QString xml =
            QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file://%1\">]>"
                           "<r>&e;</r>")
                .arg(secret);
        // The test passes either way: the parse may succeed with the entity left unexpanded, or it
        // may throw.
        try {
            XmlDocument doc = XmlDocument::parse(xml);
            QVERIFY(!doc.toString().contains(QStringLiteral("TOP-SECRET")));
            QVERIFY(!doc.root().textContent().contains(QStringLiteral("TOP-SECRET")));
        } catch (const XmlException &) {
            // Refusing the document is as good.
        }
    }

    void billionLaughsFailsFast() {
        // Each entity lolN holds ten references to the level below. For example lol1 is "&lol;"
        // ten times and lol2 is "&lol1;" ten times, so lol9 would expand to 10^9 copies of "lol".
        QString xml = QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">");
        for (int i = 1; i <= 9; ++i)
            xml += QStringLiteral("<!ENTITY lol%1 \"%2\">")
                       .arg(i)
                       .arg(QStringLiteral("&lol%1;")
                                .arg(i == 1 ? QString() : QString::number(i - 1))
                                .repeated(10));
        xml += QStringLiteral("]><lolz>&lol9;</lolz>");
        QElapsedTimer timer;
        timer.start();
        try {
            XmlDocument::parse(xml);
            QFAIL("the entity bomb was accepted");
        } catch (const XmlException &e) {
            QVERIFY(e.error().number > 0);
        }
        // Two seconds is far less than a full expansion would take, so the parser has to reject
        // the bomb early instead of expanding it and then failing.
        QVERIFY(timer.elapsed() < 2000);
    }

    void stylesheetTransforms() {
        // The html output method with value-of writes the text "Ann & Bo" back out with the
        // ampersand escaped, as the check below expects.
        XslStylesheet sheet = XslStylesheet::fromText(
            QStringLiteral("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                           "<xsl:output method='html' encoding='UTF-8'/>"
                           "<xsl:template match='/'><p><xsl:value-of "
                           "select='/c/name'/></p></xsl:template></xsl:stylesheet>"));
        const QString html =
            sheet.transform(XmlDocument::parse(QStringLiteral("<c><name>Ann &amp; Bo</name></c>")));
        // On failure, QVERIFY2 prints the produced HTML.
        QVERIFY2(html.contains(QStringLiteral("<p>Ann &amp; Bo</p>")), qPrintable(html));
    }

    void stylesheetCannotReadOrWriteFiles() {
        const QString secret = writeFile(QStringLiteral("leak.xml"), "<s>TOP-SECRET</s>");
        const QString target = QDir(QmTest::homeFolder()).filePath(QStringLiteral("written.html"));
        // The document() function tries to read the fixture file from disk.
        const QString reading =
            QStringLiteral("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                           "<xsl:template match='/'><p><xsl:value-of select=\"document('%1')/s\"/></p>"
                           "</xsl:template></xsl:stylesheet>")
                .arg(secret);
        // The exsl:document extension element tries to create the target file.
        const QString writing =
            QStringLiteral("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
                           "xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'>"
                           "<xsl:template match='/'><exsl:document href='%1'><x/></exsl:document>"
                           "</xsl:template></xsl:stylesheet>")
                .arg(target);
        const XmlDocument input = XmlDocument::parse(QStringLiteral("<c/>"));
        // Each sheet must throw. If a transform returns instead, the output is first checked for
        // the marker and then the test fails.
        for (const QString &xsl : {reading, writing}) {
            try {
                const QString out = XslStylesheet::fromText(xsl).transform(input);
                QVERIFY(!out.contains(QStringLiteral("TOP-SECRET")));
                QFAIL("the transform should have failed");
            } catch (const XmlException &e) {
                QVERIFY(!e.error().message.isEmpty());
            }
        }
        // Even though the transform threw, nothing may have been written to the target path.
        QVERIFY(!QFile::exists(target));
    }

    void stylesheetErrorsAreReported() {
        // A root element that is not a stylesheet, and text that breaks off mid-tag, both throw.
        QVERIFY_THROWS_EXCEPTION(XmlException, XslStylesheet::fromText(QStringLiteral("<notxsl/>")));
        QVERIFY_THROWS_EXCEPTION(XmlException, XslStylesheet::fromText(QStringLiteral("<xsl:stylesheet")));
    }
};

QM_TEST_MAIN(TestXml)
#include "tst_xml.moc"
