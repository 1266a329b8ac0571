#include "core/CharacterDocument.h"

#include "core/CharacterDB.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"

#include <QRegularExpression>
#include <climits>
#include <cmath>

namespace {

const QChar kMinus = QLatin1Char('-');

// Sets an element's value where the program reads it back: in its first
// child node, or in a new text node when it has none.
bool SetValue(XmlNode element, const QString &name, const QString &value) {
    try {
        XmlNode first = element.firstChild();
        if (first)
            first.setValue(value);
        else
            element.appendText(value);
        return true;
    } catch (const XmlException &) {
        Dialogs::messageBox(QStringLiteral("XML Error updating the ") + name + QStringLiteral(" data with ") +
                            value + QLatin1Char('.'));
        return false;
    }
}

} // namespace

double LeadingNumberOf(const QString &text) {
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch match = number.match(text.trimmed());
    if (!match.hasMatch())
        return 0.0;
    const double value = match.captured(0).toDouble();
    return std::isnan(value) ? 0.0 : value;
}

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

QString TallyText(qint64 n, const QString &symbol, bool *ok) {
    if (ok)
        *ok = true;
    if (symbol.contains(kMinus))
        return QString::number(n);
    const quint64 count = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    if (count > quint64(TallyLimit)) {
        Dialogs::messageBox(QStringLiteral("The number ") + QString::number(n) +
                            QStringLiteral(" is too large for a tally: a tally holds at most ") +
                            QString::number(TallyLimit) + QStringLiteral(" symbols."));
        if (ok)
            *ok = false;
        return QString();
    }
    return (n < 0 ? QString(kMinus) : QString()) + symbol.repeated(qsizetype(count));
}

int TallyCount(const QString &text, const QString &symbol) {
    if (text.isEmpty() || symbol.isEmpty())
        return 0;
    if (symbol.contains(kMinus)) {
        // Such tallies are stored as plain numbers (see TallyText).
        static const QRegularExpression plain(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
        if (plain.match(text).hasMatch())
            return WholeNumberOf(text);
    }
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

bool UpdateDatablockValue(XmlDocument &document, const QString &entryName, const QString &value) {
    const XmlNode root = document.root();
    for (const XmlNode &block : root.childElements(QStringLiteral("datablock"))) {
        for (const XmlNode &entry : block.childElements()) {
            if (entry.attribute(QStringLiteral("name")) != entryName)
                continue;
            QString text = value;
            const QString symbol = entry.attribute(QStringLiteral("symbol"));
            if (!symbol.isEmpty()) {
                bool ok = true;
                text = TallyText(WholeNumberOf(value), symbol, &ok);
                if (!ok)
                    return false;
            }
            return SetValue(entry, entryName, text);
        }
    }
    return false;
}

bool UpdateElementValue(XmlDocument &document, const QString &elementName, const QString &value) {
    const XmlNode element = document.root().firstChildElement(elementName);
    return element && SetValue(element, elementName, value);
}

bool SaveCharacterXML(const XmlDocument &document, const QString &characterName, const QString &campaign) {
    const QString text = document.toString();
    CharacterDB &db = characterDB();
    auto record = db.select(
        QStringLiteral("SELECT Rowid,XMLData FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2"),
        {characterName, campaign});
    if (!record) {
        ReportDatabaseError(false);
        return false;
    }
    const QString who = characterName + QStringLiteral(", ") + campaign;
    if (record->eof()) {
        Dialogs::messageBox(QStringLiteral("No record for ") + who + QStringLiteral(" was found!"));
        return false;
    }
    // Editing takes the write lock first, so a database that another writer
    // holds is reported here and nothing is half written.
    if (!db.inTransaction())
        db.execute(QStringLiteral("BEGIN IMMEDIATE"));
    if (db.error()) {
        Dialogs::messageBox(QStringLiteral("Record for ") + who + QStringLiteral(" cannot be edited."));
        return false;
    }
    // A failed save is rolled back at once: left pending, it would be
    // stored by whatever commits next, after the user was told it failed.
    if (!record->update(QStringLiteral("CharacterData"), {{QStringLiteral("XMLData"), text}})) {
        Dialogs::messageBox(QStringLiteral("Record for ") + who + QStringLiteral(" cannot be updated."));
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        ReportDatabaseError(true);
        return false;
    }
    return true;
}
