#pragma once

// What window tests add to the model tests' set-up: a widget application
// object and the application's folder at the built resources.

#include "support/ModelTestMain.h"

#include <QApplication>
#include <QDir>
#include <QString>

namespace QmTest {

// Called once the application object exists: points the application's folder
// at the built resources, and makes a dialog that no test scripted fail the
// test with its text at once, where the real one would wait for an answer.
void afterApplication();

// The causes a window tells after a database's error, as the user reads them.
inline const QString InUseCause =
    QStringLiteral("Another program is using the character database. Close that program and try again.");
inline const QString DiskFullCause = QStringLiteral(
    "The disk that holds the character database is full. Free some space on it, then try again.");
// What the user is told to do with the shared database's file when it cannot be used.
inline QString moveFileAwayAdvice() {
    return QStringLiteral("move the file ") + QDir::toNativeSeparators(characterDB().databaseFile()) +
           QStringLiteral(" to another folder (keep it: it may still hold your characters); Quillmoor then "
                          "makes a new, empty character database at its next start.");
}
// A table or column of the layout that the shared database's file lacks.
inline QString lacksLayoutCause() {
    return QStringLiteral("The character database lacks a table or column that Quillmoor keeps in it; it may "
                          "have been restored from an incomplete copy. Quit Quillmoor and start it again; if "
                          "this is still so, quit it and ") +
           moveFileAwayAdvice();
}
// A part another program added to the file (a test's trigger) refused the write.
inline const QString AddedPartCause = QStringLiteral(
    "A part that another program added to the character database (a trigger, a check or an index) refused "
    "this change, or undid or changed it, so Quillmoor did not store it. Take that part out with the program "
    "that made it or a database tool, then try again.");
// The shared database's file is damaged.
inline QString damagedCause() {
    return QStringLiteral("The character database is damaged. Quit Quillmoor and ") + moveFileAwayAdvice();
}

} // namespace QmTest

#define QM_TEST_MAIN(TestObject)                                                                             \
    int main(int argc, char *argv[]) {                                                                       \
        QmTest::prepareEnvironment();                                                                        \
        QApplication app(argc, argv);                                                                        \
        QmTest::afterApplication();                                                                          \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QmTest::exec(tc, argc, argv);                                                                 \
    }
