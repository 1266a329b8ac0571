#pragma once

// Spell checking as the user types in a text area: misspelled words get the
// platform's spell-check underline, drawn over the text and never stored,
// and their context menu offers suggestions, "Ignore Spelling" and "Learn
// Spelling" above the area's own items.

#include "model/spelling/SpellChecker.h"

#include <QObject>
#include <QPoint>
#include <QTextCharFormat>
#include <QTimer>

class QAbstractScrollArea;
class QMenu;
class QPlainTextEdit;
class QTextBlock;
class QTextDocument;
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

// Marks the misspelled words of an area's document as it changes, on the
// blocks' layouts, so the marks are drawn and never stored; a child of the
// area. A change of many lines (a text set, pasted or loaded) has only its
// ends marked at once, where the area shows it; the rest is checked from
// the event loop a slice at a time, so a long text costs about what its
// layout costs.
class SpellMarker : public QObject {
    Q_OBJECT
public:
    SpellMarker(QAbstractScrollArea *area, QTextDocument *document);

    QTextDocument *document() const { return m_document; }
    bool isCheckingDone() const { return m_pendingFrom >= m_pendingTo; }
    // Marks the whole text anew, after a word was ignored or learnt.
    void markAll();

private:
    void changed(int from, int removed, int added);
    void markBetween(int from, int to);
    bool mark(const QTextBlock &block);
    void checkSlice();
    int shownLength() const;

    QAbstractScrollArea *m_area;
    QTextDocument *m_document;
    QTextCharFormat m_underline;
    QTimer m_slices;
    // The stretch of the text still to check; empty when from >= to. It
    // may take in checked blocks too: checking one again changes nothing.
    int m_pendingFrom = 0;
    int m_pendingTo = 0;
};

// The context menu the area shows at `position` (in the viewport): the
// spelling items for a misspelled word there, then the area's own items.
// The caller owns it.
QMenu *SpellingContextMenu(QWidget *area, const QPoint &position);
