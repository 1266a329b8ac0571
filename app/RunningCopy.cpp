#include "app/RunningCopy.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {

const QByteArray kShowRequest = "show\n";
const QByteArray kAcknowledged = "ok\n";
// Nothing longer is a request.
constexpr int kMaxRequest = 64;
// Between two tries while the running copy is not listening yet.
constexpr int kRetryMs = 50;

} // namespace

RunningCopy::RunningCopy(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_lock(lockFilePath(folder)) {
    // A running copy's lock never ages; only one whose process has gone is stale.
    m_lock.setStaleLockTime(0);
}

RunningCopy::~RunningCopy() {
    // Stop answering before the folder is free for the next copy.
    delete m_server;
    m_lock.unlock();
}

QString RunningCopy::lockFilePath(const QString &folder) {
    return QDir(folder).filePath(QStringLiteral("qmdatabase.rsd.lock"));
}

QString RunningCopy::serverName(const QString &folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray key = QCryptographicHash::hash((canonical.isEmpty() ? folder : canonical).toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(16);
    const QString name = QStringLiteral("quillmoor-") + QString::fromLatin1(key);
    // The user's own runtime folder where there is one; else the temporary folder.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return name;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

RunningCopy::Claim RunningCopy::claim(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (m_lock.tryLock(0)) {
            listen();
            return Claim::Running;
        }
        if (m_lock.error() != QLockFile::LockFailedError) {
            // No lock can be made here (a read-only folder): run as before, unguarded.
            qWarning("Quillmoor: cannot lock %s", qPrintable(QDir::toNativeSeparators(m_lock.fileName())));
            return Claim::Running;
        }
        if (askRunningCopy(int(deadline.remainingTime())))
            return Claim::HandedOver;
        if (deadline.hasExpired())
            return Claim::NoAnswer;
        // The holder may not listen yet, or may be on its way out.
        QThread::msleep(kRetryMs);
    }
}

void RunningCopy::listen() {
    const QString name = serverName(m_folder);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // This copy holds the lock, so a socket of that name is a crashed copy's.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        qWarning("Quillmoor: cannot listen on %s: %s", qPrintable(name), qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

void RunningCopy::serve(QLocalSocket *socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        const QByteArray received = socket->peek(kMaxRequest + 1);
        if (!received.contains('\n') && received.size() <= kMaxRequest)
            return;
        const bool show = received.startsWith(kShowRequest);
        if (show) {
            socket->write(kAcknowledged);
            socket->flush();
        }
        socket->disconnectFromServer();
        if (show)
            emit frontRequested();
    });
}

bool RunningCopy::askRunningCopy(int timeoutMs) {
    bool done = false;
    bool acknowledged = false;
    QByteArray answer;
    // After what its handlers write to: a socket still open says it is
    // disconnected as it goes.
    QLocalSocket socket;
    connect(&socket, &QLocalSocket::connected, &socket, [&] { socket.write(kShowRequest); });
    connect(&socket, &QLocalSocket::readyRead, &socket, [&] {
        answer += socket.readAll();
        if (answer.contains('\n')) {
            acknowledged = answer == kAcknowledged;
            done = true;
        }
    });
    connect(&socket, &QLocalSocket::disconnected, &socket, [&] { done = true; });
    connect(&socket, &QLocalSocket::errorOccurred, &socket, [&] { done = true; });
    socket.connectToServer(serverName(m_folder));

    // Events are served while waiting, so the running copy may even be this
    // process; the timer wakes the wait up to see the deadline.
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(qBound(1, timeoutMs, 100));
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    return acknowledged;
}
