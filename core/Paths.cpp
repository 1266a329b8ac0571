#include "core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace {

QString &applicationFolderOverride() {
    static QString path;
    return path;
}

} // namespace

QString ApplicationFolder() {
    if (!applicationFolderOverride().isEmpty())
        return applicationFolderOverride();
    // Lets a test run the built program on shipped files of its own (a
    // version.xml that points at loopback); the variable names only the
    // folder of those files and nothing else.
    const QString fromEnvironment = qEnvironmentVariable("QUILLMOOR_APPLICATION_FOLDER");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("resources"));
}

void SetApplicationFolder(const QString &path) {
    applicationFolderOverride() = path;
}

QString ResourcesFolder() {
    return ApplicationFolder();
}

QString ApplicationDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString DatabaseFolder() {
    return QDir(ApplicationDataFolder()).filePath(QStringLiteral("Quillmoor"));
}

QString DatabaseFilePath() {
    return QDir(DatabaseFolder()).filePath(QStringLiteral("qmdatabase.rsd"));
}

QString TemporaryFolder() {
    // QTemporaryDir makes the folder with mode 0700 and a unique name.
    static QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("quillmoor-XXXXXX")));
    return dir.isValid() ? dir.path() : QString();
}

QString NewTemporaryFile(const QString &suffix) {
    const QString folder = TemporaryFolder();
    if (folder.isEmpty())
        return {};
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("qmXXXXXX") + suffix));
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    return file.fileName();
}

QString DesktopFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}
