// What the data entry window looks up without searching a document each
// time, held to the searches it replaces: the reference index against the
// definition's queries, the instance counts against "//data[@name=...]", and
// the character document written as text against the document built and
// serialised by the XML layer.

#include "model/document/EntryList.h"
#include "model/document/EntryLookups.h"
#include "model/text/Text.h"
#include "support/ModelTestMain.h"

namespace {

// Everything that could throw an index off: several references of one name,
// one without a name, option lists of several text nodes, whitespace, a second
// reference block, references and blocks where the queries do not look, and
// an element of another namespace.
const char *const kDefinition =
    "<gsystem name=\"T\" xmlns:o=\"urn:other\">"
    "<referenceblock>"
    "<reference name=\"Sword\" tooltip=\"Sharp\"><sr b=\"t\">Cuts</sr><link url=\"a.html\"/>"
    "<list>Axe</list><list>-</list><list>Bow</list></reference>"
    "<reference name=\"Axe\"><list>Sword</list><math><enter function=\"number\">1</enter></math></reference>"
    "<reference name=\"Sword\" tooltip=\"Second\"><sr>More</sr><link url=\"b.html\">B</link>"
    "<list>Axe</list><o:list>Hidden</o:list><o:sr>Hidden</o:sr></reference>"
    "<reference><list>Axe</list><list>Sword</list></reference>"
    "<reference name=\"\" tooltip=\"empty\"><list>A<!--split-->xe</list></reference>"
    "<reference name=\"Tom's &quot;Bow&quot;\"><list>\n  "
    "Wrapped\n</list><list><![CDATA[Axe]]></list></reference>"
    "<other><reference name=\"Lost\"><sr>no</sr></reference></other>"
    "</referenceblock>"
    "<referenceblock><reference "
    "name=\"Bow\"><list>Sword</list><list>Sword</list></reference></referenceblock>"
    "<o:referenceblock><reference name=\"Axe\"><sr>no</sr></reference></o:referenceblock>"
    "<datablock name=\"B\"><data name=\"Sword\"/></datablock>"
    "</gsystem>";

const QString References = QStringLiteral("/gsystem/referenceblock/reference");

QString referencesOf(const QString &label) {
    return References + QStringLiteral("[@name=") + XPathLiteral(label) + QLatin1Char(']');
}

QStringList texts(const QList<XmlNode> &nodes) {
    QStringList out;
    for (const XmlNode &node : nodes)
        out << node.value();
    return out;
}

QStringList serialised(const QList<XmlNode> &nodes) {
    QStringList out;
    for (const XmlNode &node : nodes)
        out << node.toString();
    return out;
}

const CharacterHeading Heading{.name = QStringLiteral("Ann"),
                               .gameSystem = QStringLiteral("Runes"),
                               .type = QStringLiteral("Hero"),
                               .campaign = QStringLiteral("North")};

// The text the XML layer writes for the rows.
QString builtText(const EntryList &list, const CharacterHeading &heading = Heading) {
    XmlDocument document;
    list.writeDocument(document, heading);
    return document.toString();
}

} // namespace

Q_DECLARE_METATYPE(CharacterHeading)

class TestEntryLookups : public QObject {
    Q_OBJECT

private slots:
    void referenceIndex_data() {
        QTest::addColumn<QString>("label");
        for (const char *label : {"Sword", "Axe", "Bow", "", "Tom's \"Bow\"", "Lost", "Wrapped",
                                  "\n  Wrapped\n", "-", "Nothing", "sword"})
            QTest::newRow(label) << QString::fromUtf8(label);
    }
    // Every look-up gives what the definition's own query gives.
    void referenceIndex() {
        QFETCH(QString, label);
        const XmlDocument definition = XmlDocument::parse(QString::fromUtf8(kDefinition));
        const ReferenceIndex index(definition);
        const QString R = referencesOf(label);
        const QList<XmlNode> references = definition.xpath(R);
        const ReferenceMaterial &material = index.material(label);

        QCOMPARE(index.contains(label), !references.isEmpty());
        if (!references.isEmpty())
            QCOMPARE(material.tooltip, references.first().attribute(QStringLiteral("tooltip")));
        QCOMPARE(serialised(material.runs), serialised(definition.xpath(R + QStringLiteral("/sr"))));
        QCOMPARE(serialised(material.links), serialised(definition.xpath(R + QStringLiteral("/link"))));
        QCOMPARE(material.options, texts(definition.xpath(R + QStringLiteral("/list/text()"))));
        QCOMPARE(material.hasRule, !definition.xpath(R + QStringLiteral("/math")).isEmpty());
        QStringList listing;
        for (const XmlNode &list : definition.xpath(References + QStringLiteral("/list[child::text() = ") +
                                                    XPathLiteral(label) + "]"))
            listing << list.parent().attribute(QStringLiteral("name"));
        QCOMPARE(index.listing(label), listing);
    }

    // A document whose root is not "gsystem", or no document, has nothing.
    void referenceIndexOfOtherDocuments() {
        const ReferenceIndex other(XmlDocument::parse(
            QStringLiteral("<game><referenceblock><reference name=\"A\"><list>B</list></reference>"
                           "</referenceblock></game>")));
        QVERIFY(!other.contains(QStringLiteral("A")));
        QVERIFY(other.listing(QStringLiteral("B")).isEmpty());
        QVERIFY(!ReferenceIndex(XmlDocument()).contains(QString()));
    }

    // A label's options and the references that list it, quotes and
    // line ends in them as they are.
    void optionsAndQuotes() {
        const ReferenceIndex index(XmlDocument::parse(QStringLiteral(
            "<gsystem name=\"T\"><referenceblock>"
            "<reference name=\"Tom's "
            "&quot;Sword&quot;\"><list>A</list><list>-</list><list>B</list></reference>"
            "<reference name=\"P\"><list>A</list></reference><reference name=\"Q\"><list>A</list></reference>"
            "<reference name=\"Wrapped\"><list>\nX\n</list></reference>"
            "</referenceblock></gsystem>")));
        const QString quoted = QStringLiteral("Tom's \"Sword\"");
        QCOMPARE(index.material(quoted).options, (QStringList{"A", "-", "B"}));
        QCOMPARE(index.listing(QStringLiteral("A")), (QStringList{quoted, "P", "Q"}));
        QCOMPARE(index.material(QStringLiteral("Wrapped")).options, QStringList{"\nX\n"});
        QCOMPARE(index.listing(QStringLiteral("X")), QStringList());
        QCOMPARE(ReferenceIndex(XmlDocument()).material(QStringLiteral("A")).options, QStringList());
    }

    // The instances of each name, at any depth, as the search counts them.
    void dataNameCounts() {
        const XmlDocument character = XmlDocument::parse(QStringLiteral(
            "<data name=\"root\" xmlns:o=\"urn:other\"><datablock name=\"A\"><data name=\"x\"/><data "
            "name=\"x\">"
            "<data name=\"y\"/></data><data/><data name=\"\"/></datablock><deep><deeper><data name=\"x\"/>"
            "</deeper></deep><o:data name=\"x\"/><data o:name=\"z\"/></data>"));
        const QHash<QString, int> counts = DataNameCounts(character);
        for (const char *name : {"root", "x", "y", "", "z", "none"})
            QCOMPARE(counts.value(name),
                     int(character.xpath(QStringLiteral("//data[@name=") + XPathLiteral(name) + "]").size()));
        QVERIFY(DataNameCounts(XmlDocument()).isEmpty());
    }

    void documentText_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<CharacterHeading>("heading");
        QTest::newRow("flags, tallies, empty blocks")
            << "<character><datablock name=\"A\"><data name=\"W\" renamed=\"Scars\" renamable=\"y\" "
               "type=\"tally\" repeatable=\"y\" symbol=\"|\" quickedit=\"y\" c_summary=\"y\">|||</data>"
               "<data name=\"S\"/></datablock><datablock name=\"E\"/><datablock/></character>"
            << Heading;
        QTest::newRow("markup and line ends in values and names")
            << "<character><datablock name=\"&lt;&amp;&gt; &quot;q&quot; 'a'&#9;&#10;&#13;\">"
               "<data name=\"a&amp;b\" renamable=\"y\" renamed=\"x&#10;y\" type=\"&lt;t&gt;\">"
               "one &lt;two&gt; &amp; \"three\"\n\tfour&#13;\r\nfive]]&gt;</data></datablock></character>"
            << CharacterHeading{
                   .name = "A & B", .gameSystem = "<Runes>", .type = "\"Hero\"\n", .campaign = "North\r"};
        QTest::newRow("letters of every script")
            << QString::fromUtf8("<character><datablock name=\"Bl\xc3\xb6"
                                 "cke\"><data name=\"\xe6\xbc\xa2\" "
                                 "renamable=\"y\" renamed=\"\xf0\x9f\x98\x80\" type=\"\xc3\xa9\">"
                                 "\xc2\xa0\xe2\x80\xa8\xf0\x9f\x8e\xb2</data></datablock></character>")
            << CharacterHeading{.name = QString::fromUtf8("J\xc3\xbcrgen"),
                                .gameSystem = "",
                                .type = "",
                                .campaign = QString::fromUtf8("\xe6\x9d\xb1")};
        QTest::newRow("nothing at all") << "<character/>" << CharacterHeading{};
    }
    // Written as text, byte for byte what the XML layer writes.
    void documentText() {
        QFETCH(QString, document);
        QFETCH(CharacterHeading, heading);
        const EntryList list = EntryList::fromCharacter(XmlDocument::parse(document));
        QCOMPARE(list.documentText(heading), builtText(list, heading));
    }

    // Characters XML cannot hold, typed into a field, and rows the
    // document has no place for.
    void documentTextOfEditedRows() {
        EntryList list = EntryList::fromCharacter(
            XmlDocument::parse(QStringLiteral("<character><datablock name=\"A\"><data name=\"x\" "
                                              "renamable=\"y\"/><data name=\"y\"/></datablock>"
                                              "</character>")));
        const QString unfit = QStringLiteral("a") + QChar(0x01) + QChar(0xD800) + QStringLiteral("b") +
                              QChar(0xFFFE) + QChar(0xDC00) + QChar(0xFFFF) + QStringLiteral("\x7f\x0b");
        QVERIFY(list.setEntry(1, unfit, unfit));
        QVERIFY(list.setEntry(2, QString(), QStringLiteral("\n")));
        const CharacterHeading odd{
            .name = unfit, .gameSystem = QString(), .type = QString(), .campaign = unfit};
        QCOMPARE(list.documentText(odd), builtText(list, odd));
        QVERIFY(!list.documentText(odd).contains(QChar(0x01)));
        // The text reads back as the same rows.
        QCOMPARE(
            EntryList::fromCharacter(XmlDocument::parse(list.documentText(Heading))).documentText(Heading),
            list.documentText(Heading));
    }

    // A saved document is its text; it counts instances from the rows it
    // was written from and is parsed only when read as a document.
    void savedDocument() {
        EntryList list = EntryList::fromCharacter(XmlDocument::parse(QStringLiteral(
            "<character><datablock name=\"A\"><data name=\"x\" repeatable=\"y\"/><data "
            "name=\"y\"/></datablock>"
            "<datablock name=\"B\"><data name=\"x\" repeatable=\"y\"/></datablock></character>")));
        const SavedDocument opened(XmlDocument::parse(builtText(list)));
        const SavedDocument saved = opened.rewritten(list, Heading);
        QCOMPARE(saved.toString(), builtText(list));
        for (const char *name : {"x", "y", "z"})
            QCOMPARE(saved.instances(name), opened.instances(name));
        QCOMPARE(saved.instances(QStringLiteral("x")), 2);
        // Read as a document, it holds what the text says; the text stays as stored.
        QCOMPARE(saved.document().toString(), XmlDocument::parse(builtText(list)).toString());
        QCOMPARE(saved.toString(), builtText(list));

        // Saving the same rows again gives the same text; an edit, another.
        QCOMPARE(saved.rewritten(list, Heading).toString(), saved.toString());
        const EntryList before = list;
        QVERIFY(list.setEntry(1, QStringLiteral("x"), QString())); // what it holds already
        QVERIFY(list.sharesRowsWith(before));
        QVERIFY(list.setEntry(1, QStringLiteral("x"), QStringLiteral("new")));
        QVERIFY(!list.sharesRowsWith(before));
        const SavedDocument edited = saved.rewritten(list, Heading);
        QCOMPARE(edited.toString(), builtText(list));
        QVERIFY(edited.toString().contains(QStringLiteral(">new</data>")));
        CharacterHeading renamed = Heading;
        renamed.name = QStringLiteral("Bea");
        QCOMPARE(edited.rewritten(list, renamed).toString(), builtText(list, renamed));
        list.addInstance(QStringLiteral("x"));
        QCOMPARE(edited.rewritten(list, Heading).instances(QStringLiteral("x")), 3);
    }
};

QM_MODEL_TEST_MAIN(TestEntryLookups)
#include "tst_entrylookups.moc"
