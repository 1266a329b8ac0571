#pragma once

// Places a window's controls at fixed pixel positions and keeps each
// control's distance to the edges it is locked to when the window resizes:
// locked left and right it widens, locked only right it moves with the edge.

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

enum Lock { LockLeft = 1, LockTop = 2, LockRight = 4, LockBottom = 8 };
using Locks = int;
inline constexpr Locks LockTopLeft = LockLeft | LockTop;
inline constexpr Locks LockAll = LockLeft | LockTop | LockRight | LockBottom;

class ControlPlacer : public QObject {
public:
    // `surface` is the widget whose coordinates are the window's (the
    // window itself, or a main window's central widget); `design` is the
    // size the positions were drawn for.
    ControlPlacer(QWidget *surface, QSize design);

    // Makes `control` a child of the surface at the design rectangle.
    template <class W>
    W *place(W *control, int left, int top, int width, int height, Locks locks = LockTopLeft) {
        add(control, QRect(left, top, width, height), locks);
        return control;
    }
    void add(QWidget *control, const QRect &design, Locks locks);
    // Where this platform's font needs more room than the design gives a
    // placed control's text, grows the control to `needed`, keeping the
    // edges named in `keep` (left or right, top or bottom) where they are.
    void growTo(QWidget *control, QSize needed, Qt::Alignment keep = Qt::AlignLeft | Qt::AlignTop);
    // The same within `room` (design coordinates): where the side away from
    // `keep` has no more room, the kept edge gives way, up to the room's.
    void growWithin(QWidget *control, QSize needed, const QRect &room,
                    Qt::Alignment keep = Qt::AlignLeft | Qt::AlignTop);

    // The rectangle a control takes at the given surface size.
    static QRect arrange(const QRect &design, Locks locks, QSize designSize, QSize now);
    void relayout();
    QWidget *surface() const { return m_surface; }
    QSize designSize() const { return m_design; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> control;
        QRect design;
        Locks locks;
    };
    QWidget *m_surface;
    QSize m_design;
    QList<Entry> m_entries;
};

// `control` with that objectName, which tests and the program find it by.
template <class W> W *Named(W *control, const char *name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// Sizes `window` so that its `content` (the placer's surface) gets `content`
// size, and sets the minimum and maximum size the same way. The window is
// kept on its screen (KeepOnScreen).
void SetContentSize(QWidget *window, QWidget *content, QSize size, QSize minimum = {}, QSize maximum = {});

// The size a window of `size` takes so that it and its frame `margins` fit
// `available`; never below `minimum`.
QSize FitOnScreen(QSize size, QSize minimum, const QMargins &margins, QSize available);

// Keeps `window` within the available area of its screen: each time it is
// shown it is first made no larger than that area less its frame, so that
// the window manager places it whole, and once it is framed it is shrunk
// again where its own frame turns out larger. Where it goes stays the window
// manager's choice. The frame counts once the window manager has told it,
// for this window or another of the program's.
void KeepOnScreen(QWidget *window);
