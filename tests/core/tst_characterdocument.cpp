/*
 * Tests the character-sheet document helpers: reading typed numbers, writing and counting tallies,
 * setting entry and element values in a parsed XML document, and saving a quick edit to the
 * database. Each data-driven slot pairs with a _data table whose rows it reads with QFETCH, so
 * every row runs as its own case. Edit tests parse kCharacter afresh for each row. They then
 * compare the serialised root with kCharacter after exactly one textual replacement, so any other
 * change to the markup fails. Dialogs::ScriptedScope captures the messages a step shows, so rows
 * check both the result and the exact dialog texts.
 */
#include "core/Dialogs.h"
#include "core/ReportedDocument.h"
#include "model/document/DocumentSave.h"
#include "model/store/CharacterDB.h"
#include "support/TestMain.h"

#include <climits>
#include <limits>

namespace {

// Built so each edit case has a trap: two datablocks share the name A, Str sits in both (10 first,
// 12 second), Late is only in the second, an entry called name shadows the name element, Empty and
// Note have no text (only Empty has a symbol), and one entry name holds an apostrophe and escaped
// quotes.
const QString kCharacter = QStringLiteral(
    "<character><name>Ann</name><campaign>Moor</campaign><type/>"
    "<datablock name=\"A\"><data name=\"Arrows\" symbol=\"x\">xx</data><data name=\"Str\">10</data>"
    "<data name=\"Empty\" symbol=\"x\"/><data name=\"Note\"/><data name=\"name\">inner</data>"
    "<data name=\"O'Brien &quot;the&quot;\">old</data></datablock>"
    "<datablock name=\"A\"><data name=\"Str\">12</data><data name=\"Late\">a</data></datablock></character>");

// Serialises only the root element, so nodes before it, such as a doctype or comment, stay out of
// comparisons; the tests rely on it reproducing kCharacter's markup when nothing was set.
QString Body(const XmlDocument &doc) {
    return doc.root().toString();
}

// Every row's XMLData as another connection sees it: committed data only.
QStringList CommittedXml() {
    // A second CharacterDB on the same file rather than the shared characterDB().
    CharacterDB reader(characterDB().databaseFile());
    if (!reader.connect())
        return {QStringLiteral("cannot connect")};
    QStringList out;
    // rowid order makes list index i the i-th inserted row, which storedRow in
    // quickEditSaveReported indexes.
    auto rs = reader.select(QStringLiteral("SELECT XMLData FROM CharacterData ORDER BY rowid"));
    for (; rs && !rs->eof(); rs->moveNext())
        out << rs->text(QStringLiteral("XMLData"));
    return out;
}

} // namespace

class TestCharacterDocument : public QObject {
    Q_OBJECT

private slots:
    // WholeNumberOf skips blanks, reads the leading number with fraction and exponent, rounds
    // halves away from zero (-2.5 to -3) and clamps to the int range; text with no leading number
    // gives 0.
    void wholeNumberOf_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("plain") << "4" << 4;
        QTest::newRow("blanks") << "  4 " << 4;
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("fraction rounds") << "3.6" << 4;
        QTest::newRow("half away from zero") << "-2.5" << -3;
        QTest::newRow("unit after") << "12 arrows" << 12;
        QTest::newRow("no number") << "lots" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("exponent") << "1e3" << 1000;
        QTest::newRow("too large") << "99999999999" << INT_MAX;
        QTest::newRow("too small") << "-99999999999" << INT_MIN;
    }
    void wholeNumberOf() {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(WholeNumberOf(text), number);
    }

    // A number typed with the locale's decimal separator reads as meant;
    // what reads with "." reads as before, and group separators never count.
    void typedNumberOf_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<int>("whole");
        const QLocale german(QLocale::German, QLocale::Germany);
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        // clang-format off
        QTest::newRow("de comma") << german << "13,5" << 13.5 << 14;
        QTest::newRow("de negative") << german << "-2,5" << -2.5 << -3;
        QTest::newRow("de no leading digit") << german << ",25" << 0.25 << 0;
        QTest::newRow("de unit after") << german << " 13,5 kg" << 13.5 << 14;
        QTest::newRow("de exponent") << german << "1,5e3" << 1500.0 << 1500;
        QTest::newRow("de comma at the end") << german << "12," << 12.0 << 12;
        QTest::newRow("de list of numbers") << german << "3,4,5" << 3.4 << 3;
        QTest::newRow("de calculator's point") << german << "101.25" << 101.25 << 101;
        QTest::newRow("de calculator's fraction") << german << "1.125" << 1.125 << 1;
        QTest::newRow("de group separator not read") << german << "1.000" << 1.0 << 1;
        QTest::newRow("de whole") << german << "13" << 13.0 << 13;
        QTest::newRow("de no number") << german << "viel" << 0.0 << 0;
        QTest::newRow("en comma as before") << english << "13,5" << 13.0 << 13;
        QTest::newRow("en point") << english << "13.5" << 13.5 << 14;
        QTest::newRow("fr comma") << QLocale(QLocale::French, QLocale::France) << "2,75" << 2.75 << 3;
        // clang-format on
    }
    void typedNumberOf() {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QFETCH(double, number);
        QFETCH(int, whole);
        QCOMPARE(TypedNumberOf(text, locale), number);
        // The whole number is the typed number rounded: ,25 is 0.25 and gives 0, -2,5 gives -3.
        QCOMPARE(TypedWholeNumberOf(text, locale), whole);
    }

    // A tally is the symbol repeated |n| times, with a leading dash when negative; zero gives an
    // empty string. A symbol containing a dash would make the sign ambiguous, so those rows expect
    // the plain decimal instead.
    void tallyText_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tally");
        QTest::newRow("zero") << qint64(0) << "x"
                              << "";
        QTest::newRow("three") << qint64(3) << "x"
                               << "xxx";
        QTest::newRow("negative") << qint64(-2) << "x"
                                  << "-xx";
        QTest::newRow("two-character symbol") << qint64(2) << "ab"
                                              << "abab";
        QTest::newRow("negative, long symbol") << qint64(-1) << "<>"
                                               << "-<>";
        QTest::newRow("dash symbol is a plain number") << qint64(3) << "-"
                                                       << "3";
        QTest::newRow("dash inside symbol, negative") << qint64(-2) << "a-b"
                                                      << "-2";
        // TallyLimit itself is still accepted and yields that many symbols.
        QTest::newRow("at the bound") << TallyLimit << "|" << QString(TallyLimit, QLatin1Char('|'));
    }
    void tallyText() {
        QFETCH(qint64, n);
        QFETCH(QString, symbol);
        QFETCH(QString, tally);
        // Scoped so the last check can prove no dialog was shown for an accepted count.
        Dialogs::ScriptedScope dialogs;
        bool ok = false;
        QCOMPARE(TallyText(n, symbol, &ok), tally);
        QVERIFY(ok);
        QVERIFY(dialogs->requests().isEmpty());
    }

    // Counts past TallyLimit in either direction must be refused, down to the qint64 minimum,
    // whose magnitude cannot be negated within qint64.
    void tallyTextRefusesHugeCounts_data() {
        QTest::addColumn<qint64>("n");
        QTest::newRow("one over") << TallyLimit + 1;
        QTest::newRow("negative") << -TallyLimit - 1;
        QTest::newRow("smallest int") << qint64(INT_MIN);
        QTest::newRow("smallest 64-bit") << std::numeric_limits<qint64>::min();
    }
    void tallyTextRefusesHugeCounts() {
        QFETCH(qint64, n);
        Dialogs::ScriptedScope dialogs;
        // ok starts true so the test proves TallyText clears it on refusal.
        bool ok = true;
        QVERIFY(TallyText(n, QStringLiteral("x"), &ok).isNull());
        QVERIFY(!ok);
        // The message quotes n as given, so the negative rows show their negative value.
        QCOMPARE(dialogs->texts(),
                 QStringList{QStringLiteral("The number %1 is too large for a tally: a tally "
                                            "holds at most 100000 symbols.")
                                 .arg(n)});
    }

    // TallyCount counts non-overlapping occurrences of the symbol and ignores other characters; a
    // dash anywhere makes the count negative. xxx with symbol xx gives 1, and a lone dash with no
    // symbol gives 0. With a dash in the symbol, digits read as a plain number, --- with no digits
    // counts three dash symbols, and -a-ba-b takes its leading dash as the sign.
    void tallyCount_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << ""
                               << "x" << 0;
        QTest::newRow("three") << "xxx"
                               << "x" << 3;
        QTest::newRow("leading dash") << "-xx"
                                      << "x" << -2;
        QTest::newRow("dash in the middle") << "x-x"
                                            << "x" << -2;
        QTest::newRow("dash at the end") << "xx-"
                                         << "x" << -2;
        QTest::newRow("no symbol") << "5"
                                   << "x" << 0;
        QTest::newRow("others between") << "xaxbx"
                                        << "x" << 3;
        QTest::newRow("lone dash") << "-"
                                   << "x" << 0;
        QTest::newRow("no overlap") << "xxx"
                                    << "xx" << 1;
        QTest::newRow("long symbol") << "-<><>"
                                     << "<>" << -2;
        QTest::newRow("dash symbol, plain number") << "3"
                                                   << "-" << 3;
        QTest::newRow("dash symbol, negative number") << "-2"
                                                      << "a-b" << -2;
        QTest::newRow("dash symbol, written as symbols") << "---"
                                                         << "-" << 3;
        QTest::newRow("dash inside symbol, sign outside") << "-a-ba-b"
                                                          << "a-b" << -2;
    }
    void tallyCount() {
        QFETCH(QString, text);
        QFETCH(QString, symbol);
        QFETCH(int, count);
        QCOMPARE(TallyCount(text, symbol), count);
    }

    // TallyCount must invert TallyText for every count from -12 to 12, zero and the dash symbols
    // that switch to plain numbers included; aa checks that repeated symbols are not counted
    // overlapping.
    void tallyRoundTrip() {
        const QStringList symbols{QStringLiteral("x"),  QStringLiteral("ab"), QStringLiteral("*"),
                                  QStringLiteral("aa"), QStringLiteral("-"),  QStringLiteral("a-b")};
        for (const QString &symbol : symbols)
            for (int n = -12; n <= 12; ++n)
                QVERIFY2(TallyCount(TallyText(n, symbol), symbol) == n,
                         qPrintable(QStringLiteral("%1 with %2").arg(n).arg(symbol)));
    }

    // before is a fragment that must occur exactly once in kCharacter, and after is its
    // replacement. Rows that find nothing leave both empty, because the document must stay
    // untouched. messages lists the dialog texts expected from ReportValueUpdate.
    void setDatablockValue_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("messages");
        const QString arrows = QStringLiteral("<data name=\"Arrows\" symbol=\"x\">xx</data>");
        // An entry with a symbol stores the typed number as a tally: 4 becomes xxxx, -1 becomes
        // -x, and text with no number becomes an empty tally.
        QTest::newRow("tally") << "Arrows"
                               << "4" << true << arrows << "<data name=\"Arrows\" symbol=\"x\">xxxx</data>"
                               << QStringList();
        QTest::newRow("negative tally")
            << "Arrows"
            << "-1" << true << arrows << "<data name=\"Arrows\" symbol=\"x\">-x</data>" << QStringList();
        QTest::newRow("tally of no number")
            << "Arrows"
            << "many" << true << arrows << "<data name=\"Arrows\" symbol=\"x\"></data>" << QStringList();
        QTest::newRow("tally into an empty entry")
            << "Empty"
            << "2" << true << "<data name=\"Empty\" symbol=\"x\"/>"
            << "<data name=\"Empty\" symbol=\"x\">xx</data>" << QStringList();
        // Only the first block A takes the value; the second block's Str of 12 must stay.
        QTest::newRow("no symbol: value as typed, first of two")
            << "Str"
            << "14 (+2)" << true << "<data name=\"Str\">10</data>"
            << "<data name=\"Str\">14 (+2)</data>" << QStringList();
        QTest::newRow("entry without text gets one") << "Note"
                                                     << "hi" << true << "<data name=\"Note\"/>"
                                                     << "<data name=\"Note\">hi</data>" << QStringList();
        QTest::newRow("quotes in the name") << "O'Brien \"the\""
                                            << "new" << true << "\"O'Brien &quot;the&quot;\">old<"
                                            << "\"O'Brien &quot;the&quot;\">new<" << QStringList();
        QTest::newRow("later data block of the same name") << "Late"
                                                           << "b" << true << "<data name=\"Late\">a</data>"
                                                           << "<data name=\"Late\">b</data>" << QStringList();
        // The value is stored as text, so serialisation escapes its markup characters.
        QTest::newRow("markup in the value") << "Note"
                                             << "<a&b>" << true << "<data name=\"Note\"/>"
                                             << "<data name=\"Note\">&lt;a&amp;b&gt;</data>" << QStringList();
        // campaign is a top-level element, not a data entry, so the entry lookup does not reach
        // it.
        QTest::newRow("top-level element is no entry") << "campaign"
                                                       << "x" << false << ""
                                                       << "" << QStringList();
        QTest::newRow("missing") << "Nothing"
                                 << "1" << false << ""
                                 << "" << QStringList();
        // A count over the tally bound leaves the document unchanged and reports not found, with
        // exactly one message.
        QTest::newRow("tally too large")
            << "Arrows"
            << "200000" << false << ""
            << ""
            << QStringList{
                   QStringLiteral("The number 200000 is too large for a tally: a tally holds at most 100000 "
                                  "symbols.")};
    }
    void setDatablockValue() {
        QFETCH(QString, entry);
        QFETCH(QString, value);
        QFETCH(bool, found);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, messages);
        Dialogs::ScriptedScope dialogs;
        // Parsed for each row, so no edit carries into the next.
        XmlDocument doc = XmlDocument::parse(kCharacter);
        // As a quick edit sets it, and its window tells.
        QCOMPARE(ReportValueUpdate(SetDatablockValue(doc, entry, value), entry, value), found);
        QString expected = kCharacter;
        if (found) {
            // Guards the textual replacement: a fragment occurring twice would make expected
            // ambiguous.
            QCOMPARE(expected.count(before), 1);
            expected.replace(before, after);
        }
        QCOMPARE(Body(doc), expected);
        // Empty for every row but the too-large tally.
        QCOMPARE(dialogs->texts(), messages);
    }

    // SetElementValue targets direct elements such as name, campaign and type, never data entries:
    // Str is not found, and name changes the element, not the entry whose name attribute is name.
    void setElementValue_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("name, not the entry called name") << "name"
                                                         << "Bob" << true << "<name>Ann</name>"
                                                         << "<name>Bob</name>";
        QTest::newRow("quotes") << "campaign"
                                << "Moor's \"End\"" << true << "<campaign>Moor</campaign>"
                                << "<campaign>Moor's \"End\"</campaign>";
        QTest::newRow("element without text") << "type"
                                              << "PC" << true << "<type/>"
                                              << "<type>PC</type>";
        QTest::newRow("missing") << "gamesystem"
                                 << "x" << false << ""
                                 << "";
        QTest::newRow("entry names are no elements") << "Str"
                                                     << "x" << false << ""
                                                     << "";
    }
    void setElementValue() {
        QFETCH(QString, element);
        QFETCH(QString, value);
        QFETCH(bool, found);
        QFETCH(QString, before);
        QFETCH(QString, after);
        Dialogs::ScriptedScope dialogs;
        XmlDocument doc = XmlDocument::parse(kCharacter);
        // As a copy takes its new name and campaign, and its window tells.
        const ValueUpdate update = SetElementValue(doc, element, value);
        // Checked both raw and through ReportValueUpdate, which must map Set to true and NotFound
        // to false without any dialog for these rows.
        QCOMPARE(update, found ? ValueUpdate::Set : ValueUpdate::NotFound);
        QCOMPARE(ReportValueUpdate(update, element, value), found);
        QString expected = kCharacter;
        if (found)
            expected.replace(before, after);
        QCOMPARE(Body(doc), expected);
        QVERIFY(dialogs->requests().isEmpty());
    }

    // A comment or a document type before the root is not the root.
    void nodesBeforeTheRoot() {
        // A doctype and a comment come ahead of the root, and both setters must still edit the
        // character element; Body leaves the prolog out, so the expected text is kCharacter with
        // the two edits.
        XmlDocument doc =
            XmlDocument::parse(QStringLiteral("<!DOCTYPE character>\n<!-- saved -->\n") + kCharacter);
        QCOMPARE(SetElementValue(doc, QStringLiteral("name"), QStringLiteral("Bob")), ValueUpdate::Set);
        QCOMPARE(SetDatablockValue(doc, QStringLiteral("Arrows"), QStringLiteral("1")), ValueUpdate::Set);
        QCOMPARE(Body(doc),
                 QString(kCharacter)
                     .replace(QStringLiteral("<name>Ann</name>"), QStringLiteral("<name>Bob</name>"))
                     .replace(QStringLiteral("\"x\">xx<"), QStringLiteral("\"x\">x<")));
    }

    // A quick edit's save as the sheet window makes it and tells what went
    // wrong: the character's first document is written, whatever its key
    // holds, and a failure at any step stores nothing.
    void quickEditSaveReported_data() {
        // situation picks how the database is prepared or contended: empty for none, or locked,
        // trigger, reader or no table.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("campaign");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("storedRow"); // which row holds the new text afterwards; -1 none
        // Row 0 belongs to O'Brien, Moor's End; the apostrophes must not break the key lookup.
        QTest::newRow("stored, quotes in the key") << ""
                                                   << "O'Brien"
                                                   << "Moor's End" << QStringList() << 0;
        // Ann, Moor owns rows 1 and 2; only row 1, the first, takes the edit, and row 2 keeps
        // <c/>.
        QTest::newRow("first matching row only") << ""
                                                 << "Ann"
                                                 << "Moor" << QStringList() << 1;
        // Bob has core data but no CharacterData row, so the save finds no document and the
        // no-record message is shown.
        QTest::newRow("no row") << ""
                                << "Bob"
                                << "Moor" << QStringList{QStringLiteral("No record for Bob, Moor was found!")}
                                << -1;
        // The other connection holds the write lock from BEGIN IMMEDIATE, so the record cannot be
        // edited.
        QTest::newRow("held by another writer")
            << "locked"
            << "Ann"
            << "Moor"
            << QStringList{QStringLiteral("Record for Ann, Moor cannot be edited.\n\n") + QmTest::InUseCause}
            << -1;
        QTest::newRow("update refused")
            << "trigger"
            << "O'Brien"
            << "Moor's End"
            << QStringList{QStringLiteral("Record for O'Brien, Moor's End cannot be updated.\n\n") + QmTest::AddedPartCause} << -1;
        // An open read transaction on the other connection leaves the commit blocked, giving
        // database is locked.
        QTest::newRow("commit blocked by a reader")
            << "reader"
            << "Ann"
            << "Moor"
            << QStringList{QStringLiteral("Database Error: 5\n\ndatabase is locked\n\n") + QmTest::InUseCause}
            << -1;
        // With CoreData dropped the look-up fails; the slot replaces <lacks> with
        // QmTest::lacksLayoutCause().
        QTest::newRow("look-up fails")
            << "no table"
            << "Ann"
            << "Moor"
            << QStringList{QStringLiteral("Database Error: 1\n\nno such table: CoreData\n\n<lacks>")} << -1;
    }
    void quickEditSaveReported() {
        QFETCH(QString, situation);
        QFETCH(QString, name);
        QFETCH(QString, campaign);
        QFETCH(QStringList, messages);
        QFETCH(int, storedRow);
        // Each row starts from a new database, so rows from one case never reach the next.
        QmTest::useFreshDatabase();
        messages.replaceInStrings(QStringLiteral("<lacks>"), QmTest::lacksLayoutCause());
        CharacterDB &db = characterDB();
        // All three characters get core data, so only their CharacterData rows differ: O'Brien and
        // Ann have documents, Bob has none.
        for (const auto &[who, where] :
             {std::pair("O'Brien", "Moor's End"), {"Ann", "Moor"}, {"Bob", "Moor"}})
            QmTest::storeCoreData(QString::fromUtf8(who), QString::fromUtf8(where));
        const QString insert = QStringLiteral(
            "INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, ?3)");
        // One write inserts rows 0, 1 and 2 in that order, and it adds the trigger or drops
        // CoreData only for the situation that needs it.
        QVERIFY(QmTest::write(db, [&] {
            return db.execute(insert,
                              {QStringLiteral("O'Brien"), QStringLiteral("Moor's End"), kCharacter}) &&
                   db.execute(insert, {QStringLiteral("Ann"), QStringLiteral("Moor"), kCharacter}) &&
                   db.execute(insert,
                              {QStringLiteral("Ann"), QStringLiteral("Moor"), QStringLiteral("<c/>")}) &&
                   (situation != QStringLiteral("trigger") ||
                    db.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON CharacterData "
                                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"))) &&
                   (situation != QStringLiteral("no table") ||
                    db.execute(QStringLiteral("DROP TABLE CoreData")));
        }));
        // Committed texts before the save, so expected differs from them only at storedRow.
        const QStringList before = CommittedXml();
        // The window's document as read: the character's first.
        const DocumentVersion read = CharacterDataStore(db)
                                         .version({.name = name, .campaign = campaign})
                                         .value()
                                         .value_or(DocumentVersion{});

        // With no situation the other connection runs no statement; locked and reader keep their
        // transaction open until other.end().
        QmTest::OtherConnection other(
            db.databaseFile(), situation == QStringLiteral("locked") ? QStringLiteral("BEGIN IMMEDIATE;")
                               : situation == QStringLiteral("reader")
                                   ? QStringLiteral("BEGIN; SELECT count(*) FROM CharacterData;")
                                   : QString());
        QVERIFY2(other.ok(), qPrintable(other.error()));

        Dialogs::ScriptedScope dialogs;
        XmlDocument doc = XmlDocument::parse(kCharacter);
        const ValueSave saved = SaveEntryValue({.who = {.name = name, .campaign = campaign},
                                                .read = read,
                                                .name = QStringLiteral("Str"),
                                                .value = QStringLiteral("11")},
                                               doc);
        // Reported as the sheet window does: a missing document gets the no-record message, a
        // failure shows its status, and Stored shows nothing.
        if (saved.outcome == ValueSave::Outcome::NoDocument)
            ReportDocumentNotSaved(name, campaign, false);
        else if (saved.outcome == ValueSave::Outcome::Failed)
            ReportDocumentNotSaved(name, campaign, true, saved.status);
        QCOMPARE(saved.outcome == ValueSave::Outcome::Stored, storedRow >= 0);
        QCOMPARE(dialogs->texts(), messages);
        // Whatever failed, the save must not leave a transaction open on the shared connection.
        QVERIFY(!db.inTransaction());

        // Ended before checking, so the other connection's open transaction plays no part in what
        // CommittedXml reads.
        other.end();
        QStringList expected = before;
        if (storedRow >= 0)
            expected[storedRow] = doc.toString();
        QCOMPARE(CommittedXml(), expected);
    }
};

QM_TEST_MAIN(TestCharacterDocument)
#include "tst_characterdocument.moc"
