#include "app/App.h"
#include "chooser/ChooserWindow.h"
#include "core/CharacterWindows.h"
#include "core/Installation.h"
#include "entry/CharacterEntry.h"
#include "images/ImageWindow.h"
#include "journal/JournalWindow.h"
#include "sheet/ChSheetWindow.h"

#include <QGuiApplication>

int main(int argc, char *argv[]) {
    // Ties the windows to the installed desktop entry and its icon (the
    // Wayland app ID); kept before the application object exists.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(QM::ApplicationId));
    App::setChooserProvider([] { return static_cast<QWidget *>(ChooserWindow::instance()); });
    CharacterWindows::setDataEntryOpener(&OpenDataEntry);
    CharacterWindows::setSheetOpener(&OpenCharacterSheet);
    CharacterWindows::setJournalOpener(
        [](const CharacterIdentity &who) { JournalWindow::OpenForCharacter(who); });
    CharacterWindows::setImageOpener(
        [](const CharacterIdentity &who) { ImageWindow::OpenForCharacter(who); });
    return RunQuillmoor(argc, argv);
}
