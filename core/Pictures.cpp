/*
 * Serves each named picture as a QImage read from the resources folder through one shared cache
 * keyed by file name, and turns a picture into a button icon. Every function in Pictures is made
 * by one macro from its own name, so adding a picture means adding one macro line here and a
 * declaration in the header.
 */
#include "core/Pictures.h"

#include "core/Paths.h"

#include <QDir>
#include <QHash>
#include <QPixmap>

namespace {

// Loaded once per file; a file that could not be read stays out of the cache
// so that the next call tries again.
QImage resource(const QString &fileName) {
    static QHash<QString, QImage> cache;
    auto it = cache.constFind(fileName);
    if (it != cache.constEnd())
        return it.value();
    const QString folder = ResourcesFolder();
    // Nothing is cached when there is no folder, so a later call looks for it again.
    if (folder.isEmpty())
        return {};
    QImage picture(QDir(folder).filePath(fileName));
    if (!picture.isNull())
        cache.insert(fileName, picture);
    return picture;
}

} // namespace

namespace Pictures {
// The # operator turns the function's name into a literal that joins with ".png", so
// ApplicationIcon256() reads the file "ApplicationIcon256.png".
#define QM_PICTURE(name)                                                                                     \
    QImage name() {                                                                                          \
        return resource(QStringLiteral(#name ".png"));                                                       \
    }
QM_PICTURE(ApplicationIcon256)
QM_PICTURE(qmr_name)
QM_PICTURE(book_add)
QM_PICTURE(book_delete)
QM_PICTURE(book_edit)
QM_PICTURE(book_next)
QM_PICTURE(book_previous)
QM_PICTURE(user_add)
QM_PICTURE(user_delete)
QM_PICTURE(user_edit)
QM_PICTURE(group_add)
QM_PICTURE(pencil)
QM_PICTURE(book)
QM_PICTURE(pictures)
QM_PICTURE(eye)
QM_PICTURE(picture_add)
QM_PICTURE(picture_delete)
QM_PICTURE(page_world)
QM_PICTURE(printer)
QM_PICTURE(script)
#undef QM_PICTURE
} // namespace Pictures

QIcon IconOf(const QImage &picture) {
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}
