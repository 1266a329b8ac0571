#pragma once

// Version numbers as the version document gives them: "major.minor.bug".

#include <QString>

struct VersionNumber {
    int major = 0;
    int minor = 0;
    int bug = 0;
};

// "major.minor.bug"; a missing field, or one that does not start with a
// number, reads as 0.
VersionNumber ParseVersion(const QString &text);
// True only when `fetched` is strictly newer than `running`.
bool IsNewerVersion(const VersionNumber &fetched, const VersionNumber &running);
