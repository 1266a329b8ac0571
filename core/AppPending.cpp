// Temporary bodies until the update check and the small windows land.
#include "core/App.h"

void App::CheckVersion() { ShowChooser(); }
bool App::_HelpAbout_Action() { return true; }
bool App::_HelpWhatsNew_Action() { return true; }
bool App::_FileCleanUpDatabase_Action() { return true; }
