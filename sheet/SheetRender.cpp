/*
 * Builds a sheet's HTML page from a character document. A working copy of the character gets each
 * journal converted to an HTML article and appended under its root, and the style sheet then
 * transforms that copy into bytes. Helpers read a character's journals and portrait from the
 * character database by name and campaign, scale portraits to fit PortraitBox without enlarging
 * them, and write a picture out as PNG.
 */
#include "sheet/SheetRender.h"

#include "core/CharacterExport.h"
#include "core/Helpers.h"
#include "core/StyledXML.h"
#include "model/CharacterDB.h"
#include "model/PictureText.h"

#include <QBuffer>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

XmlDocument SheetWorkingCopy(const XmlDocument &character, const QList<SheetJournal> &journals) {
    // Reparsing the serialized text gives a separate document, so appending journals leaves
    // `character` untouched.
    XmlDocument copy = XmlDocument::parse(character.toString(), XmlDocument::DropBlankText);
    XmlNode root = copy.root();
    for (const SheetJournal &journal : journals) {
        // Parsed here first so that unreadable journal text stops the
        // rendering with its own error, rather than showing an empty journal.
        XmlDocument::parse(journal.xml);
        styledXMLClass codec;
        // A journal the codec cannot store is skipped, and the remaining journals still go in.
        if (!codec.StoreXMLtoSR(journal.xml, QString(), 0))
            continue;
        XmlNode article = codec.RetrieveSTasHTML(journal.title);
        if (article.isNull())
            continue; // the codec has reported it
        article.setAttribute(QStringLiteral("title"), journal.title);
        root.appendChild(copy.importNode(article, true));
    }
    return copy;
}

QByteArray RenderSheetPage(const XmlDocument &character, const QString &xsl,
                           const QList<SheetJournal> &journals) {
    const XslStylesheet sheet = XslStylesheet::fromText(xsl);
    return sheet.transformBytes(SheetWorkingCopy(character, journals));
}

QSize ScaledPortraitSize(QSize stored) {
    // An empty or negative size yields 1×1, the same size as the transparent placeholder
    // ScaledPortrait returns.
    if (stored.width() <= 0 || stored.height() <= 0)
        return QSize(1, 1);
    // The 1.0 keeps a portrait from being enlarged; with a box of 200 by 300, a 400 by 300 picture
    // scales by 0.5 to 200 by 150.
    const double scale = std::min(
        {double(PortraitBox.width()) / stored.width(), double(PortraitBox.height()) / stored.height(), 1.0});
    // Each side is rounded and kept at least 1, so a very thin picture never scales to zero.
    const auto side = [scale](int length) { return std::max(1, int(std::round(length * scale))); };
    return QSize(side(stored.width()), side(stored.height()));
}

QImage ScaledPortrait(const QImage &stored) {
    if (stored.isNull()) {
        QImage empty(1, 1, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        return empty;
    }
    const QSize size = ScaledPortraitSize(stored.size());
    // A picture that already fits is returned as it is, with no rescaling.
    if (size == stored.size())
        return stored;
    return stored.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool WritePngWhole(const QString &path, const QImage &picture) {
    const QByteArray png = PictureToPNG(picture);
    // An empty PNG encoding counts as failure, and nothing is written.
    return !png.isEmpty() && WriteBytesWhole(path, png);
}

QList<SheetJournal> ReadCharacterJournals(const QString &chname, const QString &campaign, bool *ok) {
    QList<SheetJournal> journals;
    auto rows = characterDB().select(
        QStringLiteral("SELECT Title, XMLData FROM Journals WHERE CharacterName = ?1 AND Campaign = ?2"),
        {chname, campaign});
    // `ok` tells a failed query apart from a character with no journals, since both return an
    // empty list.
    if (ok)
        *ok = rows != nullptr;
    for (; rows && !rows->eof(); rows->moveNext())
        journals.append({rows->text(QStringLiteral("Title")), rows->text(QStringLiteral("XMLData"))});
    return journals;
}

QImage ReadCharacterPortrait(const QString &chname, const QString &campaign) {
    auto rows =
        characterDB().select(QStringLiteral("SELECT ImageData FROM Images WHERE CharacterName = ?1 AND "
                                            "Campaign = ?2 AND Portrait = 1"),
                             {chname, campaign});
    // A failed query or a missing portrait row gives a null image.
    if (!rows || rows->eof())
        return {};
    return QImage::fromData(rows->field(QStringLiteral("ImageData")).toByteArray());
}
