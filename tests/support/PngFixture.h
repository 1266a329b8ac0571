#pragma once

// PNG data put together chunk by chunk, each with its right checksum, for
// pictures no encoder writes: pixel data that is not what the header
// promises, chunks out of their order.

#include <QByteArray>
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

} // namespace QmTest
