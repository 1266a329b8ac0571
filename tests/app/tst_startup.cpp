// Start-up: the character database is opened or created with its schema and
// seed rows, failures are reported and end the start, and the application's
// own menu items are served whatever window is in front.

#include "app/App.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/MenuBar.h"
#include "core/Paths.h"
#include "model/store/CharacterDB.h"
#include "model/store/Schema.h"
#include "model/xml/Xml.h"
#include "model/xml/Xslt.h"
#include "support/StandInChooser.h"
#include "support/TestMain.h"

#include <QAction>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <sys/fsuid.h>
#include <unistd.h>

namespace {

// kShipped, kMissing and kFolder are the words writeShipped acts on: kShipped copies the resource
// file of that name, kMissing leaves nothing at the path, and kFolder makes a directory there. Any
// other string is written out as the file's own contents.
const QString kShipped = QStringLiteral("shipped");
const QString kMissing = QStringLiteral("missing");
const QString kFolder = QStringLiteral("folder"); // found by name, but cannot be read as a file

// The text a start shows when neither the database folder nor the file can be made.
// failedStartQuits expects it as a prefix for two rows, and failedStartEndsTheRunningLoop checks
// that its one dialog begins with it.
const QString kCreationFailed =
    QStringLiteral("Database Error\n\nThere was an error when creating the database.");

// Runs `sql` on the current characterDB and collects the text of `column` from every row, in the
// order the rows come. A failed select returns a single entry, "select failed: " followed by the
// error message. That way a QCOMPARE against the expected rows fails and shows the cause, rather
// than matching an empty list.
QStringList Column(const QString &sql, const QString &column) {
    QStringList values;
    auto rows = characterDB().select(sql);
    if (!rows)
        return {QStringLiteral("select failed: ") + characterDB().errorMessage()};
    // The cursor is advanced until eof, so a query with no rows gives an empty list.
    for (; !rows->eof(); rows->moveNext())
        values.append(rows->text(column));
    return values;
}

// Keeps only the message-box requests the scripted dialogs recorded, as their texts in request
// order. Other kinds, such as OpenUrl, are dropped, so shippedFiles counts messages alone.
QStringList MessageBoxes(Dialogs::ScriptedDialogs &dialogs) {
    QStringList out;
    for (const Dialogs::Request &r : dialogs.requests())
        if (r.kind == Dialogs::Request::MessageBox)
            out.append(r.text);
    return out;
}

// While it lives, this thread reaches files as a user who owns none of the
// test's, so that a file without write permission is one it cannot write
// (as root, the test could); the given folders let that user in meanwhile.
class AsAnotherUser {
public:
    // Acts only when the effective uid is 0. Otherwise the test already meets the permission bits
    // it sets, and m_modes stays empty so the destructor does nothing. Each folder's old
    // permissions are stored before read and execute bits for others are added, so the other user
    // can walk through to the database folder.
    explicit AsAnotherUser(const QStringList &folders) {
        if (geteuid() != 0)
            return;
        for (const QString &folder : folders) {
            m_modes.append({folder, QFile::permissions(folder)});
            QFile::setPermissions(folder,
                                  m_modes.last().second | QFileDevice::ReadOther | QFileDevice::ExeOther);
        }
        // Only the filesystem ids change. File access from here on is checked as Nobody, while the
        // thread's real and effective ids stay as they were.
        setfsgid(Nobody);
        setfsuid(Nobody);
    }
    // Undoes the constructor in reverse. The uid goes back to 0 first, so that resetting the gid
    // and each folder's stored permissions happens with root's rights again.
    ~AsAnotherUser() {
        if (m_modes.isEmpty())
            return;
        setfsuid(0);
        setfsgid(0);
        for (const auto &[folder, mode] : std::as_const(m_modes))
            QFile::setPermissions(folder, mode);
    }
    // Copying is deleted because each copy would restore the ids and the folder modes on its own
    // destruction.
    AsAnotherUser(const AsAnotherUser &) = delete;
    AsAnotherUser &operator=(const AsAnotherUser &) = delete;

private:
    // The id given to both setfsuid and setfsgid.
    static constexpr unsigned Nobody = 65534;
    // Each folder the constructor opened, paired with the permissions it had before. An empty list
    // means nothing was changed.
    QList<QPair<QString, QFileDevice::Permissions>> m_modes;
};

// A stand-in window that serves an item of its own.
class FrontWindow : public QMainWindow, public MenuClient {
public:
    // Registers a FileSave handler and enables that item in its own enable pass. applicationItems
    // can then see FileSave enabled exactly while this window is pinned in front.
    FrontWindow() {
        AddMenuHandler(QStringLiteral("FileSave"), [] { return true; });
    }
    void Event_EnableMenuItems() override { EnableMenuItem(QStringLiteral("FileSave")); }
};

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartCreatesTheDatabase_data();
    void firstStartCreatesTheDatabase();
    void laterStartChangesNothing();
    void interruptedFirstStartIsMadeWhole_data();
    void interruptedFirstStartIsMadeWhole();
    void databaseLeftEmptyIsMadeWhole_data();
    void databaseLeftEmptyIsMadeWhole();
    void incompleteLayout_data();
    void incompleteLayout();
    void partsInTheWay_data();
    void partsInTheWay();
    void startWhileAnotherProgramWrites();
    void whatRefusesIsNamed_data();
    void whatRefusesIsNamed();
    void databaseOfAnotherVersion_data();
    void databaseOfAnotherVersion();
    void shippedFiles_data();
    void shippedFiles();
    void failedStartQuits_data();
    void failedStartQuits();
    void failedStartEndsTheRunningLoop();
    void applicationItems_data();
    void applicationItems();

private:
    // The open event followed by the default-window step, as the program runs them.
    void start(App &app) {
        // Event_Open can end in a quit request when the database is refused. The default-window
        // step is then skipped, and the failure cases check this by finding m_chooser.calls
        // unchanged.
        app.Event_Open();
        if (!app.quitRequested())
            app.ChooserWindow();
    }
    // Started: not quitting, automatic quit on, the chooser shown.
    bool running(const App &app) const {
        // A start counts as running only when all three hold. After a failed start,
        // failedStartQuits expects automaticQuit to be off as well as a quit requested.
        return !app.quitRequested() && app.automaticQuit() && m_chooser.window &&
               m_chooser.window->isVisible();
    }
    void writeShipped(const QString &name, const QString &what);
    // A database made by a first start, closed again.
    void makeDatabase();
    // A start that tells nothing, runs, and finds this version's whole
    // layout and the seed rows; closed again.
    void startOnWholeDatabase();
    // Stands in for XDG_DATA_HOME; init checks that DatabaseFolder is a subfolder of it.
    QString dataHome() const { return m_dir->filePath(QStringLiteral("data")); }

    // Held by pointer so cleanup can drop it with reset(). Destroying a QTemporaryDir removes its
    // folder and everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The folder SetApplicationFolder points at, where writeShipped puts the files a start reads.
    QString m_appFolder;
    // Counts in `calls` how often the chooser window was asked for, and keeps that window in
    // `window`.
    QmTest::StandInChooser m_chooser;
};

// QTemporaryDir replaces the XXXXXX in the template, so every row works in a folder of its own
// under the test's home folder.
void StartupTest::init() {
    m_dir =
        std::make_unique<QTemporaryDir>(QDir(QmTest::homeFolder()).filePath(QStringLiteral("caseXXXXXX")));
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(dataHome()));
    // Set before anything asks for DatabaseFolder. The QCOMPARE that follows confirms the program
    // derives its folder from this variable, so no case reaches a real user's data.
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    QCOMPARE(DatabaseFolder(), QDir(dataHome()).filePath(QStringLiteral("Quillmoor")));

    // The shipped files a start reads, and no "version.xml": no update check over the network.
    m_appFolder = m_dir->filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(m_appFolder));
    // Copies the three files from the resource folder, since kShipped makes writeShipped read the
    // real ones.
    for (const char *name : {"Generic.xml", "Generic.xsl", "Generic-Compact.xsl"})
        writeShipped(QString::fromLatin1(name), kShipped);
    SetApplicationFolder(m_appFolder);

    m_chooser.install();
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

// Reverses init in the opposite order. The file-attempt hook is cleared so whatRefusesIsNamed's
// override does not reach the next row. Any CharacterDB a case installed with a fault point is
// dropped. The application folder goes back to the resources, and the temporary folder is removed
// last.
void StartupTest::cleanup() {
    m_chooser.remove();
    App::setFileAttempts({});
    setCharacterDB(nullptr);
    SetApplicationFolder(QStringLiteral(QM_RESOURCES_DIR));
    m_dir.reset();
}

// Whatever stands at the path is removed first, file or directory, so a folder left by an earlier
// kFolder write never remains under a new file.
void StartupTest::writeShipped(const QString &name, const QString &what) {
    const QString path = QDir(m_appFolder).filePath(name);
    QFile::remove(path);
    QDir(path).removeRecursively();
    if (what == kMissing)
        return;
    if (what == kFolder) {
        QVERIFY(QDir().mkpath(path));
        return;
    }
    QByteArray bytes = what.toUtf8();
    // For kShipped the word itself is not written: the bytes come from the resource file of the
    // same name.
    if (what == kShipped) {
        QFile shipped(QDir(QStringLiteral(QM_RESOURCES_DIR)).filePath(name));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        bytes = shipped.readAll();
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// An empty `before` leaves the data home without the program's folder. A name creates that folder
// empty. "-" removes the data home itself, so the start must make both levels.
void StartupTest::firstStartCreatesTheDatabase_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("no Quillmoor folder") << QString();
    QTest::newRow("empty Quillmoor folder") << QStringLiteral("Quillmoor");
    QTest::newRow("no application-data folder") << QStringLiteral("-");
}

void StartupTest::firstStartCreatesTheDatabase() {
    QFETCH(QString, before);
    if (before == QStringLiteral("-"))
        QVERIFY(QDir(dataHome()).removeRecursively());
    else if (!before.isEmpty())
        QVERIFY(QDir(dataHome()).mkdir(before));

    Dialogs::ScriptedScope dialogs;
    App app;
    start(app);

    // A first start shows no dialog of any kind.
    QCOMPARE(dialogs->texts(), QStringList());
    QVERIFY(running(app));
    QCOMPARE(m_chooser.calls, 1); // shown by the open event, found again by the default-window step

    // The file exists, the connection is bound to it, and seeding left no transaction open.
    QVERIFY(QFileInfo(DatabaseFilePath()).isFile());
    QCOMPARE(characterDB().databaseFile(), DatabaseFilePath());
    QVERIFY(!characterDB().inTransaction());

    // Exactly the eleven statements' objects (the primary key's own index aside).
    const QStringList made = Column(QStringLiteral("SELECT sql FROM sqlite_master WHERE name NOT LIKE "
                                                   "'sqlite_autoindex_%' ORDER BY rowid"),
                                    QStringLiteral("sql"));
    // Creation order counts: sqlite_master rows read in rowid order must match the schema list
    // position by position, with letter case ignored. Automatic indexes are left out of the query
    // because they have no statement of their own.
    const QStringList schema = CharacterDatabaseSchema();
    QCOMPARE(made.size(), schema.size());
    for (int i = 0; i < schema.size(); ++i)
        QVERIFY2(made[i].compare(schema[i], Qt::CaseInsensitive) == 0, qPrintable(made[i]));
    // The stored layout version must equal this build's, so the next start sees a current file.
    QCOMPARE(characterDB().schemaVersion(), CharacterDatabaseVersion);

    // The stored definition is the parsed file written back, not its bytes.
    QFile file(QDir(m_appFolder).filePath(QStringLiteral("Generic.xml")));
    // The expected XML data is the parsed file written back by parseToStore, which differs from
    // the raw bytes.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString expected = XmlDocument::parseToStore(file.readAll()).toString();
    QCOMPARE(Column(QStringLiteral("SELECT GameSystem FROM GSDefinition"), QStringLiteral("GameSystem")),
             QStringList{QStringLiteral("Generic")});
    QCOMPARE(Column(QStringLiteral("SELECT XMLData FROM GSDefinition"), QStringLiteral("XMLData")),
             QStringList{expected});

    // Joining SheetName and GameSystem with "/" checks both columns in one list. The two sheets
    // must be stored in this order, both under the game system Generic.
    QCOMPARE(
        Column(QStringLiteral("SELECT SheetName || '/' || GameSystem AS s FROM ExportXSL ORDER BY rowid"),
               QStringLiteral("s")),
        (QStringList{QStringLiteral("Generic/Generic"), QStringLiteral("Generic-Compact/Generic")}));
    // Every stored stylesheet must compile. An XmlException fails the case with the parser's long
    // text.
    for (const QString &xsl :
         Column(QStringLiteral("SELECT XSLData FROM ExportXSL"), QStringLiteral("XSLData"))) {
        try {
            XslStylesheet::fromText(xsl);
        } catch (const XmlException &e) {
            QFAIL(qPrintable(e.error().longText()));
        }
    }
}

// Dialogs are scripted for this start too. Event_Close closes the database, so the calling case
// can change or reopen the file through other connections.
void StartupTest::makeDatabase() {
    Dialogs::ScriptedScope dialogs;
    App app;
    start(app);
    QVERIFY(running(app));
    app.Event_Close();
}

// The snapshot and modification time are taken after a first start. A second start and close must
// change neither: a later start writes nothing and does not seed again, which the count of 2
// sheets also shows.
void StartupTest::laterStartChangesNothing() {
    makeDatabase();
    const QMap<QString, QByteArray> before = QmTest::folderSnapshot(dataHome());
    const QDateTime modified = QFileInfo(DatabaseFilePath()).lastModified();
    QVERIFY(before.contains(QStringLiteral("Quillmoor/qmdatabase.rsd")));

    Dialogs::ScriptedScope dialogs;
    App app;
    start(app);
    QCOMPARE(dialogs->texts(), QStringList());
    QVERIFY(running(app));
    // Connected while running, and disconnected by Event_Close.
    QVERIFY(characterDB().isConnected());
    QCOMPARE(Column(QStringLiteral("SELECT count(*) AS n FROM ExportXSL"), QStringLiteral("n")),
             QStringList{QStringLiteral("2")});
    app.Event_Close();
    QVERIFY(!characterDB().isConnected());

    QCOMPARE(QmTest::folderSnapshot(dataHome()), before);
    QCOMPARE(QFileInfo(DatabaseFilePath()).lastModified(), modified);
}

// Shared by the repair cases: the start must be silent, and the file must end at this version with
// the new layout and exactly the seed rows.
void StartupTest::startOnWholeDatabase() {
    Dialogs::ScriptedScope dialogs;
    App app;
    start(app);
    QCOMPARE(dialogs->texts(), QStringList());
    QVERIFY(running(app));
    QCOMPARE(characterDB().schemaVersion(), CharacterDatabaseVersion);
    QCOMPARE(QmTest::schemaLayout(characterDB()), QmTest::newDatabaseLayout());
    QCOMPARE(Column(QStringLiteral("SELECT GameSystem FROM GSDefinition"), QStringLiteral("GameSystem")),
             QStringList{QStringLiteral("Generic")});
    QCOMPARE(
        Column(QStringLiteral("SELECT SheetName FROM ExportXSL ORDER BY rowid"), QStringLiteral("SheetName")),
        (QStringList{QStringLiteral("Generic"), QStringLiteral("Generic-Compact")}));
    app.Event_Close();
}

void StartupTest::interruptedFirstStartIsMadeWhole_data() {
    QTest::addColumn<QString>("step"); // the statement before which the first start ends
    QTest::newRow("file made, nothing written") << QStringLiteral("^BEGIN");
    for (const QString &statement : CharacterDatabaseSchema())
        QTest::newRow(qPrintable(statement.section(QLatin1Char(' '), 0, 2)))
            << QLatin1Char('^') + QRegularExpression::escape(statement) + QLatin1Char('$');
    QTest::newRow("the layout's version") << QStringLiteral("^PRAGMA user_version =");
    QTest::newRow("the game system") << QStringLiteral("^INSERT INTO GSDefinition");
    // This pattern matches both sheet inserts; the fault counter in the case keeps only the first
    // match.
    QTest::newRow("the first sheet") << QStringLiteral("^INSERT INTO ExportXSL");
    QTest::newRow("the commit") << QStringLiteral("^COMMIT");
}

// A first start that ends at any step of making the database (its files are
// kept as they are at that step, as a crash leaves them) is followed by a
// start that finds a whole database, seed rows included.
void StartupTest::interruptedFirstStartIsMadeWhole() {
    // At the first statement matching `step`, the fault callback copies the database file and its
    // companions into `kept`. After the start ends, the live folder is replaced by `kept`, so the
    // next start finds the files exactly as they stood at that step.
    QFETCH(QString, step);
    QDir folder(DatabaseFolder());
    const QDir kept(m_dir->filePath(QStringLiteral("kept")));
    QVERIFY(QDir().mkpath(kept.path()));
    int faults = 0;
    setCharacterDB(std::make_unique<CharacterDB>());
    characterDB().setFaultPoint(QRegularExpression(step), [&] {
        // Only the first firing copies, so files are kept from one moment even when the pattern
        // matches more than one statement.
        if (faults++ > 0)
            return;
        for (const QString &name : folder.entryList(QDir::Files))
            if (name.startsWith(QLatin1String("qmdatabase.rsd")) && !name.endsWith(QLatin1String(".lock")))
                QVERIFY(QFile::copy(folder.filePath(name), kept.filePath(name)));
    });
    {
        Dialogs::ScriptedScope dialogs;
        App first;
        start(first);
        first.Event_Close();
    }
    // Drops the CharacterDB that carries the fault point, so the following start runs on a fresh
    // one.
    setCharacterDB(nullptr);
    // A count of zero would mean the step was never reached and nothing was tested.
    QVERIFY(faults > 0);
    QVERIFY(kept.exists(QStringLiteral("qmdatabase.rsd")));
    QVERIFY(folder.removeRecursively());
    QVERIFY(QDir().rename(kept.path(), folder.path()));

    startOnWholeDatabase();
    // After the repair only the database file itself is left in the folder; no companion copied at
    // the step remains.
    QCOMPARE(folder.entryList(QDir::Files), QStringList{QStringLiteral("qmdatabase.rsd")});
}

void StartupTest::databaseLeftEmptyIsMadeWhole_data() {
    QTest::addColumn<QString>("left");
    QTest::newRow("an empty file") << QStringLiteral("no bytes");
    QTest::newRow("a database with nothing in it") << QStringLiteral("nothing");
}

// What an earlier version's interrupted first start left: a file without
// any table. It is made whole, not refused.
void StartupTest::databaseLeftEmptyIsMadeWhole() {
    // Opening the path for writing and closing it leaves a zero-byte file. For "nothing", a second
    // connection creates and drops a table, which writes a database with no table in it. The
    // QCOMPARE below checks that the two rows differ in size exactly so.
    QFETCH(QString, left);
    QVERIFY(QDir().mkpath(DatabaseFolder()));
    QFile file(DatabaseFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    if (left == QLatin1String("nothing")) {
        QmTest::OtherConnection other(DatabaseFilePath(),
                                      QStringLiteral("CREATE TABLE Gone (x); DROP TABLE Gone;"));
        QVERIFY2(other.ok(), qPrintable(other.error()));
    }
    QCOMPARE(QFileInfo(DatabaseFilePath()).size() > 0, left == QLatin1String("nothing"));

    startOnWholeDatabase();
}

namespace {

// A part of the layout: a table, a column ("Table.Column") or an index.
struct LayoutPart {
    // A table name, an index name, or "Table.Column".
    QString name;
    QString told; // as a message names it
};

// Read from the schema's statement text: the third word is the object's name. An index statement
// gives one index part. A table statement gives the table and one part per column, taking the
// first word of each definition between the first "(" and the closing ")". For "create table X (A
// varchar, B date)" this yields X, X.A and X.B. Tables come first, then columns, then indexes.
QList<LayoutPart> LayoutParts() {
    QList<LayoutPart> tables, columns, indexes;
    for (const QString &statement : CharacterDatabaseSchema()) {
        const QString name = statement.section(QLatin1Char(' '), 2, 2);
        if (statement.startsWith(QStringLiteral("create index"), Qt::CaseInsensitive)) {
            indexes.append({name, QStringLiteral("the index ") + name});
            continue;
        }
        tables.append({name, QStringLiteral("the table ") + name});
        for (const QString &definition :
             statement.section(QLatin1Char('('), 1).chopped(1).split(QStringLiteral(", "))) {
            const QString column = definition.section(QLatin1Char(' '), 0, 0);
            columns.append({name + QLatin1Char('.') + column,
                            QStringLiteral("the column %1 of the table %2").arg(column, name)});
        }
    }
    return tables + columns + indexes;
}

// The layout's statements without `part`; a table goes with its indexes,
// a column with the indexes on it.
QStringList SchemaWithout(const QString &part) {
    const QString table = part.section(QLatin1Char('.'), 0, 0);
    const QString column = part.section(QLatin1Char('.'), 1);
    QStringList out;
    for (QString statement : CharacterDatabaseSchema()) {
        const bool index = statement.startsWith(QStringLiteral("create index"), Qt::CaseInsensitive);
        const QString name = statement.section(QLatin1Char(' '), 2, 2);
        // An index statement's fifth word is its table: "CREATE INDEX core_ccn ON CoreData (...)"
        // gives CoreData.
        const QString on = index ? statement.section(QLatin1Char(' '), 4, 4) : name;
        QStringList definitions =
            statement.section(QLatin1Char('('), 1).chopped(1).split(QStringLiteral(", "));
        if (name == part || (on == table && column.isEmpty()) ||
            (on == table && index && definitions.contains(column)))
            continue;
        // Only the part's own table loses a column, and only when a column was named; the removeIf
        // matches no definition when `column` is empty.
        if (on == table && !index) {
            definitions.removeIf(
                [&](const QString &d) { return d.section(QLatin1Char(' '), 0, 0) == column; });
            statement = statement.section(QLatin1Char('('), 0, 0) + QLatin1Char('(') +
                        definitions.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        out.append(statement);
    }
    return out;
}

} // namespace

// One row per missing part. `madeWhole` tells whether the start adds the part back or refuses the
// file.
void StartupTest::incompleteLayout_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("told");
    QTest::addColumn<bool>("madeWhole");
    QTest::addColumn<QString>("fault"); // a statement a full disk refuses
    // The characters' own tables, and the columns that name a row: rows
    // already there cannot be given them.
    const QStringList refused{"CoreData",
                              "CharacterData",
                              "CoreData.CharacterName",
                              "CoreData.Campaign",
                              "CharacterData.CharacterName",
                              "CharacterData.Campaign",
                              "GSDefinition.GameSystem",
                              "ExportXSL.SheetName",
                              "ExportXSL.GameSystem",
                              "Images.CharacterName",
                              "Images.Campaign",
                              "Images.Title",
                              "Journals.CharacterName",
                              "Journals.Campaign"};
    // Every layout part is taken away in turn, both from a file without a version and from one at
    // this version. Each part expects an empty `fault`, and is refused only when it is in the list
    // above.
    for (const int version : {0, CharacterDatabaseVersion})
        for (const LayoutPart &part : LayoutParts())
            QTest::addRow("version %d, no %s", version, qPrintable(part.name))
                << version << part.name << part.told << !refused.contains(part.name) << QString();
    // The repair itself fails here: Journals must be added back, and the fault at its index
    // refuses that statement. The case then expects a full-disk message and the file unchanged.
    QTest::newRow("made whole on a full disk")
        << 0 << QStringLiteral("Journals") << QStringLiteral("the table Journals") << false
        << QStringLiteral("^CREATE INDEX journals_ccn");
    // The first release's file, upgraded and made whole at once.
    QTest::newRow("the first layout, no Journals")
        << 1 << QStringLiteral("Journals") << QStringLiteral("the table Journals") << true << QString();
}

// A file missing part of its layout (a copy restored from a partial dump)
// is made whole where that is safe, telling the user once, or refused and
// left byte for byte as it was; its version is this one's only once its
// layout is whole.
void StartupTest::incompleteLayout() {
    // Builds the file first. At version 1, the old file is written and the part's table dropped.
    // Otherwise one transaction creates the layout without the part, adds Ann's row, and sets
    // user_version.
    QFETCH(int, version);
    QFETCH(QString, part);
    QFETCH(QString, told);
    QFETCH(bool, madeWhole);
    QFETCH(QString, fault);
    QVERIFY(QDir().mkpath(DatabaseFolder()));
    // No row is added when the part belongs to CoreData, so the insert never names a table or
    // column that has been left out.
    const QString ann = part.startsWith(QStringLiteral("CoreData"))
                            ? QString()
                            : QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign) VALUES ('Ann', "
                                             "'North');\n");
    if (version == 1) {
        QmTest::writeVersionOneDatabase(DatabaseFilePath(), version);
        QmTest::OtherConnection writer(DatabaseFilePath(), QStringLiteral("DROP TABLE ") + part);
        QVERIFY2(writer.ok(), qPrintable(writer.error()));
    } else {
        QmTest::OtherConnection writer(
            DatabaseFilePath(), QStringLiteral("BEGIN;\n") + SchemaWithout(part).join(QStringLiteral(";\n")) +
                                    QStringLiteral(";\n") + ann +
                                    QStringLiteral("PRAGMA user_version = %1;\nCOMMIT;").arg(version));
        QVERIFY2(writer.ok(), qPrintable(writer.error()));
    }
    const QMap<QString, QByteArray> before = QmTest::folderSnapshot(dataHome());
    // A fresh CharacterDB with a fault point takes the next start's statement matching `fault`.
    // This form passes no callback.
    if (!fault.isEmpty()) {
        setCharacterDB(std::make_unique<CharacterDB>());
        characterDB().setFaultPoint(QRegularExpression(fault));
    }
    // What the upgrade from the file's version adds anyway is not told.
    const QList<SchemaChange> upgrade = PendingSchemaChanges(version);
    const bool upgraded = std::any_of(upgrade.begin(), upgrade.end(), [&](const SchemaChange &change) {
        return change.object + QLatin1Char('.') + change.column == part;
    });

    {
        Dialogs::ScriptedScope dialogs;
        App app;
        start(app);
        const QStringList texts = dialogs->texts();
        // Refusal: exactly one message naming the part, or the full disk when a fault was set. It
        // carries the file's path on a line of its own and ends by saying the file is untouched.
        // The app must be quitting and disconnected with the data home unchanged, and the return
        // skips the second start.
        if (!madeWhole) {
            QCOMPARE(texts.size(), 1);
            QVERIFY2(texts[0].contains(fault.isEmpty() ? told : QStringLiteral("disk is full")),
                     qPrintable(texts[0]));
            QVERIFY2(texts[0].contains(QLatin1Char('\n') + QDir::toNativeSeparators(DatabaseFilePath()) +
                                       QLatin1Char('\n')),
                     qPrintable(texts[0]));
            QVERIFY2(texts[0].endsWith(QStringLiteral("Quillmoor has left the file as it is.")),
                     qPrintable(texts[0]));
            QVERIFY(app.quitRequested());
            QVERIFY(!characterDB().isConnected());
            QCOMPARE(QmTest::folderSnapshot(dataHome()), before);
            return;
        }
        // A part the upgrade adds is not told.
        if (upgraded) {
            QCOMPARE(texts, QStringList());
        } else {
            QCOMPARE(texts.size(), 1);
            QVERIFY2(texts[0].startsWith(QStringLiteral(
                         "Quillmoor's character database lacked part of its layout, which Quillmoor has "
                         "added: ")),
                     qPrintable(texts[0]));
            QVERIFY2(texts[0].contains(told), qPrintable(texts[0]));
            // The message names no column the upgrade adds, unless that column is the missing part
            // itself.
            for (const SchemaChange &change : upgrade)
                QVERIFY2(part.endsWith(change.column) || !texts[0].contains(change.column),
                         qPrintable(texts[0]));
        }
        QVERIFY(running(app));
        QCOMPARE(characterDB().schemaVersion(), CharacterDatabaseVersion);
        QCOMPARE(QmTest::schemaLayout(characterDB()), QmTest::newDatabaseLayout());
        // Ann's row must survive the repair.
        if (!ann.isEmpty())
            QCOMPARE(
                Column(QStringLiteral("SELECT CharacterName FROM CoreData"), QStringLiteral("CharacterName")),
                QStringList{QStringLiteral("Ann")});
        app.Event_Close();
    }
    // Told once: the next start finds the file whole.
    Dialogs::ScriptedScope dialogs;
    App app;
    start(app);
    QCOMPARE(dialogs->texts(), QStringList());
    QVERIFY(running(app));
    app.Event_Close();
}

// Each row adds something with another tool's SQL to a whole file, then names the expected outcome
// and the text the one message must contain.
void StartupTest::partsInTheWay_data() {
    QTest::addColumn<QString>("added");   // by another tool, to a whole file
    QTest::addColumn<QString>("told");    // what the one message names; none when nothing is told
    QTest::addColumn<QString>("outcome"); // "refused", "made whole" or "opened"
    const QString refused = QStringLiteral("refused");
    const QString opened = QStringLiteral("opened");
    QTest::newRow("a trigger refusing new rows")
        << QStringLiteral(
               "CREATE TRIGGER no_new BEFORE INSERT ON CoreData BEGIN SELECT RAISE(ABORT, 'inserts "
               "refused by a trigger'); END")
        << QStringLiteral("adding a row to the table CoreData was refused (inserts refused by a trigger)")
        << refused;
    QTest::newRow("a trigger refusing changes")
        << QStringLiteral("CREATE TRIGGER frozen AFTER UPDATE OF XMLData ON CharacterData BEGIN SELECT "
                          "RAISE(FAIL, 'read only'); END")
        << QStringLiteral("changing a row of the table CharacterData was refused (read only)") << refused;
    QTest::newRow("a trigger refusing removals")
        << QStringLiteral("CREATE TRIGGER \"kept forever\" BEFORE DELETE ON \"images\" FOR EACH ROW WHEN 1 "
                          "BEGIN SELECT RAISE(ROLLBACK, 'kept'); END")
        << QStringLiteral("removing a row of the table Images was refused (kept)") << refused;
    QTest::newRow("a column that may not be empty, without a default")
        << QStringLiteral(
               "DROP TABLE CoreData; create table CoreData (CharacterName varchar NOT NULL, Campaign "
               "varchar NOT NULL, GameSystem varchar, CharacterType varchar, PrefChSheet varchar, "
               "CreationDate date, ModifiedDate date, Extra varchar NOT NULL); CREATE INDEX core_ccn "
               "ON CoreData (Campaign, CharacterName)")
        << QStringLiteral("adding a row to the table CoreData was refused (NOT NULL constraint failed: "
                          "CoreData.Extra)")
        << refused;
    QTest::newRow("a unique index under the program's index name")
        << QStringLiteral("DROP INDEX images_ccn; CREATE UNIQUE INDEX images_ccn ON Images (Title)")
        << QStringLiteral(
               "adding a row to the table Images was refused (UNIQUE constraint failed: Images.Title)")
        << refused;
    QTest::newRow("a unique index blind to letter case")
        << QStringLiteral("CREATE UNIQUE INDEX one_name ON CoreData (CharacterName COLLATE NOCASE, Campaign)")
        << QStringLiteral("adding a row to the table CoreData was refused (UNIQUE constraint failed: "
                          "CoreData.CharacterName, CoreData.Campaign)")
        << refused;
    // What the text of a part did not tell: each refuses a write the program makes.
    QTest::newRow("a check")
        << QStringLiteral(
               "DROP TABLE Journals; create table Journals (CharacterName varchar, Campaign varchar, "
               "Title varchar, XMLData varchar, CHECK (length(Title) < 6)); CREATE INDEX journals_ccn "
               "ON Journals (Campaign, CharacterName)")
        << QStringLiteral("adding a row to the table Journals was refused (CHECK constraint failed: "
                          "length(Title) < 6)")
        << refused;
    QTest::newRow("a generated column that may not be empty")
        << QStringLiteral(
               "DROP TABLE CoreData; create table CoreData (CharacterName varchar NOT NULL, Campaign "
               "varchar NOT NULL, GameSystem varchar, CharacterType varchar, PrefChSheet varchar, "
               "CreationDate date, ModifiedDate date, g AS (NULL) NOT NULL); CREATE INDEX core_ccn "
               "ON CoreData (Campaign, CharacterName)")
        << QStringLiteral(
               "adding a row to the table CoreData was refused (NOT NULL constraint failed: CoreData.g)")
        << refused;
    // The program's own statements use rowid, so a table without rowids is refused with that
    // error.
    QTest::newRow("a table without row numbers")
        << QStringLiteral(
               "DROP TABLE Journals; create table Journals (CharacterName varchar, Campaign varchar, "
               "Title varchar, XMLData varchar, PRIMARY KEY (CharacterName, Campaign, Title)) WITHOUT "
               "ROWID; CREATE INDEX journals_ccn ON Journals (Campaign, CharacterName)")
        << QStringLiteral("the table Journals was refused (no such column: rowid)") << refused;
    QTest::newRow("a trigger failing on malformed JSON")
        << QStringLiteral(
               "CREATE TRIGGER parsed AFTER INSERT ON Journals BEGIN SELECT json_extract(NEW.XMLData, "
               "'$.a'); END")
        << QStringLiteral("adding a row to the table Journals was refused (malformed JSON)") << refused;
    QTest::newRow("a trigger failing on an integer overflow")
        << QStringLiteral("CREATE TRIGGER counted AFTER UPDATE ON CharacterData BEGIN SELECT "
                          "abs(-9223372036854775807 - 1); END")
        << QStringLiteral("changing a row of the table CharacterData was refused (integer overflow)")
        << refused;
    QTest::newRow("a trigger writing to a table that is gone")
        << QStringLiteral(
               "CREATE TRIGGER archived AFTER DELETE ON Images BEGIN INSERT INTO gone (x) VALUES (1); END")
        << QStringLiteral("removing a row of the table Images was refused (no such table: main.gone)")
        << refused;
    // Writes undone or changed without a word.
    QTest::newRow("a trigger deleting a new core data row")
        << QStringLiteral(
               "CREATE TRIGGER vanish AFTER INSERT ON CoreData BEGIN DELETE FROM CoreData WHERE rowid = "
               "NEW.rowid; END")
        << QStringLiteral(
               "adding a row to the table CoreData was undone or changed by the file without a word")
        << refused;
    QTest::newRow("a trigger putting the old document back")
        << QStringLiteral(
               "CREATE TRIGGER undo AFTER UPDATE ON CharacterData BEGIN UPDATE CharacterData SET XMLData "
               "= OLD.XMLData WHERE rowid = NEW.rowid; END")
        << QStringLiteral(
               "changing a row of the table CharacterData was undone or changed by the file without a "
               "word")
        << refused;
    QTest::newRow("a trigger putting the old journal back")
        << QStringLiteral("CREATE TRIGGER undo AFTER UPDATE ON Journals BEGIN UPDATE Journals SET XMLData = "
                          "OLD.XMLData WHERE rowid = NEW.rowid; END")
        << QStringLiteral(
               "changing a row of the table Journals was undone or changed by the file without a word")
        << refused;
    QTest::newRow("a trigger rewriting the document")
        << QStringLiteral("CREATE TRIGGER rewrite AFTER UPDATE OF XMLData ON CharacterData BEGIN UPDATE "
                          "CharacterData SET XMLData = '<character/>' WHERE rowid = NEW.rowid; END")
        << QStringLiteral(
               "changing a row of the table CharacterData was undone or changed by the file without a "
               "word")
        << refused;
    // An object of another kind holding one of the layout's names is refused, and the message
    // names its kind.
    QTest::newRow("a view under a table's name")
        << QStringLiteral(
               "DROP TABLE Journals; CREATE VIEW Journals AS SELECT CharacterName, Campaign, Title, "
               "ImageData AS XMLData FROM Images")
        << QStringLiteral("the view Journals, which stands where Quillmoor's table Journals belongs")
        << refused;
    QTest::newRow("an index under a table's name")
        << QStringLiteral("DROP TABLE Journals; CREATE INDEX journals ON Images (Title)")
        << QStringLiteral("the index journals, which stands where Quillmoor's table Journals belongs")
        << refused;
    QTest::newRow("a table under an index's name")
        << QStringLiteral("DROP INDEX cd_ccn; CREATE TABLE cd_ccn (Notes varchar)")
        << QStringLiteral("the table cd_ccn, which stands where Quillmoor's index cd_ccn belongs") << refused;
    // A trigger sharing a table's name does not block the name. The missing table is added back
    // and told in the "lacked part" message.
    QTest::newRow("a trigger under a table's name")
        << QStringLiteral(
               "DROP TABLE Journals; CREATE TRIGGER Journals AFTER INSERT ON Images BEGIN SELECT 1; "
               "END")
        << QStringLiteral("the table Journals") << QStringLiteral("made whole");
    // What refuses none of the program's writes opens as ever.
    QTest::newRow("a trigger that does not raise")
        << QStringLiteral(
               "CREATE TABLE Log (At date, Who varchar); CREATE TRIGGER logged AFTER INSERT ON "
               "CoreData BEGIN INSERT INTO Log (At, Who) VALUES (datetime('now'), NEW.CharacterName); END")
        << QString() << opened;
    QTest::newRow("a trigger raising on a change the program never makes")
        << QStringLiteral(
               "CREATE TRIGGER fixed BEFORE UPDATE ON GSDefinition BEGIN SELECT RAISE(ABORT, 'no'); "
               "END")
        << QString() << opened;
    QTest::newRow("a column that may be empty")
        << QStringLiteral("ALTER TABLE CoreData ADD COLUMN Notes varchar") << QString() << opened;
    QTest::newRow("a column with a default")
        << QStringLiteral("ALTER TABLE Images ADD COLUMN Rank integer NOT NULL DEFAULT 0") << QString()
        << opened;
    QTest::newRow("an index under another name")
        << QStringLiteral("CREATE INDEX by_title ON Images (Title)") << QString() << opened;
    QTest::newRow("a unique index over what the program keeps apart")
        << QStringLiteral("CREATE UNIQUE INDEX one_each ON Journals (Title, Campaign, CharacterName)")
        << QString() << opened;
    QTest::newRow("the program's index name over other columns")
        << QStringLiteral("DROP INDEX export_xsl; CREATE INDEX export_xsl ON ExportXSL (XSLData)")
        << QString() << opened;
    // What only seems to refuse: no write the program makes meets it.
    QTest::newRow("a trigger refusing empty documents")
        << QStringLiteral(
               "CREATE TRIGGER filled BEFORE UPDATE ON CharacterData WHEN NEW.XMLData IS NULL BEGIN "
               "SELECT RAISE(ABORT, 'no empty documents'); END")
        << QString() << opened;
    QTest::newRow("a RAISE only inside a string")
        << QStringLiteral(
               "CREATE TRIGGER said AFTER INSERT ON CoreData BEGIN SELECT 'RAISE(ABORT, ''no'')'; END")
        << QString() << opened;
    QTest::newRow("a RAISE in a branch never taken")
        << QStringLiteral("CREATE TRIGGER never BEFORE INSERT ON Journals BEGIN SELECT CASE WHEN 0 THEN "
                          "RAISE(ABORT, 'never') END; END")
        << QString() << opened;
    QTest::newRow("a RAISE on a change of the other program's own column")
        << QStringLiteral(
               "ALTER TABLE CoreData ADD COLUMN Locked integer; CREATE TRIGGER lock BEFORE UPDATE OF "
               "Locked ON CoreData BEGIN SELECT RAISE(ABORT, 'locked'); END")
        << QString() << opened;
    QTest::newRow("a unique index over no rows")
        << QStringLiteral("CREATE UNIQUE INDEX none ON Images (Title) WHERE 0") << QString() << opened;
    QTest::newRow("a unique index over rows tagged by a column of its own")
        << QStringLiteral(
               "ALTER TABLE Journals ADD COLUMN Tag varchar; CREATE UNIQUE INDEX tagged ON Journals "
               "(Title) WHERE Tag IS NOT NULL")
        << QString() << opened;
}

// What another tool added that would refuse the program's own writes is
// named at start, with the file and what to do, and the file is left byte
// for byte; what refuses nothing opens as ever, and the program's writes
// of a character then go through.
void StartupTest::partsInTheWay() {
    // makeDatabase gives a whole file. The tool's SQL then runs in one transaction through a
    // separate connection, whose scope ends before the snapshot so nothing of it is open during
    // the start.
    QFETCH(QString, added);
    QFETCH(QString, told);
    QFETCH(QString, outcome);
    makeDatabase();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    {
        QmTest::OtherConnection tool(DatabaseFilePath(),
                                     QStringLiteral("BEGIN;\n") + added + QStringLiteral(";\nCOMMIT;"));
        QVERIFY2(tool.ok(), qPrintable(tool.error()));
    }
    const QMap<QString, QByteArray> before = QmTest::folderSnapshot(dataHome());

    Dialogs::ScriptedScope dialogs;
    App app;
    start(app);
    const QStringList texts = dialogs->texts();
    // "opened" must show nothing. The other outcomes show exactly one message containing `told`
    // and the file's native path.
    if (outcome == QLatin1String("opened")) {
        QCOMPARE(texts, QStringList());
    } else {
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].contains(told), qPrintable(texts[0]));
        QVERIFY2(texts[0].contains(QLatin1Char('\n') + QDir::toNativeSeparators(DatabaseFilePath())),
                 qPrintable(texts[0]));
    }
    // A refusal also begins and ends with fixed wording and says how to take the parts out. The
    // app quits, the connection is closed, and every file in the data home is byte for byte as
    // before.
    if (outcome == QLatin1String("refused")) {
        QVERIFY2(texts[0].startsWith(QStringLiteral("Quillmoor's character database holds parts that another "
                                                    "program made, which stand in the way of what Quillmoor "
                                                    "stores: ")),
                 qPrintable(texts[0]));
        QVERIFY2(texts[0].contains(QStringLiteral("Take these parts out with the program that made them")),
                 qPrintable(texts[0]));
        QVERIFY2(texts[0].endsWith(QStringLiteral(" Quillmoor has left the file as it is.")),
                 qPrintable(texts[0]));
        QVERIFY(app.quitRequested());
        QVERIFY(!characterDB().isConnected());
        QCOMPARE(QmTest::folderSnapshot(dataHome()), before);
        return;
    }
    if (outcome == QLatin1String("made whole"))
        QVERIFY2(
            texts[0].startsWith(QStringLiteral("Quillmoor's character database lacked part of its layout, "
                                               "which Quillmoor has added: ")),
            qPrintable(texts[0]));
    QVERIFY(running(app));
    // A character stored, changed and removed as the chooser does it.
    CharacterDB &db = characterDB();
    const WriteStatus written = WriteWhole(
        [&]() -> WriteStatus {
            for (const QString &statement :
                 {QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign, GameSystem) VALUES ('Ann', "
                                 "'North', 'Generic')"),
                  QStringLiteral(
                      "INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES ('Ann', "
                      "'North', '<character/>')"),
                  QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) "
                                 "VALUES ('Ann', 'North', 'Face', 1, x'00')"),
                  QStringLiteral(
                      "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES ('Ann', "
                      "'North', 'Notes', '<j/>')"),
                  QStringLiteral("UPDATE CharacterData SET XMLData = '<character><name/></character>'"),
                  QStringLiteral("DELETE FROM Images"), QStringLiteral("DELETE FROM Journals")})
                if (!db.execute(statement))
                    return StoreStatus(db.lastError());
            return {};
        },
        db);
    QVERIFY2(written.ok(), qPrintable(written.error().message));
    app.Event_Close();
}

// A file another program is writing to cannot be tried, and opens as ever:
// its lock is held through the whole start.
void StartupTest::startWhileAnotherProgramWrites() {
    // BEGIN IMMEDIATE takes SQLite's write lock, and the update stays uncommitted while `writer`
    // lives, so the whole start runs against a held lock. It must still be silent and running. The
    // lock is released only afterwards, before Event_Close.
    makeDatabase();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QmTest::OtherConnection writer(
        DatabaseFilePath(),
        QStringLiteral("BEGIN IMMEDIATE; UPDATE GSDefinition SET XMLData = XMLData || ' ';"));
    QVERIFY2(writer.ok(), qPrintable(writer.error()));
    Dialogs::ScriptedScope dialogs;
    App app;
    start(app);
    QCOMPARE(dialogs->texts(), QStringList());
    QVERIFY(running(app));
    writer.end();
    app.Event_Close();
}

void StartupTest::whatRefusesIsNamed_data() {
    // left: what another program left beside the file: "-wal" (with "-shm") or "-journal".
    // refusing: what the user the start runs as may not write: a part left, or the "folder".
    // seen: whether the start's attempts meet the refusal (else they are told to meet none).
    // advice: what the one message asks the user to check.
    QTest::addColumn<QString>("left");
    QTest::addColumn<QStringList>("refusing");
    QTest::addColumn<bool>("seen");
    QTest::addColumn<QString>("advice");

    // The advice expected when the start's attempts are told to find nothing, so the database's
    // own message stands.
    const QString ownWords =
        QStringLiteral("Check that you may read and write this file and the folder it is in");
    QTest::newRow("a leftover -wal that may not be written")
        << QStringLiteral("-wal") << QStringList{QStringLiteral("-wal")} << true
        << QStringLiteral("Check that you may read and write the file <file>-wal (do not remove it");
    QTest::newRow("a leftover -shm that may not be written")
        << QStringLiteral("-wal") << QStringList{QStringLiteral("-shm")} << true
        << QStringLiteral("Check that you may read and write the file <file>-shm (do not remove it");
    QTest::newRow("a hot journal the folder will not let go")
        << QStringLiteral("-journal") << QStringList{QStringLiteral("folder")} << true
        << QStringLiteral(
               "Check that you may remove files in the folder <folder> (do not remove the journal");
    QTest::newRow("a hot journal that may not be written")
        << QStringLiteral("-journal") << QStringList{QStringLiteral("-journal")} << true
        << QStringLiteral(
               "Check that you may read and write the file <file>-journal (do not remove the journal");
    QTest::newRow("a hot journal that neither may be written nor let go")
        << QStringLiteral("-journal") << QStringList{QStringLiteral("-journal"), QStringLiteral("folder")}
        << true
        << QStringLiteral("Check that you may read and write the file <file>-journal and remove files in the "
                          "folder <folder> (do not remove the journal");
    QTest::newRow("a folder that takes no new files")
        << QString() << QStringList{QStringLiteral("folder")} << true
        << QStringLiteral("Check that you may make files in the folder <folder>, and that the disk is not "
                          "read-only");
    QTest::newRow("nothing the start's attempts meet")
        << QString() << QStringList{QStringLiteral("folder")} << false << ownWords;
    QTest::newRow("nothing beside a leftover -wal that the attempts meet")
        << QStringLiteral("-wal") << QStringList{QStringLiteral("-wal")} << false << ownWords;
}

// When the database may not be written, the start names what its own
// attempts find in the way, not what permission bits suggest, and leaves
// every file as it was. The refusals are real, as a user who owns none of
// the files meets them (root included); where the attempts are told to meet
// none, the database's own words stand.
void StartupTest::whatRefusesIsNamed() {
    // Puts the leftover files in place and makes the refusing parts read-only. The start then runs
    // as a user who owns none of them, and the case expects one message naming what the attempts
    // met, with every file as it was.
    QFETCH(QString, left);
    QFETCH(QStringList, refusing);
    QFETCH(bool, seen);
    QFETCH(QString, advice);
    makeDatabase();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The database's path; companion files are this path plus a suffix such as "-wal".
    const QString db = DatabaseFilePath();
    // What a program leaves beside the file when it stops in the midst of
    // `statements`: the files as they were then, put back once it is gone.
    QStringList beside;
    QByteArray whole; // the file as it was before the write that did not end
    // Runs `statements` in a second connection and, while it is still open, reads the database and
    // each listed companion. After the connection closes, `whole` records the database file as the
    // close left it. The bytes read earlier are then written back, recreating the files of the
    // unfinished write, and `beside` records which companions exist.
    const auto leftBy = [&](const QString &statements, const QStringList &parts) {
        QMap<QString, QByteArray> kept;
        {
            QmTest::OtherConnection writer(db, statements);
            QVERIFY2(writer.ok(), qPrintable(writer.error()));
            // The empty suffix stands for the database file itself.
            for (const QString &part : QStringList{QString()} + parts) {
                QFile file(db + part);
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
                kept[part] = file.readAll();
            }
        }
        whole = QmTest::folderSnapshot(DatabaseFolder()).value(QFileInfo(db).fileName());
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            QFile file(db + it.key());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(it.value()), it.value().size());
        }
        beside = parts;
    };
    // In WAL mode the auto-committed update is held in the -wal, with its -shm, while the
    // connection is open.
    if (left == QStringLiteral("-wal")) {
        leftBy(QStringLiteral("PRAGMA journal_mode = WAL; UPDATE GSDefinition SET XMLData = XMLData || ' ';"),
               {QStringLiteral("-wal"), QStringLiteral("-shm")});
    } else if (left == QStringLiteral("-journal")) {
        // A cache too small for the change spills it into the file, so the
        // journal is written whole (hot) and the file is half changed.
        leftBy(QStringLiteral("PRAGMA cache_size = 2; BEGIN; UPDATE ExportXSL SET XSLData = XSLData || ' '; "
                              "UPDATE GSDefinition SET XMLData = XMLData || ' ';"),
               {QStringLiteral("-journal")});
        // A QVERIFY inside the lambda returns only from the lambda, so a failure there is checked
        // here before going on.
        if (QTest::currentTestFailed())
            return;
        // The journal must hold data and the database file must differ from `whole`. Otherwise no
        // hot journal would be left, and the row would not test what it names.
        QVERIFY(QFileInfo(db + QStringLiteral("-journal")).size() > 0);
        QVERIFY2(QmTest::folderSnapshot(DatabaseFolder()).value(QFileInfo(db).fileName()) != whole,
                 "the write was not spilled into the file");
    }
    if (QTest::currentTestFailed())
        return;
    using P = QFileDevice;
    // Each part named in `refusing` is made read-only for everyone; the rest become readable and
    // writable. The folder keeps its execute bits either way, so it can still be entered.
    const auto readable = P::ReadOwner | P::ReadGroup | P::ReadOther;
    const auto writable = readable | P::WriteOwner | P::WriteGroup | P::WriteOther;
    const auto entered = P::ExeOwner | P::ExeGroup | P::ExeOther;
    for (const QString &part : QStringList{QString()} + beside)
        QVERIFY(QFile::setPermissions(db + part, refusing.contains(part) ? readable : writable));
    QVERIFY(QFile::setPermissions(
        DatabaseFolder(), (refusing.contains(QStringLiteral("folder")) ? readable : writable) | entered));
    // With `seen` false, every file attempt the start makes is answered with 0, so the refusal is
    // never met and the general advice is expected instead.
    if (!seen)
        App::setFileAttempts([](App::FileAttempt, const QString &) { return 0; });
    // The -shm is the database's shared index, which any connection that
    // opens the file writes afresh: only its being there counts.
    const QString shm = QStringLiteral("Quillmoor/qmdatabase.rsd-shm");
    // Snapshots with the -shm content replaced by a fixed marker, so only its presence is
    // compared.
    const auto snapshot = [&] {
        QMap<QString, QByteArray> files = QmTest::folderSnapshot(dataHome());
        if (files.contains(shm))
            files[shm] = "there";
        return files;
    };
    QMap<QString, QByteArray> expected = snapshot();
    // A journal the database may read and write is played back, which makes
    // the file whole again, even where it may not be removed after.
    if (left == QStringLiteral("-journal") && !refusing.contains(QStringLiteral("-journal")))
        expected[QStringLiteral("Quillmoor/qmdatabase.rsd")] = whole;

    Dialogs::ScriptedScope dialogs;
    App app;
    {
        // Only the start runs as the other user. The home folder and the temporary folder are
        // opened to others for the duration, so that user can reach the database folder.
        AsAnotherUser otherUser({QmTest::homeFolder(), m_dir->path()});
        start(app);
    }
    // Restored once the ids are back, so that cleanup can remove the folder.
    QVERIFY(QFile::setPermissions(DatabaseFolder(), writable | entered));

    const QStringList texts = dialogs->texts();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts[0].startsWith(QStringLiteral("Database Error: ")), qPrintable(texts[0]));
    QVERIFY2(texts[0].contains(QLatin1Char('\n') + QDir::toNativeSeparators(db) + QLatin1Char('\n')),
             qPrintable(texts[0]));
    advice.replace(QStringLiteral("<folder>"), QDir::toNativeSeparators(DatabaseFolder()));
    advice.replace(QStringLiteral("<file>"), QDir::toNativeSeparators(db));
    QVERIFY2(texts[0].contains(advice), qPrintable(texts[0]));
    QVERIFY2(texts[0].endsWith(QStringLiteral(" Quillmoor has left the file as it is.")),
             qPrintable(texts[0]));
    QVERIFY(app.quitRequested());
    QCOMPARE(snapshot(), expected);
}

// `opened` tells whether the start accepts the file. `thisLayout` picks between a file made by
// this build and given Ann's rows, and the first release's file.
void StartupTest::databaseOfAnotherVersion_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("thisLayout"); // else the first release's
    QTest::newRow("the first") << 1 << true << false;
    QTest::newRow("without a version: the first") << 0 << true << false;
    // A copy restored from a dump keeps its layout but loses its version.
    QTest::newRow("without a version: this layout") << 0 << true << true;
    QTest::newRow("newer") << CharacterDatabaseVersion + 1 << false << true;
    QTest::newRow("much newer") << 1000 << false << true;
    // No version writes one: left alone as a newer one is.
    QTest::newRow("negative") << -3 << false << true;
}

// A file of an older layout (kept as the first release wrote it), or of
// this layout without its version, opens with its characters, brought to
// this version's layout; one of a newer layout is not opened, and is left
// as it was.
void StartupTest::databaseOfAnotherVersion() {
    // When the layout is this build's, a second CharacterDB adds Ann to CoreData and CharacterData
    // and overwrites the stored version, all in one write through QmTest::write.
    QFETCH(int, version);
    QFETCH(bool, opened);
    QFETCH(bool, thisLayout);
    if (!thisLayout) {
        QVERIFY(QDir().mkpath(DatabaseFolder()));
        QmTest::writeVersionOneDatabase(DatabaseFilePath(), version);
    } else {
        makeDatabase();
        CharacterDB db(DatabaseFilePath());
        QVERIFY(db.connect());
        QVERIFY(QmTest::write(db, [&] {
            return db.execute(QStringLiteral(
                       "INSERT INTO CoreData (CharacterName, Campaign, GameSystem, CharacterType, "
                       "CreationDate, ModifiedDate) VALUES ('Ann', 'North', 'Generic', "
                       "'Fighter', '2020-01-02 03:04:05', '2020-01-02 03:04:05')")) &&
                   db.execute(QStringLiteral("INSERT INTO CharacterData (CharacterName, Campaign, XMLData, "
                                             "Revision) VALUES ('Ann', 'North', '<character/>', 0)")) &&
                   db.setSchemaVersion(version);
        }));
    }
    // Long ago, so that any write shows.
    const QDateTime modified(QDate(2020, 1, 2), QTime(3, 4, 5));
    {
        // The file is opened so its modification time can be set, and closed again at the end of
        // the block.
        QFile file(DatabaseFilePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const QMap<QString, QByteArray> before = QmTest::folderSnapshot(dataHome());
    // A refused start must not ask for the chooser, so the count is compared after the start.
    const int chooserCalls = m_chooser.calls;

    Dialogs::ScriptedScope dialogs;
    App app;
    start(app);
    if (opened) {
        QCOMPARE(dialogs->texts(), QStringList());
        QVERIFY(running(app));
        QCOMPARE(
            Column(QStringLiteral("SELECT CharacterName FROM CoreData"), QStringLiteral("CharacterName")),
            QStringList{QStringLiteral("Ann")});
        QCOMPARE(characterDB().schemaVersion(), CharacterDatabaseVersion);
        QCOMPARE(QmTest::schemaLayout(characterDB()), QmTest::newDatabaseLayout());
        // The upgraded file keeps Ann's Revision of 0.
        QCOMPARE(Column(QStringLiteral("SELECT Revision FROM CharacterData"), QStringLiteral("Revision")),
                 QStringList{QStringLiteral("0")});
        app.Event_Close();
        return;
    }
    // A negative version gets the "never writes" wording and the advice to move the file away. Any
    // other refused version gets the newer-version wording without that advice. For 1000 this
    // reads "(database version 1000; this version reads up to" followed by
    // CharacterDatabaseVersion.
    const QString told =
        version < 0 ? QStringLiteral("This character database has a layout that Quillmoor never writes "
                                     "(database version %1), so it was not opened and is left as it is.")
                          .arg(version)
                    : QStringLiteral("This character database was made by a newer version of Quillmoor "
                                     "(database version %1; this version reads up to %2). Please use "
                                     "that version to open it.")
                          .arg(version)
                          .arg(CharacterDatabaseVersion);
    const QString moveAway =
        version < 0
            ? QStringLiteral("\n\nTo start afresh, move this file to another folder (keep it: it may "
                             "still hold your characters); Quillmoor then makes a new, empty character "
                             "database at its next start.")
            : QString();
    // The whole message is compared: the wording, a blank line, the native path, and any move-away
    // paragraph.
    QCOMPARE(dialogs->texts(), QStringList{told + QStringLiteral("\n\n") +
                                           QDir::toNativeSeparators(DatabaseFilePath()) + moveAway});
    QVERIFY(app.quitRequested());
    QCOMPARE(m_chooser.calls, chooserCalls);
    QVERIFY(!characterDB().isConnected());
    // Byte for byte and by modification time, nothing was written.
    QCOMPARE(QmTest::folderSnapshot(dataHome()), before);
    QCOMPARE(QFileInfo(DatabaseFilePath()).lastModified(), modified);
}

// For each of the three shipped files, either its text or one of the kShipped, kMissing and
// kFolder words. Then come the game systems and sheet names expected in the database, and how the
// one message begins, or empty for no message.
void StartupTest::shippedFiles_data() {
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("compactSheet");
    QTest::addColumn<QStringList>("definitions");
    QTest::addColumn<QStringList>("sheets");
    QTest::addColumn<QString>("message"); // beginning of the one message, or none

    const QString malformedXml =
        QStringLiteral("<gsystem name=\"Generic\">\n<datablock name=\"A\">\n</gsystem>\n");
    const QString malformedXsl = QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                                                "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n");
    const QStringList generic{QStringLiteral("Generic")};
    const QStringList both{QStringLiteral("Generic"), QStringLiteral("Generic-Compact")};
    const QString xmlError = QStringLiteral("XML Error number: ");

    QTest::newRow("DOCTYPE SYSTEM line dropped, whitespace kept")
        << QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE gsystem SYSTEM \"gsystem.dtd\">\n"
                          "<gsystem name=\"Generic\">\n  <datablock name=\"A\"/>\n</gsystem>\n")
        << kShipped << kShipped << generic << both << QString();
    QTest::newRow("definition missing")
        << kMissing << kShipped << kShipped << QStringList() << both << QString();
    QTest::newRow("definition unreadable")
        << kFolder << kShipped << kShipped << QStringList() << both << QString();
    QTest::newRow("definition malformed")
        << malformedXml << kShipped << kShipped << QStringList() << both << xmlError;
    QTest::newRow("definition root without name")
        << QStringLiteral("<gsystem><datablock name=\"A\"/></gsystem>") << kShipped << kShipped
        << QStringList() << both << QString();
    QTest::newRow("definition root with empty name") << QStringLiteral("<gsystem name=\"\"/>") << kShipped
                                                     << kShipped << QStringList() << both << QString();
    // The stored game system takes its name from the root's name attribute, not from the file's
    // name.
    QTest::newRow("definition under another name")
        << QStringLiteral("<gsystem name=\"Basic\"/>") << kShipped << kShipped
        << QStringList{QStringLiteral("Basic")} << both << QString();
    QTest::newRow("first sheet missing") << kShipped << kMissing << kShipped << generic
                                         << QStringList{QStringLiteral("Generic-Compact")} << QString();
    QTest::newRow("first sheet unreadable") << kShipped << kFolder << kShipped << generic
                                            << QStringList{QStringLiteral("Generic-Compact")} << QString();
    QTest::newRow("second sheet missing")
        << kShipped << kShipped << kMissing << generic << generic << QString();
    // A malformed first sheet stores no sheet at all. In the next row, a malformed second sheet
    // still leaves the first stored.
    QTest::newRow("first sheet malformed: no sheet stored")
        << kShipped << malformedXsl << kShipped << generic << QStringList() << xmlError;
    QTest::newRow("second sheet malformed")
        << kShipped << kShipped << malformedXsl << generic << generic << xmlError;
    QTest::newRow("nothing shipped") << kMissing << kMissing << kMissing << QStringList() << QStringList()
                                     << QString();
}

void StartupTest::shippedFiles() {
    QFETCH(QString, definition);
    QFETCH(QString, sheet);
    QFETCH(QString, compactSheet);
    QFETCH(QStringList, definitions);
    QFETCH(QStringList, sheets);
    QFETCH(QString, message);
    // All three files are rewritten, because init's copies stay unless replaced.
    writeShipped(QStringLiteral("Generic.xml"), definition);
    writeShipped(QStringLiteral("Generic.xsl"), sheet);
    writeShipped(QStringLiteral("Generic-Compact.xsl"), compactSheet);

    Dialogs::ScriptedScope dialogs;
    App app;
    start(app);

    // Only message boxes are counted, so other dialog requests do not affect the expectation.
    const QStringList shown = MessageBoxes(*dialogs);
    if (message.isEmpty()) {
        QCOMPARE(shown, QStringList());
    } else {
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(message), qPrintable(shown[0]));
    }
    // A seed failure does not stop the start.
    QVERIFY(running(app));
    // Whatever failed while seeding, the start is running and no transaction is left open.
    QVERIFY(!characterDB().inTransaction());

    QCOMPARE(Column(QStringLiteral("SELECT GameSystem FROM GSDefinition"), QStringLiteral("GameSystem")),
             definitions);
    QCOMPARE(
        Column(QStringLiteral("SELECT SheetName FROM ExportXSL WHERE GameSystem = 'Generic' ORDER BY rowid"),
               QStringLiteral("SheetName")),
        sheets);
    // The total count equals the Generic sheets, so no sheet was stored under any other game
    // system.
    QCOMPARE(Column(QStringLiteral("SELECT count(*) AS n FROM ExportXSL"), QStringLiteral("n")),
             QStringList{QString::number(sheets.size())});
    for (const QString &xml :
         Column(QStringLiteral("SELECT XMLData FROM GSDefinition"), QStringLiteral("XMLData"))) {
        // No stored definition keeps a DOCTYPE line. When the source had one, the whitespace
        // inside the root must survive.
        QVERIFY2(!xml.contains(QStringLiteral("<!DOCTYPE")), qPrintable(xml));
        if (definition.contains(QStringLiteral("<!DOCTYPE")))
            QVERIFY2(xml.contains(QStringLiteral(">\n  <datablock name=\"A\"/>\n</gsystem>")),
                     qPrintable(xml));
    }
}

// Each row's `setup` picks how the start is made to fail. The other columns hold the beginning of
// the one message, a piece of its advice, and its ending, where an empty ending goes unchecked.
void StartupTest::failedStartQuits_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message"); // how the one message begins
    QTest::addColumn<QString>("advice");  // what it says the user can do
    QTest::addColumn<QString>("ending");  // what it says became of the file

    const QString moveAway = QStringLiteral("move this file to another folder");
    const QString permissions = QStringLiteral("Check that you may read and write this file and the folder");
    const QString place = QStringLiteral("no other file or folder stands in its place");
    const QString readOnly = QStringLiteral("Database Error: 8\n\nattempt to write a readonly database\n\n");
    const QString left = QStringLiteral("Quillmoor has left the file as it is.");
    const QString removed = QStringLiteral("Quillmoor has removed the file it had begun to make.");
    QTest::newRow("existing file is not a database")
        << QStringLiteral("garbage") << QStringLiteral("Database Error: 26\n\nfile is not a database\n\n")
        << moveAway << left;
    QTest::newRow("another program's database")
        << QStringLiteral("foreign")
        << QStringLiteral("Quillmoor's character database lacks part of its layout, which Quillmoor cannot "
                          "add without putting the characters it holds at risk: the table CoreData; the "
                          "table CharacterData.\n\n")
        << moveAway << left;
    QTest::newRow("locked by another program")
        << QStringLiteral("locked") << QStringLiteral("Database Error: 5\n\ndatabase is locked\n\n")
        << QStringLiteral("Close the other program that has this file open") << left;
    // The older file's upgrade would fail at its first write; this
    // layout's file needs no write to open, so it must be asked.
    QTest::newRow("read-only, an older layout")
        << QStringLiteral("read-only, version 1") << readOnly << permissions << left;
    QTest::newRow("read-only, this layout") << QStringLiteral("read-only") << readOnly << permissions << left;
    QTest::newRow("folder cannot be created")
        << QStringLiteral("folder is a file") << kCreationFailed << place << QString();
    QTest::newRow("file cannot be created")
        << QStringLiteral("dangling link") << kCreationFailed << place << QString();
    // "journal blocked": a directory stands where the journal would be made.
    QTest::newRow("schema cannot be created")
        << QStringLiteral("journal blocked")
        << QStringLiteral("Database Error: 14\n\nunable to open database file\n\n") << permissions << removed;
    QTest::newRow("first start on a full disk")
        << QStringLiteral("disk full") << QStringLiteral("Database Error: 13\n\ndatabase or disk is full\n\n")
        << QStringLiteral("Make room on the disk") << removed;
    QTest::newRow("empty file cannot be made whole")
        << QStringLiteral("empty, journal blocked")
        << QStringLiteral("Database Error: 14\n\nunable to open database file\n\n") << permissions << left;
}

// Each refusal names the file, says what is wrong and what the user can
// do; the file is left as it was, and nothing half-made stays behind.
void StartupTest::failedStartQuits() {
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(QString, advice);
    QFETCH(QString, ending);
    const QDir data(dataHome());
    // "folder is a file" puts a plain file where the database folder belongs; every other setup
    // starts with that folder empty.
    if (setup == QStringLiteral("folder is a file")) {
        QFile file(data.filePath(QStringLiteral("Quillmoor")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(data.mkdir(QStringLiteral("Quillmoor")));
    }
    // Held across the start and reset after it, in the order shown.
    std::unique_ptr<QmTest::OtherConnection> other;
    std::unique_ptr<AsAnotherUser> otherUser;
    if (setup == QStringLiteral("garbage")) {
        QFile file(DatabaseFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Forty lines of text. Being non-empty, the file is not taken for one left empty.
        file.write(QByteArray("These are not the pages of a database.\n").repeated(40));
    } else if (setup == QStringLiteral("foreign")) {
        // A real database holding one unrelated table and none of the layout, closed before the
        // start.
        other = std::make_unique<QmTest::OtherConnection>(
            DatabaseFilePath(), QStringLiteral("CREATE TABLE Recipes (Title varchar);"));
        QVERIFY2(other->ok(), qPrintable(other->error()));
        other->end();
    } else if (setup == QStringLiteral("locked")) {
        makeDatabase();
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // An exclusive lock held through the whole start, released by other.reset() afterwards.
        other =
            std::make_unique<QmTest::OtherConnection>(DatabaseFilePath(), QStringLiteral("BEGIN EXCLUSIVE;"));
        QVERIFY2(other->ok(), qPrintable(other->error()));
    } else if (setup.startsWith(QStringLiteral("read-only"))) {
        if (setup.endsWith(QStringLiteral("version 1"))) {
            QmTest::writeVersionOneDatabase(DatabaseFilePath());
        } else {
            makeDatabase();
            QGuiApplication::setQuitOnLastWindowClosed(false);
        }
        // Read-only by permission bits alone. The start runs as another user, since root would not
        // meet them.
        QVERIFY(QFile::setPermissions(DatabaseFilePath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                              QFileDevice::ReadOther));
    } else if (setup == QStringLiteral("disk full")) {
        setCharacterDB(std::make_unique<CharacterDB>());
        characterDB().setFaultPoint(QRegularExpression(QStringLiteral("^create table Images")));
    } else if (setup == QStringLiteral("dangling link")) {
        // A symbolic link at the database path that points into a folder that does not exist.
        QVERIFY(QFile::link(data.filePath(QStringLiteral("nowhere/qmdatabase.rsd")), DatabaseFilePath()));
    } else if (setup.endsWith(QStringLiteral("journal blocked"))) {
        if (setup.startsWith(QStringLiteral("empty"))) {
            QFile file(DatabaseFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The transaction's journal cannot be made, so the first write fails.
        QVERIFY(QDir().mkdir(DatabaseFilePath() + QStringLiteral("-journal")));
    }
    // Taken after setup, so the check proves the failed start left nothing of its own, removing
    // any file it had begun.
    const QMap<QString, QByteArray> before = QmTest::folderSnapshot(dataHome());
    const int chooserCalls = m_chooser.calls;

    Dialogs::ScriptedScope dialogs;
    App app;
    if (setup.startsWith(QStringLiteral("read-only")))
        otherUser = std::make_unique<AsAnotherUser>(QStringList{QmTest::homeFolder(), m_dir->path()});
    start(app);
    // The ids are restored before the other connection is closed.
    otherUser.reset();
    other.reset();
    const QStringList texts = dialogs->texts();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts[0].startsWith(message), qPrintable(texts[0]));
    QVERIFY2(texts[0].contains(QLatin1Char('\n') + QDir::toNativeSeparators(DatabaseFilePath()) +
                               QLatin1Char('\n')),
             qPrintable(texts[0]));
    advice.replace(QStringLiteral("<folder>"), QDir::toNativeSeparators(DatabaseFolder()));
    QVERIFY2(texts[0].contains(advice), qPrintable(texts[0]));
    if (!ending.isEmpty())
        QVERIFY2(texts[0].endsWith(QLatin1Char(' ') + ending), qPrintable(texts[0]));
    QVERIFY(app.quitRequested());
    // After a failed start, automatic quit is off.
    QVERIFY(!app.automaticQuit());
    QCOMPARE(m_chooser.calls, chooserCalls);
    QCOMPARE(QmTest::folderSnapshot(dataHome()), before);
}

// Runs the failing start from a zero timer inside exec's event loop. The start's quit must end the
// loop with 0. If it never does, the safety timer exits with 1 after HangGuardMs, and the QCOMPARE
// fails instead of hanging.
void StartupTest::failedStartEndsTheRunningLoop() {
    QFile blocker(DatabaseFolder()); // a file where the folder should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Quits that earlier cases posted while no loop ran do nothing now,
    // rather than end the loop below before it starts the program.
    QCoreApplication::sendPostedEvents();
    Dialogs::ScriptedScope dialogs;
    App app;
    QTimer::singleShot(0, &app, [&] { start(app); });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safety.start(QmTest::HangGuardMs);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(app.quitRequested());
    QCOMPARE(dialogs->texts().size(), 1);
    QVERIFY(dialogs->texts()[0].startsWith(kCreationFailed));
    // The chooser is never asked for.
    QCOMPARE(m_chooser.calls, 0);
}

// Items the application itself serves. Only the two web items have a page to check.
void StartupTest::applicationItems_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("url"); // the page opened, for the two web items

    QTest::newRow("HelpAbout") << QStringLiteral("HelpAbout") << QString();
    QTest::newRow("HelpWhatsNew") << QStringLiteral("HelpWhatsNew") << QString();
    QTest::newRow("FileCleanUpDatabase") << QStringLiteral("FileCleanUpDatabase") << QString();
    QTest::newRow("HelpQMROntheWeb") << QStringLiteral("HelpQMROntheWeb")
                                     << QStringLiteral("https://quillmoor.org/QMR/");
    QTest::newRow("HelpHowtoInstallGamePacks")
        << QStringLiteral("HelpHowtoInstallGamePacks")
        << QStringLiteral("https://quillmoor.org/QMR/Documentation/gamepacks.html");
}

// With the app as the bar's application client, each item must exist and be served by the app. It
// is checked enabled with no front window and with FrontWindow in front. FileSave, served only by
// that window, is enabled only with it.
void StartupTest::applicationItems() {
    QFETCH(QString, item);
    QFETCH(QString, url);
    Dialogs::ScriptedScope dialogs;
    App app;
    app.AddMenuHandlers();
    ChooserMenuBar *bar = ChooserMenuBar::instance();
    bar->setApplicationClient(&app);
    QAction *action = bar->item(item);
    QVERIFY(action);
    QVERIFY(app.ServesMenuItem(item));

    FrontWindow front;
    for (QWidget *window : {static_cast<QWidget *>(nullptr), static_cast<QWidget *>(&front)}) {
        bar->pinFrontWindow(window);
        QCOMPARE(bar->frontWindow(), window);
        bar->updateEnabling();
        QVERIFY(action->isEnabled());
        QCOMPARE(bar->item(QStringLiteral("FileSave"))->isEnabled(), window != nullptr);
    }

    // Dispatching a web item records exactly one OpenUrl request carrying the expected page, and
    // nothing else.
    if (!url.isEmpty()) {
        QVERIFY(bar->dispatch(item));
        QCOMPARE(dialogs->requests().size(), 1);
        QCOMPARE(dialogs->requests()[0].kind, Dialogs::Request::OpenUrl);
        QCOMPARE(dialogs->requests()[0].text, url);
    }
    // Undoes the setup and releases the menu bar singleton, so the next row gets a fresh one.
    bar->pinFrontWindow(nullptr);
    bar->setApplicationClient(nullptr);
    ChooserMenuBar::release();
}

QM_TEST_MAIN(StartupTest)
#include "tst_startup.moc"
