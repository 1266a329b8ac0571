/*
 * Reads "major.minor.bug" texts into three ints and orders two versions field by field, major
 * first.
 */
#include "model/text/VersionNumber.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <limits>

namespace {

// The leading whole number of a field ("4\n" -> 4, "x" -> 0).
int leadingNumber(const QString &field) {
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch m = re.match(field);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const qlonglong n = m.captured(1).toLongLong(&ok);
    if (!ok) // too many digits
        return m.captured(1).startsWith(QLatin1Char('-')) ? std::numeric_limits<int>::min()
                                                          : std::numeric_limits<int>::max();
    // A value that fits qlonglong but not int, such as 99999999999, clamps to the int maximum.
    return int(std::clamp<qlonglong>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

VersionNumber ParseVersion(const QString &text) {
    // A text without dots gives one field, and value() gives an empty string for a missing index,
    // which reads as 0: "1.2" gives {1, 2, 0}.
    const QStringList fields = text.split(QLatin1Char('.'));
    return {leadingNumber(fields.value(0)), leadingNumber(fields.value(1)), leadingNumber(fields.value(2))};
}

bool IsNewerVersion(const VersionNumber &fetched, const VersionNumber &running) {
    // Running 1.9.5 against fetched 1.10.0: majors equal, minor 9 < 10, so true; equal versions
    // give false.
    if (running.major != fetched.major)
        return running.major < fetched.major;
    if (running.minor != fetched.minor)
        return running.minor < fetched.minor;
    return running.bug < fetched.bug;
}
