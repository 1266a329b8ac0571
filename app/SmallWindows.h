#pragma once

// Helpers shared by the application's small windows.

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSize>

// The running version's long text, as the application object reports it.
QString ApplicationLongVersion();

// A canvas whose backdrop is `picture`, fitted into the canvas.
QLabel *NewBackdropCanvas(const QString &name, const QImage &picture, QSize size);

// Puts a window without a frame in the middle of its screen: no window
// manager places it.
void CentreOnScreen(QWidget *window);

// Shows `window`, restored when minimised, in front.
inline void BringWindowForward(QWidget *window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

// Shows the window kept in `window`, made first when there is none, in front.
template <class W> W *ShowSingleInstance(QPointer<W> &window) {
    if (!window)
        window = new W;
    BringWindowForward(window);
    return window;
}
