#pragma once

// The About box: the application icon, the product's name with its credits
// and the running version. Any click closes it.

#include <QLabel>
#include <QWidget>

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget *parent = nullptr);

    // The open About window, else a new one, shown.
    static AboutWindow *instance();

    QLabel *Canvas1() const { return m_canvas1; }
    QLabel *Label1() const { return m_label1; }
    QLabel *VersionText() const { return m_versionText; }
    QLabel *Label2() const { return m_label2; }

    void VersionText_Open();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void Event_MouseDown(int x, int y);

    QLabel *m_canvas1;
    QLabel *m_label1;
    QLabel *m_versionText;
    QLabel *m_label2;
};
