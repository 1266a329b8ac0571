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
    for (Entry &e : m_entries) {
        if (e.control != control)
            continue;
        QRect &d = e.design;
        if (needed.width() > d.width()) {
            if (keep & Qt::AlignRight)
                d.setLeft(d.right() + 1 - needed.width());
            else
                d.setWidth(needed.width());
        }
        if (needed.height() > d.height()) {
            if (keep & Qt::AlignBottom)
                d.setTop(d.bottom() + 1 - needed.height());
            else
                d.setHeight(needed.height());
        }
        const QSize now = m_surface->size().isEmpty() ? m_design : m_surface->size();
        control->setGeometry(arrange(d, e.locks, m_design, now));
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
