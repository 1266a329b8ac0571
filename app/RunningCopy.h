#pragma once

// One running copy of the program per data folder. A lock file beside the
// database marks the copy that runs; it listens on a local socket, so that a
// later start can ask it to come to the front instead of opening the
// database a second time.

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class RunningCopy : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        Running,    // this copy holds the folder now
        HandedOver, // the copy that holds it was asked to come to the front
        NoAnswer,   // a copy holds it but did not answer in time
    };

    // How long a start waits for the copy that holds the folder to answer;
    // then it tells the user, who would otherwise see nothing happen.
    static constexpr int AnswerTimeoutMs = 5000;

    // `folder` is the existing folder of the database.
    explicit RunningCopy(const QString &folder, QObject *parent = nullptr);
    ~RunningCopy() override;

    // Takes the folder, or hands over to the copy that holds it. A lock left
    // by a copy that no longer runs is taken over.
    Claim claim(int timeoutMs = AnswerTimeoutMs);

    static QString lockFilePath(const QString &folder);
    // Derived from the folder, so copies of two users or two homes never meet.
    static QString serverName(const QString &folder);

signals:
    // A later start asked this copy to come to the front.
    void frontRequested();

private:
    void listen();
    void serve(QLocalSocket *socket);
    // True when the copy that serves the folder acknowledged the request.
    bool askRunningCopy(int timeoutMs);

    QString m_folder;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
