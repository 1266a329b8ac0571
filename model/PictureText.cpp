#include "model/PictureText.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <zlib.h>

namespace {

const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr int Base64LineLength = 76;

} // namespace

qsizetype WrappedBase64Size(qsizetype bytes) {
    const qsizetype characters = (bytes + 2) / 3 * 4;
    return characters + (characters > 0 ? (characters - 1) / Base64LineLength : 0);
}

void WriteWrappedBase64(const QByteArray &bytes, char *out) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto *in = reinterpret_cast<const uchar *>(bytes.constData());
    // Four characters for each three bytes; a line holds 19 such groups.
    constexpr qsizetype LineGroups = Base64LineLength / 4;
    const qsizetype whole = bytes.size() / 3;
    qsizetype group = 0;
    while (group < whole) {
        if (group > 0)
            *out++ = '\n';
        for (const qsizetype lineEnd = std::min(group + LineGroups, whole); group < lineEnd;
             ++group, in += 3, out += 4) {
            const quint32 bits = quint32(in[0]) << 16 | quint32(in[1]) << 8 | in[2];
            out[0] = alphabet[bits >> 18];
            out[1] = alphabet[(bits >> 12) & 63];
            out[2] = alphabet[(bits >> 6) & 63];
            out[3] = alphabet[bits & 63];
        }
    }
    const qsizetype left = bytes.size() - whole * 3;
    if (left == 0)
        return;
    if (group > 0 && group % LineGroups == 0)
        *out++ = '\n';
    const quint32 bits = quint32(in[0]) << 16 | (left > 1 ? quint32(in[1]) << 8 : 0u);
    out[0] = alphabet[bits >> 18];
    out[1] = alphabet[(bits >> 12) & 63];
    out[2] = left > 1 ? alphabet[(bits >> 6) & 63] : '=';
    out[3] = '=';
}

QByteArray WrappedBase64(const QByteArray &bytes) {
    QByteArray out(WrappedBase64Size(bytes.size()), Qt::Uninitialized);
    WriteWrappedBase64(bytes, out.data());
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
