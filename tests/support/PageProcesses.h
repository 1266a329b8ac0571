#pragma once

// The page processes (quillmoor-sheet) of the running test, found as
// something outside the program would find them.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <sys/types.h>

namespace QmTest {

inline QList<pid_t> pageProcesses() {
    QList<pid_t> found;
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> after = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (text.contains("(quillmoor-sheet)") && after.value(1) == self)
            found << pid_t(entry.toInt());
    }
    return found;
}

} // namespace QmTest
