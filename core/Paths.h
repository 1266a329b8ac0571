#pragma once

// Where the program finds its own files and keeps its state.

#include <QString>

// The application's own folder: where "Generic.xml", "version.xml" and the
// pictures are found (the folder named by QUILLMOOR_APPLICATION_FOLDER; else
// the resources folder beside the executable in a build; else share/quillmoor
// of the prefix the program is installed in).
QString ApplicationFolder();
// Points the application's folder elsewhere (tests); empty restores the default.
void SetApplicationFolder(const QString &path);
// The pictures' folder; the same as the application's folder here.
QString ResourcesFolder();

// The user's application-data folder (XDG data home on Linux).
QString ApplicationDataFolder();
// "<application data>/Quillmoor".
QString DatabaseFolder();
// "<application data>/Quillmoor/qmdatabase.rsd".
QString DatabaseFilePath();

// A private (0700) folder for this run's temporary files, made on first use
// and removed when the program ends. Empty when it cannot be made.
QString TemporaryFolder();
// A new, unique, empty file in the temporary folder with the given suffix.
QString NewTemporaryFile(const QString &suffix = {});

// The user's desktop folder.
QString DesktopFolder();
