#include "core/Placement.h"

#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>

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
    const QSize now = m_surface->size().isEmpty() ? m_design : m_surface->size();
    control->setGeometry(arrange(design, locks, m_design, now));
}

void ControlPlacer::growTo(QWidget *control, QSize needed, Qt::Alignment keep) {
    constexpr int far = QWIDGETSIZE_MAX;
    growWithin(control, needed, QRect(QPoint(-far, -far), QPoint(far, far)), keep);
}

namespace {

// Widens [low, high) to `size`: first on the side away from the kept edge,
// as far as [roomLow, roomHigh) allows, then on the kept side.
void growSpan(int &low, int &high, int size, int roomLow, int roomHigh, bool keepHigh) {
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
}
