/*
 * Tests the picture helpers: the Pictures accessors that read icons from the application folder
 * and keep them in a program-long cache, PictureToBase64 for export text, PictureTextDecoder for
 * import text that arrives in pieces, and PictureFileToPNG and StorablePNG, which decide what
 * picture bytes are stored as they are, stored as PNG or refused. samplePicture and pngData build
 * images and encoded bytes in memory. The PngFixture helpers build hand-made PNG files for edge
 * cases, such as split, short, oversized or malformed pixel data, that an encoder would never
 * write. Each refusal check is compared with what QImage itself decodes.
 */
#include "core/Paths.h"
#include "core/Pictures.h"
#include "model/document/PictureText.h"
#include "support/PngFixture.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

using Accessor = QImage (*)();
// Registers the accessor function-pointer type, so it can be a QTest data column.
Q_DECLARE_METATYPE(Accessor)

namespace {

// A small picture with every pixel different, semi-transparent where the
// format has alpha.
QImage samplePicture(QImage::Format format, QSize size) {
    // Each channel is a simple function of the position, so pixels can be compared exactly after a
    // round trip. For example, pixel (3, 2) is r = 21, g = 26, b = 25 and alpha = 40 + 6 = 46.
    // Alpha stays between 40 and 239. Converting to RGB32, Grayscale8 or Indexed8 changes the
    // pixels to fit that format.
    QImage argb(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            argb.setPixel(x, y, qRgba(x * 7 % 256, y * 13 % 256, (x + y) * 5 % 256, 40 + (x * y) % 200));
    return argb.convertToFormat(format);
}

// Encodes in memory with Qt's own writer, as PNG by default or as JPEG when asked. If saving
// fails, the returned data is empty.
QByteArray pngData(const QImage &image, const char *format = "PNG") {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

// The picture data an import stores for a picture's Base64 text, given to
// the decoder in pieces of `piece` characters (0: whole) as the file's
// reader passes them.
QByteArray storedFromText(const QString &text, qsizetype piece = 0) {
    // Base64 text is plain ASCII, so Latin-1 keeps every character as one byte.
    const QByteArray latin1 = text.toLatin1();
    // A piece of 0 means the whole text at once. The step never drops to 0, so the loop always
    // advances. For example, 10 characters with a piece of 7 are fed as 7 characters, then 3.
    const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(latin1.size(), 1);
    PictureTextDecoder decoder;
    for (qsizetype at = 0; at < latin1.size(); at += step)
        decoder.feed(QByteArrayView(latin1).sliced(at, std::min(step, latin1.size() - at)));
    // The decoder's result is read only after the last piece, so it can depend on the whole text.
    return decoder.storablePNG().png;
}

} // namespace

class TestPictures : public QObject {
    Q_OBJECT

private slots:
    // Runs first: the cache lives as long as the program, so these two
    // pictures must not have been loaded from elsewhere before.
    void picturesAreReadOnceAndMissingOnesRetried() {
        QTemporaryDir folder;
        const QString shipped = QStringLiteral(QM_RESOURCES_DIR);
        QVERIFY(
            QFile::copy(shipped + QStringLiteral("/book.png"), folder.filePath(QStringLiteral("book.png"))));
        // Points the picture loader at a temporary folder that holds book.png but not
        // picture_add.png.
        SetApplicationFolder(folder.path());

        const QImage book = Pictures::book();
        QVERIFY(!book.isNull());
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("book.png"))));
        // book.png has been deleted, yet the second call returns the same image by cacheKey. The
        // first read is reused, not repeated.
        QCOMPARE(Pictures::book().cacheKey(), book.cacheKey()); // a second window's button

        // A missing picture gives a null image each time. Once the file appears, the next call
        // loads it, so a miss is not cached.
        QVERIFY(Pictures::picture_add().isNull());
        QVERIFY(Pictures::picture_add().isNull());
        QVERIFY(QFile::copy(shipped + QStringLiteral("/picture_add.png"),
                            folder.filePath(QStringLiteral("picture_add.png"))));
        QVERIFY(!Pictures::picture_add().isNull());

        // Restores the shipped folder so the later tests find every picture.
        SetApplicationFolder(shipped);
    }

    void everyPictureIsShipped_data() {
        QTest::addColumn<Accessor>("accessor");
        QTest::addColumn<QSize>("size");
        // ApplicationIcon256 must be 256 by 256 and the icons 16 by 16. qmr_name gets an invalid
        // size, so only its presence is checked.
        const QSize icon(16, 16);
        QTest::newRow("ApplicationIcon256") << &Pictures::ApplicationIcon256 << QSize(256, 256);
        QTest::newRow("qmr_name") << &Pictures::qmr_name << QSize();
        const QList<QPair<const char *, Accessor>> icons{{"book_add", &Pictures::book_add},
                                                         {"book_delete", &Pictures::book_delete},
                                                         {"book_edit", &Pictures::book_edit},
                                                         {"book_next", &Pictures::book_next},
                                                         {"book_previous", &Pictures::book_previous},
                                                         {"user_add", &Pictures::user_add},
                                                         {"user_delete", &Pictures::user_delete},
                                                         {"user_edit", &Pictures::user_edit},
                                                         {"group_add", &Pictures::group_add},
                                                         {"pencil", &Pictures::pencil},
                                                         {"book", &Pictures::book},
                                                         {"pictures", &Pictures::pictures},
                                                         {"eye", &Pictures::eye},
                                                         {"picture_add", &Pictures::picture_add},
                                                         {"picture_delete", &Pictures::picture_delete},
                                                         {"page_world", &Pictures::page_world},
                                                         {"printer", &Pictures::printer},
                                                         {"script", &Pictures::script}};
        for (const auto &[name, accessor] : icons)
            QTest::newRow(name) << accessor << icon;
    }

    void everyPictureIsShipped() {
        QFETCH(Accessor, accessor);
        QFETCH(QSize, size);
        const QImage picture = accessor();
        QVERIFY(!picture.isNull());
        if (size.isValid())
            QCOMPARE(picture.size(), size);
    }

    void base64RoundTripsPixelForPixel_data() {
        QTest::addColumn<QImage>("picture");
        QTest::newRow("one pixel") << samplePicture(QImage::Format_ARGB32, {1, 1});
        QTest::newRow("translucent") << samplePicture(QImage::Format_ARGB32, {37, 23});
        QTest::newRow("opaque") << samplePicture(QImage::Format_RGB32, {64, 9});
        QTest::newRow("grey") << samplePicture(QImage::Format_Grayscale8, {20, 20});
        QTest::newRow("indexed")
            << samplePicture(QImage::Format_ARGB32, {12, 12}).convertToFormat(QImage::Format_Indexed8);
    }

    void base64RoundTripsPixelForPixel() {
        QFETCH(QImage, picture);
        // The export text is wrapped at 76 Base64 characters, which is 57 bytes of PNG, with no
        // newline after the last line. That is why every sample must encode to more than 57 bytes.
        const QString text = PictureToBase64(picture);
        const QStringList lines = text.split(QLatin1Char('\n'));
        QVERIFY(!text.endsWith(QLatin1Char('\n')));
        QVERIFY2(lines.size() > 1, "PNG data is longer than 57 bytes");
        for (int i = 0; i < lines.size() - 1; ++i)
            QCOMPARE(lines[i].size(), 76);
        QVERIFY(!lines.last().isEmpty() && lines.last().size() <= 76);

        // Decodes with the import path, not QByteArray::fromBase64, and compares in ARGB32, so
        // each format is checked pixel by pixel in one common form.
        const QImage back = QImage::fromData(storedFromText(text), "PNG");
        QCOMPARE(back.size(), picture.size());
        QCOMPARE(back.convertToFormat(QImage::Format_ARGB32), picture.convertToFormat(QImage::Format_ARGB32));
    }

    void base64IsCompressedPng() {
        QImage plain(256, 256, QImage::Format_ARGB32);
        plain.fill(Qt::white);
        // QByteArray::fromBase64 in its default mode skips the line breaks. A plain white 256 by
        // 256 picture must come out as a small compressed PNG, under 4096 bytes.
        const QByteArray png = QByteArray::fromBase64(PictureToBase64(plain).toLatin1());
        QVERIFY(png.startsWith("\x89PNG"));
        QVERIFY2(png.size() < 4096, qPrintable(QString::number(png.size())));
        // A null image gives empty text rather than the encoding of an empty PNG.
        QVERIFY(PictureToBase64(QImage()).isEmpty());
    }

    // Picture text from an import file: the written text however its lines
    // end or are indented, and however the reader cuts it, gives the
    // picture; another picture is stored as PNG; anything else stores nothing.
    void pictureTextStored_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("piece");
        QTest::addColumn<QString>("stored"); // "sample" pixel for pixel, "png" or "none"
        const QImage sample = samplePicture(QImage::Format_ARGB32, {30, 30});
        const QString written = PictureToBase64(sample);
        // Puts a newline and six spaces before the first line and before each following line, as
        // the text sits inside an indented XML element.
        const QString indented = QStringLiteral("\n      ") +
                                 QString(written).replace(QLatin1Char('\n'), QStringLiteral("\n      "));
        QTest::newRow("as written") << written << 0 << "sample";
        QTest::newRow("trailing line end") << written + QLatin1Char('\n') << 0 << "sample";
        QTest::newRow("CR LF") << QString(written).replace(QLatin1Char('\n'), QStringLiteral("\r\n")) << 0
                               << "sample";
        QTest::newRow("indented in XML") << indented << 0 << "sample";
        QTest::newRow("one line") << QString(written).remove(QLatin1Char('\n')) << 0 << "sample";
        // The indented text fed one character at a time, and then seven at a time, makes the
        // decoder carry its state across piece boundaries, including within a line break or an
        // indent.
        QTest::newRow("in pieces of one character") << indented << 1 << "sample";
        QTest::newRow("in pieces of seven characters") << indented << 7 << "sample";
        // JPEG data is still a picture, so it is stored re-encoded as PNG. JPEG is lossy, so only
        // the size is checked.
        QTest::newRow("JPEG") << QString::fromLatin1(pngData(sample, "JPEG").toBase64()) << 0 << "png";

        // An opaque picture's PNG, used as the source for the damaged-text rows below.
        const QByteArray png = pngData(samplePicture(QImage::Format_RGB32, {30, 30}));
        QTest::newRow("empty") << QString() << 0 << "none";
        QTest::newRow("not Base64") << QStringLiteral("this is no picture!") << 0 << "none";
        QTest::newRow("Base64 of text")
            << QString::fromLatin1(QByteArray("hello, world").toBase64()) << 0 << "none";
        QTest::newRow("signature only")
            << QString::fromLatin1(QByteArray("\x89PNG\r\n\x1a\n", 8).append("rubbish").toBase64()) << 0
            << "none";
        QTest::newRow("cut short") << QString::fromLatin1(png.left(png.size() / 2).toBase64()) << 0 << "none";
        // A stray character, or padding in the middle of the text, must make the decoder refuse
        // the whole text rather than skip the fault.
        QTest::newRow("stray character")
            << QString::fromLatin1(png.toBase64()).insert(40, QLatin1Char('*')) << 0 << "none";
        QTest::newRow("text after the padding")
            << QString::fromLatin1(png.toBase64()).insert(40, QLatin1Char('=')) << 0 << "none";
    }
    void pictureTextStored() {
        QFETCH(QString, text);
        QFETCH(int, piece);
        QFETCH(QString, stored);
        const QByteArray png = storedFromText(text, piece);
        if (stored == QLatin1String("none")) {
            QVERIFY(png.isEmpty());
            return;
        }
        // Every stored result starts with the PNG signature and decodes to the 30 by 30 sample
        // size. Only rows marked "sample" must match the sample pixel for pixel.
        QVERIFY(png.startsWith("\x89PNG"));
        const QImage back = QImage::fromData(png, "PNG");
        QCOMPARE(back.size(), QSize(30, 30));
        if (stored == QLatin1String("sample"))
            QCOMPARE(back.convertToFormat(QImage::Format_ARGB32),
                     samplePicture(QImage::Format_ARGB32, {30, 30}));
    }

    // A picture file's bytes as stored: a PNG as it is, whatever encoder
    // wrote it; another picture as PNG; nothing that does not decode.
    void pictureFileToPng_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("stored"); // "own", "png" or "none"
        QImage sample = samplePicture(QImage::Format_ARGB32, {40, 30});
        // The text entry and compression level 9 give a PNG that Qt's default writer would not
        // produce byte for byte, as the check below confirms. So a result equal to the input shows
        // the file was kept, not re-encoded.
        sample.setText(QStringLiteral("Comment"), QStringLiteral("kept as written"));
        QByteArray dense;
        QBuffer buffer(&dense);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "PNG");
        writer.setCompression(9);
        QVERIFY(writer.write(sample));
        QVERIFY(dense != pngData(sample)); // written again, it would differ
        QTest::newRow("png of another encoder") << dense << "own";
        // Bytes after the PNG's end are kept along with the file, since "own" compares the whole
        // input.
        QTest::newRow("png with bytes after its end") << dense + QByteArray(100, '\0') << "own";
        QTest::newRow("jpeg") << pngData(samplePicture(QImage::Format_RGB32, {40, 30}), "JPEG") << "png";
        QTest::newRow("png cut short") << dense.left(dense.size() / 2) << "none";
        QTest::newRow("signature only") << QByteArray("\x89PNG\r\n\x1a\n", 8) << "none";
        QTest::newRow("text") << QByteArray("not a picture") << "none";
        QTest::newRow("empty") << QByteArray() << "none";
    }
    void pictureFileToPng() {
        QFETCH(QByteArray, file);
        QFETCH(QString, stored);
        const QByteArray png = PictureFileToPNG(file);
        if (stored == QLatin1String("own"))
            QCOMPARE(png, file);
        else if (stored == QLatin1String("none"))
            QVERIFY(png.isEmpty());
        else {
            QVERIFY(png.startsWith("\x89PNG"));
            // A converted picture keeps the size of the picture the file decodes to.
            QCOMPARE(QImage::fromData(png, "PNG").size(), QImage::fromData(file).size());
        }
    }

    // Picture data from an import file: PNG as it came when it decodes,
    // other pictures as PNG, and nothing for what the image reader (the
    // image window's Add) refuses.
    void storablePng_data() {
        using namespace QmTest;
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("stored"); // "own", "png" or "none"
        // Grey 2x2: each row a filter byte (none, Paeth) and two pixels.
        const QByteArray rows("\0\x10\x20\x04\x30\x40", 6);
        // A valid 2 by 2 grey picture built by hand, used as the base for the rows that change one
        // thing at a time.
        const QByteArray grey = pngHeader(2, 2, 8, 0);
        const QByteArray pixels = zlibStream(rows);
        QTest::newRow("grey") << pngFile(grey + pngChunk("IDAT", pixels)) << "own";
        // Pixel data split over consecutive IDAT chunks is still one stream and is kept as it is.
        QTest::newRow("pixel data in three chunks")
            << pngFile(grey + pngChunk("IDAT", pixels.left(3)) + pngChunk("IDAT", pixels.mid(3, 4)) +
                       pngChunk("IDAT", pixels.mid(7)))
            << "own";
        QTest::newRow("interlaced") << interlacedPng() << "own";
        QTest::newRow("interlaced, a byte short") << interlacedPng(true) << "none";
        const QByteArray twoColours = pngChunk("PLTE", QByteArray("\xff\0\0\0\0\xff", 6));
        const QByteArray bits = zlibStream(QByteArray("\0\xaa\x80\0\x55\x00", 6)); // 9 pixels a row
        QTest::newRow("palette of 1 bit")
            << pngFile(pngHeader(9, 2, 1, 3) + twoColours + pngChunk("IDAT", bits)) << "own";
        QTest::newRow("16-bit RGBA") << pngFile(pngHeader(1, 1, 16, 6) +
                                                pngChunk("IDAT", zlibStream(QByteArray(1, '\0') +
                                                                            QByteArray(8, '\x11'))))
                                     << "own";

        QTest::newRow("pixel data not zlib") << pngOfNoZlibData() << "none";
        QTest::newRow("5000x5000 without pixel data") << pngWithoutPixelData() << "none";
        QTest::newRow("5000x5000 with two rows")
            << pngFile(pngHeader(5000, 5000, 8, 6) +
                       pngChunk("IDAT", zlibStream(QByteArray(2 * 20001, '\0'))))
            << "none";
        QTest::newRow("a byte short")
            << pngFile(grey + pngChunk("IDAT", zlibStream(rows.chopped(1)))) << "none";
        // The reader takes the picture and leaves the extra byte, or row;
        // the check stops at the first of them.
        QTest::newRow("a byte too many")
            << pngFile(grey + pngChunk("IDAT", zlibStream(rows + '\0'))) << "png";
        QTest::newRow("a row too many")
            << pngFile(grey + pngChunk("IDAT", zlibStream(rows + QByteArray("\0\x50\x60", 3)))) << "png";
        // Larger than the reader decodes, though every byte is right.
        QTest::newRow("8000x8000 RGBA") << blankPng(8000, 8000, 8, 6) << "none";
        // The byte at index 3 is the second row's filter byte.
        QTest::newRow("unknown filter")
            << pngFile(grey + pngChunk("IDAT", zlibStream(QByteArray(rows).replace(3, 1, "\x05", 1))))
            << "none";
        QByteArray checksum = pixels;
        // Flipping the low bit of the final byte breaks the zlib stream's closing Adler-32
        // checksum.
        checksum[checksum.size() - 1] = char(checksum.back() ^ 1);
        QTest::newRow("zlib checksum wrong") << pngFile(grey + pngChunk("IDAT", checksum)) << "none";
        QTest::newRow("pixel data split by another chunk")
            << pngFile(grey + pngChunk("IDAT", pixels.left(3)) + pngChunk("tEXt", QByteArray("a\0b", 3)) +
                       pngChunk("IDAT", pixels.mid(3)))
            << "none";
        QTest::newRow("palette missing") << pngFile(pngHeader(9, 2, 1, 3) + pngChunk("IDAT", bits)) << "none";
        QTest::newRow("palette after the pixel data")
            << pngFile(pngHeader(9, 2, 1, 3) + pngChunk("IDAT", bits) + twoColours) << "none";
        // The first letter of a chunk name being upper case marks the chunk as critical in PNG, so
        // a reader that does not know it must refuse the file.
        QTest::newRow("unknown critical chunk")
            << pngFile(grey + pngChunk("QMRX", "x") + pngChunk("IDAT", pixels)) << "none";
        QTest::newRow("side longer than the reader takes")
            << pngFile(pngHeader(1, 1100000, 1, 0) +
                       pngChunk("IDAT", zlibStream(QByteArray(2 * 1100000, '\0'))))
            << "none";
    }
    void storablePng() {
        QFETCH(QByteArray, file);
        QFETCH(QString, stored);
        // Converted data must differ from the input and must itself pass IsStorablePNG.
        const QByteArray png = StorablePNG(file);
        if (stored == QLatin1String("own"))
            QCOMPARE(png, file);
        else if (stored == QLatin1String("none"))
            QVERIFY(png.isEmpty());
        else
            QVERIFY(png != file && IsStorablePNG(png));
        // Stored exactly when the image window would take the file.
        QCOMPARE(png.isEmpty(), QImage::fromData(file).isNull());
        QCOMPARE(png.isEmpty(), PictureFileToPNG(file).isEmpty());
    }
};

QM_TEST_MAIN(TestPictures)
#include "tst_pictures.moc"
