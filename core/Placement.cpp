/*
 * Keeps a form's controls where a fixed design put them as their surface is resized, and keeps
 * top-level windows within their screen. ControlPlacer stores each control's design rectangle and
 * edge locks, places it on add and again on every resize of the surface it filters. SetContentSize
 * sizes a window around its content and a menu bar, then hands it to KeepOnScreen, which attaches
 * one ScreenKeeper that shrinks the window when shown and once more when first exposed.
 */
#include "core/Placement.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <cmath>

ControlPlacer::ControlPlacer(QWidget *surface, QSize design)
    : QObject(surface)
    , m_surface(surface)
    , m_design(design) {
    surface->installEventFilter(this);
}

void ControlPlacer::add(QWidget *control, const QRect &design, Locks locks) {
    if (control->parentWidget() != m_surface)
        control->setParent(m_surface);
    m_entries.append({control, design, locks});
    // An empty surface size is replaced by the design size, so dx and dy are zero and the control
    // starts at its design rectangle.
    const QSize now = m_surface->size().isEmpty() ? m_design : m_surface->size();
    control->setGeometry(arrange(design, locks, m_design, now));
}

void ControlPlacer::growTo(QWidget *control, QSize needed, Qt::Alignment keep) {
    // With room reaching QWIDGETSIZE_MAX on every side, the span grows entirely on the side away
    // from the kept edge.
    constexpr int far = QWIDGETSIZE_MAX;
    growWithin(control, needed, QRect(QPoint(-far, -far), QPoint(far, far)), keep);
}

namespace {

// Widens [low, high) to `size`: first on the side away from the kept edge,
// as far as [roomLow, roomHigh) allows, then on the kept side.
void growSpan(int &low, int &high, int size, int roomLow, int roomHigh, bool keepHigh) {
    // Example: span [10, 30) grown to 50 in room [0, 40) with the low edge kept: more is 30,
    // towardHigh moves high to 40 (step 10), towardLow moves low to 0 (step 10), and the last 10
    // are dropped, giving [0, 40).
    int more = size - (high - low);
    if (more <= 0)
        return;
    auto towardLow = [&] {
        const int step = std::min(more, std::max(0, low - roomLow));
        low -= step;
        more -= step;
    };
    auto towardHigh = [&] {
        const int step = std::min(more, std::max(0, roomHigh - high));
        high += step;
        more -= step;
    };
    if (keepHigh) {
        towardLow();
        towardHigh();
    } else {
        towardHigh();
        towardLow();
    }
}

} // namespace

void ControlPlacer::growWithin(QWidget *control, QSize needed, const QRect &room, Qt::Alignment keep) {
    for (Entry &e : m_entries) {
        if (e.control != control)
            continue;
        int left = e.design.left(), right = left + e.design.width();
        int top = e.design.top(), bottom = top + e.design.height();
        // A kept right edge makes the span grow leftward first; otherwise it grows rightward
        // first. The grown rectangle replaces the stored design, so later resizes keep the new
        // size.
        growSpan(left, right, needed.width(), room.left(), room.left() + room.width(), keep & Qt::AlignRight);
        growSpan(top, bottom, needed.height(), room.top(), room.top() + room.height(),
                 keep & Qt::AlignBottom);
        e.design = QRect(left, top, right - left, bottom - top);
        const QSize now = m_surface->size().isEmpty() ? m_design : m_surface->size();
        control->setGeometry(arrange(e.design, e.locks, m_design, now));
    }
}

QRect ControlPlacer::arrange(const QRect &d, Locks locks, QSize design, QSize now) {
    const int dx = now.width() - design.width();
    const int dy = now.height() - design.height();
    QRect r = d;
    // Opposite locks stretch the control by the surface's growth, never below zero; a lone right
    // or bottom lock moves it by that growth; otherwise it stays at its design place. Example:
    // design width 400, surface 500, a right-locked control at x 350 moves to 450.
    if ((locks & LockLeft) && (locks & LockRight))
        r.setWidth(std::max(0, d.width() + dx));
    else if (locks & LockRight)
        r.moveLeft(d.left() + dx);
    if ((locks & LockTop) && (locks & LockBottom))
        r.setHeight(std::max(0, d.height() + dy));
    else if (locks & LockBottom)
        r.moveTop(d.top() + dy);
    return r;
}

void ControlPlacer::relayout() {
    const QSize now = m_surface->size();
    for (const Entry &e : std::as_const(m_entries))
        if (e.control)
            e.control->setGeometry(arrange(e.design, e.locks, m_design, now));
}

bool ControlPlacer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_surface && event->type() == QEvent::Resize)
        relayout();
    return QObject::eventFilter(watched, event);
}

void SetContentSize(QWidget *window, QWidget *content, QSize size, QSize minimum, QSize maximum) {
    int extra = 0;
    // Only a QMainWindow with separate content gets the menu bar's hinted height added to its
    // size, minimum and maximum; the content itself gets exactly size.
    if (auto *main = qobject_cast<QMainWindow *>(window); main && content != window) {
        if (QWidget *bar = main->menuWidget())
            extra = bar->sizeHint().height();
    }
    const QSize add(0, extra);
    if (minimum.isValid())
        window->setMinimumSize(minimum + add);
    if (maximum.isValid())
        window->setMaximumSize((maximum + add).boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
    window->resize(size + add);
    if (content != window)
        content->resize(size);
    KeepOnScreen(window);
}

QSize FitOnScreen(QSize size, QSize minimum, const QMargins &margins, QSize available) {
    // Example: size 1200x900, screen 1280x800, margins 5 per side: bounded to 1200x790, then
    // raised to minimum, so a large minimum wins over the screen.
    return size.boundedTo(available.shrunkBy(margins)).expandedTo(minimum);
}

namespace {

QMargins frameOf(const QWidget *window) {
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// The frame `window` has, or its likeliest one where it has not been framed
// yet: the widest of the program's framed windows.
QMargins knownFrameMargins(const QWidget *window) {
    // A zero frame on a visible window means it is not framed yet, so other windows' frames are
    // used instead.
    if (window->isVisible()) {
        const QMargins own = frameOf(window);
        if (!own.isNull())
            return own;
    }
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    QMargins widest;
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || (other->windowFlags() & Qt::FramelessWindowHint))
            continue;
        const QMargins m = frameOf(other);
        widest = QMargins(std::max(widest.left(), m.left()), std::max(widest.top(), m.top()),
                          std::max(widest.right(), m.right()), std::max(widest.bottom(), m.bottom()));
    }
    return widest;
}

// Sizes a window to its screen before the window manager places it, and
// again once it is framed: a window manager places a window for the size it
// is shown at and keeps it whole only when it fits. Only the size is
// changed: a window's position may not be known yet when it is first drawn.
class ScreenKeeper : public QObject {
public:
    explicit ScreenKeeper(QWidget *window)
        : QObject(window)
        , m_window(window) {
        setObjectName(QStringLiteral("ScreenKeeper"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Only a Show the program sends itself is handled; the filter goes on each new native
        // handle once, so its Expose can be seen.
        if (watched == m_window && event->type() == QEvent::Show && !event->spontaneous()) {
            fit();
            QWindow *handle = m_window->windowHandle();
            if (handle && handle != m_handle) {
                handle->installEventFilter(this);
                m_handle = handle;
            }
            // The second fit happens only on the first Expose after each show.
            m_placing = true;
        } else if (watched == m_handle && event->type() == QEvent::Expose && m_placing &&
                   m_handle->isExposed()) {
            // By now the window manager has framed the window.
            m_placing = false;
            fit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fit() {
        const QScreen *screen = m_window->screen();
        if (!screen)
            return;
        QMargins margins = knownFrameMargins(m_window);
        // Under a fractional scale the frame is rounded to whole pixels.
        const qreal ratio = m_window->devicePixelRatioF();
        // A ratio such as 1.5 adds one pixel on each side.
        if (!margins.isNull() && ratio != std::floor(ratio))
            margins += QMargins(1, 1, 1, 1);
        const QSize minimum = m_window->minimumSize().expandedTo(m_window->minimumSizeHint());
        const QSize fitted =
            FitOnScreen(m_window->size(), minimum, margins, screen->availableGeometry().size());
        if (fitted != m_window->size())
            m_window->resize(fitted);
    }

    QWidget *m_window;
    QPointer<QWindow> m_handle;
    bool m_placing = false;
};

} // namespace

void KeepOnScreen(QWidget *window) {
    // The named direct child marks a window that already has a keeper, so repeated calls add no
    // second one.
    if (!window->findChild<ScreenKeeper *>(QStringLiteral("ScreenKeeper"), Qt::FindDirectChildrenOnly))
        new ScreenKeeper(window);
}
