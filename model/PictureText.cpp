#include "model/PictureText.h"

#include <QBuffer>
#include <QImageReader>
#include <QStringList>

namespace {

const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr int Base64LineLength = 76;

} // namespace

QString PictureToBase64(const QImage &picture) {
    if (picture.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The writer's own compression; quality 100 would store it uncompressed.
    if (!picture.save(&buffer, "PNG"))
        return {};
    const QByteArray base64 = png.toBase64();
    QStringList lines;
    for (qsizetype at = 0; at < base64.size(); at += Base64LineLength)
        lines.append(QString::fromLatin1(base64.mid(at, Base64LineLength)));
    return lines.join(QLatin1Char('\n'));
}

QImage Base64ToPicture(const QString &text) {
    QByteArray compact = text.toLatin1();
    compact.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !decoded.decoded.startsWith(PngSignature))
        return {};
    return QImage::fromData(decoded.decoded, "PNG");
}

QByteArray PictureToPNG(const QImage &picture) {
    QByteArray png;
    if (picture.isNull())
        return png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        png.clear();
    return png;
}

QByteArray PictureFileToPNG(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format as the content says, whatever the file is called.
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    const QImage picture = reader.read();
    if (picture.isNull())
        return {};
    // Encoding a PNG again would only cost time and change its bytes.
    if (format == "png")
        return bytes;
    return PictureToPNG(picture);
}
