/*
 * Qt Test cases for the XML layer: parsing strings, bytes, large inputs and streams; building and
 * serialising trees; XPath; and XSLT transforms. Most cases are data-driven, with a `_data` slot
 * listing rows of input and expected outcome, and a matching slot that reads each row through
 * every reader, usually both `parseBytes` and `parseLarge` and sometimes `XmlElementStream`. Each
 * read either yields a tree that is compared, or throws an `XmlException` whose number, message
 * and line are checked. Time is bounded by `QmTest::HangGuardMs` and peak memory growth by 64 MiB,
 * so entity expansion, attribute and namespace counts and nesting limits are shown to be refused
 * quickly. Files are written under `QmTest::homeFolder()`, and `textsAreJoined` checks that no
 * element is left with adjacent text nodes.
 */
#include "model/text/Text.h"
#include "model/xml/Xml.h"
#include "model/xml/XmlStream.h"
#include "model/xml/Xslt.h"
#include "support/ModelTestMain.h"
#include "support/OutsideXml.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <libxml/xmlmemory.h>
#include <optional>

namespace {

// True when no element below `node` holds two texts side by side: the
// readers take an element's first text as its whole text.
bool textsAreJoined(const XmlNode &node) {
    // Set after each child, so it only means the immediately previous sibling was text; an element
    // in between resets it, so `<r>a<i/>b</r>` passes while two text nodes in a row fail.
    bool afterText = false;
    for (const XmlNode &child : node.childNodes()) {
        if (child.isText() && afterText)
            return false;
        afterText = child.isText();
        // Recurses only into elements, so the check covers the whole subtree, and the first
        // failure anywhere ends the walk.
        if (child.isElement() && !textsAreJoined(child))
            return false;
    }
    return true;
}

} // namespace

class TestXml : public QObject {
    Q_OBJECT

    QString writeFile(const QString &name, const QByteArray &content) {
        // Returns an empty string when the file cannot be opened for writing; callers use the
        // returned path as is.
        const QString path = QDir(QmTest::homeFolder()).filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(content);
        return path;
    }

private slots:
    // The reader keeps whitespace by default, so the root has three children: the text "\n  ",
    // `<a>` and `<b>`. With `DropBlankText` the blank text is removed and only `<a>` remains.
    void whitespaceIsKept() {
        XmlDocument doc = XmlDocument::parse(QStringLiteral("<r>\n  <a> </a><b>x\ny</b></r>"));
        QCOMPARE(doc.root().childCount(), 3);
        QCOMPARE(doc.root().firstChildElement(QStringLiteral("a")).firstChild().value(), QStringLiteral(" "));
        XmlDocument compact =
            XmlDocument::parse(QStringLiteral("<r>\n  <a>x</a></r>"), XmlDocument::DropBlankText);
        QCOMPARE(compact.root().childCount(), 1);
    }

    // Round-trips a tree built in code: the attribute holds every character that needs escaping,
    // and the text holds a control character that XML 1.0 cannot represent.
    void buildAndSerialise() {
        XmlDocument doc;
        XmlNode root = doc.appendElement(QStringLiteral("journal"));
        root.setAttribute(QStringLiteral("name"), QStringLiteral("<\"Tom's\" & co>"));
        XmlNode sr = root.appendElement(QStringLiteral("sr"));
        sr.appendText(QStringLiteral("a < b & c\u0001"));
        // The serialised text must begin with the UTF-8 declaration, so the output names its own
        // encoding.
        const QString text = doc.toString();
        QVERIFY(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
        XmlDocument back = XmlDocument::parse(text);
        QCOMPARE(back.root().attribute(QStringLiteral("name")), QStringLiteral("<\"Tom's\" & co>"));
        // A character XML cannot hold is replaced, so the text stays readable.
        QCOMPARE(back.root().firstChildElement(QStringLiteral("sr")).firstChild().value(),
                 QStringLiteral("a < b & c\uFFFD"));
    }

    // The node copied into `b` survives clearing `a`'s children, so `importNode` gives `b` a tree
    // that does not depend on `a`.
    void importRemoveAndXPath() {
        XmlDocument a = XmlDocument::parse(QStringLiteral("<a><x n='1'><y/></x><x n='2'/></a>"));
        XmlDocument b = XmlDocument::parse(QStringLiteral("<b/>"));
        b.root().appendChild(b.importNode(a.xpath(QStringLiteral("//x[@n='1']")).first()));
        QCOMPARE(b.root().toString(), QStringLiteral("<b><x n=\"1\"><y/></x></b>"));
        a.root().removeChildren();
        QCOMPARE(a.root().childCount(), 0);
        QCOMPARE(b.xpath(QStringLiteral("/b/x/y")).size(), 1);
        // An XPath expression that does not compile must throw rather than return an empty list.
        QVERIFY_THROWS_EXCEPTION(XmlException, b.xpath(QStringLiteral("//[")));
    }

    void parseErrorsCarryNumberLineAndNode() {
        try {
            XmlDocument::parse(QStringLiteral("<a>\n<b></a>"));
            QFAIL("no exception");
        } catch (const XmlException &e) {
            QVERIFY(e.error().number > 0);
            QCOMPARE(e.error().line, 2);
            QVERIFY(!e.error().message.isEmpty());
            QVERIFY(e.error().longText().startsWith(QStringLiteral("XML Error number: ")));
        }
        // An empty string is not a document and must also throw.
        QVERIFY_THROWS_EXCEPTION(XmlException, XmlDocument::parse(QString()));
    }

    // A character reference to a character that XML forbids is told in the
    // user's words with its line, read whole or as a stream.
    void forbiddenCharacterReferencesSayWhere_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("message");
        const QString forbidden = QStringLiteral(
            "Line 3 holds a character reference to U+%1, a character that XML does not allow.");
        // NUL as a decimal reference; the message names the code point as four hex digits.
        QTest::newRow("NUL") << QByteArray("<r>\n<a/>\n<b>&#0;</b></r>") << forbidden.arg("0000");
        QTest::newRow("a surrogate, in hexadecimal")
            << QByteArray("<r>\n\n<b>x&#xD800;</b></r>") << forbidden.arg("D800");
        QTest::newRow("in an attribute") << QByteArray("<r>\n\n<b a=\"&#1;\"/></r>") << forbidden.arg("0001");
        QTest::newRow("U+FFFE") << QByteArray("<r>\n\n&#65534;</r>") << forbidden.arg("FFFE");
        QTest::newRow("in an entity's value")
            << QByteArray("<!DOCTYPE r [\n\n<!ENTITY e \"&#x1F;\">]><r>&e;</r>") << forbidden.arg("001F");
        // 0x110000 is one past the largest Unicode code point, so this row gets its own message
        // rather than the "U+%1" pattern.
        QTest::newRow("past the last character")
            << QByteArray("<r>\n\n&#x110000;</r>")
            << QStringLiteral("Line 3 holds a character reference past U+10FFFF, to no character at all.");
    }
    // Writes the row's bytes to disk, then reads them twice: once whole from memory with
    // `parseBytes`, and once through `XmlElementStream` from the file.
    void forbiddenCharacterReferencesSayWhere() {
        QFETCH(QByteArray, document);
        QFETCH(QString, message);
        const QString path = QDir(QmTest::homeFolder()).filePath(QStringLiteral("reference.xml"));
        QFile file(path);
        // Truncate matters because every row writes to the same path, and a shorter row must not
        // keep the tail of a longer one.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(document);
        file.close();
        // The loop makes both readers give the same short text and line, so the rewording is not
        // tied to one path.
        for (const bool streamed : {false, true}) {
            try {
                if (streamed) {
                    XmlElementStream stream(path);
                    // Draining the stream is the whole read; the error can surface at any `next()`
                    // call.
                    while (stream.next()) {
                    }
                } else {
                    XmlDocument::parseBytes(document);
                }
                QFAIL("the document was read");
            } catch (const XmlException &e) {
                QCOMPARE(e.error().shortText(), message);
                QCOMPARE(e.error().line, 3);
                QVERIFY2(e.error().longText().contains(message), qPrintable(e.error().longText()));
            }
        }
        // Any other failure keeps the library's number.
        try {
            XmlDocument::parse(QStringLiteral("<a>&#x41;</b>"));
        } catch (const XmlException &e) {
            QVERIFY(
                e.error().shortText().startsWith(QString::number(e.error().number) + QStringLiteral(": ")));
        }
    }

    // Each row is a string that `XPathLiteral` must turn into an XPath expression which evaluates
    // back to that string. The rows mix apostrophes and double quotes, which an XPath 1.0 string
    // literal cannot hold together in one literal.
    void xpathLiteralEvaluatesToItsInput_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("abc");
        QTest::newRow("empty") << QString();
        QTest::newRow("apostrophe") << QStringLiteral("O'Brien");
        QTest::newRow("lone apostrophe") << QStringLiteral("'");
        QTest::newRow("double quotes") << QStringLiteral("say \"hi\"");
        QTest::newRow("ends with quote") << QStringLiteral("a\"");
        // Both quote kinds, several times, beginning with an apostrophe: the hardest row for
        // quoting.
        QTest::newRow("both") << QStringLiteral("'\"'x\"'");
    }
    void xpathLiteralEvaluatesToItsInput() {
        QFETCH(QString, text);
        XmlDocument doc = XmlDocument::parse(QStringLiteral("<r/>"));
        // Wrapping the literal in `string()` and evaluating it against any document checks the
        // quoting by its result, not by its spelling.
        QCOMPARE(doc.xpathString(QStringLiteral("string(") + XPathLiteral(text) + QStringLiteral(")")), text);
    }

    void externalEntitiesAreNeverLoaded() {
        const QString secret = writeFile(QStringLiteral("secret.txt"), "TOP-SECRET");
        const QString xml =
            QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file://%1\">]>"
                           "<r>&e;</r>")
                .arg(secret);
        try {
            XmlDocument doc = XmlDocument::parse(xml);
            QVERIFY(!doc.toString().contains(QStringLiteral("TOP-SECRET")));
            QVERIFY(!doc.root().textContent().contains(QStringLiteral("TOP-SECRET")));
        } catch (const XmlException &) {
            // Refusing the document is as good.
        }
    }

    // Builds nine entity levels. `lol1` holds ten `&lol;`, and each `lolN` holds ten `&lol(N-1);`.
    // So `&lol9;` would expand to 10^9 copies of "lol", about 3 GB, and it must be refused well
    // inside the hang guard.
    void billionLaughsFailsFast() {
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
        // Measured outside the try, so a slow refusal fails the test even though the exception was
        // thrown.
        QVERIFY(timer.elapsed() < QmTest::HangGuardMs);
    }

    // Each row gives the internal-subset declarations, a body using them, and the root serialised
    // after every reference has been replaced.
    void entitiesAreReplacedByTheirText_data() {
        QTest::addColumn<QString>("declarations");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << "<!ENTITY e \"inside\">"
                              << "<r><sr>a&e;b&e;</sr></r>"
                              << "<r><sr>ainsidebinside</sr></r>";
        QTest::newRow("nested, with markup")
            << "<!ENTITY a \"A&b;A\"><!ENTITY b \"[<i>b&c;</i>]\"><!ENTITY c \"C\">"
            << "<r>x&a;y&c;</r>"
            << "<r>xA[<i>bC</i>]AyC</r>";
        QTest::newRow("character and predefined references")
            << "<!ENTITY nbsp \"&#160;\"><!ENTITY q \"&lt;&amp;\">"
            << "<r>a&nbsp;b&q;</r>" << QStringLiteral("<r>a\u00A0b&lt;&amp;</r>");
        // Inside an attribute, the entity's `&#10;` becomes a space by attribute-value
        // normalisation. The `&#10;` written directly in the attribute stays a newline, and
        // serialises back as a reference. Text content keeps the newline as is.
        QTest::newRow("attribute: the entity's white space reads as blanks")
            << "<!ENTITY a \"A&c;A\"><!ENTITY c \"C&#10;D\">"
            << "<r x=\"1&a;2&#10;\">&a;</r>"
            << "<r x=\"1AC DA2&#10;\">AC\nDA</r>";
        QTest::newRow("attribute before text, and the reverse")
            << "<!ENTITY a \"A\"><!ENTITY b \"B\">"
            << "<r x=\"&a;\"><s>&a;&b;</s><t y=\"&b;\"/></r>"
            << "<r x=\"A\"><s>AB</s><t y=\"B\"/></r>";
        // The default is set on the element, so that the document reads the
        // same without its type.
        QTest::newRow("first met in an attribute default")
            << "<!ENTITY a \"A&c;\"><!ENTITY c \"C\"><!ATTLIST r x CDATA \"&a;\">"
            << "<r>&a;<s>&c;</s></r>"
            << "<r x=\"AC\">AC<s>C</s></r>";
        // `x` gets its default, `y` is `#IMPLIED` and so only appears where given, and the
        // `#FIXED` `z` is added to both elements.
        QTest::newRow("attribute defaults")
            << "<!ATTLIST s x CDATA \"dx\" y CDATA #IMPLIED z CDATA #FIXED \"dz\">"
            << "<r><s/><s x=\"given\" y=\"y\"/></r>"
            << "<r><s x=\"dx\" z=\"dz\"/><s x=\"given\" y=\"y\" z=\"dz\"/></r>";
        // The general entity `e` is declared only inside the parameter entity `p`, so it exists
        // only once `%p;` has been expanded.
        QTest::newRow("declared by a parameter entity") << "<!ENTITY % p \"<!ENTITY e 'inside'>\">%p;"
                                                        << "<r>&e;</r>"
                                                        << "<r>inside</r>";
        QTest::newRow("empty entity") << "<!ENTITY e \"\">"
                                      << "<r x=\"&e;\">a&e;b</r>"
                                      << "<r x=\"\">ab</r>";
    }
    // Checks each row under both whitespace modes. Entity text must also end up merged with
    // neighbouring text, which `textsAreJoined` checks, and the root, reparsed without its
    // document type, must serialise the same.
    void entitiesAreReplacedByTheirText() {
        QFETCH(QString, declarations);
        QFETCH(QString, root);
        QFETCH(QString, expected);
        const QByteArray file = OutsideXml::withDoctype("r", declarations.toUtf8(), root.toUtf8());
        for (XmlDocument::Whitespace ws : {XmlDocument::KeepWhitespace, XmlDocument::DropBlankText}) {
            const XmlDocument doc = XmlDocument::parseBytes(file, ws);
            QCOMPARE(doc.root().toString(), expected);
            QVERIFY(textsAreJoined(doc.root()));
            // The root alone, without the document type, reads the same.
            QCOMPARE(XmlDocument::parse(doc.root().toString()).root().toString(), expected);
        }
    }

    void entitiesThatCannotBeReplacedAreRefused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("line");
        // An empty node means the row does not compare `error().node`; attribute errors have no
        // child element to name.
        QTest::addColumn<QString>("node"); // "": not compared
        const QByteArray external = "<!ENTITY x SYSTEM \"secret.txt\">";
        // The document type names an external DTD by public and system id; `e` is declared nowhere
        // the reader looks, so it stays undefined.
        const QByteArray elsewhere = "<!DOCTYPE r PUBLIC \"-//Q//x\" \"r.dtd\">\n";
        QTest::newRow("declared in an external DTD")
            << elsewhere + "<r>\n<s>&e;</s></r>" << 26 << "Entity 'e' not defined" << 3 << "s";
        QTest::newRow("declared in an external DTD, in an attribute")
            << elsewhere + "<r>\n<s x=\"&e;\"/></r>" << 26 << "Entity 'e' not defined" << 3 << "";
        QTest::newRow("external") << OutsideXml::withDoctype("r", external, "<r>\n<s>&x;</s></r>") << 29
                                  << "Entity 'x' is external; nothing outside the document is read" << 5
                                  << "s";
        // The external entity is reached only through an internal one, and must still be refused,
        // at the line and node of `&e;`.
        QTest::newRow("external, inside an internal one")
            << OutsideXml::withDoctype("r", external + "<!ENTITY e \"a&x;\">", "<r>&e;</r>") << 29
            << "Entity 'x' is external; nothing outside the document is read" << 4 << "r";
        QTest::newRow("external, in an attribute (by the parser)")
            << OutsideXml::withDoctype("r", external, "<r x=\"&x;\"/>") << 29
            << "Attribute references external entity 'x'" << 4 << "";
        // The line is the one in the text of `p`.
        QTest::newRow("parameter entity inside another")
            << OutsideXml::withDoctype("r", "<!ENTITY % q \"<!ENTITY e 'x'>\"><!ENTITY % p \"&#37;q;\">\n%p;",
                                       "<r>&e;</r>")
            << 104 << "Parameter entity 'q' is referenced inside another; such references are not read" << 1
            << "";
    }
    // Compares the number, message and line exactly; the node is compared only when the row names
    // one.
    void entitiesThatCannotBeReplacedAreRefused() {
        QFETCH(QByteArray, file);
        QFETCH(int, number);
        QFETCH(QString, message);
        QFETCH(int, line);
        QFETCH(QString, node);
        try {
            XmlDocument::parseBytes(file);
            QFAIL("the document was accepted");
        } catch (const XmlException &e) {
            QCOMPARE(e.error().number, number);
            QCOMPARE(e.error().message, message);
            QCOMPARE(e.error().line, line);
            if (!node.isEmpty())
                QCOMPARE(e.error().node, node);
        }
    }

    // Refused early, with libxml2's limits on text lengths lifted or not:
    // the time and memory stay those of reading the file.
    void amplifyingEntitiesAreRefusedQuickly_data() {
        // The message column is a regular expression, so a `|` lets a row accept either of two
        // library messages.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("number");
        // One entity of 20,000 bytes. For example, the "many elements" row refers to it from
        // 20,000 elements: 20,000 × 20,000 = 400,000,000 bytes, far past the 16,777,216-byte
        // bound.
        const QByteArray big = "<!ENTITY e \"" + QByteArray(20000, 'x') + "\">";
        const QByteArray many = QByteArray("&e;").repeated(20000);
        // Within libxml2's limits one text cannot hold it; past them the
        // bound on all text holds.
        QTest::newRow("one text")
            << OutsideXml::amplified("r", "<r><sr>&e;</sr></r>")
            << "make one of its texts longer than 10000000 bytes|add more than 16777216 bytes" << 89;
        QTest::newRow("many elements")
            << OutsideXml::withDoctype("r", big, "<r>" + QByteArray("<sr>&e;</sr>").repeated(20000) + "</r>")
            << "add more than 16777216 bytes" << 89;
        // `many.left(1200)` is 400 references, so each attribute would hold 400 × 20,000 =
        // 8,000,000 bytes, and the 50 attributes would hold 400 MB.
        QTest::newRow("attributes")
            << OutsideXml::withDoctype("r", big,
                                       "<r>" + ("<a x=\"" + many.left(1200) + "\"/>").repeated(50) + "</r>")
            << "add more than 16777216 bytes" << 89;
        // `f` holds 1000 references to `e`, about 20 MB each time it is expanded, and the body
        // refers to `f` 100 times.
        QTest::newRow("nested in the document type")
            << OutsideXml::withDoctype(
                   "r", big + "<!ENTITY f \"" + QByteArray("<i>&e;</i>").repeated(1000) + "\">",
                   "<r>" + QByteArray("<sr>&f;</sr>").repeated(100) + "</r>")
            << "add more than 16777216 bytes" << 89;
        // libxml2 expands these itself, before the references reach the tree.
        QTest::newRow("nested, in an attribute value")
            << OutsideXml::withDoctype("r", OutsideXml::laughs(), "<r a=\"&l8;\"/>")
            << "add more than 16777216 bytes" << 89;
        QTest::newRow("nested, in an attribute default")
            << OutsideXml::withDoctype("r", OutsideXml::laughs() + "<!ATTLIST r a CDATA \"&l8;\">", "<r/>")
            << "add more than 16777216 bytes" << 89;
        // Nothing but references: no text, yet each costs a visit. Within
        // its limits libxml2 counts the references itself.
        QByteArray empty = "<!ENTITY e0 \"\">";
        // `e0` is empty and each `eN` holds ten `e(N-1)`. `&e5;` therefore means 10^5 visits and
        // no text, and the body repeats it 100,000 times, 10^10 visits in all.
        for (int i = 1; i <= 5; ++i)
            empty += "<!ENTITY e" + QByteArray::number(i) + " \"" +
                     ("&e" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
        QTest::newRow("references to empty entities")
            << OutsideXml::withDoctype("r", empty,
                                       "<r a=\"&e5;\">" + QByteArray("&e5;").repeated(100000) + "</r>")
            << "add more than 16777216 bytes|Detected an entity reference loop" << 89;
        // Empty elements: little text, but each a node in memory.
        QTest::newRow("many empty elements")
            << OutsideXml::withDoctype(
                   "r", "<!ENTITY x \"<b/>\"><!ENTITY y \"" + QByteArray("&x;").repeated(100) + "\">",
                   "<r>" + QByteArray("&y;").repeated(30000) + "</r>")
            << "add more than 16777216 bytes" << 89;
        // libxml2 2.9 reads a parameter entity nested in another wrongly,
        // and then takes minutes; one read again and again costs as much.
        QByteArray parameters = "<!ENTITY % p0 \"&#60;!-- c --&#62;\">";
        // `p0` is a comment written with character references, and each `pN` holds ten `%p(N-1);`
        // through `&#37;`, so `%p5;` would expand to 10^5 comments.
        for (int i = 1; i <= 5; ++i)
            parameters += "<!ENTITY % p" + QByteArray::number(i) + " \"" +
                          ("&#37;p" + QByteArray::number(i - 1) + "; ").repeated(10) + "\">";
        QTest::newRow("parameter entities, nested")
            << OutsideXml::withDoctype("r", parameters + "%p5;", "<r/>")
            << "Parameter entity 'p4' is referenced inside another" << 104;
        // `p` declares a 100,000-byte entity, and it is expanded 3000 times: 300,000,000 bytes of
        // declarations.
        QTest::newRow("one parameter entity, many times")
            << OutsideXml::withDoctype("r",
                                       "<!ENTITY % p \"<!ENTITY x '" + QByteArray(100000, 'x') + "'>\">" +
                                           QByteArray("%p;").repeated(3000),
                                       "<r/>")
            << "add more than 16777216 bytes" << 89;
        // Each entity alone within the bound, each expanded by libxml2 once
        // where an attribute value first refers to it: their costs add up.
        QByteArray each;
        QByteArray referring;
        // Each `aN` refers to `l5`, which the stored-documents rows show as 1,000,000 bytes, and
        // each attribute refers to a different `aN`. That makes 2000 × 1 MB, about 2 GB in sum,
        // though no one entity passes the bound.
        for (int i = 0; i < 2000; ++i) {
            each += "<!ENTITY a" + QByteArray::number(i) + " \"&l5;\">";
            referring += "<x a=\"&a" + QByteArray::number(i) + ";\"/>";
        }
        QTest::newRow("many entities, each within the bound, in attribute values")
            << OutsideXml::withDoctype("r", OutsideXml::laughs() + each, "<r>" + referring + "</r>")
            << "add more than 16777216 bytes" << 89;
    }
    // Runs every row through `parseBytes` and `parseLarge`, asking each for the expected number
    // and message pattern, then bounds the time and peak memory spent.
    void amplifyingEntitiesAreRefusedQuickly() {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(int, number);
        for (const auto read : {&XmlDocument::parseBytes, &XmlDocument::parseLarge}) {
            // Peak resident size is read before each reader, so the growth charged to one reader
            // does not include the other's.
            const long peakBefore = QmTest::peakKilobytes();
            QElapsedTimer timer;
            timer.start();
            try {
                read(file, XmlDocument::KeepWhitespace);
                QFAIL("the document was accepted");
            } catch (const XmlException &e) {
                QCOMPARE(e.error().number, number);
                QVERIFY2(e.error().message.contains(QRegularExpression(message)),
                         qPrintable(e.error().message));
            }
            const qint64 elapsed = timer.elapsed();
            const long grown = QmTest::peakKilobytes() - peakBefore;
            qInfo("%d kB file refused in %lld ms; peak memory grew by %ld kB", int(file.size() / 1024),
                  elapsed, grown);
            // Well under a second here (30-460 ms; bench_transfer's "refusals");
            // before the bound, minutes and gigabytes.
            QVERIFY2(elapsed < QmTest::HangGuardMs, qPrintable(QString::number(elapsed)));
            // 64 × 1024 kB is 64 MiB. The memory check is skipped when `QmTest::PeakTells` is
            // false, while the time check always applies.
            QVERIFY2(!QmTest::PeakTells || grown < 64 * 1024, qPrintable(QString::number(grown)));
        }
    }

    // libxml2 checks each attribute and namespace declaration of an element
    // against every one before it: more than a thousand, or namespace
    // declarations in force, are refused before it reads the element, in
    // any encoding and wherever the markup comes from.
    void attributesAndNamespacesAreBounded_data() {
        // An empty message column means the row must be read, and its output must then reparse.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("refused"); // the message; "" when read
        using OutsideXml::attributes;
        using OutsideXml::namespaces;
        const QString element = QStringLiteral(
            "The element '%1' holds more than 1000 attributes and namespace declarations, more "
            "than the program reads");
        const QString inForce = QStringLiteral("More than 1000 namespace declarations are in force at the "
                                               "element '%1', more than the program reads");
        // Exactly 1000 attributes is within the bound; the next row, at 1001, is refused.
        QTest::newRow("1,000 attributes") << "<r><e" + attributes(1000) + "/></r>" << QString();
        QTest::newRow("1,001 attributes, on the third line")
            << "<r>\n\n<e" + attributes(1001) + "/></r>" << element.arg("e");
        QTest::newRow("200,000 attributes") << "<r><e" + attributes(200000) + "/></r>" << element.arg("e");
        QTest::newRow("1,000 namespace declarations") << "<r" + namespaces(1000) + "/>" << QString();
        QTest::newRow("100,000 namespace declarations")
            << "<r" + namespaces(100000) + "/>" << element.arg("r");
        QTest::newRow("500 attributes and 501 namespace declarations")
            << "<r" + attributes(500) + namespaces(501) + "/>" << element.arg("r");
        // Each `e` has the 500 declarations of `r` plus its own 500, so 1000 are in force. The
        // second `e`'s are not added to the first's, because they are siblings.
        QTest::newRow("1,000 namespace declarations in force, then 1,000 more once they are not")
            << "<r" + namespaces(500) + "><e" + namespaces(500, "q") + "/><e" + namespaces(500, "q") +
                   "/></r>"
            << QString();
        // `f` adds one more to the 1000 in force at `e`, which makes 1001, so the refusal names
        // `f`.
        QTest::newRow("1,001 namespace declarations in force")
            << "<r" + namespaces(500) + "><e" + namespaces(500, "q") + "><f xmlns:z=\"u\"/></e></r>"
            << inForce.arg("f");
        // 1001 nested `e`, each redeclaring `p`: the count adds up across levels even though the
        // prefix is the same, and the refusal names `e`.
        QTest::newRow("1,000 levels of one namespace declaration")
            << QByteArray("<e xmlns:p=\"u\">").repeated(1001) + QByteArray("</e>").repeated(1001)
            << inForce.arg("e");
        // The 2000-attribute markup appears only inside a comment, a CDATA section and a
        // processing instruction, and the root's attribute value only looks like attributes. None
        // of these are elements, so the row must be read.
        QTest::newRow("in a comment, a CDATA section and attribute values")
            << "<r a=\"' b='' c=''\"><!--<e" + attributes(2000) + "/>--><![CDATA[<e" + attributes(2000) +
                   "/>]]><?pi <e" + attributes(2000) + "/>?></r>"
            << QString();
        QTest::newRow("declared by the document type")
            << OutsideXml::withDoctype(
                   "r",
                   "<!ATTLIST e" + QByteArray(attributes(1001)).replace("=\"\"", " CDATA #IMPLIED") + ">",
                   "<r><e/></r>")
            << QStringLiteral("The document type declares more than 1000 attributes of the element 'e', more "
                              "than the program reads");
        // The oversized element sits only in an entity that is never referred to, so it is never
        // parsed and the row is read.
        QTest::newRow("in an entity's markup, not referred to")
            << OutsideXml::withDoctype("r", "<!ENTITY x '<e" + attributes(1001) + "/>'>", "<r/>")
            << QString();
        QTest::newRow("in an entity's markup")
            << OutsideXml::withDoctype("r", "<!ENTITY x '<e" + attributes(1001) + "/>'>", "<r>&x;</r>")
            << element.arg("e");
        // UTF-16LE with a byte-order mark, so the count is made on decoded characters, not bytes.
        QStringEncoder wide(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("in UTF-16") << QByteArray(
                                          wide(QString::fromLatin1("<r><e" + attributes(1001) + "/></r>")))
                                   << element.arg("e");
    }
    // `PeakGrowth` is constructed in each loop pass and measures from that point on. A refusal
    // must have error number 111, and only the third-line row checks the line.
    void attributesAndNamespacesAreBounded() {
        QFETCH(QByteArray, file);
        QFETCH(QString, refused);
        for (const auto read : {&XmlDocument::parseBytes, &XmlDocument::parseLarge}) {
            const QmTest::PeakGrowth growth;
            QElapsedTimer timer;
            timer.start();
            try {
                const XmlDocument doc = read(file, XmlDocument::KeepWhitespace);
                QVERIFY2(refused.isEmpty(), "the document was read");
                // What is read reads back.
                XmlDocument::parse(doc.toString());
            } catch (const XmlException &e) {
                QCOMPARE(e.error().message, refused);
                QCOMPARE(e.error().number, 111);
                if (QByteArray(QTest::currentDataTag()).endsWith("on the third line"))
                    QCOMPARE(e.error().line, 3);
            }
            // Refusing 200,000 attributes takes a few milliseconds; reading
            // them took minutes.
            QVERIFY2(timer.elapsed() < QmTest::HangGuardMs, qPrintable(QString::number(timer.elapsed())));
            QVERIFY2(!QmTest::PeakTells || growth.kilobytes() < 64 * 1024,
                     qPrintable(QString::number(growth.kilobytes())));
        }
    }

    // A byte-order mark and the encoding a document declares agree, or the
    // document is refused with both named; what they agree on is read.
    void markAndDeclarationAgree_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("refused"); // the message; "" when read
        // Seven characters outside ASCII, so a wrong decoding changes the text and the body's
        // `right(7)` comparison catches it.
        const QString text = QStringLiteral("\u00dcn\u00efc\u00f6d\u00e9");
        const auto declared = [&](const char *encoding) {
            return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><r>%2</r>")
                .arg(QLatin1String(encoding), text);
        };
        const QByteArray utf8Mark("\xEF\xBB\xBF");
        // Each text encoded on its own, its mark first.
        const auto encoded = [](QStringConverter::Encoding encoding, bool mark, const QString &written) {
            QStringEncoder encoder(encoding,
                                   mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
            return QByteArray(encoder.encode(written));
        };
        const auto little = [&](const QString &written) {
            return encoded(QStringConverter::Utf16LE, true, written);
        };
        const auto big = [&](const QString &written) {
            return encoded(QStringConverter::Utf16BE, true, written);
        };
        const auto bare = [&](const QString &written) {
            return encoded(QStringConverter::Utf16LE, false, written);
        };
        const auto wider = [&](const QString &written) {
            return encoded(QStringConverter::Utf32BE, true, written);
        };
        QTest::newRow("UTF-8 mark, no declaration")
            << utf8Mark + QStringLiteral("<r>%1</r>").arg(text).toUtf8() << QString();
        QTest::newRow("UTF-8 mark, UTF-8 declared") << utf8Mark + declared("utf-8").toUtf8() << QString();
        QTest::newRow("UTF-8 mark, ISO-8859-1 declared")
            << utf8Mark + declared("ISO-8859-1").toUtf8()
            << "The file's byte-order mark says UTF-8, but its declaration says ISO-8859-1";
        QTest::newRow("UTF-8 mark, UTF-16 declared")
            << utf8Mark + declared("UTF-16").toUtf8()
            << "The file's byte-order mark says UTF-8, but its declaration says UTF-16";
        QTest::newRow("UTF-16 mark, UTF-16 declared") << (little(declared("UTF-16"))) << QString();
        QTest::newRow("UTF-16 big-endian mark, UTF-16BE declared")
            << (big(declared("UTF-16BE"))) << QString();
        QTest::newRow("UTF-16 mark, ISO-8859-1 declared")
            << (little(declared("ISO-8859-1")))
            << "The file's byte-order mark says UTF-16 (little-endian), but its declaration says ISO-8859-1";
        QTest::newRow("UTF-16 little-endian mark, UTF-16BE declared")
            << (little(declared("UTF-16BE")))
            << "The file's byte-order mark says UTF-16 (little-endian), but its declaration says UTF-16BE";
        // Without a mark the reader must find UTF-16LE from the bytes themselves; a UTF-16
        // declaration agrees with that.
        QTest::newRow("UTF-16 without a mark, declared") << (bare(declared("UTF-16"))) << QString();
        QTest::newRow("UTF-16 without a mark, ISO-8859-1 declared")
            << (bare(declared("ISO-8859-1")))
            << "The file is written in UTF-16 (little-endian), but its declaration says ISO-8859-1";
        QTest::newRow("UTF-32 mark") << (wider(declared("UTF-32"))) << QString();
        QTest::newRow("ISO-8859-1 declared") << declared("ISO-8859-1").toLatin1() << QString();
        QTest::newRow("single bytes, UTF-16 declared")
            << declared("UTF-16").toLatin1()
            << "The file's declaration says UTF-16, but the file is written in single bytes";
        // An EBCDIC encoding declared in its own bytes must be read, so detection is not limited
        // to ASCII-compatible and Unicode encodings.
        QStringEncoder ebcdic("IBM037");
        QTest::newRow("EBCDIC") << QByteArray(ebcdic.encode(declared("IBM037"))) << QString();
        // Half a surrogate pair after the mark and "<r>a".
        QTest::newRow("not of the encoding it shows")
            << little(QStringLiteral("<r>a")) + QByteArray("\x00\xD8", 2) + bare(QStringLiteral("</r>"))
            << "The file's bytes at byte 10 are no characters of UTF-16LE";
        QTest::newRow("an unknown encoding")
            << declared("X-NOWHERE").toUtf8() << QStringLiteral("Unsupported encoding X-NOWHERE");
    }
    // Reads each row three ways: form 0 whole with `parseBytes`, form 1 with `parseLarge`, and
    // form 2 from the file through a stream that keeps every node. An accepted row must end with
    // the seven test characters.
    void markAndDeclarationAgree() {
        QFETCH(QByteArray, file);
        QFETCH(QString, refused);
        // Whole, and as the streamed imports read a file.
        const QString path = writeFile(QStringLiteral("encoded.xml"), file);
        for (int form = 0; form < 3; ++form) {
            try {
                XmlDocument doc;
                if (form == 2) {
                    XmlElementStream stream(path, XmlDocument::KeepWhitespace, XmlElementStream::EveryNode);
                    // `keep()` is called for every node so that `document()` afterwards holds the
                    // whole tree, not just the last node.
                    for (XmlNode node = stream.next(); node; node = stream.next())
                        stream.keep();
                    doc = stream.document();
                } else {
                    doc = form == 0 ? XmlDocument::parseBytes(file) : XmlDocument::parseLarge(file);
                }
                QVERIFY2(refused.isEmpty(), "the document was read");
                QCOMPARE(doc.root().textContent().right(7), QStringLiteral("\u00dcn\u00efc\u00f6d\u00e9"));
            } catch (const XmlException &e) {
                QCOMPARE(e.error().message, refused);
            }
        }
    }

    // A document that the program stores whole (a definition, a style
    // sheet) is read by the rules of a transfer file, its document type
    // dropped with its entities and defaults in place; one the program
    // could not read back once stored is refused and says why.
    void documentsToStore_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("stored"); // the root as stored; "" when refused
        QTest::addColumn<QString>("refused");
        // The DOCTYPE spans several lines and names an external DTD, but only the internal subset
        // is used: the entity is expanded and `kind` is defaulted into the stored root.
        QTest::newRow("external document type and internal subset, over lines")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE g SYSTEM\n  \"g.dtd\" [\n<!ENTITY hp \"Hit "
                          "points\">\n<!ATTLIST d kind CDATA \"number\">\n]>\n<g><d>&hp;</d></g>")
            << "<g><d kind=\"number\">Hit points</d></g>" << QString();
        // 1 MB in one attribute, as the character import reads it.
        QTest::newRow("nested entities in an attribute")
            << OutsideXml::withDoctype("g", OutsideXml::laughs(), "<g a=\"&l5;\"/>")
            << "<g a=\"" + QString(1000000, QLatin1Char('x')) + "\"/>" << QString();
        QTest::newRow("entities past the bound")
            << OutsideXml::withDoctype("g", OutsideXml::laughs(), "<g>&l8;</g>") << QString()
            << "The document's entities add more than 16777216 bytes to it";
        // `n0` is "x" and each `nN` refers to `n(N-1)`, so `&n45;` nests 46 levels, past the 40
        // allowed, with no loop involved.
        QByteArray nested = "<!ENTITY n0 \"x\">";
        for (int i = 1; i <= 45; ++i)
            nested += "<!ENTITY n" + QByteArray::number(i) + " \"&n" + QByteArray::number(i - 1) + ";\">";
        QTest::newRow("entities nested deep, no loop")
            << OutsideXml::withDoctype("g", nested, "<g a=\"&n45;\"/>") << QString()
            << "The document's entities are nested more than 40 levels deep";
        // 300 levels passes the 256 the readers take, so the message speaks of reading the
        // document back once stored.
        QTest::newRow("nested deeper than the readers read")
            << QByteArray("<g>").repeated(300) + QByteArray("</g>").repeated(300) << QString()
            << "The document is nested deeper than 256 levels; the program could not read it back once "
               "stored";
        // One text of 10,000,001 bytes, one byte past the readers' length limit.
        QTest::newRow("longer than the readers read")
            << "<g>" + QByteArray(10000001, 't') + "</g>" << QString()
            << "The document is longer than 10,000,000 bytes; the program could not read it back once stored";
    }
    // An accepted row must serialise without any DOCTYPE, give the expected root, and give that
    // same root when its text is parsed again.
    void documentsToStore() {
        QFETCH(QByteArray, file);
        QFETCH(QString, stored);
        QFETCH(QString, refused);
        try {
            const XmlDocument doc = XmlDocument::parseToStore(file);
            QVERIFY2(refused.isEmpty(), "the document was read");
            const QString text = doc.toString();
            QVERIFY(!text.contains(QStringLiteral("DOCTYPE")));
            QCOMPARE(doc.root().toString(), stored);
            QCOMPARE(XmlDocument::parse(text).root().toString(), stored);
        } catch (const XmlException &e) {
            QCOMPARE(e.error().message, refused);
        }
    }

    // An entity that holds nothing costs its reference only, wherever it
    // stands: it is not read again each time.
    void emptyEntitiesCostLittle() {
        // `e` holds 1000 references to the empty `z`, and the body holds 300,000 references to
        // `e`, 3 × 10^8 visits if each were walked. The result has no children at all, since every
        // reference produces nothing.
        const QByteArray file = OutsideXml::withDoctype(
            "r", "<!ENTITY z \"\"><!ENTITY e \"" + QByteArray("&z;").repeated(1000) + "\">",
            "<r>" + QByteArray("&e;").repeated(300000) + "</r>");
        for (const auto read : {&XmlDocument::parseBytes, &XmlDocument::parseLarge}) {
            QElapsedTimer timer;
            timer.start();
            const XmlDocument doc = read(file, XmlDocument::KeepWhitespace);
            QCOMPARE(doc.root().childCount(), 0);
            QVERIFY2(timer.elapsed() < QmTest::HangGuardMs, qPrintable(QString::number(timer.elapsed())));
        }
    }

    // No size of the document raises what its entities may add.
    void entityBoundIsFixed_data() {
        // Padding is rounded down to whole mebibytes, each in its own `<p>` element.
        QTest::addColumn<int>("padding"); // bytes of plain text in the document
        // Of an entity of 1 MiB less a little for the text nodes it makes,
        // each in an element of its own.
        QTest::addColumn<int>("references");
        QTest::addColumn<bool>("accepted");
        // The entity is 1 MiB less 1024 bytes, 1,047,552 bytes. So 16 references add 16,760,832
        // bytes, under 16,777,216, while 17 add 17,807,384, over it.
        QTest::newRow("small document, up to 16 MiB") << 0 << 16 << true;
        QTest::newRow("small document, past 16 MiB") << 0 << 17 << false;
        // 24 MiB of plain text must not widen the entity bound; the accepted and refused counts
        // stay at 16 and 17.
        QTest::newRow("24 MiB document, up to 16 MiB") << 24 * 1024 * 1024 << 16 << true;
        QTest::newRow("24 MiB document, past 16 MiB") << 24 * 1024 * 1024 << 17 << false;
    }
    void entityBoundIsFixed() {
        QFETCH(int, padding);
        QFETCH(int, references);
        QFETCH(bool, accepted);
        const QByteArray file = OutsideXml::withDoctype(
            "r", "<!ENTITY e \"" + QByteArray(1024 * 1024 - 1024, 'x') + "\">",
            "<r>" + ("<p>" + QByteArray(1024 * 1024, 'p') + "</p>").repeated(padding / (1024 * 1024)) +
                QByteArray("<s>&e;</s>").repeated(references) + "</r>");
        for (const auto read : {&XmlDocument::parseBytes, &XmlDocument::parseLarge}) {
            try {
                const XmlDocument doc = read(file, XmlDocument::KeepWhitespace);
                QVERIFY(accepted);
                // The last `<s>` must hold the entity's full 1,047,552 characters, so acceptance
                // is not bought by truncating text.
                QCOMPARE(doc.xpathString(QStringLiteral("string-length(/r/s[last()])")),
                         QStringLiteral("1047552"));
            } catch (const XmlException &e) {
                QVERIFY2(!accepted, qPrintable(e.error().longText()));
                // A refused row must fail with error 89, the number the amplification rows also
                // expect.
                QCOMPARE(e.error().number, 89);
            }
        }
    }

    // The import holds what it stores to the limits of the program's
    // readers: a document at each limit reads, and so does nothing
    // flagged at it. libxml2 still reads 257 levels; the import counts 256.
    void storedLimitsAreTheReaders_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("limit");
        // `nested(n)` gives n open and n close tags of `<a>`, so the depth is exactly n.
        const auto nested = [](int depth) {
            return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
        };
        // The same name is used both as an attribute name and as an element name, so both name
        // paths meet the limit at once.
        const auto named = [](int length) {
            const QByteArray name(length, 'n');
            return "<r " + name + "=\"1\"><" + name + "/></r>";
        };
        // Written by the program: the declaration, the root and a line end.
        const auto sized = [](int bytes) { return "<r>" + QByteArray(bytes - 47, 'x') + "</r>"; };
        QTest::newRow("256 levels") << nested(256) << int(Xml::StoredLimit::None);
        QTest::newRow("258 levels") << nested(258) << int(Xml::StoredLimit::Depth);
        QTest::newRow("a name of 50,000 bytes") << named(50000) << int(Xml::StoredLimit::None);
        QTest::newRow("a name of 50,001 bytes") << named(50001) << int(Xml::StoredLimit::NameLength);
        QTest::newRow("10,000,000 bytes") << sized(10000000) << int(Xml::StoredLimit::None);
        // The extra 100 bytes take the stored form past 10,000,000, so `passedStoredLimit` reports
        // `Size`.
        QTest::newRow("10,000,100 bytes") << sized(10000100) << int(Xml::StoredLimit::Size);
    }
    // Reads with `parseLarge` as the import does, serialises, asks `passedStoredLimit` which limit
    // the root and byte count pass, and then parses the stored text under both whitespace modes.
    // The reparse must succeed exactly when no limit is passed.
    void storedLimitsAreTheReaders() {
        QFETCH(QByteArray, file);
        QFETCH(int, limit);
        // Read as the import reads a file, written as it stores a document.
        const XmlDocument read = XmlDocument::parseLarge(file);
        const QString stored = read.toString();
        QCOMPARE(int(Xml::passedStoredLimit(read.root(), stored.toUtf8().size())), limit);
        for (XmlDocument::Whitespace ws : {XmlDocument::KeepWhitespace, XmlDocument::DropBlankText}) {
            try {
                XmlDocument::parse(stored, ws);
                QVERIFY(limit == int(Xml::StoredLimit::None));
            } catch (const XmlException &e) {
                QVERIFY2(limit != int(Xml::StoredLimit::None), qPrintable(e.error().longText()));
                // A failure message must not name the library's own option for huge documents.
                QVERIFY2(!e.error().message.contains(QStringLiteral("XML_PARSE_HUGE")),
                         qPrintable(e.error().message));
            }
        }
    }

    // A stored document from before the import held to the readers' limits
    // is refused, never read in part, and the message says what is too long.
    void storedDocumentsPastTheLimitsSayWhy_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("message");
        // 10,000,001 bytes, one past the readers' limit, reused in each row's node kind.
        const QByteArray past(10'000'001, 'x');
        const QString longer = QStringLiteral("The document holds %1 longer than 10,000,000 bytes");
        QTest::newRow("text") << "<r>" + past + "</r>" << longer.arg("a text");
        // libxml2 tells this one as memory that ran out, and goes on.
        QTest::newRow("text joined across a reference")
            << "<r>" + past.left(5'000'000) + "&amp;" + past.left(5'000'001) + "</r>" << longer.arg("a text");
        QTest::newRow("attribute value") << "<r a=\"" + past + "\"/>" << longer.arg("an attribute value");
        QTest::newRow("comment") << "<r><!--" + past + "--></r>" << longer.arg("a comment");
        QTest::newRow("CDATA section") << "<r><![CDATA[" + past + "]]></r>" << longer.arg("a CDATA section");
        QTest::newRow("processing instruction")
            << "<r><?pi " + past + "?></r>" << longer.arg("a processing instruction");
        QTest::newRow("name") << "<r " + QByteArray(50'001, 'n') + "=\"1\"/>"
                              << QStringLiteral("The document holds a name longer than 50,000 bytes");
    }
    void storedDocumentsPastTheLimitsSayWhy() {
        QFETCH(QByteArray, document);
        QFETCH(QString, message);
        try {
            // `fromLatin1` maps each byte to one character, so the row's byte counts are also its
            // character counts.
            XmlDocument::parse(QString::fromLatin1(document));
            QFAIL("the document was read");
        } catch (const XmlException &e) {
            QCOMPARE(e.error().message, message);
        }
    }

    // No message names an option of libxml2's or libxslt's that the user
    // does not have.
    void messagesSayWhatTheLimitIs() {
        // 300 levels is past the 256 allowed; the message names only that bound.
        try {
            XmlDocument::parse(
                QString::fromLatin1(QByteArray("<a>").repeated(300) + QByteArray("</a>").repeated(300)));
            QFAIL("the document was read");
        } catch (const XmlException &e) {
            QCOMPARE(e.error().message, QStringLiteral("The document is nested deeper than 256 levels"));
        }
        // The template `again` calls itself with no end, so the transform can only stop at the
        // template-call nesting limit.
        const XslStylesheet endless = XslStylesheet::fromText(
            QStringLiteral("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                           "<xsl:template match='/'><xsl:call-template name='again'/></xsl:template>"
                           "<xsl:template name='again'><xsl:call-template name='again'/></xsl:template>"
                           "</xsl:stylesheet>"));
        try {
            endless.transform(XmlDocument::parse(QStringLiteral("<c/>")));
            QFAIL("the transform ended");
        } catch (const XmlException &e) {
            // The message must state the limit of 3000 calls and must not mention a command-line
            // option.
            QVERIFY2(!e.error().message.contains(QStringLiteral("--max")), qPrintable(e.error().message));
            QVERIFY2(e.error().message.contains(QStringLiteral("nests more than 3000 template calls")),
                     qPrintable(e.error().message));
        }
    }

    // A parser that runs out of memory says so, whatever it met then.
    void outOfMemoryIsToldAsSuch() {
        // `xmlMemGet` returns the allocator functions in force, so they can be wrapped now and
        // restored after the parse.
        xmlFreeFunc free = nullptr;
        xmlMallocFunc malloc = nullptr;
        xmlReallocFunc realloc = nullptr;
        xmlStrdupFunc strdup = nullptr;
        QVERIFY(xmlMemGet(&free, &malloc, &realloc, &strdup) == 0);
        // A static is used because a lambda with no captures is needed to convert to the function
        // pointer `xmlMemSetup` takes, and that lambda can still read a static.
        static xmlReallocFunc reallocate = realloc;
        // Growing a text past 4 MiB fails: entities make one of 6 MB.
        xmlMemSetup(
            free, malloc,
            [](void *memory, size_t size) {
                // 4 << 20 is 4,194,304 bytes. Growing any buffer past that returns null, and the
                // six references to a 1 MiB entity inside `<a>` need about 6 MB in one text.
                return size > (size_t(4) << 20) ? nullptr : reallocate(memory, size);
            },
            strdup);
        std::optional<XmlError> error;
        try {
            XmlDocument::parseLarge(
                OutsideXml::withDoctype("r", "<!ENTITY e \"" + QByteArray(1 << 20, 'x') + "\">",
                                        "<r><a>" + QByteArray("&e;").repeated(6) + "</a></r>"));
        } catch (const XmlException &e) {
            error = e.error();
        }
        // The allocators are restored before any check, since a failed `QVERIFY` returns from the
        // slot and would otherwise leave the failing realloc in place for later tests.
        xmlMemSetup(free, malloc, realloc, strdup);
        QVERIFY(error);
        QCOMPARE(error->message, QStringLiteral("Out of memory."));
    }

    // A file is taken as it is; only the program's own text is cleaned.
    void onlyTheProgramsOwnTextIsCleaned() {
        // The explicit length 24 keeps the NUL after "An" inside the byte array instead of ending
        // it there.
        const QByteArray nul("<r><name>An\0n</name></r>", 24);
        QVERIFY_THROWS_EXCEPTION(XmlException, XmlDocument::parseBytes(nul));
        QVERIFY_THROWS_EXCEPTION(XmlException, XmlDocument::parseUtf8(nul));
        // 0xC3 starts a two-byte UTF-8 sequence, but "(" is not a continuation byte, so the input
        // is not valid UTF-8.
        QVERIFY_THROWS_EXCEPTION(XmlException, XmlDocument::parseUtf8("<r>\xC3(</r>"));
        // A `QString` from the program is cleaned before parsing: the NUL becomes U+FFFD rather
        // than being refused.
        const XmlDocument own = XmlDocument::parse(QString::fromUtf8(nul));
        QCOMPARE(own.root().textContent(), QStringLiteral("An\uFFFDn"));
    }

    // The output method is HTML, and the `&` in the input must come back escaped in the
    // transformed text.
    void stylesheetTransforms() {
        XslStylesheet sheet = XslStylesheet::fromText(
            QStringLiteral("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                           "<xsl:output method='html' encoding='UTF-8'/>"
                           "<xsl:template match='/'><p><xsl:value-of "
                           "select='/c/name'/></p></xsl:template></xsl:stylesheet>"));
        const QString html =
            sheet.transform(XmlDocument::parse(QStringLiteral("<c><name>Ann &amp; Bo</name></c>")));
        QVERIFY2(html.contains(QStringLiteral("<p>Ann &amp; Bo</p>")), qPrintable(html));
    }

    // One sheet reads a marker file through `document()`, and the other writes a file through the
    // EXSLT `exsl:document` element. Both transforms must throw, and the target file must not
    // exist afterwards.
    void stylesheetCannotReadOrWriteFiles() {
        const QString secret = writeFile(QStringLiteral("leak.xml"), "<s>TOP-SECRET</s>");
        const QString target = QDir(QmTest::homeFolder()).filePath(QStringLiteral("written.html"));
        const QString reading =
            QStringLiteral("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                           "<xsl:template match='/'><p><xsl:value-of select=\"document('%1')/s\"/></p>"
                           "</xsl:template></xsl:stylesheet>")
                .arg(secret);
        const QString writing =
            QStringLiteral("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
                           "xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'>"
                           "<xsl:template match='/'><exsl:document href='%1'><x/></exsl:document>"
                           "</xsl:template></xsl:stylesheet>")
                .arg(target);
        const XmlDocument input = XmlDocument::parse(QStringLiteral("<c/>"));
        for (const QString &xsl : {reading, writing}) {
            try {
                const QString out = XslStylesheet::fromText(xsl).transform(input);
                QVERIFY(!out.contains(QStringLiteral("TOP-SECRET")));
                // Reached only if the transform returned; the `QVERIFY` before it reports a leaked
                // marker ahead of the generic failure.
                QFAIL("the transform should have failed");
            } catch (const XmlException &e) {
                QVERIFY(!e.error().message.isEmpty());
            }
        }
        QVERIFY(!QFile::exists(target));
    }

    void stylesheetErrorsAreReported() {
        // A root outside the XSLT namespace, and markup that does not close, must both be refused
        // when the sheet is built.
        QVERIFY_THROWS_EXCEPTION(XmlException, XslStylesheet::fromText(QStringLiteral("<notxsl/>")));
        QVERIFY_THROWS_EXCEPTION(XmlException, XslStylesheet::fromText(QStringLiteral("<xsl:stylesheet")));
    }
};

// Expands to the test program's entry point for this class; the generated moc file follows because
// `TestXml` is declared with `Q_OBJECT` in this file.
QM_MODEL_TEST_MAIN(TestXml)
#include "tst_xml.moc"
