#pragma once

// The check for a newer version at start: the shipped "version.xml" names
// where the version document lives; the fetched document says which version
// is newest, where to download it and what is new.

#include "model/text/VersionNumber.h"
#include "model/xml/Xml.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// Set by NewVersionAvailable and kept for the rest of the run. UpdateDoc is
// empty (no document at all) until the check has read "version.xml".
extern std::optional<XmlDocument> UpdateDoc;
extern QString VersionURL;
extern QString UpdateFileName;
extern QString UpdateURL;

// Stands in for a fetched text that is not well-formed XML.
inline const QString UnavailableUpdateDocument =
    QStringLiteral("<update><sr>Version file is unavailable.</sr></update>");

// The whole version request, the wait for the answer included, never takes longer.
inline constexpr int VersionCheckTimeoutMs = 5000;
// A version document is a few lines; a longer answer is no version document.
inline constexpr qint64 MaxVersionAnswerBytes = 1024 * 1024;

// Runs the check: reads "version.xml", fetches the version document and sets
// the globals. True when the served version is newer than this program.
bool NewVersionAvailable();
// Back to the state before the check (tests).
void ResetUpdateCheck();

// Only https, or http to a loopback address, is ever fetched.
bool IsFetchAllowed(const QUrl &url);
// A synchronous GET: the body of a 2xx answer, or empty when the address is
// not allowed, the request fails, the deadline passes or the body would be
// longer than `maxBytes` (no more of it is read).
QByteArray FetchText(const QUrl &url, int timeoutMs, qint64 maxBytes = MaxVersionAnswerBytes);

// The download's file name reduced to a plain base name: no folder parts, no
// leading dots, no control characters. Empty when nothing usable is left.
QString SafeFileName(const QString &name);
// The name the download is stored under: the version document's file name,
// else the address's, else a fixed one; always a plain base name.
QString UpdateTargetName(const QString &fileName, const QString &url);
// `name` in `folder` when no such file exists, else the first free
// "base 2.ext", "base 3.ext"...
QString FreeFilePath(const QString &folder, const QString &name);
