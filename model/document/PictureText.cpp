#include "model/document/PictureText.h"

#include <QBuffer>
#include <QImageReader>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>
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

struct PngHeader {
    quint32 width = 0;
    quint32 height = 0;
    int depth = 0;
    int colour = 0;
    bool interlaced = false;
};

// The header chunk's data as PNG readers accept it: a size, and a bit
// depth the colour type allows, with the one compression and filter method
// and no or Adam7 interlacing.
std::optional<PngHeader> acceptedHeader(const uchar *data, quint32 length) {
    if (length != 13)
        return std::nullopt;
    const PngHeader header{.width = qFromBigEndian<quint32>(data),
                           .height = qFromBigEndian<quint32>(data + 4),
                           .depth = data[8],
                           .colour = data[9],
                           .interlaced = data[12] == 1};
    if (header.width == 0 || header.height == 0 || header.width > 0x7fffffffu || header.height > 0x7fffffffu)
        return std::nullopt;
    const int depth = header.depth;
    const bool depthFits = [&] {
        switch (header.colour) {
        case 0: // grey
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
        return std::nullopt;
    // Larger than the image reader will decode: such a picture is no
    // picture to this program, so it is not passed on as one. The bytes a
    // pixel are counted as the widest the reader uses, never fewer.
    const quint64 limit = quint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit != 0 && quint64(header.width) * header.height * (depth == 16 ? 8 : 4) > limit)
        return std::nullopt;
    return header;
}

// The PNG reader refuses a side longer than this, whatever the memory.
constexpr quint32 ReaderSideLimit = 1000000;

// Follows the pixel data of a picture as its IDAT chunks bring it: the data
// must inflate to exactly the rows the header promises, each beginning with
// a filter the reader knows, or the reader refuses the picture. Memory stays
// fixed however large the picture: the data streams through one buffer.
class PixelDataCheck {
public:
    explicit PixelDataCheck(const PngHeader &header) {
        static constexpr int channels[] = {1, 0, 3, 1, 2, 0, 4};
        const quint64 bits = quint64(channels[header.colour]) * quint64(header.depth);
        const auto addPass = [&](quint64 width, quint64 height) {
            if (width == 0 || height == 0)
                return;
            const Pass pass{height, 1 + (width * bits + 7) / 8};
            m_passes[m_passCount++] = pass;
            m_left += pass.rows * pass.rowLength;
        };
        if (!header.interlaced) {
            addPass(header.width, header.height);
        } else {
            // Adam7: where each of the seven passes starts and how far it steps.
            static constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
            for (const auto &[x, y, dx, dy] : passes)
                addPass((quint64(header.width) + dx - 1 - x) / dx,
                        (quint64(header.height) + dy - 1 - y) / dy);
        }
        m_rowsLeft = m_passes[0].rows;
        m_ready = inflateInit(&m_stream) == Z_OK;
    }
    ~PixelDataCheck() {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    PixelDataCheck(const PixelDataCheck &) = delete;
    PixelDataCheck &operator=(const PixelDataCheck &) = delete;

    // The data of one IDAT chunk; false at the first fault.
    bool feed(const uchar *data, quint32 length) {
        if (!m_ready || (m_ended && length > 0))
            return false;
        m_stream.next_in = const_cast<uchar *>(data);
        m_stream.avail_in = length;
        std::array<uchar, 32768> buffer;
        do {
            // One byte past the promised size is enough to know it is too much.
            m_stream.next_out = buffer.data();
            m_stream.avail_out = uInt(std::min<quint64>(buffer.size(), m_left + 1));
            const int inflated = inflate(&m_stream, Z_NO_FLUSH);
            if (inflated != Z_OK && inflated != Z_STREAM_END && inflated != Z_BUF_ERROR)
                return false;
            const quint64 made = quint64(m_stream.next_out - buffer.data());
            if (made > m_left || !filtersKnown(buffer.data(), made))
                return false;
            m_left -= made;
            if (inflated == Z_STREAM_END) {
                m_ended = true;
                return m_stream.avail_in == 0;
            }
        } while (m_stream.avail_out == 0 || m_stream.avail_in > 0);
        return true;
    }
    // Whether the data has ended, with every promised byte.
    bool complete() const { return m_ended && m_left == 0; }

private:
    bool filtersKnown(const uchar *data, quint64 size) {
        while (size > 0) {
            if (m_atInRow == 0 && *data > 4) // none, sub, up, average, Paeth
                return false;
            const quint64 step = std::min(size, m_passes[m_pass].rowLength - m_atInRow);
            data += step;
            size -= step;
            m_atInRow += step;
            if (m_atInRow == m_passes[m_pass].rowLength) {
                m_atInRow = 0;
                if (--m_rowsLeft == 0 && m_pass + 1 < m_passCount)
                    m_rowsLeft = m_passes[++m_pass].rows;
            }
        }
        return true;
    }

    struct Pass {
        quint64 rows = 0;
        quint64 rowLength = 0; // the filter byte and the row's bytes
    };
    std::array<Pass, 7> m_passes{};
    int m_passCount = 0;
    int m_pass = 0;
    quint64 m_rowsLeft = 0;
    quint64 m_atInRow = 0;
    quint64 m_left = 0;
    z_stream m_stream{};
    bool m_ready = false;
    bool m_ended = false;
};

bool isChunk(const uchar *type, const char *name) {
    return std::memcmp(type, name, 4) == 0;
}

// The walk of IsIntactPNG; with `decodes`, also what the PNG reader needs
// beyond the layout: sides it accepts, the critical chunks in their places
// (one palette before the pixel data, where the colour type has one; the
// pixel data in consecutive chunks; no critical chunk it does not know) and
// the pixel data itself (PixelDataCheck).
bool checkPNG(const QByteArray &bytes, bool decodes) {
    if (!bytes.startsWith(PngSignature))
        return false;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    std::optional<PngHeader> header;
    std::optional<PixelDataCheck> pixels;
    bool palette = false;
    bool pixelsBegun = false;
    bool pixelsEnded = false; // another chunk came after the pixel data
    for (qsizetype at = PngSignature.size();;) {
        // Length, type, data, and the checksum of type and data.
        if (size - at < 12)
            return false;
        const quint32 length = qFromBigEndian<quint32>(data + at);
        if (length > quint32(size - at - 12))
            return false;
        const uchar *type = data + at + 4;
        const uchar *chunk = type + 4;
        const uLong crc = crc32(crc32(0L, nullptr, 0), type, uInt(length + 4));
        if (crc != qFromBigEndian<quint32>(chunk + length))
            return false;
        at += 12 + qsizetype(length);
        // The header comes first.
        if (!header) {
            if (!isChunk(type, "IHDR") || !(header = acceptedHeader(chunk, length)))
                return false;
            if (decodes) {
                if (header->width > ReaderSideLimit || header->height > ReaderSideLimit)
                    return false;
                pixels.emplace(*header);
            }
            continue;
        }
        if (isChunk(type, "IEND"))
            return at == size && (!decodes || pixels->complete());
        if (!decodes)
            continue;
        if (!std::all_of(type, type + 4, [](uchar c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }))
            return false;
        if (isChunk(type, "IDAT")) {
            if (pixelsEnded || (header->colour == 3 && !palette) || !pixels->feed(chunk, length))
                return false;
            pixelsBegun = true;
            continue;
        }
        pixelsEnded = pixelsBegun;
        if (isChunk(type, "PLTE")) {
            // Three bytes for each of 1 to 256 colours; grey has none.
            if (palette || pixelsBegun || header->colour == 0 || header->colour == 4 || length % 3 != 0 ||
                length == 0 || length > 768)
                return false;
            palette = true;
        } else if (!(type[0] & 0x20)) { // critical
            return false;
        }
    }
}

} // namespace

bool IsIntactPNG(const QByteArray &bytes) {
    return checkPNG(bytes, false);
}

bool IsStorablePNG(const QByteArray &bytes) {
    return checkPNG(bytes, true);
}

namespace {

// The four types of picture the program takes.
bool isAccepted(const QImageReader &reader) {
    static const QList<QByteArray> accepted{"png", "jpeg", "gif", "tiff"};
    return accepted.contains(reader.format());
}

} // namespace

QByteArray StorablePNG(const QByteArray &bytes) {
    if (IsStorablePNG(bytes))
        return bytes;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!isAccepted(reader))
        return {};
    return PictureToPNG(reader.read());
}

std::optional<OversizedPicture> OversizedPictureOf(const QByteArray &bytes) {
    const quint64 limit = quint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit == 0)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!isAccepted(reader) || size.isEmpty())
        return std::nullopt;
    // As the reader counts them: never fewer than four bytes a pixel.
    const quint64 pixelBytes = std::max(4, QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel() / 8);
    if (quint64(size.width()) * quint64(size.height()) * pixelBytes <= limit)
        return std::nullopt;
    return OversizedPicture{.size = size, .largestPixels = qint64(limit / pixelBytes)};
}

namespace {

// The value of each character in Base64 text: -1 for none, -2 for a blank
// or line break, -3 for the padding.
const std::array<qint8, 256> &base64Values() {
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
    return values;
}

} // namespace

void PictureTextDecoder::feed(QByteArrayView text) {
    if (m_failed)
        return;
    const std::array<qint8, 256> &values = base64Values();
    // Room for what this piece makes, grown as a whole picture would grow.
    const qsizetype used = m_bytes.size();
    const qsizetype needed = used + (text.size() + 3) / 4 * 3 + 3;
    if (needed > m_bytes.capacity())
        m_bytes.reserve(std::max(needed, 2 * m_bytes.capacity()));
    m_bytes.resize(needed);
    char *to = m_bytes.data() + used;
    for (const char c : text) {
        const qint8 value = values[uchar(c)];
        if (value == -2)
            continue;
        if (value == -3) {
            ++m_padding;
            continue;
        }
        if (value < 0 || m_padding > 0) {
            m_failed = true;
            m_bytes = QByteArray();
            return;
        }
        m_bits = m_bits << 6 | quint32(value);
        if (++m_count == 4) {
            *to++ = char(m_bits >> 16);
            *to++ = char(m_bits >> 8);
            *to++ = char(m_bits);
            m_bits = 0;
            m_count = 0;
        }
    }
    m_bytes.truncate(to - m_bytes.constData());
}

std::optional<QByteArray> PictureTextDecoder::bytes() {
    if (m_failed || m_count == 1 || m_padding > 2 || (m_padding > 0 && m_count + m_padding != 4))
        return std::nullopt;
    if (m_count >= 2) {
        m_bits <<= 6 * (4 - m_count);
        m_bytes.append(char(m_bits >> 16));
        if (m_count == 3)
            m_bytes.append(char(m_bits >> 8));
        m_count = 0;
    }
    return std::exchange(m_bytes, QByteArray());
}

StorablePicture PictureTextDecoder::storablePNG() {
    const std::optional<QByteArray> decoded = bytes();
    if (!decoded)
        return {};
    StorablePicture picture{.png = StorablePNG(*decoded)};
    if (picture.png.isEmpty())
        picture.oversized = OversizedPictureOf(*decoded);
    return picture;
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
