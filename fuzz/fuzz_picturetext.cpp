// Pictures from Base64 text as the import reads them: what is stored
// decodes, whether the text came whole or in pieces, and it is written as
// text that reads back as the same picture.

#include "FuzzSupport.h"
#include "model/document/PictureText.h"

#include <algorithm>

QM_FUZZ_INITIALIZE

namespace {

QByteArray stored(QByteArrayView text, qsizetype piece) {
    PictureTextDecoder decoder;
    for (qsizetype at = 0; at < text.size(); at += piece)
        decoder.feed(text.sliced(at, std::min(piece, text.size() - at)));
    return decoder.storablePNG().png;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArrayView text(data, qsizetype(size));
    const QByteArray png = stored(text, std::max<qsizetype>(text.size(), 1));
    Fuzz::require(stored(text, 7) == png, "the same picture from the text in pieces");
    if (png.isEmpty())
        return 0;
    const QImage picture = QImage::fromData(png, "PNG");
    Fuzz::require(!picture.isNull(), "what is stored decodes");
    const QString written = PictureToBase64(picture);
    for (const QString &line : written.split(QLatin1Char('\n')))
        Fuzz::require(line.size() <= 76, "lines of at most 76 characters");
    const QImage back = QImage::fromData(stored(written.toLatin1(), written.size()), "PNG");
    Fuzz::require(!back.isNull(), "the written picture reads back");
    Fuzz::require(back.size() == picture.size(), "of the same size");
    Fuzz::require(back.convertToFormat(QImage::Format_ARGB32) ==
                      picture.convertToFormat(QImage::Format_ARGB32),
                  "pixel for pixel");
    return 0;
}
