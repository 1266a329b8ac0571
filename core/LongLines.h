#pragma once

// Text areas that stay quick with lines no word break can split. Qt lays
// out a stretch without a break opportunity again for every line it fills
// while it wraps at word boundaries, so a long one (a pasted code, a key, a
// line of one letter) costs the square of its length. An area whose text
// holds such a stretch wraps anywhere instead, which costs the length alone;
// it goes back to wrapping at words when its whole text is replaced by one
// without.

#include <QString>

class QPlainTextEdit;
class QTextDocument;
class QTextEdit;

// The longest stretch, in characters, that is still wrapped at words.
inline constexpr int LongestWrappedRun = 1000;

void KeepLongLinesQuick(QPlainTextEdit *area);
void KeepLongLinesQuick(QTextEdit *area);

// Sets the text of an area kept quick: its wrap mode is chosen first.
void SetPlainTextQuickly(QPlainTextEdit *area, const QString &text);

// Whether the document's text holds a stretch of more than
// LongestWrappedRun characters without a space.
bool HasUnbrokenRun(const QTextDocument &document);
