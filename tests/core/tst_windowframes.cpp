#include "core/Dialogs.h"
#include "core/MenuBar.h"
#include "core/Placement.h"
#include "support/EveryWindow.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QScreen>
#include <array>

// CTest runs this on a laptop's 1366 x 768 screen less a 28-pixel panel
// (data/laptop-screen.json); run by hand it uses the platform's own screen.

namespace {

QString groupFile() {
    const QString path = QDir(QmTest::homeFolder()).filePath(QStringLiteral("group.xml"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("<root><character><name>A</name><campaign>C</campaign></character></root>");
    return path;
}

QString describe(const QRect &r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestWindowFrames : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QmTest::useFreshDatabase(); }
    void cleanup() { ChooserMenuBar::instance()->pinFrontWindow(nullptr); }

    void fitOnScreen_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("fitted");
        const QMargins openbox(1, 20, 1, 5);
        const QSize laptop(1366, 768);
        QTest::newRow("fits") << QSize(700, 744) << QSize(700, 369) << openbox << QSize(1600, 1200)
                              << QSize(700, 744);
        // The chooser on a laptop: its frame one pixel too tall.
        QTest::newRow("frame too tall")
            << QSize(700, 744) << QSize(700, 369) << openbox << laptop << QSize(700, 743);
        QTest::newRow("below a panel")
            << QSize(700, 744) << QSize(700, 369) << openbox << QSize(1366, 740) << QSize(700, 715);
        QTest::newRow("frame not known yet")
            << QSize(700, 744) << QSize(700, 369) << QMargins() << laptop << QSize(700, 744);
        QTest::newRow("too wide and too tall")
            << QSize(1050, 1116) << QSize(64, 64) << openbox << QSize(1024, 600) << QSize(1022, 575);
        // Never below its minimum.
        QTest::newRow("minimum larger than the screen")
            << QSize(800, 900) << QSize(800, 900) << openbox << QSize(640, 480) << QSize(800, 900);
    }
    void fitOnScreen() {
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(QMargins, frame);
        QFETCH(QSize, available);
        QFETCH(QSize, fitted);
        QCOMPARE(FitOnScreen(size, minimum, frame, available), fitted);
    }

    void everyWindowStaysOnTheScreen_data() { QmTest::addEveryWindowRows(); }
    void everyWindowStaysOnTheScreen() {
        QFETCH(int, window);
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(groupFile()); // only the group import asks
        QPointer<QWidget> made = QmTest::everyWindow()[window].second();
        QVERIFY(made);
        made->show();
        QVERIFY(QTest::qWaitForWindowExposed(made, QmTest::HangGuardMs));
        QCoreApplication::processEvents();
        const QRect available = made->screen()->availableGeometry();
        const QRect frame = made->frameGeometry();
        delete made;
        QVERIFY2(available.contains(frame),
                 qPrintable(QStringLiteral("frame %1 on %2").arg(describe(frame), describe(available))));
    }

    // The buttons a window asks the window manager for: close and minimise,
    // a maximise button on the data entry window alone, none on the
    // progress window and the windows without a frame.
    void titleBarButtons_data() { QmTest::addEveryWindowRows(); }
    void titleBarButtons() {
        QFETCH(int, window);
        const QMap<QString, std::array<bool, 3>> exceptions{
            {QStringLiteral("data entry"), {true, true, true}},
            {QStringLiteral("progress"), {false, false, false}},
            {QStringLiteral("about"), {false, false, false}},
            {QStringLiteral("update"), {false, false, false}},
        };
        const auto [minimise, maximise, close] =
            exceptions.value(QString::fromLatin1(QTest::currentDataTag()), {true, false, true});
        Dialogs::ScriptedScope dialogs;
        QPointer<QWidget> made = QmTest::everyWindow()[window].second();
        QVERIFY(made);
        const Qt::WindowFlags flags = made->windowFlags();
        delete made;
        const bool framed = !flags.testFlag(Qt::FramelessWindowHint);
        QCOMPARE(framed && flags.testFlag(Qt::WindowMinimizeButtonHint), minimise);
        QCOMPARE(framed && flags.testFlag(Qt::WindowMaximizeButtonHint), maximise);
        QCOMPARE(framed && flags.testFlag(Qt::WindowCloseButtonHint), close);
        QVERIFY(!flags.testFlag(Qt::WindowFullscreenButtonHint));
    }
};

QM_TEST_MAIN(TestWindowFrames)
#include "tst_windowframes.moc"
