// The write operations without any window: each one transaction, stored
// whole or not at all, returning the error of the step that failed.

#include "model/document/PictureText.h"
#include "model/document/WriteOperations.h"
#include "model/store/CoreDataStore.h"
#include "model/store/ImageStore.h"
#include "model/store/WriteTransaction.h"
#include "support/ModelTestMain.h"

#include <QImage>
#include <functional>
#include <stdexcept>

namespace {

using Step = WriteStatus::Step;

// Ann's name holds an apostrophe, so any statement that quotes it literally must double it; the
// "write" row of writeWholeReturnsTheFailedStep looks for 'Ann O''Hara' in the failed statement.
// Ann and Bob share a campaign, so their rows differ by name only.
const CharacterKey Ann{.name = QStringLiteral("Ann O'Hara"), .campaign = QStringLiteral("North")};
const CharacterKey Bob{.name = QStringLiteral("Bob"), .campaign = QStringLiteral("North")};
// Copy differs from Ann in both name and campaign, so the copy's rows can be picked out by either
// column, and the copied document must take both new values.
const CharacterKey Copy{.name = QStringLiteral("Ann's double"), .campaign = QStringLiteral("South")};
// OldDate fills both dates of every character that storeCharacter makes, so a copy whose dates
// come from the time passed in can be told apart from its source.
const QString OldDate = QStringLiteral("2020-01-02 03:04:05");

using QmTest::column;
using QmTest::run;

// The name and campaign go through toHtmlEscaped, so markup characters in them cannot break the
// elements. The copy checks compare against this same text built for Copy.
QString documentText(const CharacterKey &who) {
    return QStringLiteral("<character>\n  <name>") + who.name.toHtmlEscaped() +
           QStringLiteral("</name>\n  <campaign>") + who.campaign.toHtmlEscaped() +
           QStringLiteral("</campaign>\n  <type>Fighter</type>\n</character>");
}

// Each seed gives its own colour, and so its own PNG bytes: seed 1 fills red 50, green 254, and
// seed 2 fills red 100, green 253. The two pictures of a character therefore differ, and a copy
// that swapped them would show.
QByteArray png(int seed) {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(qRgba(seed * 50, 255 - seed, 7, 255));
    return PictureToPNG(image);
}

// Core data, document, journals "Notes" and "Deeds", pictures "Camp" and
// "Face" (the portrait).
void storeCharacter(const CharacterKey &who) {
    // ?3 is bound once and used for both CreationDate and ModifiedDate.
    run(QStringLiteral(
            "INSERT INTO CoreData (CharacterName, Campaign, GameSystem, CharacterType, PrefChSheet, "
            "CreationDate, ModifiedDate) VALUES (?1, ?2, 'Generic', 'Fighter', 'Plain', ?3, ?3)"),
        {who.name, who.campaign, OldDate});
    run(QStringLiteral("INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, ?3)"),
        {who.name, who.campaign, documentText(who)});
    // Each journal's body is its title, e.g. "<journal>Notes</journal>", which copyTakesEveryPart
    // expects to find again under the copy.
    for (const char *title : {"Notes", "Deeds"})
        run(QStringLiteral(
                "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, ?3, ?4)"),
            {who.name, who.campaign, QLatin1String(title),
             QStringLiteral("<journal>%1</journal>").arg(title)});
    // "Camp" is stored with Portrait 0 and "Face" with Portrait 1, so a character stored here
    // counts two pictures and two journals.
    run(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES (?1, "
                       "?2, 'Camp', 0, ?3)"),
        {who.name, who.campaign, png(1)});
    run(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES (?1, "
                       "?2, 'Face', 1, ?3)"),
        {who.name, who.campaign, png(2)});
}

// Every row of every table as text, sorted.
QStringList snapshot() {
    // The list also takes in the two tables that belong to no character, so a put of a style sheet
    // or a game system shows in the comparison too.
    return QmTest::tableRows(
        {"CoreData", "CharacterData", "Journals", "Images", "ExportXSL", "GSDefinition"});
}

// The rows of one character in the four character tables, by table.
QStringList rowsOf(const CharacterKey &who) {
    QStringList counts;
    // The counts come in this table order, so a character stored by storeCharacter reads {"1",
    // "1", "2", "2"} and one that is fully deleted reads four "0"s.
    for (const char *table : {"CoreData", "CharacterData", "Journals", "Images"})
        counts += column(QStringLiteral("SELECT count(*) FROM %1 WHERE CharacterName = ?1 AND Campaign = ?2")
                             .arg(QLatin1String(table)),
                         {who.name, who.campaign});
    return counts;
}

// A failure that no statement made.
StoreStatus stopped() {
    // The empty statement marks a failure that the status reports without any SQL behind it. The
    // code is 1, not the 13 that the fault point's failures carry.
    return StoreStatus(DatabaseError{.code = 1, .message = QStringLiteral("stopped"), .statement = {}});
}

// The pattern is set on the shared connection as a regular expression. Statements whose text
// matches it are then failed; the checks below expect code 13 from them. The point stays set until
// faultMade or cleanup clears it.
void failAt(const QString &pattern) {
    characterDB().setFaultPoint(QRegularExpression(pattern));
}

// Stops failing; true when the fault point failed a statement.
bool faultMade() {
    // This is read before the point is cleared. A pattern that matched no statement would let a
    // check pass without ever reaching the step it means to fail, so callers verify this as well.
    const bool made = characterDB().faultsMade() > 0;
    characterDB().setFaultPoint({});
    return made;
}

// A kind of put: the operation, a statement that stores a row of the name
// it puts (?3 the text), and its table with the text it writes.
struct PutKind {
    // The put runs as a whole write operation and returns whether it replaced a row, which step
    // failed, and the error.
    std::function<PutStatus(const QString &text)> put;
    // ?1 and ?2 are Ann's name and campaign, and ?3 is the text. The sheet's insert binds all
    // three but uses only ?3.
    QString insert;
    QString table;
    // The column expression that putTexts reads back. For pictures it is a cast, not a plain
    // column name.
    QString text;
};

// `kind`: "core data", "journal", "sheet" or "picture".
PutKind putKind(const QString &kind) {
    // The stored row has CreationDate 'then' and PrefChSheet 'Plain', while the put writes "now".
    // This shows whether replacing a row keeps those two columns or overwrites them.
    if (kind == QLatin1String("core data"))
        return {[](const QString &text) {
                    return StoreCoreData({.name = Ann.name,
                                          .campaign = Ann.campaign,
                                          .gameSystem = QStringLiteral("Generic"),
                                          .type = text,
                                          .created = QStringLiteral("now"),
                                          .modified = QStringLiteral("now")});
                },
                QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign, CharacterType, PrefChSheet, "
                               "CreationDate) VALUES (?1, ?2, ?3, 'Plain', 'then')"),
                QStringLiteral("CoreData"), QStringLiteral("CharacterType")};
    if (kind == QLatin1String("journal"))
        return {[](const QString &text) {
                    return StoreJournal(Ann, {.title = QStringLiteral("Notes"), .xml = text});
                },
                QStringLiteral("INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, "
                               "?2, 'Notes', ?3)"),
                QStringLiteral("Journals"), QStringLiteral("XMLData")};
    // The sheet is keyed by game system and sheet name, not by Ann, so a put of it touches only
    // ExportXSL.
    if (kind == QLatin1String("sheet"))
        return {[](const QString &text) {
                    return StoreStyleSheet(QStringLiteral("Generic"), QStringLiteral("Plain"), text);
                },
                QStringLiteral(
                    "INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES ('Plain', 'Generic', ?3)"),
                QStringLiteral("ExportXSL"), QStringLiteral("XSLData")};
    // Any other kind is a picture. Its text is stored as UTF-8 bytes and read back cast to text,
    // so putTexts compares it like the others. The prepared row is a portrait (1), so a replace
    // can show the flag is kept.
    return {[](const QString &text) { return StorePicture(Ann, QStringLiteral("Camp"), text.toUtf8()); },
            QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) "
                           "VALUES (?1, ?2, 'Camp', 1, CAST(?3 AS BLOB))"),
            QStringLiteral("Images"), QStringLiteral("CAST(ImageData AS TEXT)")};
}

void storeForPut(const PutKind &kind, const QString &text) {
    run(kind.insert, {Ann.name, Ann.campaign, text});
}

QStringList putTexts(const PutKind &kind) {
    // Rows are read in rowid order, so the first stored row comes first. After a put over "<one/>"
    // and "<two/>", the expected list is "<new/>", "<two/>".
    return column(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(kind.text, kind.table));
}

} // namespace

class TestWriteOperations : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this before each data row of each slot, so no slot sees rows or a fault point
    // left by another.
    void init() { QmTest::useFreshDatabase(); }
    // Clearing here covers a slot that stopped at a failed check before reaching faultMade, which
    // would otherwise leave statements failing in the next one.
    void cleanup() { characterDB().setFaultPoint({}); }

    // ------------------------------------------------------------ the transaction

    // A write's transaction is committed when it succeeds, and rolled back
    // when it fails or throws.
    void transactionEnds_data() {
        // An empty ending lets the write succeed. "fail" returns a failure without a failed
        // statement, and "throw" leaves the function by an exception.
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("succeeded") << "" << QStringList{"Ann O'Hara"};
        QTest::newRow("failed") << "fail" << QStringList();
        QTest::newRow("threw") << "throw" << QStringList();
    }
    void transactionEnds() {
        QFETCH(QString, ending);
        QFETCH(QStringList, stored);
        // This records whether the function ran inside a transaction that WriteWhole had opened,
        // for each of the three endings.
        bool wasOpen = false;
        bool threw = false;
        WriteStatus written;
        try {
            // The exception passes through WriteWhole to this catch. The CoreData check below
            // shows the insert made before it was not kept.
            written = WriteWhole([&]() -> WriteStatus {
                wasOpen = characterDB().inTransaction();
                if (!CoreDataStore().insert(
                        {.name = Ann.name, .campaign = Ann.campaign, .created = {}, .modified = {}}))
                    return StoreStatus(characterDB().lastError());
                if (ending == QLatin1String("throw"))
                    throw std::runtime_error("stopped");
                if (ending == QLatin1String("fail"))
                    return stopped();
                return {};
            });
        } catch (const std::runtime_error &) {
            threw = true;
        }
        QVERIFY(wasOpen);
        QCOMPARE(threw, ending == QLatin1String("throw"));
        QCOMPARE(written.ok(), ending != QLatin1String("fail")); // a throw returns nothing
        // Whichever way the function ended, no transaction is left open. Committed or rolled back,
        // the next write starts clean.
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(column(QStringLiteral("SELECT CharacterName FROM CoreData")), stored);
    }

    // The error returned is the failed statement's, though the rollback
    // after it has cleared the connection's.
    void writeWholeReturnsTheFailedStep_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("statement");
        // Each row holds the fault pattern, the step that should be reported, and a piece of the
        // failed statement's text. The write's text carries Ann's name with the apostrophe
        // doubled.
        QTest::newRow("write") << "^INSERT INTO CoreData" << int(Step::Write) << "'Ann O''Hara'";
        QTest::newRow("commit") << "^COMMIT" << int(Step::Commit) << "COMMIT";
    }
    void writeWholeReturnsTheFailedStep() {
        QFETCH(QString, fault);
        QFETCH(int, step);
        QFETCH(QString, statement);
        failAt(fault);
        const WriteStatus written = WriteWhole([] {
            return CoreDataStore().insert(
                {.name = Ann.name, .campaign = Ann.campaign, .created = {}, .modified = {}});
        });
        // This also clears the fault point, so the statements that follow, including the snapshot,
        // run normally.
        QVERIFY(faultMade());
        QVERIFY(!written);
        QCOMPARE(int(written.failedStep()), step);
        QVERIFY(written.undone());
        QCOMPARE(written.error().code, 13); // SQLITE_FULL
        QVERIFY2(written.error().statement.contains(statement), qPrintable(written.error().statement));
        // The connection reports no error after the rollback. The failed step's error survives
        // only inside the returned status.
        QVERIFY(!characterDB().error());
        QVERIFY(!characterDB().inTransaction());
        // Nothing was stored: the rolled-back insert left every table empty.
        QCOMPARE(snapshot(), QStringList());
    }

    // Inside a transaction a write joins it under a savepoint: its own
    // failure undoes its writes only, and the outer transaction decides.
    void joinedWriteUndoesItsOwnWritesOnly() {
        // insert(name) returns a function that inserts core data of that name in Ann's campaign.
        // It can be called directly, or handed to a nested WriteWhole.
        const auto insert = [](const QString &name) {
            return [name] {
                return CoreDataStore().insert(
                    {.name = name, .campaign = Ann.campaign, .created = {}, .modified = {}});
            };
        };
        CharacterDB &db = characterDB();
        bool refused = false;
        bool thrownOut = false;
        // In the outer operation, "outer" is inserted directly and "kept" by a nested operation
        // that succeeds. "refused" is made by a nested operation failed at the fault point, and
        // "dropped" by one that throws after its insert.
        QVERIFY(WriteWhole([&]() -> WriteStatus {
            if (const StoreStatus outer = insert(QStringLiteral("outer"))(); !outer)
                return outer;
            if (const WriteStatus kept = WriteWhole(insert(QStringLiteral("kept"))); !kept)
                return kept;
            failAt(QStringLiteral("^INSERT INTO CoreData"));
            // This is true only when the nested operation failed and the fault point was what
            // failed it. faultMade also clears the point, so the "dropped" insert below succeeds.
            refused = !WriteWhole(insert(QStringLiteral("refused"))) && faultMade();
            try {
                WriteWhole([&]() -> WriteStatus {
                    // The throw comes only after a successful insert, so the savepoint has a row
                    // to undo when the exception leaves the nested operation.
                    if (insert(QStringLiteral("dropped"))())
                        throw std::runtime_error("stopped");
                    return {};
                });
            } catch (const std::runtime_error &) {
                thrownOut = true;
            }
            // The outer operation reports success despite both inner failures. It commits, keeping
            // exactly the rows of the writes that did not fail themselves.
            return {};
        }));
        QVERIFY(refused && thrownOut);
        QVERIFY(!db.inTransaction());
        QCOMPARE(column(QStringLiteral("SELECT CharacterName FROM CoreData ORDER BY rowid")),
                 (QStringList{"outer", "kept"}));

        // Here the nested "gone" succeeds but the outer operation then fails, so the savepoint's
        // row is rolled back with the outer transaction.
        QVERIFY(!WriteWhole([&]() -> WriteStatus {
            if (const WriteStatus gone = WriteWhole(insert(QStringLiteral("gone"))); !gone)
                return gone;
            return stopped();
        }));
        QVERIFY(!db.inTransaction());
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM CoreData WHERE CharacterName = 'gone'")),
                 QStringList{"0"});
    }

    // A store write outside a write operation fails at once and stores
    // nothing, so no later operation's success stands on a transaction that
    // nothing commits; nor may a caller's statement begin or end one.
    void writeOutsideAnOperationStoresNothing() {
#ifndef QT_NO_DEBUG
        QSKIP("A debug build stops at the assertion that the refusal makes.");
#endif
        CharacterDB &db = characterDB();
        // The journal store is called directly, with no write operation around it.
        const StoreStatus refused = JournalStore().insert(
            Ann, {.title = QStringLiteral("Notes"), .xml = QStringLiteral("<journal/>")});
        QVERIFY(!refused);
        QCOMPARE(refused.error().code, 21); // SQLITE_MISUSE
        QVERIFY2(refused.error().statement.startsWith(QStringLiteral("INSERT INTO Journals")),
                 qPrintable(refused.error().statement));
        QVERIFY(!db.inTransaction());
        // Each statement that would begin, end or mark a transaction is refused with the same code
        // 21. A caller cannot open one by hand for later store writes to join.
        for (const char *statement : {"BEGIN", "BEGIN IMMEDIATE", "SAVEPOINT x", "COMMIT", "ROLLBACK", "END"})
            QVERIFY2(!db.execute(QLatin1String(statement)) && db.errorCode() == 21, statement);
        QVERIFY(!db.inTransaction());
        {
            // A read's transaction is no write's either.
            ReadTransaction reading(db);
            QVERIFY(db.inTransaction());
            // A store write is refused here, although a transaction is open.
            QVERIFY(!CoreDataStore().setPreferredSheet(Ann, QStringLiteral("Plain")));
        }

        // As a write operation, StoreJournal opens and commits its own transaction. replaces() is
        // false because the refused insert above left no Notes row.
        const PutStatus stored = StoreJournal(
            Ann, {.title = QStringLiteral("Notes"), .xml = QStringLiteral("<journal>kept</journal>")});
        QVERIFY(stored && !stored.replaces());
        QVERIFY(!db.inTransaction());
        const QString path = db.databaseFile();
        const QString journals = QStringLiteral("SELECT XMLData FROM Journals");
        {
            // A second connection to the same file sees the row, so it was committed to disk and
            // not left pending on the first connection.
            CharacterDB other(path);
            QVERIFY(other.connect());
            auto rows = other.select(journals);
            QVERIFY(rows && rows->recordCount() == 1);
            QCOMPARE(rows->text(QStringLiteral("XMLData")), QStringLiteral("<journal>kept</journal>"));
        }
        // The shared connection is replaced by a new one on the same file, and the row is read
        // again through the usual helper.
        setCharacterDB(std::make_unique<CharacterDB>(path));
        QVERIFY(characterDB().connect());
        QCOMPARE(column(journals), QStringList{"<journal>kept</journal>"});
    }

    // After some failures (here a write beyond what the disk takes) the
    // database rolls the whole transaction back by itself. A write that the
    // operation makes after that is refused, not committed on its own, and
    // the operation fails though it took every step for done.
    void writeAfterTheDatabaseRolledBackStoresNothing() {
        const CharacterKey who = Ann;
        // The file's size before any write is the base for the limit below.
        const qint64 size = QFileInfo(characterDB().databaseFile()).size();
        bool lost = false;
        StoreStatus after;
        WriteStatus written;
        {
            // The file may grow by only 64 KiB (65,536 bytes) past its current size. The 8 << 20 =
            // 8,388,608-byte picture cannot fit, so its insert fails while the limit is in force.
            QmTest::FileSizeLimit limit(rlim_t(size + 64 * 1024));
            written = WriteWhole([&]() -> WriteStatus {
                if (!CoreDataStore().insert(
                        {.name = who.name, .campaign = who.campaign, .created = {}, .modified = {}}))
                    return StoreStatus(characterDB().lastError());
                // If the big insert succeeded, the limit did not take. The operation then fails at
                // once and lost stays false, so the check below catches it.
                if (ImageStore().insert(who, QStringLiteral("Big"), false, QByteArray(8 << 20, 'x')))
                    return stopped();
                // lost is true when the database ended the transaction itself after the failed
                // insert.
                lost = !characterDB().inTransaction();
                // This write comes after the database's own rollback. It must be refused, not
                // stored in a transaction of its own.
                after = JournalStore().insert(
                    who, {.title = QStringLiteral("Notes"), .xml = QStringLiteral("<journal/>")});
                // The function reports success, yet WriteWhole still fails the operation at the
                // commit step.
                return {};
            });
        }
        QVERIFY(lost);
        QVERIFY(!after);
        QCOMPARE(after.error().code, 4); // SQLITE_ABORT
        QVERIFY(!written);
        QCOMPARE(int(written.failedStep()), int(Step::Commit));
        QCOMPARE(written.error().code, 4);
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(snapshot(), QStringList());
    }

    // A write operation begun while reads are grouped ends their transaction
    // and commits its own.
    void writeDuringGroupedReadsIsCommitted() {
        CharacterDB &db = characterDB();
        {
            ReadTransaction reading(db);
            // This read runs inside the grouped read transaction before any write.
            QCOMPARE(column(QStringLiteral("SELECT count(*) FROM Journals")), QStringList{"0"});
            // The write operation ends the read transaction and commits. No transaction is open
            // afterwards, though the ReadTransaction object is still in scope.
            QVERIFY(
                StoreJournal(Ann, {.title = QStringLiteral("Notes"), .xml = QStringLiteral("<journal/>")}));
            QVERIFY(!db.inTransaction());
            // The new row is visible on this connection even before the ReadTransaction goes out
            // of scope.
            QCOMPARE(column(QStringLiteral("SELECT count(*) FROM Journals")), QStringList{"1"});
        }
        // A second connection shows the row reached the file.
        CharacterDB other(db.databaseFile());
        QVERIFY(other.connect());
        QCOMPARE(
            other.select(QStringLiteral("SELECT count(*) AS n FROM Journals"))->field(QStringLiteral("n")),
            QVariant(qint64(1)));
    }

    // Taking the write lock at once fails before the write runs while
    // another connection holds it.
    void lockNowFailsWhileAnotherWriterHoldsIt() {
        // The other connection takes the database's write lock with BEGIN IMMEDIATE and keeps it
        // until end().
        QmTest::OtherConnection other(characterDB().databaseFile(), QStringLiteral("BEGIN IMMEDIATE;"));
        QVERIFY2(other.ok(), qPrintable(other.error()));
        bool ran = false;
        // Lock::Now asks for the write lock when the transaction begins, so the operation fails
        // there and not at a later write.
        const WriteStatus written = WriteWhole(
            [&] {
                ran = true;
                return StoreStatus();
            },
            characterDB(), WriteTransaction::Lock::Now);
        QVERIFY(!written);
        QCOMPARE(int(written.failedStep()), int(Step::Begin));
        QCOMPARE(written.error().code, 5); // SQLITE_BUSY
        // The function never ran, because the failure came at Begin.
        QVERIFY(!ran);
        QVERIFY(!characterDB().inTransaction());
        // Once the other connection releases the lock, the same call succeeds.
        other.end();
        QVERIFY(WriteWhole([] { return StoreStatus(); }, characterDB(), WriteTransaction::Lock::Now));
    }

    // ------------------------------------------------------------ deleting

    void deleteTakesEveryRowOfTheCharacterOnly() {
        storeCharacter(Ann);
        storeCharacter(Bob);
        // Bob's counts before the delete. Deleting Ann, who shares Bob's campaign, must leave them
        // unchanged.
        const QStringList bob = rowsOf(Bob);
        const CharacterDeletion deleted = DeleteStoredCharacter(Ann);
        QVERIFY(deleted.status);
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(rowsOf(Ann), (QStringList{"0", "0", "0", "0"}));
        QCOMPARE(rowsOf(Bob), bob);
    }

    void deleteFailingAtAnyStepStoresNothing_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("step");
        // There is one row per table. The \b keeps each pattern to that table's own delete
        // statement.
        for (const char *table : {"CoreData", "CharacterData", "Images", "Journals"})
            QTest::newRow(table) << QStringLiteral("^DELETE FROM %1\\b").arg(QLatin1String(table))
                                 << QString::fromLatin1(table) << int(Step::Write);
        // When the commit fails, no table's delete failed, so the reported table is empty.
        QTest::newRow("commit") << "^COMMIT" << QString() << int(Step::Commit);
    }
    void deleteFailingAtAnyStepStoresNothing() {
        QFETCH(QString, fault);
        QFETCH(QString, table);
        QFETCH(int, step);
        storeCharacter(Ann);
        const QStringList before = snapshot();
        failAt(fault);
        const CharacterDeletion deleted = DeleteStoredCharacter(Ann);
        QVERIFY(faultMade());
        QVERIFY(!deleted.status);
        QCOMPARE(deleted.status.error().code, 13);
        QCOMPARE(int(deleted.status.failedStep()), step);
        // table names the table whose delete statement failed, or is empty when a later step
        // failed.
        QCOMPARE(deleted.table, table);
        // undone() is true here because the rollback after the failure succeeded.
        QVERIFY(deleted.status.undone());
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(snapshot(), before);
    }

    void deleteWhoseRollbackFailsSaysSo() {
        storeCharacter(Ann);
        // Both the Images delete and the rollback that follows it are failed, so the deletes
        // already made cannot be undone.
        failAt(QStringLiteral("^(DELETE FROM Images|ROLLBACK)\\b"));
        const CharacterDeletion deleted = DeleteStoredCharacter(Ann);
        QVERIFY(faultMade());
        QVERIFY(!deleted.status);
        QCOMPARE(deleted.table, QStringLiteral("Images"));
        // undone() is false: the rollback was refused, and the earlier deletes are still in the
        // open transaction.
        QVERIFY(!deleted.status.undone());
        // What could not be undone is still pending, never committed: the
        // next write operation undoes it before it begins its own.
        QVERIFY(characterDB().inTransaction());
        // Bob's journal is stored by a new write operation. It first rolls back Ann's pending
        // deletes, then commits its own row.
        QVERIFY(StoreJournal(Bob, {.title = QStringLiteral("Notes"), .xml = QStringLiteral("<journal/>")}));
        QVERIFY(!characterDB().inTransaction());
        // Every one of Ann's rows is back, and Bob's journal was committed.
        QCOMPARE(rowsOf(Ann), (QStringList{"1", "1", "2", "2"}));
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM Journals WHERE CharacterName = 'Bob'")),
                 QStringList{"1"});
    }

    // ------------------------------------------------------------ copying

    void copyTakesEveryPart() {
        storeCharacter(Ann);
        const QStringList before = snapshot();
        // A fixed time so the expected dates can be written out. Both of the copy's dates take it
        // as "2024-05-06 07:08:09" instead of OldDate.
        const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9));
        const CharacterCopy made = CopyStoredCharacter(Ann, Copy, now);
        QVERIFY(made.ok());
        // Set for both values: the document had a name and a campaign element, and both were
        // changed.
        QCOMPARE(int(made.nameSet), int(ValueUpdate::Set));
        QCOMPARE(int(made.campaignSet), int(ValueUpdate::Set));
        QVERIFY(!characterDB().inTransaction());
        const QVariantList copy{Copy.name, Copy.campaign};
        const QString of = QStringLiteral(" WHERE CharacterName = ?1 AND Campaign = ?2");
        // The core data columns are joined with '|' so one comparison covers them all.
        QCOMPARE(
            column(QStringLiteral("SELECT GameSystem || '|' || CharacterType || '|' || PrefChSheet || '|' || "
                                  "CreationDate || '|' || ModifiedDate FROM CoreData") +
                       of,
                   copy),
            QStringList{"Generic|Fighter|Plain|2024-05-06 07:08:09|2024-05-06 07:08:09"});
        // The expected document is documentText(Copy) after a parse that keeps whitespace and a
        // re-serialisation. The copy differs from its source only in name and campaign.
        QCOMPARE(column(QStringLiteral("SELECT XMLData FROM CharacterData") + of, copy),
                 QStringList{XmlDocument::parse(documentText(Copy), XmlDocument::KeepWhitespace).toString()});
        // Pictures are compared as hex, with titles and portrait flags, in rowid order, against
        // Ann's own rows. The copy has the same bytes in the same order.
        QCOMPARE(
            column(QStringLiteral("SELECT Title || '|' || Portrait || '|' || hex(ImageData) FROM Images") +
                       of + QStringLiteral(" ORDER BY rowid"),
                   copy),
            column(QStringLiteral("SELECT Title || '|' || Portrait || '|' || hex(ImageData) FROM Images "
                                  "WHERE CharacterName = ?1 ORDER BY rowid"),
                   {Ann.name}));
        QCOMPARE(column(QStringLiteral("SELECT Title || '|' || XMLData FROM Journals") + of +
                            QStringLiteral(" ORDER BY rowid"),
                        copy),
                 (QStringList{"Notes|<journal>Notes</journal>", "Deeds|<journal>Deeds</journal>"}));
        // The source stays as it was.
        QStringList source;
        // Rows mentioning the copy's name are dropped. What remains must match the snapshot taken
        // before the copy, so the source was not touched.
        for (const QString &row : snapshot())
            if (!row.contains(Copy.name))
                source.append(row);
        QCOMPARE(source, before);
    }

    void copyFailingAtAnyStepStoresNothing_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("step");
        // The fault pattern doubles as the row's name.
        const auto row = [](const char *fault, Step step) {
            QTest::newRow(fault) << QString::fromLatin1(fault) << int(step);
        };
        // The copy's look-ups and writes follow this table order, and each SELECT is reported as a
        // Lookup and each INSERT as a Write.
        row("^SELECT .* FROM CoreData", Step::Lookup);
        row("^INSERT INTO CoreData", Step::Write);
        row("^SELECT .* FROM CharacterData", Step::Lookup);
        row("^INSERT INTO CharacterData", Step::Write);
        row("^SELECT .* FROM Images", Step::Lookup);
        row("^INSERT INTO Images", Step::Write);
        row("^SELECT .* FROM Journals", Step::Lookup);
        row("^INSERT INTO Journals", Step::Write);
        row("^COMMIT", Step::Commit);
    }
    void copyFailingAtAnyStepStoresNothing() {
        QFETCH(QString, fault);
        QFETCH(int, step);
        storeCharacter(Ann);
        const QStringList before = snapshot();
        failAt(fault);
        const CharacterCopy made = CopyStoredCharacter(Ann, Copy, QDateTime::currentDateTime());
        QVERIFY(faultMade());
        QVERIFY(!made.ok());
        QCOMPARE(int(made.status.failedStep()), step);
        // The failure is the fault point's code 13 at every step. The snapshot below shows nothing
        // was written.
        QCOMPARE(made.status.error().code, 13);
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(snapshot(), before);
    }

    // A source without core data, or with a document that is not
    // well-formed, stops the copy without a failed statement.
    void copyStopsShort_data() {
        QTest::addColumn<QString>("breakage");
        // The source's other rows remain while its core data is gone.
        QTest::newRow("no core data") << "DELETE FROM CoreData";
        // An element that is never closed, so the stored document is not well-formed.
        QTest::newRow("unreadable document") << "UPDATE CharacterData SET XMLData = '<character><name>'";
    }
    void copyStopsShort() {
        QFETCH(QString, breakage);
        storeCharacter(Ann);
        run(breakage);
        const QStringList before = snapshot();
        const CharacterCopy made = CopyStoredCharacter(Ann, Copy, QDateTime::currentDateTime());
        QVERIFY(!made.ok());
        // The status is ok, since no statement failed, while made.ok() is false because the copy
        // stopped.
        QVERIFY(made.status);
        QCOMPARE(made.sourceMissing, breakage.startsWith(QLatin1String("DELETE")));
        // Exactly one reason is given: a missing source, or a document that could not be read.
        QCOMPARE(made.unreadableDocument.has_value(), !made.sourceMissing);
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(snapshot(), before);
    }

    // A document that cannot take the new name and campaign is copied as it stands.
    void copyKeepsADocumentWithoutNameOrCampaign() {
        storeCharacter(Ann);
        // The document has neither a name nor a campaign element, so there is nothing to replace.
        const QString document = QStringLiteral("<character><type>Fighter</type></character>");
        run(QStringLiteral("UPDATE CharacterData SET XMLData = ?1"), {document});
        const CharacterCopy made = CopyStoredCharacter(Ann, Copy, QDateTime::currentDateTime());
        QVERIFY(made.ok());
        QCOMPARE(int(made.nameSet), int(ValueUpdate::NotFound));
        QCOMPARE(int(made.campaignSet), int(ValueUpdate::NotFound));
        // Rows are selected by the copy's campaign, since Ann's campaign differs.
        QCOMPARE(
            column(QStringLiteral("SELECT XMLData FROM CharacterData WHERE Campaign = ?1"), {Copy.campaign}),
            QStringList{XmlDocument::parse(document, XmlDocument::KeepWhitespace).toString()});
        // Every part was still copied: one core data row, one document, two journals and two
        // pictures.
        QCOMPARE(rowsOf(Copy), (QStringList{"1", "1", "2", "2"}));
    }

    // ------------------------------------------------------------ puts

    // The first row of the name is replaced, or a row is added.
    void putInsertsOrUpdatesTheFirstRow_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("after");
        for (const char *kind : {"core data", "journal", "sheet", "picture"}) {
            // "new" starts with nothing stored. "stored twice" has two rows of the same name, and
            // only the first is replaced.
            QTest::addRow("%s: new", kind) << kind << QStringList() << QStringList{"<new/>"};
            QTest::addRow("%s: stored twice", kind)
                << kind << QStringList{"<one/>", "<two/>"} << QStringList{"<new/>", "<two/>"};
        }
    }
    void putInsertsOrUpdatesTheFirstRow() {
        QFETCH(QString, kind);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, after);
        const PutKind of = putKind(kind);
        for (const QString &text : stored)
            storeForPut(of, text);
        const PutStatus done = of.put(QStringLiteral("<new/>"));
        QVERIFY(done);
        // replaces() is true exactly when a row of that name was already stored.
        QCOMPARE(done.replaces(), !stored.isEmpty());
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(putTexts(of), after);
        // A new picture is not the portrait; a replaced one keeps its flag.
        if (kind == QLatin1String("picture")) {
            // A new picture row reads "0". The two rows stored as portraits both stay "1", the
            // replaced one included.
            const QStringList flags = stored.isEmpty() ? QStringList{"0"} : QStringList{"1", "1"};
            QCOMPARE(column(QStringLiteral("SELECT Portrait FROM Images ORDER BY rowid")), flags);
        }
        // A stored character keeps its creation date and preferred sheet.
        if (kind == QLatin1String("core data")) {
            // A new row gets "now" and no preferred sheet (null, shown as an empty string). Stored
            // rows keep 'then' and 'Plain' although the put wrote "now".
            const QStringList kept =
                stored.isEmpty() ? QStringList{"now|"} : QStringList{"then|Plain", "then|Plain"};
            QCOMPARE(
                column(QStringLiteral("SELECT CreationDate || '|' || ifnull(PrefChSheet, '') FROM CoreData "
                                      "ORDER BY rowid")),
                kept);
        }
    }

    void putFailingAtAnyStepStoresNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("step");
        for (const char *kind : {"core data", "journal", "sheet", "picture"}) {
            // Each pattern names the kind's own table, as given by putKind.
            const QString table = putKind(QLatin1String(kind)).table;
            // Look-ups and inserts are failed with nothing stored. Updates are failed after a row
            // was stored, and so is the commit of each.
            QTest::addRow("%s: look-up", kind)
                << kind << false << "^SELECT .* FROM " + table << int(Step::Lookup);
            QTest::addRow("%s: insert", kind) << kind << false << "^INSERT INTO " + table << int(Step::Write);
            QTest::addRow("%s: insert's commit", kind) << kind << false << "^COMMIT" << int(Step::Commit);
            QTest::addRow("%s: update", kind) << kind << true << "^UPDATE " + table << int(Step::Write);
            QTest::addRow("%s: update's commit", kind) << kind << true << "^COMMIT" << int(Step::Commit);
        }
    }
    void putFailingAtAnyStepStoresNothing() {
        QFETCH(QString, kind);
        QFETCH(bool, stored);
        QFETCH(QString, fault);
        QFETCH(int, step);
        const PutKind of = putKind(kind);
        if (stored)
            storeForPut(of, QStringLiteral("<old/>"));
        const QStringList before = snapshot();
        failAt(fault);
        const PutStatus done = of.put(QStringLiteral("<new/>"));
        QVERIFY(faultMade());
        QVERIFY(!done);
        QCOMPARE(int(done.failedStep()), step);
        // replaces() tells what the put was going to do, even though it failed.
        QCOMPARE(done.replaces(), stored);
        QCOMPARE(done.error().code, 13);
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(snapshot(), before);
    }

    // ------------------------------------------------------------ game systems

    // A definition replaces the stored one of its name whole, or not at all.
    void gameSystemReplacedWholeOrNotAtAll_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("after");
        QTest::newRow("replaced") << QString() << "<new/>";
        QTest::newRow("deletion refused") << "^DELETE FROM GSDefinition"
                                          << "<old/>";
        QTest::newRow("insert refused") << "^INSERT INTO GSDefinition"
                                        << "<old/>";
        QTest::newRow("commit refused") << "^COMMIT"
                                        << "<old/>";
    }
    void gameSystemReplacedWholeOrNotAtAll() {
        QFETCH(QString, fault);
        QFETCH(QString, after);
        // The old definition of 'Runes' that the put either replaces whole or leaves as it is.
        run(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Runes', '<old/>')"));
        if (!fault.isEmpty())
            failAt(fault);
        const WriteStatus stored = StoreGameSystem(QStringLiteral("Runes"), QStringLiteral("<new/>"), true);
        // The fault point failed a statement only in the rows that set one.
        QCOMPARE(faultMade(), !fault.isEmpty());
        QCOMPARE(stored.ok(), fault.isEmpty());
        QVERIFY(!characterDB().inTransaction());
        // A single row remains, holding either the new definition or the old one.
        QCOMPARE(column(QStringLiteral("SELECT XMLData FROM GSDefinition")), QStringList{after});
    }

    // ------------------------------------------------------------ compacting

    // The file cannot be rebuilt inside a transaction: the one that a
    // failed rollback left open is rolled back with the failure.
    void compactingInsideATransactionRollsItBack() {
        CharacterDB &db = characterDB();
        // Both commit and rollback are failed, so the failed put leaves its transaction open.
        failAt(QStringLiteral("^(COMMIT|ROLLBACK)\\b"));
        const PutStatus stored = StoreCoreData(
            {.name = QStringLiteral("Bo"), .campaign = QStringLiteral("C"), .created = {}, .modified = {}});
        QVERIFY(faultMade());
        QVERIFY(!stored && !stored.undone());
        QVERIFY(db.inTransaction());
        // Compacting fails with a message naming VACUUM, and the transaction left open is rolled
        // back along with that failure.
        const StoreStatus compacted = CompactDatabase();
        QVERIFY(!compacted);
        QVERIFY2(compacted.error().message.contains(QStringLiteral("VACUUM")),
                 qPrintable(compacted.error().message));
        QVERIFY(!db.inTransaction());
        // Bo's core data row never reached the tables.
        QCOMPARE(snapshot(), QStringList());
        // With no transaction open, compacting now succeeds.
        QVERIFY(CompactDatabase());
    }
};

QM_MODEL_TEST_MAIN(TestWriteOperations)
#include "tst_writeoperations.moc"
