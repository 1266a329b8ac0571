/*
 * Checks the styled-run codec in both directions: runs written as journal XML and as HTML spans,
 * journal XML read back into runs with defaults, a QTextDocument saved into runs, and runs or
 * documents loaded into a QTextEdit. Most tests build a styledXMLClass, set or fill its sr list,
 * call one writer or reader and compare the result with runs built by Run and Plain. The Layout
 * helper turns a document into strings, so two documents can be compared fragment by fragment with
 * boundaries and formats included. Tests that check error reporting run inside
 * Dialogs::ScriptedScope, so requests are recorded and not shown.
 */
#include "core/Dialogs.h"
#include "core/StyledXML.h"
#include "support/TestMain.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <memory>

using Runs = QList<styledXMLRunClass>;
// Registers the run type with the meta-type system so QFETCH can take a single styledXMLRunClass
// column as well as the Runs list columns.
Q_DECLARE_METATYPE(styledXMLRunClass)

char *toString(const styledXMLRunClass &r) {
    // QCOMPARE calls this overload when two runs differ and prints text, the b, i and u flags as
    // numbers, then f, c and s, all in one bracketed line; QTest::toString returns a heap string
    // that the test framework frees after printing.
    return QTest::toString(QStringLiteral("[%1|b%2 i%3 u%4|%5|%6|%7]")
                               .arg(r.Value, QString::number(r.b), QString::number(r.i), QString::number(r.u),
                                    r.f, r.c, QString::number(r.s)));
}

namespace {

// Builds a run field by field, so each data row states every attribute the codec is expected to
// keep or produce.
styledXMLRunClass Run(const QString &text, bool b, bool i, bool u, const QString &f, const QString &c,
                      int s) {
    styledXMLRunClass r;
    r.Value = text;
    r.b = b;
    r.i = i;
    r.u = u;
    r.f = f;
    r.c = c;
    r.s = s;
    return r;
}

// The usual unstyled run: b, i and u off, colour #000000, and Helvetica at 12 unless the caller
// names another font or size; many expected outputs rely on these exact defaults.
styledXMLRunClass Plain(const QString &text, const QString &f = QStringLiteral("Helvetica"), int s = 12) {
    return Run(text, false, false, false, f, QStringLiteral("#000000"), s);
}

// Prefix that RetrieveSTasXML is expected to put before the journal element; the node writer
// leaves it out.
const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

// Every fragment and every block boundary of a document with the attributes
// that a run carries, positions included.
QStringList Layout(const QTextDocument &doc) {
    QStringList out;
    // One string per format: the family list joined with commas, the point size, the numeric
    // weight, the italic and underline flags, and the foreground as QColor::name gives it, so
    // formats that differ in any of these give different strings.
    auto describe = [](const QTextCharFormat &f) {
        return QStringLiteral("%1/%2/w%3/i%4/u%5/%6")
            .arg(f.fontFamilies().toStringList().join(QLatin1Char(',')))
            .arg(f.fontPointSize())
            .arg(f.fontWeight())
            .arg(f.fontItalic())
            .arg(f.fontUnderline())
            .arg(f.foreground().color().name());
    };
    // Blocks are walked in order. Each block after the first adds a boundary entry at its start
    // position with the block's own char format, which is where a style set on an empty line ends
    // up. Then each fragment adds one entry with its position, length and text.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block != doc.begin())
            out << QStringLiteral("block@%1 %2").arg(block.position()).arg(describe(block.charFormat()));
        for (auto it = block.begin(); !it.atEnd(); ++it)
            out << QStringLiteral("%1+%2 '%3' %4")
                       .arg(it.fragment().position())
                       .arg(it.fragment().length())
                       .arg(it.fragment().text(), describe(it.fragment().charFormat()));
    }
    return out;
}

// Sets every attribute that Layout describes, so documents built with it compare exactly; bold
// maps to QFont::Bold and anything else to QFont::Normal.
QTextCharFormat Format(const QString &family, qreal size, bool bold, bool italic, bool underline,
                       const QColor &colour) {
    QTextCharFormat f;
    f.setFontFamilies({family});
    f.setFontPointSize(size);
    f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(italic);
    f.setFontUnderline(underline);
    f.setForeground(colour);
    return f;
}

// Several paragraphs, empty ones at the start, middle and end, and styles
// that change inside a line and on the empty lines themselves.
std::unique_ptr<QTextDocument> RichDocument() {
    // The cursor inserts each chunk at the end, so each "\n" ends a block in the format it was
    // inserted with. The result starts with an empty Helvetica line, has an empty Courier line
    // after the title, has an empty line between paragraphs, and ends with two red line ends.
    auto doc = std::make_unique<QTextDocument>();
    QTextCursor c(doc.get());
    const QTextCharFormat title = Format(QStringLiteral("Georgia"), 20, true, false, false, QColor(0, 10, 5));
    const QTextCharFormat body = Format(QStringLiteral("Helvetica"), 12, false, false, false, Qt::black);
    const QTextCharFormat red = Format(QStringLiteral("Helvetica"), 12, true, true, true, QColor(255, 0, 0));
    const QTextCharFormat small =
        Format(QStringLiteral("Courier"), 9, false, true, false, QColor(10, 0, 255));
    c.insertText(QStringLiteral("\n"), body);
    c.insertText(QStringLiteral("Chapter One\n"), title);
    c.insertText(QStringLiteral("\n"), small);
    c.insertText(QStringLiteral("It was "), body);
    c.insertText(QStringLiteral("dark"), red);
    c.insertText(QStringLiteral(" and  stormy.\n\n"), body);
    c.insertText(QStringLiteral("  indented & <odd>"), small);
    c.insertText(QStringLiteral("\n\n"), red);
    return doc;
}

} // namespace

// Each data slot feeds its test one row at a time; every test makes its own codec, so no runs
// carry over from one row to the next.
class TestStyledXML : public QObject {
    Q_OBJECT

private slots:
    // Rows for the journal writer: the runs, the journal name and the expected element without the
    // declaration.
    void journalXmlOfRuns_data() {
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("xml");
        // Attributes are expected in the order b, i, u, f, c, s, with flags written as "t" or "f".
        QTest::newRow("two runs, attributes b i u f c s")
            << Runs{Plain(QStringLiteral("Hello ")),
                    Run(QStringLiteral("world"), true, false, false, QStringLiteral("Helvetica"),
                        QStringLiteral("#FF0000"), 12)}
            << QStringLiteral("Notes")
            << QStringLiteral("<journal name=\"Notes\">"
                              "<sr b=\"f\" i=\"f\" u=\"f\" f=\"Helvetica\" c=\"#000000\" s=\"12\">Hello </sr>"
                              "<sr b=\"t\" i=\"f\" u=\"f\" f=\"Helvetica\" c=\"#FF0000\" s=\"12\">world</sr>"
                              "</journal>");
        // With no runs the writer is expected to give a self-closing journal element.
        QTest::newRow("no runs") << Runs{} << QStringLiteral("Empty")
                                 << QStringLiteral("<journal name=\"Empty\"/>");
        // An empty run is expected to leave no sr element at all, while a run with empty f and c
        // and size 0 is still written, with empty attributes.
        QTest::newRow("empty run not written")
            << Runs{Plain(QString()), Run(QStringLiteral("x"), false, true, true, QString(), QString(), 0)}
            << QStringLiteral("T")
            << QStringLiteral(
                   "<journal name=\"T\"><sr b=\"f\" i=\"t\" u=\"t\" f=\"\" c=\"\" s=\"0\">x</sr></journal>");
        // Escaping depends on where the text goes. In the name attribute, <, &, > and double
        // quotes are escaped and the apostrophe is kept. In element text, < and & are escaped and
        // double quotes stay as they are.
        QTest::newRow("markup escaped")
            << Runs{Plain(QStringLiteral("a<b & \"c\""))} << QStringLiteral("<Ann's & \"notes\">")
            << QStringLiteral("<journal name=\"&lt;Ann's &amp; &quot;notes&quot;&gt;\">"
                              "<sr b=\"f\" i=\"f\" u=\"f\" f=\"Helvetica\" c=\"#000000\" s=\"12\">"
                              "a&lt;b &amp; \"c\"</sr></journal>");
    }
    // Checks both writers on the same runs: the string form must be the declaration, the element
    // and one trailing newline, and the node form must print as the element alone.
    void journalXmlOfRuns() {
        QFETCH(Runs, runs);
        QFETCH(QString, title);
        QFETCH(QString, xml);
        styledXMLClass codec;
        codec.sr = runs;
        QCOMPARE(codec.RetrieveSTasXML(title), kDeclaration + xml + QLatin1Char('\n'));
        const XmlNode node = codec.RetrieveSTasXMLNode(title);
        QVERIFY(node);
        QCOMPARE(node.toString(), xml);
        QCOMPARE(codec.sr, runs); // writers leave the runs alone
    }

    // Rows whose runs must come back unchanged after writing and reading, text and attributes
    // alike.
    void journalXmlReadsBack_data() {
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<QString>("title");
        // Quotes, markup and the sequence "]]>" in the text, the font name and the title, plus a
        // newline in the title, must all survive the trip through the name attribute and the sr
        // text.
        QTest::newRow("quotes, markup, title")
            << Runs{Plain(QStringLiteral("<&>\"'")),
                    Run(QStringLiteral("]]>"), true, true, true, QStringLiteral("A \"b\" & <c>"),
                        QStringLiteral("#0A00FF"), 7)}
            << QStringLiteral("O'Brien's \"<&>\"\nsecond line");
        // Runs made only of blanks and line ends must come back as written, so the reader must not
        // trim or drop whitespace-only text.
        QTest::newRow("whitespace-only runs")
            << Runs{Plain(QStringLiteral(" ")), Plain(QStringLiteral("\n"), QStringLiteral("Courier")),
                    Plain(QStringLiteral("\t  \n "), QStringLiteral("Georgia"))}
            << QStringLiteral(" ");
        // Journal XML keeps carriage returns; only RunsAsRetrieved turns them into plain line
        // ends.
        QTest::newRow("line ends kept") << Runs{Plain(QStringLiteral("a\r\nb\rc\n"))} << QStringLiteral("t");
        // No runs and an empty title must read back as an empty list with an empty name.
        QTest::newRow("no runs") << Runs{} << QString();
    }
    void journalXmlReadsBack() {
        QFETCH(Runs, runs);
        QFETCH(QString, title);
        styledXMLClass writer;
        writer.sr = runs;
        const QString xml = writer.RetrieveSTasXML(title);
        styledXMLClass reader;
        // The default font "Ignored" and size 99 must not show up, because the writer puts every
        // attribute on every sr element and written values win over defaults.
        QVERIFY(reader.StoreXMLtoSR(xml, QStringLiteral("Ignored"), 99));
        QCOMPARE(reader.sr, runs);
        // The title is checked through the name attribute of the parsed root.
        QCOMPARE(XmlDocument::parse(xml).root().attribute(QStringLiteral("name")), title);
    }

    // Rows for the reader: journal text, the default font and size passed to StoreXMLtoSR, and the
    // runs it must produce.
    void reader_data() {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("font");
        QTest::addColumn<float>("size");
        QTest::addColumn<Runs>("runs");
        const QString black = QStringLiteral("#000000");
        // A missing attribute takes the given default font and size, with no face flags and the
        // colour black.
        QTest::newRow("no attributes, System 12")
            << "<journal><sr>a</sr></journal>"
            << "System" << 12.0f
            << Runs{Run(QStringLiteral("a"), false, false, false, QStringLiteral("System"), black, 12)};
        // With an empty default font and size 0, the run keeps an empty f and s 0, but the colour
        // still falls back to #000000.
        QTest::newRow("no attributes, no defaults")
            << "<journal><sr>a</sr></journal>"
            << "" << 0.0f << Runs{Run(QStringLiteral("a"), false, false, false, QString(), black, 0)};
        // Only the exact value "t" turns a flag on; "true", "1" and "T" all read as off.
        QTest::newRow("only t sets a face")
            << "<j><sr b=\"true\" i=\"1\" u=\"T\">a</sr><sr b=\"t\" i=\"t\" u=\"t\">b</sr></j>"
            << "" << 0.0f
            << Runs{Run(QStringLiteral("a"), false, false, false, QString(), black, 0),
                    Run(QStringLiteral("b"), true, true, true, QString(), black, 0)};
        // Empty f, c and s count as missing and take the defaults; a non-empty colour such as
        // "red" is kept as written.
        QTest::newRow("empty f and c take defaults")
            << "<j><sr f=\"\" c=\"\" s=\"\">a</sr><sr f=\"Georgia\" c=\"red\" s=\"14\">b</sr></j>"
            << "Sys" << 12.0f
            << Runs{Run(QStringLiteral("a"), false, false, false, QStringLiteral("Sys"), black, 12),
                    Run(QStringLiteral("b"), false, false, false, QStringLiteral("Georgia"),
                        QStringLiteral("red"), 14)};
        // Sizes are read as numbers and rounded: "14" gives 14, "14.6" gives 15 and "12pt" gives
        // 12, while an empty value or "x" gives 0 when the default is 0.
        QTest::newRow("sizes")
            << "<j><sr s=\"14\">a</sr><sr s=\"\">b</sr><sr s=\"x\">c</sr><sr s=\"14.6\">d</sr>"
               "<sr s=\"12pt\">e</sr></j>"
            << "" << 0.0f
            << Runs{Run(QStringLiteral("a"), false, false, false, QString(), black, 14),
                    Run(QStringLiteral("b"), false, false, false, QString(), black, 0),
                    Run(QStringLiteral("c"), false, false, false, QString(), black, 0),
                    Run(QStringLiteral("d"), false, false, false, QString(), black, 15),
                    Run(QStringLiteral("e"), false, false, false, QString(), black, 12)};
        // The default size is rounded as well: 10.6 becomes 11.
        QTest::newRow("default size made whole")
            << "<j><sr>a</sr></j>"
            << "" << 10.6f << Runs{Run(QStringLiteral("a"), false, false, false, QString(), black, 11)};
        // An sr with no text child, whether self-closed or closed as an empty pair, is read as one
        // line end; a lone blank and an explicit "\n" are kept as they are.
        QTest::newRow("no child is a line end; blanks kept")
            << "<j><sr/><sr></sr><sr> </sr><sr>\n</sr></j>"
            << "" << 0.0f
            << Runs{Run(QStringLiteral("\n"), false, false, false, QString(), black, 0),
                    Run(QStringLiteral("\n"), false, false, false, QString(), black, 0),
                    Run(QStringLiteral(" "), false, false, false, QString(), black, 0),
                    Run(QStringLiteral("\n"), false, false, false, QString(), black, 0)};
        // sr elements are found at any depth under any root and read in document order; other
        // elements such as version are skipped.
        QTest::newRow("any depth, any root, document order")
            << "<update><version>1.2.3</version><sr>a</sr><notes><x><sr>b</sr></x><sr>c</sr></notes></update>"
            << "" << 0.0f
            << Runs{Run(QStringLiteral("a"), false, false, false, QString(), black, 0),
                    Run(QStringLiteral("b"), false, false, false, QString(), black, 0),
                    Run(QStringLiteral("c"), false, false, false, QString(), black, 0)};
        // A document with no sr elements still reads as a success and leaves the list empty.
        QTest::newRow("no sr at all") << "<journal name=\"x\"/>"
                                      << "" << 0.0f << Runs{};
    }
    // The codec starts with a "replaced" run, so the check proves that the reader replaces the
    // list and does not append to it; the scripted dialogs prove that readable XML raises no
    // request.
    void reader() {
        QFETCH(QString, xml);
        QFETCH(QString, font);
        QFETCH(float, size);
        QFETCH(Runs, runs);
        Dialogs::ScriptedScope dialogs;
        styledXMLClass codec;
        codec.sr = {Plain(QStringLiteral("replaced"))};
        QVERIFY(codec.StoreXMLtoSR(xml, font, size));
        QCOMPARE(codec.sr, runs);
        QVERIFY(dialogs->requests().isEmpty());
    }

    // Three inputs the XML parser rejects: empty text, a root that is never closed, and text with
    // no markup.
    void unreadableXmlIsReportedAndKeepsRuns_data() {
        QTest::addColumn<QString>("xml");
        QTest::newRow("empty text") << QString();
        QTest::newRow("not closed") << QStringLiteral("<journal><sr>a</sr>");
        QTest::newRow("not XML") << QStringLiteral("Hello");
    }
    // The expected message comes from the parser's own exception, so the test depends on its
    // wording only through the prefix checked next. The codec must return false, keep the old
    // runs, and show exactly that text once, as a message box.
    void unreadableXmlIsReportedAndKeepsRuns() {
        QFETCH(QString, xml);
        QString expected;
        try {
            XmlDocument::parse(xml);
        } catch (const XmlException &e) {
            expected = e.error().longText();
        }
        // The prefix shows that each input really failed to parse, so expected is never left
        // empty.
        QVERIFY(expected.startsWith(QStringLiteral("XML Error number: ")));
        Dialogs::ScriptedScope dialogs;
        styledXMLClass codec;
        const Runs before{Plain(QStringLiteral("kept"))};
        codec.sr = before;
        QVERIFY(!codec.StoreXMLtoSR(xml, QString(), 0));
        QCOMPARE(codec.sr, before);
        QCOMPARE(dialogs->texts(), QStringList{expected});
        QCOMPARE(dialogs->requests()[0].kind, Dialogs::Request::MessageBox);
    }

    // A document with empty lines and style changes inside a line is saved into runs. It must give
    // one run per inserted chunk, line ends included, with colours in upper-case hex: QColor(0,
    // 10, 5) becomes #000A05.
    void documentRunsAndBack() {
        const auto doc = RichDocument();
        styledXMLClass codec;
        codec.SaveStyledText(*doc);
        const QString black = QStringLiteral("#000000");
        // Each expected run matches one insertText call in RichDocument; every neighbouring pair
        // of chunks differs in format, so none of them merge.
        const Runs expected{
            Run(QStringLiteral("\n"), false, false, false, QStringLiteral("Helvetica"), black, 12),
            Run(QStringLiteral("Chapter One\n"), true, false, false, QStringLiteral("Georgia"),
                QStringLiteral("#000A05"), 20),
            Run(QStringLiteral("\n"), false, true, false, QStringLiteral("Courier"),
                QStringLiteral("#0A00FF"), 9),
            Run(QStringLiteral("It was "), false, false, false, QStringLiteral("Helvetica"), black, 12),
            Run(QStringLiteral("dark"), true, true, true, QStringLiteral("Helvetica"),
                QStringLiteral("#FF0000"), 12),
            Run(QStringLiteral(" and  stormy.\n\n"), false, false, false, QStringLiteral("Helvetica"), black,
                12),
            Run(QStringLiteral("  indented & <odd>"), false, true, false, QStringLiteral("Courier"),
                QStringLiteral("#0A00FF"), 9),
            Run(QStringLiteral("\n\n"), true, true, true, QStringLiteral("Helvetica"),
                QStringLiteral("#FF0000"), 12),
        };
        QCOMPARE(codec.sr, expected);

        // Loaded as the journal window loads them, the area shows the document again.
        QWidget window;
        // The area is a child of window, which deletes it when the test returns.
        auto *area = new QTextEdit(&window);
        // Plain text, block count and the full Layout must all match, so the formats on empty
        // lines and at every boundary must come back, not only the visible text.
        LoadStyledRunsIntoArea(area, codec.RunsAsRetrieved());
        QCOMPARE(area->toPlainText(), doc->toPlainText());
        QCOMPARE(area->document()->blockCount(), doc->blockCount());
        QCOMPARE(Layout(*area->document()), Layout(*doc));

        // and through journal XML as well
        styledXMLClass stored;
        // The second path goes from runs to journal XML, back to runs with no defaults, and into
        // the same area, which must show the same layout again.
        QVERIFY(stored.StoreXMLtoSR(codec.RetrieveSTasXML(QStringLiteral("t")), QString(), 0));
        LoadStyledRunsIntoArea(area, stored.RunsAsRetrieved());
        QCOMPARE(Layout(*area->document()), Layout(*doc));
    }

    // Rows pairing one character format with the run SaveStyledText must make from it, in a
    // document whose default font is Courier 15.
    void documentFacesAndDefaults_data() {
        QTest::addColumn<QTextCharFormat>("format");
        QTest::addColumn<styledXMLRunClass>("run");
        QTextCharFormat sized;
        sized.setFontPointSize(13.6);
        QTextCharFormat coloured;
        coloured.setForeground(QColor(0, 10, 5));
        QTextCharFormat faces;
        faces.setFontWeight(QFont::Bold);
        faces.setFontItalic(true);
        faces.setFontUnderline(true);
        faces.setFontFamilies({QStringLiteral("Georgia")});
        // A format with nothing set takes its family and size from the document's default font,
        // and black as its colour.
        QTest::newRow("nothing set: the default font, black")
            << QTextCharFormat()
            << Run(QStringLiteral("x"), false, false, false, QStringLiteral("Courier"),
                   QStringLiteral("#000000"), 15);
        // The size 13.6 is rounded to 14.
        QTest::newRow("fractional size made whole")
            << sized
            << Run(QStringLiteral("x"), false, false, false, QStringLiteral("Courier"),
                   QStringLiteral("#000000"), 14);
        // The colour (0, 10, 5) is written with each channel as two upper-case hex digits:
        // #000A05.
        QTest::newRow("colour with leading zeros")
            << coloured
            << Run(QStringLiteral("x"), false, false, false, QStringLiteral("Courier"),
                   QStringLiteral("#000A05"), 15);
        // Bold, italic, underline and family set on the format override the defaults, while the
        // size still comes from the default font.
        QTest::newRow("faces and family") << faces
                                          << Run(QStringLiteral("x"), true, true, true,
                                                 QStringLiteral("Georgia"), QStringLiteral("#000000"), 15);
    }
    // Each row inserts one "x" with the row's format into a fresh document.
    void documentFacesAndDefaults() {
        QFETCH(QTextCharFormat, format);
        QFETCH(styledXMLRunClass, run);
        QTextDocument doc;
        doc.setDefaultFont(QFont(QStringLiteral("Courier"), 15));
        QTextCursor(&doc).insertText(QStringLiteral("x"), format);
        styledXMLClass codec;
        codec.SaveStyledText(doc);
        QCOMPARE(codec.sr, Runs{run});
    }

    // A U+2028 line separator inside a block becomes "\n" in the run's text and does not split the
    // run.
    void softLineBreakIsALineEnd() {
        QTextDocument doc;
        QTextCursor(&doc).insertText(QStringLiteral("a") + QChar(QChar::LineSeparator) + QStringLiteral("b"));
        styledXMLClass codec;
        codec.SaveStyledText(doc);
        QCOMPARE(codec.sr.size(), 1);
        QCOMPARE(codec.sr[0].Value, QStringLiteral("a\nb"));
    }

    // The runs a journal loads with, and the text area holds them as they
    // are: every kind of line end, soft breaks, empty runs, runs that read
    // back alike, and styles a format cannot hold as written.
    void runsAsRetrieved_data() {
        // Rows of stored runs and the runs RunsAsRetrieved must give for loading into a text area.
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<Runs>("loaded");
        const QString red = QStringLiteral("#FF0000");
        const QString black = QStringLiteral("#000000");
        QTest::newRow("none") << Runs{} << Runs{};
        // \r\n, a lone \r and each of the U+2029, U+2028, U+FDD0 and U+FDD1 characters turns into
        // one "\n"; all attributes, including an empty font and size 0, are kept.
        QTest::newRow("line ends of every kind")
            << Runs{Plain(QStringLiteral("a\r\nb\rc\n")),
                    Run(QStringView(u"\u2029d\u2028e\uFDD0f\uFDD1").toString(), true, false, false, QString(),
                        red, 0)}
            << Runs{Plain(QStringLiteral("a\nb\nc\n")),
                    Run(QStringLiteral("\nd\ne\nf\n"), true, false, false, QString(), red, 0)};
        // Empty runs are dropped and neighbours with equal attributes are joined: Plain "x", Plain
        // "y\n" and a Helvetica 12 black "z" all match Plain, giving the single run "xy\nz".
        QTest::newRow("empty runs and runs that read back alike")
            << Runs{Plain(QString()), Plain(QStringLiteral("x")), Plain(QString()),
                    Plain(QStringLiteral("y\n")),
                    Run(QStringLiteral("z"), false, false, false, QStringLiteral("Helvetica"), black, 12)}
            << Runs{Plain(QStringLiteral("xy\nz"))};
        // A named colour and an empty colour become #000000, lower-case hex becomes upper case, a
        // negative size becomes 0, and 72 is kept.
        QTest::newRow("colours and sizes a format cannot hold")
            << Runs{Run(QStringLiteral("a"), false, true, true, QStringLiteral("Georgia"),
                        QStringLiteral("red"), 0),
                    Run(QStringLiteral("b\n"), false, false, false, QString(), QStringLiteral("#00ff0a"), -3),
                    Run(QStringLiteral("\n"), true, true, true, QStringLiteral("Courier"), QString(), 72)}
            << Runs{Run(QStringLiteral("a"), false, true, true, QStringLiteral("Georgia"), black, 0),
                    Run(QStringLiteral("b\n"), false, false, false, QString(), QStringLiteral("#00FF0A"), 0),
                    Run(QStringLiteral("\n"), true, true, true, QStringLiteral("Courier"), black, 72)};
    }
    // The loaded runs must also read back unchanged from the area, once sizes left at 0 are
    // counted as 12.
    void runsAsRetrieved() {
        QFETCH(Runs, runs);
        QFETCH(Runs, loaded);
        styledXMLClass codec;
        codec.sr = runs;
        QCOMPARE(codec.RunsAsRetrieved(), loaded);
        QWidget window;
        auto *area = new QTextEdit(&window);
        LoadStyledRunsIntoArea(area, loaded);
        for (styledXMLRunClass &run : loaded)
            if (run.s == 0)
                run.s = 12; // a size left open shows as 12
        QCOMPARE(StyledRunsOf(*area->document(), false), loaded);
    }

    // Loads into an area that already holds text, is hidden and uses Baskerville 15, to check what
    // loading replaces and resets.
    void loadIntoArea() {
        QWidget window;
        auto *area = new QTextEdit(&window);
        area->setFont(QFont(QStringLiteral("Baskerville"), 15));
        area->setPlainText(QStringLiteral("old text"));
        area->hide();
        styledXMLClass codec;
        // Three runs: one with \r\n line ends and size 0, one starting with two \r\n pairs, and
        // one with no font and the colour "oops".
        codec.sr = {Run(QStringLiteral("one\r\ntwo"), true, false, false, QStringLiteral("Georgia"),
                        QStringLiteral("#FF0000"), 0),
                    Run(QStringLiteral("\r\n\r\nthree"), false, true, true, QStringLiteral("Courier"),
                        QStringLiteral("#0A00FF"), 9),
                    Run(QStringLiteral("4"), false, false, false, QString(), QStringLiteral("oops"), 0)};
        LoadStyledRunsIntoArea(area, codec.RunsAsRetrieved());

        // Each \r\n became one "\n", which gives four blocks: "one", "two", an empty one and
        // "three4".
        QCOMPARE(area->toPlainText(), QStringLiteral("one\ntwo\n\nthree4"));
        QCOMPARE(area->document()->blockCount(), 4);
        // Loading shows the area again, puts the cursor at 0 with no selection, and leaves nothing
        // to undo.
        QVERIFY(!area->isHidden());
        QCOMPARE(area->textCursor().position(), 0);
        QVERIFY(!area->textCursor().hasSelection());
        QVERIFY(!area->document()->isUndoAvailable());
        styledXMLClass shown;
        shown.SaveStyledText(*area->document());
        // Saving the area back shows the formats as displayed; the first run's size 0 also shows
        // as 12, not the area's 15.
        QCOMPARE(shown.sr, (Runs{Run(QStringLiteral("one\ntwo"), true, false, false,
                                     QStringLiteral("Georgia"), QStringLiteral("#FF0000"), 12),
                                 Run(QStringLiteral("\n\nthree"), false, true, true,
                                     QStringLiteral("Courier"), QStringLiteral("#0A00FF"), 9),
                                 // no size and no font: 12 in the area's own font; an
                                 // unreadable colour: black
                                 Run(QStringLiteral("4"), false, false, false, QStringLiteral("Baskerville"),
                                     QStringLiteral("#000000"), 12)}));
        // A journal of no runs empties the area.
        LoadStyledRunsIntoArea(area, styledXMLClass().RunsAsRetrieved());
        QVERIFY(area->document()->isEmpty());

        // A rich document shows with every boundary where it was.
        const auto rich = RichDocument();
        // LoadStyledTextIntoArea copies the document together with its formats, so Layout must
        // match boundary by boundary.
        LoadStyledTextIntoArea(area, *rich);
        QCOMPARE(Layout(*area->document()), Layout(*rich));

        // Loading an empty document empties the area and leaves it shown.
        LoadStyledTextIntoArea(area, QTextDocument());
        QVERIFY(area->document()->isEmpty());
        QVERIFY(!area->isHidden());
    }

    // Rows of runs and the span markup that RetrieveSTasHTML must put inside the article element.
    void html_data() {
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<QString>("html");
        // Each span's style lists white-space:pre-wrap, the quoted family followed by sans-serif,
        // the colour, the size in px, and then only the faces that are on.
        QTest::newRow("bold underlined")
            << Runs{Run(QStringLiteral("Hi"), true, false, true, QStringLiteral("Helvetica"),
                        QStringLiteral("#FF0000"), 14)}
            << QStringLiteral(
                   "<span style=\"white-space:pre-wrap;font-family:'Helvetica', sans-serif;color:#FF0000;"
                   "font-size:14px;font-weight:bold;text-decoration:underline;\">Hi</span>");
        // Faces follow in the order bold, italic, underline, and a plain run gets none.
        QTest::newRow("all faces in order, then a plain run")
            << Runs{Run(QStringLiteral("a"), true, true, true, QStringLiteral("Georgia"),
                        QStringLiteral("#000000"), 12),
                    Plain(QStringLiteral("b"))}
            << QStringLiteral(
                   "<span style=\"white-space:pre-wrap;font-family:'Georgia', sans-serif;color:#000000;"
                   "font-size:12px;font-weight:bold;font-style:italic;text-decoration:underline;\">a</span>"
                   "<span style=\"white-space:pre-wrap;font-family:'Helvetica', sans-serif;color:#000000;"
                   "font-size:12px;\">b</span>");
        // Size 0 and an empty font are written as they are: font-size:0px and ''.
        QTest::newRow("size 0, empty font")
            << Runs{Plain(QStringLiteral("x"), QString(), 0)}
            << QStringLiteral("<span style=\"white-space:pre-wrap;font-family:'', sans-serif;color:#000000;"
                              "font-size:0px;\">x</span>");
        // Text is escaped as markup, and both \r\n and \r become "\n".
        QTest::newRow("text as text, line ends made one")
            << Runs{Plain(QStringLiteral("a<b>&\r\nc\rd"))}
            << QStringLiteral(
                   "<span style=\"white-space:pre-wrap;font-family:'Helvetica', sans-serif;color:#000000;"
                   "font-size:12px;\">a&lt;b&gt;&amp;\nc\nd</span>");
        // Font names and colours are reduced before they reach the style: the first font name
        // keeps only "Abx" of its characters, and colours not made of # and six hex digits, such
        // as "red;background:url(x)", "#12345G" and "x123456", become #000000.
        QTest::newRow("hostile colour and font name")
            << Runs{Run(QStringLiteral("x"), false, false, false, QStringLiteral("A';}<b>\"\\x\n"),
                        QStringLiteral("red;background:url(x)"), 12),
                    Run(QStringLiteral("y"), false, false, false, QStringLiteral("B"),
                        QStringLiteral("#12345G"), 12),
                    Run(QStringLiteral("z"), false, false, false, QStringLiteral("B"),
                        QStringLiteral("x123456"), 12)}
            << QStringLiteral(
                   "<span style=\"white-space:pre-wrap;font-family:'Abx', sans-serif;color:#000000;"
                   "font-size:12px;\">x</span>"
                   "<span style=\"white-space:pre-wrap;font-family:'B', sans-serif;color:#000000;"
                   "font-size:12px;\">y</span>"
                   "<span style=\"white-space:pre-wrap;font-family:'B', sans-serif;color:#000000;"
                   "font-size:12px;\">z</span>");
        // The foundry tag is removed, as FontFamilyName does below.
        QTest::newRow("font named with its foundry: the family alone")
            << Runs{Run(QStringLiteral("x"), false, false, false, QStringLiteral("Nimbus Sans [URW ]"),
                        QStringLiteral("#000000"), 12)}
            << QStringLiteral("<span style=\"white-space:pre-wrap;font-family:'Nimbus Sans', "
                              "sans-serif;color:#000000;font-size:12px;\">x</span>");
        // A valid lower-case colour passes through without a change of case, unlike in
        // RunsAsRetrieved, which makes it upper case.
        QTest::newRow("lower-case colour kept")
            << Runs{Run(QStringLiteral("x"), false, false, false, QStringLiteral("B"),
                        QStringLiteral("#ff00aa"), 12)}
            << QStringLiteral("<span style=\"white-space:pre-wrap;font-family:'B', "
                              "sans-serif;color:#ff00aa;font-size:12px;\">x</span>");
    }
    void html() {
        QFETCH(Runs, runs);
        QFETCH(QString, html);
        styledXMLClass codec;
        codec.sr = runs;
        // The title goes into the article's title attribute, with its double quotes escaped.
        const XmlNode article = codec.RetrieveSTasHTML(QStringLiteral("My \"notes\""));
        QVERIFY(article);
        QCOMPARE(article.toString(), QStringLiteral("<article title=\"My &quot;notes&quot;\">") + html +
                                         QStringLiteral("</article>"));
    }

    // Rows of full font names and the family FontFamilyName must return.
    void fontFamilyName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        // A trailing bracketed tag after a blank is removed, together with any blanks inside the
        // tag.
        QTest::newRow("foundry tag") << "URW Gothic [urw]"
                                     << "URW Gothic";
        QTest::newRow("tag with a blank") << "Nimbus Sans [URW ]"
                                          << "Nimbus Sans";
        QTest::newRow("no tag") << "DejaVu Sans"
                                << "DejaVu Sans";
        // A bracket pair that is not at the end comes back unchanged, and so does a name made only
        // of a tag.
        QTest::newRow("bracket inside the name") << "Odd [1] Mono"
                                                 << "Odd [1] Mono";
        QTest::newRow("nothing but a tag") << "[urw]"
                                           << "[urw]";
        QTest::newRow("empty") << ""
                               << "";
    }
    void fontFamilyName() {
        QFETCH(QString, name);
        QFETCH(QString, family);
        QCOMPARE(FontFamilyName(name), family);
    }

    // With no runs the article element is self-closing.
    void htmlOfNoRuns() {
        styledXMLClass codec;
        QCOMPARE(codec.RetrieveSTasHTML(QStringLiteral("reference")).toString(),
                 QStringLiteral("<article title=\"reference\"/>"));
    }
};

// QM_TEST_MAIN supplies main for this class; the moc include that follows is needed because
// Q_OBJECT is declared in a .cpp file.
QM_TEST_MAIN(TestStyledXML)
#include "tst_styledxml.moc"
