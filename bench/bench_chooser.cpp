// Times the chooser with many characters: the window from creation to
// shown, one search keystroke (query and refill) and a switch of the
// campaign pop-up. Run: bench_chooser [count...] (default 1000 10000 100000).

#include "bench/BenchDatabase.h"
#include "bench/BenchSupport.h"
#include "chooser/ChooserWindow.h"
#include "core/Paths.h"
#include "model/store/CharacterDB.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

// Fills a new database file at `path` with `characters` characters and installs it as the
// program's character database; if filling fails, the new database is dropped and false is
// returned, so the previous one stays installed.
bool fillDatabase(const QString &path, int characters) {
    auto db = std::make_unique<CharacterDB>(path);
    if (!FillBenchDatabase(*db, characters))
        return false;
    setCharacterDB(std::move(db));
    return true;
}

void measure(int characters, const QString &folder) {
    if (!fillDatabase(QDir(folder).filePath(QStringLiteral("bench-%1.rsd").arg(characters)), characters)) {
        std::printf("%d: could not fill the database: %s\n", characters,
                    qPrintable(characterDB().errorMessage()));
        return;
    }
    // The timing covers getting the window instance and showing it until the window is exposed; it
    // is a single run, not a median.
    ChooserWindow *w = nullptr;
    const double shown = timed([&] {
        w = ChooserWindow::instance();
        w->show();
        if (!QTest::qWaitForWindowExposed(w))
            std::printf("the window was not exposed\n");
    });

    // Keystrokes: one that keeps every row (the largest refill), one that narrows.
    QList<double> wide, narrow;
    for (int i = 0; i < 7; ++i) {
        // Clearing first means "H" is always a change from empty and refills every row; "Hero
        // 0001" then narrows from the rows that "H" left.
        w->SearchField->clear();
        wide << timed([&] { w->SearchField->setText(QStringLiteral("H")); });
        narrow << timed([&] { w->SearchField->setText(QStringLiteral("Hero 0001")); });
    }
    w->SearchField->clear();

    w->TabPanel1->setCurrentIndex(1);
    QList<double> popup;
    // Each index is 7 further on than the last, modulo the count: with 5 entries, the indices are
    // 3, 0, 2, 4, 1, 3, 0, so the selection changes on every run.
    for (int i = 0; i < 7; ++i)
        popup << timed([&] { w->CampaignPopup->setCurrentIndex((i * 7 + 3) % w->CampaignPopup->count()); });

    std::printf(
        "%7d characters: shown %7.1f ms | keystroke, all rows %7.1f ms | keystroke, narrowing %6.1f ms | "
        "campaign switch %6.1f ms\n",
        characters, shown, median(wide), median(narrow), median(popup));
    std::fflush(stdout);
    delete w;
}

} // namespace

int main(int argc, char *argv[]) {
    // Without a platform setting, the bench runs offscreen and needs no display; a value that is
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetApplicationFolder(QStringLiteral(QM_RESOURCES_DIR));
    // Every count's database file goes into this one folder, which is removed when main returns.
    QTemporaryDir folder;
    QList<int> counts;
    // An argument that is not a number becomes 0.
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {1000, 10000, 100000};
    for (int n : counts)
        measure(n, folder.path());
    return 0;
}
