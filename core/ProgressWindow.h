#pragma once

// A small modal window with a line of text and a progress bar, shown while a
// long operation runs. A new one is made for each use; closing destroys it.

#include <QLabel>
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
