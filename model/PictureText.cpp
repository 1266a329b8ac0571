#include "model/PictureText.h"

#include <QBuffer>
#include <QImageReader>
#include <QStringList>
#include <QtEndian>
#include <array>
#include <cstring>
#include <optional>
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

namespace {

// The header chunk's data as PNG readers accept it: a size, and a bit
// depth the colour type allows, with the one compression and filter method
// and no or Adam7 interlacing.
bool acceptedHeader(const uchar *data, quint32 length) {
    if (length != 13)
        return false;
    const quint32 width = qFromBigEndian<quint32>(data);
    const quint32 height = qFromBigEndian<quint32>(data + 4);
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return false;
    const int depth = data[8];
    const bool depthFits = [&] {
        switch (data[9]) { // colour type
        case 0:            // grey
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: // palette
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2: // RGB
        case 4: // grey and alpha
        case 6: // RGBA
            return depth == 8 || depth == 16;
        default:
            return false;
        }
    }();
    if (!depthFits || data[10] != 0 || data[11] != 0 || data[12] > 1)
        return false;
    // Larger than the image reader will decode: such a picture is no
    // picture to this program, so it is not passed on as one. The bytes a
    // pixel are counted as the widest the reader uses, never fewer.
    const quint64 limit = quint64(QImageReader::allocationLimit()) * 1024 * 1024;
    return limit == 0 || quint64(width) * height * (depth == 16 ? 8 : 4) <= limit;
}

} // namespace

bool IsIntactPNG(const QByteArray &bytes) {
    if (!bytes.startsWith(PngSignature))
        return false;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype at = PngSignature.size();;) {
        // Length, type, data, and the checksum of type and data.
        if (size - at < 12)
            return false;
        const quint32 length = qFromBigEndian<quint32>(data + at);
        if (length > quint32(size - at - 12))
            return false;
        const uchar *type = data + at + 4;
        const uLong crc = crc32(crc32(0L, nullptr, 0), type, uInt(length + 4));
        if (crc != qFromBigEndian<quint32>(type + 4 + length))
            return false;
        // The header comes first.
        if (at == PngSignature.size() &&
            (std::memcmp(type, "IHDR", 4) != 0 || !acceptedHeader(type + 4, length)))
            return false;
        at += 12 + qsizetype(length);
        if (std::memcmp(type, "IEND", 4) == 0)
            return at == size;
    }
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

namespace {

// Base64 text with line breaks and blanks anywhere, as it stands in a file;
// nothing when anything else is in it.
std::optional<QByteArray> decodeBase64Text(const QByteArray &text) {
    static const auto values = [] {
        std::array<qint8, 256> table;
        table.fill(-1);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            table[uchar(alphabet[i])] = qint8(i);
        for (const char blank : {' ', '\t', '\n', '\r'})
            table[uchar(blank)] = -2;
        table[uchar('=')] = -3;
        return table;
    }();
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char *to = out.data();
    quint32 bits = 0;
    int count = 0; // characters of the current group
    int padding = 0;
    for (const char c : text) {
        const qint8 value = values[uchar(c)];
        if (value == -2)
            continue;
        if (value == -3) {
            ++padding;
            continue;
        }
        if (value < 0 || padding > 0)
            return std::nullopt;
        bits = bits << 6 | quint32(value);
        if (++count == 4) {
            *to++ = char(bits >> 16);
            *to++ = char(bits >> 8);
            *to++ = char(bits);
            bits = 0;
            count = 0;
        }
    }
    if (count == 1 || padding > 2 || (padding > 0 && count + padding != 4))
        return std::nullopt;
    if (count >= 2) {
        bits <<= 6 * (4 - count);
        *to++ = char(bits >> 16);
        if (count == 3)
            *to++ = char(bits >> 8);
    }
    out.truncate(to - out.constData());
    return out;
}

} // namespace

QByteArray StorablePNGFromBase64(const QByteArray &base64) {
    const std::optional<QByteArray> decoded = decodeBase64Text(base64);
    return decoded ? StorablePNG(*decoded) : QByteArray();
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
