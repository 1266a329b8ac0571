#pragma once

// Every test program runs in its own temporary home: XDG data, config,
// cache and runtime folders, desktop and temporary folder, so that nothing
// it does touches the user's files or another test's. This part needs the
// model library only; TestMain.h adds what window tests need.

#include "model/store/WriteTransaction.h"

#include <QGuiApplication>
#include <QMap>
#include <QString>
#include <QTest>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/resource.h>

struct sqlite3;

namespace QmTest {

// Called before the application object exists.
void prepareEnvironment();
// The test's private home folder.
QString homeFolder();

// Runs the test functions of `tests` as QTest::qExec does. A long test
// program runs in parts beside the other tests (tests/CMakeLists.txt): with
// QM_TEST_PART=k/n in its environment and no functions named on its command
// line, it runs every n-th of its test functions from the k-th.
int exec(QObject &tests, int argc, char *argv[]);

// Statements of the test's own on `db` (setting up rows, say), run as one
// write operation (WriteWhole): committed when `statements` returns true,
// else rolled back, with the error as a warning. Whether they were stored.
bool write(CharacterDB &db, const std::function<bool()> &statements);
// One store write, run as the program runs every write: as a write
// operation of its own (WriteWhole on the shared connection). Returns what
// the store returned.
template <typename Write> auto inWrite(Write write) -> decltype(write()) {
    std::optional<decltype(write())> out;
    WriteWhole([&]() -> WriteStatus {
        out.emplace(write());
        return StoreStatus(*out);
    });
    return std::move(*out);
}
// Makes the file of `db`, which must not exist, with the schema (and no
// seed rows); whether that succeeded.
bool createWithSchema(CharacterDB &db);
// A fresh character database with the schema (and no seed rows) in a new
// file of the test's home, installed as the shared connection.
void useFreshDatabase(const QString &fileName = QStringLiteral("test.rsd"));
// A CoreData row for the pair: the character windows store nothing for a
// character without one.
void storeCoreData(const QString &name, const QString &campaign);
// One statement on the shared database, committed.
void run(const QString &sql, const QVariantList &params = {});
// The first cell of each row a select gives, as text.
QStringList column(const QString &sql, const QVariantList &params = {});
// Every row of the tables as "table|value|...", NULL as "NULL" and blobs
// in hex, sorted: what a comparison before and after a write needs.
QStringList tableRows(const QStringList &tables);

// A character database of layout version 1 as the first release wrote it,
// with one character in every table (tests/data/character-database-1.sql),
// written to a new file at `path` with `version` as its layout version
// (0: a file that names none).
void writeVersionOneDatabase(const QString &path, int version = 1);
// A database's layout: each table's columns (name, type, NOT NULL, default
// and key) and each index with its columns, in name order, so that a file
// brought up to date compares with a new one whatever order ALTER TABLE
// gave its columns.
QStringList schemaLayout(CharacterDB &db);
// The layout of a new database of this version.
QStringList newDatabaseLayout();

// Another program's connection to a database file (made when missing),
// with SQLite alone, as a database browser's would be. `statements` run at once (a transaction
// begun, so that it holds the file's lock) and stay in force until end(),
// or until it goes, which rolls back whatever they left open.
class OtherConnection {
public:
    OtherConnection(const QString &path, const QString &statements);
    ~OtherConnection() { end(); }
    OtherConnection(const OtherConnection &) = delete;
    OtherConnection &operator=(const OtherConnection &) = delete;

    // Whether the statements ran; else why not.
    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    void end();

private:
    sqlite3 *m_db = nullptr;
    QString m_error;
};

// While it lives, files of this process may not grow past `bytes`: a write
// beyond fails partway, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

// The largest this process has been, in kB.
inline long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Built with AddressSanitizer (g++ says so one way, clang another).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool Sanitized = true;
#elif defined(__has_feature)
inline constexpr bool Sanitized = __has_feature(address_sanitizer);
#else
inline constexpr bool Sanitized = false;
#endif

// AddressSanitizer holds freed memory back for a while: there the peak says
// nothing of what a step held.
inline constexpr bool PeakTells = !Sanitized;

// How much this process grows while one of these lives, in kB: the most it
// holds (its high-water mark, set back to what it holds at the start) less
// what it held at the start. Where the mark cannot be set back, the growth
// past the largest the process has been.
class PeakGrowth {
public:
    PeakGrowth() {
        QFile marks(QStringLiteral("/proc/self/clear_refs"));
        m_reset = marks.open(QIODevice::WriteOnly) && marks.write("5") == 1 && marks.flush();
        m_start = m_reset ? status("VmRSS:") : peakKilobytes();
    }
    long kilobytes() const { return (m_reset ? status("VmHWM:") : peakKilobytes()) - m_start; }

private:
    static long status(const char *field) {
        QFile file(QStringLiteral("/proc/self/status"));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (line.startsWith(field))
                    return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLong();
        return 0;
    }

    bool m_reset = false;
    long m_start = 0;
};

// How long a test waits for a state the program signals, or lets it work,
// before it takes it for a hang or a blow-up: a minute, four in the
// instrumented build, which runs the program several times slower. Never a
// speed: a machine may be slow or busy, and the benchmarks (bench/) hold
// the speeds.
inline constexpr int HangGuardMs = Sanitized ? 4 * 60000 : 60000;

// Every entry under `root`, by path relative to it: files by content,
// folders and links by kind.
QMap<QString, QByteArray> folderSnapshot(const QString &root);

} // namespace QmTest

// A test of the model: a GUI application object (styled text needs fonts)
// on the offscreen platform, no window library.
#define QM_MODEL_TEST_MAIN(TestObject)                                                                       \
    int main(int argc, char *argv[]) {                                                                       \
        QmTest::prepareEnvironment();                                                                        \
        QGuiApplication app(argc, argv);                                                                     \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QmTest::exec(tc, argc, argv);                                                                 \
    }
