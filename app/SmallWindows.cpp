/*
 * Shared pieces for the small frameless windows: the version text, a centred picture label that is
 * shrunk to fit when needed, and centring on the screen.
 */
#include "app/SmallWindows.h"

#include "app/App.h"
#include "app/Version.h"

#include <QPixmap>
#include <QScreen>

QString ApplicationLongVersion() {
    // Windows made without an application object (tests) still know the version.
    return App::instance() ? App::instance()->LongVersion() : QString::fromLatin1(QM::LongVersion);
}

QLabel *NewBackdropCanvas(const QString &name, const QImage &picture, QSize size) {
    auto *canvas = new QLabel;
    canvas->setObjectName(name);
    canvas->setAlignment(Qt::AlignCenter);
    if (picture.isNull())
        return canvas;
    // Only a picture larger than the box in width or height is scaled, keeping its proportions; a
    // 100x50 picture in a 234x256 box stays as it is.
    const bool fits = picture.width() <= size.width() && picture.height() <= size.height();
    canvas->setPixmap(QPixmap::fromImage(
        fits ? picture : picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return canvas;
}

void CentreOnScreen(QWidget *window) {
    if (const QScreen *screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}
