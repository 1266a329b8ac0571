// A window's save onto the character's document as it is stored: the
// window's own document while nothing came between, else its one change
// made in the newer stored document, or nothing when that cannot take it.

#include "model/document/DocumentSave.h"
#include "model/store/CharacterDataStore.h"
#include "model/store/InstanceHistory.h"
#include "model/text/Text.h"
#include "model/transfer/CharacterImport.h"
#include "support/ModelTestMain.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

using Kind = EntryChange::Kind;
using Outcome = EntrySave::Outcome;
using Step = WriteStatus::Step;

// The character that every save here is for. init stores its core data, and Heading is what
// SaveEntryChange and documentText are given.
const CharacterHeading Heading{.name = QStringLiteral("Ann"),
                               .gameSystem = QStringLiteral("Tester"),
                               .type = QStringLiteral("Hero"),
                               .campaign = QStringLiteral("North")};
// A character is looked up by name and campaign only, both taken from Heading so the two cannot
// disagree.
const CharacterKey Ann{.name = Heading.name, .campaign = Heading.campaign};

// "A: x=1, k(Bows)=2 | B:": blocks and their entries as name=value; an
// entry with a label of its own has it in brackets.
QString xmlOf(const QString &notation) {
    // Worked example: "A: x=1, k(Bows)=2 | B:" gives datablock A, holding data x with text 1 and
    // data k with renamed Bows, renamable y and text 2, then an empty datablock B. Blocks are
    // split on " | " with its spaces, and entries on commas, then trimmed; "x=" gives an empty
    // value. Names, labels and values go into the XML as written, so they must hold no markup
    // characters.
    QString xml = QStringLiteral("<character>");
    for (const QString &block : notation.split(QStringLiteral(" | "))) {
        // The block's name is everything before its first colon, and its entries follow.
        const qsizetype colon = block.indexOf(QLatin1Char(':'));
        xml += QStringLiteral("<datablock name=\"%1\">").arg(block.left(colon));
        for (const QString &entry : block.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString item = entry.trimmed();
            const qsizetype equals = item.indexOf(QLatin1Char('='));
            QString name = item.left(equals);
            QString label;
            // Only a name that ends in a closing bracket has a label. For k(Bows), open is 1, the
            // label is the four characters from index 2, and the name is cut to k.
            if (name.endsWith(QLatin1Char(')'))) {
                const qsizetype open = name.indexOf(QLatin1Char('('));
                label = name.mid(open + 1, name.size() - open - 2);
                name.truncate(open);
            }
            xml += QStringLiteral("<data name=\"%1\"").arg(name);
            if (!label.isNull())
                xml += QStringLiteral(" renamed=\"%1\" renamable=\"y\"").arg(label);
            xml += QStringLiteral(">%1</data>").arg(item.mid(equals + 1));
        }
        xml += QStringLiteral("</datablock>");
    }
    return xml + QStringLiteral("</character>");
}

EntryList listOf(const QString &notation) {
    return EntryList::fromCharacter(XmlDocument::parse(xmlOf(notation)));
}

// The list in the notation of listOf.
QString textOf(const EntryList &list) {
    QStringList blocks;
    QString block;
    QStringList entries;
    for (const EntryRow &row : list) {
        if (row.kind == EntryRow::BlockStart) {
            block = row.label + QLatin1Char(':');
            entries.clear();
        } else if (row.isEntry()) {
            const QString name =
                row.renamable ? row.name + QLatin1Char('(') + row.label + QLatin1Char(')') : row.name;
            entries.append(name + QLatin1Char('=') + row.value);
        } else {
            // A block with no entries prints as its name and colon alone, as "B:".
            blocks.append(entries.isEmpty() ? block
                                            : block + QLatin1Char(' ') + entries.join(QStringLiteral(", ")));
        }
    }
    return blocks.join(QStringLiteral(" | "));
}

QString storedText() {
    // The first document row's XML, or an empty string when the character has no document, since
    // value(0) of an empty list gives an empty string.
    return QmTest::column(QStringLiteral("SELECT XMLData FROM CharacterData")).value(0);
}

// The stored document in the notation of listOf.
QString storedNotation() {
    return textOf(EntryList::fromCharacter(XmlDocument::parse(storedText())));
}

qint64 storedRevision() {
    // Gives 0 when no row exists, as an empty string converts to 0.
    return QmTest::column(QStringLiteral("SELECT Revision FROM CharacterData")).value(0).toLongLong();
}

DocumentVersion storedVersion() {
    // A character without a document gives a default DocumentVersion.
    return CharacterDataStore().version(Ann).value().value_or(DocumentVersion{});
}

// A window that read the stored document, and holds its revision as the
// data entry window does.
struct Window {
    // The document as last read or saved, with the stored version it came from. A window opened
    // before any document exists has no revision.
    SavedDocument saved;
    // The entry rows as the window shows them; row 0 is the first block's start.
    EntryList list;
    // Taken again after every save, so it always names the version held in saved.
    RevisionHold hold;

    static Window opened() {
        const Result<std::optional<StoredDocument>> stored = CharacterDataStore().read(Ann);
        Window w;
        if (stored && *stored) {
            w.saved = XmlDocument::parse((*stored)->xml);
            w.saved.setStored((*stored)->version());
        }
        // With no document stored, the list starts as "A: x=, y=", so rows 1 and 2 are x and y.
        w.list = w.saved.revision() ? EntryList::fromCharacter(w.saved) : listOf(QStringLiteral("A: x=, y="));
        w.holdRevision();
        return w;
    }
    void holdRevision() {
        // A window with no version holds nothing.
        hold = saved.version() ? RevisionHold(characterDB(), Ann, *saved.version()) : RevisionHold();
    }

    // Makes the change in the list and saves it as the window does.
    EntrySave save(const EntryChange &change) {
        // The list as shown before the change is passed to SaveEntryChange together with the list
        // after it.
        const EntryList before = list;
        switch (change.kind) {
        case Kind::Edit:
            list.setEntry(change.row, change.label, change.value);
            break;
        case Kind::Add:
            list.addInstance(change.name);
            break;
        case Kind::Remove:
            list.removeEntry(change.row);
            break;
        // A move first sets the entry's label and value and then moves it, so a move also saves
        // what the window holds for that entry.
        case Kind::Move:
            list.setEntry(change.row, change.label, change.value);
            list.move(change.row, change.to);
            break;
        }
        EntrySave out = SaveEntryChange(
            {.heading = Heading, .saved = saved, .before = before, .after = list, .change = change});
        // The window adopts the returned document whatever the outcome, then takes a new hold on
        // its version.
        saved = out.saved;
        holdRevision();
        // After a merge or a refusal, the window's list becomes the stored entries, with the
        // change placed or not. After Stored it already matches them, and after Failed it keeps
        // the change the store lacks.
        if (out.outcome == Outcome::Merged || out.outcome == Outcome::NotPlaced)
            list = out.entries;
        return out;
    }
};

// A sheet window's quick edit: the document it read, at its revision.
struct Sheet {
    // Parsed without blank text, as a sheet window's document is.
    XmlDocument document;
    DocumentVersion version;
    RevisionHold hold;

    static Sheet opened() {
        Sheet sheet;
        sheet.document = XmlDocument::parse(storedText(), XmlDocument::DropBlankText);
        sheet.read(storedVersion());
        return sheet;
    }
    // Moves the sheet to a version and holds that version, so the next quick edit is made from it.
    void read(const DocumentVersion &at) {
        version = at;
        hold = RevisionHold(characterDB(), Ann, at);
    }
    // On a merge or a refusal the sheet takes the stored document; on a store, merge or refusal it
    // moves to the returned version. Any other outcome leaves both the document and the version as
    // they were.
    ValueSave save(const QString &name, const QString &value) {
        const ValueSave out =
            SaveEntryValue({.who = Ann, .read = version, .name = name, .value = value}, document);
        if (out.outcome == ValueSave::Outcome::Merged || out.outcome == ValueSave::Outcome::NotPlaced)
            document = out.document;
        if (out.outcome == ValueSave::Outcome::Stored || out.outcome == ValueSave::Outcome::Merged ||
            out.outcome == ValueSave::Outcome::NotPlaced)
            read(out.version);
        return out;
    }
};

// Rows count the block's start as 0, so edit(1, ...) changes the first entry.
EntryChange edit(int row, const QString &label, const QString &value) {
    return {.kind = Kind::Edit, .row = row, .label = label, .value = value};
}

void storeDocument(const QString &notation) {
    // Each call inserts another document row for the character at revision 0, and the test fails
    // if the write does not commit.
    QVERIFY(
        QmTest::write(characterDB(), [&] { return CharacterDataStore().insert(Ann, xmlOf(notation)).ok(); }));
}

// Steps in the notation of placeChange_data; nothing for an empty text.
std::optional<QVector<InstanceStep>> trailOf(const QString &notation) {
    if (notation.isEmpty())
        return std::nullopt;
    using StepKind = InstanceStep::Kind;
    QVector<InstanceStep> steps;
    // Examples: "+s@2" is s inserted at 2, "-s@1" the s at 1 removed, and "s@0>2" s moved from 0
    // to 2. Steps are separated by single spaces.
    static const QRegularExpression form(QStringLiteral("^([+-]?)(\\w+)@(\\d+)(?:>(\\d+))?$"));
    for (const QString &text : notation.split(QLatin1Char(' '))) {
        const QRegularExpressionMatch step = form.match(text);
        // "=" does not match the form and has no sign, so it is tested first; otherwise it would
        // fall to the last branch. Any other text the form rejects does fall there, and reads as a
        // move of no name from 0 to 0.
        if (text == QLatin1String("=")) {
            // A default step stands for a recorded save that kept every instance where it was.
            steps.append(InstanceStep{});
        } else if (step.captured(1) == QLatin1String("+")) {
            steps.append(
                {.kind = StepKind::Inserted, .name = step.captured(2), .to = step.captured(3).toInt()});
        } else if (step.captured(1) == QLatin1String("-")) {
            steps.append(
                {.kind = StepKind::Removed, .name = step.captured(2), .from = step.captured(3).toInt()});
        } else {
            steps.append({.kind = StepKind::Moved,
                          .name = step.captured(2),
                          .from = step.captured(3).toInt(),
                          .to = step.captured(4).toInt()});
        }
    }
    return steps;
}

qint64 revisionOf(const SavedDocument &saved) {
    // -1 marks a document with no stored revision, as for a window opened before the first
    // document existed.
    return saved.revision().value_or(-1);
}

} // namespace

// Lets EntryChange be a column of test data, as in placeChange_data.
Q_DECLARE_METATYPE(EntryChange)

class TestDocumentSave : public QObject {
    Q_OBJECT

private slots:
    // Each test starts with the character's core data and no document.
    void init() {
        QmTest::useFreshDatabase();
        QmTest::storeCoreData(Ann.name, Ann.campaign);
    }
    // Clears any fault point a test left behind, so a failed check does not make statements fail
    // in the next test.
    void cleanup() { characterDB().setFaultPoint({}); }

    // An instance followed through the recorded saves, and past them by
    // its name alone: placed where it has one instance then and now, and
    // no recorded save since added or removed one. Its own truth beside.
    void placeInstance_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("before");        // instances of s as read
        QTest::addColumn<int>("now");           // as stored
        QTest::addColumn<QString>("steps");     // recorded ("none": no record at all; see placeChange_data)
        QTest::addColumn<bool>("cut");          // an unrecorded write after the steps
        QTest::addColumn<bool>("changedAfter"); // recorded saves after it added or removed an s
        QTest::addColumn<int>("found");         // -1: not placed
        QTest::addColumn<QString>("why");       // gone, untold, with "*" when by the name alone
        // One instance read and one stored with no record: it is placed, and since nothing is
        // refused, nothing is marked as placed by name alone.
        QTest::newRow("no record: the one instance") << 0 << 1 << 1 << "none" << false << false << 0 << "";
        QTest::newRow("no record: none left") << 0 << 1 << 0 << "none" << false << false << -1 << "gone*";
        // Read as the second of two, with one left now: the name cannot tell whether the one left
        // is it.
        QTest::newRow("no record: one of two read")
            << 1 << 2 << 1 << "none" << false << false << -1 << "untold*";
        QTest::newRow("no record: a second stored")
            << 0 << 1 << 2 << "none" << false << false << -1 << "untold*";
        // Index 1 of a single instance read is out of range, so it is gone, without the by-name
        // mark.
        QTest::newRow("index out of range") << 1 << 1 << 1 << "none" << false << false << -1 << "gone";
        // The insert at 0 moves index 1 to 2, one of three now.
        QTest::newRow("recorded: followed") << 1 << 2 << 3 << "+s@0" << false << false << 2 << "";
        // The removal at 1 takes this instance itself.
        QTest::newRow("recorded: removed") << 1 << 2 << 1 << "-s@1" << false << false << -1 << "gone";
        // The recorded removal at 0 moves it to 0 before the cut; after that it is the only s both
        // then and now, so it is placed without the by-name mark.
        QTest::newRow("cut: one of two, the other removed before it")
            << 1 << 2 << 1 << "-s@0" << true << false << 0 << "";
        QTest::newRow("cut: removed before it") << 1 << 2 << 1 << "-s@1" << true << false << -1 << "gone";
        QTest::newRow("cut: one then, two now") << 0 << 1 << 2 << "=" << true << false << -1 << "untold*";
        // The counts agree, but s is among the names changed after the cut, so the counts prove
        // nothing.
        QTest::newRow("cut: one then and now, but an s added and removed since")
            << 0 << 1 << 1 << "=" << true << true << -1 << "untold*";
        QTest::newRow("cut: none left") << 0 << 1 << 0 << "=" << true << false << -1 << "gone*";
    }
    void placeInstance() {
        QFETCH(int, index);
        QFETCH(int, before);
        QFETCH(int, now);
        QFETCH(QString, steps);
        QFETCH(bool, cut);
        QFETCH(bool, changedAfter);
        QFETCH(int, found);
        QFETCH(QString, why);
        std::optional<InstanceTrail> trail;
        // With a record, the steps, the cut flag and the names changed after the cut make the
        // trail; "none" passes no trail at all.
        if (steps != QLatin1String("none"))
            trail = InstanceTrail(trailOf(steps).value(), cut,
                                  changedAfter ? QSet<QString>{QStringLiteral("s")} : QSet<QString>{});
        const Placement placed =
            PlaceInstance(QStringLiteral("s"), index, before, now, trail ? &*trail : nullptr);
        QCOMPARE(placed.row, found);
        // The why text maps onto the result: gone and untold give the refusal, and a trailing star
        // the unrecorded flag.
        QCOMPARE(placed.refused == ChangeRefusal::EntryGone, why.startsWith(QLatin1String("gone")));
        QCOMPARE(placed.refused == ChangeRefusal::Untold, why.startsWith(QLatin1String("untold")));
        QCOMPARE(placed.unrecorded, why.endsWith(QLatin1Char('*')));
    }

    // A save from a document the recorded steps do not end at (a revision
    // none tells of, or the same revision with another text) cuts the
    // chain: a trail through it stops there, and tells which names saves
    // after the cut added or removed.
    void unrecordedWritesCutTheTrail() {
        using StepKind = InstanceStep::Kind;
        const std::shared_ptr<InstanceHistory> history = characterDB().instanceHistory();
        // A version pairs a revision with a digest standing for the text; the digests here are
        // plain numbers picked per case.
        const auto version = [](qint64 revision, qint64 digest) {
            return DocumentVersion{.revision = revision, .digest = digest};
        };
        // A hold on the version read, as a window takes one, before anything is recorded.
        const RevisionHold hold(characterDB(), Ann, version(0, 10));
        // One recorded save from (0, 10) to (1, 11), which removed the s at 0.
        history->record(Ann, version(0, 10), {.kind = StepKind::Removed, .name = "s", .from = 0},
                        version(1, 11));
        std::optional<InstanceTrail> trail = history->trail(Ann, version(0, 10), version(1, 11));
        QVERIFY(trail && !trail->cut());
        // The s read at 1 is at 0 after that removal.
        QCOMPARE(trail->follow("s", 1), 0);
        // The same revision with another digest is a write the record does not know, so the trail
        // is cut.
        QVERIFY(history->trail(Ann, version(0, 10), version(1, 12))->cut()); // the revision, another text
        // A read from a version that no recorded save starts from gives no trail at all.
        QVERIFY(!history->trail(Ann, version(0, 99), version(1, 11)));       // read another text
        // The first pass starts at revision 2, which no recorded save reaches; the second starts
        // at revision 1 with a digest other than 11. Either way, the chain breaks after (1, 11).
        for (const DocumentVersion &from : {version(2, 20), version(1, 21)}) {
            history->record(Ann, from, {.kind = StepKind::Inserted, .name = "t", .to = 0},
                            version(from.revision + 1, 30));
            trail = history->trail(Ann, version(0, 10), version(from.revision + 1, 30));
            QVERIFY(trail && trail->cut());
            // Before the cut, the recorded removal still takes s from 1 to 0.
            QCOMPARE(trail->follow("s", 1), 0);
            QCOMPARE(trail->countAfter("s", 2), 1);
            // The save after the cut inserted t, so t counts as changed after the cut and s does
            // not.
            QVERIFY(trail->changedAfterCut("t") && !trail->changedAfterCut("s"));
            // Seen from the save's own start, the trail is whole.
            QVERIFY(!history->trail(Ann, from, version(from.revision + 1, 30))->cut());
        }
        // Replaced whole (an import): the next step starts anew, though from the same text.
        history->forget(Ann);
        // After forget, the step from (2, 30) starts a new chain. The trail from (1, 21) is
        // therefore cut, though the second pass recorded a step from (1, 21) to (2, 30).
        history->record(Ann, version(2, 30), {}, version(3, 31));
        QVERIFY(history->trail(Ann, version(1, 21), version(3, 31))->cut());
    }

    // Rows of "A: x=1, y=2, z=3": 0 the block's start, 1 x, 2 y, 3 z, 4 its end.
    // `steps`: what the saves between did, as recorded ("=" kept, "+s@2"
    // s inserted at 2, "-s@1" the s at 1 removed, "s@0>2" moved); empty:
    // no record, the values alone.
    void placeChange_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<EntryChange>("change");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected"); // the list afterwards, or why it was refused
        const QString xyz = QStringLiteral("A: x=1, y=2, z=3");
        const EntryChange removeFirst{.kind = Kind::Remove, .row = 1};
        // Another entry changed elsewhere: both values survive.
        QTest::newRow("another entry changed") << "A: x=1, y=2" << edit(2, "y", "5") << "A: x=9, y=2"
                                               << ""
                                               << "A: x=9, y=5";
        // The same entry changed elsewhere: this save, the later one, wins.
        QTest::newRow("the same entry: the later wins") << "A: x=1, y=2" << edit(2, "y", "5") << "A: x=1, y=7"
                                                        << ""
                                                        << "A: x=1, y=5";
        // The insert at 2 comes after the edited instance at index 1, so it keeps its place.
        QTest::newRow("an instance added") << "A: s=a, s=b" << edit(2, "s", "c") << "A: s=a, s=b, s="
                                           << "+s@2"
                                           << "A: s=a, s=c, s=";
        // Without a record there are two instances read and three now, and values alone cannot
        // pair them.
        QTest::newRow("an instance added, no record")
            << "A: s=a, s=b" << edit(2, "s", "c") << "A: s=a, s=b, s="
            << ""
            << "Untold";
        // Removing the b at 1 moves the edited c from index 2 to 1, which then takes d.
        QTest::newRow("an earlier instance deleted")
            << "A: s=a, s=b, s=c" << edit(3, "s", "d") << "A: s=a, s=c"
            << "-s@1"
            << "A: s=a, s=d";
        // The recorded removal took the edited instance itself.
        QTest::newRow("deleted") << "A: s=a, s=b" << edit(2, "s", "x") << "A: s=a"
                                 << "-s@1"
                                 << "EntryGone";
        QTest::newRow("deleted, no record") << "A: s=a, s=b" << edit(2, "s", "x") << "A: s=a"
                                            << ""
                                            << "Untold";
        // The a at 0 was moved to the end, and the edit follows it there.
        QTest::newRow("moved elsewhere") << "A: s=a, s=b, s=c" << edit(1, "s", "x") << "A: s=b, s=c, s=a"
                                         << "s@0>2"
                                         << "A: s=b, s=c, s=x";
        QTest::newRow("another moved past it")
            << "A: s=a, s=b, s=c" << edit(2, "s", "x") << "A: s=c, s=a, s=b"
            << "s@2>0"
            << "A: s=c, s=a, s=x";
        // Moving an entry of another name leaves the s instances' order among themselves
        // unchanged.
        QTest::newRow("an entry of another name moved")
            << "A: s=a, t=1, s=b" << edit(3, "s", "x") << "A: t=1, s=a, s=b"
            << "t@0>0"
            << "A: t=1, s=a, s=x";
        // The edit keeps the label it read, so only the value is carried and the newer label
        // Arrows stays.
        QTest::newRow("relabelled elsewhere: stored under that label")
            << "A: k(Bows)=1" << edit(1, "Bows", "2") << "A: k(Arrows)=1"
            << ""
            << "A: k(Arrows)=2";
        // The label changed here too, and with a single k the later label wins, with or without a
        // record.
        QTest::newRow("relabelled elsewhere and here, no record: its name's one instance")
            << "A: k(Bows)=1" << edit(1, "Spears", "2") << "A: k(Arrows)=1"
            << ""
            << "A: k(Spears)=2";
        QTest::newRow("relabelled elsewhere and here: the later wins")
            << "A: k(Bows)=1" << edit(1, "Spears", "2") << "A: k(Arrows)=1"
            << "="
            << "A: k(Spears)=2";
        // The "=" record follows the first k, so its value becomes 3 and its newer label stays.
        QTest::newRow("one of two relabelled elsewhere")
            << "A: k(Bows)=1, k(Bows)=2" << edit(1, "Bows", "3") << "A: k(Arrows)=1, k(Bows)=2"
            << "="
            << "A: k(Arrows)=3, k(Bows)=2";
        QTest::newRow("one of two relabelled elsewhere, no record")
            << "A: k(Bows)=1, k(Bows)=2" << edit(1, "Bows", "3") << "A: k(Arrows)=1, k(Bows)=2"
            << ""
            << "Untold";
        // A move carries its value and keeps the newer label; row 1 moved to row 2 comes after y.
        QTest::newRow("relabelled elsewhere, then moved here")
            << "A: k(Bows)=1, y=2"
            << EntryChange{.kind = Kind::Move, .row = 1, .to = 2, .label = "Bows", .value = "4"}
            << "A: k(Arrows)=1, y=2"
            << ""
            << "A: y=2, k(Arrows)=4";
        // The record finds the first k, which the moved x is to follow, even under its new label.
        QTest::newRow("moved after one of two that was relabelled elsewhere")
            << "A: x=1, k(Bows)=2, k(Bows)=3"
            << EntryChange{.kind = Kind::Move, .row = 1, .to = 2, .label = "x", .value = "1"}
            << "A: x=1, k(Arrows)=2, k(Bows)=3"
            << "="
            << "A: k(Arrows)=2, x=1, k(Bows)=3";
        QTest::newRow("moved after one of two that was relabelled elsewhere, no record")
            << "A: x=1, k(Bows)=2, k(Bows)=3"
            << EntryChange{.kind = Kind::Move, .row = 1, .to = 2, .label = "x", .value = "1"}
            << "A: x=1, k(Arrows)=2, k(Bows)=3"
            << ""
            << "Untold";
        // The record lets the second k be removed under its newer label.
        QTest::newRow("relabelled elsewhere, removed here")
            << "A: k(Bows)=1, k(Bows)=2" << EntryChange{.kind = Kind::Remove, .row = 2}
            << "A: k(Bows)=1, k(Arrows)=2"
            << "="
            << "A: k(Bows)=1";
        // One k, relabelled P by another window; another program adds a
        // second k, unlabelled: a label found once in both proves nothing.
        QTest::newRow("a label once in both, no record: set")
            << "A: k(k)=a" << edit(1, "k", "c") << "A: k(P)=a, k(k)=a"
            << ""
            << "Untold";
        // A removal of a k that could be one of two equally labelled entries is refused without a
        // record.
        QTest::newRow("a label once in both, no record: removed")
            << "A: k(k)=a, k(Q)=b" << EntryChange{.kind = Kind::Remove, .row = 1}
            << "A: k(P)=a, k(Q)=b, k(k)=a"
            << ""
            << "Untold";
        // The anchor of the move cannot be told apart, so the move is refused.
        QTest::newRow("a label once in both, no record: moved after it")
            << "A: x=1, k(k)=a"
            << EntryChange{.kind = Kind::Move, .row = 1, .to = 2, .label = "x", .value = "1"}
            << "A: x=1, k(P)=a, k(k)=a"
            << ""
            << "Untold";
        // The j added elsewhere stays, and the new label is set on the one k.
        QTest::newRow("relabelled here") << "A: k(Bows)=1" << edit(1, "Spears", "1") << "A: k(Bows)=1, j=0"
                                         << ""
                                         << "A: k(Spears)=1, j=0";
        // Rows: 0 and 3 start the two A blocks, 1 and 4 are their x, 2 and 5 their ends. Two
        // blocks of one name cannot be paired without a record.
        QTest::newRow("in the second block of a name, no record")
            << "A: x=1 | A: x=2" << edit(4, "x", "3") << "A: x=1 | A: x=2"
            << ""
            << "Untold";
        QTest::newRow("in the second block of a name, recorded")
            << "A: x=1 | A: x=2" << edit(4, "x", "3") << "A: x=1 | A: x=2"
            << "="
            << "A: x=1 | A: x=3";
        // Blocks of different names can be paired by name alone.
        QTest::newRow("in a block after one of another name")
            << "A: x=1 | B: y=2" << edit(4, "y", "3") << "A: x=9 | B: y=2"
            << ""
            << "A: x=9 | B: y=3";
        // Saved as read, nothing is carried, so the list equals the stored one and changed is
        // false.
        QTest::newRow("saved as read: the newer value stays")
            << "A: x=1, y=2" << edit(1, "x", "1") << "A: x=9, y=2"
            << ""
            << "A: x=9, y=2";
        // Saved as read, there is nothing to place, so the gone instance is not refused.
        QTest::newRow("saved as read, the entry gone: nothing to refuse")
            << "A: s=a, s=b" << edit(2, "s", "b") << "A: s=a"
            << "-s@1"
            << "A: s=a";
        // Only the label differed from what was read, so it is carried and the newer value 4
        // stays.
        QTest::newRow("relabelled: the newer value stays")
            << "A: k(Bows)=1" << edit(1, "Spears", "1") << "A: k(Bows)=4"
            << ""
            << "A: k(Spears)=4";
        // Three instances read, two now, with other values: values alone cannot pair them.
        QTest::newRow("cannot be told apart") << "A: s=a, s=b, s=c" << edit(3, "s", "d") << "A: s=a, s=x"
                                              << ""
                                              << "Untold";
        // The added instance goes after the last s stored, including the one added elsewhere.
        QTest::newRow("added after one added elsewhere")
            << "A: s=a" << EntryChange{.kind = Kind::Add, .name = "s"} << "A: s=a, s=b"
            << ""
            << "A: s=a, s=b, s=";
        // Adding needs an s to follow, and the stored list has none.
        QTest::newRow("added without an instance")
            << "A: s=a" << EntryChange{.kind = Kind::Add, .name = "s"} << "A: t=1"
            << ""
            << "NoInstance";
        // The record shows the insert came after, so the first instance, a, is removed.
        QTest::newRow("removed") << "A: s=a, s=b" << removeFirst << "A: s=a, s=b, s=c"
                                 << "+s@2"
                                 << "A: s=b, s=c";
        QTest::newRow("removed, no record") << "A: s=a, s=b" << removeFirst << "A: s=a, s=b, s=c"
                                            << ""
                                            << "Untold";
        // With b removed elsewhere, removing a would leave no s.
        QTest::newRow("removing the last") << "A: s=a, s=b" << removeFirst << "A: s=a"
                                           << "-s@1"
                                           << "LastInstance";
        // The recorded removal at 0 took this instance already.
        QTest::newRow("removed elsewhere too") << "A: s=a, s=b" << removeFirst << "A: s=b"
                                               << "-s@0"
                                               << "EntryGone";
        // x moves after z with value 7, and y's newer 5 stays.
        QTest::newRow("moved down, saved with it")
            << xyz << EntryChange{.kind = Kind::Move, .row = 1, .to = 3, .label = "x", .value = "7"}
            << "A: x=1, y=5, z=3"
            << ""
            << "A: y=5, z=3, x=7";
        // Moving to row 1 places z first; w, added elsewhere, keeps its place after x.
        QTest::newRow("moved to the top")
            << xyz << EntryChange{.kind = Kind::Move, .row = 3, .to = 1, .label = "z", .value = "3"}
            << "A: x=1, w=0, y=2, z=3"
            << ""
            << "A: z=3, x=1, w=0, y=2";
        // The value moved was as read, so the newer 8 moves with the entry.
        QTest::newRow("moved as read: the newer value moves")
            << xyz << EntryChange{.kind = Kind::Move, .row = 1, .to = 3, .label = "x", .value = "1"}
            << "A: x=8, y=2, z=3"
            << ""
            << "A: y=2, z=3, x=8";
        // The move follows y, which is gone from the stored list, so the move is refused.
        QTest::newRow("moved after an entry that is gone")
            << xyz << EntryChange{.kind = Kind::Move, .row = 1, .to = 2, .label = "x", .value = "1"}
            << "A: x=1, z=3"
            << ""
            << "EntryGone";
        // The anchor, the s at 0, was removed by the record.
        QTest::newRow("moved after an instance that is gone")
            << "A: x=1, s=a, s=b"
            << EntryChange{.kind = Kind::Move, .row = 1, .to = 2, .label = "x", .value = "1"} << "A: x=1, s=b"
            << "-s@0"
            << "EntryGone";
    }
    void placeChange() {
        QFETCH(QString, before);
        QFETCH(EntryChange, change);
        QFETCH(QString, now);
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        // Changed in place by PlaceChange when the change is placed.
        EntryList stored = listOf(now);
        const std::optional<QVector<InstanceStep>> recorded = trailOf(steps);
        const std::optional<InstanceTrail> trail =
            recorded ? std::optional(InstanceTrail(*recorded)) : std::nullopt;
        // With Carry::Changed the rows show that only what the change altered is carried: a label
        // or value left as read keeps a newer stored one.
        const Placement placed =
            PlaceChange(change, listOf(before), stored, Carry::Changed, trail ? &*trail : nullptr);
        if (placed.refused) {
            // The names follow ChangeRefusal's order, so a new kind of refusal must be added here
            // at its place.
            const char *why[] = {"EntryGone", "LastInstance", "NoInstance", "Untold"};
            QCOMPARE(QString::fromLatin1(why[int(*placed.refused)]), expected);
            // A refusal leaves the stored list as it was.
            QCOMPARE(textOf(stored), now);
            return;
        }
        QCOMPARE(textOf(stored), expected);
        // changed is true only when the list afterwards differs from the one stored, as the rows
        // saved as read show.
        QCOMPARE(placed.changed, expected != now);
        // The reported row holds the changed entry: it has the name of the entry the change was
        // made on, or the added name. Removals leave no row to check.
        if (change.kind != Kind::Remove && placed.row >= 0)
            QCOMPARE(stored.at(placed.row).name,
                     change.kind == Kind::Add ? change.name : listOf(before).at(change.row).name);
    }

    // Two windows on one character: each stores its own change, and the
    // one that saves second stores it onto what the first stored.
    void twoWindows() {
        // Rows: 1 x, 2 the first s, 3 the second s.
        storeDocument(QStringLiteral("A: x=1, s=a, s=b"));
        Window first = Window::opened();
        Window second = Window::opened();

        // Nothing came between, so the whole list is stored and the revision goes from 0 to 1.
        EntrySave saved = first.save(edit(1, "x", "5"));
        QCOMPARE(saved.outcome, Outcome::Stored);
        QCOMPARE(storedText(), first.list.documentText(Heading));
        QCOMPARE(storedRevision(), 1);
        QCOMPARE(revisionOf(first.saved), 1);

        // Read at 0 and saved onto 1: the first window's x=5 stays and the first s becomes c.
        saved = second.save(edit(2, "s", "c"));
        QCOMPARE(saved.outcome, Outcome::Merged);
        QCOMPARE(textOf(second.list), QStringLiteral("A: x=5, s=c, s=b"));
        // Row 2 is where the change stands in the stored list.
        QCOMPARE(saved.row, 2);
        QCOMPARE(storedText(), second.list.documentText(Heading));
        QCOMPARE(storedRevision(), 2);
        QCOMPARE(revisionOf(second.saved), 2);
        // After the merge the window holds exactly the stored text, which is why its next save
        // stores whole.
        QCOMPARE(second.saved.toString(), storedText());
        // Now up to date, its next save stores its whole document again.
        QCOMPARE(second.save(edit(1, "x", "6")).outcome, Outcome::Stored);

        // Once its document is the one stored, a save that changes nothing
        // writes nothing.
        Window third = Window::opened();
        // Opened after the previous store, so x=6 is already what third read.
        QCOMPARE(third.save(edit(1, "x", "6")).outcome, Outcome::Stored);
        const qint64 revision = storedRevision();
        QVERIFY(third.saved.isStored());
        QCOMPARE(third.save(edit(1, "x", "6")).outcome, Outcome::Stored);
        QCOMPARE(storedRevision(), revision);
        QCOMPARE(revisionOf(third.saved), revision);

        // Deleted in one, saved in the other: told, nothing written.
        QCOMPARE(first.save({.kind = Kind::Remove, .row = 3}).outcome, Outcome::Merged);
        const QString stored = storedText();
        // Third still shows the removed s at row 3, so its edit is refused as gone and nothing is
        // written.
        saved = third.save(edit(3, "s", "z"));
        QCOMPARE(saved.outcome, Outcome::NotPlaced);
        QVERIFY(saved.refused == ChangeRefusal::EntryGone);
        QCOMPARE(storedText(), stored);
        // Third's list is now the stored one, without the removed s.
        QCOMPARE(textOf(third.list), QStringLiteral("A: x=6, s=c"));
        QCOMPARE(revisionOf(third.saved), storedRevision());
        // Neither the merge nor the refusal leaves a transaction open.
        QVERIFY(!characterDB().inTransaction());
    }

    // Two windows make the same edit: the second writes nothing, and its
    // revision stays the stored one, so a third window's later save is not
    // taken for its own.
    void sameEditTwice() {
        storeDocument(QStringLiteral("A: x=1, y=2, s=a"));
        Window first = Window::opened();
        Window second = Window::opened();
        Window third = Window::opened();
        QCOMPARE(first.save(edit(1, "x", "5")).outcome, Outcome::Stored);
        const QString stored = storedText();
        // Second makes the first window's edit; the result equals what is stored, so it merges
        // without writing.
        EntrySave saved = second.save(edit(1, "x", "5"));
        QCOMPARE(saved.outcome, Outcome::Merged);
        QCOMPARE(storedText(), stored);
        QCOMPARE(storedRevision(), 1);
        QCOMPARE(revisionOf(second.saved), 1);

        // Third read revision 0, and its y lands beside the first window's x=5.
        QCOMPARE(third.save(edit(2, "y", "7")).outcome, Outcome::Merged);
        // Second is behind again, at revision 1 of 2; its s lands on both earlier saves.
        QCOMPARE(second.save(edit(3, "s", "b")).outcome, Outcome::Merged);
        QCOMPARE(storedNotation(), QStringLiteral("A: x=5, y=7, s=b"));

        // The same for two quick edits.
        XmlDocument sheet = XmlDocument::parse(storedText(), XmlDocument::DropBlankText);
        // Two copies of one document at one version, as two sheets would hold them.
        XmlDocument otherSheet = sheet.clone();
        const ValueEdit quick{.who = Ann, .read = storedVersion(), .name = "x", .value = "6"};
        QCOMPARE(SaveEntryValue(quick, sheet).outcome, ValueSave::Outcome::Stored);
        const qint64 revision = storedRevision();
        // The second quick edit with the same value merges, writes nothing, and reports the stored
        // version.
        const ValueSave quickSaved = SaveEntryValue(quick, otherSheet);
        QCOMPARE(quickSaved.outcome, ValueSave::Outcome::Merged);
        QCOMPARE(storedRevision(), revision);
        QCOMPARE(quickSaved.version.revision, revision);
    }

    // A save that failed leaves the window's list ahead of what is stored:
    // saved again onto a newer document, its value is stored whole, though
    // the list held it already.
    void savedAgainAfterAFailure() {
        storeDocument(QStringLiteral("A: x=1, y=2"));
        Window w = Window::opened();
        Window other = Window::opened();
        // Failing the commit makes the first save write nothing and report Failed.
        characterDB().setFaultPoint(QRegularExpression(QStringLiteral("^COMMIT")));
        QCOMPARE(w.save(edit(1, "x", "5")).outcome, Outcome::Failed);
        characterDB().setFaultPoint({});
        QVERIFY(w.saved.hasUnstoredChanges());
        // The other window is still current at revision 0, so it stores y=6 as revision 1.
        QCOMPARE(other.save(edit(2, "y", "6")).outcome, Outcome::Stored);
        // Both lists passed with this change already hold x=5; the merge must still write it, and
        // the other window's y=6 stays.
        QCOMPARE(w.save(edit(1, "x", "5")).outcome, Outcome::Merged);
        QCOMPARE(storedNotation(), QStringLiteral("A: x=5, y=6"));
        QVERIFY(!w.saved.hasUnstoredChanges());
    }

    // An entry of thousands of instances whose values repeat: another
    // window's save changes the first and the last, this one a middle one.
    void manyInstances_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("2,100") << 2100;
        QTest::newRow("10,000") << 10000;
    }
    void manyInstances() {
        QFETCH(int, count);
        QStringList entries;
        // Values alternate between a and b, so values alone cannot tell the instances apart.
        for (int i = 0; i < count; ++i)
            entries << (i % 2 ? QStringLiteral("s=b") : QStringLiteral("s=a"));
        storeDocument(QStringLiteral("A: ") + entries.join(QStringLiteral(", ")));
        Window w = Window::opened();
        Window other = Window::opened();
        // Row 1 is the first instance and row count the last, since row 0 is the block's start.
        QCOMPARE(other.save(edit(1, "s", "first")).outcome, Outcome::Stored);
        QCOMPARE(other.save(edit(count, "s", "last")).outcome, Outcome::Stored);
        // For 2,100 instances, middle is row 1051, instance index 1050, which entries[middle - 1]
        // below stands for.
        const int middle = count / 2 + 1;
        QCOMPARE(w.save(edit(middle, "s", "middle")).outcome, Outcome::Merged);
        entries.first() = QStringLiteral("s=first");
        entries.last() = QStringLiteral("s=last");
        entries[middle - 1] = QStringLiteral("s=middle");
        QCOMPARE(storedNotation(), QStringLiteral("A: ") + entries.join(QStringLiteral(", ")));
    }

    // The same entry: another window removes the first instance and changes
    // k at each end of the rest. This one's edit of a middle one is placed
    // where the other window's saves took it, though values alone could pair
    // the instances in more than one way.
    void shiftedInstances_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("k");
        // Each count runs with k = 0 (the removal alone), then with 1 and 10 edits at each end.
        for (const int count : {2100, 10000})
            for (const int k : {0, 1, 10})
                QTest::addRow("%d, k = %d", count, k) << count << k;
    }
    void shiftedInstances() {
        QFETCH(int, count);
        QFETCH(int, k);
        QStringList entries;
        for (int i = 0; i < count; ++i)
            entries << (i % 2 ? QStringLiteral("s=b") : QStringLiteral("s=a"));
        storeDocument(QStringLiteral("A: ") + entries.join(QStringLiteral(", ")));
        Window w = Window::opened();
        Window other = Window::opened();
        // Removing row 1 moves every remaining instance one place towards the front.
        QCOMPARE(other.save({.kind = Kind::Remove, .row = 1}).outcome, Outcome::Stored);
        entries.removeFirst();
        for (int i = 0; i < k; ++i) {
            const QString first = QStringLiteral("s=first %1").arg(i);
            const QString last = QStringLiteral("s=last %1").arg(i);
            // After the removal, row 1 + i is instance i, and row count - 1 - i is instance count
            // - 2 - i, the i-th from the end.
            QCOMPARE(other.save(edit(1 + i, "s", first.mid(2))).outcome, Outcome::Stored);
            QCOMPARE(other.save(edit(count - 1 - i, "s", last.mid(2))).outcome, Outcome::Stored);
            entries[i] = first;
            entries[count - 2 - i] = last;
        }
        // w read before the removal, so its row middle was instance middle - 1 and is now middle -
        // 2; for count 2,100, row 1050 lands on index 1048.
        const int middle = count / 2;
        QCOMPARE(w.save(edit(middle, "s", "edited")).outcome, Outcome::Merged);
        entries[middle - 2] = QStringLiteral("s=edited");
        QCOMPARE(storedNotation(), QStringLiteral("A: ") + entries.join(QStringLiteral(", ")));
    }

    // The smallest cases in which values alone put a save on another
    // instance. Window A reads one entry's instances and edits one; another
    // window's saves, or another program's write, come first. Through the
    // program's saves A's value lands on its own instance, or is refused as
    // deleted, from the data entry window and from a quick edit; after
    // another program's write it is refused, never put elsewhere.
    void landsOnItsInstance_data() {
        QTest::addColumn<QStringList>("read");  // the values as A read them
        QTest::addColumn<int>("index");         // A's instance
        QTest::addColumn<QStringList>("saves"); // "+i=v": v inserted at i; "-i": i deleted; "i=v": i set to v
        QTest::addColumn<QStringList>("stored"); // the values stored then
        QTest::addColumn<int>("truth");          // A's instance among them; -1: deleted
        // A reads a single a. A new a goes in front of it and a b after, so its instance moves to
        // 1 while index 0 holds the same value.
        QTest::newRow("a new one before it")
            << QStringList{"a"} << 0 << QStringList{"+0=a", "+2=b"} << QStringList{"a", "a", "b"} << 1;
        // Its instance is deleted and the next one takes b, leaving one a that values alone would
        // take for it.
        QTest::newRow("deleted, another changed")
            << QStringList{"a", "a", "a"} << 0 << QStringList{"-0", "1=b"} << QStringList{"a", "b"} << -1;
        // Both other values change, so only the record says the middle one is A's.
        QTest::newRow("both changed") << QStringList{"b", "a", "a"} << 1 << QStringList{"0=a", "1=c"}
                                      << QStringList{"a", "c", "a"} << 1;
        // A new a goes in front and A's instance is set to b, so A's read value now sits on
        // another instance.
        QTest::newRow("its value taken by a new one")
            << QStringList{"b", "a"} << 1 << QStringList{"+0=a", "2=b"} << QStringList{"a", "b", "b"} << 2;
        // Its own value changes to c, while another a keeps the value A read.
        QTest::newRow("its own value changed")
            << QStringList{"a", "a", "b"} << 0 << QStringList{"0=c"} << QStringList{"c", "a", "b"} << 0;
    }
    void landsOnItsInstance() {
        QFETCH(QStringList, read);
        QFETCH(int, index);
        QFETCH(QStringList, saves);
        QFETCH(QStringList, stored);
        QFETCH(int, truth);
        // Writes the values as the s instances of block A.
        const auto notation = [](const QStringList &values) {
            QStringList entries;
            for (const QString &value : values)
                entries << QStringLiteral("s=") + value;
            return QStringLiteral("A: ") + entries.join(QStringLiteral(", "));
        };
        storeDocument(notation(read));
        QStringList landed = stored;
        if (truth >= 0)
            landed[truth] = QStringLiteral("typed");
        // Each row runs as a data entry window, as a quick edit, and with another program's write
        // in place of the saves.
        for (const QString by : {"window", "quick edit", "another program"}) {
            const bool outside = by == QLatin1String("another program");
            const bool quick = by == QLatin1String("quick edit");
            if (quick && index != 0)
                continue; // a quick edit sets the first
            // Each pass starts again from the values read, at a new revision, so the pass's
            // windows all read the same version.
            QmTest::run(QStringLiteral("UPDATE CharacterData SET XMLData = ?1, Revision = Revision + 1"),
                        {xmlOf(notation(read))});
            Window a = Window::opened();
            Sheet sheet = Sheet::opened();
            if (outside) {
                // Another program's write: a raw update that no record of the program's saves
                // tells of.
                QmTest::run(QStringLiteral("UPDATE CharacterData SET XMLData = ?1, Revision = Revision + 1"),
                            {xmlOf(notation(stored))});
            } else {
                Window other = Window::opened();
                for (const QString &save : saves) {
                    // For "-1" the minus is skipped; for "+2=b" the plus stays and toInt reads
                    // "+2" as 2; for "1=c" the text before the equals sign is 1.
                    const int at =
                        save.mid(save.startsWith(QLatin1Char('-')) ? 1 : 0).section('=', 0, 0).toInt();
                    const QString value = save.section(QLatin1Char('='), 1);
                    if (save.startsWith(QLatin1Char('+'))) {
                        // The added instance takes the end row's place, so it is edited at last
                        // and then moved to row at + 1, instance at, unless it is already there.
                        const int last = other.list.size() - 1; // the block's end row
                        QCOMPARE(other.save({.kind = Kind::Add, .name = "s"}).outcome, Outcome::Stored);
                        QCOMPARE(other.save(edit(last, "s", value)).outcome, Outcome::Stored);
                        if (at + 1 != last)
                            QCOMPARE(other
                                         .save({.kind = Kind::Move,
                                                .row = last,
                                                .to = at + 1,
                                                .label = "s",
                                                .value = value})
                                         .outcome,
                                     Outcome::Stored);
                    } else if (save.startsWith(QLatin1Char('-'))) {
                        // Row at + 1 is instance at, since row 0 is the block's start.
                        QCOMPARE(other.save({.kind = Kind::Remove, .row = at + 1}).outcome, Outcome::Stored);
                    } else {
                        QCOMPARE(other.save(edit(at + 1, "s", value)).outcome, Outcome::Stored);
                    }
                }
            }
            // The saves must have produced exactly the stored values the row expects.
            QCOMPARE(storedNotation(), notation(stored));
            const QString before = storedText();
            std::optional<ChangeRefusal> refused;
            if (quick) {
                const ValueSave saved = sheet.save(QStringLiteral("s"), QStringLiteral("typed"));
                // The quick edit on the first instance merges, unless that instance was deleted.
                QCOMPARE(saved.outcome,
                         truth < 0 ? ValueSave::Outcome::NotPlaced : ValueSave::Outcome::Merged);
                refused = saved.refused;
            } else {
                const EntrySave saved = a.save(edit(index + 1, "s", "typed"));
                QCOMPARE(saved.outcome, truth < 0 || outside ? Outcome::NotPlaced : Outcome::Merged);
                refused = saved.refused;
            }
            // After another program's write, A's save is refused as untold and nothing is written;
            // the sheet's value, tried as well, is refused too.
            if (outside) {
                QVERIFY(refused == ChangeRefusal::Untold);
                QCOMPARE(storedText(), before);
                const ValueSave saved = sheet.save(QStringLiteral("s"), QStringLiteral("typed"));
                QCOMPARE(saved.outcome, ValueSave::Outcome::NotPlaced);
                QCOMPARE(storedText(), before);
            } else if (truth < 0) {
                QVERIFY(refused == ChangeRefusal::EntryGone);
                QCOMPARE(storedText(), before);
            } else {
                // A's value is on its true instance, and every other value is as stored.
                QCOMPARE(storedNotation(), notation(landed));
            }
        }
    }

    // Generated cases (seeded): one block of entries, the instances of one
    // of them each with an identity the program never sees, edited, added,
    // deleted, moved and relabelled by three data entry windows and set by
    // a quick edit, each saving onto what the others stored since it read.
    // Between them another program writes (raising the revision by 0, 1 or
    // 2), deletes the document and makes it again, or the character is
    // imported over: values and labels set, an instance added, one moved,
    // none removed. Every save must land on the instance its window changed,
    // never on a document it did not read, or be refused because that
    // instance (or the one a move follows) is gone, or, past the program's
    // record, because its name alone does not place it.
    void generatedSavesFollowTheirInstances() {
        // One entry as the test tracks it; id is the identity the program never sees, and names
        // maps each id to its name.
        struct Entry {
            int id;
            QString name;
            QString label;
            QString value;
        };
        using Entries = QVector<Entry>;
        // Every s is written with its label in brackets, so s entries are renamable and x is not,
        // as in "A: s(L)=a, x=b".
        const auto notation = [](const Entries &entries) {
            QStringList items;
            for (const Entry &e : entries)
                items << (e.name == QLatin1String("s") ? QStringLiteral("s(%1)").arg(e.label) : e.name) +
                             QLatin1Char('=') + e.value;
            return QStringLiteral("A: ") + items.join(QStringLiteral(", "));
        };
        const auto ids = [](const Entries &entries) {
            QVector<int> out;
            for (const Entry &e : entries)
                out.append(e.id);
            return out;
        };
        const auto find = [](const Entries &entries, int id) {
            for (int i = 0; i < entries.size(); ++i)
                if (entries[i].id == id)
                    return i;
            return -1;
        };
        const auto countS = [](const Entries &entries) {
            return int(std::count_if(entries.cbegin(), entries.cend(),
                                     [](const Entry &e) { return e.name == QLatin1String("s"); }));
        };
        // A folder for the import file, removed with the test.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString exportFile = folder.filePath(QStringLiteral("Ann.xml"));
        // A fixed seed, so the round and step named in a failure repeat on the next run.
        QRandomGenerator random(4848);
        // The empty value gives empty instances; x only takes one of the first three values.
        const QStringList values{"a", "b", "c", ""};
        const QStringList labels{"s", "L"};
        int placed = 0;
        int refused = 0;
        int byName = 0; // refused past the record, by the name alone
        // The counter behind the m and o values, so each such value is new to the document.
        int marker = 0;
        // Stored once; each round overwrites the text with a raw update.
        storeDocument(QStringLiteral("A: x=0"));
        // Four hundred rounds of one to eight steps each.
        for (int round = 0; round < 400; ++round) {
            Entries truth;
            // Every id ever made, removed ones included, so placeOf can count names in a snapshot
            // taken before a cut.
            QHash<int, QString> names; // of every identity ever made
            int nextId = 0;
            const auto made = [&](const QString &name, const QString &label, const QString &value) {
                names.insert(nextId, name);
                return Entry{nextId++, name, label, value};
            };
            // One to six s entries and one x at a random place: count + 1 entries in all.
            const int count = 1 + int(random.bounded(6));
            const int xAt = int(random.bounded(count + 1));
            for (int i = 0; i <= count; ++i)
                truth.append(i == xAt ? made("x", "x", values[random.bounded(3)])
                                      : made("s", labels[random.bounded(2)], values[random.bounded(4)]));
            // The round starts with a raw write that raises the revision, so all four reads begin
            // at a version that no recorded save reaches.
            QmTest::run(QStringLiteral("UPDATE CharacterData SET XMLData = ?1, Revision = Revision + 1"),
                        {xmlOf(notation(truth))});
            // What a window read, and the entries as they were before the
            // first write after it that no record tells of, if one came.
            struct Read {
                QVector<int> ids;
                // Set at the first unrecorded write after the read, and not moved by later ones.
                std::optional<QVector<int>> cut = {};
                bool changedSinceCut = false; // recorded saves since added or removed an s
            };
            struct View {
                Window window;
                Read read;
            };
            // Three windows and one quick-edit sheet, all reading the round's start.
            std::array<View, 3> windows;
            for (View &view : windows)
                view = {Window::opened(), {ids(truth)}};
            Sheet sheet = Sheet::opened();
            Read sheetRead{ids(truth)};
            const auto forEachRead = [&](const auto &apply) {
                for (View &view : windows)
                    apply(view.read);
                apply(sheetRead);
            };
            struct Where {
                int at = -1;
                std::optional<ChangeRefusal> refused = {};
                bool unrecorded = false;
            };
            // Where the instance `id` of what `read` saw is to land now.
            const auto placeOf = [&](const Read &read, int id) -> Where {
                // Without a cut the identity decides: present means placed, absent means gone by
                // the record. With a cut, an id already gone before it is gone by the record;
                // otherwise its name decides, and only a name with one instance then and now, and
                // no recorded s added or removed since, is its own. x always passes, since nothing
                // adds or removes an x.
                const int at = find(truth, id);
                if (!read.cut)
                    return at < 0 ? Where{.refused = ChangeRefusal::EntryGone} : Where{.at = at};
                if (!read.cut->contains(id))
                    return {.refused = ChangeRefusal::EntryGone};
                const QString name = names.value(id);
                if (name == QLatin1String("s") && read.changedSinceCut)
                    return {.refused = ChangeRefusal::Untold, .unrecorded = true};
                const int then = int(std::count_if(read.cut->cbegin(), read.cut->cend(),
                                                   [&](int other) { return names.value(other) == name; }));
                const int now = int(std::count_if(truth.cbegin(), truth.cend(),
                                                  [&](const Entry &e) { return e.name == name; }));
                if (then == 1 && now == 1)
                    return {.at = at}; // its own: no write removes an instance unrecorded
                return {.refused = now == 0 ? ChangeRefusal::EntryGone : ChangeRefusal::Untold,
                        .unrecorded = true};
            };
            const int steps = 1 + int(random.bounded(8));
            for (int step = 0; step < steps; ++step) {
                // Half the values come from the small set, so repeats are common; the other half
                // are fresh markers.
                const QString newValue =
                    random.bounded(2) ? values[random.bounded(4)] : QStringLiteral("m%1").arg(++marker);
                // 0 to 2 pick a window, 3 the quick edit, 4 another program.
                const int actor = int(random.bounded(5));
                const QString where = QStringLiteral("round %1, step %2").arg(round).arg(step);
                if (actor == 4) {
                    // Another program, or an import: one value always new, so the text changes.
                    Entries next = truth;
                    next[random.bounded(int(next.size()))].value = QStringLiteral("o%1").arg(++marker);
                    if (random.bounded(2)) {
                        Entry &e = next[random.bounded(int(next.size()))];
                        if (e.name == QLatin1String("s"))
                            e.label = labels[random.bounded(2)];
                    }
                    if (random.bounded(2))
                        next.insert(int(random.bounded(int(next.size()) + 1)),
                                    made("s", "s", values[random.bounded(4)]));
                    if (random.bounded(2))
                        next.move(int(random.bounded(int(next.size()))),
                                  int(random.bounded(int(next.size()))));
                    // A read not yet cut is cut at the entries as they were before this write; a
                    // read already cut keeps its earlier snapshot.
                    forEachRead([&](Read &read) {
                        if (!read.cut)
                            read.cut = ids(truth);
                    });
                    const QString text = xmlOf(notation(next));
                    // 0 to 2 raise the revision by that much, 3 deletes the document and inserts
                    // it again, and 4 imports a file.
                    const int how = int(random.bounded(5));
                    if (how < 3) {
                        // The revision raised by 0, 1 or 2.
                        QmTest::run(
                            QStringLiteral("UPDATE CharacterData SET XMLData = ?1, Revision = Revision + ?2"),
                            {text, how});
                    } else if (how == 3) {
                        // Deleted and made again: its revision starts at 0 again.
                        QVERIFY(QmTest::write(characterDB(), [&] {
                            return characterDB().execute(QStringLiteral("DELETE FROM CharacterData")) &&
                                   CharacterDataStore().insert(Ann, text).ok();
                        }));
                    } else {
                        QString file = text;
                        // The import file needs the heading elements right after the opening
                        // character tag.
                        file.insert(
                            int(QStringLiteral("<character>").size()),
                            QStringLiteral("<name>Ann</name><gamesystem>Tester</gamesystem><type>Hero</type>"
                                           "<campaign>North</campaign>"));
                        QVERIFY(WriteBytesWhole(exportFile, file.toUtf8()));
                        QCOMPARE(ImportCharacterFile(exportFile, QDateTime::currentDateTime()).end,
                                 ImportEnd::Stored);
                    }
                    truth = next;
                    QCOMPARE(storedNotation(), notation(truth));
                    continue;
                }
                if (actor == 3) {
                    // One time in five, the sheet reads the document afresh.
                    if (random.bounded(5) == 0) {
                        sheet = Sheet::opened();
                        sheetRead = {ids(truth)};
                    }
                    // The first instance of s as the sheet read it.
                    int target = -1;
                    // The sheet sets the first s, so the target is the first s id in what it read.
                    for (const int id : sheetRead.ids)
                        if (target < 0 && names.value(id) == QLatin1String("s"))
                            target = id;
                    const QString read = DatablockEntries(sheet.document, "s").first().textContent();
                    const ValueSave saved = sheet.save(QStringLiteral("s"), newValue);
                    const Where to = placeOf(sheetRead, target);
                    // A value equal to what the sheet holds has nothing to place and must not be
                    // refused.
                    if (newValue == read) {
                        QVERIFY2(saved.outcome != ValueSave::Outcome::NotPlaced, qPrintable(where));
                    } else if (to.refused) {
                        QVERIFY2(saved.refused == to.refused && saved.unrecorded == to.unrecorded,
                                 qPrintable(where));
                        ++refused;
                        byName += to.unrecorded;
                    } else {
                        QVERIFY2(!saved.refused, qPrintable(where));
                        truth[to.at].value = newValue;
                        ++placed;
                    }
                    // Sheet::save moves to the stored version after a store, a merge or a refusal,
                    // so its read becomes the current entries.
                    sheetRead = {ids(truth)};
                    QCOMPARE(storedNotation(), notation(truth));
                    continue;
                }
                View &view = windows[actor];
                // One time in five, the window is reopened on the current document.
                if (random.bounded(5) == 0)
                    view = {Window::opened(), {ids(truth)}};
                Window &w = view.window;
                const int size = int(view.read.ids.size());
                // A row from 1 to the number of entries read: always an entry, never the block's
                // start.
                const int row = 1 + int(random.bounded(size));
                const EntryRow &was = w.list.at(row);
                const int target = view.read.ids[row - 1];
                // 0 edits, 1 adds an s, 2 removes, 3 moves.
                const int kind = int(random.bounded(4));
                EntryChange change;
                Where expected;
                Entries after = truth;
                bool countChanged = false;
                // Only a label or value that differs from the row as read is carried, the rule the
                // placeChange rows show for newer stored values.
                const auto carry = [&](Entry &entry, const QString &label, const QString &value) {
                    if (label != was.label)
                        entry.label = label;
                    if (value != was.value)
                        entry.value = value;
                };
                // A renamable row gets a new label one time in three, and the drawn label may
                // still equal the old one.
                const QString label =
                    was.renamable && random.bounded(3) == 0 ? labels[random.bounded(2)] : was.label;
                if (kind == 0) {
                    change = edit(row, label, newValue);
                    if (label == was.label && newValue == was.value)
                        ; // as read: nothing to place, nothing refused
                    else if (expected = placeOf(view.read, target); !expected.refused)
                        carry(after[expected.at], label, newValue);
                } else if (kind == 1) {
                    // The model puts the new s after the last s now stored, with an empty value
                    // and label s; countChanged marks that a recorded save added an s.
                    change = {.kind = Kind::Add, .name = "s"};
                    int last = -1;
                    for (int i = 0; i < after.size(); ++i)
                        if (after[i].name == QLatin1String("s"))
                            last = i;
                    after.insert(last + 1, made("s", "s", ""));
                    countChanged = true;
                } else if (kind == 2) {
                    // A removal is tried only on an s the window shows among at least two;
                    // otherwise the step is skipped.
                    if (was.name != QLatin1String("s") ||
                        int(std::count_if(w.list.begin(), w.list.end(), [](const EntryRow &r) {
                            return r.isEntry() && r.name == "s";
                        })) < 2)
                        continue; // Delete is offered for one of several only
                    change = {.kind = Kind::Remove, .row = row};
                    expected = placeOf(view.read, target);
                    // A placed instance that is the last s stored cannot be removed.
                    if (!expected.refused && countS(truth) < 2)
                        expected = {.refused = ChangeRefusal::LastInstance};
                    else if (!expected.refused) {
                        after.removeAt(expected.at);
                        countChanged = true;
                    }
                } else {
                    if (size < 2)
                        continue;
                    // A target other than row: with four entries and row 2, to is drawn from 1 to
                    // 3, and any value of 2 or more is raised by one, giving 1, 3 or 4.
                    int to = 1 + int(random.bounded(size - 1));
                    if (to >= row)
                        ++to;
                    change = {.kind = Kind::Move, .row = row, .to = to, .label = label, .value = newValue};
                    // The entry it will follow in the list as read. Moving down from 2 to 4
                    // follows row 4; moving up to 1 follows row 0, the block's start, which means
                    // the top.
                    const int follows = to > row ? to : to - 1;
                    const int anchor = follows == 0 ? -1 : view.read.ids[follows - 1];
                    expected = placeOf(view.read, target);
                    // The entry followed must be placed too, and its refusal becomes the move's.
                    if (!expected.refused && anchor >= 0) {
                        const Where anchored = placeOf(view.read, anchor);
                        if (anchored.refused)
                            expected = anchored;
                    }
                    if (!expected.refused) {
                        Entry moved = after[expected.at];
                        carry(moved, label, newValue);
                        after.removeAt(expected.at);
                        // The moved entry goes right after where its anchor stands once the entry
                        // is taken out, or first when there is no anchor.
                        after.insert(anchor < 0 ? 0 : find(after, anchor) + 1, moved);
                    }
                }
                const EntrySave saved = w.save(change);
                QVERIFY2(saved.outcome == Outcome::Stored || saved.outcome == Outcome::Merged ||
                             saved.outcome == Outcome::NotPlaced,
                         qPrintable(where));
                // The kind of refusal must match exactly, and no refusal must match none.
                QVERIFY2(saved.refused == expected.refused, qPrintable(where));
                if (expected.refused) {
                    QVERIFY2(saved.unrecorded == expected.unrecorded, qPrintable(where));
                    ++refused;
                    byName += expected.unrecorded;
                } else {
                    truth = after;
                    ++placed;
                    // A recorded save that added or removed an s marks every cut read, so from
                    // then on an s of that read cannot be placed by name.
                    if (countChanged)
                        forEachRead(
                            [](Read &read) { read.changedSinceCut = read.changedSinceCut || read.cut; });
                    // The row a merge reports is the changed instance's.
                    if (saved.outcome == Outcome::Merged && saved.row >= 0 && change.kind != Kind::Add)
                        QVERIFY2(truth[saved.row - 1].id == target, qPrintable(where));
                }
                // On a mismatch, the stored text and the expected one are both printed.
                QVERIFY2(storedNotation() == notation(truth),
                         qPrintable(where + QStringLiteral(": ") + storedNotation() + QStringLiteral(" vs ") +
                                    notation(truth)));
                // After any save the window's list is the stored one, so its read becomes the
                // current entries.
                view.read = {ids(truth)};
            }
        }
        qInfo("%d saves placed, %d refused: %d of them past the record, by the name alone", placed, refused,
              byName);
        // These counts show that the generator reached placements, refusals, and refusals by name
        // alone often enough to matter.
        QVERIFY(placed > 1000);
        QVERIFY(refused > 20);
        QVERIFY(byName > 20);
    }

    // Two windows opened before the character had a document: the first
    // save adds it, the second is made in it.
    void firstSaves() {
        // Both windows open with no document, so their lists are the default "A: x=, y=".
        Window first = Window::opened();
        Window second = Window::opened();
        // The first save inserts the document at revision 0.
        QCOMPARE(first.save(edit(1, "x", "1")).outcome, Outcome::Stored);
        QCOMPARE(revisionOf(first.saved), 0);
        // The second save, with no revision read, merges into that document instead of inserting
        // another.
        QCOMPARE(second.save(edit(2, "y", "2")).outcome, Outcome::Merged);
        QCOMPARE(QmTest::column(QStringLiteral("SELECT count(*) FROM CharacterData")), QStringList{"1"});
        QCOMPARE(storedNotation(), QStringLiteral("A: x=1, y=2"));
    }

    // A newer document that is not well-formed, and a save that fails at
    // any step: nothing is stored, the failed statement's step and error are
    // told, and the window keeps the revision it read (none before the
    // character's first document).
    void nothingStored_data() {
        QTest::addColumn<bool>("first");    // the character has no document yet
        QTest::addColumn<QString>("newer"); // empty: none
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("step"); // Failed: the step told
        const QString newer = xmlOf("A: x=9, y=2");
        const int failed = int(Outcome::Failed);
        // A truncated root makes the newer document unreadable; no statement fails and no step is
        // reported.
        QTest::newRow("not well-formed")
            << false << "<character>" << QString() << int(Outcome::Unreadable) << -1;
        // Each pattern picks the statement to fail by its text, so every statement before it runs
        // as usual.
        QTest::newRow("the character's look-up")
            << false << QString() << "^SELECT 1 FROM CoreData" << failed << int(Step::Lookup);
        QTest::newRow("the first write")
            << false << QString() << "^UPDATE CharacterData.* = \\?4$" << failed << int(Step::Write);
        QTest::newRow("the newer document's read")
            << false << newer << "^SELECT XMLData, Revision" << failed << int(Step::Lookup);
        // A merged write happens only when there is a newer document, so these rows set one.
        QTest::newRow("the merged write")
            << false << newer << "^UPDATE CharacterData.*LIMIT 1\\)$" << failed << int(Step::Write);
        QTest::newRow("the commit") << false << newer << "^COMMIT" << failed << int(Step::Commit);
        // With no document yet, the write is an insert.
        QTest::newRow("the first document's insert")
            << true << QString() << "^INSERT INTO CharacterData" << failed << int(Step::Write);
        QTest::newRow("the first document's commit")
            << true << QString() << "^COMMIT" << failed << int(Step::Commit);
    }
    void nothingStored() {
        QFETCH(bool, first);
        QFETCH(QString, newer);
        QFETCH(QString, fault);
        QFETCH(int, outcome);
        QFETCH(int, step);
        if (!first)
            storeDocument(QStringLiteral("A: x=1, y=2"));
        Window w = Window::opened();
        // Revision 4 with other text: the window, holding revision 0, is behind.
        if (!newer.isEmpty())
            QmTest::run(QStringLiteral("UPDATE CharacterData SET XMLData = ?1, Revision = 4"), {newer});
        // A snapshot of the table, compared after the save to show that nothing changed.
        const QStringList before = QmTest::tableRows({"CharacterData"});
        if (!fault.isEmpty())
            characterDB().setFaultPoint(QRegularExpression(fault));
        const EntrySave saved = w.save(edit(2, "y", "5"));
        // Read before the fault point is cleared, to show the pattern matched a statement.
        const bool faulted = characterDB().faultsMade() > 0;
        characterDB().setFaultPoint({});
        QCOMPARE(faulted, !fault.isEmpty());
        QCOMPARE(int(saved.outcome), outcome);
        QCOMPARE(QmTest::tableRows({"CharacterData"}), before);
        QVERIFY(!characterDB().inTransaction());
        // The window keeps revision 0 as it read it, or none when the character had no document.
        QCOMPARE(revisionOf(w.saved), first ? -1 : 0);
        if (saved.outcome != Outcome::Failed) {
            // Outcomes other than Failed carry an error instead of a failed step.
            QVERIFY(saved.error);
            return;
        }
        QCOMPARE(int(saved.status.failedStep()), step);
        QCOMPARE(saved.status.error().code, 13); // the statement's, not the rollback's
        // inserting is set only when the failed write was the first document's insert.
        if (saved.status.failedStep() == Step::Write)
            QCOMPARE(saved.inserting, first);
    }

    // A character with two documents: every save writes the first, as
    // every window reads it.
    void onlyTheFirstDocumentIsWritten() {
        storeDocument(QStringLiteral("A: x=1, y=2"));
        // A second document row for the same character.
        storeDocument(QStringLiteral("B: z=3"));
        Window first = Window::opened();
        Window second = Window::opened();
        QCOMPARE(first.save(edit(1, "x", "5")).outcome, Outcome::Stored);
        QCOMPARE(second.save(edit(2, "y", "6")).outcome, Outcome::Merged);
        // In insertion order, the first row holds both saves and the second is as inserted.
        QCOMPARE(QmTest::column(QStringLiteral("SELECT XMLData FROM CharacterData ORDER BY rowid")),
                 (QStringList{second.list.documentText(Heading), xmlOf(QStringLiteral("B: z=3"))}));
        QCOMPARE(textOf(second.list), QStringLiteral("A: x=5, y=6"));
    }

    // A quick edit onto a document another program stored: it sets the
    // entry where that is beyond doubt; a value as read changes nothing.
    void quickEdit_data() {
        QTest::addColumn<QString>("newer"); // empty: nothing stored since; "<...": the text itself
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("why"); // NotPlaced: gone, or untold
        using O = ValueSave::Outcome;
        // Read at revision 0 with nothing between: the first y becomes 5 and the revision rises.
        QTest::newRow("nothing between") << QString() << "y"
                                         << "5" << int(O::Stored) << "A: x=1, y=5, y=3" << true << "";
        QTest::newRow("another entry saved") << "A: x=9, y=2, y=3"
                                             << "x"
                                             << "5" << int(O::Merged) << "A: x=5, y=2, y=3" << true << "";
        // Another program changed x. y has two instances and no record follows them, so the first
        // y cannot be placed, though its values are still as read.
        QTest::newRow("another entry saved, its own repeats")
            << "A: x=9, y=2, y=3"
            << "y"
            << "5" << int(O::NotPlaced) << "A: x=9, y=2, y=3" << false << "untold";
        // A new y in front: three now against the two read.
        QTest::newRow("an instance added before")
            << "A: x=1, y=, y=2, y=3"
            << "y"
            << "5" << int(O::NotPlaced) << "A: x=1, y=, y=2, y=3" << false << "untold";
        QTest::newRow("its entry deleted") << "A: x=1"
                                           << "y"
                                           << "5" << int(O::NotPlaced) << "A: x=1" << false << "gone";
        // One y is left of the two read, and the name alone cannot tell which.
        QTest::newRow("its entry cannot be told apart")
            << "A: x=1, y=9"
            << "y"
            << "5" << int(O::NotPlaced) << "A: x=1, y=9" << false << "untold";
        // An entry the document lacks: nothing is set and nothing is written.
        QTest::newRow("no such entry") << QString() << "w"
                                       << "5" << int(O::NotSet) << "A: x=1, y=2, y=3" << false << "";
        QTest::newRow("the newer document unreadable") << "<character>"
                                                       << "y"
                                                       << "5" << int(O::Unreadable) << "" << false << "";
        // A value as read with nothing between writes nothing, though the outcome is Stored.
        QTest::newRow("as read, nothing between")
            << QString() << "y"
            << "2" << int(O::Stored) << "A: x=1, y=2, y=3" << false << "";
        // A value as read onto another program's save merges without writing, and y=7 stays.
        QTest::newRow("as read, another saved it")
            << "A: x=1, y=7, y=3"
            << "y"
            << "2" << int(O::Merged) << "A: x=1, y=7, y=3" << false << "";
    }
    void quickEdit() {
        QFETCH(QString, newer);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(int, outcome);
        QFETCH(QString, stored);
        QFETCH(bool, written);
        QFETCH(QString, why);
        storeDocument(QStringLiteral("A: x=1, y=2, y=3"));
        XmlDocument document = XmlDocument::parse(storedText(), XmlDocument::DropBlankText);
        const DocumentVersion read = storedVersion();
        // A raw update at revision 1, which no record tells of. A notation is turned into XML;
        // text starting with < is written as it is.
        if (!newer.isEmpty())
            QmTest::run(QStringLiteral("UPDATE CharacterData SET XMLData = ?1, Revision = 1"),
                        {newer.startsWith(QLatin1Char('<')) ? newer : xmlOf(newer)});
        const QString before = storedText();
        const ValueSave saved =
            SaveEntryValue({.who = Ann, .read = read, .name = name, .value = value}, document);
        QCOMPARE(int(saved.outcome), outcome);
        if (!written)
            QCOMPARE(storedText(), before);
        // The revision is 0 or 1 from the setup, plus one if the edit wrote.
        QCOMPARE(storedRevision(), (newer.isEmpty() ? 0 : 1) + (written ? 1 : 0));
        if (!stored.isEmpty())
            QCOMPARE(storedNotation(), stored);
        QVERIFY(!characterDB().inTransaction());
        if (saved.outcome == ValueSave::Outcome::Merged || saved.outcome == ValueSave::Outcome::NotPlaced) {
            // On a merge or a refusal, the returned document is the stored one and its version is
            // the stored version.
            QCOMPARE(textOf(EntryList::fromCharacter(saved.document)), stored);
            QCOMPARE(saved.version, storedVersion());
        }
        QCOMPARE(saved.refused == ChangeRefusal::EntryGone, why == QLatin1String("gone"));
        QCOMPARE(saved.refused == ChangeRefusal::Untold, why == QLatin1String("untold"));
        // The window's own document keeps the value, stored or not.
        if (saved.outcome != ValueSave::Outcome::NotSet)
            QCOMPARE(DatablockEntries(document, name).first().textContent(), value);
    }

    // Deleted meanwhile: nothing is stored for it, by either save.
    void characterGone() {
        storeDocument(QStringLiteral("A: x=1"));
        Window w = Window::opened();
        XmlDocument document = XmlDocument::parse(storedText());
        // With the character's core data deleted, both kinds of save report CharacterGone and
        // leave CharacterData as it was.
        QmTest::run(QStringLiteral("DELETE FROM CoreData"));
        const QStringList before = QmTest::tableRows({"CharacterData"});
        QCOMPARE(w.save(edit(1, "x", "2")).outcome, Outcome::CharacterGone);
        QCOMPARE(
            SaveEntryValue(
                {.who = Ann, .read = {}, .name = QStringLiteral("x"), .value = QStringLiteral("3")}, document)
                .outcome,
            ValueSave::Outcome::CharacterGone);
        QCOMPARE(QmTest::tableRows({"CharacterData"}), before);
        QVERIFY(!characterDB().inTransaction());
    }

    void quickEditWithoutADocument() {
        // The sheet holds a document but none is stored; a quick edit does not create the first
        // document, unlike the window's save in firstSaves.
        XmlDocument document = XmlDocument::parse(xmlOf(QStringLiteral("A: x=1")));
        QCOMPARE(
            SaveEntryValue(
                {.who = Ann, .read = {}, .name = QStringLiteral("x"), .value = QStringLiteral("2")}, document)
                .outcome,
            ValueSave::Outcome::NoDocument);
        QCOMPARE(QmTest::column(QStringLiteral("SELECT count(*) FROM CharacterData")), QStringList{"0"});
        QVERIFY(!characterDB().inTransaction());
    }
};

QM_MODEL_TEST_MAIN(TestDocumentSave)
#include "tst_documentsave.moc"
