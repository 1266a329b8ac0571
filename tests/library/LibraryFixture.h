/*
 * Helpers shared by the library window tests. They write and read files in the test's home folder,
 * flatten query results and combo box entries into string lists, and install SQLite triggers that
 * make a table refuse a kind of change. They also count the chooser's system refreshes and report
 * whether a window has been closed and destroyed.
 */
#pragma once

// What the library window tests share: files in the test's home, the rows of
// a table as text, pop-up rows, refusing triggers and a closed-window check.

#include "core/ChooserLink.h"
#include "model/store/CharacterDB.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QWidget>

namespace Library {

// Records only how often the system field is repopulated, so a test can require exactly one
// refresh after a stored definition, or none; filtering does nothing.
struct FakeChooser : QObject, ChooserLink {
    int systemRefreshes = 0;
    void FilterTheListbox() override {}
    void PopulateSystemField() override { ++systemRefreshes; }
};

inline void exec(const QString &sql, const QVariantList &params = {}) {
    QmTest::run(sql, params);
}

inline QString homeFile(const QString &name) {
    return QDir(QmTest::homeFolder()).filePath(name);
}

// Returns the full path. Any failure to open or to write every byte ends the whole run through
// qFatal, rather than letting a test go on with a truncated file.
inline QString writeFile(const QString &name, const QByteArray &bytes) {
    const QString path = homeFile(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture file");
    return path;
}

inline QByteArray readFile(const QString &path) {
    QFile file(path);
    // An unreadable path yields the marker text instead of empty bytes, so it can never equal an
    // expected empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every row of `sql`, its columns joined by "|".
inline QStringList rows(const QString &sql, const QVariantList &params = {}) {
    QStringList out;
    auto set = characterDB().select(sql, params);
    // A null result set ends the loop at once, giving an empty list.
    for (; set && !set->eof(); set->moveNext()) {
        QStringList cells;
        for (const QString &column : set->columns())
            cells.append(set->text(column));
        out.append(cells.join(QLatin1Char('|')));
    }
    return out;
}

inline QStringList items(const QComboBox *box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

// Makes every `op` ("INSERT", "UPDATE", "DELETE") on `table` fail.
inline void refuse(const QString &op, const QString &table) {
    // The trigger name is built from the operation and table, so refusing the same pair twice in
    // one database would fail as a duplicate. The abort text 'refused' is what the tests look for
    // in the reported errors.
    exec(QStringLiteral(
             "CREATE TRIGGER refuse_%1_%2 BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'refused'); END")
             .arg(op, table));
}

template <class W> bool closedAndGone(const QPointer<W> &window) {
    // Windows closed with deleteLater are only destroyed once deferred deletes are delivered;
    // after that the QPointer reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
}

template <class W> QList<W *> openWindows() {
    QList<W *> out;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<W *>(widget); window && window->isVisible())
            out.append(window);
    return out;
}

} // namespace Library
