#include "core/Dialogs.h"
#include "core/FileTypes.h"
#include "core/Paths.h"
#include "core/Placement.h"
#include "support/TestMain.h"

#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void scriptedDialogsAnswerFromTheQueue() {
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(QStringLiteral("Yes"));
        dialogs->queue(QStringLiteral("/tmp/a.xml"));
        QCOMPARE(Dialogs::confirm(nullptr, QStringLiteral("Sure?"), QStringLiteral("Really."),
                                  {QStringLiteral("Yes"), QStringLiteral("No")}),
                 QStringLiteral("Yes"));
        QCOMPARE(Dialogs::openFile(nullptr, QStringLiteral("XML Document")), QStringLiteral("/tmp/a.xml"));
        // Unscripted questions get the cancelling answer.
        QCOMPARE(Dialogs::confirm(nullptr, QStringLiteral("Again?"), {},
                                  {QStringLiteral("Delete"), QStringLiteral("Cancel")}),
                 QStringLiteral("Cancel"));
        QVERIFY(
            Dialogs::saveFile(nullptr, QStringLiteral("XML Document"), QStringLiteral("x.xml")).isEmpty());
        QVERIFY(!Dialogs::pickColor(nullptr, Qt::red).isValid());
        QVERIFY(Dialogs::openUrl(QUrl(QStringLiteral("https://example.org/"))));
        const auto &r = dialogs->requests();
        QCOMPARE(r.size(), 6);
        QCOMPARE(r[0].explanation, QStringLiteral("Really."));
        QCOMPARE(r[1].fileTypes, QStringLiteral("XML Document"));
        QCOMPARE(r[3].suggestedName, QStringLiteral("x.xml"));
        QCOMPARE(r[5].kind, Dialogs::Request::OpenUrl);
        QCOMPARE(r[5].text, QStringLiteral("https://example.org/"));
    }

    void fileTypes() {
        DocumentFileTypes();
        ImageFileTypes();
        DocumentFileTypes(); // registering again adds nothing
        QCOMPARE(FileTypes::all().size(), 7);
        QCOMPARE(XMLDocumentType().name, QStringLiteral("XML Document"));
        QVERIFY(XMLDocumentType().macType.isEmpty() && XMLDocumentType().macCreator.isEmpty());
        QCOMPARE(FileTypes::find(QStringLiteral("text/html"))->macCreator, QStringLiteral("????"));
        QCOMPARE(FileTypes::find(QStringLiteral("image/tiff"))->macCreator, QStringLiteral("????"));
        // One caller names "XSL StyleSheet": names match without regard to case.
        QVERIFY(FileTypes::find(QStringLiteral("XSL StyleSheet")));
        for (const char *ext :
             {"a.jfif", "a.jpe", "a.jpeg", "a.JPG", "b.jfx", "b.tif", "b.tiff", "c.png", "d.gif"})
            QVERIFY2(FileTypes::admits(ImageTypesFilter(), QString::fromLatin1(ext)), ext);
        QVERIFY(!FileTypes::admits(ImageTypesFilter(), QStringLiteral("e.bmp")));
        QVERIFY(!FileTypes::admits(ImageTypesFilter(), QStringLiteral("noext")));
        QCOMPARE(FileTypes::nameFilters(QStringLiteral("XML Document")),
                 QStringLiteral("XML Document (*.xml)"));
        QCOMPARE(FileTypes::nameFilters(QStringLiteral("text/html")),
                 QStringLiteral("text/html (*.htm *.html)"));
    }

    void placementKeepsDistancesToLockedEdges() {
        QWidget surface;
        surface.resize(700, 725);
        ControlPlacer placer(&surface, QSize(700, 725));
        auto *fixed = placer.place(new QLabel, 20, 5, 40, 23);
        auto *wide = placer.place(new QLabel, 0, 35, 700, 2, LockLeft | LockTop | LockRight);
        auto *all = placer.place(new QLabel, 20, 131, 660, 391, LockAll);
        auto *right = placer.place(new QLabel, 290, 73, 390, 55, LockTop | LockRight);
        auto *bottom = placer.place(new QLabel, 40, 568, 138, 80, LockLeft | LockBottom);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        surface.resize(900, 525);
        QCOMPARE(fixed->geometry(), QRect(20, 5, 40, 23));
        QCOMPARE(wide->geometry(), QRect(0, 35, 900, 2));
        QCOMPARE(all->geometry(), QRect(20, 131, 860, 191));
        QCOMPARE(right->geometry(), QRect(490, 73, 390, 55));
        QCOMPARE(bottom->geometry(), QRect(40, 368, 138, 80));
        surface.resize(700, 725);
        QCOMPARE(all->geometry(), QRect(20, 131, 660, 391));
    }

    void contentSizeLeavesRoomForTheMenuBar() {
        QMainWindow window;
        auto *content = new QWidget;
        window.setCentralWidget(content);
        window.menuBar()->addMenu(QStringLiteral("File"));
        SetContentSize(&window, content, QSize(700, 725), QSize(700, 350));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(content->size(), QSize(700, 725));
    }

    void privateTemporaryFolder() {
        const QString folder = TemporaryFolder();
        QVERIFY(!folder.isEmpty());
        QCOMPARE(TemporaryFolder(), folder);
        QFileInfo info(folder);
        QCOMPARE(info.permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        const QString a = NewTemporaryFile(QStringLiteral(".html"));
        const QString b = NewTemporaryFile(QStringLiteral(".html"));
        QVERIFY(a != b && QFile::exists(a) && a.endsWith(QStringLiteral(".html")));
        QVERIFY(DatabaseFilePath().startsWith(QmTest::homeFolder()));
        QVERIFY(DatabaseFilePath().endsWith(QStringLiteral("/Quillmoor/qmdatabase.rsd")));
    }
};

QM_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
