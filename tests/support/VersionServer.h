#pragma once

// A version document server on loopback for start-ups that run the version
// check: every request is answered with a version that is never newer.

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace QmTest {

class VersionServer : public QTcpServer {
public:
    int requests = 0;
    // Runs when a request has arrived, before it is answered.
    std::function<void()> beforeAnswer;
    // When false, a request is read and never answered, as by a server that hangs.
    bool answering = true;

    VersionServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }

    // The shipped "version.xml" that sends the check here.
    QByteArray versionFile() const {
        return "<update><version url=\"http://127.0.0.1:" + QByteArray::number(serverPort()) +
               "/version.xml\"/></update>";
    }

private:
    void read(QTcpSocket *socket) {
        m_pending[socket] += socket->readAll();
        if (!m_pending[socket].contains("\r\n\r\n"))
            return;
        m_pending.remove(socket);
        ++requests;
        if (!answering)
            return;
        if (beforeAnswer)
            beforeAnswer();
        const QByteArray body = "<update><version>0.0.0</version><sr>Nothing new.</sr></update>";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n"
                      "Content-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QHash<QTcpSocket *, QByteArray> m_pending;
};

} // namespace QmTest
