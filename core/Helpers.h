#pragma once

// Small helpers shared by every window.

#include "model/Text.h"

#include <QString>

class QWidget;

// Shows "Database Error: <code>", two line ends and the message of the last
// statement on the character database; then rolls back when asked.
void ReportDatabaseError(bool rollback);
// A message with one "Okay" button, as a sheet over `window`.
void ShowMessage(const QString &message, QWidget *window);
