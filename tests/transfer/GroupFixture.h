#pragma once

// What the group window tests share beside the stored-character fixture:
// the messages the user was told, small files in the test's home, and a
// chooser that counts its refreshes.

#include "chooser/TransferFixture.h"
#include "core/ChooserLink.h"
#include "core/Dialogs.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>

namespace Group {

inline QString homePath(const QString &fileName) {
    return QDir(QmTest::homeFolder()).filePath(fileName);
}

inline QString writeFile(const QString &fileName, const QByteArray &content) {
    const QString path = homePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return {};
    return path;
}

inline QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

struct FakeChooser : ChooserLink {
    int refreshed = 0;
    void FilterTheListbox() override { ++refreshed; }
    void PopulateSystemField() override {}
};

} // namespace Group
