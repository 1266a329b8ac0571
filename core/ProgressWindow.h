#pragma once

// A small modal window with a line of text and a progress bar, shown while a
// long operation runs. A new one is made for each use; closing destroys it.

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget *parent = nullptr);

    // The line describing the running operation.
    QLabel *InformationLabel() const { return m_informationLabel; }
    // Maximum 100 at first; a maximum of 0 shows activity without a measure.
    QProgressBar *ProgressBar1() const { return m_progressBar1; }

private:
    QLabel *m_informationLabel;
    QProgressBar *m_progressBar1;
};

// How far a long run over many items is, for the user: once it has run for
// half a second a ProgressWindow shows "<what>: <done> of <total>" (and the
// unit, when there is one), and the program keeps painting while it runs.
// Closed when destroyed.
class ProgressTracker {
public:
    ProgressTracker(const QString &what, int total, const QString &unit = {});
    ~ProgressTracker();
    ProgressTracker(const ProgressTracker &) = delete;
    ProgressTracker &operator=(const ProgressTracker &) = delete;

    // `done` items of the total are done.
    void advance(int done);

    // Tests: how long a run goes before the window shows (500 ms).
    static void setDelay(int milliseconds);

private:
    QString m_what;
    int m_total;
    QString m_unit;
    QElapsedTimer m_running;
    qint64 m_lastPaint = 0;
    QPointer<ProgressWindow> m_window;
};
