/*
 * Reads the shipped version.xml for the address of the version document, fetches that document
 * with a bounded synchronous GET, and leaves the parsed answer, the download's file name and its
 * address in globals for the update window and the release notes. FetchText runs its own event
 * loop until the reply finishes, the deadline aborts it or the size bound is passed. The file-name
 * helpers reduce a served name to a base name and choose a path that does not overwrite an
 * existing file.
 */
#include "app/UpdateCheck.h"

#include "app/Version.h"
#include "core/Paths.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <limits>

std::optional<XmlDocument> UpdateDoc;
QString VersionURL;
QString UpdateFileName;
QString UpdateURL;

namespace {

std::optional<XmlDocument> parseOrNothing(const QByteArray &bytes) {
    try {
        return XmlDocument::parseBytes(bytes, XmlDocument::KeepWhitespace);
    } catch (const XmlException &) {
        return std::nullopt;
    }
}

QString firstChildValue(const XmlNode &node) {
    const XmlNode child = node.firstChild();
    return child ? child.value() : QString();
}

} // namespace

bool IsFetchAllowed(const QUrl &url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // Plain http only where nothing travels over a network.
    QHostAddress address;
    return scheme == QLatin1String("http") && address.setAddress(url.host()) && address.isLoopback();
}

QByteArray FetchText(const QUrl &url, int timeoutMs, qint64 maxBytes) {
    if (!IsFetchAllowed(url))
        return {};
    QNetworkAccessManager manager;
    // No proxy is used for the version request.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    // Each redirect must be confirmed by the handler below, so a hop to an address IsFetchAllowed
    // refuses is aborted instead of followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    // Unpacked answers only: the bytes counted are the bytes kept.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &to) {
        if (IsFetchAllowed(to))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    // Taken as it arrives, so that no more than the bound is ever held.
    QByteArray body;
    bool tooLong = false;
    const auto take = [&] {
        // At most one byte past the bound is read: with maxBytes 1024 and 1000 bytes held, no more
        // than 25 are taken, so an overlong answer is noticed without holding more of it.
        body += reply->read(maxBytes + 1 - body.size());
        if (body.size() > maxBytes && !tooLong) {
            tooLong = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    // A reply that has already finished will not emit finished again, so exec would have nothing
    // to quit it.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool answered = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    // Picks up whatever is still buffered after the last readyRead, so the whole body is kept.
    if (answered && !tooLong)
        take();
    delete reply;
    return answered && !tooLong ? body : QByteArray();
}

bool NewVersionAvailable() {
    const QString localPath = QDir(ApplicationFolder()).filePath(QStringLiteral("version.xml"));
    if (!QFileInfo(localPath).isFile())
        return false;

    // The globals are cleared first, so a failure while reading version.xml leaves an empty
    // document and empty strings instead of a previous run's values.
    UpdateDoc = XmlDocument();
    VersionURL.clear();
    UpdateFileName.clear();
    UpdateURL.clear();
    QFile local(localPath);
    if (!local.open(QIODevice::ReadOnly))
        return false;
    std::optional<XmlDocument> shipped = parseOrNothing(local.readAll());
    if (!shipped)
        return false;
    UpdateDoc = *shipped;

    const QList<XmlNode> where = UpdateDoc->xpath(QStringLiteral("/update/version"));
    if (where.isEmpty())
        return false;
    VersionURL = where.first().attribute(QStringLiteral("url"));

    const QByteArray fetched = FetchText(QUrl(VersionURL), VersionCheckTimeoutMs);
    std::optional<XmlDocument> served = parseOrNothing(fetched);
    // A failed or refused fetch gives empty bytes, which do not parse, so the fixed unavailable
    // document is stored. It has no version element, so the check returns false just below, while
    // the release notes can still show its text.
    UpdateDoc = served ? *served : XmlDocument::parse(UnavailableUpdateDocument);

    const QList<XmlNode> versions = UpdateDoc->xpath(QStringLiteral("/update/version"));
    if (versions.isEmpty() || !versions.first().firstChild())
        return false;
    const VersionNumber newest = ParseVersion(firstChildValue(versions.first()));

    const QList<XmlNode> links = UpdateDoc->xpath(QStringLiteral("/update/link[@name='Mac']"));
    if (links.isEmpty())
        return false;
    UpdateFileName = links.first().attribute(QStringLiteral("path"));
    if (!links.first().firstChild())
        return false;
    UpdateURL = firstChildValue(links.first());

    // True only when IsNewerVersion ranks the served version above this build's major, minor and
    // bug numbers.
    return IsNewerVersion(newest, {QM::MajorVersion, QM::MinorVersion, QM::BugVersion});
}

void ResetUpdateCheck() {
    UpdateDoc.reset();
    VersionURL.clear();
    UpdateFileName.clear();
    UpdateURL.clear();
}

QString SafeFileName(const QString &name) {
    // Keeps only the part after the last slash or backslash: "../x/Setup.dmg" gives "Setup.dmg".
    QString base = name.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    base.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    // No hidden files, and neither "." nor "..".
    while (base.startsWith(QLatin1Char('.')) || base.startsWith(QLatin1Char(' ')))
        base.remove(0, 1);
    return base;
}

QString UpdateTargetName(const QString &fileName, const QString &url) {
    QString name = SafeFileName(fileName);
    if (name.isEmpty())
        name = SafeFileName(QUrl(url).fileName());
    return name.isEmpty() ? QStringLiteral("Quillmoor update") : name;
}

QString FreeFilePath(const QString &folder, const QString &name) {
    const QDir dir(folder);
    QString candidate = dir.filePath(name);
    // QFileInfo::exists is false for a dangling symbolic link, so links are checked separately and
    // their names are not reused.
    if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
        return candidate;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a leading dot in the stem: "notes.txt" becomes "notes 2.txt", then "notes
    // 3.txt", and a name without a dot gets the number at its end.
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    // No upper bound: the loop ends at the first free number.
    for (int n = 2;; ++n) {
        candidate = dir.filePath(stem + QLatin1Char(' ') + QString::number(n) + suffix);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}
