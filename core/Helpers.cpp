#include "core/Helpers.h"

#include "core/Dialogs.h"
#include "model/Store.h"

#include <QFileInfo>

QString DatabaseErrorText(const DatabaseError &error) {
    return QStringLiteral("Database Error: ") + QString::number(error.code) + LineEnd + LineEnd +
           error.message;
}

QString DatabaseInUseText() {
    return QStringLiteral(
        "Another program is using the character database. Close that program and try again.");
}

QString UpdateErrorText(const DatabaseError &error) {
    return QStringLiteral("Could not update record.") + LineEnd + QStringLiteral("Error number: ") +
           QString::number(error.code) + LineEnd + QStringLiteral("Message: ") + error.message;
}

void ReportDatabaseError(const DatabaseError &error) {
    Dialogs::messageBox(DatabaseErrorText(error));
}

void ReportDatabaseError(const StoreStatus &status) {
    ReportDatabaseError(status.error());
}

void ReportDatabaseError() {
    ReportDatabaseError(characterDB().lastError());
}

void ShowMessage(const QString &message, QWidget *window) {
    Dialogs::messageSheet(window, message, QStringLiteral("Okay"));
}

bool MayReadChosenFile(const QString &path, qint64 limit, QWidget *window) {
    const QFileInfo file(path);
    if (!file.exists())
        return true;
    // A device or a pipe may never end, and a folder is no file to read.
    if (!file.isFile()) {
        ShowMessage(QStringLiteral("\"") + file.fileName() +
                        QStringLiteral("\" is not an ordinary file and was not read."),
                    window);
        return false;
    }
    if (file.size() > limit) {
        ReportChosenFileTooLarge(path, limit, window);
        return false;
    }
    return true;
}

void ReportChosenFileTooLarge(const QString &path, qint64 limit, QWidget *window) {
    ShowMessage(QStringLiteral("The file \"") + QFileInfo(path).fileName() +
                    QStringLiteral("\" is larger than ") + QString::number(limit / (1024 * 1024)) +
                    QStringLiteral(" MiB and was not read."),
                window);
}
