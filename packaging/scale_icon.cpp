// Writes the application icon at the sizes desktops ask the hicolor theme
// for, from the one 256-pixel picture: scale_icon SOURCE OUTDIR NAME SIZE...
// gives OUTDIR/SIZExSIZE/apps/NAME.png for each size.

#include <QDir>
#include <QImage>
#include <cstdio>

namespace {

// Halving step by step keeps the small sizes from losing lines that a single
// smooth scale would skip over.
QImage scaledTo(QImage image, int size) {
    while (image.width() >= 2 * size)
        image = image.scaled(image.width() / 2, image.height() / 2, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    if (image.width() != size)
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s SOURCE OUTDIR NAME SIZE...\n", argv[0]);
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull() || source.width() != source.height()) {
        std::fprintf(stderr, "%s: not a square picture\n", argv[1]);
        return 1;
    }
    const QImage rgba = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        if (size <= 0 || size > source.width()) {
            std::fprintf(stderr, "%s: not a size up to %d\n", argv[i], source.width());
            return 1;
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = out.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (!out.mkpath(folder) || !scaledTo(rgba, size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
