#pragma once

// What window tests add to the model tests' set-up: a widget application
// object and the application's folder at the built resources.

#include "support/ModelTestMain.h"

#include <QApplication>

namespace QmTest {

// Called once the application object exists: points the application's folder
// at the built resources, and makes a dialog that no test scripted fail the
// test with its text at once, where the real one would wait for an answer.
void afterApplication();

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
