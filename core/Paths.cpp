#include "core/Paths.h"
#include "core/Installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
    // The build lays the files beside the executable; an installed copy finds
    // them in its prefix's share folder, wherever that prefix is.
    const QDir executableFolder(QCoreApplication::applicationDirPath());
    const QString beside = executableFolder.filePath(QStringLiteral("resources"));
    if (QFileInfo(beside).isDir())
        return beside;
    return QDir::cleanPath(executableFolder.filePath(QString::fromUtf8(QM::InstalledDataFolder)));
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
