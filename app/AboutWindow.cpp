/*
 * Builds the About window: a frameless, fixed-size 488×290 window holding an icon canvas and three
 * plain-text labels, each placed by a ControlPlacer at set coordinates. The version label is
 * filled from ApplicationLongVersion() during construction, and the window is then centred on the
 * screen. instance() reuses the window that is open, and any mouse press closes it.
 */
#include "app/AboutWindow.h"

#include "app/SmallWindows.h"
#include "core/Helpers.h"
#include "core/Pictures.h"
#include "core/Placement.h"

#include <QMouseEvent>
#include <QPointer>

namespace {

// Plain-text format keeps credit text from being read as markup; black WindowText fixes the colour
// whatever palette is inherited; word wrap is on only for multi-line labels.
QLabel *newLabel(const QString &name, const QString &text, bool multiLine) {
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(multiLine);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

} // namespace

AboutWindow::AboutWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(QStringLiteral("About"));
    // Closing deletes the window, which nulls the QPointer held by instance(), so the next call
    // builds a fresh one.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(488, 290);

    auto *placer = new ControlPlacer(this, QSize(488, 290));
    m_canvas1 = placer->place(
        NewBackdropCanvas(QStringLiteral("Canvas1"), Pictures::ApplicationIcon256(), QSize(236, 256)), 20, 14,
        236, 256);
    const QStringList credits = {
        QStringLiteral("Quillmoor"),
        QString(),
        QStringLiteral("Designed and written by the Quillmoor developers"),
        QStringLiteral("2026"),
        QString(),
        QStringLiteral("This application utilizes SQLite."),
    };
    // The empty strings in credits become blank lines once joined with LineEnd.
    m_label1 =
        placer->place(newLabel(QStringLiteral("Label1"), credits.join(LineEnd), true), 268, 14, 200, 113);
    m_versionText = placer->place(newLabel(QStringLiteral("VersionText"), QStringLiteral("Version"), false),
                                  268, 139, 200, 20);
    m_label2 = placer->place(newLabel(QStringLiteral("Label2"),
                                      QStringLiteral("Toolbar icons: the Silk icon set by Mark James "
                                                     "(famfamfam.com), used under the Creative Commons "
                                                     "Attribution 2.5 and 3.0 licences."),
                                      true),
                             268, 184, 200, 86);
    // The 10-point font is set before growTo, so heightForWidth measures the wrapped text at its
    // final size.
    QFont small = m_label2->font();
    small.setPointSize(10);
    m_label2->setFont(small);
    // Every line of the credit shows with any font; the room is below it.
    placer->growTo(m_label2, QSize(m_label2->width(), m_label2->heightForWidth(m_label2->width())));
    VersionText_Open();
    CentreOnScreen(this);
}

AboutWindow *AboutWindow::instance() {
    static QPointer<AboutWindow> window;
    return ShowSingleInstance(window);
}

void AboutWindow::VersionText_Open() {
    m_versionText->setText(ApplicationLongVersion());
}

void AboutWindow::mousePressEvent(QMouseEvent *event) {
    Event_MouseDown(event->position().toPoint().x(), event->position().toPoint().y());
}

// The click position is ignored; any press closes the window.
void AboutWindow::Event_MouseDown(int, int) {
    close();
}
