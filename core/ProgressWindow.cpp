/*
 * Builds the progress window at a fixed design size and drives it from a ProgressTracker. The
 * tracker creates the window lazily, only after the shared delay has passed. It then repaints no
 * more often than every PaintInterval milliseconds, except that the final count always gets
 * through, and it runs the event loop so the program stays painted.
 */
#include "core/ProgressWindow.h"

#include "core/Placement.h"

#include <QCoreApplication>

namespace {

// Shared by every tracker, so setDelay affects all later calls to advance.
int g_delay = 500;
// Painting more often than this only slows the run down.
constexpr qint64 PaintInterval = 50;

} // namespace

ProgressWindow::ProgressWindow(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(QStringLiteral("Progress"));
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(403, 98);

    // The placer's design size equals the fixed window size, so the controls keep their design
    // rectangles.
    auto *placer = new ControlPlacer(this, QSize(403, 98));
    m_informationLabel = placer->place(new QLabel(QStringLiteral("Information")), 20, 14, 363, 20);
    m_informationLabel->setObjectName(QStringLiteral("InformationLabel"));
    m_informationLabel->setAlignment(Qt::AlignCenter);
    m_informationLabel->setTextFormat(Qt::PlainText);
    m_progressBar1 = placer->place(new QProgressBar, 20, 58, 363, 20);
    m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar1->setRange(0, 100);
    m_progressBar1->setValue(0);
    m_progressBar1->setTextVisible(false);
}

ProgressTracker::ProgressTracker(const QString &what, int total, const QString &unit)
    : m_what(what)
    , m_total(total)
    , m_unit(unit) {
    // The delay counts from the tracker's construction, not from the first advance.
    m_running.start();
}

ProgressTracker::~ProgressTracker() {
    // m_window becomes null once the window has closed and deleted itself, so only a live window
    // is closed.
    if (m_window)
        m_window->close();
}

void ProgressTracker::setDelay(int milliseconds) {
    g_delay = milliseconds;
}

void ProgressTracker::advance(int done) {
    const qint64 now = m_running.elapsed();
    // With the default 500 ms, a call at 300 ms returns. Once the window is shown, a call 20 ms
    // after the last paint is skipped unless done has reached the total.
    if (now < g_delay || (m_window && now - m_lastPaint < PaintInterval && done < m_total))
        return;
    const bool first = !m_window;
    if (first) {
        m_window = new ProgressWindow;
        // A total of 0 would give a maximum of 0, the busy indicator, so the maximum is at least
        // 1.
        m_window->ProgressBar1()->setMaximum(qMax(m_total, 1));
    }
    // The bar is clamped to the total, but the text below shows the unclamped count.
    m_window->ProgressBar1()->setValue(qMin(done, m_total));
    m_window->InformationLabel()->setText(m_what + QStringLiteral(": ") + QString::number(done) +
                                          QStringLiteral(" of ") + QString::number(m_total) +
                                          (m_unit.isEmpty() ? QString() : QLatin1Char(' ') + m_unit));
    if (first)
        m_window->show();
    // The window is application-modal: the user's input to other windows
    // is refused while the run goes on, but everything is painted.
    QCoreApplication::processEvents();
    // Taken after processEvents, so the time spent painting is not counted in the next interval.
    m_lastPaint = m_running.elapsed();
}
