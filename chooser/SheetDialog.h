#pragma once

// The chooser's dialogs share the core's dialog set-up.
#include "core/SheetDialog.h"
