#pragma once

// A character's game data without any window: the tally notation and
// setting values of a character document.

#include "model/xml/Xml.h"

#include <QLocale>
#include <QString>
#include <optional>

// The largest count written as a tally; larger counts are refused.
inline constexpr qint64 TallyLimit = 100000;

// A text read as a number (its leading number; blanks around it and a
// trailing unit are ignored) and rounded to a whole number; 0 when it holds
// no number. Values beyond the 32-bit range are clamped.
int WholeNumberOf(const QString &text);
// The leading number of a text as WholeNumberOf reads it, unrounded; 0 when
// it holds none.
double LeadingNumberOf(const QString &text);
// A number as the user typed it: the leading number written with the
// locale's decimal separator ("13,5" under German) or with ".", whichever
// reads more of the text, so what reads with "." today reads the same. Group
// separators are not read: "1.000" is 1 wherever it is typed.
double TypedNumberOf(const QString &text, const QLocale &locale = QLocale());
// TypedNumberOf rounded to a whole number as WholeNumberOf rounds.
int TypedWholeNumberOf(const QString &text, const QLocale &locale = QLocale());
// A double cut to a 32-bit whole number (toward zero), clamped to the range;
// NaN gives 0.
int ClampToInt32(double value);

// `n` as `symbol` repeated |n| times, led by "-" when negative. A symbol that
// itself holds "-" could not be read back, so such a tally is written as the
// plain decimal number. Nothing for a count beyond TallyLimit.
std::optional<QString> TallyFor(qint64 n, const QString &symbol);
// The text that refuses a count beyond TallyLimit.
QString TallyTooLargeText(qint64 n);
// The number of non-overlapping occurrences of `symbol`, negative when a "-"
// stands outside them.
int TallyCount(const QString &text, const QString &symbol);

enum class ValueUpdate { Set, NotFound, TallyTooLarge, Failed };

// The data entries named `entryName` in the document's data blocks, in
// document order.
QList<XmlNode> DatablockEntries(const XmlDocument &document, const QString &entryName);
// Sets the value of the first data entry named `entryName` in the
// document's data blocks, or of the one after `instance` others of that
// name (as a tally when the entry has a symbol). Anything but Set leaves
// the document unchanged.
ValueUpdate SetDatablockValue(XmlDocument &document, const QString &entryName, const QString &value,
                              int instance = 0);
// Sets the text of the first top-level element named `elementName`.
ValueUpdate SetElementValue(XmlDocument &document, const QString &elementName, const QString &value);
