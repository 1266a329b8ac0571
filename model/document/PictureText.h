#pragma once

// Pictures as the database and export files hold them: PNG data, and that
// data as Base64 text.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// A picture as Base64 text of its PNG data in lines of 76 characters; the
// empty text for a null picture.
QString PictureToBase64(const QImage &picture);
// The picture as PNG data; empty for a null picture.
QByteArray PictureToPNG(const QImage &picture);

// Bytes as Base64 in lines of 76 characters, as PictureToBase64 writes them.
QByteArray WrappedBase64(const QByteArray &bytes);
// The same written to `out`, which holds WrappedBase64Size(bytes.size()).
qsizetype WrappedBase64Size(qsizetype bytes);
void WriteWrappedBase64(const QByteArray &bytes, char *out);
// Whether `bytes` are PNG data that can be kept as they are, without
// decoding the picture: the signature, a header a PNG reader accepts (size,
// colour type and bit depth, methods) for a picture no larger than the
// image reader decodes, then chunks that follow each other to the end chunk
// and the end of the data, each with the checksum it was written with.
// Enough for stored pictures, which were checked when they were stored.
bool IsIntactPNG(const QByteArray &bytes);
// Whether intact PNG data from outside decodes, without decoding it: the
// reader's limits on its sides and order of chunks hold, and its pixel data
// inflates to exactly the rows the header promises, each with a filter the
// reader knows. Inflating takes a fixed amount of memory.
bool IsStorablePNG(const QByteArray &bytes);
// Picture data as it is stored: PNG that IsStorablePNG accepts as it is,
// any other picture of the four types the image window takes (PNG, JPEG,
// GIF, TIFF) decoded and written as PNG. Empty when the bytes are no such
// picture or do not decode.
QByteArray StorablePNG(const QByteArray &bytes);
// A picture larger than the image reader decodes: its size, and the most
// pixels the reader takes of a picture as deep as it.
struct OversizedPicture {
    QSize size;
    qint64 largestPixels = 0;
};
// Whether `bytes` are a picture of one of the four types that the reader
// refuses for its size alone.
std::optional<OversizedPicture> OversizedPictureOf(const QByteArray &bytes);

// Picture data to store, or why there is none.
struct StorablePicture {
    QByteArray png;                                 // StorablePNG; empty when none
    std::optional<OversizedPicture> oversized = {}; // when refused for its size
};

// The stored form of a picture's Base64 text (line breaks and blanks
// allowed), given in pieces as it is read and decoded as they come: the text
// is never held whole, only the bytes it stands for.
class PictureTextDecoder {
public:
    void feed(QByteArrayView text);
    // StorablePNG of the bytes of the whole text given; no PNG when it is
    // not Base64 of a picture. The decoder is empty afterwards.
    StorablePicture storablePNG();

private:
    // The bytes of the text, or nothing when it was not Base64.
    std::optional<QByteArray> bytes();

    QByteArray m_bytes;
    quint32 m_bits = 0;
    int m_count = 0; // characters of the group begun
    int m_padding = 0;
    bool m_failed = false;
};
// The PNG data to store for the bytes of a picture file: the bytes
// themselves when they are a PNG that decodes, any other picture encoded as
// PNG; empty when they do not decode as a picture.
QByteArray PictureFileToPNG(const QByteArray &bytes);
