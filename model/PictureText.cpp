#include "model/PictureText.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <zlib.h>

namespace {

const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr int Base64LineLength = 76;

} // namespace

QByteArray WrappedBase64(const QByteArray &bytes) {
    const QByteArray base64 = bytes.toBase64();
    QByteArray out;
    out.reserve(base64.size() + base64.size() / Base64LineLength);
    for (qsizetype at = 0; at < base64.size(); at += Base64LineLength) {
        if (at > 0)
            out.append('\n');
        out.append(base64.constData() + at, std::min<qsizetype>(Base64LineLength, base64.size() - at));
    }
    return out;
}

QString PictureToBase64(const QImage &picture) {
    return QString::fromLatin1(WrappedBase64(PictureToPNG(picture)));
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
    // The writer's own compression; quality 100 would store it uncompressed.
    if (!picture.save(&buffer, "PNG"))
        png.clear();
    return png;
}

bool IsIntactPNG(const QByteArray &bytes) {
    if (!bytes.startsWith(PngSignature))
        return false;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    bool ended = false;
    for (qsizetype at = PngSignature.size(); !ended;) {
        // Length, type, data, checksum of the type and data.
        if (size - at < 12)
            return false;
        const quint32 length = qFromBigEndian<quint32>(data + at);
        if (length > quint32(size - at - 12))
            return false;
        const uLong crc = crc32(crc32(0L, nullptr, 0), data + at + 4, uInt(length + 4));
        if (crc != qFromBigEndian<quint32>(data + at + 8 + length))
            return false;
        ended = std::memcmp(data + at + 4, "IEND", 4) == 0;
        at += 12 + qsizetype(length);
        if (ended && at != size)
            return false;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.canRead() && reader.size().isValid();
}

QByteArray StorablePNG(const QByteArray &bytes) {
    if (IsIntactPNG(bytes))
        return bytes;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    static const QList<QByteArray> accepted{"png", "jpeg", "gif", "tiff"};
    if (!accepted.contains(reader.format()))
        return {};
    return PictureToPNG(reader.read());
}

QByteArray StorablePNGFromBase64(QByteArray base64) {
    base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? StorablePNG(decoded.decoded) : QByteArray();
}
