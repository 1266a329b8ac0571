#pragma once

// A sheet page saved as a file that a web browser opens as the window
// shows it (model/sheet/PageFile.cpp).

#include "model/sheet/SheetRender.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Writes `page` into `path` whole, or leaves what was there: its text with
// `portrait` inside (see EmbedPortrait; a text page has no pictures), in
// the encoding its sheet declares where browsers read it, else in UTF-8.
// The file names its encoding where a browser looks
// first: a byte-order mark for UTF-8 and UTF-16, else a meta element that
// says its charset within the page's first kilobyte, added where the page
// has none; a page written in UTF-8 in place of its sheet's encoding says
// UTF-8 in its declarations. Written in pieces, so that it costs little
// beside the page itself whatever its size and encoding. False with the
// reason in `error`.
bool WritePageFile(const QString &path, const SheetPage &page, const QImage &portrait,
                   QString *error = nullptr);
