// The data entry window's game data without the window: rows built from a
// character document or a definition, the edits, and the document written
// back; and what the window opens with, read through the stores.

#include "model/CharacterDataStore.h"
#include "model/EntryList.h"
#include "model/LibraryStores.h"
#include "support/ModelTestMain.h"

namespace {

const CharacterKey Ann{.name = QStringLiteral("Ann"), .campaign = QStringLiteral("North")};
const CharacterHeading Heading{.name = QStringLiteral("Ann"),
                               .gameSystem = QStringLiteral("Runes"),
                               .type = QStringLiteral("Hero"),
                               .campaign = QStringLiteral("North")};

// Each row as kind:label=value[name/type/symbol/block/flags].
QStringList describe(const EntryList &list) {
    QStringList out;
    for (const EntryRow &row : list.rows()) {
        const char *kind = row.kind == EntryRow::BlockStart ? "start" : row.isEntry() ? "entry" : "end";
        QString flags;
        for (auto [on, letter] : {std::pair{row.renamable, 'n'}, std::pair{row.repeatable, 'r'},
                                  std::pair{row.quickEdit, 'q'}, std::pair{row.summary, 's'}})
            if (on)
                flags += QLatin1Char(letter);
        out << QStringLiteral("%1:%2=%3[%4/%5/%6/%7/%8]")
                   .arg(QLatin1String(kind), row.label, row.value, row.name, row.type, row.symbol, row.block,
                        flags);
    }
    return out;
}

QString written(const EntryList &list) {
    XmlDocument document;
    list.writeDocument(document, Heading);
    const QString text = document.toString();
    const QString head =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<character><name>Ann</name>"
                       "<gamesystem>Runes</gamesystem><type>Hero</type><campaign>North"
                       "</campaign>");
    return text.startsWith(head) ? text.mid(head.size()) : text;
}

const char *const kDocument =
    "<character><name>Ann</name><datablock name=\"A\">"
    "<data name=\"Wounds\" renamed=\"Scars\" renamable=\"Y\" type=\"tally\" repeatable=\"y\" "
    "symbol=\"|\">|||</data><note>skipped</note>"
    "<data name=\"Skill\" renamed=\"\" renamable=\"y\" quickedit=\"y\" c_summary=\"y\"><b>x</b>y</data>"
    "</datablock><other><datablock name=\"A\"><data name=\"Wounds\" repeatable=\"y\">a\nb</data>"
    "</datablock></other><datablock/></character>";

using QmTest::run;

} // namespace

class TestEntryList : public QObject {
    Q_OBJECT

private slots:
    void init() { QmTest::useFreshDatabase(); }

    // Every block of the document in order, nested ones included, each
    // with its own data children only; written back block by block.
    void characterRoundTrip() {
        const EntryList list = EntryList::fromCharacter(XmlDocument::parse(QString::fromLatin1(kDocument)));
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
        QCOMPARE(
            written(list),
            QStringLiteral("<datablock name=\"A\"><data name=\"Wounds\" renamed=\"Scars\" renamable=\"y\" "
                           "type=\"tally\" repeatable=\"y\" symbol=\"|\">|||</data><data name=\"Skill\" "
                           "renamed=\"Skill\" renamable=\"y\" type=\"\" quickedit=\"y\" c_summary=\"y\">"
                           "</data></datablock><datablock name=\"A\"><data name=\"Wounds\" type=\"\" "
                           "repeatable=\"y\">a\nb</data></datablock><datablock name=\"\"/></character>\n"));
        // Read back, the written document gives the same rows.
        XmlDocument document;
        list.writeDocument(document, Heading);
        QCOMPARE(describe(EntryList::fromCharacter(XmlDocument::parse(document.toString()))), describe(list));
    }

    // A definition gives names as labels and no values: its text and any
    // "renamed" are not the character's.
    void definitionRows() {
        const EntryList list = EntryList::fromDefinition(XmlDocument::parse(QStringLiteral(
            "<gsystem><datablock name=\"S\"><data name=\"Str\" renamed=\"x\" type=\"n\">12</data></datablock>"
            "<referenceblock><datablock name=\"Not\"/></referenceblock></gsystem>")));
        QCOMPARE(describe(list), (QStringList{"start:S=[////]", "entry:Str=[Str/n//S/]", "end:=[////]"}));
        QVERIFY(EntryList::fromDefinition(XmlDocument::parse(QStringLiteral("<other><datablock/></other>")))
                    .isEmpty());
        QCOMPARE(
            RepeatableEntries(XmlDocument::parse(QStringLiteral(
                "<gsystem><datablock><data name=\"a\" repeatable=\"y\"/><data name=\"b\" repeatable=\"Y\"/>"
                "</datablock><x><data name=\"c\" repeatable=\"y\"/></x></gsystem>"))),
            (QStringList{"a", "c"}));
    }

    // Rows 0 start, 1 x, 2 y, 3 end, 4 start, 5 z, 6 end.
    void moveRule_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("within the block") << 1 << 2 << true;
        QTest::newRow("up within the block") << 2 << 1 << true;
        QTest::newRow("onto the start row") << 1 << 0 << false;
        QTest::newRow("onto the end row") << 2 << 3 << false;
        QTest::newRow("into the next block") << 1 << 5 << false;
        QTest::newRow("a block row") << 0 << 1 << false;
        QTest::newRow("an end row") << 3 << 2 << false;
        QTest::newRow("no row") << -1 << 1 << false;
        QTest::newRow("alone in its block") << 5 << 5 << true;
    }
    void moveRule() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, allowed);
        const EntryList list = EntryList::fromCharacter(XmlDocument::parse(
            QStringLiteral("<character><datablock name=\"A\"><data name=\"x\"/><data name=\"y\"/></datablock>"
                           "<datablock name=\"A\"><data name=\"z\"/></datablock></character>")));
        QCOMPARE(list.canMove(from, to), allowed);
    }

    void edits() {
        EntryList list = EntryList::fromCharacter(XmlDocument::parse(QString::fromLatin1(kDocument)));
        // A new instance follows the last one, flags copied, label and value fresh.
        QCOMPARE(list.addInstance(QStringLiteral("Wounds")), 6);
        QCOMPARE(describe(list).at(6), QStringLiteral("entry:Wounds=[Wounds///A/r]"));
        QCOMPARE(list.addInstance(QStringLiteral("Nothing")), -1);
        QCOMPARE(list.size(), 10);

        QVERIFY(list.setEntry(1, QStringLiteral("Old scars"), QStringLiteral("|")));
        QVERIFY(!list.setEntry(0, QStringLiteral("block"), QString()));
        QVERIFY(!list.setEntry(99, QString(), QString()));
        QCOMPARE(list.at(0).label, QStringLiteral("A"));

        QVERIFY(!list.removeEntry(3)); // an end row stays
        QVERIFY(list.removeEntry(5));
        QCOMPARE(list.size(), 9);
        list.move(1, 2);
        QCOMPARE(describe(list).mid(1, 2),
                 (QStringList{"entry:Skill=[Skill///A/nqs]", "entry:Old scars=|[Wounds/tally/|/A/nr]"}));
    }

    // A save after one entry's label or value was set writes that element
    // again into the text it kept; the text is the one the rows give,
    // however many saves follow, and any other change writes it whole.
    void rewrittenAfterEdits() {
        EntryList list = EntryList::fromCharacter(XmlDocument::parse(QString::fromLatin1(kDocument)));
        SavedDocument saved = SavedDocument().rewritten(list, Heading);
        QCOMPARE(saved.toString(), list.documentText(Heading));
        const auto edit = [&](int row, const QString &label, const QString &value) {
            const EntryList previous = list;
            QVERIFY(list.setEntry(row, label, value));
            QCOMPARE(previous.changedEntry(list), row);
            saved = saved.rewritten(list, Heading);
            QCOMPARE(saved.toString(), list.documentText(Heading));
        };
        edit(1, QStringLiteral("Scars & <burns>"), QStringLiteral("||||"));
        edit(5, QStringLiteral("Wounds"), QStringLiteral("a \"long\"\nvalue\r\tand more"));
        edit(2, QStringLiteral("Skill"), QStringLiteral("z"));
        edit(2, QStringLiteral("Skill"), QString());
        edit(1, QStringLiteral("S"), QStringLiteral("|"));
        edit(5, QStringLiteral("Wounds"), QStringLiteral("x"));

        // Two rows, a move, an added row, another heading: written whole.
        EntryList two = list;
        two.setEntry(1, QStringLiteral("a"), QStringLiteral("b"));
        two.setEntry(5, QStringLiteral("c"), QStringLiteral("d"));
        QCOMPARE(two.changedEntry(list), -1);
        QCOMPARE(saved.rewritten(two, Heading).toString(), two.documentText(Heading));
        EntryList moved = list;
        moved.move(1, 2);
        QCOMPARE(saved.rewritten(moved, Heading).toString(), moved.documentText(Heading));
        EntryList added = list;
        added.addInstance(QStringLiteral("Wounds"));
        QCOMPARE(saved.rewritten(added, Heading).toString(), added.documentText(Heading));
        CharacterHeading other = Heading;
        other.type = QStringLiteral("Villain");
        EntryList edited = list;
        edited.setEntry(1, QStringLiteral("S"), QStringLiteral("||"));
        QCOMPARE(edited.changedEntry(list), 1);
        QCOMPARE(saved.rewritten(edited, other).toString(), edited.documentText(other));
    }

    void readSources_data() {
        QTest::addColumn<QVariant>("document"); // invalid: no row
        QTest::addColumn<QVariant>("definition");
        QTest::addColumn<bool>("characterStored");
        QTest::addColumn<bool>("characterRoot");
        QTest::addColumn<bool>("definitionStored");
        QTest::addColumn<bool>("definitionRoot");
        const QVariant none;
        const QVariant doc(QStringLiteral("<character/>"));
        const QVariant def(QStringLiteral("<gsystem/>"));
        const QVariant empty(QStringLiteral(""));
        QTest::newRow("both") << doc << def << true << true << true << true;
        QTest::newRow("neither") << none << none << false << false << false << false;
        QTest::newRow("empty texts") << empty << empty << true << false << true << false;
    }
    void readSources() {
        QFETCH(QVariant, document);
        QFETCH(QVariant, definition);
        QVERIFY(QmTest::write(characterDB(), [&] {
            return (!document.isValid() || CharacterDataStore().insert(Ann, document.toString()).ok()) &&
                   (!definition.isValid() ||
                    GameSystemStore().insert(QStringLiteral("Runes"), definition.toString()).ok());
        }));
        const Result<EntrySources> read = ReadEntrySources(Ann, QStringLiteral("Runes"));
        QVERIFY(read.ok());
        QTEST(read->characterStored, "characterStored");
        QTEST(read->character.hasRoot(), "characterRoot");
        QTEST(read->definitionStored, "definitionStored");
        QTEST(read->definition.hasRoot(), "definitionRoot");
    }

    // A failed read is an error; an unreadable text throws, the character's first.
    void readFailures() {
        run(QStringLiteral("DROP TABLE GSDefinition"));
        const Result<EntrySources> read = ReadEntrySources(Ann, QStringLiteral("Runes"));
        QVERIFY(!read.ok());
        QVERIFY(read.error().statement.contains(QStringLiteral("GSDefinition")));

        QVERIFY(QmTest::write(characterDB(), [] {
            return CharacterDataStore().insert(Ann, QStringLiteral("<character>")).ok();
        }));
        try {
            ReadEntrySources(Ann, QStringLiteral("Runes"));
            QFAIL("an unreadable document was taken");
        } catch (const XmlException &e) {
            QVERIFY(!e.error().message.isEmpty());
        }
    }
};

QM_MODEL_TEST_MAIN(TestEntryList)
#include "tst_entrylist.moc"
