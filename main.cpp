#include "chooser/ChooserWindow.h"
#include "core/App.h"
#include "core/CharacterWindows.h"
#include "entry/CharacterEntry.h"
#include "images/ImageWindow.h"
#include "journal/JournalWindow.h"
#include "sheet/ChSheetWindow.h"

int main(int argc, char *argv[]) {
    App::setChooserProvider([] { return static_cast<QWidget *>(ChooserWindow::instance()); });
    CharacterWindows::setDataEntryOpener(&OpenDataEntry);
    CharacterWindows::setSheetOpener(&OpenCharacterSheet);
    CharacterWindows::setJournalOpener(
        [](const CharacterIdentity &who) { JournalWindow::OpenForCharacter(who); });
    CharacterWindows::setImageOpener(
        [](const CharacterIdentity &who) { ImageWindow::OpenForCharacter(who); });
    return RunQuillmoor(argc, argv);
}
