// One running copy of the program per database: a later start hands over to
// the running copy and quits without touching the database, a crashed copy's
// lock is taken over, and two first starts at once make one database that the
// one remaining copy runs on.

#include "app/App.h"
#include "app/RunningCopy.h"
#include "app/UpdateWindow.h"
#include "core/Dialogs.h"
#include "core/Paths.h"
#include "model/store/CharacterDB.h"
#include "model/store/Schema.h"
#include "support/StandInChooser.h"
#include "support/TestMain.h"
#include "support/VersionServer.h"

#include <QLocalServer>
#include <QLockFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Whether process `pid` has the file at `path` open: the very file on disk,
// not one removed since it was opened.
bool HasOpen(qint64 pid, const QString &path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (!target.isEmpty() && QFile::symLinkTarget(fds.filePath(fd)) == target)
            return true;
    return false;
}

int Count(CharacterDB &db, const QString &sql) {
    auto rows = db.select(sql);
    return rows ? rows->field(QStringLiteral("n")).toInt() : -1;
}

// Generous, for a loaded machine; the waits end as soon as the state is reached.
constexpr int kWaitMs = QmTest::HangGuardMs;

} // namespace

class RunningCopyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void askedWhileOpeningWaitsForTheOpenEvent();
    void laterStartHandsOver_data();
    void laterStartHandsOver();
    void secondCopyHandsOver_data();
    void secondCopyHandsOver();
    void twoFirstStartsMakeOneDatabase();
    void unansweredStartSaysSo_data();
    void unansweredStartSaysSo();

private:
    // A fresh application-data folder for this process and the copies it starts.
    void useDataFolder(const QString &name);
    // The built program, started on the case's folders.
    QProcess *startCopy();
    void verifyCompleteDatabase();

    QmTest::VersionServer m_server;
    QTemporaryDir m_appFolder;
    std::unique_ptr<QTemporaryDir> m_home;
    QList<QProcess *> m_copies;
    QmTest::StandInChooser m_chooser;
};

void RunningCopyTest::initTestCase() {
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
    // The shipped files, with a version.xml that asks this test's server.
    const QDir shipped(QStringLiteral(QM_RESOURCES_DIR));
    for (const QString &name : shipped.entryList(QDir::Files))
        if (name != QLatin1String("version.xml"))
            QVERIFY(QFile::copy(shipped.filePath(name), QDir(m_appFolder.path()).filePath(name)));
    QFile version(QDir(m_appFolder.path()).filePath(QStringLiteral("version.xml")));
    QVERIFY(version.open(QIODevice::WriteOnly));
    version.write(m_server.versionFile());
    version.close();
    SetApplicationFolder(m_appFolder.path());
    qputenv("QUILLMOOR_APPLICATION_FOLDER", m_appFolder.path().toUtf8());
}

void RunningCopyTest::init() {
    m_home =
        std::make_unique<QTemporaryDir>(QDir(QmTest::homeFolder()).filePath(QStringLiteral("caseXXXXXX")));
    QVERIFY(m_home->isValid());
    const QDir home(m_home->path());
    for (const char *sub : {"config", "cache", "runtime", "tmp"})
        QVERIFY(home.mkdir(QString::fromLatin1(sub)));
    QVERIFY(QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("HOME", m_home->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toUtf8());
    qputenv("TMPDIR", home.filePath(QStringLiteral("tmp")).toUtf8());
    useDataFolder(QStringLiteral("data"));

    m_server.requests = 0;
    m_server.beforeAnswer = nullptr;
    m_chooser.install();
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void RunningCopyTest::cleanup() {
    for (QProcess *copy : std::as_const(m_copies)) {
        copy->kill();
        copy->waitForFinished(kWaitMs);
        delete copy;
    }
    m_copies.clear();
    m_chooser.remove();
    delete UpdateWindow::existing();
    setCharacterDB(nullptr);
    m_home.reset();
}

void RunningCopyTest::useDataFolder(const QString &name) {
    const QString data = QDir(m_home->path()).filePath(name);
    QVERIFY(QDir().mkpath(data));
    qputenv("XDG_DATA_HOME", data.toUtf8());
    QCOMPARE(DatabaseFolder(), QDir(data).filePath(QStringLiteral("Quillmoor")));
}

QProcess *RunningCopyTest::startCopy() {
    auto *copy = new QProcess;
    m_copies.append(copy);
    copy->setProgram(QStringLiteral(QM_EXECUTABLE));
    copy->setProcessChannelMode(QProcess::ForwardedChannels);
    copy->start();
    return copy;
}

void RunningCopyTest::verifyCompleteDatabase() {
    CharacterDB db(DatabaseFilePath());
    QVERIFY2(db.connect(), qPrintable(db.errorMessage()));
    QCOMPARE(Count(db, QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE name NOT LIKE "
                                      "'sqlite_autoindex_%'")),
             int(CharacterDatabaseSchema().size()));
    QCOMPARE(Count(db, QStringLiteral("SELECT count(*) AS n FROM GSDefinition")), 1);
    QCOMPARE(Count(db, QStringLiteral("SELECT count(*) AS n FROM ExportXSL")), 2);
}

// A request that comes while the running copy still opens is served once the
// open event is over, so it never shows the chooser before the start would.
void RunningCopyTest::askedWhileOpeningWaitsForTheOpenEvent() {
    RunningCopy::Claim claimed = RunningCopy::Claim::Running;
    int chooserCallsWhenAnswered = -1;
    m_server.beforeAnswer = [&] {
        RunningCopy later(DatabaseFolder());
        claimed = later.claim(kWaitMs);
        chooserCallsWhenAnswered = m_chooser.calls;
    };

    Dialogs::ScriptedScope dialogs;
    App app;
    app.Event_Open();
    QCOMPARE(m_server.requests, 1);
    QCOMPARE(claimed, RunningCopy::Claim::HandedOver);
    QCOMPARE(chooserCallsWhenAnswered, 0);
    QVERIFY(m_chooser.window && m_chooser.window->isVisible());
    QCOMPARE(m_chooser.calls, 1);
    QCOMPARE(dialogs->texts(), QStringList());
}

void RunningCopyTest::laterStartHandsOver_data() {
    QTest::addColumn<bool>("updating");
    QTest::newRow("chooser minimised") << false;
    QTest::newRow("update downloading: its window comes forward, the chooser stays hidden") << true;
}

// The later start, in this process, asks the running one and goes no further;
// the running one brings its window forward.
void RunningCopyTest::laterStartHandsOver() {
    QFETCH(bool, updating);
    Dialogs::ScriptedScope dialogs;
    App running;
    running.Event_Open();
    QVERIFY(m_chooser.window && m_chooser.window->isVisible());
    QPointer<QWidget> behind = m_chooser.window.data();
    if (updating) {
        m_chooser.window->hide();
        behind = UpdateWindow::instance();
    }
    behind->showMinimized();
    CharacterDB *openDatabase = &characterDB();
    const QMap<QString, QByteArray> before = QmTest::folderSnapshot(DatabaseFolder());

    {
        App later;
        later.Event_Open();
        QVERIFY(later.quitRequested());
        // Its quit, posted while no loop runs, would end a later case's wait.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    }
    QVERIFY(behind->isVisible());
    QVERIFY(!behind->isMinimized());
    QCOMPARE(m_chooser.window->isVisible(), !updating);
    QCOMPARE(&characterDB(), openDatabase);
    QVERIFY(characterDB().isConnected());
    QCOMPARE(QmTest::folderSnapshot(DatabaseFolder()), before);
    QCOMPARE(dialogs->texts(), QStringList());
    QCOMPARE(m_server.requests, 1);
}

void RunningCopyTest::secondCopyHandsOver_data() {
    QTest::addColumn<bool>("afterCrash");
    QTest::newRow("copy running") << false;
    QTest::newRow("copy running where a crashed one left its lock") << true;
}

// A second copy started while one runs hands over and exits 0: it makes no
// version request and changes nothing in the database's folder.
void RunningCopyTest::secondCopyHandsOver() {
    QFETCH(bool, afterCrash);
    int requests = 0;
    if (afterCrash) {
        QProcess *crashed = startCopy();
        ++requests; // its start has reached the version check, the chooser next
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requests, requests, kWaitMs);
        QVERIFY(QFileInfo::exists(RunningCopy::lockFilePath(DatabaseFolder())));
        crashed->kill();
        QVERIFY(crashed->waitForFinished(kWaitMs));
        QVERIFY(QFileInfo::exists(RunningCopy::lockFilePath(DatabaseFolder())));
        QVERIFY(QFileInfo::exists(RunningCopy::serverName(DatabaseFolder())));
    }
    QProcess *running = startCopy();
    ++requests;
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests, requests, kWaitMs);
    const QMap<QString, QByteArray> before = QmTest::folderSnapshot(DatabaseFolder());

    QProcess *second = startCopy();
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, kWaitMs);
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QCOMPARE(running->state(), QProcess::Running);
    QCOMPARE(m_server.requests, requests);
    QCOMPARE(QmTest::folderSnapshot(DatabaseFolder()), before);
    QVERIFY(HasOpen(running->processId(), DatabaseFilePath()));
}

// Started at the same moment on an empty folder: one database with its whole
// schema, one copy running on it, the other handed over and gone.
void RunningCopyTest::twoFirstStartsMakeOneDatabase() {
    // The race is a matter of timing: a few rounds, each on a new folder.
    for (int round = 1; round <= 3; ++round) {
        useDataFolder(QStringLiteral("data%1").arg(round));
        QProcess *first = startCopy();
        QProcess *second = startCopy();

        QTRY_VERIFY_WITH_TIMEOUT(
            first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning, kWaitMs);
        QProcess *gone = first->state() == QProcess::NotRunning ? first : second;
        QProcess *running = gone == first ? second : first;
        QCOMPARE(gone->exitStatus(), QProcess::NormalExit);
        QCOMPARE(gone->exitCode(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(m_server.requests, round, kWaitMs);
        QCOMPARE(running->state(), QProcess::Running);
        QCOMPARE(QDir(DatabaseFolder()).entryList({QStringLiteral("*.rsd")}, QDir::Files),
                 QStringList{QStringLiteral("qmdatabase.rsd")});
        verifyCompleteDatabase();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(HasOpen(running->processId(), DatabaseFilePath()));

        running->kill();
        QVERIFY(running->waitForFinished(kWaitMs));
    }
}

void RunningCopyTest::unansweredStartSaysSo_data() {
    QTest::addColumn<bool>("otherRuntime");
    QTest::newRow("started from another runtime folder") << true;
    QTest::newRow("the running copy does not answer") << false;
}

// A later start that cannot reach the running copy tells the user on screen
// (through the dialog seam), quits, and leaves the database alone.
void RunningCopyTest::unansweredStartSaysSo() {
    QFETCH(bool, otherRuntime);
    Dialogs::ScriptedScope dialogs;
    App running;
    QLockFile held(RunningCopy::lockFilePath(DatabaseFolder()));
    QLocalServer silent; // takes the request and never answers
    if (otherRuntime) {
        running.Event_Open();
        QVERIFY(m_chooser.window && m_chooser.window->isVisible());
        const QString runtime = QDir(m_home->path()).filePath(QStringLiteral("runtime2"));
        QVERIFY(QDir().mkdir(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    } else {
        QVERIFY(QDir().mkpath(DatabaseFolder()));
        QVERIFY(held.tryLock(0));
        QVERIFY(silent.listen(RunningCopy::serverName(DatabaseFolder())));
    }
    const QMap<QString, QByteArray> before = QmTest::folderSnapshot(DatabaseFolder());

    {
        App later;
        later.Event_Open();
        QVERIFY(later.quitRequested());
        // Its quit, posted while no loop runs, would end a later case's wait.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    }
    QCOMPARE(dialogs->texts(),
             QStringList{QStringLiteral(
                 "Quillmoor is already running, but it did not answer, so it could not be brought to the "
                 "front.\n\nSwitch to the Quillmoor that is running. If it does not respond, quit it (or end "
                 "it in the system's task manager), then start Quillmoor again.")});
    QCOMPARE(QmTest::folderSnapshot(DatabaseFolder()), before);
    QCOMPARE(m_server.requests, otherRuntime ? 1 : 0);
    if (otherRuntime)
        QVERIFY(characterDB().isConnected());
}

QM_TEST_MAIN(RunningCopyTest)
#include "tst_runningcopy.moc"
