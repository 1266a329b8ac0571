/*
 * Carries out the file and database steps behind the library windows' buttons and reports each
 * failure over the window it is given. Reading a chosen file checks its size both before and after
 * reading, and parsing keeps whitespace. Export and removal look the name up first, so a missing
 * row is told apart from a database failure. Each boolean result tells the calling window whether
 * it may close or refill its list.
 */
#include "library/LibraryFiles.h"

#include "core/Dialogs.h"
#include "core/FileTypes.h"
#include "core/Helpers.h"
#include "model/store/WriteTransaction.h"
#include "model/text/Text.h"

#include <QComboBox>
#include <QFile>
#include <QSignalBlocker>

std::optional<QByteArray> ReadChosenFile(const QString &path, QWidget *window) {
    // The file is checked before it is opened, so an oversized or unusual file is never read; the
    // check reports its own refusal.
    if (!MayReadChosenFile(path, MaxChosenTextFileBytes, window))
        return std::nullopt;
    QFile file(path);
    std::optional<QByteArray> bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = ReadAtMost(file, MaxChosenTextFileBytes);
    // A failed open and a failed read both leave no value, and either case shows the QFile error
    // text after the fixed message.
    if (!bytes) {
        ShowMessage(QStringLiteral("Could not load the file.") + LineEnd + file.errorString(), window);
        return std::nullopt;
    }
    // A size over the cap after reading is refused just as the first check would have refused it.
    if (bytes->size() > MaxChosenTextFileBytes) {
        ReportChosenFileTooLarge(path, MaxChosenTextFileBytes, window);
        return std::nullopt;
    }
    return bytes;
}

XmlDocument ParseDefinitionFile(const QByteArray &bytes) {
    return XmlDocument::parseToStore(bytes, XmlDocument::KeepWhitespace);
}

bool WriteExportFile(const QString &path, const QString &text, QWidget *window) {
    QString error;
    // WriteBytesWhole fills `error` when it fails, and that text is shown after the fixed message.
    if (WriteBytesWhole(path, text.toUtf8(), &error))
        return true;
    ShowMessage(QStringLiteral("Could not write the file.") + LineEnd + error, window);
    return false;
}

bool ExportStoredText(NamedTextStore &store, const QString &fileTypes, const QString &name, QWidget *window) {
    const Result<std::optional<QString>> found = store.text(name);
    if (!found.ok()) {
        // The statement is shown as it reads with the name in place.
        const DatabaseError &error = found.error();
        ShowMessage(WithDatabaseCause(QStringLiteral("Error running this select: ") + LineEnd +
                                          error.statement + QString::number(error.code) +
                                          QStringLiteral(": ") + error.message,
                                      error),
                    window);
        return false;
    }
    // A missing name is reported but returns true, so the caller closes the window just as after
    // an export.
    if (!found.value()) {
        ShowMessage(name + QStringLiteral(" was not found."), window);
        return true;
    }
    const QString path = Dialogs::saveFile(window, fileTypes, ExportFileName(name));
    // A cancelled save dialog also returns true; only a failed write keeps the window open.
    return path.isEmpty() || WriteExportFile(path, *found.value(), window);
}

bool RemoveStoredText(NamedTextStore &store, const QString &name, const QString &doing, QWidget *window) {
    const Result<std::optional<QString>> found = store.text(name);
    if (!found.ok()) {
        ReportDatabaseError(found);
        return false;
    }
    // A name that is already gone returns false without a message, so the caller does not refill
    // the list.
    if (!found.value())
        return false;
    // The deletion is handed to WriteWhole together with the store's database; the returned status
    // records which step failed.
    const WriteStatus removed = WriteWhole([&] { return store.remove(name); }, store.database());
    if (removed)
        return true;
    // A failed commit goes to the shared database report. A failed delete shows the error code,
    // the message and the window's `doing` text.
    if (removed.failedStep() == WriteStatus::Step::Commit)
        ReportDatabaseError(removed);
    else
        ShowMessage(WithDatabaseCause(QString::number(removed.error().code) + QStringLiteral(": ") +
                                          removed.error().message + LineEnd + doing,
                                      removed.error()),
                    window);
    return false;
}

void FillPopup(QComboBox *popup, const Result<QStringList> &names) {
    {
        // Filling is not a choice: the first row added must not run a
        // change handler.
        const QSignalBlocker quiet(popup);
        popup->clear();
        if (!names.ok())
            ReportDatabaseError(names);
        else
            popup->addItems(names.value());
    }
    // This runs after the blocker is released, so listeners are told that the list ends with no
    // row chosen.
    popup->setCurrentIndex(-1);
}
