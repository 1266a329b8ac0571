#pragma once

// The cancel button of a window that is not a dialog (a dialog has its own).

class QAbstractButton;
class QWidget;

// Escape and Ctrl+. anywhere in `window` press `button`. While a pop-up list,
// menu or completer is open, Escape is the pop-up's: it closes only that.
void SetCancelButton(QWidget *window, QAbstractButton *button);
