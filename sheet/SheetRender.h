#pragma once

// Making a character sheet page, apart from any window: the working copy
// of the character document with its journals, the transform, the scaled
// portrait and the files they are written to.

#include "model/Xml.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

struct SheetJournal {
    QString title;
    QString xml; // journal XML
};

// A copy of `character` (blank text between elements dropped) with one
// "article" element per journal appended to its root, in order. Throws
// XmlException when a journal's XML cannot be read.
XmlDocument SheetWorkingCopy(const XmlDocument &character, const QList<SheetJournal> &journals);
// The page: the working copy transformed by the style sheet `xsl`, in the
// encoding the sheet's output declares. Throws XmlException for a sheet that
// cannot be loaded or a failing transform.
QByteArray RenderSheetPage(const XmlDocument &character, const QString &xsl,
                           const QList<SheetJournal> &journals);

// The largest picture sheets get: the portrait is fitted into it, never enlarged.
inline constexpr QSize PortraitBox(300, 400);
// The size a stored portrait of `stored` size is shown at; each side at
// least one pixel.
QSize ScaledPortraitSize(QSize stored);
// The portrait as sheets show it; a 1 x 1 transparent picture when there is none.
QImage ScaledPortrait(const QImage &stored);

// The name by which style sheets reach the portrait, beside the page.
inline const QString PortraitFileName = QStringLiteral("portrait.png");

// Saves `picture` as PNG into `path` in one piece (see WriteBytesWhole).
bool WritePngWhole(const QString &path, const QImage &picture);

// The character's journals, in the order the database returns them;
// `ok` is false when the select failed.
QList<SheetJournal> ReadCharacterJournals(const QString &chname, const QString &campaign, bool *ok = nullptr);
// The stored portrait (the first picture marked as portrait); null when
// there is none or the select failed.
QImage ReadCharacterPortrait(const QString &chname, const QString &campaign);
