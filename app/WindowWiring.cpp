// The one place that ties the windows together: which window is the
// chooser, and which opens each kind of character window. The windows
// themselves know only core/, which asks through what is set here.

#include "app/App.h"
#include "chooser/ChooserWindow.h"
#include "core/CharacterWindows.h"
#include "entry/CharacterEntry.h"
#include "images/ImageWindow.h"
#include "journal/JournalWindow.h"
#include "sheet/ChSheetWindow.h"

void WireWindows() {
    App::setChooserProvider([] { return static_cast<QWidget *>(ChooserWindow::instance()); });
    CharacterWindows::setDataEntryOpener(&OpenDataEntry);
    CharacterWindows::setSheetOpener(&OpenCharacterSheet);
    CharacterWindows::setJournalOpener(
        [](const CharacterIdentity &who) { JournalWindow::OpenForCharacter(who); });
    CharacterWindows::setImageOpener(
        [](const CharacterIdentity &who) { ImageWindow::OpenForCharacter(who); });
}
