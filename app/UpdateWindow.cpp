/*
 * Offers and performs the download of a newer version. OfferUpdate runs the check, asks the user
 * and passes the address to the single UpdateWindow. Its Download streams the reply into a hidden
 * temporary file on the desktop: readyRead writes each chunk, downloadProgress moves the bar and
 * finished decides the outcome. On success the file is renamed to a free name and opened with the
 * system, and the program quits. Each failure goes through fail, which stops the reply, removes
 * the partial file, reports the reason and brings the chooser back.
 */
#include "app/UpdateWindow.h"

#include "app/App.h"
#include "app/SmallWindows.h"
#include "app/UpdateCheck.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Pictures.h"
#include "core/Placement.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <cmath>

namespace {

// Kept in a function-local static so that instance and existing share one slot; the QPointer
// becomes null once the window, deleted on close, is gone.
QPointer<UpdateWindow> &openWindow() {
    static QPointer<UpdateWindow> window;
    return window;
}

void showChooser() {
    if (App *app = App::instance())
        app->ShowChooser();
}

} // namespace

bool OfferUpdate() {
    if (!NewVersionAvailable())
        return false;
    const QUrl url(UpdateURL);
    // The address is checked before asking, so the user is never offered a download that Download
    // would refuse.
    if (!IsFetchAllowed(url))
        return false;
    const QString fileName = UpdateTargetName(UpdateFileName, UpdateURL);
    const QString answer = Dialogs::confirm(
        nullptr, QStringLiteral("A new version is available."), QStringLiteral("Download?"),
        {QStringLiteral("Yes"), QStringLiteral("No")}, Dialogs::Icon::Note, QStringLiteral("Update"));
    if (answer != QLatin1String("Yes"))
        return false;
    UpdateWindow::instance()->Download(url, fileName);
    return true;
}

UpdateWindow::UpdateWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("UpdateWindow"));
    setWindowTitle(QStringLiteral("Loading"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(413, 380);

    auto *placer = new ControlPlacer(this, QSize(413, 380));
    placer->place(
        NewBackdropCanvas(QStringLiteral("Canvas1"), Pictures::ApplicationIcon256(), QSize(234, 256)), 89, 14,
        234, 256);
    placer->place(NewBackdropCanvas(QStringLiteral("Canvas2"), Pictures::qmr_name(), QSize(373, 46)), 20, 282,
                  373, 46);
    m_updateSocket = new QNetworkAccessManager(this);
    m_updateSocket->setObjectName(QStringLiteral("UpdateSocket"));
    m_progressBar1 = placer->place(new QProgressBar, 20, 340, 373, 20);
    m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The range equals the bar's width in pixels, 373. Half the data received sets 187 (373 x 0.5
    // = 186.5, rounded by lround).
    m_progressBar1->setRange(0, 373);
    m_progressBar1->setValue(0);
    m_progressBar1->setTextVisible(false);
    CentreOnScreen(this);
}

// Disconnecting before abort keeps the finished signal that abort raises from calling into a
// window that is being destroyed.
UpdateWindow::~UpdateWindow() {
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

UpdateWindow *UpdateWindow::instance() {
    return ShowSingleInstance(openWindow());
}

UpdateWindow *UpdateWindow::existing() {
    return openWindow();
}

void UpdateWindow::Download(const QUrl &url, const QString &fileName) {
    m_fileName = SafeFileName(fileName);
    m_folder = DesktopFolder();
    // Download is public, so the name and address are checked again here.
    if (m_fileName.isEmpty() || !IsFetchAllowed(url)) {
        fail(QStringLiteral("The download address or file name is not usable."));
        return;
    }
    QDir().mkpath(m_folder);
    // Received data goes to a hidden file beside the target, which takes the
    // target's name only once everything has arrived.
    m_part =
        std::make_unique<QTemporaryFile>(QDir(m_folder).filePath(QStringLiteral(".quillmoor-XXXXXX.part")));
    // XXXXXX becomes a unique suffix. The file is removed when m_part is reset, unless
    // auto-removal is turned off after the rename.
    if (!m_part->open()) {
        fail(m_part->errorString());
        return;
    }
    // Plain http gets this far only for loopback addresses, which bypass any proxy; https keeps
    // the manager's default proxy.
    if (url.scheme() == QLatin1String("http")) // loopback only, see IsFetchAllowed
        m_updateSocket->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(DownloadStallTimeoutMs);
    m_reply = m_updateSocket->get(request);
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl &to) {
        if (IsFetchAllowed(to))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    // A failed write aborts the reply. The finished handler then finds m_writeError and reports it
    // instead of the resulting network error.
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (!writeReceived() && m_reply)
            m_reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, &UpdateWindow::UpdateSocket_ReceiveProgress);
    connect(reply, &QNetworkReply::finished, this, &UpdateWindow::UpdateSocket_DownloadComplete);
}

bool UpdateWindow::writeReceived() {
    // After a write has failed, nothing more is read or written. With no reply or file, the result
    // only says whether an error is already recorded.
    if (!m_reply || !m_reply->isOpen() || !m_part || !m_writeError.isEmpty())
        return m_writeError.isEmpty();
    const QByteArray received = m_reply->readAll();
    if (m_part->write(received) != received.size())
        m_writeError = m_part->errorString();
    return m_writeError.isEmpty();
}

void UpdateWindow::UpdateSocket_ReceiveProgress(qint64 received, qint64 total) {
    // Qt reports total as -1 when the server sends no length.
    if (total <= 0) // size unknown: the bar waits for the end
        return;
    const double share = double(received) / double(total);
    const int max = m_progressBar1->maximum();
    m_progressBar1->setValue(std::clamp(int(std::lround(share * max)), 0, max));
}

void UpdateWindow::UpdateSocket_DownloadComplete() {
    // When m_reply is null, the reply was already handled or deleted, and nothing is done.
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // Takes any bytes still buffered before the reply is released.
    writeReceived();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString networkError = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
    // Deleted later because this runs inside the reply's own finished signal.
    reply->deleteLater();
    m_reply.clear();

    // Order matters: a cancellation is reported as such even though abort also sets a network
    // error, and a disk error wins over the abort it caused.
    if (m_cancelled)
        return fail(QStringLiteral("The download was cancelled."));
    if (!m_writeError.isEmpty())
        return fail(m_writeError);
    if (!networkError.isEmpty())
        return fail(networkError);
    if (status < 200 || status > 299)
        return fail(QStringLiteral("The server answered with status %1.").arg(status));
    // Flushing before close lets a last write error be reported instead of lost.
    if (!m_part->flush())
        return fail(m_part->errorString());
    m_part->close();

    // Never replace a file the user already has.
    QString target;
    bool stored = false;
    // Choosing a name and renaming are separate steps, so another file may take the name in
    // between. QFile::rename refuses an existing target, so a new name is chosen, for up to five
    // tries.
    for (int attempt = 0; attempt < 5 && !stored; ++attempt) {
        target = FreeFilePath(m_folder, m_fileName);
        stored = QFile::rename(m_part->fileName(), target);
    }
    if (!stored)
        return fail(QStringLiteral("The file could not be stored on the desktop."));
    // The temporary file now sits at the target's path. Turning off auto-removal keeps the reset
    // from deleting the stored download.
    m_part->setAutoRemove(false);
    m_part.reset();
    // The owner may read and write; group and others may only read; no execute bit is set.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ReadOther);

    // When the system cannot open the file, it stays where it is, the user is told its path and
    // the chooser returns instead of the program quitting.
    if (!Dialogs::openFileWithSystem(target)) {
        Dialogs::messageBox(QStringLiteral("The new version was saved as \"%1\" but could not be opened.")
                                .arg(QDir::toNativeSeparators(target)),
                            Dialogs::Icon::Caution);
        close();
        showChooser();
        return;
    }
    if (App *app = App::instance())
        app->Quit();
}

void UpdateWindow::keyPressEvent(QKeyEvent *event) {
    // The window has no close box: Escape is the way out of a download.
    if (event->key() == Qt::Key_Escape && m_reply) {
        // Only the flag is set here. The aborted reply's finished signal reaches the complete
        // handler, which reports the cancellation through fail.
        m_cancelled = true;
        m_reply->abort();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UpdateWindow::fail(const QString &reason) {
    if (m_reply) {
        // Disconnecting first keeps the abort's finished signal from reaching the complete handler
        // and calling fail a second time.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    // Auto-removal is still on, so the reset deletes the partial file; after a successful rename
    // m_part is already null.
    m_part.reset(); // removes the partial file
    Dialogs::messageBox(QStringLiteral("The new version could not be downloaded.") + LineEnd + LineEnd +
                            reason,
                        Dialogs::Icon::Caution);
    close();
    showChooser();
}
