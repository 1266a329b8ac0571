// The stores over the character tables: which row a statement touches,
// what a failure reports, and the schema's version.

#include "model/store/CharacterDataStore.h"
#include "model/store/CoreDataStore.h"
#include "model/store/ImageStore.h"
#include "model/store/JournalStore.h"
#include "model/store/LibraryStores.h"
#include "model/store/Schema.h"
#include "support/ModelTestMain.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

// Ann's name holds an apostrophe, so every check of a statement shown with its values in place
// sees it doubled, as 'Ann O''Hara'. Both keys share the campaign North, so only the name tells
// Ann and Bob apart.
const CharacterKey Ann{.name = QStringLiteral("Ann O'Hara"), .campaign = QStringLiteral("North")};
const CharacterKey Bob{.name = QStringLiteral("Bob"), .campaign = QStringLiteral("North")};

using QmTest::inWrite;
using QmTest::run;

// Runs sql on the shared characterDB with no parameters and collects the first cell of each row as
// a string, in the order the rows come back. Any further columns are ignored. Tests use it to look
// at the raw tables behind the stores.
QStringList column(const QString &sql) {
    QStringList out;
    characterDB().selectTexts(sql, {},
                              [&](const QStringView *cells, int) { out.append(cells[0].toString()); });
    return out;
}

} // namespace

// Qt Test calls each private slot as a test function; a slot named X_data supplies the rows that X
// reads with QFETCH.
class TestStores : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function, so each starts on a fresh database. Tests
    // that drop tables or switch the shared database rely on this so their changes do not reach
    // the next test.
    void init() { QmTest::useFreshDatabase(); }

    // Each row gives a statement with marks, the values to bind and the exact text expected for
    // display.
    void statementForDisplay_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<QString>("shown");
        // Each ?N takes params[N-1]. Texts are quoted and their inner quotes doubled, so O'Hara is
        // shown as 'O''Hara'.
        QTest::newRow("numbered texts") << "SELECT * FROM T WHERE a = ?1 AND b = ?2"
                                        << QVariantList{QStringLiteral("O'Hara"), QStringLiteral("x")}
                                        << "SELECT * FROM T WHERE a = 'O''Hara' AND b = 'x'";
        // Bare marks take the values in turn: the integer 3 is printed unquoted, a null QVariant
        // becomes NULL, and a QByteArray is shown by its size, <3 bytes>, not by its content.
        QTest::newRow("bare marks") << "INSERT INTO T (a, b, c) VALUES (?, ?, ?)"
                                    << QVariantList{qint64(3), QVariant(), QByteArray("abc")}
                                    << "INSERT INTO T (a, b, c) VALUES (3, NULL, <3 bytes>)";
        // The first ?1 sits inside a quoted literal and stays as written; only the mark outside
        // quotes is replaced.
        QTest::newRow("mark in a literal")
            << "SELECT '?1' FROM T WHERE a = ?1" << QVariantList{QStringLiteral("v")}
            << "SELECT '?1' FROM T WHERE a = 'v'";
        // ?2 has no value, since only one is given, so the mark stays as written instead of the
        // call failing.
        QTest::newRow("mark without value")
            << "SELECT ?2" << QVariantList{QStringLiteral("v")} << "SELECT ?2";
        // A Utf8Text wrapping UTF-8 bytes is decoded and shown as quoted text. The apostrophe
        // after é is doubled, which gives 'é''' once the closing quote is added.
        QTest::newRow("a text in UTF-8, as a text")
            << "UPDATE T SET a = ?1"
            << QVariantList{QVariant::fromValue(Utf8Text{QStringLiteral("\u00E9'").toUtf8()})}
            << "UPDATE T SET a = '\u00E9'''";
    }
    void statementForDisplay() {
        QFETCH(QString, sql);
        QFETCH(QVariantList, params);
        QFETCH(QString, shown);
        QCOMPARE(StatementForDisplay(sql, params), shown);
    }

    void failureTellsCodeMessageAndStatement() {
        // The fault point refuses only statements whose text matches the pattern, here an UPDATE
        // on CoreData. setPreferredSheet's update therefore fails with code 13 while the rest of
        // the database keeps working.
        characterDB().setFaultPoint(QRegularExpression(QStringLiteral("^UPDATE CoreData")));
        const StoreStatus done =
            inWrite([] { return CoreDataStore().setPreferredSheet(Ann, QStringLiteral("Plain")); });
        // Cleared at once, so later statements in this test are not refused by the same pattern.
        characterDB().setFaultPoint({});
        QVERIFY(!done);
        QCOMPARE(done.error().code, 13); // SQLITE_FULL
        QVERIFY(!done.error().message.isEmpty());
        // The statement in the error is shown with its values in place, so both the new sheet name
        // and Ann's key, with the apostrophe doubled, appear in it. If the check fails, the
        // statement is printed.
        QVERIFY2(done.error().statement.contains(QStringLiteral("PrefChSheet = 'Plain'")) &&
                     done.error().statement.contains(QStringLiteral("'Ann O''Hara'")),
                 qPrintable(done.error().statement));

        // A read on a dropped table comes back as a failure, not as an empty list, and its message
        // names the missing table.
        run(QStringLiteral("DROP TABLE Journals"));
        const Result<QStringList> titles = JournalStore().titles(Ann);
        QVERIFY(!titles.ok());
        QVERIFY(titles.error().message.contains(QStringLiteral("Journals")));
    }

    void schemaVersion() {
        // A fresh database already carries CharacterDatabaseVersion. A file made by
        // createDatabaseFile alone reports 0, so creating the file does not write a version.
        QCOMPARE(characterDB().schemaVersion(), CharacterDatabaseVersion);
        CharacterDB plain(QDir(QmTest::homeFolder()).filePath(QStringLiteral("plain.rsd")));
        // Removed first, so that createDatabaseFile starts with no file left over from an earlier
        // run.
        QFile::remove(plain.databaseFile());
        QVERIFY(plain.createDatabaseFile());
        QCOMPARE(plain.schemaVersion(), 0);
    }

    // A file of the first layout, kept as the first release wrote it, is
    // brought to this version's layout by the program's own steps, and
    // every store reads its character.
    void versionOneFileTakesThisLayout_data() {
        // fileVersion is the version stored in the frozen file of the first layout; the row with 0
        // writes it without a version.
        QTest::addColumn<int>("fileVersion");
        QTest::newRow("version 1") << 1;
        QTest::newRow("without a version") << 0;
    }
    void versionOneFileTakesThisLayout() {
        QFETCH(int, fileVersion);
        const QString path = QDir(QmTest::homeFolder()).filePath(QStringLiteral("first.rsd"));
        QmTest::writeVersionOneDatabase(path, fileVersion);
        CharacterDB db(path);
        QVERIFY(db.connect());
        // The migration starts from the version read from the file itself, so the versionless row
        // starts from 0. If the migration fails, its error message is printed.
        const WriteStatus migrated = MigrateCharacterSchema(db, db.schemaVersion());
        QVERIFY2(migrated, qPrintable(migrated.error().message));
        // A file without a version is of the first.
        QCOMPARE(std::max(db.schemaVersion(), 1), CharacterDatabaseVersion);
        // The migrated file must have the same layout, as schemaLayout reports it, as a database
        // made new.
        QCOMPARE(QmTest::schemaLayout(db), QmTest::newDatabaseLayout());

        // The frozen file's character is named plain "Ann", not Ann O'Hara, so a local key is used
        // instead of the Ann above.
        const CharacterKey ann{.name = QStringLiteral("Ann"), .campaign = QStringLiteral("North")};
        const Result<std::optional<CoreDataRow>> core = CoreDataStore(db).find(ann);
        QVERIFY(core.ok() && core->has_value());
        // The type and the creation date written in the old layout come back unchanged through the
        // current stores.
        QCOMPARE(core.value()->type, std::optional<QString>(QStringLiteral("Fighter")));
        QCOMPARE(core.value()->created, QStringLiteral("2020-01-02 03:04:05"));
        QVERIFY(CharacterDataStore(db).document(ann).value().has_value());
        QCOMPARE(JournalStore(db).titles(ann).value(), QStringList{QStringLiteral("Notes")});
        const Result<QList<StoredPicture>> pictures = ImageStore(db).pictures(ann);
        QVERIFY(pictures.ok() && pictures->size() == 1);
        QVERIFY(pictures->first().portrait);
        // The library tables of the migrated file hold only the generic game system and one style
        // sheet named "Generic".
        QCOMPARE(GameSystemStore(db).names().value(), QStringList{GenericGameSystem});
        QCOMPARE(StyleSheetStore(db).namesFor(GenericGameSystem, false, true).value(),
                 QStringList{QStringLiteral("Generic")});
    }

    // A file's layout brought up to the last step's version: every step
    // from the file's version on and the new version, in one transaction,
    // its rows kept; nothing for a file of that version or newer. The steps
    // are the test's own, run on the frozen file of the first layout.
    void migration_data() {
        QTest::addColumn<int>("fileVersion");
        // fault is a regular expression for the statement to refuse; an empty text means no
        // statement is refused.
        QTest::addColumn<QString>("fault"); // a statement refused
        QTest::addColumn<int>("version");   // afterwards
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<bool>("moodThere"); // the first step's column, though the version says otherwise
        const QStringList both{QStringLiteral("Mood"), QStringLiteral("Rank")};
        const QStringList rank{QStringLiteral("Rank")};
        // With two steps, Mood then Rank, a file of version 0 or 1 runs both and ends at 3, a
        // version-2 file runs only Rank, and a file at 3 or beyond runs nothing and keeps its own
        // version, so 7 stays 7.
        QTest::newRow("without a version") << 0 << QString() << 3 << both << false;
        QTest::newRow("version 1") << 1 << QString() << 3 << both << false;
        QTest::newRow("version 2") << 2 << QString() << 3 << rank << false;
        QTest::newRow("this version") << 3 << QString() << 3 << QStringList() << false;
        QTest::newRow("newer") << 7 << QString() << 7 << QStringList() << false;
        // Refusing Rank undoes Mood as well, because every step runs in one transaction. The
        // version stays 1 and no column is added.
        QTest::newRow("a step refused") << 1 << "Rank" << 1 << QStringList() << false;
        // Here both steps run, but the statement that writes the version is refused. The whole
        // transaction is undone, so the version stays 0 and no column remains.
        QTest::newRow("the version refused") << 0 << "user_version =" << 0 << QStringList() << false;
        // moodThere adds a lowercase "mood" column before the migration. That column counts as the
        // Mood step's own, so only Rank is added even though the version is 0.
        QTest::newRow("without a version, a step's column there") << 0 << QString() << 3 << rank << true;
        QTest::newRow("a step's column there, the next refused") << 1 << "Rank" << 1 << QStringList() << true;
    }
    void migration() {
        QFETCH(int, fileVersion);
        QFETCH(QString, fault);
        QFETCH(int, version);
        QFETCH(QStringList, added);
        QFETCH(bool, moodThere);
        const QString path = QDir(QmTest::homeFolder()).filePath(QStringLiteral("steps.rsd"));
        QmTest::writeVersionOneDatabase(path, fileVersion);
        CharacterDB db(path);
        QVERIFY(db.connect());
        // The column is added before the before list is read, so added names only what the
        // migration itself adds.
        if (moodThere)
            QVERIFY(QmTest::write(db, [&] {
                return db.execute(QStringLiteral("ALTER TABLE CoreData ADD COLUMN mood varchar"));
            }));
        // Reads from the local db opened on the frozen file, not from the shared characterDB that
        // column() uses.
        const auto columnOf = [&db](const QString &sql) {
            QStringList out;
            db.selectTexts(sql, {}, [&](const QStringView *cells, int) { out.append(cells[0].toString()); });
            return out;
        };
        const QString columns = QStringLiteral("SELECT name FROM pragma_table_info('CoreData')");
        const QStringList before = columnOf(columns);
        // Each outer entry is one step, a list of SchemaChange. Step i moves the file to version i
        // + 2, which is how two steps end at 3. object and column name what a step adds, which
        // lets the migration find a column already there.
        const QList<QList<SchemaChange>> steps{
            {{.object = QStringLiteral("CoreData"),
              .column = QStringLiteral("Mood"),
              .statement = QStringLiteral("ALTER TABLE CoreData ADD COLUMN Mood varchar")}},
            {{.object = QStringLiteral("CoreData"),
              .column = QStringLiteral("Rank"),
              .statement = QStringLiteral("ALTER TABLE CoreData ADD COLUMN Rank integer")}}};

        if (!fault.isEmpty())
            db.setFaultPoint(QRegularExpression(fault));
        // The test's own steps are passed in place of the program's, and only ok() is kept.
        const bool migrated = MigrateCharacterSchema(db, fileVersion, steps).ok();
        db.setFaultPoint({});
        QCOMPARE(migrated, fault.isEmpty());
        // Whether the migration succeeds or fails, no transaction may stay open; the failure path
        // must end it too.
        QVERIFY(!db.inTransaction());
        QCOMPARE(db.schemaVersion(), version);
        QCOMPARE(columnOf(columns), before + added);
        // The frozen file's single row survives every case, including a rolled-back one.
        QCOMPARE(columnOf(QStringLiteral("SELECT CharacterName FROM CoreData")), QStringList{"Ann"});
    }

    // What a start does with each part a file lacks: a step of the upgrade
    // from the file's version makes what it adds, however the part would be
    // judged alone (a later step may add a column and index it); of the
    // rest, a safe part is added and told, another refuses the file.
    void layoutRepairPlan_data() {
        QTest::addColumn<int>("fileVersion");
        QTest::addColumn<bool>("safe");
        // "step" means the gap is left to a pending step, so it is in neither list. Otherwise it
        // is added or refused.
        QTest::addColumn<QString>("plan"); // "step", "added" or "refused"
        // The only step adds Rank and runs for files of version 0 or 1. While that step is still
        // to run, it makes the column whatever the gap's statement, so even a gap with no
        // statement plans as "step". At version 2 the gap stands alone: with a statement it is
        // added, without one it is refused.
        QTest::newRow("a step's key column, before the step") << 1 << false << "step";
        QTest::newRow("a step's key column, after the step") << 2 << false << "refused";
        QTest::newRow("a safe column, before the step") << 0 << true << "step";
        QTest::newRow("a safe column, after the step") << 2 << true << "added";
    }
    void layoutRepairPlan() {
        QFETCH(int, fileVersion);
        QFETCH(bool, safe);
        QFETCH(QString, plan);
        const QList<QList<SchemaChange>> steps{
            {{.object = QStringLiteral("CoreData"),
              .column = QStringLiteral("Rank"),
              .statement = QStringLiteral("ALTER TABLE CoreData ADD COLUMN Rank integer")}}};
        // The gap names its table and column in other letter case than the step, "coredata" and
        // "RANK", so matching it to the step must ignore case. An empty statement is what makes
        // the unsafe rows unsafe.
        const LayoutGap rank{.kind = LayoutGap::Kind::Column,
                             .change = {.object = QStringLiteral("coredata"),
                                        .column = QStringLiteral("RANK"),
                                        .statement = safe ? steps[0][0].statement : QString()}};
        // No step makes Journals and its gap carries a statement, so it is planned as added in
        // every row.
        const LayoutGap journals{
            .kind = LayoutGap::Kind::Table,
            .change = {.object = QStringLiteral("Journals"),
                       .statement = QStringLiteral("create table Journals (Title varchar)")}};
        // PlanLayoutRepair sorts the gaps into added and refused for this file version and these
        // steps.
        const LayoutRepair repair = PlanLayoutRepair({rank, journals}, fileVersion, steps);
        const auto names = [](const QList<LayoutGap> &gaps) {
            QStringList out;
            for (const LayoutGap &gap : gaps)
                out.append(gap.change.object);
            return out;
        };
        // refused holds coredata only in the row where the step has already run and the gap has no
        // statement.
        QCOMPARE(names(repair.refused), plan == "refused" ? QStringList{"coredata"} : QStringList());
        // Journals is always added. coredata comes before it only in the safe row past the step,
        // in the order the gaps were given.
        const QStringList added =
            plan == "added" ? QStringList{"coredata", "Journals"} : QStringList{"Journals"};
        QCOMPARE(names(repair.added), added);
        // changes() holds one change for each added gap.
        QCOMPARE(repair.changes().size(), repair.added.size());
    }

    // A file of the first layout, whose documents have no revision, opens
    // with its documents at revision 0.
    void migrationAddsTheRevision() {
        const QString path = QDir(QmTest::homeFolder()).filePath(QStringLiteral("first.rsd"));
        QmTest::writeVersionOneDatabase(path);
        CharacterDB db(path);
        QVERIFY(db.connect());
        // The row is written straight into the old table, which has no revision column, before any
        // migration.
        QVERIFY(QmTest::write(db, [&] {
            return db.execute(QStringLiteral("INSERT INTO CharacterData (CharacterName, Campaign, XMLData) "
                                             "VALUES (?1, ?2, '<c/>')"),
                              {Ann.name, Ann.campaign});
        }));
        // After the migration the old row reads back with its text and a revision of 0.
        QVERIFY(MigrateCharacterSchema(db, db.schemaVersion()).ok());
        QCOMPARE(db.schemaVersion(), CharacterDatabaseVersion);
        const Result<std::optional<StoredDocument>> stored = CharacterDataStore(db).read(Ann);
        QVERIFY(stored.ok() && stored->has_value());
        QCOMPARE((*stored)->xml, QStringLiteral("<c/>"));
        QCOMPARE((*stored)->revision, 0);
    }

    // Every write that changes a document's text raises its revision by
    // one; a conditional write takes place only at the revision it names,
    // and raises it whatever it writes.
    void documentRevision() {
        CharacterDataStore documents;
        // A newly inserted document starts at revision 0.
        QVERIFY(inWrite([&] { return documents.insert(Ann, QStringLiteral("<a/>")); }));
        const auto revision = [&] { return documents.read(Ann).value()->revision; };
        QCOMPARE(revision(), 0);
        QVERIFY(inWrite([&] { return documents.update(Ann, QStringLiteral("<b/>")); }));
        QCOMPARE(revision(), 1);
        // Writing the same text again leaves the revision at 1, because update raises it only when
        // the text changes.
        QVERIFY(inWrite([&] { return documents.update(Ann, QStringLiteral("<b/>")); }));
        QCOMPARE(revision(), 1);

        // A write at a version stored no more, or at a digest that is not
        // the stored text's (another program wrote and left the revision).
        const DocumentVersion b = documents.read(Ann).value()->version();
        // The two stale versions are an old revision with the right digest, and the right revision
        // with a digest off by one.
        for (const DocumentVersion &stale : {DocumentVersion{.revision = 0, .digest = b.digest},
                                             DocumentVersion{.revision = 1, .digest = b.digest + 1}}) {
            const Result<std::optional<DocumentVersion>> refused =
                inWrite([&] { return documents.updateAt(Ann, QStringLiteral("<c/>"), stale); });
            // A refused conditional write is still ok() and carries no version. This keeps a stale
            // version apart from a database failure, and the text stays <b/>.
            QVERIFY(refused.ok() && !refused->has_value());
        }
        QCOMPARE(documents.document(Ann).value(), std::optional<QString>(QStringLiteral("<b/>")));
        // At the current version b the write is taken. The revision goes from 1 to 2, and the
        // version returned is the one now stored.
        const Result<std::optional<DocumentVersion>> written =
            inWrite([&] { return documents.updateAt(Ann, QStringLiteral("<c/>"), b); });
        QCOMPARE(written.value(), documents.version(Ann).value());
        QCOMPARE(written.value()->revision, 2);
        QCOMPARE(documents.read(Ann).value()->xml, QStringLiteral("<c/>"));
        // The same text again is written, and its revision raised; its digest stays.
        const DocumentVersion c = *written.value();
        // Unlike update, updateAt writes the same text again: the revision goes from 2 to 3, and
        // the digest stays c's because the text is equal.
        QCOMPARE(inWrite([&] { return documents.updateAt(Ann, QStringLiteral("<c/>"), c); }).value(),
                 std::optional(DocumentVersion{.revision = 3, .digest = c.digest}));
        QVERIFY(c.digest != b.digest);
        // Bob has no document, so a conditional write finds nothing to match. It returns no
        // version and creates no row, as the next check shows.
        QCOMPARE(inWrite([&] { return documents.updateAt(Bob, QStringLiteral("<c/>"), {}); }).value(),
                 std::nullopt);
        QCOMPARE(documents.version(Bob).value(), std::nullopt);
        // updateChanged writes a text different from <c/> and raises the revision from 3 to 4.
        QCOMPARE(
            inWrite([&] { return documents.updateChanged(Ann, QStringLiteral("<d/>")); }).value()->revision,
            4);
        QCOMPARE(revision(), 4);
    }

    // Text goes into the file as UTF-8 and comes back whole: characters
    // beyond the first plane, and NUL characters, which end no text.
    void textRoundTrip() {
        // The text holds é, a character outside the first plane (a surrogate pair in QString), a
        // NUL, and then "end".
        const QString text = QStringLiteral("\u00E9\U0001F600") + QChar(0) + QStringLiteral("end");
        CharacterDataStore documents;
        QVERIFY(inWrite([&] { return documents.insert(Ann, text); }));
        // The text reads back whole, including the part after the NUL.
        QCOMPARE(documents.document(Ann).value(), std::optional<QString>(text));
        // SQLite's hex() of the stored bytes matches the UTF-8 of the text in upper case. This
        // shows the text is stored as UTF-8 bytes and is not cut at the NUL.
        QCOMPARE(column(QStringLiteral("SELECT hex(CAST(XMLData AS BLOB)) FROM CharacterData")),
                 QStringList{QString::fromLatin1(text.toUtf8().toHex().toUpper())});
    }

    // The version read with a document is the one the file's own digest
    // gives, whatever the cell holds, so that a write at that version is
    // taken: texts beyond ASCII, NUL characters, the empty text, NULL, a
    // blob (as another program may store one, not always UTF-8), a large text.
    void readVersionIsTheFilesOwn() {
        CharacterDataStore documents;
        // More than 300000 characters, led by an é so the text is not ASCII.
        const QString large = QStringLiteral("<c>\u00E9%1</c>").arg(QString(300000, QLatin1Char('v')));
        const QList<QVariant> cells{QStringLiteral("<a/>"),
                                    QStringLiteral("\u00E9\U0001F600") + QChar(0) + QStringLiteral("end"),
                                    QString(""),
                                    QVariant(),
                                    QByteArray("<b>\xC3\xA9</b>"),
                                    QByteArray("\xFF\xFE<c/>"),
                                    large};
        // The one row is made first, so that the UPDATE without a WHERE in the loop reaches
        // exactly Ann's document.
        QVERIFY(inWrite([&] { return documents.insert(Ann, QString()); }));
        for (const QVariant &cell : cells) {
            // run writes the raw cell past the store, leaving the revision as it is, so only the
            // digest can tell the versions apart.
            run(QStringLiteral("UPDATE CharacterData SET XMLData = ?1"), {cell});
            const std::optional<StoredDocument> stored = documents.read(Ann).value();
            QVERIFY(stored.has_value());
            // The version read with the document must equal the one version() reports on its own.
            QCOMPARE(stored->version(), documents.version(Ann).value());
            QCOMPARE(stored->xml, cell.toString());
            // A NULL cell reads as a null QString, while the empty text reads as empty but not
            // null.
            QCOMPARE(stored->xml.isNull(), cell.isNull());
            // A conditional write at the version just read must be taken. The read version
            // therefore matches what updateAt checks, for every kind of cell. The next pass
            // overwrites <z/> with the next cell.
            const Result<std::optional<DocumentVersion>> written =
                inWrite([&] { return documents.updateAt(Ann, QStringLiteral("<z/>"), stored->version()); });
            QVERIFY(written.ok() && written->has_value());
        }
    }

    // The version a write returns, made from the bytes it bound, is the one
    // the file then holds: texts beyond ASCII, NUL characters, the empty
    // text, a large text, a lone surrogate (UTF-8 makes it a replacement
    // character), in the program's own file and in one another program made
    // in UTF-16, which keeps texts converted.
    void writtenVersionIsTheFilesOwn_data() {
        QTest::addColumn<QString>("encoding"); // empty: the program's own file
        QTest::newRow("UTF-8") << QString();
        QTest::newRow("UTF-16le") << QStringLiteral("UTF-16le");
        QTest::newRow("UTF-16be") << QStringLiteral("UTF-16be");
    }
    void writtenVersionIsTheFilesOwn() {
        QFETCH(QString, encoding);
        // For the UTF-16 rows another connection builds the schema in a new file, setting the
        // encoding first; SQLite takes the encoding only before any table exists. The shared
        // database is then switched to that file.
        if (!encoding.isEmpty()) {
            const QString path = QDir(QmTest::homeFolder()).filePath(QStringLiteral("other.rsd"));
            QFile::remove(path);
            QmTest::OtherConnection maker(path, QStringLiteral("PRAGMA encoding = '%1';\n%2;")
                                                    .arg(encoding, CharacterDatabaseSchema().join(";\n")));
            QVERIFY2(maker.ok(), qPrintable(maker.error()));
            maker.end();
            setCharacterDB(std::make_unique<CharacterDB>(path));
            QVERIFY(characterDB().connect());
            // Confirms that the file really holds texts in the encoding asked for.
            QCOMPARE(column(QStringLiteral("PRAGMA encoding")), QStringList{encoding});
        }
        CharacterDataStore documents;
        QVERIFY(inWrite([&] { return documents.insert(Ann, QStringLiteral("<a/>")); }));
        const QString large = QStringLiteral("<c>\u00E9%1</c>").arg(QString(300000, QLatin1Char('v')));
        // The last text starts with a lone high surrogate, which UTF-8 turns into a replacement
        // character. A digest of the QString would not match what is stored, so the version has to
        // come from the bound bytes.
        for (const QString &text : {QStringLiteral("\u00E9\U0001F600") + QChar(0) + QStringLiteral("end"),
                                    QString(""), large, QString(QChar(0xD800)) + "x"}) {
            // Each text differs from the one before, so updateChanged always writes and returns a
            // version, which must equal the one version() then reads from the file.
            const Result<std::optional<DocumentVersion>> changed =
                inWrite([&] { return documents.updateChanged(Ann, text); });
            QVERIFY(changed.ok() && changed->has_value());
            QCOMPARE(**changed, *documents.version(Ann).value());
            // A conditional write at the returned version must be taken, which shows that the
            // returned version is the one updateAt compares against.
            const Result<std::optional<DocumentVersion>> at =
                inWrite([&] { return documents.updateAt(Ann, text + "y", **changed); });
            QVERIFY(at.ok() && at->has_value());
            QCOMPARE(**at, *documents.version(Ann).value());
        }
    }

    // A pair stored twice: every store reads and changes its first row only,
    // as the program has always done.
    void firstRowOfAPair() {
        CoreDataStore core;
        // Two CoreData rows with the same key are inserted, typed "first" and then "second".
        for (const char *type : {"first", "second"}) {
            CoreDataRow row{.name = Ann.name,
                            .campaign = Ann.campaign,
                            .gameSystem = QStringLiteral("Generic"),
                            .type = QString::fromLatin1(type),
                            .created = QStringLiteral("2020-01-01 00:00:00"),
                            .modified = QStringLiteral("2020-01-01 00:00:00")};
            QVERIFY(inWrite([&] { return core.insert(row); }));
        }
        const auto found = core.find(Ann);
        QVERIFY(found.ok() && found.value());
        // find returns the earlier row.
        QCOMPARE(found.value()->type, QStringLiteral("first"));
        QVERIFY(!found.value()->preferredSheet);

        QVERIFY(inWrite([&] {
            return core.updateDescription(Ann, QStringLiteral("Runes"), QStringLiteral("Mage"),
                                          QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6)));
        }));
        QVERIFY(inWrite([&] { return core.setPreferredSheet(Ann, QStringLiteral("Plain")); }));
        // Ordered by rowid, only the first row shows the new type, the modified time in yyyy-MM-dd
        // HH:mm:ss form and the sheet. The second row is untouched.
        QCOMPARE(column(QStringLiteral("SELECT CharacterType || '|' || ModifiedDate || '|' || "
                                       "ifnull(PrefChSheet, '-') FROM CoreData ORDER BY rowid")),
                 (QStringList{"Mage|2021-02-03 04:05:06|Plain", "second|2020-01-01 00:00:00|-"}));
        // removeFirst deletes one row only, so exists stays true for Ann and the second row
        // remains.
        QVERIFY(inWrite([&] { return core.removeFirst(Ann); }));
        QCOMPARE(column(QStringLiteral("SELECT CharacterType FROM CoreData")), QStringList{"second"});
        QCOMPARE(*core.exists(Ann), true);
        QCOMPARE(*core.exists(Bob), false);

        CharacterDataStore documents;
        QVERIFY(inWrite([&] { return documents.insert(Ann, QStringLiteral("<a/>")); }) &&
                inWrite([&] { return documents.insert(Ann, QStringLiteral("<b/>")); }));
        // update changes only the first of the two documents. Once removeFirst deletes it, the
        // second one's <b/> is read.
        QVERIFY(inWrite([&] { return documents.update(Ann, QStringLiteral("<c/>")); }));
        QCOMPARE(documents.document(Ann).value(), std::optional<QString>(QStringLiteral("<c/>")));
        QVERIFY(inWrite([&] { return documents.removeFirst(Ann); }));
        QCOMPARE(documents.document(Ann).value(), std::optional<QString>(QStringLiteral("<b/>")));
        QCOMPARE(documents.document(Bob).value(), std::nullopt);
    }

    // The lists hand each column in its own field, whatever the search.
    void characterLists_data() {
        // column is a CoreDataStore::Column cast to int; -1 selects listCampaign instead of list.
        QTest::addColumn<int>("column"); // -1: the campaign's list
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        // Expected rows read name|campaign|type|game system; Bob's NULL type comes out empty.
        const QString ann = QStringLiteral("Ann O'Hara|North|Mage|Runes");
        const QString bob = QStringLiteral("Bob|South||Generic");
        using Column = CoreDataStore::Column;
        // An empty search text matches every row.
        QTest::newRow("every row") << int(Column::Name) << "" << QStringList{ann, bob};
        // The search text holds an apostrophe and must match as text inside Ann O'Hara.
        QTest::newRow("by name") << int(Column::Name) << "'Ha" << QStringList{ann};
        // "sou", "mag" and "ner" find South, Mage and Generic, so the search ignores letter case
        // and matches anywhere in the column.
        QTest::newRow("by campaign") << int(Column::Campaign) << "sou" << QStringList{bob};
        QTest::newRow("by type") << int(Column::Type) << "mag" << QStringList{ann};
        QTest::newRow("by game system") << int(Column::GameSystem) << "ner" << QStringList{bob};
        // listCampaign lists the rows of the campaign named North.
        QTest::newRow("one campaign") << -1 << "North" << QStringList{ann};
    }
    void characterLists() {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        run(QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign, CharacterType, GameSystem) VALUES "
                           "('Ann O''Hara', 'North', 'Mage', 'Runes'), ('Bob', 'South', NULL, 'Generic')"));
        QStringList listed;
        const auto take = [&](const CharacterListRow &row) {
            listed.append(QStringList{row.name.toString(), row.campaign.toString(), row.type.toString(),
                                      row.gameSystem.toString()}
                              .join(QLatin1Char('|')));
        };
        CoreDataStore core;
        // The two calls take their arguments in different orders: listCampaign takes the text
        // first, list takes the callback first.
        QVERIFY(column < 0 ? core.listCampaign(text, take)
                           : core.list(take, CoreDataStore::Column(column), text));
        QCOMPARE(listed, rows);
    }

    void journalsByTitle() {
        JournalStore journals;
        // A title may repeat for one character, and titles() keeps both copies in insertion order.
        for (const char *title : {"Deeds", "Notes", "Deeds"})
            QVERIFY(inWrite([&] {
                return journals.insert(Ann, {.title = QString::fromLatin1(title),
                                             .xml = QString::fromLatin1(title) + QLatin1Char('1')});
            }));
        QVERIFY(inWrite([&] {
            return journals.insert(Bob, {.title = QStringLiteral("Notes"), .xml = QStringLiteral("Bob's")});
        }));
        QCOMPARE(*journals.titles(Ann), (QStringList{"Deeds", "Notes", "Deeds"}));
        // Of the two "Deeds" journals only the first is updated, so the second keeps "Deeds1".
        QVERIFY(inWrite([&] {
            return journals.update(Ann, {.title = QStringLiteral("Deeds"), .xml = QStringLiteral("new")});
        }));
        const Result<std::optional<StoredJournal>> first = journals.journal(Ann, QStringLiteral("Deeds"));
        QVERIFY(first.ok() && first->has_value());
        QCOMPARE(first.value()->title, QStringLiteral("Deeds"));
        QCOMPARE(first.value()->xml, QStringLiteral("new"));
        QVERIFY(inWrite([&] { return journals.remove(Ann, QStringLiteral("Notes")); }));
        const Result<QList<StoredJournal>> all = journals.journals(Ann);
        QCOMPARE(all->size(), 2);
        QCOMPARE(all->at(0).xml, QStringLiteral("new"));
        QCOMPARE(all->at(1).xml, QStringLiteral("Deeds1"));
        QVERIFY(!journals.journal(Ann, QStringLiteral("Notes")).value().has_value());
        // removeAll deletes only Ann's journals, and Bob's "Notes" remains.
        QVERIFY(inWrite([&] { return journals.removeAll(Ann); }));
        QCOMPARE(*journals.titles(Ann), QStringList());
        QCOMPARE(*journals.titles(Bob), QStringList{"Notes"});
    }

    void picturesAndPortrait() {
        ImageStore images;
        QVERIFY(
            inWrite([&] { return images.insert(Ann, QStringLiteral("Camp"), false, QByteArray("camp")); }));
        // Both the portrait flag and the data may be left empty; the data then reads back as
        // nullopt.
        QVERIFY(
            inWrite([&] { return images.insert(Ann, QStringLiteral("Face"), std::nullopt, std::nullopt); }));
        QVERIFY(inWrite([&] { return images.insert(Bob, QStringLiteral("Face"), true, QByteArray("bob")); }));
        const auto face = images.picture(Ann, QStringLiteral("Face"));
        QVERIFY(face.ok() && face.value());
        QVERIFY(!face.value()->portrait); // no value reads as not the portrait
        QCOMPARE(face.value()->png, std::nullopt);
        QCOMPARE(images.portrait(Ann).value(), std::nullopt);

        // portrait returns the data of the picture marked as the portrait, so Face's data can be
        // set after it is marked.
        QVERIFY(inWrite([&] { return images.setPortrait(Ann, QStringLiteral("Face")); }));
        QVERIFY(inWrite([&] { return images.replaceData(Ann, QStringLiteral("Face"), QByteArray("face")); }));
        QCOMPARE(images.portrait(Ann).value(), std::optional<QByteArray>("face"));
        // After Camp is marked, and later cleared, nothing is read as the portrait. Marking Camp
        // therefore also took the mark off Face.
        QVERIFY(inWrite([&] { return images.setPortrait(Ann, QStringLiteral("Camp")); }));
        QCOMPARE(images.portrait(Ann).value(), std::optional<QByteArray>("camp"));
        QVERIFY(inWrite([&] { return images.clearPortrait(Ann, QStringLiteral("Camp")); }));
        QCOMPARE(images.portrait(Ann).value(), std::nullopt);
        // Ann's changes leave Bob's portrait alone.
        QCOMPARE(images.portrait(Bob).value(), std::optional<QByteArray>("bob"));

        QCOMPARE(*images.hasTitle(Ann, QStringLiteral("Camp")), true);
        QVERIFY(inWrite([&] { return images.remove(Ann, QStringLiteral("Camp")); }));
        QCOMPARE(*images.titles(Ann), QStringList{"Face"});
        QVERIFY(inWrite([&] { return images.removeAll(Ann); }));
        QCOMPARE(images.pictures(Ann)->size(), 0);
        QCOMPARE(images.pictures(Bob)->size(), 1);
    }

    void libraryTexts() {
        GameSystemStore systems;
        QVERIFY(inWrite([&] {
            return systems.insert(QStringLiteral("Runes"), QStringLiteral("<gsystem name=\"Runes\"/>"));
        }));
        QVERIFY(
            inWrite([&] { return systems.insert(QStringLiteral("Generic"), QStringLiteral("<gsystem/>")); }));
        // names() come sorted, Generic before Runes, whatever the insertion order.
        QCOMPARE(*systems.names(), (QStringList{"Generic", "Runes"}));
        QCOMPARE(systems.text(QStringLiteral("Runes")).value(),
                 std::optional<QString>(QStringLiteral("<gsystem name=\"Runes\"/>")));
        QVERIFY(inWrite([&] { return systems.remove(QStringLiteral("Runes")); }));
        QCOMPARE(systems.text(QStringLiteral("Runes")).value(), std::nullopt);

        StyleSheetStore sheets;
        QVERIFY(inWrite([&] {
            return sheets.insert(QStringLiteral("Runes"), QStringLiteral("Zed"), QStringLiteral("z"));
        }));
        QVERIFY(inWrite([&] {
            return sheets.insert(QStringLiteral("Generic"), QStringLiteral("Plain"), QStringLiteral("p"));
        }));
        QVERIFY(inWrite([&] {
            return sheets.insert(QStringLiteral("Runes"), QStringLiteral("Alpha"), QStringLiteral("a"));
        }));
        // For Runes with the flags true and false, the list also holds Generic's Plain, in no set
        // order, so it is sorted before comparing. With the second flag true it already comes
        // sorted.
        QStringList unsorted = *sheets.namesFor(QStringLiteral("Runes"), true, false);
        unsorted.sort();
        QCOMPARE(unsorted, (QStringList{"Alpha", "Plain", "Zed"}));
        QCOMPARE(*sheets.namesFor(QStringLiteral("Runes"), true, true),
                 (QStringList{"Alpha", "Plain", "Zed"}));
        // With the first flag false, only the named system's own sheets are listed.
        QCOMPARE(*sheets.namesFor(QStringLiteral("Generic"), false, false), QStringList{"Plain"});
        QVERIFY(inWrite([&] {
            return sheets.update(QStringLiteral("Runes"), QStringLiteral("Zed"), QStringLiteral("z2"));
        }));
        QCOMPARE(sheets.sheet(QStringLiteral("Runes"), QStringLiteral("Zed")).value(),
                 std::optional<QString>(QStringLiteral("z2")));
        // text looks a sheet up by name alone, without a game system.
        QCOMPARE(sheets.text(QStringLiteral("Zed")).value(), std::optional<QString>(QStringLiteral("z2")));
        // A sheet of that name under another system is not found.
        QCOMPARE(sheets.sheet(QStringLiteral("Generic"), QStringLiteral("Zed")).value(), std::nullopt);

        // Of two sheets of one name, the first the name's index gives (by
        // game system) is read and removed, as always.
        QVERIFY(inWrite([&] {
            return sheets.insert(QStringLiteral("Dice"), QStringLiteral("Zed"), QStringLiteral("d"));
        }));
        // Dice comes before Runes, so Dice's Zed is the one read.
        QCOMPARE(sheets.text(QStringLiteral("Zed")).value(), std::optional<QString>(QStringLiteral("d")));
        QVERIFY(inWrite([&] { return sheets.remove(QStringLiteral("Zed")); }));
        QCOMPARE(sheets.text(QStringLiteral("Zed")).value(), std::optional<QString>(QStringLiteral("z2")));
    }

    void characterDocumentExists() {
        CharacterDataStore documents;
        QCOMPARE(*documents.exists(Ann), false);
        QVERIFY(inWrite([&] { return documents.insert(Ann, QString()); }));
        QCOMPARE(*documents.exists(Ann), true);
        QCOMPARE(*documents.exists(Bob), false);
        run(QStringLiteral("DROP TABLE CharacterData"));
        // When the table is gone, exists reports a failure rather than false.
        QVERIFY(!documents.exists(Ann).ok());
    }

    // The first gap wins; another character's titles and other campaigns
    // do not count, and letter case does.
    void freeNumberedTitle() {
        ImageStore images;
        // With no pictures at all, numbering starts at 1.
        QCOMPARE(*images.freeNumberedTitle(Ann, Ann.name), Ann.name + QStringLiteral(" 1"));
        for (const char *title : {"Ann O'Hara 1", "Ann O'Hara 3", "ann o'hara 2"})
            QVERIFY(inWrite(
                [&] { return images.insert(Ann, QString::fromLatin1(title), false, QByteArray("x")); }));
        QVERIFY(inWrite(
            [&] { return images.insert(Bob, QStringLiteral("Ann O'Hara 2"), false, QByteArray("x")); }));
        QVERIFY(inWrite([&] {
            return images.insert({.name = Ann.name, .campaign = QStringLiteral("South")},
                                 QStringLiteral("Ann O'Hara 2"), false, QByteArray("x"));
        }));
        // 1 and 3 are taken. "ann o'hara 2" differs in letter case, and the other two are Bob's or
        // belong to another campaign, so 2 is the first gap.
        QCOMPARE(*images.freeNumberedTitle(Ann, Ann.name), QStringLiteral("Ann O'Hara 2"));
        QVERIFY(inWrite(
            [&] { return images.insert(Ann, QStringLiteral("Ann O'Hara 2"), false, QByteArray("x")); }));
        // With 1, 2 and 3 taken, the next free number is 4.
        QCOMPARE(*images.freeNumberedTitle(Ann, Ann.name), QStringLiteral("Ann O'Hara 4"));

        run(QStringLiteral("DROP TABLE Images"));
        // When the table is gone, the look-up reports a failure rather than a title.
        QVERIFY(!images.freeNumberedTitle(Ann, Ann.name).ok());
    }

    // Shown by the group export when the look-up fails; the values in place.
    void documentLookupText() {
        // A static method with no database involved: the key's values are placed into the text,
        // with the apostrophe in the name doubled.
        QCOMPARE(CharacterDataStore::documentLookupText(Ann),
                 QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = 'Ann O''Hara' AND "
                                "Campaign = 'North'"));
    }
};

QM_MODEL_TEST_MAIN(TestStores)
#include "tst_stores.moc"
