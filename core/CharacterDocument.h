#pragma once

// Helpers on a character's game data: the tally notation, setting values of
// a character document, and storing it back into the character database.

#include "core/Xml.h"

#include <QString>

// The largest count written as a tally; larger counts are refused.
inline constexpr qint64 TallyLimit = 100000;

// A text read as a number (its leading number; blanks around it and a
// trailing unit are ignored) and rounded to a whole number; 0 when it holds
// no number. Values beyond the 32-bit range are clamped.
int WholeNumberOf(const QString &text);
// The leading number of a text as WholeNumberOf reads it, unrounded; 0 when
// it holds none.
double LeadingNumberOf(const QString &text);
// A double cut to a 32-bit whole number (toward zero), clamped to the range;
// NaN gives 0.
int ClampToInt32(double value);

// `n` as `symbol` repeated |n| times, led by "-" when negative. A symbol that
// itself holds "-" could not be read back, so such a tally is written as the
// plain decimal number. A count beyond TallyLimit is refused with a message:
// the result is then a null text and `ok` (when given) is false.
QString TallyText(qint64 n, const QString &symbol, bool *ok = nullptr);
// The number of non-overlapping occurrences of `symbol`, negative when a "-"
// stands outside them.
int TallyCount(const QString &text, const QString &symbol);

// Sets the value of the first data entry named `entryName` in the
// document's data blocks (as a tally when the entry has a symbol). False when
// there is none or the value cannot be set; the document is then unchanged.
bool UpdateDatablockValue(XmlDocument &document, const QString &entryName, const QString &value);
// Sets the text of the first top-level element named `elementName`.
bool UpdateElementValue(XmlDocument &document, const QString &elementName, const QString &value);
// Stores the document as the character's CharacterData.XMLData and commits.
bool SaveCharacterXML(const XmlDocument &document, const QString &characterName, const QString &campaign);
