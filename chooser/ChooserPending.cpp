// Temporary bodies until the new-entry, duplicate and single transfer land.
#include "chooser/ChooserWindow.h"

void ChooserWindow::NewEntry() {}
void ChooserWindow::DuplicateCharacter() {}
void ChooserWindow::ExportCharacter() {}
void ChooserWindow::ImportCharacter() {}
