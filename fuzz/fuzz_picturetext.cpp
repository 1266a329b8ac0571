// Pictures from Base64 text: anything that reads as a picture is written as
// text that reads back as the same picture; nothing else gives a picture,
// and what an import would store decodes.

#include "FuzzSupport.h"
#include "model/PictureText.h"

QM_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray stored = StorablePNGFromBase64(text.toLatin1());
    Fuzz::require(stored.isEmpty() || !QImage::fromData(stored, "PNG").isNull(), "what is stored decodes");
    const QImage picture = Base64ToPicture(text);
    if (picture.isNull())
        return 0;
    const QString written = PictureToBase64(picture);
    for (const QString &line : written.split(QLatin1Char('\n')))
        Fuzz::require(line.size() <= 76, "lines of at most 76 characters");
    const QImage back = Base64ToPicture(written);
    Fuzz::require(!back.isNull(), "the written picture reads back");
    Fuzz::require(back.size() == picture.size(), "of the same size");
    Fuzz::require(back.convertToFormat(QImage::Format_ARGB32) == picture.convertToFormat(QImage::Format_ARGB32),
                  "pixel for pixel");
    return 0;
}
