/*
 * Turns database errors, refused chosen files and oversized pictures into the wording the user
 * sees, and shows it through the Dialogs module. DatabaseErrorText gives the bare error, and
 * DatabaseCauseText adds an explanation and a remedy chosen from LacksLayout and TroubleOf. The
 * ReportDatabaseError overloads all end in one message box carrying both. MayReadChosenFile checks
 * a file before any reader opens it and reports a refusal as a sheet over the caller's window.
 */
#include "core/Helpers.h"

#include "core/Dialogs.h"
#include "model/document/PictureText.h"
#include "model/store/Store.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSize>
#include <algorithm>
#include <cmath>

QString DatabaseErrorText(const DatabaseError &error) {
    return QStringLiteral("Database Error: ") + QString::number(error.code) + LineEnd + LineEnd +
           error.message;
}

QString DatabaseInUseText() {
    return QStringLiteral(
        "Another program is using the character database. Close that program and try again.");
}

QString DatabaseCauseText(const DatabaseError &error) {
    // With no character database the path is empty, and the sentences are built with no file name
    // in them.
    const QString file =
        hasCharacterDB() ? QDir::toNativeSeparators(characterDB().databaseFile()) : QString();
    const QString moveAway =
        QStringLiteral("move the file ") + file +
        QStringLiteral(
            " to another folder (keep it: it may still hold your characters); Quillmoor then makes "
            "a new, empty character database at its next start.");
    // A missing table or column is checked before TroubleOf, so it takes precedence over any other
    // trouble the same error could be sorted under.
    if (LacksLayout(error))
        return QStringLiteral(
                   "The character database lacks a table or column that Quillmoor keeps in it; "
                   "it may have been restored from an incomplete copy. Quit Quillmoor and start it "
                   "again; if this is still so, quit it and ") +
               moveAway;
    switch (TroubleOf(error)) {
    case DatabaseTrouble::InUse:
        return DatabaseInUseText();
    case DatabaseTrouble::NoAccess:
        return QStringLiteral("Quillmoor may not change the character database. Check that you may read and "
                              "write the file ") +
               file +
               QStringLiteral(
                   " and the folder it is in, and that the disk is not read-only, then try again.");
    case DatabaseTrouble::DiskFull:
        return QStringLiteral(
            "The disk that holds the character database is full. Free some space on it, then try again.");
    case DatabaseTrouble::DiskError:
        return QStringLiteral("The character database could not be read from or written to its disk. Check "
                              "the disk, then try again.");
    case DatabaseTrouble::NotADatabase:
        return QStringLiteral("The character database is damaged. Quit Quillmoor and ") + moveAway;
    case DatabaseTrouble::RefusedByFile:
        return QStringLiteral(
            "A part that another program added to the character database (a trigger, a check or an index) "
            "refused this change, or undid or changed it, so Quillmoor did not store it. Take that part out "
            "with the program that made it or a database tool, then try again.");
    // For troubles with nothing to add, an empty text is returned, and WithDatabaseCause then
    // shows only the base text.
    case DatabaseTrouble::Other:
        break;
    }
    return {};
}

QString WithDatabaseCause(const QString &text, const DatabaseError &error) {
    const QString cause = DatabaseCauseText(error);
    return cause.isEmpty() ? text : text + LineEnd + LineEnd + cause;
}

QString UpdateErrorText(const DatabaseError &error) {
    return QStringLiteral("Could not update record.") + LineEnd + QStringLiteral("Error number: ") +
           QString::number(error.code) + LineEnd + QStringLiteral("Message: ") + error.message;
}

void ReportDatabaseError(const DatabaseError &error) {
    Dialogs::messageBox(WithDatabaseCause(DatabaseErrorText(error), error));
}

void ReportDatabaseError(const StoreStatus &status) {
    ReportDatabaseError(status.error());
}

// Takes the error from the database's last statement, so it must be called before another
// statement runs on the database.
void ReportDatabaseError() {
    ReportDatabaseError(characterDB().lastError());
}

void ShowMessage(const QString &message, QWidget *window) {
    Dialogs::messageSheet(window, message, QStringLiteral("Okay"));
}

bool MayReadChosenFile(const QString &path, qint64 limit, QWidget *window) {
    const QFileInfo file(path);
    // A missing file returns true without any message.
    if (!file.exists())
        return true;
    // A device or a pipe may never end, and a folder is no file to read.
    if (!file.isFile()) {
        ShowMessage(QStringLiteral("\"") + file.fileName() +
                        QStringLiteral("\" is not an ordinary file and was not read."),
                    window);
        return false;
    }
    // Compares bytes as reported now; a file that grows while it is read is left to its reader,
    // which can call ReportChosenFileTooLarge.
    if (file.size() > limit) {
        ReportChosenFileTooLarge(path, limit, window);
        return false;
    }
    return true;
}

void ReportChosenFileTooLarge(const QString &path, qint64 limit, QWidget *window) {
    // The limit is divided by whole mebibytes and rounded down, so MaxChosenFileBytes shows as
    // "256".
    ShowMessage(QStringLiteral("The file \"") + QFileInfo(path).fileName() +
                    QStringLiteral("\" is larger than ") + QString::number(limit / (1024 * 1024)) +
                    QStringLiteral(" MiB and was not read."),
                window);
}

namespace {

// A fixed English locale groups digits with commas whatever the system locale is, so 33554432
// reads "33,554,432".
QString number(qint64 n) {
    return QLocale(QLocale::English).toString(n);
}

QString sides(const QSize &size) {
    return number(size.width()) + QStringLiteral(" \u00D7 ") + number(size.height());
}

} // namespace

QString PictureSizeText(const QSize &size) {
    return sides(size) + QStringLiteral(" pixels");
}

QString LargerThanTakenText(const QList<OversizedPicture> &pictures) {
    // Bounds shared by several pictures are told once, largest first.
    QList<qint64> bounds;
    for (const OversizedPicture &picture : pictures)
        if (!bounds.contains(picture.largestPixels))
            bounds.append(picture.largestPixels);
    std::sort(bounds.begin(), bounds.end(), std::greater<>());
    QStringList told;
    for (const qint64 bound : std::as_const(bounds)) {
        // The largest square of that many pixels, as an example.
        const int side = int(std::sqrt(double(bound)));
        // Only the first, largest bound gets the word " pixels"; later ones are told as bare
        // numbers.
        told.append(number(bound) + (told.isEmpty() ? QStringLiteral(" pixels") : QString()) +
                    QStringLiteral(", as ") + sides(QSize(side, side)));
    }
    // With an empty list, told.value(0) is empty and the text ends after "up to ".
    QString text = QStringLiteral("larger than the program takes: up to ") + told.value(0);
    // A second bound reads, for example, "up to A pixels, as S × S (B, as T × T, of a deeper
    // picture)", with the numbers filled in.
    if (told.size() > 1)
        text += QStringLiteral(" (") + told.mid(1).join(QStringLiteral("; ")) +
                QStringLiteral(", of a deeper picture)");
    return text;
}

QString OversizedPictureText(const OversizedPicture &picture) {
    return PictureSizeText(picture.size) + QStringLiteral(", ") + LargerThanTakenText({picture});
}
