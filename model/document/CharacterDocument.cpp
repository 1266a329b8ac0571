/*
 * Reads numbers out of field text and writes values back into a character document's elements and
 * datablock entries. A number is read from the start of the trimmed text by a regular expression;
 * typed input may also use the locale's decimal separator, and whole numbers are rounded, then
 * clamped to the int range. A tally stores a count as its symbol repeated, led by a minus sign
 * when negative, unless the symbol itself holds a minus, when the plain number is stored. Writes
 * go through SetValue, which turns an XmlException into ValueUpdate::Failed instead of letting it
 * escape.
 */
#include "model/document/CharacterDocument.h"

#include <QLocale>
#include <QRegularExpression>
#include <climits>
#include <cmath>

namespace {

const QChar kMinus = QLatin1Char('-');

// Sets an element's value where the program reads it back: in its first
// child node, or in a new text node when it has none.
ValueUpdate SetValue(XmlNode element, const QString &value) {
    try {
        XmlNode first = element.firstChild();
        if (first)
            first.setValue(value);
        else
            element.appendText(value);
        return ValueUpdate::Set;
    } catch (const XmlException &) {
        return ValueUpdate::Failed;
    }
}

struct LeadingNumberText {
    double value = 0.0;
    qsizetype length = 0; // characters read; 0 when there is no number
};

// A number with `point` as its decimal separator, led by a sign and
// followed by an exponent, both optional. Group separators are not read.
QRegularExpression NumberPattern(const QString &point) {
    const QString p = QStringLiteral("(?:") + QRegularExpression::escape(point) + QLatin1Char(')');
    // The first branch takes "12", "12." and "12.5", the second ".5"; only the start is anchored,
    // so "3.5kg" reads as 3.5.
    return QRegularExpression(QStringLiteral("^[+-]?(\\d+") + p + QStringLiteral("?\\d*|") + p +
                              QStringLiteral("\\d+)([eE][+-]?\\d+)?"));
}

// The number at the start of `text` whose decimal separator is `point`.
LeadingNumberText LeadingNumber(const QString &text, const QString &point) {
    static const QRegularExpression withPoint = NumberPattern(QStringLiteral("."));
    // Only the point pattern is kept; any other separator builds its pattern on each call.
    const QRegularExpressionMatch match =
        (point == QLatin1String(".") ? withPoint : NumberPattern(point)).match(text);
    if (!match.hasMatch())
        return {};
    QString digits = match.captured(0);
    digits.replace(point, QStringLiteral("."));
    const double value = digits.toDouble();
    return {std::isnan(value) ? 0.0 : value, match.capturedLength(0)};
}

} // namespace

double LeadingNumberOf(const QString &text) {
    return LeadingNumber(text.trimmed(), QStringLiteral(".")).value;
}

double TypedNumberOf(const QString &text, const QLocale &locale) {
    const QString trimmed = text.trimmed();
    const LeadingNumberText usual = LeadingNumber(trimmed, QStringLiteral("."));
    const QString point = locale.decimalPoint();
    if (point.isEmpty() || point == QLatin1String("."))
        return usual.value;
    // "13,5" reads further with the locale's separator; "101.25", which the
    // calculator writes, reads further with the point and stays as it was.
    const LeadingNumberText local = LeadingNumber(trimmed, point);
    // When both readings are the same length, the point reading is kept.
    return local.length > usual.length ? local.value : usual.value;
}

// A value at or past either bound saturates, so 3e9 gives INT_MAX; int() truncates, which is why
// callers round first.
int ClampToInt32(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

int WholeNumberOf(const QString &text) {
    return ClampToInt32(std::round(LeadingNumberOf(text)));
}

int TypedWholeNumberOf(const QString &text, const QLocale &locale) {
    return ClampToInt32(std::round(TypedNumberOf(text, locale)));
}

std::optional<QString> TallyFor(qint64 n, const QString &symbol) {
    if (symbol.contains(kMinus))
        return QString::number(n);
    // The magnitude is taken in unsigned arithmetic so the most negative qint64 does not overflow.
    const quint64 count = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    if (count > quint64(TallyLimit))
        return std::nullopt;
    return (n < 0 ? QString(kMinus) : QString()) + symbol.repeated(qsizetype(count));
}

QString TallyTooLargeText(qint64 n) {
    return QStringLiteral("The number ") + QString::number(n) +
           QStringLiteral(" is too large for a tally: a tally holds at most ") + QString::number(TallyLimit) +
           QStringLiteral(" symbols.");
}

// Without a plain-number match, even a symbol holding a minus falls through to counting.
int TallyCount(const QString &text, const QString &symbol) {
    if (text.isEmpty() || symbol.isEmpty())
        return 0;
    if (symbol.contains(kMinus)) {
        // Such tallies are stored as plain numbers (see TallyFor).
        static const QRegularExpression plain(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
        if (plain.match(text).hasMatch())
            return WholeNumberOf(text);
    }
    // Counts occurrences without overlap; a minus anywhere outside them makes the count negative,
    // so "-|||" with "|" gives -3.
    int count = 0;
    bool negative = false;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(symbol, from);
        const qsizetype end = at < 0 ? text.size() : at;
        if (QStringView(text).mid(from, end - from).contains(kMinus))
            negative = true;
        if (at < 0)
            break;
        ++count;
        from = at + symbol.size();
    }
    return negative ? -count : count;
}

QList<XmlNode> DatablockEntries(const XmlDocument &document, const QString &entryName) {
    QList<XmlNode> entries;
    // Only entries directly under datablocks directly under the root count, in document order, so
    // `instance` indexes across all blocks together.
    for (const XmlNode &block : document.root().childElements(QStringLiteral("datablock")))
        for (const XmlNode &entry : block.childElements())
            if (entry.attribute(QStringLiteral("name")) == entryName)
                entries.append(entry);
    return entries;
}

ValueUpdate SetDatablockValue(XmlDocument &document, const QString &entryName, const QString &value,
                              int instance) {
    const QList<XmlNode> entries = DatablockEntries(document, entryName);
    if (instance < 0 || instance >= entries.size())
        return ValueUpdate::NotFound;
    const XmlNode &entry = entries.at(instance);
    QString text = value;
    const QString symbol = entry.attribute(QStringLiteral("symbol"));
    if (!symbol.isEmpty()) {
        // For example "2,6" typed in a locale with "," rounds to 3 and is stored as "|||" for the
        // symbol "|"; a count past TallyLimit writes nothing and reports TallyTooLarge.
        const std::optional<QString> tally = TallyFor(TypedWholeNumberOf(value), symbol);
        if (!tally)
            return ValueUpdate::TallyTooLarge;
        text = *tally;
    }
    return SetValue(entry, text);
}

ValueUpdate SetElementValue(XmlDocument &document, const QString &elementName, const QString &value) {
    const XmlNode element = document.root().firstChildElement(elementName);
    // Only the first direct child of the root with that name is changed.
    return element ? SetValue(element, value) : ValueUpdate::NotFound;
}
