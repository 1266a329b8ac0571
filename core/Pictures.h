#pragma once

// The program's pictures, each loaded from the resources folder on first use
// and kept. A missing or unreadable file gives a null image and is tried
// again on the next call.

#include "model/document/PictureText.h"

#include <QIcon>
#include <QImage>
#include <QString>

namespace Pictures {
QImage ApplicationIcon256();
QImage qmr_name();
QImage book_add();
QImage book_delete();
QImage book_edit();
QImage book_next();
QImage book_previous();
QImage user_add();
QImage user_delete();
QImage user_edit();
QImage group_add();
QImage pencil();
QImage book();
QImage pictures();
QImage eye();
QImage picture_add();
QImage picture_delete();
QImage page_world();
QImage printer();
QImage script();
} // namespace Pictures

// A button's icon made of one of the pictures; a missing picture gives no icon.
QIcon IconOf(const QImage &picture);
