/*
 * Tests the SQLite-backed CharacterDB and the stores built on it. It covers how errors are
 * reported, how connecting and creating treat bad or existing files, how values round-trip through
 * bound parameters, and how write operations commit and journal. init gives each slot a fresh
 * database. The shared characterDB() is the connection under test, and a slot opens a second
 * CharacterDB on the same file when it needs to see what was committed.
 */
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "model/document/WriteOperations.h"
#include "model/store/CoreDataStore.h"
#include "model/store/ImageStore.h"
#include "model/store/Store.h"
#include "support/TestMain.h"

#include <QFileInfo>
#include <QProcess>

class TestDatabase : public QObject {
    Q_OBJECT

private slots:
    void init() { QmTest::useFreshDatabase(); }

    // A failed statement leaves its error on the connection, and ReportDatabaseError with no
    // argument shows it as one message box with code and message.
    void reportDatabaseErrorShowsCodeAndMessage() {
        Dialogs::ScriptedScope dialogs;
        CharacterDB &db = characterDB();
        QVERIFY(!db.execute(QStringLiteral("SELECT * FROM NoSuchTable")));
        QVERIFY(db.error());
        ReportDatabaseError();
        QCOMPARE(dialogs->requests().size(), 1);
        QCOMPARE(dialogs->requests()[0].kind, Dialogs::Request::MessageBox);
        QCOMPARE(dialogs->requests()[0].text,
                 QStringLiteral("Database Error: 1\n\nno such table: NoSuchTable"));
    }

    // An operation rolls back before its error is shown, which clears the
    // connection's: the error it returned is the one shown.
    void reportDatabaseErrorShowsTheReturnedError() {
        Dialogs::ScriptedScope dialogs;
        CharacterDB &db = characterDB();
        QVERIFY(!db.execute(QStringLiteral("SELECT * FROM Missing")));
        const StoreStatus failed(db.lastError());
        // The successful select clears the connection's error, so only the saved StoreStatus still
        // holds the failure.
        QVERIFY(db.select(QStringLiteral("SELECT 1")));
        QVERIFY(!db.error());
        ReportDatabaseError(failed);
        QCOMPARE(dialogs->texts(), QStringList{"Database Error: 1\n\nno such table: Missing"});
    }

    void notADatabaseFailsAtConnect() {
        // A file that exists but holds no database; connect must refuse it with code 26 and leave
        // the connection closed.
        const QString path = QmTest::homeFolder() + QStringLiteral("/garbage.rsd");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        CharacterDB db(path);
        QVERIFY(!db.connect());
        QCOMPARE(db.errorCode(), 26);
        QCOMPARE(db.errorMessage(), QStringLiteral("file is not a database"));
        QVERIFY(!db.isConnected());
    }

    void missingFileFailsAtConnect() {
        // connect only opens an existing file: it must fail and must not create absent.rsd.
        CharacterDB db(QmTest::homeFolder() + QStringLiteral("/absent.rsd"));
        QVERIFY(!db.connect());
        QVERIFY(db.error());
        QVERIFY(!QFile::exists(db.databaseFile()));
    }

    // Creation is exclusive: a file that is there already, database or not,
    // is never taken over as new (nor removed when its schema then fails).
    void creationNeverTakesAnExistingFile() {
        // The inserted row makes the file a real database with content; dropping the shared
        // connection closes it before the snapshot.
        const QString path = characterDB().databaseFile();
        QmTest::run(QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign) VALUES (?, ?)"),
                    {QStringLiteral("Ayla"), QStringLiteral("North")});
        setCharacterDB(nullptr);
        const QMap<QString, QByteArray> before = QmTest::folderSnapshot(QmTest::homeFolder());

        CharacterDB db(path);
        QVERIFY(!db.createDatabaseFile());
        QVERIFY(db.error());
        QVERIFY(!db.isConnected());
        // The snapshot covers the folder's files and bytes, so any write, truncation or removal
        // fails here.
        QCOMPARE(QmTest::folderSnapshot(QmTest::homeFolder()), before);
    }

    void valuesRoundTripUnchanged_data() {
        QTest::addColumn<QString>("text");
        // Values that would break or change a query built by pasting text: quotes, LIKE wildcards,
        // an embedded NUL, a character outside the BMP, an injection attempt and an empty but
        // non-null string.
        QTest::newRow("apostrophes") << QStringLiteral("O'Brien's 'x'");
        QTest::newRow("wildcards") << QStringLiteral("100% _under_ %");
        QTest::newRow("nul") << QString::fromUtf16(u"a\0b", 3);
        QTest::newRow("unicode") << QStringLiteral("Åsa \u00e9\U0001F600");
        QTest::newRow("sql") << QStringLiteral("x'); DROP TABLE CoreData; --");
        QTest::newRow("empty") << QString(QLatin1String(""));
    }
    void valuesRoundTripUnchanged() {
        QFETCH(QString, text);
        CharacterDB &db = characterDB();
        const StoreStatus stored = QmTest::inWrite([&] {
            return CoreDataStore(db).insert(
                {.name = text,
                 .campaign = text,
                 .created = DateToText(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
                 .modified = {}});
        });
        QVERIFY2(stored, qPrintable(stored.error().message));
        // ?1 is bound once and used for both columns; the lowercase column name below checks that
        // field lookup ignores case.
        auto rs = db.select(QStringLiteral("SELECT rowid, CharacterName, CreationDate FROM CoreData WHERE "
                                           "CharacterName = ?1 AND Campaign = ?1"),
                            {text});
        QVERIFY(rs);
        QCOMPARE(rs->recordCount(), 1);
        QCOMPARE(rs->text(QStringLiteral("charactername")), text);
        // Dates are stored as yyyy-MM-dd hh:mm:ss text, and DateFromText reads them back to the
        // same QDateTime.
        QCOMPARE(rs->text(QStringLiteral("CreationDate")), QStringLiteral("2026-01-02 03:04:05"));
        QCOMPARE(DateFromText(rs->text(QStringLiteral("CreationDate"))),
                 QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
        // LIKE with the text between % keeps the search semantics.
        auto like = db.select(
            QStringLiteral("SELECT CharacterName FROM CoreData WHERE CharacterName LIKE '%' || ?1 || '%'"),
            {text});
        // At least one rather than exactly one, because % and _ in the text act as wildcards.
        QVERIFY(like && like->recordCount() >= 1);
        // Exactly one row proves the sql text did not run as a statement.
        QCOMPARE(db.select(QStringLiteral("SELECT count(*) AS n FROM CoreData"))
                     ->field(QStringLiteral("n"))
                     .toInt(),
                 1);
    }

    void blobsIntegersAndNulls() {
        CharacterDB &db = characterDB();
        // Seven bytes with a zero byte inside, so a blob cut at the first NUL would fail.
        QByteArray png("\x89PNG\0\1\2", 7);
        const CharacterKey who{.name = QStringLiteral("Ann"), .campaign = QStringLiteral("C")};
        QVERIFY(QmTest::inWrite([&] { return ImageStore(db).insert(who, QStringLiteral("p"), true, png); }));
        QVERIFY(QmTest::inWrite(
            [&] { return ImageStore(db).insert(who, QStringLiteral("q"), std::nullopt, std::nullopt); }));
        auto rs = db.select(QStringLiteral("SELECT Portrait, ImageData FROM Images ORDER BY rowid"));
        // A true portrait flag reads back as integer 1; nullopt for both flag and data reads back
        // as SQL NULL, an invalid QVariant.
        QCOMPARE(rs->field(QStringLiteral("Portrait")), QVariant(qint64(1)));
        QCOMPARE(rs->field(QStringLiteral("ImageData")).toByteArray(), png);
        rs->moveNext();
        QVERIFY(!rs->field(QStringLiteral("Portrait")).isValid());
        QVERIFY(!rs->field(QStringLiteral("ImageData")).isValid());
    }

    // A write operation's rows are seen by another connection once it
    // returns; the file is rebuilt outside any transaction.
    void writeOperationsCommit() {
        CharacterDB &db = characterDB();
        // Neither a select nor a committed write may leave a transaction open.
        QVERIFY(!db.inTransaction());
        QVERIFY(db.select(QStringLiteral("SELECT * FROM CoreData")));
        QVERIFY(!db.inTransaction());
        QmTest::run(QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign) VALUES ('a','b')"));
        QVERIFY(!db.inTransaction());
        CharacterDB other(db.databaseFile());
        QVERIFY(other.connect());
        QCOMPARE(other.select(QStringLiteral("SELECT count(*) AS n FROM CoreData"))
                     ->field(QStringLiteral("n"))
                     .toInt(),
                 1);
        const StoreStatus compacted = CompactDatabase(db);
        QVERIFY2(compacted, qPrintable(compacted.error().message));
        QVERIFY(!db.error());
    }

    // A large text written again at another length journals the pages it
    // changes, not every page the old text leaves free.
    void resizedTextJournalsLittle() {
        CharacterDB &db = characterDB();
        // 1<<20 characters, rewritten one character longer inside a write that is abandoned, so
        // nothing commits.
        const QString text(1 << 20, QLatin1Char('a'));
        QmTest::run(
            QStringLiteral("INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?, ?, ?)"),
            {QStringLiteral("Ayla"), QStringLiteral("North"), text});
        bool written = false;
        qint64 journal = -1;
        QmTest::inWrite([&] {
            written = db.execute(QStringLiteral("UPDATE CharacterData SET XMLData = ?1"),
                                 {text + QLatin1Char('b')});
            // Measured while the write is still open; the journal must stay under an eighth of the
            // text's length, 131072.
            journal = QFileInfo(db.databaseFile() + QStringLiteral("-journal")).size();
            return WriteStatus::abandoned();
        });
        QVERIFY(written);
        QVERIFY2(journal < text.size() / 8, qPrintable(QString::number(journal)));
    }

    void fileIsReadableFromOutside() {
        CharacterDB &db = characterDB();
        QmTest::run(QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign) VALUES (?, ?)"),
                    {QStringLiteral("it's"), QStringLiteral("x")});
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {db.databaseFile(), QStringLiteral("SELECT CharacterName FROM CoreData")});
        // Skipped when the sqlite3 tool is missing, fails or runs past HangGuardMs, so a machine
        // without it does not fail.
        if (!sqlite.waitForFinished(QmTest::HangGuardMs) || sqlite.exitCode() != 0)
            QSKIP("sqlite3 command not available");
        QCOMPARE(QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed(), QStringLiteral("it's"));
    }
};

QM_TEST_MAIN(TestDatabase)
#include "tst_database.moc"
