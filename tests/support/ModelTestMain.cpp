/*
 * Sets each test program up in a private temporary home before the application object exists, then
 * runs its test functions whole or as one part of a split run chosen by QM_TEST_PART. The other
 * helpers work on a character database: they make one with the schema, run the test's own
 * statements as write operations, and read back its layout and rows as sorted text for comparison.
 * OtherConnection opens the file with plain SQLite beside the program's connection.
 * prepareEnvironment must run first, since every path here is taken from homeFolder().
 */
#include "support/ModelTestMain.h"

#include "model/sheet/SheetWorker.h"
#include "model/store/CharacterDB.h"
#include "model/store/Schema.h"
#include "model/store/WriteTransaction.h"

#include <QDir>
#include <QDirIterator>
#include <QMetaMethod>
#include <QSet>
#include <QTemporaryDir>
#include <memory>
#include <sqlite3.h>
#include <utility>

namespace QmTest {

namespace {
// A function-local static, so the folder lives until the process ends and is then removed with it;
// until prepareEnvironment runs it is null, and homeFolder() gives an empty string.
std::unique_ptr<QTemporaryDir> &home() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

void prepareEnvironment() {
    // A second call replaces the folder, and the old QTemporaryDir is deleted with its contents.
    home() = std::make_unique<QTemporaryDir>();
    const QString root = home()->path();
    for (const char *sub : {"data", "config", "cache", "runtime", "Desktop", "tmp"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QDir(root + QStringLiteral("/runtime")).rmdir(QStringLiteral("."));
    QDir().mkdir(root + QStringLiteral("/runtime"));
    // XDG_RUNTIME_DIR must be readable and writable by its owner only (0700), as the XDG base
    // directory rules ask; Qt warns about any other permissions.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toUtf8());
    qputenv("XDG_DESKTOP_DIR", (root + QStringLiteral("/Desktop")).toUtf8());
    qputenv("TMPDIR", (root + QStringLiteral("/tmp")).toUtf8());
    // Only when unset, so the caller's environment can still choose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The tests lie in a folder of their own, away from the program's.
    SetSheetWorkerProgram(QStringLiteral(QM_SHEET_WORKER));
}

QString homeFolder() {
    return home() ? home()->path() : QString();
}

namespace {
// The test functions of a test object, in their order, as Qt Test finds
// them: private slots without arguments, less set-up and clean-up.
QStringList testFunctions(const QMetaObject &meta) {
    static const QSet<QByteArray> fixtures{"initTestCase", "initTestCase_data", "cleanupTestCase", "init",
                                           "cleanup"};
    QStringList functions;
    for (int i = 0; i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // Qt Test runs only private slots without parameters as test functions; the others are
        // skipped here too.
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0)
            continue;
        const QByteArray name = method.name();
        // A name ending in "_data" is the data table of the function of the same stem, not a test
        // of its own.
        if (!fixtures.contains(name) && !name.endsWith("_data"))
            functions.append(QString::fromLatin1(name));
    }
    return functions;
}
} // namespace

int exec(QObject &tests, int argc, char *argv[]) {
    const QByteArray part = qgetenv("QM_TEST_PART");
    // Any argument means the caller chose functions or options, so the split is not applied and Qt
    // Test handles the command line as usual.
    if (part.isEmpty() || argc > 1)
        return QTest::qExec(&tests, argc, argv);
    const QList<QByteArray> kn = part.split('/');
    bool kRead = false;
    bool nRead = false;
    const int k = kn.value(0).toInt(&kRead);
    const int n = kn.value(1).toInt(&nRead);
    // For example "2/3" gives k 2 and n 3; "0/3", "4/3", "3" and "a/b" are refused with exit code
    // 2.
    if (kn.size() != 2 || !kRead || !nRead || n < 1 || k < 1 || k > n) {
        qCritical("QM_TEST_PART must be k/n with 1 <= k <= n, not %s", part.constData());
        return 2;
    }
    const QStringList functions = testFunctions(*tests.metaObject());
    QStringList arguments{QString::fromLocal8Bit(argv[0])};
    // With k 2, n 3 and seven functions f0 to f6, the indices 1 and 4 are taken: f1 and f4.
    for (qsizetype i = k - 1; i < functions.size(); i += n)
        arguments.append(functions.at(i));
    // Named none, Qt Test would run them all.
    if (arguments.size() == 1) {
        qCritical("QM_TEST_PART %s: the program has only %lld test functions", part.constData(),
                  static_cast<long long>(functions.size()));
        return 2;
    }
    return QTest::qExec(&tests, arguments);
}

bool write(CharacterDB &db, const std::function<bool()> &statements) {
    // A false return is turned into a failed status carrying the connection's last error, which
    // makes WriteWhole roll the operation back.
    const WriteStatus written =
        WriteWhole([&] { return statements() ? StoreStatus() : StoreStatus(db.lastError()); }, db);
    if (!written)
        qWarning("The test's own write failed: %s (%s)", qPrintable(written.error().message),
                 qPrintable(written.error().statement));
    return written.ok();
}

bool createWithSchema(CharacterDB &db) {
    // The schema is only built when the file was made, because && stops at the first false.
    return db.createDatabaseFile() && write(db, [&] { return BuildCharacterSchema(db); });
}

void useFreshDatabase(const QString &fileName) {
    const QString path = QDir(homeFolder()).filePath(fileName);
    // Removed first, since createWithSchema needs a file that does not exist yet.
    QFile::remove(path);
    auto db = std::make_unique<CharacterDB>(path);
    // On failure QVERIFY returns from this function, so the shared connection is left as it was
    // and the new one is destroyed.
    QVERIFY(createWithSchema(*db));
    setCharacterDB(std::move(db));
}

void writeVersionOneDatabase(const QString &path, int version) {
    QFile fixture(QStringLiteral(":/fixtures/character-database-1.sql"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QFile::remove(path);
    OtherConnection writer(path, QStringLiteral("BEGIN;\n") + QString::fromUtf8(fixture.readAll()) +
                                     QStringLiteral("\nPRAGMA user_version = %1;\nCOMMIT;").arg(version));
    QVERIFY2(writer.ok(), qPrintable(writer.error()));
}

OtherConnection::OtherConnection(const QString &path, const QString &statements) {
    // The error text is read from the handle before end() closes it.
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        end();
        return;
    }
    char *error = nullptr;
    // sqlite3_exec stops at the first failing statement; the ones before it stay in the open
    // transaction until end().
    if (sqlite3_exec(m_db, statements.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        m_error = QString::fromUtf8(error ? error : "failed");
    sqlite3_free(error);
}

void OtherConnection::end() {
    // Closing rolls back what is open.
    sqlite3_close_v2(std::exchange(m_db, nullptr));
}

QStringList schemaLayout(CharacterDB &db) {
    QStringList out;
    const auto add = [&](const QStringView *cells, int count) {
        QStringList row;
        for (int i = 0; i < count; ++i)
            row.append(cells[i].toString());
        out.append(row.join(QLatin1Char('|')));
    };
    // Columns are ordered by name, not by position, and index columns by seqno; if the first query
    // fails the second is not run, and either failure appends one "unreadable:" line.
    if (!db.selectTexts(
            QStringLiteral("SELECT m.name, c.name, c.type, c.\"notnull\", ifnull(c.dflt_value, 'none'), "
                           "c.pk FROM sqlite_master m, pragma_table_info(m.name) c "
                           "WHERE m.type = 'table' ORDER BY m.name, c.name"),
            {}, add) ||
        !db.selectTexts(QStringLiteral("SELECT m.name, m.tbl_name, (SELECT group_concat(name) FROM (SELECT "
                                       "name FROM pragma_index_info(m.name) ORDER BY seqno)) "
                                       "FROM sqlite_master m WHERE m.type = 'index' ORDER BY m.name"),
                        {}, add))
        out.append(QStringLiteral("unreadable: ") + db.errorMessage());
    return out;
}

QStringList newDatabaseLayout() {
    // The database lives in a temporary folder inside the test home, and it is closed before that
    // folder is removed at the end of the scope.
    QTemporaryDir folder(QDir(homeFolder()).filePath(QStringLiteral("layoutXXXXXX")));
    CharacterDB db(folder.filePath(QStringLiteral("new.rsd")));
    if (!createWithSchema(db))
        return {QStringLiteral("not built: ") + db.errorMessage()};
    QStringList layout = schemaLayout(db);
    db.close();
    return layout;
}

void storeCoreData(const QString &name, const QString &campaign) {
    // Fixed dates keep rows equal from one run to the next, so they compare as text.
    run(QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign, CreationDate, ModifiedDate) "
                       "VALUES (?1, ?2, '2020-01-01 00:00:00', '2020-01-01 00:00:00')"),
        {name, campaign});
}

void run(const QString &sql, const QVariantList &params) {
    CharacterDB &db = characterDB();
    QVERIFY(write(db, [&] { return db.execute(sql, params); }));
}

QStringList column(const QString &sql, const QVariantList &params) {
    QStringList out;
    // The select's result is not checked: a failing query gives an empty list.
    characterDB().selectTexts(sql, params,
                              [&](const QStringView *cells, int) { out.append(cells[0].toString()); });
    return out;
}

QStringList tableRows(const QStringList &tables) {
    QStringList rows;
    for (const QString &table : tables) {
        auto records = characterDB().select(QStringLiteral("SELECT * FROM ") + table);
        // A table whose select fails gives a null result and adds no rows.
        for (; records && !records->eof(); records->moveNext()) {
            QStringList fields{table};
            for (const QString &name : records->columns()) {
                const QVariant value = records->field(name);
                fields.append(!value.isValid() ? QStringLiteral("NULL")
                              : value.metaType().id() == QMetaType::QByteArray
                                  ? QString::fromLatin1(value.toByteArray().toHex())
                                  : value.toString());
            }
            rows.append(fields.join(QLatin1Char('|')));
        }
    }
    // Sorted, so the order in which the database returns rows makes no difference.
    rows.sort();
    return rows;
}

QMap<QString, QByteArray> folderSnapshot(const QString &root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(root).relativeFilePath(info.filePath());
        // Links are tested first because isDir() follows the link, which would record a link to a
        // folder as "folder".
        if (info.isSymLink())
            out[name] = "link:" + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            out[name] = "folder";
        else {
            QFile file(info.filePath());
            // A file that cannot be opened is recorded as "unreadable" instead of being left out
            // of the map.
            out[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        }
    }
    return out;
}

} // namespace QmTest
