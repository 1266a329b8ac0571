#pragma once

// The window that downloads a new version to the desktop, opens it and ends
// the program. A failed download is reported, the window closes and the
// chooser comes back.

#include <QLabel>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProgressBar>
#include <QUrl>
#include <QWidget>
#include <memory>

class QNetworkReply;
class QTemporaryFile;

// A download that sees no data for this long fails.
inline constexpr int DownloadStallTimeoutMs = 30000;

// Asks whether to take a newer version when the check found one, and starts
// its download when the user agrees. True when the download runs (the
// chooser stays hidden); false when the chooser should be shown.
bool OfferUpdate();

class UpdateWindow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateWindow(QWidget *parent = nullptr);
    ~UpdateWindow() override;

    // The open update window, else a new one, shown.
    static UpdateWindow *instance();
    // The open update window or null.
    static UpdateWindow *existing();

    QProgressBar *ProgressBar1() const { return m_progressBar1; }

    // Downloads `url` into the desktop folder as `fileName` (a plain name;
    // a free variant of it when that name is taken).
    void Download(const QUrl &url, const QString &fileName);

    void UpdateSocket_ReceiveProgress(qint64 received, qint64 total);
    void UpdateSocket_DownloadComplete();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool writeReceived();
    void fail(const QString &reason);

    QNetworkAccessManager *m_updateSocket;
    QProgressBar *m_progressBar1;

    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QTemporaryFile> m_part;
    QString m_folder;
    QString m_fileName;
    QString m_writeError;
    bool m_cancelled = false;
};
