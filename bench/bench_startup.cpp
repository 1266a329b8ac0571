// Times the start-up from the application's open event to the chooser shown,
// on a character database of many characters, with the version check
// answered at once by a server in this process; and once more with a server
// that never answers, which the version check's deadline
// (VersionCheckTimeoutMs) cuts. Run: bench_startup [characters [runs]]
// (default 10000 characters, 5 runs).
// bench_startup open [runs] (default 101) times the open event alone on the
// database a first start made, with a bare window for the chooser: the cost
// of opening and checking an existing file, which every start pays.

#include "app/App.h"
#include "app/UpdateCheck.h"
#include "bench/BenchDatabase.h"
#include "chooser/ChooserWindow.h"
#include "core/MenuBar.h"
#include "core/Paths.h"
#include "model/store/CharacterDB.h"
#include "tests/support/VersionServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

// The shipped files the start-up reads, and a version.xml pointing at `server`.
bool prepareApplicationFolder(const QString &folder, const QmTest::VersionServer &server) {
    const QDir shipped(QStringLiteral(QM_RESOURCES_DIR));
    for (const QString &name : shipped.entryList(QDir::Files))
        if (name != QLatin1String("version.xml") &&
            !QFile::copy(shipped.filePath(name), QDir(folder).filePath(name)))
            return false;
    QFile version(QDir(folder).filePath(QStringLiteral("version.xml")));
    return version.open(QIODevice::WriteOnly) && version.write(server.versionFile()) > 0;
}

// One start of the application, and its close: `measure` times the open
// event and what follows it, and returns -1 where the start failed.
template <class F> double started(F measure) {
    App app;
    ChooserMenuBar::instance()->setApplicationClient(&app);
    app.AddMenuHandlers();
    ResetUpdateCheck();
    const double ms = measure(app);
    app.Event_Close();
    ChooserMenuBar::instance()->setApplicationClient(nullptr);
    setCharacterDB(nullptr);
    return ms;
}

// Milliseconds from the open event to the chooser exposed on screen.
double startOnce(bool *listed, int characters) {
    return started([&](App &app) {
        QElapsedTimer t;
        t.start();
        app.Event_Open();
        ChooserWindow *w = ChooserWindow::existing();
        const bool shown = w && QTest::qWaitForWindowExposed(w);
        const double ms = t.nsecsElapsed() / 1e6;
        *listed = shown && w->ChListBox->rowCount() == characters;
        delete w;
        return shown ? ms : -1;
    });
}

// Milliseconds for the open event on the existing database; -1 when it did not open.
double openOnce() {
    return started([](App &app) {
        QElapsedTimer t;
        t.start();
        app.Event_Open();
        const double ms = t.nsecsElapsed() / 1e6;
        const bool opened = !app.quitRequested();
        delete app.ChooserWindow();
        return opened ? ms : -1;
    });
}

int timeOpening(int runs) {
    App::setChooserProvider([] { return new QWidget; });
    if (openOnce() < 0 || !QFileInfo::exists(DatabaseFilePath())) { // the first start makes the file
        std::printf("the first start did not make the database\n");
        return 1;
    }
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = openOnce();
        if (ms < 0) {
            std::printf("run %d: the database was not opened\n", i + 1);
            return 1;
        }
        times << ms;
    }
    std::sort(times.begin(), times.end());
    std::printf("open event on an existing fresh database, %d runs: median %.2f ms (best %.2f, worst %.2f)\n",
                runs, times[times.size() / 2], times.first(), times.last());
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home of its own, so the database is the benchmark's and nobody else's.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication application(argc, argv);
    Xml::initialise();
    WireWindows();

    const bool opening = argc > 1 && qstrcmp(argv[1], "open") == 0;
    const int characters = argc > 1 && !opening ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;

    QmTest::VersionServer server;
    const QString appFolder = QDir(home.path()).filePath(QStringLiteral("app"));
    if (!server.listen(QHostAddress::LocalHost) || !QDir().mkpath(appFolder) ||
        !prepareApplicationFolder(appFolder, server)) {
        std::printf("could not set up the version server or the application folder\n");
        return 1;
    }
    SetApplicationFolder(appFolder);
    if (opening)
        return timeOpening(argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 101);

    {
        QDir().mkpath(DatabaseFolder());
        CharacterDB db(DatabaseFilePath());
        if (!FillBenchDatabase(db, characters)) {
            std::printf("could not fill the database: %s\n", qPrintable(db.errorMessage()));
            return 1;
        }
        db.close();
    }

    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        bool listed = false;
        const double ms = startOnce(&listed, characters);
        if (ms < 0 || !listed) {
            std::printf("run %d: the chooser was not shown with %d characters listed\n", i + 1, characters);
            return 1;
        }
        times << ms;
        std::printf("run %d: %7.1f ms\n", i + 1, ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("%d characters: open event to chooser shown, median %.1f ms (best %.1f, worst %.1f); "
                "version requests served: %d of %d\n",
                characters, times[times.size() / 2], times.first(), times.last(), server.requests, runs);
    const bool served = server.requests == runs;

    server.answering = false;
    bool listed = false;
    const double unanswered = startOnce(&listed, characters);
    std::printf("with a server that never answers: %.1f ms (the deadline: %d ms)\n", unanswered,
                VersionCheckTimeoutMs);
    return served && listed ? 0 : 1;
}
