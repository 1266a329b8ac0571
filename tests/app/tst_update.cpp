/*
 * Tests the application's update check and download against a loopback HTTP server whose answer
 * for each path is set by the test. Each test writes a version.xml into a temporary application
 * folder that names the server's address. It then drives the check through NewVersionAvailable,
 * OfferUpdate or App::Event_Open. Afterwards it reads the globals the check fills, the scripted
 * dialog requests, the chooser widget's visibility and the files left in the desktop folder.
 * init() clears the update check, the served answers, the request log and the desktop before every
 * test, so nothing carries over between tests. The download test is placed last because a finished
 * download asks the application to quit.
 */
#include "app/App.h"
#include "app/UpdateCheck.h"
#include "app/UpdateWindow.h"
#include "app/Version.h"
#include "app/WhatsNewWindow.h"
#include "core/Dialogs.h"
#include "core/Paths.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// An HTTP server on loopback answering each path with a canned response,
// sent in `parts` chunks `intervalMs` apart.
class LoopbackServer : public QTcpServer {
public:
    // The defaults are what answers.value() returns for a path nobody served, so an unknown path
    // gets a 404 with a short body, sent in one piece without delay.
    struct Answer {
        Answer(int status_ = 404, QByteArray body_ = "missing", int parts_ = 1, int intervalMs_ = 0,
               qint64 announcedLength_ = -1, QByteArray extraHeaders_ = {})
            : status(status_)
            , body(std::move(body_))
            , parts(parts_)
            , intervalMs(intervalMs_)
            , announcedLength(announcedLength_)
            , extraHeaders(std::move(extraHeaders_)) {}
        int status;
        QByteArray body;
        // The body is cut into this many chunks, and intervalMs is the timer period between them;
        // the first chunk also waits one period, because the timer fires only after its interval.
        int parts;
        int intervalMs;
        qint64 announcedLength; // Content-Length when it differs from the body's
        QByteArray extraHeaders;
    };

    // Port 0 by default lets the system pick a free port; initTestCase checks that listening
    // succeeded.
    LoopbackServer() { listen(QHostAddress::LocalHost); }
    // The literal loopback address is used because plain http is only allowed to loopback
    // addresses, not to the name localhost (see fetchAllowed_data).
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

    // Keys are the request path exactly as sent, e.g. "/version.xml", so a query string would be
    // part of the key.
    QHash<QByteArray, Answer> answers;
    // Every answered path is recorded in order, which lets tests prove that only the version file,
    // or nothing at all, was fetched.
    QList<QByteArray> requested;

protected:
    // Bytes are buffered per connection until the blank line ending the headers arrives. The
    // request line "GET /version.xml HTTP/1.1" then splits on spaces to give "/version.xml" as its
    // second field.
    void incomingConnection(qintptr handle) override {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        // The buffer lives on the heap so both lambdas can share it; the disconnected handler
        // frees it together with the socket.
        auto *received = new QByteArray;
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            if (!received->contains("\r\n\r\n"))
                return;
            // A request line without spaces yields an empty path, which falls through to the
            // default 404 answer.
            const QByteArray path = received->split(' ').value(1);
            requested.append(path);
            respond(socket, answers.value(path));
        });
        connect(socket, &QTcpSocket::disconnected, socket, [socket, received] {
            delete received;
            socket->deleteLater();
        });
    }

private:
    // The status line and headers go out at once; the body follows on timer ticks.
    void respond(QTcpSocket *socket, const Answer &a) {
        // Announcing a Content-Length larger than the body lets a test close the connection before
        // the promised bytes arrive, e.g. 5000 bytes sent against 50000 announced.
        const qint64 length = a.announcedLength >= 0 ? a.announcedLength : a.body.size();
        socket->write("HTTP/1.1 " + QByteArray::number(a.status) + " Canned\r\nContent-Type: text/xml\r\n" +
                      a.extraHeaders + "Content-Length: " + QByteArray::number(length) +
                      "\r\nConnection: close\r\n\r\n");
        const int parts = std::max(1, a.parts);
        // Ceiling division, so the last chunk may be short: 5000 bytes in 4 parts gives 1250 per
        // tick, and 100000 bytes in 100000 parts gives 1 per tick. An empty body gives step 0, so
        // the first tick writes nothing and closes at once.
        const qsizetype step = (a.body.size() + parts - 1) / parts;
        auto *timer = new QTimer(socket);
        // The count is held in a shared pointer because by-value lambda captures are const and
        // would not keep progress across ticks.
        auto sent = std::make_shared<qsizetype>(0);
        // The guard makes a tick return without writing once the socket object is gone.
        const QPointer<QTcpSocket> guard(socket);
        connect(timer, &QTimer::timeout, socket, [guard, timer, sent, step, a] {
            if (!guard)
                return;
            guard->write(a.body.mid(*sent, step));
            *sent += step;
            // Closing after the last chunk marks the end of the body; with a larger announced
            // length this close arrives early, so the client sees a cut-short download.
            if (*sent >= a.body.size()) {
                timer->stop();
                guard->disconnectFromHost();
            }
        });
        timer->start(a.intervalMs);
    }
};

// The link markup is inserted verbatim. The default notes are why many rows expect "Notes" on the
// release notes page.
QByteArray versionDocument(const QByteArray &version, const QByteArray &link,
                           const QByteArray &notes = "<sr>Notes</sr>") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><update><version>" + version + "</version>" + link +
           notes + "</update>";
}

// Returns a null string when the file cannot be opened.
QString readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Succeeds only if every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The running build's own version, used to build a document that is neither newer nor older.
const QByteArray RunningVersion = QByteArray(QM::LongVersion);

} // namespace

class TestUpdate : public QObject {
    Q_OBJECT

    QTemporaryDir m_appFolder;
    LoopbackServer m_server;
    // The chooser provider set in initTestCase returns this widget, so its visibility shows
    // whether the application went on to the chooser.
    QWidget m_chooser;

    // The shipped version file names `url`; an empty url writes none.
    void shipVersionFile(const QString &url) {
        // Only a null url skips writing; an empty but non-null url still writes a file with an
        // empty url attribute.
        const QString path = QDir(m_appFolder.path()).filePath(QStringLiteral("version.xml"));
        // Removed first so a file from an earlier test never survives into this one.
        QFile::remove(path);
        if (!url.isNull())
            QVERIFY(writeFile(path, "<update><version url=\"" + url.toUtf8() + "\"/></update>"));
    }

    // QHash::insert replaces any earlier answer for the same path.
    void serve(const QByteArray &path, const LoopbackServer::Answer &answer) {
        m_server.answers.insert(path, answer);
    }

    // Serves a version document announcing version 99 as `fileName` at
    // `fileUrl` (a path on the test server when it starts with "/").
    void announceUpdate(const QByteArray &fileName, QByteArray fileUrl) {
        if (fileUrl.startsWith('/'))
            fileUrl.prepend(m_server.base().toUtf8());
        serve("/version.xml", {200, versionDocument("99.0.0", "<link name=\"Mac\" path=\"" + fileName +
                                                                  "\">" + fileUrl + "</link>")});
        shipVersionFile(m_server.base() + QStringLiteral("/version.xml"));
    }

    // Hidden files are listed as well, sorted by name, so a name with " 2" before its extension
    // sorts ahead of the bare name, because a space sorts before a dot.
    QStringList desktopFiles() const {
        return QDir(DesktopFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    // Runs once before all tests. Every later step depends on the application folder pointing at
    // the temporary copy.
    void initTestCase() {
        QVERIFY(m_server.isListening());
        // Start-up needs the shipped generic files beside version.xml.
        const QDir shipped(QStringLiteral(QM_RESOURCES_DIR));
        for (const QString &name : shipped.entryList(QDir::Files))
            QVERIFY(QFile::copy(shipped.filePath(name), QDir(m_appFolder.path()).filePath(name)));
        SetApplicationFolder(m_appFolder.path());
        m_chooser.setObjectName(QStringLiteral("ChooserWindow"));
        // The provider hands out the same widget every time, so every App instance shows and hides
        // this one widget.
        App::setChooserProvider([this] { return &m_chooser; });
    }

    // Runs before every test function and every data row, so each starts with no update state, no
    // served paths and an empty desktop.
    void init() {
        ResetUpdateCheck();
        m_server.answers.clear();
        m_server.requested.clear();
        m_chooser.hide();
        QDir desktop(DesktopFolder());
        for (const QString &name : desktopFiles())
            desktop.remove(name);
    }

    // Versions compare numerically, component by component, with absent or non-numeric parts read
    // as 0. For example, 1.10.0 is newer than 1.9.0 because 10 > 9, even though the text "1" sorts
    // before "9".
    void versionComparison_data() {
        QTest::addColumn<QString>("fetched");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("newer");
        QTest::newRow("equal") << "1.2.3"
                               << "1.2.3" << false;
        QTest::newRow("bug number") << "1.2.3"
                                    << "1.2.2" << true;
        QTest::newRow("missing bug reads 0") << "1.3"
                                             << "1.2.9" << true;
        QTest::newRow("major wins over minor") << "2.0.0"
                                               << "1.9.9" << true;
        QTest::newRow("older") << "1.2.3"
                               << "2.0.0" << false;
        QTest::newRow("older minor") << "1.1.9"
                                     << "1.2.0" << false;
        QTest::newRow("major only") << "2"
                                    << "1.9.9" << true;
        QTest::newRow("numbers, not text") << "1.10.0"
                                           << "1.9.0" << true;
        QTest::newRow("trailing text ignored") << "1.2.4\n"
                                               << "1.2.3" << true;
        QTest::newRow("not a number reads 0") << "x.y.z"
                                              << "0.0.0" << false;
        QTest::newRow("empty") << ""
                               << "0.0.1" << false;
    }
    void versionComparison() {
        QFETCH(QString, fetched);
        QFETCH(QString, running);
        QFETCH(bool, newer);
        QCOMPARE(IsNewerVersion(ParseVersion(fetched), ParseVersion(running)), newer);
    }

    void fetchAllowed_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://quillmoor.org/QMR/version.xml" << true;
        QTest::newRow("http remote") << "http://quillmoor.org/QMR/version.xml" << false;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/v" << true;
        QTest::newRow("http loopback range") << "http://127.4.5.6/v" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:8080/v" << true;
        QTest::newRow("http localhost name") << "http://localhost/v" << false;
        QTest::newRow("http private address") << "http://10.0.0.1/v" << false;
        QTest::newRow("ftp loopback") << "ftp://127.0.0.1/v" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "https:///v" << false;
        QTest::newRow("empty") << "" << false;
    }
    void fetchAllowed() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(IsFetchAllowed(QUrl(url)), allowed);
    }

    // Only the final path component survives: "../../.config/autostart/x.desktop" becomes
    // "x.desktop", and backslashes count as separators too. Leading dots and control characters
    // are dropped. An unusable result falls back to the address's file name, then to a fixed name.
    void downloadNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        const QString url = QStringLiteral("https://quillmoor.org/files/Quillmoor-2.dmg");
        QTest::newRow("plain") << "Quillmoor 2.0.dmg" << url << "Quillmoor 2.0.dmg";
        QTest::newRow("climbs out") << "../../.config/autostart/x.desktop" << url << "x.desktop";
        QTest::newRow("absolute") << "/usr/local/bin/quillmoor" << url << "quillmoor";
        QTest::newRow("backslashes") << "..\\..\\setup.exe" << url << "setup.exe";
        QTest::newRow("hidden") << ".profile" << url << "profile";
        QTest::newRow("control characters") << QStringLiteral("a\nb\x01.dmg") << url << "ab.dmg";
        QTest::newRow("dots only: the address's name") << ".." << url << "Quillmoor-2.dmg";
        QTest::newRow("folder only: the address's name") << "downloads/" << url << "Quillmoor-2.dmg";
        QTest::newRow("no path") << "" << url << "Quillmoor-2.dmg";
        QTest::newRow("nothing usable") << ""
                                        << "https://quillmoor.org/"
                                        << "Quillmoor update";
    }
    void downloadNames() {
        QFETCH(QString, path);
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(UpdateTargetName(path, url), name);
    }

    // A taken name gets " N" inserted before its extension, starting at 2 and skipping taken
    // numbers: with Q.dmg and Q 2.dmg present, the result is Q 3.dmg. A name without an extension
    // gets the number at its end.
    void freeNameNeverOverwrites() {
        const QString desktop = DesktopFolder();
        QDir().mkpath(desktop);
        QCOMPARE(FreeFilePath(desktop, QStringLiteral("Q.dmg")), desktop + QStringLiteral("/Q.dmg"));
        QVERIFY(writeFile(desktop + QStringLiteral("/Q.dmg"), "mine"));
        QVERIFY(writeFile(desktop + QStringLiteral("/Q 2.dmg"), "mine too"));
        QCOMPARE(FreeFilePath(desktop, QStringLiteral("Q.dmg")), desktop + QStringLiteral("/Q 3.dmg"));
        QVERIFY(writeFile(desktop + QStringLiteral("/README"), "x"));
        QCOMPARE(FreeFilePath(desktop, QStringLiteral("README")), desktop + QStringLiteral("/README 2"));
    }

    // What the check leaves in the globals for each kind of answer.
    void versionDocuments_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("notes");
        // The other platform's link comes first, so the check has to pick the link by its name
        // rather than its position.
        const QByteArray mac = "<link name=\"Win\" path=\"w.exe\">https://w</link>"
                               "<link name=\"Mac\" path=\"Q.dmg\">https://quillmoor.org/Q.dmg</link>";
        QTest::newRow("newer") << 200 << versionDocument("99.0.0", mac) << true << "Q.dmg"
                               << "https://quillmoor.org/Q.dmg"
                               << "Notes";
        QTest::newRow("equal") << 200 << versionDocument(RunningVersion, mac) << false << "Q.dmg"
                               << "https://quillmoor.org/Q.dmg"
                               << "Notes";
        QTest::newRow("older") << 200 << versionDocument("0.0.1", mac) << false << "Q.dmg"
                               << "https://quillmoor.org/Q.dmg"
                               << "Notes";
        QTest::newRow("malformed") << 200 << QByteArray("<update><version>99") << false << ""
                                   << ""
                                   << "Version file is unavailable.";
        QTest::newRow("empty answer") << 200 << QByteArray() << false << ""
                                      << ""
                                      << "Version file is unavailable.";
        QTest::newRow("not found") << 404 << versionDocument("99.0.0", mac) << false << ""
                                   << ""
                                   << "Version file is unavailable.";
        QTest::newRow("no Mac link") << 200
                                     << versionDocument("99.0.0",
                                                        "<link name=\"Win\" path=\"w\">https://w</link>",
                                                        "<sr>Only for others</sr>")
                                     << false << ""
                                     << ""
                                     << "Only for others";
        // The file name comes from the path attribute even though the link has no address; without
        // an address, no update is reported.
        QTest::newRow("link without text")
            << 200 << versionDocument("99.0.0", "<link name=\"Mac\" path=\"Q.dmg\"/>") << false << "Q.dmg"
            << ""
            << "Notes";
        // An empty expected notes string matches any page, since QString::contains with an empty
        // string is true; this row only checks that a page is built.
        QTest::newRow("version without text")
            << 200 << QByteArray("<update><version/>" + mac + "</update>") << false << ""
            << ""
            << "";
        QTest::newRow("no version") << 200 << QByteArray("<update>" + mac + "<sr>Hello</sr></update>")
                                    << false << ""
                                    << ""
                                    << "Hello";
        // An answer is read up to its bound and no further.
        const QByteArray newer = versionDocument("99.0.0", mac);
        // Spaces pad the answer to exactly MaxVersionAnswerBytes, which is still read. One more
        // byte makes the whole answer count as unavailable.
        QTest::newRow("at the bound")
            << 200 << newer + QByteArray(MaxVersionAnswerBytes - newer.size(), ' ') << true << "Q.dmg"
            << "https://quillmoor.org/Q.dmg"
            << "Notes";
        QTest::newRow("past the bound")
            << 200 << newer + QByteArray(MaxVersionAnswerBytes + 1 - newer.size(), ' ') << false << ""
            << ""
            << "Version file is unavailable.";
    }
    // Every row, including the failing ones, records the address, leaves a document with a root
    // for the notes page, and makes exactly one request.
    void versionDocuments() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, result);
        QFETCH(QString, fileName);
        QFETCH(QString, url);
        QFETCH(QString, notes);
        serve("/version.xml", {status, body});
        const QString address = m_server.base() + QStringLiteral("/version.xml");
        shipVersionFile(address);

        QCOMPARE(NewVersionAvailable(), result);
        QCOMPARE(VersionURL, address);
        QCOMPARE(UpdateFileName, fileName);
        QCOMPARE(UpdateURL, url);
        QVERIFY(UpdateDoc && UpdateDoc->hasRoot());
        QVERIFY(ReleaseNotesPage(UpdateDoc).contains(notes));
        QCOMPARE(m_server.requested, QList<QByteArray>{"/version.xml"});
    }

    // The shipped file decides whether anything is fetched at all.
    void shippedVersionFile_data() {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<bool>("hasDocument");
        QTest::addColumn<bool>("hasRoot");
        QTest::addColumn<QString>("versionUrl");
        QTest::addColumn<QString>("notes");
        QTest::newRow("absent") << QByteArray() << false << false << ""
                                << "Version file is unavailable.";
        // A file that is not well-formed still yields a document, but one without a root, and no
        // version address.
        QTest::newRow("not well-formed") << QByteArray("<update><version") << true << false << ""
                                         << "";
        QTest::newRow("no version element")
            << QByteArray("<update><sr>Shipped notes</sr></update>") << true << true << ""
            << "Shipped notes";
        // localhost by name over plain http is refused, so the address is recorded but never
        // requested.
        QTest::newRow("remote http is not fetched")
            << QByteArray("<update><version url=\"http://localhost:%PORT%/version.xml\"/></update>") << true
            << true << "http://localhost:%PORT%/version.xml"
            << "Version file is unavailable.";
    }
    void shippedVersionFile() {
        QFETCH(QByteArray, content);
        QFETCH(bool, hasDocument);
        QFETCH(bool, hasRoot);
        QFETCH(QString, versionUrl);
        QFETCH(QString, notes);
        const QByteArray port = QByteArray::number(m_server.serverPort());
        // A newer version is served, so any fetch would change the result; the empty request log
        // proves none happened.
        serve("/version.xml",
              {200, versionDocument("99.0.0", "<link name=\"Mac\" path=\"Q\">https://q</link>")});
        shipVersionFile(QString());
        if (!content.isNull())
            QVERIFY(writeFile(QDir(m_appFolder.path()).filePath(QStringLiteral("version.xml")),
                              QByteArray(content).replace("%PORT%", port)));

        QVERIFY(!NewVersionAvailable());
        QCOMPARE(UpdateDoc.has_value(), hasDocument);
        QCOMPARE(UpdateDoc && UpdateDoc->hasRoot(), hasRoot);
        // The expected address gets the same port substitution as the file content.
        QCOMPARE(VersionURL, versionUrl.replace(QStringLiteral("%PORT%"), QString::fromLatin1(port)));
        QVERIFY(UpdateFileName.isEmpty() && UpdateURL.isEmpty());
        QVERIFY(m_server.requested.isEmpty());
        Dialogs::ScriptedScope dialogs; // a document without root is reported by the codec
        QVERIFY(ReleaseNotesPage(UpdateDoc).contains(notes));
    }

    // A server that never finishes does not hold start-up past the limit;
    // start-up then shows the chooser and What's New says the file is unavailable.
    void startUpGoesOnWhenTheServerTrickles() {
        // 100000 bytes sent one byte every 100 ms would take about 10000 seconds.
        serve("/slow", {200, QByteArray(100000, ' '), 100000, 100});
        shipVersionFile(m_server.base() + QStringLiteral("/slow"));
        Dialogs::ScriptedScope dialogs;
        App app;
        QElapsedTimer clock;
        clock.start();
        app.Event_Open();
        const qint64 took = clock.elapsed();
        // The deadline counts from the request, made after the clock here
        // started; the server would take hours to finish, so a start-up
        // that ends at all was cut, and not before the deadline.
        QVERIFY2(took >= VersionCheckTimeoutMs && took < QmTest::HangGuardMs,
                 qPrintable(QString::number(took)));
        // After the deadline, start-up goes on to the chooser without asking anything and is
        // marked to quit automatically.
        QVERIFY(m_chooser.isVisible());
        QVERIFY(app.automaticQuit());
        QVERIFY(dialogs->requests().isEmpty());
        QVERIFY(ReleaseNotesPage(UpdateDoc).contains(QStringLiteral("Version file is unavailable.")));
    }

    // Answering No to the single confirm shows the chooser and opens no update window; only the
    // version file is fetched, so no download started.
    void declinedUpdateShowsTheChooser() {
        announceUpdate("Q.dmg", "/Q.dmg");
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(QStringLiteral("No"));
        App app;
        app.Event_Open();
        QCOMPARE(dialogs->requests().size(), 1);
        const Dialogs::Request &asked = dialogs->requests().first();
        QCOMPARE(asked.kind, Dialogs::Request::Confirm);
        QCOMPARE(asked.title, QStringLiteral("Update"));
        QCOMPARE(asked.text, QStringLiteral("A new version is available."));
        QCOMPARE(asked.explanation, QStringLiteral("Download?"));
        QCOMPARE(asked.buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
        QCOMPARE(asked.icon, Dialogs::Icon::Note);
        QVERIFY(m_chooser.isVisible());
        QVERIFY(!UpdateWindow::existing());
        QCOMPARE(m_server.requested, QList<QByteArray>{"/version.xml"});
    }

    // An update whose file lies on a plain remote address is not offered.
    void updateFromAnUnsafeAddressIsNotOffered() {
        // The full plain-http remote address is not rewritten, so the offer is refused before any
        // dialog appears.
        announceUpdate("Q.dmg", "http://quillmoor.org/Q.dmg");
        Dialogs::ScriptedScope dialogs;
        QVERIFY(!OfferUpdate());
        QVERIFY(dialogs->requests().isEmpty());
    }

    // The rows cover non-success statuses, a body shorter than its Content-Length (5000 of 50000
    // bytes), and a redirect to a plain-http remote address.
    void failedDownloads_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<QByteArray>("headers");
        QTest::newRow("not found") << 404 << QByteArray("gone") << qint64(-1) << QByteArray();
        QTest::newRow("not a success") << 300 << QByteArray("choose") << qint64(-1) << QByteArray();
        QTest::newRow("server error") << 500 << QByteArray(5000, 'e') << qint64(-1) << QByteArray();
        QTest::newRow("cut short") << 200 << QByteArray(5000, 'x') << qint64(50000) << QByteArray();
        QTest::newRow("redirect to a remote http address")
            << 302 << QByteArray() << qint64(-1) << QByteArray("Location: http://quillmoor.org/Q.dmg\r\n");
    }
    // Nothing is left on the desktop; the user is told and gets the chooser back.
    void failedDownloads() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, announced);
        QFETCH(QByteArray, headers);
        // Four chunks 10 ms apart keep the transfer going long enough for the window to be seen
        // before it fails.
        LoopbackServer::Answer file{status, body, 4, 10, announced, headers};
        serve("/Q.dmg", file);
        announceUpdate("Q.dmg", "/Q.dmg");
        Dialogs::ScriptedScope dialogs;
        // The queued Yes answers the confirm, so the second request must be the failure message.
        dialogs->queue(QStringLiteral("Yes"));
        App app;
        QVERIFY(OfferUpdate());
        QPointer<UpdateWindow> window = UpdateWindow::existing();
        QVERIFY(window && window->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(dialogs->requests().size(), 2, QmTest::HangGuardMs);
        const Dialogs::Request &told = dialogs->requests().at(1);
        QCOMPARE(told.kind, Dialogs::Request::MessageBox);
        QVERIFY2(told.text.startsWith(QStringLiteral("The new version could not be downloaded.")),
                 qPrintable(told.text));
        // The window deletes itself after the failure, which clears the QPointer.
        QTRY_VERIFY_WITH_TIMEOUT(!window, QmTest::HangGuardMs);
        QVERIFY(m_chooser.isVisible());
        QVERIFY(!app.quitRequested());
        // A partly written file must not remain.
        QCOMPARE(desktopFiles(), QStringList());
    }

    // The window has no close box; Escape ends a download that takes too long.
    void escapeCancelsTheDownload() {
        // 100 bytes every 20 ms makes the transfer take about 20 seconds, leaving time to press
        // Escape mid-transfer.
        serve("/Q.dmg", {200, QByteArray(100000, 'x'), 1000, 20});
        announceUpdate("Q.dmg", "/Q.dmg");
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(QStringLiteral("Yes"));
        App app;
        QVERIFY(OfferUpdate());
        QPointer<UpdateWindow> window = UpdateWindow::existing();
        // Waiting until progress shows makes the cancel happen after bytes have arrived.
        QTRY_VERIFY_WITH_TIMEOUT(window->ProgressBar1()->value() > 0, QmTest::HangGuardMs);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!window, QmTest::HangGuardMs);
        QCOMPARE(dialogs->requests().size(), 2);
        QVERIFY(dialogs->requests().at(1).text.endsWith(QStringLiteral("The download was cancelled.")));
        QVERIFY(m_chooser.isVisible());
        QCOMPARE(desktopFiles(), QStringList());
    }

    // Taken last: the finished download asks the application to quit.
    void takenUpdateIsStoredUnderAFreeNameAndOpened() {
        // Bytes follow the pattern i*7, so a reordered or dropped 4096-byte chunk changes the
        // comparison.
        QByteArray payload(64 * 1024, '\0');
        for (int i = 0; i < payload.size(); ++i)
            payload[i] = char(i * 7);
        serve("/files/Q.dmg", {200, payload, 16, 20});
        // "../Quillmoor.dmg" is reduced to its last component, and a file of that name already
        // exists, so the download has to take the next free name.
        announceUpdate("../Quillmoor.dmg", "/files/Q.dmg");
        const QString mine = QDir(DesktopFolder()).filePath(QStringLiteral("Quillmoor.dmg"));
        QVERIFY(writeFile(mine, "the user's own file"));

        Dialogs::ScriptedScope dialogs;
        dialogs->queue(QStringLiteral("Yes"));
        App app;
        // Event_Open runs the check, asks the queued confirm and starts the download, so the
        // chooser stays hidden.
        app.Event_Open();
        QVERIFY(!m_chooser.isVisible());
        QPointer<UpdateWindow> window = UpdateWindow::existing();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Loading"));
        QCOMPARE(window->size(), QSize(413, 380));
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(window->ProgressBar1()->maximum(), 373);
        QCOMPARE(window->ProgressBar1()->value(), 0);
        // The spy is attached before any chunk arrives, so every progress step is seen.
        QSignalSpy progress(window->ProgressBar1(), &QProgressBar::valueChanged);

        QTRY_VERIFY_WITH_TIMEOUT(app.quitRequested(), QmTest::HangGuardMs);
        // More than two changes shows the bar moved in steps as chunks arrived, not in a single
        // jump.
        QVERIFY(progress.size() > 2);
        QCOMPARE(progress.last().first().toInt(), 373);
        const QString stored = QDir(DesktopFolder()).filePath(QStringLiteral("Quillmoor 2.dmg"));
        const Dialogs::Request &opened = dialogs->requests().last();
        QCOMPARE(opened.kind, Dialogs::Request::OpenWithSystem);
        // The system is asked to open the stored file under its free name.
        QCOMPARE(opened.text, stored);
        QCOMPARE(desktopFiles(),
                 (QStringList{QStringLiteral("Quillmoor 2.dmg"), QStringLiteral("Quillmoor.dmg")}));
        QCOMPARE(readAll(mine), QStringLiteral("the user's own file"));
        QFile file(stored);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), payload);
        // The stored file carries no execute bit for anyone.
        QVERIFY(
            !(file.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
        QVERIFY(!m_chooser.isVisible());
        // The window is still alive after the quit request, so the test deletes it; deleting
        // through data() does nothing if it is already gone.
        delete window.data();
    }
};

QM_TEST_MAIN(TestUpdate)
#include "tst_update.moc"
