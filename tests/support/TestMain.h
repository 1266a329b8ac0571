#pragma once

// Every test program runs in its own temporary home: XDG data, config,
// cache and runtime folders, desktop and temporary folder, so that nothing
// it does touches the user's files or another test's.

#include <QApplication>
#include <QMap>
#include <QString>
#include <QtTest>

namespace QmTest {

// Called before the application object exists.
void prepareEnvironment();
// Called once the application object exists: points the application's folder
// at the built resources.
void afterApplication();
// The test's private home folder.
QString homeFolder();

// A fresh character database with the schema (and no seed rows) in a new
// file of the test's home, installed as the shared connection.
void useFreshDatabase(const QString &fileName = QStringLiteral("test.rsd"));

// Every entry under `root`, by path relative to it: files by content,
// folders and links by kind.
QMap<QString, QByteArray> folderSnapshot(const QString &root);

} // namespace QmTest

#define QM_TEST_MAIN(TestObject)                                                                             \
    int main(int argc, char *argv[]) {                                                                       \
        QmTest::prepareEnvironment();                                                                        \
        QApplication app(argc, argv);                                                                        \
        QmTest::afterApplication();                                                                          \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
