/*
 * Tests the application's small windows and the helpers behind its web pages: the about,
 * what's-new, progress and update windows, the database clean-up action, the release-notes page
 * built from an update document, and HtmlView's navigation and local-resource rules. Window cases
 * open windows through the one App's actions and read them back by type with openWindows. HtmlView
 * cases load a page and then wait, bounded by the hang guard, for its load, script or text
 * callbacks. Dialogs go through a scripted scope that records each request instead of showing it,
 * and cleanup deletes the windows a case left so later window counts start again.
 */
#include "app/AboutWindow.h"
#include "app/App.h"
#include "app/UpdateCheck.h"
#include "app/UpdateWindow.h"
#include "app/Version.h"
#include "app/WhatsNewWindow.h"
#include "core/Dialogs.h"
#include "core/HtmlView.h"
#include "core/MenuBar.h"
#include "core/Paths.h"
#include "core/ProgressWindow.h"
#include "model/document/WriteOperations.h"
#include "model/store/CharacterDB.h"
#include "model/store/ImageStore.h"
#include "support/TestMain.h"

#include <optional>

#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>

namespace {

// The fixed head and tail that ReleaseNotesPage must wrap around the article body;
// releaseNotesPage compares whole strings, so any change to the page builder's framing has to be
// made here too.
const QString PageHead = QStringLiteral(
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head><body>");
const QString PageTail = QStringLiteral("</body></html>");
// The span style expected for the unavailable-version text; the "own font" row shows the same
// property order filled with its run's values and a bold weight appended at the end.
const QString PlainStyle =
    QStringLiteral("white-space:pre-wrap;font-family:'System', sans-serif;color:#000000;font-size:12px;");

// Only visible top-level widgets of type W are collected, so a hidden or deleted window is not
// counted and a size of 1 means exactly one such window is on screen.
template <class W> QList<W *> openWindows() {
    QList<W *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<W *>(w); window && window->isVisible())
            found.append(window);
    return found;
}

// Reads the count through the "n" alias of the current database; a failed select gives -1, which
// no case expects, so it shows up as a mismatch rather than a crash.
qint64 count(const QString &table) {
    auto rs = characterDB().select(QStringLiteral("SELECT count(*) AS n FROM ") + table);
    return rs ? rs->field(QStringLiteral("n")).toLongLong() : -1;
}

// A loopback server that only counts the connections it gets.
class CountingServer : public QTcpServer {
public:
    // The system picks a free loopback port; pages are pointed at it through serverPort.
    CountingServer() { listen(QHostAddress::LocalHost); }
    int connections = 0;

protected:
    // Each connection is counted, then closed at once without reading, so a request made to it
    // ends quickly instead of holding a page load open.
    void incomingConnection(qintptr handle) override {
        ++connections;
        QTcpSocket socket;
        socket.setSocketDescriptor(handle);
        socket.close();
    }
};

} // namespace

// One App serves every case; the windows its actions open are top-level widgets that outlive the
// case unless cleanup deletes them.
class TestSmallWindows : public QObject {
    Q_OBJECT

    App m_app;

private slots:
    // Deletes the about, what's-new and progress windows left open, drops the front window that
    // whatsNewWindow pins on the menu bar, and resets the update check state.
    void cleanup() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<AboutWindow *>(w) || qobject_cast<WhatsNewWindow *>(w) ||
                qobject_cast<ProgressWindow *>(w))
                delete w;
        ChooserMenuBar::instance()->pinFrontWindow(nullptr);
        ResetUpdateCheck();
    }

    void aboutWindowShowsTheVersionAndClosesOnAClick() {
        // The action runs twice: the second call must bring the same instance forward rather than
        // open another, as the single visible window and the unchanged instance pointer show.
        QVERIFY(m_app._HelpAbout_Action());
        QPointer<AboutWindow> about = AboutWindow::instance();
        QVERIFY(m_app._HelpAbout_Action());
        QCOMPARE(openWindows<AboutWindow>().size(), 1);
        QCOMPARE(AboutWindow::instance(), about.data());
        QCOMPARE(about->objectName(), QStringLiteral("AboutWindow"));
        QCOMPARE(about->windowTitle(), QStringLiteral("About"));
        // The size and geometries are exact pixel values of the laid-out window, so any layout
        // change must update them.
        QCOMPARE(about->size(), QSize(488, 290));
        QVERIFY(about->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(about->VersionText()->text(), QString::fromLatin1(QM::LongVersion));
        QCOMPARE(about->VersionText()->geometry(), QRect(268, 139, 200, 20));
        QCOMPARE(about->Canvas1()->geometry(), QRect(20, 14, 236, 256));
        QVERIFY(about->Canvas1()->pixmap().width() > 0);
        const QStringList lines = about->Label1()->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("Quillmoor"));
        QCOMPARE(lines.last(), QStringLiteral("This application utilizes SQLite."));
        QCOMPARE(about->Label2()->font().pointSize(), 10);

        // The click should close and delete the window; the QPointer turns null only on deletion,
        // which QTRY waits for, and the next action must then build a new instance that shows the
        // version again.
        QTest::mouseClick(about->Label1(), Qt::LeftButton); // a click on a label reaches the window
        QTRY_VERIFY_WITH_TIMEOUT(!about, QmTest::HangGuardMs);
        QVERIFY(m_app._HelpAbout_Action());
        QCOMPARE(openWindows<AboutWindow>().size(), 1);
        QCOMPARE(AboutWindow::instance()->VersionText()->text(), QString::fromLatin1(QM::LongVersion));
    }

    // Windows without a frame are placed by nobody else: they open centred.
    void framelessWindowsOpenCentred_data() {
        // true builds an AboutWindow, false an UpdateWindow; both must be frameless.
        QTest::addColumn<bool>("about");
        QTest::newRow("about") << true;
        QTest::newRow("update") << false;
    }
    void framelessWindowsOpenCentred() {
        QFETCH(bool, about);
        // The window is only constructed, never shown, so its geometry must already be centred
        // when it is built.
        std::unique_ptr<QWidget> window(about ? static_cast<QWidget *>(new AboutWindow) : new UpdateWindow);
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        const QPoint screen = window->screen()->availableGeometry().center();
        const QPoint centre = window->geometry().center();
        // Up to two pixels of Manhattan distance are allowed: a centre at (641, 400) against a
        // screen centre of (640, 399) still passes, leaving room for integer rounding of odd
        // sizes.
        QVERIFY2((centre - screen).manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2 for %3,%4")
                                                                          .arg(centre.x())
                                                                          .arg(centre.y())
                                                                          .arg(screen.x())
                                                                          .arg(screen.y())));
    }

    void progressWindowLayout() {
        // A default-built window is checked: placeholder information text, a bar from 0 to 100
        // standing at 0, and application modality.
        ProgressWindow progress;
        QCOMPARE(progress.objectName(), QStringLiteral("ProgressWindow"));
        QCOMPARE(progress.windowTitle(), QStringLiteral("Progress"));
        QCOMPARE(progress.size(), QSize(403, 98));
        QCOMPARE(progress.windowModality(), Qt::ApplicationModal);
        QCOMPARE(progress.InformationLabel()->text(), QStringLiteral("Information"));
        QCOMPARE(progress.InformationLabel()->geometry(), QRect(20, 14, 363, 20));
        QCOMPARE(progress.ProgressBar1()->geometry(), QRect(20, 58, 363, 20));
        QCOMPARE(progress.ProgressBar1()->maximum(), 100);
        QCOMPARE(progress.ProgressBar1()->value(), 0);
    }

    // Many deleted pictures leave free pages that the clean-up gives back.
    void cleanUpShrinksTheFileAndKeepsEveryRow() {
        // Forty pictures of 64 KiB, each filled with random 32-bit words (65536 / 4 = 16384 of
        // them), give the file many pages; the delete then keeps only title "0", so most of those
        // pages become free.
        QmTest::useFreshDatabase(QStringLiteral("cleanup.rsd"));
        CharacterDB &db = characterDB();
        for (int i = 0; i < 40; ++i) {
            QByteArray blob(64 * 1024, '\0');
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(blob.data()), blob.size() / 4);
            QVERIFY(QmTest::inWrite([&] {
                return ImageStore(db).insert({.name = QStringLiteral("Ann"), .campaign = QStringLiteral("C")},
                                             QString::number(i), false, blob);
            }));
        }
        // The CoreData row gives a second table whose single row must also survive the clean-up.
        QmTest::run(QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign) VALUES ('Ann', 'C')"));
        QmTest::run(QStringLiteral("DELETE FROM Images WHERE Title <> '0'"));
        // Measured after the delete, when the freed pages are still part of the file.
        const qint64 before = QFileInfo(db.databaseFile()).size();

        Dialogs::ScriptedScope dialogs;
        // The second run meets a file already shrunk; it must still succeed with no dialog, no
        // open transaction, and its progress window gone.
        for (int run = 0; run < 2; ++run) { // the second has nothing left to reclaim
            QVERIFY(m_app._FileCleanUpDatabase_Action());
            QVERIFY(dialogs->requests().isEmpty());
            QVERIFY(!db.inTransaction());
            QTRY_VERIFY_WITH_TIMEOUT(openWindows<ProgressWindow>().isEmpty(), QmTest::HangGuardMs);
        }
        // One picture of forty remains, so the file must fall below a quarter of its size: from
        // about 2.6 MB, for example, to well under 650 KB; the message shows both sizes.
        QVERIFY2(QFileInfo(db.databaseFile()).size() < before / 4,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(QFileInfo(db.databaseFile()).size())));
        QCOMPARE(count(QStringLiteral("Images")), 1);
        QCOMPARE(count(QStringLiteral("CoreData")), 1);
    }

    // VACUUM refuses to run inside an open transaction (one that a failed
    // rollback left): reported, rolled back, and the progress window goes
    // all the same.
    void failedCleanUpIsReported() {
        QmTest::useFreshDatabase(QStringLiteral("failing.rsd"));
        CharacterDB &db = characterDB();
        // With COMMIT and ROLLBACK both made to fail, StoreCoreData fails and leaves its
        // transaction open, which is the state the clean-up then has to meet.
        db.setFaultPoint(QRegularExpression(QStringLiteral("^(COMMIT|ROLLBACK)\\b")));
        QVERIFY(!StoreCoreData(
            {.name = QStringLiteral("Bo"), .campaign = QStringLiteral("C"), .created = {}, .modified = {}}));
        db.setFaultPoint({});
        QVERIFY(db.inTransaction());

        Dialogs::ScriptedScope dialogs;
        QString shownWhileAsking;
        // Runs while the error is being asked, so it captures what the progress window shows at
        // that moment; a maximum of 0 puts a QProgressBar into its busy display.
        dialogs->onRequest = [&](const Dialogs::Request &) {
            for (ProgressWindow *w : openWindows<ProgressWindow>())
                shownWhileAsking = w->InformationLabel()->text() +
                                   QStringLiteral(" max %1").arg(w->ProgressBar1()->maximum());
        };
        QVERIFY(m_app._FileCleanUpDatabase_Action());
        QCOMPARE(dialogs->requests().size(), 1);
        QVERIFY(dialogs->requests().first().text.startsWith(QStringLiteral("Database Error: ")));
        QCOMPARE(shownWhileAsking, QStringLiteral("Rebuilding tables. Please wait... max 0"));
        QTRY_VERIFY_WITH_TIMEOUT(openWindows<ProgressWindow>().isEmpty(), QmTest::HangGuardMs);
        // The clean-up rolled back the leftover transaction, so the row StoreCoreData tried to
        // write is gone and CoreData is empty.
        QVERIFY(!db.inTransaction());
        QCOMPARE(count(QStringLiteral("CoreData")), 0);
    }

    void releaseNotesPage_data() {
        // A null string stands for passing no document at all (std::nullopt), which must read like
        // the fallback document.
        QTest::addColumn<QString>("updateDoc"); // null: no document at all
        QTest::addColumn<QString>("body");
        QTest::newRow("no document") << QString()
                                     << "<article title=\"reference\"><span style=\"" + PlainStyle +
                                            "\">Version file is unavailable.</span></article>";
        QTest::newRow("fallback") << UnavailableUpdateDocument
                                  << "<article title=\"reference\"><span style=\"" + PlainStyle +
                                         "\">Version file is unavailable.</span></article>";
        // A document with a version but no sr runs yields an empty, self-closing article.
        QTest::newRow("no runs") << "<update><version>2.0.0</version></update>"
                                 << "<article title=\"reference\"/>";
        // The run's f, s, b="t" and c attributes become font family, pixel size, bold weight and
        // colour, and the escaped text stays escaped in the page.
        QTest::newRow("own font and size, text escaped")
            << "<update><sr f=\"Georgia\" s=\"14\" b=\"t\" c=\"#FF0000\">a &lt;b&gt; &amp; c</sr></update>"
            << "<article title=\"reference\"><span style=\"white-space:pre-wrap;font-family:'Georgia', "
               "sans-serif;color:#FF0000;font-size:14px;font-weight:bold;\">a &lt;b&gt; &amp; "
               "c</span></article>";
    }
    void releaseNotesPage() {
        QFETCH(QString, updateDoc);
        QFETCH(QString, body);
        std::optional<XmlDocument> doc;
        if (!updateDoc.isNull())
            doc = XmlDocument::parse(updateDoc);
        // The whole page is compared, framing included, so both wrapper and body must match
        // exactly.
        QCOMPARE(ReleaseNotesPage(doc), PageHead + body + PageTail);
    }

    void releaseNotesBaseFile() {
        // The base name is "qmr" followed by the long version, placed in the temporary folder.
        const QString base = ReleaseNotesBaseFile();
        QCOMPARE(QFileInfo(base).fileName(), QStringLiteral("qmr") + QString::fromLatin1(QM::LongVersion));
        QCOMPARE(QFileInfo(base).absolutePath(), QFileInfo(TemporaryFolder()).absoluteFilePath());
    }

    void navigation_data() {
        using P = QWebEnginePage;
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("mainFrame");
        // The address the view is waiting for; an empty one means nothing was asked for.
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("decision");
        const QString page = QStringLiteral("file:///tmp/q/page.html");
        const int load = int(HtmlNavigation::Load), browser = int(HtmlNavigation::Browser),
                  refuse = int(HtmlNavigation::Refuse);
        QTest::newRow("own file") << page << int(P::NavigationTypeTyped) << true << page << load;
        // The expected address matches although its host differs in case, while the request number
        // in the path must match exactly: the next row's earlier request 2 is refused when 3 is
        // expected.
        QTest::newRow("own page served") << "qmpage://view1/3/page.html" << int(P::NavigationTypeTyped)
                                         << true << "qmpage://VIEW1/3/page.html" << load;
        QTest::newRow("an earlier request of the same file")
            << "qmpage://view1/2/page.html" << int(P::NavigationTypeTyped) << true
            << "qmpage://view1/3/page.html" << refuse;
        QTest::newRow("another file of the request")
            << "qmpage://view1/3/other.html" << int(P::NavigationTypeOther) << true
            << "qmpage://view1/3/page.html" << refuse;
        QTest::newRow("other file") << "file:///etc/passwd" << int(P::NavigationTypeTyped) << true << page
                                    << refuse;
        // A main-frame navigation that was not asked for is refused, but a reload of the page
        // already shown still loads.
        QTest::newRow("nothing asked") << page << int(P::NavigationTypeOther) << true << "" << refuse;
        QTest::newRow("reload of the shown page")
            << page << int(P::NavigationTypeReload) << true << "" << load;
        // Clicked web and mail links, in a frame too, go to the browser; clicked file and script
        // links are refused, and an anchor within the shown page loads in place.
        QTest::newRow("clicked https")
            << "https://quillmoor.org/" << int(P::NavigationTypeLinkClicked) << true << "" << browser;
        QTest::newRow("clicked http in a frame")
            << "http://quillmoor.org/" << int(P::NavigationTypeLinkClicked) << false << "" << browser;
        QTest::newRow("clicked mailto")
            << "mailto:a@b.org" << int(P::NavigationTypeLinkClicked) << true << "" << browser;
        QTest::newRow("clicked file")
            << "file:///etc/passwd" << int(P::NavigationTypeLinkClicked) << true << "" << refuse;
        QTest::newRow("clicked javascript")
            << "javascript:alert(1)" << int(P::NavigationTypeLinkClicked) << true << "" << refuse;
        QTest::newRow("anchor in the page")
            << page + "#skills" << int(P::NavigationTypeLinkClicked) << true << "" << load;
        // Redirects, form submissions and frame loads are refused even when they lead to the
        // expected page.
        QTest::newRow("page redirects away")
            << "https://quillmoor.org/" << int(P::NavigationTypeRedirect) << true << page << refuse;
        QTest::newRow("form sent") << page << int(P::NavigationTypeFormSubmitted) << true << page << refuse;
        QTest::newRow("frame loads") << page << int(P::NavigationTypeOther) << false << page << refuse;
    }
    void navigation() {
        QFETCH(QString, url);
        QFETCH(int, type);
        QFETCH(bool, mainFrame);
        QFETCH(QString, expected);
        QFETCH(int, decision);
        // The page the view shows, against which the reload and anchor rows are judged.
        const QUrl current(QStringLiteral("file:///tmp/q/page.html"));
        QCOMPARE(int(DecideNavigation(QUrl(url), QWebEnginePage::NavigationType(type), mainFrame,
                                      QUrl(expected), current)),
                 decision);
    }

    void localResources_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("same folder") << "file:///tmp/q/portrait.png" << true;
        QTest::newRow("below") << "file:///tmp/q/img/a.png" << true;
        // Allowed are only file addresses that stay under the page folder once ".." is resolved,
        // on no host; a folder that merely shares the prefix, a network share and any remote
        // address are refused, while inline data is allowed.
        QTest::newRow("climbs out") << "file:///tmp/q/../secret.txt" << false;
        QTest::newRow("neighbour with the same prefix") << "file:///tmp/q2/a.png" << false;
        QTest::newRow("elsewhere") << "file:///etc/passwd" << false;
        QTest::newRow("remote") << "https://quillmoor.org/a.png" << false;
        QTest::newRow("network share") << "file://server/tmp/q/a.png" << false;
        QTest::newRow("inline") << "data:image/png;base64,AAAA" << true;
    }
    void localResources() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(IsLocalResourceAllowed(QUrl(url), QStringLiteral("/tmp/q")), allowed);
    }

    // A followed web link opens in the browser; the view keeps its page and
    // reports no failure.
    void followedLinkGoesToTheBrowser() {
        Dialogs::ScriptedScope dialogs;
        HtmlView view;
        view.resize(300, 200);
        view.show();
        // Scripts are needed only so the test can click the links; the page is loaded from HTML
        // with a base path in the temporary folder.
        view.setJavaScriptEnabled(true); // to follow the links
        QSignalSpy failed(&view, &HtmlView::loadFailed);
        view.loadHtml(
            QStringLiteral("<a href=\"https://quillmoor.org/QMR/\">web</a><a "
                           "href=\"file:///etc/passwd\">f</a><a href=\"https://quillmoor.org/last\">l</a>"),
            QDir(TemporaryFolder()).filePath(QStringLiteral("base")));
        QTRY_VERIFY_WITH_TIMEOUT(view.isPageLoaded(), QmTest::HangGuardMs);
        const QUrl shown = view.url();
        bool done = false;
        view.page()->runJavaScript(QStringLiteral("document.links[0].click(); document.links[1].click();"),
                                   [&](const QVariant &) { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, QmTest::HangGuardMs);
        // Only the web link has reached the browser; the refused file link made no request, which
        // cannot be waited for directly, hence the third click.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs->requests().size(), 1, QmTest::HangGuardMs);
        // Links are decided in the order they are followed: once a later one
        // has reached the browser, the file link has been decided too.
        view.page()->runJavaScript(QStringLiteral("document.links[2].click();"));
        QTRY_COMPARE_WITH_TIMEOUT(dialogs->requests().size(), 2, QmTest::HangGuardMs);
        // The recorded requests are the two web links in click order, while the view keeps its
        // page and reports no failure.
        QCOMPARE(dialogs->requests().first().kind, Dialogs::Request::OpenUrl);
        QCOMPARE(dialogs->requests().first().text, QStringLiteral("https://quillmoor.org/QMR/"));
        QCOMPARE(dialogs->requests().last().text, QStringLiteral("https://quillmoor.org/last"));
        QCOMPARE(view.url(), shown);
        QVERIFY(failed.isEmpty());
    }

    // One page asked for is one load: an inline page too, which the engine
    // once reported under another address than the one asked for.
    void onePageAskedForIsOneLoad() {
        HtmlView view;
        int ends = 0;
        // Every loading change other than a start counts as an end, whether the load succeeded or
        // failed.
        connect(view.page(), &QWebEnginePage::loadingChanged, &view, [&](const QWebEngineLoadingInfo &info) {
            if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                ++ends;
        });
        QSignalSpy loaded(&view, &HtmlView::pageLoaded);
        view.loadHtml(QStringLiteral("<p>once</p>"),
                      QDir(TemporaryFolder()).filePath(QStringLiteral("once")));
        QTRY_VERIFY_WITH_TIMEOUT(view.isPageLoaded(), QmTest::HangGuardMs);
        // A load asked for again would have started by the time the page
        // answers a script.
        bool answered = false;
        // The script runs in the application world, apart from the page's own scripts, and its
        // answer shows the page is ready.
        view.page()->runJavaScript(QStringLiteral("1"), QWebEngineScript::ApplicationWorld,
                                   [&](const QVariant &) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, QmTest::HangGuardMs);
        QVERIFY(!view.page()->isLoading());
        // Exactly one end and one pageLoaded, whose second argument reports success and whose
        // first is the address the view then reports as its own.
        QCOMPARE(ends, 1);
        QCOMPARE(loaded.count(), 1);
        QVERIFY(loaded.first().at(1).toBool());
        QCOMPARE(view.url(), loaded.first().first().toUrl());
    }

    // The page shows, runs no script and asks nothing of any server.
    void viewShowsLocalContentOnly() {
        CountingServer server;
        // The page's remote style sheet and pictures all point at the counting server.
        const QString remote = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
        HtmlView view;
        view.resize(300, 200);
        view.show();
        QSignalSpy finished(&view, &HtmlView::pageLoaded);
        // The inline page asks for a remote style sheet and picture and has a script that would
        // change its title; the title staying "before" shows the script never ran.
        view.loadHtml(QStringLiteral("<html><head><title>before</title><link rel=stylesheet href=\"%1s.css\">"
                                     "<script>document.title='ran'</script></head><body><p>Shown</p>"
                                     "<img src=\"%1a.png\"></body></html>")
                          .arg(remote),
                      QDir(TemporaryFolder()).filePath(QStringLiteral("base")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, QmTest::HangGuardMs);
        QVERIFY(finished.first().at(1).toBool());
        QString text;
        view.page()->toPlainText([&](const QString &t) { text = t; });
        QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), QmTest::HangGuardMs);
        QVERIFY(text.contains(QStringLiteral("Shown")));
        QCOMPARE(view.title(), QStringLiteral("before"));
        // The load ends only once its style sheet and picture were answered
        // or refused, so a request to the server would be counted by now.
        QCOMPARE(server.connections, 0);

        // A page file may use pictures of its own folder, nothing else.
        const QDir folder(QDir(TemporaryFolder()).filePath(QStringLiteral("page")));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        // A 7 by 5 picture saved inside the page folder and one level above it; images that load
        // report width 7 and refused ones 0, so "7,0,0" means own picture, outside picture and
        // remote picture in that order.
        QImage picture(7, 5, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(folder.filePath(QStringLiteral("own.png"))));
        QVERIFY(picture.save(QDir(TemporaryFolder()).filePath(QStringLiteral("outside.png"))));
        QFile page(folder.filePath(QStringLiteral("page.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(QStringLiteral(
                       "<html><body><img src=\"own.png\"><img src=\"../outside.png\"><img src=\"%1b.png\">"
                       "</body></html>")
                       .arg(remote)
                       .toUtf8());
        page.close();
        // Scripts are turned on here only to read the image widths back.
        view.setJavaScriptEnabled(true);
        view.loadFile(page.fileName());
        QTRY_VERIFY_WITH_TIMEOUT(view.isPageLoaded(), QmTest::HangGuardMs);
        QCOMPARE(finished.last().first().toUrl().fileName(), QStringLiteral("page.html"));
        QCOMPARE(view.url(), finished.last().first().toUrl());
        QVariant widths;
        view.page()->runJavaScript(QStringLiteral("Array.from(document.images, i => i.naturalWidth).join()"),
                                   [&](const QVariant &v) { widths = v; });
        QTRY_VERIFY_WITH_TIMEOUT(widths.isValid(), QmTest::HangGuardMs);
        QCOMPARE(widths.toString(), QStringLiteral("7,0,0"));
        QCOMPARE(server.connections, 0);

        // Nor from another view's page, by its address.
        HtmlView other;
        other.setJavaScriptEnabled(true);
        // The other view's page asks for the first view's own picture by its full address and must
        // be refused, reading width 0.
        other.loadHtml(QStringLiteral("<img src=\"%1\">")
                           .arg(view.url().resolved(QUrl(QStringLiteral("own.png"))).toString()),
                       QDir(TemporaryFolder()).filePath(QStringLiteral("other")));
        QTRY_VERIFY_WITH_TIMEOUT(other.isPageLoaded(), QmTest::HangGuardMs);
        widths.clear();
        other.page()->runJavaScript(QStringLiteral("document.images[0].naturalWidth"),
                                    [&](const QVariant &v) { widths = v; });
        QTRY_VERIFY_WITH_TIMEOUT(widths.isValid(), QmTest::HangGuardMs);
        QCOMPARE(widths.toInt(), 0);

        QSignalSpy failed(&view, &HtmlView::loadFailed);
        // A missing file must end in loadFailed with a nonzero first argument.
        view.loadFile(folder.filePath(QStringLiteral("missing.html")));
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), QmTest::HangGuardMs);
        QVERIFY(failed.first().first().toInt() != 0);
    }

    void whatsNewWindow() {
        // The what's-new window shows the runs of this global update document, so it is set before
        // the action runs.
        UpdateDoc = XmlDocument::parse(QStringLiteral("<update><sr>Faster saving.</sr></update>"));
        QVERIFY(m_app._HelpWhatsNew_Action());
        QPointer<WhatsNewWindow> window = WhatsNewWindow::instance();
        // The second action must reuse the open window rather than open another.
        QVERIFY(m_app._HelpWhatsNew_Action());
        QCOMPARE(openWindows<WhatsNewWindow>().size(), 1);
        QCOMPARE(window->objectName(), QStringLiteral("WhatsNewWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("What's New"));
        QCOMPARE(window->centralWidget()->size(), QSize(600, 400));
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        HtmlView *view = window->HTMLViewer1();
        QCOMPARE(view->objectName(), QStringLiteral("HTMLViewer1"));
        QCOMPARE(view->geometry(), QRect(0, 0, 600, 400));
        // Each of these menu items must be served by the window.
        for (const char *item :
             {"EditClear", "EditCopy", "EditCut", "EditPaste", "EditSelectAll", "FileClose"})
            QVERIFY2(window->ServesMenuItem(QString::fromLatin1(item)), item);

        QTRY_VERIFY_WITH_TIMEOUT(view->isPageLoaded(), QmTest::HangGuardMs);
        std::optional<QString> text;
        view->page()->toPlainText([&](const QString &t) { text = t; });
        QTRY_VERIFY_WITH_TIMEOUT(text.has_value(), QmTest::HangGuardMs);
        QVERIFY2(text->contains(QStringLiteral("Faster saving.")), qPrintable(*text));
        // Select all goes through the menu handling; the selection reaches the view
        // asynchronously, hence QTRY.
        QVERIFY(window->HandleMenuItem(QStringLiteral("EditSelectAll")));
        QTRY_VERIFY_WITH_TIMEOUT(view->selectedText().contains(QStringLiteral("Faster saving.")),
                                 QmTest::HangGuardMs);

        // After a resize the view must follow the central widget's new size.
        window->resize(800, 500);
        QTRY_COMPARE_WITH_TIMEOUT(view->size(), window->centralWidget()->size(), QmTest::HangGuardMs);

        // Pinning makes the menu bar dispatch FileClose to this window, which closes and deletes
        // it; cleanup unpins afterwards.
        ChooserMenuBar::instance()->pinFrontWindow(window);
        QVERIFY(ChooserMenuBar::instance()->dispatch(QStringLiteral("FileClose")));
        QTRY_VERIFY_WITH_TIMEOUT(!window, QmTest::HangGuardMs);
    }
};

QM_TEST_MAIN(TestSmallWindows)
#include "tst_smallwindows.moc"
