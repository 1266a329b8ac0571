#pragma once

// PNG data put together chunk by chunk, each with its right checksum, for
// pictures no encoder writes: pixel data that is not what the header
// promises, chunks out of their order.

#include <QByteArray>
#include <QCryptographicHash>
#include <QIODevice>
#include <QRandomGenerator>
#include <QtEndian>
#include <zlib.h>

namespace QmTest {

inline QByteArray pngChunk(const char *type, const QByteArray &data) {
    QByteArray chunk(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += QByteArray(type, 4) + data;
    QByteArray crc(4, Qt::Uninitialized);
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef *>(chunk.constData() + 4), uInt(chunk.size() - 4))),
        crc.data());
    return chunk + crc;
}

// colour: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA.
inline QByteArray pngHeader(quint32 width, quint32 height, int depth, int colour, bool interlaced = false) {
    QByteArray data(13, '\0');
    qToBigEndian<quint32>(width, data.data());
    qToBigEndian<quint32>(height, data.data() + 4);
    data[8] = char(depth);
    data[9] = char(colour);
    data[12] = interlaced ? 1 : 0;
    return pngChunk("IHDR", data);
}

// The signature, `chunks` (the header first) and the end chunk.
inline QByteArray pngFile(const QByteArray &chunks) {
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunks + pngChunk("IEND", {});
}

// `raw` as a zlib stream, as pixel data is kept.
inline QByteArray zlibStream(const QByteArray &raw) {
    return qCompress(raw).mid(4); // without Qt's length in front
}

// Grey 3x3 in Adam7's seven passes: 1x1, none, none, 1x1, 2x1, 1x2 and
// 3x1 pixels, each row after its filter byte. Less a byte when `cut`.
inline QByteArray interlacedPng(bool cut = false) {
    const QByteArray passes("\0\x01"
                            "\0\x02"
                            "\0\x03\x04"
                            "\0\x05\0\x06"
                            "\0\x07\x08\x09",
                            cut ? 14 : 15);
    return pngFile(pngHeader(3, 3, 8, 0, true) + pngChunk("IDAT", zlibStream(passes)));
}

// Intact chunks that are no picture: 85 bytes whose pixel data is no zlib
// stream, and a header that promises 5000x5000 with no pixel data at all.
inline QByteArray pngOfNoZlibData() {
    return pngFile(pngHeader(2, 2, 8, 6) + pngChunk("IDAT", "these bytes are no zlib data"));
}
inline QByteArray pngWithoutPixelData() {
    return pngFile(pngHeader(5000, 5000, 8, 6));
}

// A PNG of `width`x`height` pixels all of bytes zero, as an encoder writes
// one: its rows deflated one by one, never held together.
inline QByteArray blankPng(quint32 width, quint32 height, int depth, int colour) {
    static constexpr int channels[] = {1, 0, 3, 1, 2, 0, 4};
    const QByteArray row(qsizetype(1 + (quint64(width) * channels[colour] * depth + 7) / 8), '\0');
    z_stream stream{};
    deflateInit(&stream, Z_BEST_SPEED);
    QByteArray deflated;
    char buffer[1 << 16];
    for (quint32 y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
        stream.avail_in = last ? 0 : uInt(row.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            deflated.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return pngFile(pngHeader(width, height, depth, colour) + pngChunk("IDAT", deflated));
}

// `raw` as deflate blocks stored without compression, the last of them
// marked final when `final`: pixel data made in no time, whatever its size.
inline QByteArray storedDeflate(const QByteArray &raw, bool final) {
    QByteArray blocks;
    for (qsizetype at = 0; at < raw.size(); at += 65535) {
        const auto n = quint16(std::min<qsizetype>(65535, raw.size() - at));
        const char head[5] = {char(final && at + n == raw.size() ? 1 : 0), char(n & 0xff), char(n >> 8),
                              char(~n & 0xff), char((~n >> 8) & 0xff)};
        blocks.append(head, 5).append(raw.constData() + at, n);
    }
    return blocks;
}

// Writes to `out`, as Base64 text in pieces, a PNG of `side`x`side` pixels
// of RGB noise whose pixel data is stored without compression: about
// 3 x side x side bytes, never held whole. Returns their SHA-1.
inline QByteArray writeNoisePngText(QIODevice &out, int side) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray pending; // what is left over of whole groups of three
    const auto write = [&](const QByteArray &bytes, bool last) {
        hash.addData(bytes);
        pending += bytes;
        const qsizetype whole = last ? pending.size() : pending.size() / 3 * 3;
        out.write(pending.left(whole).toBase64() + "\n");
        pending.remove(0, whole);
    };
    write(QByteArray("\x89PNG\r\n\x1a\n", 8) + pngHeader(quint32(side), quint32(side), 8, 2), false);
    const qsizetype rowBytes = 1 + 3 * qsizetype(side);
    constexpr int RowsAPiece = 64;
    QRandomGenerator random{quint32(side)};
    uLong check = adler32(0, nullptr, 0);
    for (int y = 0; y < side; y += RowsAPiece) {
        const int rows = std::min(RowsAPiece, side - y);
        QByteArray raw(rows * rowBytes, Qt::Uninitialized);
        for (qsizetype at = 0; at < raw.size(); ++at)
            raw[at] = at % rowBytes == 0 ? '\0' : char(random.generate());
        check = adler32(check, reinterpret_cast<const Bytef *>(raw.constData()), uInt(raw.size()));
        const bool lastPiece = y + rows == side;
        QByteArray data = y == 0 ? QByteArray("\x78\x01", 2) : QByteArray();
        data += storedDeflate(raw, lastPiece);
        if (lastPiece)
            for (int shift = 24; shift >= 0; shift -= 8)
                data.append(char(check >> shift));
        write(pngChunk("IDAT", data), false);
    }
    write(pngChunk("IEND", {}), true);
    return hash.result();
}

} // namespace QmTest
