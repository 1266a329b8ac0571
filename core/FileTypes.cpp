/*
 * Keeps a process-wide list of named file types and answers questions about it for open and save
 * dialogs and file drops. DocumentFileTypes and ImageFileTypes fill the list, and every lookup
 * then goes through find, which compares names with letter case ignored. A filter is a text of
 * type names joined by ";": inFilter turns it into types, and admits, saveExtension, withExtension
 * and nameFilters all build on that list. ExportFileName stands apart and only cleans a proposed
 * file name.
 */
#include "core/FileTypes.h"

#include <QFileInfo>
#include <QHash>

namespace {

// A function-local static, so the list exists on first use whatever order the registering calls
// come in.
QList<FileType> &registry() {
    static QList<FileType> types;
    return types;
}

// A name already registered, in any letter case, is kept as it was, so calling the registering
// functions again adds nothing.
void registerType(const FileType &type) {
    if (!FileTypes::find(type.name))
        registry().append(type);
}

} // namespace

QStringList FileType::extensionList() const {
    return extensions.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

void DocumentFileTypes() {
    registerType({.name = QStringLiteral("XML Document"), .extensions = QStringLiteral(".xml")});
    registerType({.name = QStringLiteral("XSL Stylesheet"), .extensions = QStringLiteral(".xsl")});
    registerType({.name = QStringLiteral("text/html"),
                  .extensions = QStringLiteral(".htm;.html"),
                  .macType = QStringLiteral("TEXT"),
                  .macCreator = QStringLiteral("????")});
}

void ImageFileTypes() {
    registerType({.name = QStringLiteral("image/png"),
                  .extensions = QStringLiteral(".png"),
                  .macType = QStringLiteral("PNGf"),
                  .macCreator = QStringLiteral("ogle")});
    registerType({.name = QStringLiteral("image/jpeg"),
                  .extensions = QStringLiteral(".jfif;.jpe;.jpeg;.jpg"),
                  .macType = QStringLiteral("JPEG"),
                  .macCreator = QStringLiteral("prvw")});
    registerType({.name = QStringLiteral("image/gif"),
                  .extensions = QStringLiteral(".gif"),
                  .macType = QStringLiteral("GIFf"),
                  .macCreator = QStringLiteral("prvw")});
    registerType({.name = QStringLiteral("image/tiff"),
                  .extensions = QStringLiteral(".jfx;.tif;.tiff"),
                  .macType = QStringLiteral("TIFF"),
                  .macCreator = QStringLiteral("????")});
}

// Registering first means find sees the type even when start-up has not done so yet, so the
// pointer it returns is dereferenced here without a check.
const FileType &XMLDocumentType() {
    DocumentFileTypes(); // registered at start; harmless when already there
    return *FileTypes::find(QStringLiteral("XML Document"));
}

QString ImageTypesFilter() {
    return QStringLiteral("image/png;image/jpeg;image/gif;image/tiff;");
}

// Each control character below 0x20, DEL and each character in `refused` becomes "_", so "a/b:c"
// gives "a_b_c".
QString ExportFileName(const QString &name) {
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f || refused.contains(c)) ? QChar(u'_') : c;
    // Only the run of dots at the start is replaced: "..notes.txt" gives "__notes.txt", and the
    // inner dot stays.
    for (int i = 0; i < out.size() && out[i] == u'.'; ++i)
        out[i] = u'_';
    // File names hold at most 255 bytes.
    while (out.toUtf8().size() > 255)
        out.chop(out.size() > 1 && out.at(out.size() - 1).isLowSurrogate() ? 2 : 1);
    return out;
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

// QFileInfo::suffix is the part after the last dot, so "a.tar.JPG" is tested as ".JPG" and matches
// ".jpg" of image/jpeg. A name with no suffix is never admitted.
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

QStringList usualExtensions(const FileType &type) {
    // Rarer spellings stay admitted by the type; they are neither offered
    // first nor given to a saved file.
    static const QHash<QString, QStringList> usual{
        {QStringLiteral("text/html"), {QStringLiteral(".html"), QStringLiteral(".htm")}},
        {QStringLiteral("image/jpeg"), {QStringLiteral(".jpg"), QStringLiteral(".jpeg")}},
        {QStringLiteral("image/tiff"), {QStringLiteral(".tif"), QStringLiteral(".tiff")}},
    };
    // A type missing from the table falls back to all its registered extensions in their order, so
    // "XML Document" gives ".xml".
    return usual.value(type.name, type.extensionList());
}

// An empty suffix leaves `letter` false. "v1.2" has only the digit "2", and "J.R. Smith" has "
// Smith" with a blank, so neither counts.
bool hasExtension(const QString &path) {
    const QString suffix = QFileInfo(path).suffix();
    bool letter = false;
    for (const QChar c : suffix) {
        if (!c.isLetterOrNumber())
            return false;
        letter = letter || c.isLetter();
    }
    return letter;
}

QString saveExtension(const QString &filter) {
    const QList<const FileType *> types = inFilter(filter);
    // Only the first type the filter names decides: "text/html;XML Document" gives ".html".
    return types.isEmpty() ? QString() : usualExtensions(*types.first()).value(0);
}

QString withExtension(const QString &path, const QString &filter) {
    const QString extension = saveExtension(filter);
    // An empty path passes through unchanged, so a cancelled save dialog stays empty.
    if (path.isEmpty() || extension.isEmpty() || hasExtension(path))
        return path;
    // "kerr." means "kerr" with the extension, not "kerr..html".
    return path.endsWith(QLatin1Char('.')) ? path + extension.mid(1) : path + extension;
}

// For "image/png;image/jpeg" this gives "Pictures (*.png *.jpg *.jpeg *.jfif *.jpe);;image/png
// (*.png);;image/jpeg (*.jfif *.jpe *.jpeg *.jpg)". A single type gives only its own entry, and an
// empty filter gives an empty text.
QString nameFilters(const QString &filter) {
    const auto globsOf = [](const QStringList &extensions) {
        QStringList globs;
        for (const QString &e : extensions)
            globs.append(QLatin1Char('*') + e);
        return globs.join(QLatin1Char(' '));
    };
    const QList<const FileType *> types = inFilter(filter);
    QStringList parts;
    if (types.size() > 1) {
        QStringList together;
        bool pictures = true;
        for (const FileType *t : types) {
            // Every name a type admits, the usual ones leading.
            together.append(usualExtensions(*t));
            for (const QString &e : t->extensionList())
                if (!together.contains(e, Qt::CaseInsensitive))
                    together.append(e);
            // The combined entry is called "Pictures" only when every type is an image type; one
            // other type makes it "Documents".
            pictures = pictures && t->name.startsWith(QLatin1String("image/"));
        }
        parts.append(QStringLiteral("%1 (%2)").arg(
            pictures ? QStringLiteral("Pictures") : QStringLiteral("Documents"), globsOf(together)));
    }
    for (const FileType *t : types)
        parts.append(QStringLiteral("%1 (%2)").arg(t->name, globsOf(t->extensionList())));
    return parts.join(QStringLiteral(";;"));
}

} // namespace FileTypes
