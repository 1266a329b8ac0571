// The start's trial of the program's writes, and the stores' own check of
// what the file kept: parts another program added to a file (triggers,
// checks, generated columns, indexes, tables made anew) are judged by what
// the program's writes meet, never by their text.

#include "model/document/WriteOperations.h"
#include "model/store/CharacterDataStore.h"
#include "model/store/CoreDataStore.h"
#include "model/store/ImageStore.h"
#include "model/store/JournalStore.h"
#include "model/store/LibraryStores.h"
#include "model/store/WriteTrial.h"
#include "support/ModelTestMain.h"

#include <QRandomGenerator>

namespace {

// What the program's own writes met, read back by the test itself.
enum class Met {
    Stored, // every write stored as written
    Told,   // a write refused or not kept, and the store said so as the file's
    Raw,    // a write failed with an error not told as the file's
    Silent, // a store said a write was stored that the file does not hold
};

// Met::Silent leaves the switch and falls to the final return, so every enumerator gets a text
// without a separate case for it.
const char *nameOf(Met met) {
    switch (met) {
    case Met::Stored:
        return "stored";
    case Met::Told:
        return "told";
    case Met::Raw:
        return "raw error";
    case Met::Silent:
        break;
    }
    return "not stored, without a word";
}

QString firstText(CharacterDB &db, const QString &sql, const QVariantList &params) {
    QString out = QStringLiteral("<none>");
    db.selectTexts(sql, params, [&](const QStringView *cells, int) {
        if (out == QLatin1String("<none>"))
            out = cells[0].toString();
    });
    return out;
}

// The program's writes of a character and of the library, through its
// stores, with other names and values than the start's trial: rows that
// differ in one column of their key (wholly or in letter case), then
// changed and removed. Each is read back with the test's own statements.
// Run in a write that is undone; `detail` says what failed.
Met ProgramWrites(CharacterDB &db, QString *detail) {
    // Starts at Stored and is moved off it at most once: step refuses to run once met differs, so
    // the first failure is the one reported with its detail.
    Met met = Met::Stored;
    // Every return of this lambda is WriteStatus::abandoned(), including the last one after every
    // step has passed, so the rows the stores wrote never outlive the call.
    WriteWhole(
        [&]() -> WriteStatus {
            // Checks a write twice. A failed status becomes Told when its error is byFile and Raw
            // otherwise. A status that passed is then read back with `sql`, and a first cell other
            // than `expected` becomes Silent. An empty `sql` skips the read-back. For example, the
            // picture step expects count(*) to read "1", so a dropped row or a doubled row both
            // turn it Silent.
            const auto step = [&](const QString &what, const StoreStatus &status, const QString &sql = {},
                                  const QVariantList &params = {}, const QString &expected = {}) {
                // Once a case has failed, further steps only return false, so a caller that goes
                // on cannot overwrite the first result or its detail.
                if (met != Met::Stored)
                    return false;
                if (!status) {
                    met = status.error().byFile ? Met::Told : Met::Raw;
                    *detail = what + QStringLiteral(": ") + status.error().message;
                    return false;
                }
                // On a mismatch the statement is run a second time, only to put what was actually
                // read into the detail.
                if (!sql.isEmpty() && firstText(db, sql, params) != expected) {
                    met = Met::Silent;
                    *detail = what + QStringLiteral(": read ") + firstText(db, sql, params);
                    return false;
                }
                return true;
            };
            // All six stores work on the same `db`, so their writes and the test's read-backs
            // share one connection and one write.
            CoreDataStore core(db);
            CharacterDataStore documents(db);
            ImageStore images(db);
            JournalStore journals(db);
            GameSystemStore systems(db);
            StyleSheetStore sheets(db);
            // The keys differ only in the letter case of the name (Ann, ann), wholly in the name
            // (Bob), or wholly in the campaign (North, south). A part that treats any of them as
            // the same key shows up as a refused or lost row.
            const QList<CharacterKey> people{
                {.name = QStringLiteral("Ann"), .campaign = QStringLiteral("North")},
                {.name = QStringLiteral("ann"), .campaign = QStringLiteral("North")},
                {.name = QStringLiteral("Bob"), .campaign = QStringLiteral("North")},
                {.name = QStringLiteral("Ann"), .campaign = QStringLiteral("south")}};
            // A fixed text timestamp, so the created and modified values are the same for every
            // row.
            const QString date = QStringLiteral("2026-01-02 03:04:05");
            // Eight bytes of picture data; the later change appends one byte, which is why that
            // read-back expects a length of 9.
            const QByteArray png("\x89PNG\r\n\x1a\n", 8);
            // The ?1 and ?2 placeholders take the name and the campaign, in the order the key
            // lists below give them.
            const QString ofKey = QStringLiteral(" WHERE CharacterName = ?1 AND Campaign = ?2");
            // Each person gets four inserts, one per table, and each insert is read back under
            // that person's own key; the first failure abandons the whole write.
            for (const CharacterKey &who : people) {
                const QVariantList key{who.name, who.campaign};
                const QString doc = QStringLiteral("<character><name>%1</name></character>").arg(who.name);
                // The `||` chain stops at the first step that returns false, so later inserts for
                // the same person are never attempted once one has failed.
                if (!step(QStringLiteral("core data"),
                          core.insert({.name = who.name,
                                       .campaign = who.campaign,
                                       .gameSystem = QStringLiteral("Generic"),
                                       .type = QStringLiteral("Rogue"),
                                       .preferredSheet = QStringLiteral("Generic"),
                                       .created = date,
                                       .modified = date}),
                          QStringLiteral("SELECT CharacterType FROM CoreData") + ofKey, key,
                          QStringLiteral("Rogue")) ||
                    !step(QStringLiteral("document"), documents.insert(who, doc),
                          QStringLiteral("SELECT XMLData FROM CharacterData") + ofKey, key, doc) ||
                    !step(QStringLiteral("picture"), images.insert(who, QStringLiteral("Map"), false, png),
                          QStringLiteral("SELECT count(*) FROM Images") + ofKey +
                              QStringLiteral(" AND Title = 'Map'"),
                          key, QStringLiteral("1")) ||
                    !step(QStringLiteral("journal"),
                          journals.insert(
                              who, {.title = QStringLiteral("Log"), .xml = QStringLiteral("<journal/>")}),
                          QStringLiteral("SELECT XMLData FROM Journals") + ofKey, key,
                          QStringLiteral("<journal/>")))
                    return WriteStatus::abandoned();
            }
            // Ann of North, the first key, receives all of the changes; Bob, at index 2, receives
            // the removals.
            const CharacterKey &ann = people.first();
            const QVariantList annKey{ann.name, ann.campaign};
            const QString changedDoc =
                QStringLiteral("<character><name>Ann</name><level>4</level></character>");
            // The version is read before the update so that updateAt can be given the version it
            // expects to replace. When there is no version, a default DocumentVersion is used
            // instead.
            const DocumentVersion read = documents.version(ann).value().value_or(DocumentVersion{});
            // The result is kept so that it can be checked twice: once as the status of the write,
            // and once for whether it carried a revision.
            const Result<std::optional<DocumentVersion>> at = documents.updateAt(ann, changedDoc, read);
            // The third step turns an update that succeeded but returned no revision into an error
            // status with "no revision", so that this case stops the run like a failed write. The
            // picture step expects 9, which is the 8 signature bytes plus the appended "2". The
            // portrait step expects Portrait to read "1" for Ann's Map.
            if (!step(QStringLiteral("core data change"),
                      core.updateDescription(ann, QStringLiteral("Other"), QStringLiteral("Bard"),
                                             DateFromText(date)),
                      QStringLiteral("SELECT CharacterType FROM CoreData") + ofKey, annKey,
                      QStringLiteral("Bard")) ||
                !step(QStringLiteral("document change"), at,
                      QStringLiteral("SELECT XMLData FROM CharacterData") + ofKey, annKey, changedDoc) ||
                !step(QStringLiteral("document change, revision"),
                      at.ok() && !at->has_value()
                          ? StoreStatus(DatabaseError{
                                .code = 1, .message = QStringLiteral("no revision"), .statement = {}})
                          : StoreStatus()) ||
                !step(QStringLiteral("picture change"),
                      images.replaceData(ann, QStringLiteral("Map"), png + "2"),
                      QStringLiteral("SELECT length(ImageData) FROM Images") + ofKey, annKey,
                      QStringLiteral("9")) ||
                !step(QStringLiteral("portrait"), images.setPortrait(ann, QStringLiteral("Map")),
                      QStringLiteral("SELECT Portrait FROM Images") + ofKey, annKey, QStringLiteral("1")) ||
                !step(QStringLiteral("journal change"),
                      journals.update(ann, {.title = QStringLiteral("Log"),
                                            .xml = QStringLiteral("<journal>2</journal>")}),
                      QStringLiteral("SELECT XMLData FROM Journals") + ofKey, annKey,
                      QStringLiteral("<journal>2</journal>")))
                return WriteStatus::abandoned();
            // Bob of North, the third key, is removed from each of the four tables.
            const CharacterKey &bob = people.at(2);
            const QVariantList bobKey{bob.name, bob.campaign};
            // Each table is removed through its own store's call: the first row for CoreData and
            // CharacterData, all rows for Images, and the title "Log" for Journals. Each removal
            // must leave a count of 0 under Bob's key.
            for (const QString &table : {QStringLiteral("CoreData"), QStringLiteral("CharacterData"),
                                         QStringLiteral("Images"), QStringLiteral("Journals")}) {
                StoreStatus removed;
                if (table == QLatin1String("CoreData"))
                    removed = core.removeFirst(bob);
                else if (table == QLatin1String("CharacterData"))
                    removed = documents.removeFirst(bob);
                else if (table == QLatin1String("Images"))
                    removed = images.removeAll(bob);
                else
                    removed = journals.remove(bob, QStringLiteral("Log"));
                if (!step(table + QStringLiteral(" removal"), removed,
                          QStringLiteral("SELECT count(*) FROM ") + table + ofKey, bobKey,
                          QStringLiteral("0")))
                    return WriteStatus::abandoned();
            }
            // The names "Fantasy" and "fantasy" differ only in letter case. Each must end with
            // exactly one definition row and one sheet row found by equality on GameSystem.
            for (const QString &system : {QStringLiteral("Fantasy"), QStringLiteral("fantasy")})
                if (!step(QStringLiteral("game system"),
                          systems.insert(system, QStringLiteral("<gsystem name=\"Fantasy\"/>")),
                          QStringLiteral("SELECT count(*) FROM GSDefinition WHERE GameSystem = ?1"), {system},
                          QStringLiteral("1")) ||
                    !step(QStringLiteral("sheet"),
                          sheets.insert(system, QStringLiteral("Plain"),
                                        QStringLiteral("<xsl:stylesheet version=\"1.0\"/>")),
                          QStringLiteral("SELECT count(*) FROM ExportXSL WHERE GameSystem = ?1"), {system},
                          QStringLiteral("1")))
                    return WriteStatus::abandoned();
            // A second sheet under "Fantasy" whose name differs from "Plain" only in letter case;
            // the read-back counts the rows named exactly 'plain' and expects 1.
            if (!step(QStringLiteral("sheet named in other letters"),
                      sheets.insert(QStringLiteral("Fantasy"), QStringLiteral("plain"),
                                    QStringLiteral("<xsl:stylesheet version=\"1.0\"/>")),
                      QStringLiteral("SELECT count(*) FROM ExportXSL WHERE SheetName = 'plain'"), {},
                      QStringLiteral("1")))
                return WriteStatus::abandoned();
            // The sheet change is read back through the first XSLData row for 'Fantasy'. The
            // removal of "fantasy" must leave no definition row under that lower-case spelling.
            if (!step(QStringLiteral("sheet change"),
                      sheets.update(QStringLiteral("Fantasy"), QStringLiteral("Plain"),
                                    QStringLiteral("<xsl:stylesheet version=\"1.0\"><y/></xsl:stylesheet>")),
                      QStringLiteral("SELECT XSLData FROM ExportXSL WHERE GameSystem = 'Fantasy'"), {},
                      QStringLiteral("<xsl:stylesheet version=\"1.0\"><y/></xsl:stylesheet>")) ||
                !step(QStringLiteral("game system removal"), systems.remove(QStringLiteral("fantasy")),
                      QStringLiteral("SELECT count(*) FROM GSDefinition WHERE GameSystem = 'fantasy'"), {},
                      QStringLiteral("0")))
                return WriteStatus::abandoned();
            // Reaching this line means every step passed and met is still Stored.
            return WriteStatus::abandoned(); // each case undone
        },
        db);
    return met;
}

// A table's create statement as this layout has it.
QString CreateStatement(const QString &table) {
    for (const QString &statement : CharacterDatabaseSchema())
        if (statement.startsWith(QStringLiteral("create table ") + table + QLatin1Char(' ')))
            return statement;
    return {};
}
// Matches statements with " ON <table> (". Remade and the WITHOUT ROWID case run these again after
// DROP TABLE, because SQLite drops a table's indexes together with the table.
QStringList IndexStatements(const QString &table) {
    QStringList out;
    for (const QString &statement : CharacterDatabaseSchema())
        if (statement.contains(QStringLiteral(" ON ") + table + QStringLiteral(" (")))
            out.append(statement);
    return out;
}
// Takes the text after the first '(' and splits it at commas, keeping each part's first word. For
// example, "create table T (A varchar NOT NULL, B integer)" gives A and B.
QStringList ColumnsOf(const QString &table) {
    QStringList columns;
    for (const QString &part : CreateStatement(table).section(QLatin1Char('('), 1).split(QLatin1Char(',')))
        columns.append(part.trimmed().section(QLatin1Char(' '), 0, 0));
    return columns;
}
// The statements that make `table` anew with `extra` in its list (a
// column or a constraint) and `after` its closing parenthesis.
QStringList Remade(const QString &table, const QString &extra, const QString &after = {}) {
    QString made = CreateStatement(table);
    made.insert(made.lastIndexOf(QLatin1Char(')')), QStringLiteral(", ") + extra);
    return QStringList{QStringLiteral("DROP TABLE ") + table, made + after} + IndexStatements(table);
}

// Runs `setup` on the shared database, starts (the trial), then makes the
// program's writes; all undone. Whether the start took the file, and what
// the writes met.
struct Case {
    // Set to the first setup statement that failed, together with the database's message. When it
    // is set, the trial and the writes were not run.
    QString setupError;
    // What UpgradeAndTryWrites said of the altered file: a status, and a refusal when it did not
    // take the file.
    WriteTrialOutcome start;
    Met met = Met::Stored;
    QString detail;
};
// The setup, the start's trial and the program's writes all run inside one write that is
// abandoned, so each round begins from the same fresh layout.
Case Try(const QStringList &setup) {
    CharacterDB &db = characterDB();
    Case out;
    WriteWhole(
        [&]() -> WriteStatus {
            for (const QString &statement : setup)
                if (!db.execute(statement)) {
                    out.setupError = statement + QStringLiteral(": ") + db.errorMessage();
                    return WriteStatus::abandoned();
                }
            // The trial runs on the file as the setup left it, before any of the program's writes
            // are made.
            out.start = UpgradeAndTryWrites(db, CharacterDatabaseVersion);
            out.met = ProgramWrites(db, &out.detail);
            return WriteStatus::abandoned();
        },
        db);
    return out;
}

} // namespace

class WriteTrialTest : public QObject {
    Q_OBJECT

private slots:
    // Each test function starts on a database made anew, so rows and parts from one test never
    // reach the next.
    void init() { QmTest::useFreshDatabase(); }
    void cleanup() { setCharacterDB(nullptr); }

    // Hundreds of generated parts on the program's tables: a start that
    // takes the file is followed by writes that are all stored as written
    // or told as the file's; a start refuses only a file on which the
    // program's own writes really fail or are undone.
    void generatedParts() {
        // A fixed seed makes the 320 rounds draw the same parts on every run, so a failure
        // message's statements can be replayed.
        QRandomGenerator random(57);
        // Draws one element uniformly, with the bounded range taken from the list's size.
        const auto pick = [&](const QStringList &from) { return from.at(random.bounded(int(from.size()))); };
        const QStringList tables{QStringLiteral("CoreData"),     QStringLiteral("CharacterData"),
                                 QStringLiteral("Images"),       QStringLiteral("Journals"),
                                 QStringLiteral("GSDefinition"), QStringLiteral("ExportXSL")};
        int refused = 0;
        int told = 0;
        // Each round adds one part to one table, runs the case and checks what the start and the
        // writes met.
        for (int round = 0; round < 320; ++round) {
            const QString table = pick(tables);
            const QStringList columns = ColumnsOf(table);
            const QString column = pick(columns);
            // The Log table is the target of one trigger body. It is always the first setup
            // statement and is left out of the description through mid(1).
            QStringList setup{QStringLiteral("CREATE TABLE IF NOT EXISTS Log (At varchar, What varchar)")};
            // Values 0 and 1 both lead to a trigger, so triggers are drawn about twice as often as
            // each of the other four kinds; value 5 falls to the default branch.
            switch (random.bounded(6)) {
            case 0:
            case 1: { // a trigger
                const QString event = pick({QStringLiteral("INSERT"), QStringLiteral("UPDATE"),
                                            QStringLiteral("DELETE"), QStringLiteral("UPDATE OF ") + column});
                // A DELETE trigger has no NEW row in SQLite, so its conditions and bodies refer to
                // OLD.
                const QString row =
                    event == QLatin1String("DELETE") ? QStringLiteral("OLD") : QStringLiteral("NEW");
                // The empty choice fires always, WHEN 0 never, and the other choices only for some
                // values. Each choice ends with a space so that it joins BEGIN.
                const QString when = pick({QString(), QStringLiteral("WHEN 1 "), QStringLiteral("WHEN 0 "),
                                           QStringLiteral("WHEN %1.%2 IS NULL ").arg(row, column),
                                           QStringLiteral("WHEN %1.%2 = 'Ann' ").arg(row, column),
                                           QStringLiteral("WHEN %1.%2 LIKE '%%a%%' ").arg(row, column)});
                // The bodies mix real refusals (ABORT, FAIL, IGNORE), text that only looks like a
                // raise, a raise that is never reached, a side write to Log, a JSON read of a
                // column, an integer overflow (SQLite raises an error for abs of the smallest
                // 64-bit integer), and a write into a table the setup never creates.
                QStringList bodies{
                    QStringLiteral("SELECT RAISE(ABORT, 'refused by a trigger');"),
                    QStringLiteral("SELECT RAISE(FAIL, 'refused');"),
                    QStringLiteral("SELECT RAISE(IGNORE);"),
                    QStringLiteral("SELECT 'RAISE(ABORT, x)';"),
                    QStringLiteral("SELECT CASE WHEN 0 THEN RAISE(ABORT, 'never') END;"),
                    QStringLiteral("INSERT INTO Log (At, What) VALUES (datetime('now'), %1.%2);")
                        .arg(row, column),
                    QStringLiteral("SELECT json_extract(%1.%2, '$.a');").arg(row, column),
                    QStringLiteral("SELECT abs(-9223372036854775807 - 1);"),
                    QStringLiteral("INSERT INTO gone (x) VALUES (1);")};
                // The NEW bodies delete or overwrite the row just written. An UPDATE trigger can
                // also put the old value back, which undoes the program's change without any
                // error.
                if (row == QLatin1String("NEW")) {
                    bodies += {QStringLiteral("DELETE FROM %1 WHERE rowid = NEW.rowid;").arg(table),
                               QStringLiteral("UPDATE %1 SET %2 = 'changed' WHERE rowid = NEW.rowid;")
                                   .arg(table, column)};
                    if (event.startsWith(QLatin1String("UPDATE")))
                        bodies.append(QStringLiteral("UPDATE %1 SET %2 = OLD.%2 WHERE rowid = NEW.rowid;")
                                          .arg(table, column));
                } else {
                    // The OLD body inserts the deleted row again with all of its columns, which
                    // undoes a removal.
                    QStringList old;
                    for (const QString &one : columns)
                        old.append(QStringLiteral("OLD.") + one);
                    bodies.append(
                        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
                            .arg(table, columns.join(QStringLiteral(", ")), old.join(QStringLiteral(", "))));
                }
                // Drawn one by one: the order of a call's arguments is the compiler's.
                const QString body = pick(bodies);
                // BEFORE and AFTER decide whether the body meets the row before it is written or
                // after.
                const QString timing = pick({QStringLiteral("BEFORE"), QStringLiteral("AFTER")});
                // The first arg fills %1 with the round, which keeps the trigger names unique
                // across rounds. The five-argument arg then fills the remaining %2 to %6 in order.
                setup.append(QStringLiteral("CREATE TRIGGER added%1 %2 %3 ON %4 FOR EACH ROW %5BEGIN %6 END")
                                 .arg(round)
                                 .arg(timing, event, table, when, body));
                break;
            }
            // The table is remade with one CHECK constraint. "1" always holds, while "<> 'Ann'"
            // refuses only rows with that value in the chosen column.
            case 2: // a check
                setup += Remade(
                    table, QStringLiteral("CHECK (%1)")
                               .arg(pick({QStringLiteral("1"), QStringLiteral("%1 IS NOT NULL").arg(column),
                                          QStringLiteral("length(%1) > 0").arg(column),
                                          QStringLiteral("%1 <> 'Ann'").arg(column),
                                          QStringLiteral("typeof(%1) <> 'real'").arg(column)})));
                break;
            // Adds a plain or NOT NULL column, a column with a default, a generated column (one of
            // them NULL yet declared NOT NULL, one STORED over json_extract), or a UNIQUE column
            // under another name.
            case 3: // a column of its own
                setup += Remade(
                    table, pick({QStringLiteral("Extra varchar"), QStringLiteral("Extra varchar NOT NULL"),
                                 QStringLiteral("Extra integer NOT NULL DEFAULT 0"),
                                 QStringLiteral("Extra AS (%1 || 'x')").arg(column),
                                 QStringLiteral("Extra AS (NULL) NOT NULL"),
                                 QStringLiteral("Extra AS (json_extract(%1, '$')) STORED").arg(column),
                                 QStringLiteral("Tag varchar UNIQUE")}));
                break;
            // Builds an index over a random non-empty subset of the columns. About one column in
            // six is wrapped in lower(), and a further share gets COLLATE NOCASE.
            case 4: { // an index
                QStringList over = columns;
                // QRandomGenerator meets the requirements std::shuffle places on a random
                // generator, so the seed also fixes the order of the columns.
                std::shuffle(over.begin(), over.end(), random);
                // bounded(n) gives 0 to n-1, so between 1 and n columns are kept. With four
                // columns the result takes one to four of them.
                over = over.mid(0, 1 + random.bounded(int(over.size())));
                for (QString &one : over)
                    if (random.bounded(6) == 0)
                        one = QStringLiteral("lower(") + one + QLatin1Char(')');
                    else if (random.bounded(6) == 0)
                        one += QStringLiteral(" COLLATE NOCASE");
                // About two draws in three make the index UNIQUE. Half of the picks leave it
                // whole, and the others make it partial with WHERE 0 or WHERE <column> IS NOT
                // NULL.
                setup.append(QStringLiteral("CREATE %1INDEX added%2 ON %3 (%4)%5")
                                 .arg(random.bounded(3) ? QStringLiteral("UNIQUE ") : QString())
                                 .arg(round)
                                 .arg(table, over.join(QStringLiteral(", ")),
                                      pick({QString(), QString(), QStringLiteral(" WHERE 0"),
                                            QStringLiteral(" WHERE %1 IS NOT NULL").arg(column)})));
                break;
            }
            // In SQLite a WITHOUT ROWID table needs a PRIMARY KEY, so an inline primary key is
            // turned into NOT NULL and a table-level key over the first column (GSDefinition) or
            // the first two columns is added. The indexes are then made again.
            default: { // the table made anew without row numbers, or parts under other names
                if (random.bounded(2)) {
                    QStringList key = columns.mid(0, table == QLatin1String("GSDefinition") ? 1 : 2);
                    QString made = CreateStatement(table);
                    made.replace(QStringLiteral(" NOT NULL PRIMARY KEY"), QStringLiteral(" NOT NULL"));
                    made.insert(made.lastIndexOf(QLatin1Char(')')),
                                QStringLiteral(", PRIMARY KEY (%1)").arg(key.join(QStringLiteral(", "))));
                    setup += QStringList{QStringLiteral("DROP TABLE ") + table,
                                         made + QStringLiteral(" WITHOUT ROWID")} +
                             IndexStatements(table);
                } else {
                    // The other choice adds a view and a table whose names merely start with the
                    // table's name, leaving the table itself as it was.
                    setup += {QStringLiteral("CREATE VIEW %1_view AS SELECT * FROM %1").arg(table),
                              QStringLiteral("CREATE TABLE %1_copy (Notes varchar)").arg(table)};
                }
                break;
            }
            }
            const Case met = Try(setup);
            // The shared Log statement is left out, so the message shows only the drawn part.
            const QString described = setup.mid(1).join(QStringLiteral("; "));
            // When SQLite refuses the part, the round tests nothing and the counts stay as they
            // were.
            if (!met.setupError.isEmpty())
                continue; // a part SQLite itself refuses to make
            // The trial may refuse a file, but its own status must not fail on any part that
            // SQLite accepted.
            QVERIFY2(met.start.status.ok(),
                     qPrintable(described + QStringLiteral(": ") + met.start.status.error().message));
            // A write that the store reported as stored but the file does not hold fails the
            // round, whether or not the start took the file.
            QVERIFY2(met.met != Met::Silent, qPrintable(described + QStringLiteral(": ") + met.detail));
            // A refusal counts only when at least one of the program's writes then failed or was
            // not kept.
            if (met.start.refused) {
                ++refused;
                QVERIFY2(met.met != Met::Stored,
                         qPrintable(described + QStringLiteral(": refused at start (") +
                                    met.start.refused->error.message +
                                    QStringLiteral("), but every write stored")));
            } else {
                // Once the start has taken the file, every write must be stored or told as the
                // file's; a raw error fails the round.
                told += met.met == Met::Told ? 1 : 0;
                QVERIFY2(met.met != Met::Raw,
                         qPrintable(described + QStringLiteral(": opened, then ") +
                                    QString::fromLatin1(nameOf(met.met)) + QStringLiteral(" ") + met.detail));
            }
        }
        // Each kind of outcome was met, in numbers.
        QVERIFY2(refused > 50 && refused < 280, qPrintable(QString::number(refused)));
        // Together with the refusal range, this shows the rounds met refusals, openings and told
        // failures, so no kind of outcome went untested.
        QVERIFY2(told > 3, qPrintable(QString::number(told)));
        // Every round was abandoned, so the layout must match that of a new database once all the
        // rounds are done.
        QCOMPARE(QmTest::schemaLayout(characterDB()), QmTest::newDatabaseLayout());
    }

    // Each row pairs a trigger with the work write it spoils; the trigger text follows "CREATE
    // TRIGGER undoing".
    void workWritesTold_data() {
        QTest::addColumn<QString>("trigger"); // fires for Ann only, so a start's trial passes it
        QTest::addColumn<QString>("write");
        // Every trigger is limited to rows named Ann by this condition, so writes for other names
        // pass through it untouched.
        const QString ann = QStringLiteral("WHEN NEW.CharacterName = 'Ann' ");
        // For "save" nobody is stored beforehand, so the new Ann row is deleted again straight
        // after its insert.
        QTest::newRow("a new core data row deleted: the chooser's Save")
            << QStringLiteral(
                   "AFTER INSERT ON CoreData %1BEGIN DELETE FROM CoreData WHERE rowid = NEW.rowid; END")
                   .arg(ann)
            << QStringLiteral("save");
        QTest::newRow("a new core data row deleted: Duplicate")
            << QStringLiteral(
                   "AFTER INSERT ON CoreData %1BEGIN DELETE FROM CoreData WHERE rowid = NEW.rowid; END")
                   .arg(ann)
            << QStringLiteral("duplicate");
        // For "duplicate" only Bob is stored, and the copy's picture insert for Ann is silently
        // skipped by RAISE(IGNORE).
        QTest::newRow("a copy's new picture dropped: Duplicate")
            << QStringLiteral("BEFORE INSERT ON Images %1BEGIN SELECT RAISE(IGNORE); END").arg(ann)
            << QStringLiteral("duplicate");
        // The update succeeds, but the trigger writes the old document back, so the file does not
        // hold what was saved.
        QTest::newRow("the old document put back: the data entry Save")
            << QStringLiteral(
                   "AFTER UPDATE ON CharacterData %1BEGIN UPDATE CharacterData SET XMLData = OLD.XMLData "
                   "WHERE rowid = NEW.rowid; END")
                   .arg(ann)
            << QStringLiteral("document");
        QTest::newRow("the document rewritten: the data entry Save")
            << QStringLiteral(
                   "AFTER UPDATE OF XMLData ON CharacterData %1BEGIN UPDATE CharacterData SET XMLData = "
                   "'<character/>' WHERE rowid = NEW.rowid; END")
                   .arg(ann)
            << QStringLiteral("document");
        // RAISE(IGNORE) before the update drops the change without any error.
        QTest::newRow("a change dropped: the data entry Save")
            << QStringLiteral("BEFORE UPDATE ON CharacterData %1BEGIN SELECT RAISE(IGNORE); END").arg(ann)
            << QStringLiteral("document");
        QTest::newRow("the old journal put back: the journal Save")
            << QStringLiteral(
                   "AFTER UPDATE ON Journals %1BEGIN UPDATE Journals SET XMLData = OLD.XMLData WHERE rowid = "
                   "NEW.rowid; END")
                   .arg(ann)
            << QStringLiteral("journal");
    }

    // A write at work that the file undoes or changes, by a trigger that
    // depends on the values and so passes the start, is told as the file's,
    // and nothing of it stays.
    void workWritesTold() {
        QFETCH(QString, trigger);
        QFETCH(QString, write);
        // Ann is the key that the triggers act on; Bob is the one they leave alone.
        const CharacterKey ann{.name = QStringLiteral("Ann"), .campaign = QStringLiteral("North")};
        const CharacterKey bob{.name = QStringLiteral("Bob"), .campaign = QStringLiteral("North")};
        const QString date = QStringLiteral("2026-01-02 03:04:05");
        const auto rowOf = [&](const CharacterKey &who) {
            return CoreDataRow{.name = who.name,
                               .campaign = who.campaign,
                               .gameSystem = QStringLiteral("Generic"),
                               .type = QStringLiteral("Rogue"),
                               .preferredSheet = {},
                               .created = date,
                               .modified = date};
        };
        // "save" stores no one beforehand, "duplicate" stores only Bob as the source of the copy,
        // and the other writes store both people, so Ann has rows to change.
        for (const CharacterKey &who : {ann, bob}) {
            if (write == QLatin1String("save") ||
                (write == QLatin1String("duplicate") && who.name == ann.name))
                continue;
            // Each row is stored in a write of its own and must succeed there. The trigger is made
            // only after this loop, so it cannot touch these rows.
            QVERIFY(QmTest::inWrite([&] { return StoreCoreData(rowOf(who)); }));
            QVERIFY(QmTest::inWrite([&] {
                return CharacterDataStore().insert(
                    who, QStringLiteral("<character><name>%1</name></character>").arg(who.name));
            }));
            QVERIFY(QmTest::inWrite(
                [&] { return ImageStore().insert(who, QStringLiteral("Face"), true, QByteArray("png")); }));
            QVERIFY(QmTest::inWrite([&] {
                return JournalStore().insert(who,
                                             {.title = QStringLiteral("Log"), .xml = QStringLiteral("<j/>")});
            }));
        }
        // Created after the rows are stored, so only the work write under test meets the trigger.
        QmTest::run(QStringLiteral("CREATE TRIGGER undoing ") + trigger);
        const QStringList tables{QStringLiteral("CoreData"), QStringLiteral("CharacterData"),
                                 QStringLiteral("Images"), QStringLiteral("Journals")};
        // A snapshot of the four tables, which must be unchanged after the spoiled write.
        const QStringList before = QmTest::tableRows(tables);
        // The start takes the file: the trial's characters are not Ann.
        const WriteTrialOutcome start = UpgradeAndTryWrites(characterDB(), CharacterDatabaseVersion);
        QVERIFY(start.status.ok());
        QVERIFY2(!start.refused, qPrintable(start.refused ? start.refused->error.message : QString()));

        // Each branch makes one work write for Ann through the program's own call.
        WriteStatus status;
        if (write == QLatin1String("save")) {
            status = StoreCoreData(rowOf(ann));
        } else if (write == QLatin1String("duplicate")) {
            // Copies Bob to Ann. A refused or dropped part of the copy must fail the whole copy.
            status = CopyStoredCharacter(bob, ann, QDateTime::currentDateTime()).status;
        } else if (write == QLatin1String("journal")) {
            status =
                StoreJournal(ann, {.title = QStringLiteral("Log"), .xml = QStringLiteral("<j>typed</j>")});
        } else {
            // Read before the update, as in ProgramWrites, so that updateAt is given the version
            // it expects to replace.
            const DocumentVersion read = CharacterDataStore().version(ann).value().value_or(DocumentVersion{});
            status = WriteWhole([&]() -> WriteStatus {
                const auto saved = CharacterDataStore().updateAt(
                    ann, QStringLiteral("<character><name>Ann</name><hp>9</hp></character>"), read);
                return saved;
            });
        }
        // The write must fail, and its error must be marked as the file's and classed as
        // RefusedByFile.
        QVERIFY(!status.ok());
        QVERIFY2(status.error().byFile, qPrintable(status.error().message));
        QVERIFY2(TroubleOf(status.error()) == DatabaseTrouble::RefusedByFile,
                 qPrintable(status.error().message));
        // Nothing of the failed write may remain: every row in the four tables equals the snapshot
        // taken before the write.
        QCOMPARE(QmTest::tableRows(tables), before);
    }
};

QM_MODEL_TEST_MAIN(WriteTrialTest)
#include "tst_writetrial.moc"
