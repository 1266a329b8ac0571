#include "chooser/ChooserWindow.h"
#include "core/App.h"

int main(int argc, char *argv[]) {
    App::setChooserProvider([] { return static_cast<QWidget *>(ChooserWindow::instance()); });
    return RunQuillmoor(argc, argv);
}
