#pragma once

// Spell checking as the user types in a text area: misspelled words get the
// platform's spell-check underline, drawn over the text and never stored,
// and their context menu offers suggestions, "Ignore Spelling" and "Learn
// Spelling" above the area's own items.

#include "model/SpellChecker.h"

#include <QPoint>

class QMenu;
class QPlainTextEdit;
class QTextEdit;
class QWidget;

// The program's checker: the user's language, else en_US; learnt words in
// the application's data folder. Made on first use.
SpellChecker &ApplicationSpellChecker();
// Replaces the program's checker (tests); null makes a new one on next use.
void SetApplicationSpellChecker(std::unique_ptr<SpellChecker> checker);
// The file of learnt words.
QString PersonalWordListPath();

// Marks misspelled words of the area as it changes and offers the spelling
// items in its context menu.
void EnableSpellChecking(QTextEdit *area);
void EnableSpellChecking(QPlainTextEdit *area);

// Whether every word of the area's text has been checked: a long text set
// or pasted is checked in the background.
bool IsSpellCheckingDone(QWidget *area);

// The context menu the area shows at `position` (in the viewport): the
// spelling items for a misspelled word there, then the area's own items.
// The caller owns it.
QMenu *SpellingContextMenu(QWidget *area, const QPoint &position);
