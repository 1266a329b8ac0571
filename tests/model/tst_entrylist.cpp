// The data entry window's game data without the window: rows built from a
// character document or a definition, the edits, and the document written
// back; and what the window opens with, read through the stores.

#include "model/document/EntryList.h"
#include "model/store/CharacterDataStore.h"
#include "model/store/LibraryStores.h"
#include "support/ModelTestMain.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

namespace {

// The key under which readSources and readFailures store and look up the character document; its
// name and campaign match those in Heading.
const CharacterKey Ann{.name = QStringLiteral("Ann"), .campaign = QStringLiteral("North")};
// The heading every written document here starts with; written() cuts off exactly this name, game
// system, type and campaign, so a field changed here must also change in that head.
const CharacterHeading Heading{.name = QStringLiteral("Ann"),
                               .gameSystem = QStringLiteral("Runes"),
                               .type = QStringLiteral("Hero"),
                               .campaign = QStringLiteral("North")};

// Each row as kind:label=value[name/type/symbol/block/flags].
QStringList describe(const EntryList &list) {
    // One string per row, in list order, so a failed QCOMPARE shows which row and which field
    // differ instead of only that two lists differ.
    QStringList out;
    for (const EntryRow &row : list) {
        // A row that is neither a BlockStart nor an entry is written as "end", so any other kind
        // of row would also show up as an end row.
        const char *kind = row.kind == EntryRow::BlockStart ? "start" : row.isEntry() ? "entry" : "end";
        QString flags;
        // Letters are added in the fixed order n, r, q, s; a row that is renamable and repeatable,
        // like Wounds in kDocument, gives "nr", never "rn".
        for (auto [on, letter] : {std::pair{row.renamable, 'n'}, std::pair{row.repeatable, 'r'},
                                  std::pair{row.quickEdit, 'q'}, std::pair{row.summary, 's'}})
            if (on)
                flags += QLatin1Char(letter);
        // The multi-argument arg replaces all eight markers in one pass, so a "%1" inside a label
        // or value is kept as text and not substituted again.
        out << QStringLiteral("%1:%2=%3[%4/%5/%6/%7/%8]")
                   .arg(QLatin1String(kind), row.label, row.value, row.name, row.type, row.symbol, row.block,
                        flags);
    }
    return out;
}

// Writes the rows into an empty document under Heading and returns only what follows the heading,
// so the expected strings hold only the blocks and the closing root tag.
QString written(const EntryList &list) {
    XmlDocument document;
    list.writeDocument(document, Heading);
    const QString text = document.toString();
    // This must match the writer's output character for character, the XML declaration and its
    // newline included; the four fields come from Heading.
    const QString head =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<character><name>Ann</name>"
                       "<gamesystem>Runes</gamesystem><type>Hero</type><campaign>North"
                       "</campaign>");
    // When the head differs, the whole text is returned, so the comparison fails and prints the
    // full document.
    return text.startsWith(head) ? text.mid(head.size()) : text;
}

// A document with the cases the row builder must handle: an upper-case "Y" flag, an element that
// is not data between entries, an empty "renamed", element markup inside a value, a second block
// "A" inside an unknown element with a newline in its value, and a datablock with no name.
const char *const kDocument =
    "<character><name>Ann</name><datablock name=\"A\">"
    "<data name=\"Wounds\" renamed=\"Scars\" renamable=\"Y\" type=\"tally\" repeatable=\"y\" "
    "symbol=\"|\">|||</data><note>skipped</note>"
    "<data name=\"Skill\" renamed=\"\" renamable=\"y\" quickedit=\"y\" c_summary=\"y\"><b>x</b>y</data>"
    "</datablock><other><datablock name=\"A\"><data name=\"Wounds\" repeatable=\"y\">a\nb</data>"
    "</datablock></other><datablock/></character>";

using QmTest::run;

// The rows of the text as parsed whole, or the parser's refusal.
QStringList parsedRows(const QString &text) {
    // The refusal becomes a one-line result, so a text the parser refuses can be compared like
    // rows, message included.
    try {
        return describe(EntryList::fromCharacter(XmlDocument::parse(text)));
    } catch (const XmlException &e) {
        return {QStringLiteral("refused: ") + e.error().longText()};
    }
}

// The rows fromCharacterText gives, or its refusal, in the words of parsedRows.
QStringList textRows(const QString &text) {
    // fromCharacterText's refusal is put in the same words as parsedRows, so the two results
    // compare equal only if both refuse with the same long text or both give the same rows.
    try {
        return describe(EntryList::fromCharacterText(text));
    } catch (const XmlException &e) {
        return {QStringLiteral("refused: ") + e.error().longText()};
    }
}

// Whether the entry rows of `list` are every "data" element of `text`, each
// with a name, as the parser counts them.
bool rowsAreEveryData(const QString &text, const EntryList &list) {
    // Counts only entry rows; start and end rows stand for datablocks, not data elements.
    const auto entries =
        std::count_if(list.begin(), list.end(), [](const EntryRow &row) { return row.isEntry(); });
    // Parses the text again on its own; it is only called after the text was read without a
    // refusal, so the parse here is expected not to throw.
    const XmlDocument document = XmlDocument::parse(text);
    // Both counts must equal the entries. A data element without a name would make the first count
    // larger than the second, and one not made into a row would make both larger than the entries.
    return document.xpath(QStringLiteral("//data")).size() == entries &&
           document.xpath(QStringLiteral("//data[@name]")).size() == entries;
}

// The rows of the entries named `name`, walked here.
QList<int> namedRows(const EntryList &list, const QString &name) {
    // Found by walking the rows, independent of instanceRows, so it can serve as the reference
    // that instanceRows is checked against.
    QList<int> rows;
    for (int r = 0; r < list.size(); ++r)
        if (list.at(r).isEntry() && list.at(r).name == name)
            rows.append(r);
    return rows;
}

QString inCharacter(const char *blocks) {
    return QStringLiteral("<character><name>Ann</name>") + QString::fromUtf8(blocks) +
           QStringLiteral("</character>");
}

// A value inside `depth` elements in all, the root and its block included.
QString nested(int depth) {
    // The root, the datablock and the data element take three of the levels. For example,
    // nested(200) puts the value inside 197 x elements, and nested(201) inside 198.
    const int inner = depth - 3;
    const QString blocks = QStringLiteral("<datablock><data name=\"a\">") +
                           QStringLiteral("<x>").repeated(inner) + QStringLiteral("v") +
                           QStringLiteral("</x>").repeated(inner) + QStringLiteral("</data></datablock>");
    // The blocks string is turned back into UTF-8 only because inCharacter takes a char pointer;
    // it contains nothing beyond ASCII.
    return inCharacter(blocks.toUtf8().constData());
}

// A document of one long value, `over` characters past the length the
// reader takes.
QString bigText(int over) {
    // A document whose only data element is empty, so the inserted characters become its whole
    // value.
    const QString shell = inCharacter("<datablock><data name=\"a\"></data></datablock>");
    // Inserting just before the close tag puts the characters inside the data element.
    const qsizetype at = shell.indexOf(QStringLiteral("</data>"));
    // The fill is sized so that the whole document is MaxStoredBytes / 3 + over characters long:
    // over 0 gives exactly that length and over 1 gives one character more.
    return QString(shell).insert(at,
                                 QString(Xml::MaxStoredBytes / 3 + over - shell.size(), QLatin1Char('v')));
}

} // namespace

// Tests of EntryList, SavedDocument and ReadEntrySources, each slot run against a fresh database.
class TestEntryList : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before each test function, so no stored row or dropped table carries over
    // from one test to the next.
    void init() { QmTest::useFreshDatabase(); }

    // Every block of the document in order, nested ones included, each
    // with its own data children only; written back block by block.
    void characterRoundTrip() {
        // The rows come from a parsed document, so what is checked here is the row builder and the
        // writer, not the text reader.
        const EntryList list = EntryList::fromCharacter(XmlDocument::parse(QString::fromLatin1(kDocument)));
        // Rows follow document order, and the block inside the unknown element is read too. The
        // note is skipped. An empty "renamed" falls back to the name as the label. "Y" counts as
        // set. The Skill value reads empty because its text holds a b element. The unnamed
        // datablock gives a start row with an empty label.
        QCOMPARE(describe(list), (QStringList{
                                     "start:A=[////]",
                                     "entry:Scars=|||[Wounds/tally/|/A/nr]",
                                     "entry:Skill=[Skill///A/nqs]",
                                     "end:=[////]",
                                     "start:A=[////]",
                                     "entry:Wounds=a\nb[Wounds///A/r]",
                                     "end:=[////]",
                                     "start:=[////]",
                                     "end:=[////]",
                                 }));
        // The writer lower-cases flags and always writes a type, even an empty one. It writes name
        // and renamed only for renamable rows, so the second Wounds has none. The nested block
        // becomes a sibling without its wrapper, an unnamed block gets name="", and the text ends
        // with a newline after the root.
        QCOMPARE(
            written(list),
            QStringLiteral("<datablock name=\"A\"><data name=\"Wounds\" renamed=\"Scars\" renamable=\"y\" "
                           "type=\"tally\" repeatable=\"y\" symbol=\"|\">|||</data><data name=\"Skill\" "
                           "renamed=\"Skill\" renamable=\"y\" type=\"\" quickedit=\"y\" c_summary=\"y\">"
                           "</data></datablock><datablock name=\"A\"><data name=\"Wounds\" type=\"\" "
                           "repeatable=\"y\">a\nb</data></datablock><datablock name=\"\"/></character>\n"));
        // Read back, the written document gives the same rows.
        XmlDocument document;
        // Writes again into a fresh document, because written() returns only the tail and the full
        // text is needed to parse.
        list.writeDocument(document, Heading);
        // Reading the written document back gives the same rows, even though the written text
        // differs from kDocument.
        QCOMPARE(describe(EntryList::fromCharacter(XmlDocument::parse(document.toString()))), describe(list));
    }

    // A stored text read straight into rows gives what the parser gives;
    // what the reader does not take is parsed, or refused as the parser
    // refuses it.
    void readFromText_data() {
        // Each row holds a character text and whether fromPlainCharacterText must take it without
        // the parser.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withoutParser");
        // Cases the plain reader must take itself; its rows are then compared with the parser's.
        const auto plain = [](const char *name, const QString &text) { QTest::newRow(name) << text << true; };
        // Cases the plain reader must decline; fromCharacterText must still give what the parser
        // gives, whether rows or a refusal.
        const auto parsed = [](const char *name, const QString &text) {
            QTest::newRow(name) << text << false;
        };

        // The program's own writing is tested with a label and value full of characters it must
        // escape: an ampersand, angle brackets, quotes, a tab, CR LF and a character outside the
        // first plane.
        EntryList own = EntryList::fromCharacter(XmlDocument::parse(QString::fromLatin1(kDocument)));
        own.setEntry(1, QStringLiteral("Scars & <\"burns\">"),
                     QStringLiteral("a\tb\r\nc & <d> \"e\"\U0001F600"));
        // documentText gives the whole stored form, heading included, just as a save would keep
        // it.
        plain("the program's own", own.documentText(Heading));
        plain("another window's", QString::fromLatin1(kDocument));
        plain("attributes absent", inCharacter("<datablock><data/><data name=\"a\"/></datablock>"));
        plain("attributes present and empty",
              inCharacter("<datablock name=\"\"><data name=\"\" renamed=\"\" type=\"\" symbol=\"\" "
                          "renamable=\"\"/></datablock>"));
        // Only "renamable" here is upper-case; "yes" and "n" are also given, and an unknown
        // attribute is set, so every flag reading is checked against the parser.
        plain("flags in either case or not set",
              inCharacter("<datablock name='B'><data name='a' renamable='Y' repeatable='yes' quickedit='n' "
                          "c_summary='y' other='y'/></datablock>"));
        plain("quotes and white space around the equals sign",
              inCharacter("<datablock  name = 'B' ><data name =\"a\"\ttype= 'x' >v</data ></datablock >"));
        plain("white space characters in attribute values",
              inCharacter(
                  "<datablock name=\"a\tb\nc\"><data name=\"x&#9;y&#10;z\" renamed=\" r \"/></datablock>"));
        // Decimal, hexadecimal and predefined references, among them the highest code point and a
        // reference with a leading zero, in attributes and in text, plus a ]]&gt; that must not be
        // taken as a CDATA end.
        plain(
            "predefined and character references",
            inCharacter("<datablock name=\"&lt;&amp;&gt;\"><data name=\"&quot;&apos;&#38;\" "
                        "renamed=\"&#x1F600;&#0065;\">&lt;a&gt; &amp;&#13;&#x10FFFF;&apos;&quot;]]&gt;</data>"
                        "</datablock>"));
        plain("characters beyond the first plane", inCharacter("<datablock name=\"\U0001F600\"><data "
                                                               "name=\"a\">\U0001F600x</data></datablock>"));
        // CDATA cases differ only in where the section falls, so the rows show whether the reader
        // joins sections and text the way the parser does.
        plain("a CDATA section first",
              inCharacter("<datablock><data name=\"a\"><![CDATA[<b>&amp;]]>after</data></datablock>"));
        plain("CDATA sections that follow each other",
              inCharacter("<datablock><data name=\"a\"><![CDATA[x]]><![CDATA[]]><![CDATA[y]]>z</data>"
                          "</datablock>"));
        plain("an empty CDATA section first",
              inCharacter("<datablock><data name=\"a\"><![CDATA[]]>text</data></datablock>"));
        plain("text before a CDATA section",
              inCharacter("<datablock><data name=\"a\">t<![CDATA[x]]></data></datablock>"));
        // Comments before and after the root, empty comments, and one whose text starts with a
        // hyphen.
        plain("comments",
              QStringLiteral("<?xml version=\"1.0\"?><!-- a -->\n<character><!----><datablock "
                             "name=\"B\"><!--x--><data name=\"a\"><!--->c--></data><data "
                             "name=\"b\">t<!--c--></data><data name=\"c\"><!----></data></datablock>"
                             "</character><!--after-->\n"));
        // Values made only of white space, and one whose text is split by an x element.
        plain("white space only",
              inCharacter("<datablock name=\"B\">\n  <data name=\"a\">  \n </data>\n <data name=\"b\"> "
                          "<x/>v</data><data name=\"c\"></data></datablock>"));
        plain("blocks without entries",
              inCharacter("<datablock name=\"E\"/><datablock name=\"F\"></datablock><datablock/>"));
        // Entries inside unknown elements, a data element inside another, a data element directly
        // under the root, and a block after all of them, so the rows show which data elements the
        // reader takes as entries.
        plain("unknown elements",
              inCharacter(
                  "<other a=\"1\"><datablock name=\"In\"><data name=\"a\"><x>1</x>2</data><x><data "
                  "name=\"not\"/></x><data name=\"b\"><data name=\"c\"/></data></datablock></other>"
                  "<data name=\"loose\"/><datablock name=\"After\"><data name=\"e\">3</data></datablock>"));
        // U+FEFF written as a character and as a reference, at the start of a block name, a
        // renamed value, a text and a name.
        plain(
            "a text, a value and a name that begin with U+FEFF",
            inCharacter("<datablock name=\"\uFEFFB\"><data name=\"a\" renamed=\"\uFEFF\">\uFEFF\uFEFFv</data>"
                        "<data name=\"\uFEFF\">&#xFEFF;</data></datablock>"));
        // Exactly the depth the reader still takes; one level more, nested(201) below, must be
        // declined.
        plain("nesting to the reader's own bound", nested(200));
        // Exactly the longest text the reader takes; bigText(1) below must be declined.
        plain("a text to the size bound", bigText(0));
        // The root itself is a datablock; whatever rows that gives, they must be the parser's.
        plain("a block as the root",
              QStringLiteral("<datablock name=\"R\"><data name=\"a\">1</data></datablock>"));
        plain("no blocks", QStringLiteral("<character/>"));

        // From here on, the reader must decline every text; the comparison still needs the same
        // rows or the same refusal from fromCharacterText.
        parsed(
            "a block within a block",
            inCharacter("<datablock name=\"Out\"><data name=\"a\"><datablock name=\"In\"><data name=\"d\">1"
                        "</data></datablock>2</data><data name=\"b\"/></datablock>"));
        parsed("a document type and its entity",
               QStringLiteral("<!DOCTYPE character [<!ENTITY e \"ent\">]><character><datablock><data "
                              "name=\"&e;\">&e;</data></datablock></character>"));
        parsed("a namespace", inCharacter("<datablock xmlns=\"urn:x\"><data name=\"a\"/></datablock>"));
        parsed("a prefixed element",
               inCharacter("<datablock xmlns:q=\"urn:x\"><q:data name=\"a\">1</q:data></datablock>"));
        parsed("a processing instruction",
               inCharacter("<datablock><data name=\"a\"><?pi x?>1</data></datablock>"));
        parsed("another declaration", QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") +
                                          inCharacter("<datablock><data name=\"a\">1</data></datablock>"));
        // A byte-order mark before the root is left to the parser, while U+FEFF inside the
        // document, in the case above, is read plainly.
        parsed("a byte-order mark", QStringLiteral("\uFEFF") + inCharacter("<datablock/>"));
        // Line ends with CR are left to the parser, both in an attribute value and in text.
        parsed("carriage returns",
               inCharacter("<datablock name=\"a\rb\"><data name=\"a\">1\r\n2\r3</data></datablock>"));
        parsed("characters XML cannot hold",
               inCharacter("<datablock><data name=\"a\x01\">1\x02\uFFFF</data></datablock>"));
        parsed("U+FFFE",
               inCharacter("<datablock name=\"\uFFFE\"><data name=\"a\">\uFFFE</data></datablock>"));
        parsed("a reference to U+FFFE",
               inCharacter("<datablock><data name=\"a\">&#xFFFE;</data></datablock>"));
        parsed("nesting past the reader's bound", nested(201));
        // nested(257) goes past the parser's own bound too, so both results there are expected to
        // be the same refusal.
        parsed("nesting past the parser's bound", nested(257));
        parsed("a text just past the size bound", bigText(1));
        parsed("a name beyond ASCII", inCharacter("<datablock><d\u00E4ta/><data name=\"a\"/></datablock>"));
        // The same reference with one leading zero is taken above; eight digits are left to the
        // parser.
        parsed("a long character reference",
               inCharacter("<datablock><data name=\"a\">&#00000065;</data></datablock>"));

        // The texts from here on are not well-formed, so the parser refuses them and
        // fromCharacterText must give its refusal.
        parsed("no root", QStringLiteral("<?xml version=\"1.0\"?>\n"));
        parsed("unclosed", QStringLiteral("<character><datablock>"));
        parsed("mismatched tags", inCharacter("<datablock></data>"));
        parsed("two roots", QStringLiteral("<character/><character/>"));
        parsed("text after the root", QStringLiteral("<character/>x"));
        parsed("a repeated attribute", inCharacter("<datablock name=\"a\" name=\"b\"/>"));
        parsed("attributes run together", inCharacter("<datablock name=\"a\"type=\"b\"/>"));
        parsed("a less-than sign in a value", inCharacter("<datablock name=\"a<b\"/>"));
        parsed("an undeclared entity", inCharacter("<datablock><data name=\"a\">&nbsp;</data></datablock>"));
        parsed("a reference to no character",
               inCharacter("<datablock><data name=\"a\">&#0;</data></datablock>"));
        parsed("an upper-case hexadecimal mark",
               inCharacter("<datablock><data name=\"a\">&#X41;</data></datablock>"));
        parsed("a CDATA end in text", inCharacter("<datablock><data name=\"a\">]]></data></datablock>"));
        parsed("two hyphens in a comment", inCharacter("<!-- a -- b -->"));
    }
    // Runs once for each row of readFromText_data.
    void readFromText() {
        QFETCH(QString, text);
        QFETCH(bool, withoutParser);
        bool everyData = false;
        // A declined text gives no value; everyData is checked only when the reader took the text.
        const std::optional<EntryList> read = EntryList::fromPlainCharacterText(text, &everyData);
        // The reader takes a text exactly when the data row says it must.
        QCOMPARE(read.has_value(), withoutParser);
        // Checked for every row, so fromCharacterText must give the parser's rows or its refusal
        // message whichever way it reads.
        QCOMPARE(textRows(text), parsedRows(text));
        // everyData must say whether every data element became a named entry row, as
        // rowsAreEveryData counts them.
        if (read)
            QCOMPARE(everyData, rowsAreEveryData(text, *read));
    }

    // U+FEFF at the start of a text or a value is a character of it, on
    // either path.
    void leadingFeffKept() {
        // One block with a U+FEFF at the start of the block name, as the whole renamed value, and
        // before the entry text.
        const QString text = inCharacter(
            "<datablock name=\"\uFEFFB\"><data name=\"a\" renamed=\"\uFEFF\">\uFEFFv</data></datablock>");
        // The parsed path and the plain reader are both checked, because a reader that dropped a
        // leading byte-order mark would differ here.
        const EntryList parsed = EntryList::fromCharacter(XmlDocument::parse(text));
        const std::optional<EntryList> read = EntryList::fromPlainCharacterText(text);
        QVERIFY(read);
        // Row 0 is the block start and row 1 is the only entry, on both lists.
        for (const EntryList &list : {parsed, *read}) {
            QCOMPARE(list.at(0).label, QStringLiteral("\uFEFFB"));
            QCOMPARE(list.at(1).label, QStringLiteral("\uFEFF"));
            QCOMPARE(list.at(1).value, QStringLiteral("\uFEFFv"));
        }
    }

    // Random documents of blocks, entries and other elements with every
    // kind of content, some of them then broken: whatever the reader takes
    // it reads as the parser does, and it takes every one the parser takes.
    void readFromTextGenerated() {
        // A fixed seed, so every run builds the same 2000 documents and a failure can be repeated.
        QRandomGenerator random(20260115);
        // Picks one element of a list uniformly; each call moves the generator on, so the order of
        // calls decides every document.
        const auto pick = [&](const QStringList &from) { return from.at(int(random.bounded(from.size()))); };
        const QStringList names{"name",       "renamed",   "type",      "symbol", "renamable",
                                "repeatable", "quickedit", "c_summary", "other"};
        const QStringList values{"", "y", "Y", "n", "a b", "x&amp;y", "&#9;t\tu\nv", "&lt;&#x263A;&gt;", "'"};
        const QStringList texts{"", " ", "\n ", "v", "a&amp;b", "&#65;&#x1F600;", "]]&gt;", "\u00E9"};
        // "data" is listed twice, so about half the drawn elements are entries.
        const QStringList elements{"datablock", "data", "data", "x"};
        // Blocks within blocks, which the program never writes, are the parser's.
        std::function<QString(int, bool)> element = [&](int depth, bool inBlock) {
            QString name = pick(elements);
            // Redrawing keeps datablocks out of datablocks, because those are left to the parser
            // and would stop the reader from taking the text.
            while (inBlock && name == QStringLiteral("datablock"))
                name = pick(elements);
            QString out = QLatin1Char('<') + name;
            QStringList used;
            // Draws up to three attributes. A repeated name is skipped rather than redrawn, so an
            // element may get fewer, and a duplicate attribute only comes from the breaks.
            for (int n = int(random.bounded(4)); n > 0; --n) {
                const QString attribute = pick(names);
                if (used.contains(attribute))
                    continue;
                used << attribute;
                const QString quote = random.bounded(2) ? QStringLiteral("\"") : QStringLiteral("'");
                const QString value = pick(values);
                // A value equal to the quote around it, the lone apostrophe in single quotes,
                // would end the value early, so it is written empty instead.
                out += QLatin1Char(' ') + attribute + QLatin1Char('=') + quote +
                       (value == quote ? QString() : value) + quote;
            }
            // About one element in four is self-closing, with no content.
            if (random.bounded(4) == 0)
                return out + QStringLiteral("/>");
            out += QLatin1Char('>');
            for (int n = int(random.bounded(4)); n > 0; --n) {
                // From depth 4 on, only four kinds of content can be drawn, so no child element is
                // added and the recursion stops.
                switch (random.bounded(depth < 4 ? 5 : 4)) {
                case 0:
                case 1:
                    out += pick(texts);
                    break;
                case 2:
                    // The text in a CDATA section is a raw string here, so a reference in it stays
                    // as written, and "]]&gt;" stays as is.
                    out += QStringLiteral("<![CDATA[") + pick(texts) + QStringLiteral("]]>");
                    break;
                case 3:
                    out += QStringLiteral("<!--") + pick(texts) + QStringLiteral("-->");
                    break;
                default:
                    // A child is inside a block once any ancestor, this element included, is a
                    // datablock.
                    out += element(depth + 1, inBlock || name == QStringLiteral("datablock"));
                }
            }
            return out + QStringLiteral("</") + name + QLatin1Char('>');
        };
        // Fragments inserted at a random place to break a document. Most make it ill-formed,
        // though one can also land inside a comment or CDATA section, where it stays well-formed.
        const QStringList breaks{"<", "&", "]]>", "&nope;", "<!-- -- -->", "</x>", "\"", "<x a='1' a='2'/>"};
        int taken = 0;
        int wellFormed = 0;
        // Each read shares the texts of the one before where they are alike.
        EntryList like;
        for (int i = 0; i < 2000; ++i) {
            // Two top-level elements under the root, each of which may be a block, an entry or an
            // unknown element.
            QString text = QStringLiteral("<character>") + element(0, false) + element(0, false) +
                           QStringLiteral("</character>");
            // About one document in five gets a break.
            if (random.bounded(5) == 0)
                text.insert(random.bounded(text.size()), pick(breaks));
            const QStringList parsed = parsedRows(text);
            bool everyData = false;
            const std::optional<EntryList> read = EntryList::fromPlainCharacterText(text, &everyData, &like);
            // An empty result means the parser accepted a document with no rows, so that counts as
            // well-formed too.
            if (parsed.isEmpty() || !parsed.constFirst().startsWith(QStringLiteral("refused: ")))
                ++wellFormed;
            // A declined text is not compared here, because readFromText already checks the
            // fallback path against the parser.
            if (!read)
                continue;
            ++taken;
            // Rows and parse results are compared as whole lists, so a refusal would never match
            // rows.
            QCOMPARE(describe(*read), parsed);
            QCOMPARE(everyData, rowsAreEveryData(text, *read));
            // Only taken reads become the next list to share with.
            like = *read;
        }
        // Every taken text matched the parser's rows, so counts that are equal mean the reader
        // declined no text the parser accepts.
        QCOMPARE(taken, wellFormed);
    }

    // A definition gives names as labels and no values: its text and any
    // "renamed" are not the character's.
    void definitionRows() {
        // The renamed value, the type and the text 12 are all set, so the rows show which of them
        // a definition passes on. The datablock under referenceblock must give no rows.
        const EntryList list = EntryList::fromDefinition(XmlDocument::parse(QStringLiteral(
            "<gsystem><datablock name=\"S\"><data name=\"Str\" renamed=\"x\" type=\"n\">12</data></datablock>"
            "<referenceblock><datablock name=\"Not\"/></referenceblock></gsystem>")));
        // The label is the name, the type is kept, the value is empty and no flags are set.
        QCOMPARE(describe(list), (QStringList{"start:S=[////]", "entry:Str=[Str/n//S/]", "end:=[////]"}));
        // A root other than gsystem gives no rows, even with a datablock under it.
        QVERIFY(EntryList::fromDefinition(XmlDocument::parse(QStringLiteral("<other><datablock/></other>")))
                    .isEmpty());
        // Here only a lower-case "y" counts and data outside a datablock is found too: b with "Y"
        // is left out, c under x is included.
        QCOMPARE(
            RepeatableEntries(XmlDocument::parse(QStringLiteral(
                "<gsystem><datablock><data name=\"a\" repeatable=\"y\"/><data name=\"b\" repeatable=\"Y\"/>"
                "</datablock><x><data name=\"c\" repeatable=\"y\"/></x></gsystem>"))),
            (QStringList{"a", "c"}));
    }

    // Rows 0 start, 1 x, 2 y, 3 end, 4 start, 5 z, 6 end.
    void moveRule_data() {
        // The rows are those listed above this function, built in moveRule from two blocks named
        // A.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("within the block") << 1 << 2 << true;
        QTest::newRow("up within the block") << 2 << 1 << true;
        QTest::newRow("onto the start row") << 1 << 0 << false;
        QTest::newRow("onto the end row") << 2 << 3 << false;
        QTest::newRow("into the next block") << 1 << 5 << false;
        // Only entry rows can be moved; a start row or an end row never moves, whatever the
        // target.
        QTest::newRow("a block row") << 0 << 1 << false;
        QTest::newRow("an end row") << 3 << 2 << false;
        QTest::newRow("no row") << -1 << 1 << false;
        // Moving an entry onto its own row is allowed, even when it is the only entry in its
        // block.
        QTest::newRow("alone in its block") << 5 << 5 << true;
    }
    // Runs once for each row of moveRule_data.
    void moveRule() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, allowed);
        // Both blocks share the name A, so only the row positions, not the block names, keep z
        // apart from x and y.
        const EntryList list = EntryList::fromCharacter(XmlDocument::parse(
            QStringLiteral("<character><datablock name=\"A\"><data name=\"x\"/><data name=\"y\"/></datablock>"
                           "<datablock name=\"A\"><data name=\"z\"/></datablock></character>")));
        // canMove only answers; the list is const, so nothing is moved here.
        QCOMPARE(list.canMove(from, to), allowed);
    }

    void edits() {
        EntryList list = EntryList::fromCharacter(XmlDocument::parse(QString::fromLatin1(kDocument)));
        // A new instance follows the last one, flags copied, label and value fresh.
        QCOMPARE(list.addInstance(QStringLiteral("Wounds")), 6);
        // The repeatable flag comes from the last instance. Label and value start fresh: the label
        // is the name and the value is empty.
        QCOMPARE(describe(list).at(6), QStringLiteral("entry:Wounds=[Wounds///A/r]"));
        // A name with no instance gives -1 and adds no row, so the size is 9 + 1 = 10.
        QCOMPARE(list.addInstance(QStringLiteral("Nothing")), -1);
        QCOMPARE(list.size(), 10);

        QVERIFY(list.setEntry(1, QStringLiteral("Old scars"), QStringLiteral("|")));
        // setEntry refuses a block start row and a row out of range, and leaves the block's label
        // as it was.
        QVERIFY(!list.setEntry(0, QStringLiteral("block"), QString()));
        QVERIFY(!list.setEntry(99, QString(), QString()));
        QCOMPARE(list.at(0).label, QStringLiteral("A"));

        QVERIFY(!list.removeEntry(3)); // an end row stays
        // Row 5 is the original second Wounds, not the added one; that leaves 9 rows.
        QVERIFY(list.removeEntry(5));
        QCOMPARE(list.size(), 9);
        // Moving row 1 to row 2 swaps the two entries of the first block.
        list.move(1, 2);
        QCOMPARE(describe(list).mid(1, 2),
                 (QStringList{"entry:Skill=[Skill///A/nqs]", "entry:Old scars=|[Wounds/tally/|/A/nr]"}));
    }

    // A save after entries' labels or values were set writes those elements
    // again into the text it kept; the text is the one the rows give,
    // however many saves follow, and any other change writes it whole.
    void rewrittenAfterEdits() {
        EntryList list = EntryList::fromCharacter(XmlDocument::parse(QString::fromLatin1(kDocument)));
        // A fresh SavedDocument has no kept text, so its first rewrite must be the whole document.
        SavedDocument saved = SavedDocument().rewritten(list, Heading);
        QCOMPARE(saved.toString(), list.documentText(Heading));
        // A null answer from changedEntries becomes {-1}, so a comparison with any list of rows
        // fails and shows the null case.
        const auto changed = [](const EntryList &from, const EntryList &to) {
            return from.changedEntries(to).value_or(QList<int>{-1});
        };
        const auto edit = [&](int row, const QString &label, const QString &value) {
            // Kept so changedEntries can compare the list before and after the single edit.
            const EntryList previous = list;
            QVERIFY(list.setEntry(row, label, value));
            // Exactly the edited row is reported as changed, so the next rewrite can write that
            // element again into the kept text.
            QCOMPARE(changed(previous, list), QList<int>{row});
            // Each rewrite starts from the text the previous one kept, so any error would carry
            // into later saves.
            saved = saved.rewritten(list, Heading);
            QCOMPARE(saved.toString(), list.documentText(Heading));
        };
        edit(1, QStringLiteral("Scars & <burns>"), QStringLiteral("||||"));
        // The value holds quotes, a newline, a CR and a tab, which the rewritten element must
        // escape the way documentText does.
        edit(5, QStringLiteral("Wounds"), QStringLiteral("a \"long\"\nvalue\r\tand more"));
        edit(2, QStringLiteral("Skill"), QStringLiteral("z"));
        // An empty value must write the same element as a whole write of an empty entry.
        edit(2, QStringLiteral("Skill"), QString());
        edit(1, QStringLiteral("S"), QStringLiteral("|"));
        edit(5, QStringLiteral("Wounds"), QStringLiteral("x"));

        // Two rows, as a merge onto another window's save sets them; a move,
        // an added row, another heading: written whole.
        EntryList two = list;
        two.setEntry(1, QStringLiteral("a"), QStringLiteral("b"));
        two.setEntry(5, QStringLiteral("c"), QStringLiteral("d"));
        // Two set rows are both reported, in row order.
        QCOMPARE(changed(list, two), (QList<int>{1, 5}));
        QCOMPARE(saved.rewritten(two, Heading).toString(), two.documentText(Heading));
        EntryList moved = list;
        // A move is not a change of labels or values, so the rewrite must still match the text
        // written whole.
        moved.move(1, 2);
        QCOMPARE(saved.rewritten(moved, Heading).toString(), moved.documentText(Heading));
        EntryList added = list;
        added.addInstance(QStringLiteral("Wounds"));
        QCOMPARE(saved.rewritten(added, Heading).toString(), added.documentText(Heading));
        // Only the type differs, and it is part of the heading, not of any entry.
        CharacterHeading other = Heading;
        other.type = QStringLiteral("Villain");
        EntryList edited = list;
        edited.setEntry(1, QStringLiteral("S"), QStringLiteral("||"));
        // The rows differ by one entry, but the heading differs too, so the result must still
        // match the whole text under the new heading.
        QCOMPARE(changed(list, edited), QList<int>{1});
        QCOMPARE(saved.rewritten(edited, other).toString(), edited.documentText(other));
    }

    // Generated documents, some as the program writes them and some not,
    // opened as the data entry window opens them, then saved after runs of
    // random edits: entries set one or several at once (as a merge onto
    // another window's save sets them, also in rows read again from the
    // text), entries added, removed and moved, another heading. Each text
    // a save keeps, spliced or not, is the one the rows give written whole,
    // and the instances counted, by a list or by its copy asked before the
    // edit, are those of its rows and of the text.
    void rewrittenGenerated() {
        // A fixed seed, so the same 300 documents and the same edits come back on every run.
        QRandomGenerator random(20261216);
        const auto pick = [&](const QStringList &from) { return from.at(int(random.bounded(from.size()))); };
        // The values include a CR, a bell and a lone high surrogate, which XML cannot hold, so a
        // rewritten element must write them exactly as documentText does.
        const QStringList texts{
            "",         "a",   "Value 12",         "x & <y> \"z\"", "line\nbreak\ttab",
            "cr\rhere", "]]>", "\u00E9\U0001F600", "bell\u0007",    QString(QChar(0xD800))};
        const QStringList flags{" renamable=\"y\"", " repeatable=\"y\"", " symbol=\"|\"", " quickedit=\"y\"",
                                " c_summary=\"y\""};
        // A heading with an ampersand and angle brackets, so switching headings also tests
        // escaping in the head.
        const CharacterHeading other{.name = QStringLiteral("Ann & Bo"),
                                     .gameSystem = QStringLiteral("Runes"),
                                     .type = QStringLiteral("<Hero>"),
                                     .campaign = QStringLiteral("North")};
        int spliced = 0;
        int openedAsWritten = 0;
        // 300 documents, each saved after every one of 12 edits.
        for (int i = 0; i < 300; ++i) {
            // Blocks of entries; a few names repeat, so that instances do.
            QString text = QStringLiteral("<character>");
            // Not as the program writes it: white space between elements.
            const bool spaced = random.bounded(4) == 0;
            for (int b = int(random.bounded(5)); b > 0; --b) {
                // Block names B0 to B2 repeat, as blocks of the same name do in kDocument.
                text += QStringLiteral("<datablock name=\"B%1\">").arg(random.bounded(3));
                for (int e = int(random.bounded(7)); e > 0; --e) {
                    QString attributes;
                    for (const QString &flag : flags)
                        if (random.bounded(3) == 0)
                            attributes += flag;
                    // Entry names E0 to E5 repeat across blocks, so names have several instances
                    // to count.
                    text += (spaced ? QStringLiteral("\n  ") : QString()) +
                            QStringLiteral("<data name=\"E%1\" type=\"t\"%2>v%3</data>")
                                .arg(random.bounded(6))
                                .arg(attributes)
                                .arg(random.bounded(100));
                }
                text += QStringLiteral("</datablock>");
            }
            text += QStringLiteral("</character>");
            // Built from the parsed generated text; the list is replaced just below by the one
            // read from the stored text.
            EntryList list = EntryList::fromCharacter(XmlDocument::parse(text));
            CharacterHeading heading = random.bounded(2) ? Heading : other;
            // Opened from the stored text: the program's own, or this one.
            const QString stored = spaced ? text : list.documentText(random.bounded(5) ? heading : Heading);
            bool everyData = false;
            // The window's way of opening a stored text. everyData tells ofRows whether every data
            // element of the text is a row.
            list = EntryList::fromCharacterText(stored, &everyData);
            // The saved state starts from the stored text as is, not from the rows written again.
            SavedDocument saved = SavedDocument::ofRows(stored, list, everyData, heading);
            // Counts the texts that already are what the rows give; the final check wants this for
            // some documents, not all.
            openedAsWritten += stored == list.documentText(heading);
            for (int step = 0; step < 12; ++step) {
                const EntryList before = list;
                QList<int> entries;
                for (int r = 0; r < list.size(); ++r)
                    if (list.at(r).isEntry())
                        entries.append(r);
                // -1 when the list has no entries, which removeEntry is then given as is.
                const int some = entries.isEmpty() ? -1 : entries.at(int(random.bounded(entries.size())));
                // Asked of before the edit, by the copy too.
                if (some >= 0) {
                    // The results are discarded. Both lists are asked before the edit, the copy
                    // included, so the instanceRows checks below also cover lists that were asked
                    // before they changed.
                    before.instanceCount(list.at(some).name);
                    list.instanceCount(list.at(some).name);
                }
                // Nine choices: 0 adds, 1 removes, 2 moves, 3 switches heading, 4 reads the list
                // again and then sets entries, and 5 to 8 only set entries.
                switch (random.bounded(9)) {
                case 0:
                    if (some >= 0)
                        list.addInstance(list.at(some).name);
                    break;
                case 1:
                    list.removeEntry(some);
                    break;
                case 2:
                    if (some >= 0) {
                        // A target from two rows above to two rows below; canMove decides whether
                        // it may go there.
                        const int to = some + int(random.bounded(5)) - 2;
                        if (list.canMove(some, to))
                            list.move(some, to);
                    }
                    break;
                case 3:
                    heading = heading == Heading ? other : Heading;
                    break;
                case 4:
                    // Read again from the text: alike rows, none shared.
                    list = EntryList::fromCharacterText(saved.toString(), nullptr, &before);
                    [[fallthrough]];
                default:
                    // The row numbers come from before the edit; up to three entries are set, so
                    // the same row may be set twice.
                    for (int n = int(random.bounded(4)); n > 0 && !entries.isEmpty(); --n) {
                        const int row = entries.at(int(random.bounded(entries.size())));
                        // Half the time the label is kept, so a value can change on its own.
                        list.setEntry(row, random.bounded(2) ? list.at(row).label : pick(texts), pick(texts));
                    }
                }
                // The save can be spliced only if its kept text is what the old rows give and the
                // change is to entries only; this is counted to show the splice path ran.
                const bool splices = saved.toString() == before.documentText(heading) &&
                                     before.changedEntries(list).has_value();
                saved = saved.rewritten(list, heading);
                // However the save was made, it must equal the rows written whole under the
                // current heading.
                QCOMPARE(saved.toString(), list.documentText(heading));
                spliced += splices;
                const XmlDocument document = XmlDocument::parse(saved.toString());
                // Every name E0 to E5 is checked, including names with no instance.
                for (int n = 0; n < 6; ++n) {
                    const QString name = QStringLiteral("E%1").arg(n);
                    QCOMPARE(list.instanceRows(name), namedRows(list, name));
                    // The copy taken before the edit must still count its own rows, whatever the
                    // list did after it.
                    QCOMPARE(before.instanceRows(name), namedRows(before, name));
                    // The saved document's count of a name must equal the data elements of that
                    // name found in its text.
                    QCOMPARE(saved.instances(name),
                             document.xpath(QStringLiteral("//data[@name='%1']").arg(name)).size());
                }
            }
        }
        // Both ways were taken, many times.
        QVERIFY2(
            spliced > 1000 && openedAsWritten > 100 && openedAsWritten < 280,
            qPrintable(QStringLiteral("%1 spliced, %2 opened as written").arg(spliced).arg(openedAsWritten)));
    }

    // A newer document read against the text it was saved from: generated
    // texts written from rows, then some entries' elements written anew,
    // as the program writes them or as it never does (other attributes,
    // references, CDATA, comments, a child element, a character XML cannot
    // hold, another name), and some texts changed elsewhere too. Where only
    // the elements are read, the rows are those the whole text gives, every
    // "data" element theirs; the rest is left to the whole read.
    void editedTextGenerated() {
        // A fixed seed, so the same 400 documents and edits come back on every run.
        QRandomGenerator random(20261217);
        const auto pick = [&](const QStringList &from) { return from.at(int(random.bounded(from.size()))); };
        // Values as a document may hold them: references, CDATA sections next to each other,
        // comments before and inside text, and characters beyond ASCII.
        const QStringList values{"",
                                 "v",
                                 "Value 12",
                                 "x &amp; &lt;y&gt; &quot;z&quot;",
                                 "&#65;&#x42;",
                                 "<![CDATA[a<b]]><![CDATA[c]]>",
                                 "<!--note-->after",
                                 "text<!--c-->more",
                                 "line\nbreak\ttab",
                                 "\u00E9\U0001F600"};
        // Elements that are not entries' as read, or not well-formed.
        const QStringList refused{"<b/>x",   "cr\rhere", "bell\u0007",          "a]]>b",
                                  "&bogus;", "<x>y</x>", QString(QChar(0xD800))};
        int onlyElements = 0;
        int wholeRead = 0;
        for (int i = 0; i < 400; ++i) {
            QString text = QStringLiteral("<character>");
            // One to four blocks, so every document has at least one block, though a block may
            // have no entries.
            for (int b = int(random.bounded(1, 5)); b > 0; --b) {
                text += QStringLiteral("<datablock name=\"B%1\">").arg(random.bounded(3));
                for (int e = int(random.bounded(6)); e > 0; --e)
                    text += QStringLiteral("<data name=\"E%1\" type=\"t\"%2%3>v%4</data>")
                                .arg(random.bounded(4))
                                .arg(random.bounded(2) ? QStringLiteral(" renamable=\"y\" renamed=\"R\"")
                                                       : QString())
                                .arg(random.bounded(3) ? QString() : QStringLiteral(" symbol=\"|\""))
                                .arg(random.bounded(100));
                text += QStringLiteral("</datablock>");
            }
            text += QStringLiteral("</character>");
            const EntryList rows = EntryList::fromCharacter(XmlDocument::parse(text));
            QVector<qsizetype> spans;
            // spans gets two offsets for each row: spans[2 * r] is where row r's element starts in
            // base and spans[2 * r + 1] is where it ends.
            const QString base = rows.documentText(Heading, &spans);
            QList<int> entries;
            for (int r = 0; r < rows.size(); ++r)
                if (rows.at(r).isEntry())
                    entries.append(r);

            // Elements written anew, from the last so that the spans stay true.
            QString edited = base;
            QList<int> some;
            for (int n = int(random.bounded(4)); n > 0 && !entries.isEmpty(); --n)
                some.append(entries.at(int(random.bounded(entries.size()))));
            std::sort(some.begin(), some.end());
            // Sorted and made unique, so no element is replaced twice and no spans go out of date.
            some.erase(std::unique(some.begin(), some.end()), some.end());
            for (auto r = some.crbegin(); r != some.crend(); ++r) {
                const EntryRow &row = rows.at(*r);
                QString element;
                switch (random.bounded(9)) {
                case 0:
                case 1:
                case 2: { // as the program writes it
                    EntryRow changed = row;
                    changed.label = pick(values);
                    changed.value = pick(values);
                    // The program's own element writer, so the result is exactly what a save would
                    // write for the changed row.
                    EntryList::appendEntryElement(element, changed);
                    break;
                }
                case 3:
                case 4: // self-closing, attributes in another order, one unknown
                    // Written with two spaces before type, an unknown attribute, name after type
                    // and an upper-case flag, none of which the program writes.
                    element = QStringLiteral("<data  type=\"%1\" extra='1' name=\"%2\"%3 />")
                                  .arg(row.type, row.name,
                                       row.renamable ? QStringLiteral(" renamable='Y'") : QString());
                    break;
                case 5: // another name, or none
                    // Another name, or none at all, so the element is no longer that row's entry.
                    element = random.bounded(2) ? QStringLiteral("<data name=\"Other\" type=\"t\">v</data>")
                                                : QStringLiteral("<data type=\"t\">v</data>");
                    break;
                case 6: // what the whole read leaves, or refuses
                    element = QStringLiteral("<data name=\"%1\" type=\"%2\">%3</data>")
                                  .arg(row.name, row.type, pick(refused));
                    break;
                default: // the same flags, a value written otherwise
                    // Keeps the original element and replaces only its text, from the last ">" up
                    // to the closing tag.
                    element = base.sliced(spans[2 * *r], spans[2 * *r + 1] - spans[2 * *r]);
                    element.replace(QRegularExpression(QStringLiteral(">[^<]*</data>$")),
                                    QLatin1Char('>') + pick(values) + QStringLiteral("</data>"));
                }
                // The replaced element may be longer or shorter; because later rows were done
                // first, this never moves their offsets.
                edited.replace(spans[2 * *r], spans[2 * *r + 1] - spans[2 * *r], element);
            }
            // Changed besides: the heading, white space, an element more, the end, a block's name.
            switch (random.bounded(12)) {
            case 0:
                edited.replace(QStringLiteral("<type>Hero</type>"), QStringLiteral("<type>Villain</type>"));
                break;
            case 1:
                edited.replace(QStringLiteral("</datablock>"), QStringLiteral("</datablock>\n"));
                break;
            case 2:
                edited.replace(QStringLiteral("</data><data"),
                               QStringLiteral("</data><data name=\"New\"/><data"));
                break;
            case 3:
                // The written text ends with a newline after the root, so this removes that
                // newline.
                edited.chop(1);
                break;
            case 4:
                edited.replace(QStringLiteral("<datablock name=\"B1\""),
                               QStringLiteral("<datablock name=\"B9\""));
                break;
            default:
                break;
            }

            // A null result means the edited text is left to the whole read; otherwise the rows
            // come only from the replaced elements.
            const std::optional<EntryList> read = EntryList::fromEditedText(edited, base, rows, spans);
            // The whole read of the edited text, rows or refusal, is the reference for the element
            // read.
            const QStringList whole = textRows(edited);
            if (!read) {
                ++wholeRead;
                continue;
            }
            ++onlyElements;
            // When only the elements were read, the rows must be those of the whole text.
            QCOMPARE(describe(*read), whole);
            // The element read is only accepted when every data element of the edited text is a
            // named entry row.
            QVERIFY(rowsAreEveryData(edited, *read));
        }
        // Both ways were taken, many times.
        QVERIFY2(onlyElements > 150 && wholeRead > 100,
                 qPrintable(
                     QStringLiteral("%1 read by their elements, %2 whole").arg(onlyElements).arg(wholeRead)));
    }

    void readSources_data() {
        // An invalid QVariant stores no row for that source; a valid one stores its text, even an
        // empty one.
        QTest::addColumn<QVariant>("document"); // invalid: no row
        QTest::addColumn<QVariant>("definition");
        QTest::addColumn<bool>("characterStored");
        QTest::addColumn<bool>("characterText");
        QTest::addColumn<bool>("definitionStored");
        QTest::addColumn<bool>("definitionRoot");
        const QVariant none;
        const QVariant doc(QStringLiteral("<character/>"));
        const QVariant def(QStringLiteral("<gsystem/>"));
        const QVariant empty(QStringLiteral(""));
        QTest::newRow("both") << doc << def << true << true << true << true;
        QTest::newRow("neither") << none << none << false << false << false << false;
        // Empty texts are stored but give an empty character text and a definition with no root.
        QTest::newRow("empty texts") << empty << empty << true << false << true << false;
    }
    void readSources() {
        QFETCH(QVariant, document);
        QFETCH(QVariant, definition);
        // Both stores are written through characterDB; a row is inserted only when its variant is
        // valid.
        QVERIFY(QmTest::write(characterDB(), [&] {
            return (!document.isValid() || CharacterDataStore().insert(Ann, document.toString()).ok()) &&
                   (!definition.isValid() ||
                    GameSystemStore().insert(QStringLiteral("Runes"), definition.toString()).ok());
        }));
        // No row, or an empty one, still reads successfully; only the flags and contents differ.
        const Result<EntrySources> read = ReadEntrySources(Ann, QStringLiteral("Runes"));
        QVERIFY(read.ok());
        QTEST(read->characterStored, "characterStored");
        // Stands for the character text being read, since only a non-empty text counts.
        QTEST(!read->character.isEmpty(), "characterText");
        QTEST(read->definitionStored, "definitionStored");
        QTEST(read->definition.hasRoot(), "definitionRoot");
    }

    // A failed read is an error, the character's first; an unreadable text throws, the character's first.
    void readFailures() {
        // Without the definition table, the read fails, and the error's statement names that
        // table.
        run(QStringLiteral("DROP TABLE GSDefinition"));
        const Result<EntrySources> read = ReadEntrySources(Ann, QStringLiteral("Runes"));
        QVERIFY(!read.ok());
        QVERIFY(read.error().statement.contains(QStringLiteral("GSDefinition")));

        // An unclosed root is stored as the character text.
        QVERIFY(QmTest::write(characterDB(), [] {
            return CharacterDataStore().insert(Ann, QStringLiteral("<character>")).ok();
        }));
        // ReadEntrySources throws for the stored text instead of returning an error result, even
        // though the definition read still fails with its table gone.
        try {
            ReadEntrySources(Ann, QStringLiteral("Runes"));
            QFAIL("an unreadable document was taken");
        } catch (const XmlException &e) {
            // Only checks that the exception carries a message, not its wording.
            QVERIFY(!e.error().message.isEmpty());
        }

        // Both reads failing, the document's is told, as the window reads it first.
        run(QStringLiteral("DROP TABLE CharacterData"));
        const Result<EntrySources> neither = ReadEntrySources(Ann, QStringLiteral("Runes"));
        QVERIFY(!neither.ok());
        QVERIFY(neither.error().statement.contains(QStringLiteral("CharacterData")));
    }
};

// Builds the test's main function; the moc include below it is needed because the class is
// declared in this file.
QM_MODEL_TEST_MAIN(TestEntryList)
#include "tst_entrylist.moc"
