#pragma once

// A plain window in place of the chooser, for start-ups run in a test: it
// counts how often the application fetches it.

#include "app/App.h"

#include <QMainWindow>
#include <QPointer>

namespace QmTest {

struct StandInChooser {
    int calls = 0;
    QPointer<QWidget> window;

    void install() {
        calls = 0;
        App::setChooserProvider([this] {
            ++calls;
            auto *made = new QMainWindow;
            made->setObjectName(QStringLiteral("ChooserWindow"));
            window = made;
            return made;
        });
    }
    void remove() {
        delete window;
        App::setChooserProvider({});
    }
};

} // namespace QmTest
