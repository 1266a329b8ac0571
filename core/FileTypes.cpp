#include "core/FileTypes.h"

#include <QFileInfo>

namespace {

QList<FileType> &registry() {
    static QList<FileType> types;
    return types;
}

void registerType(const FileType &type) {
    if (!FileTypes::find(type.name))
        registry().append(type);
}

} // namespace

QStringList FileType::extensionList() const {
    return extensions.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

void DocumentFileTypes() {
    registerType({QStringLiteral("XML Document"), QStringLiteral(".xml"), {}, {}});
    registerType({QStringLiteral("XSL Stylesheet"), QStringLiteral(".xsl"), {}, {}});
    registerType({QStringLiteral("text/html"), QStringLiteral(".htm;.html"), QStringLiteral("TEXT"),
                  QStringLiteral("????")});
}

void ImageFileTypes() {
    registerType({QStringLiteral("image/png"), QStringLiteral(".png"), QStringLiteral("PNGf"),
                  QStringLiteral("ogle")});
    registerType({QStringLiteral("image/jpeg"), QStringLiteral(".jfif;.jpe;.jpeg;.jpg"),
                  QStringLiteral("JPEG"), QStringLiteral("prvw")});
    registerType({QStringLiteral("image/gif"), QStringLiteral(".gif"), QStringLiteral("GIFf"),
                  QStringLiteral("prvw")});
    registerType({QStringLiteral("image/tiff"), QStringLiteral(".jfx;.tif;.tiff"), QStringLiteral("TIFF"),
                  QStringLiteral("????")});
}

const FileType &XMLDocumentType() {
    DocumentFileTypes(); // registered at start; harmless when already there
    return *FileTypes::find(QStringLiteral("XML Document"));
}

QString ImageTypesFilter() {
    return QStringLiteral("image/png;image/jpeg;image/gif;image/tiff;");
}

namespace FileTypes {

const QList<FileType> &all() {
    return registry();
}

const FileType *find(const QString &name) {
    for (const FileType &t : registry())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

QList<const FileType *> inFilter(const QString &filter) {
    QList<const FileType *> out;
    for (const QString &name : filter.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (const FileType *t = find(name.trimmed()))
            out.append(t);
    return out;
}

bool admits(const QString &filter, const QString &path) {
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty())
        return false;
    const QString ext = QLatin1Char('.') + suffix;
    for (const FileType *t : inFilter(filter))
        for (const QString &e : t->extensionList())
            if (e.compare(ext, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QString nameFilters(const QString &filter) {
    QStringList parts;
    for (const FileType *t : inFilter(filter)) {
        QStringList globs;
        for (const QString &e : t->extensionList())
            globs.append(QLatin1Char('*') + e);
        parts.append(QStringLiteral("%1 (%2)").arg(t->name, globs.join(QLatin1Char(' '))));
    }
    return parts.join(QStringLiteral(";;"));
}

} // namespace FileTypes
