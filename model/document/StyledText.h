#pragma once

// Styled text as a list of style runs, converted between journal XML, a
// QTextDocument and an HTML article of inline-styled spans. Failures are
// thrown as XmlException; nothing here talks to the user.

#include "model/xml/Xml.h"
#include "model/xml/XmlVerbatim.h"

#include <QList>
#include <QString>
#include <optional>

class QTextCharFormat;
class QTextDocument;

// One style run: text sharing one font, size, colour and face.
struct styledXMLRunClass {
    QString Value; // line ends included
    bool b = false;
    bool i = false;
    bool u = false;
    QString f; // font name; may be empty
    QString c; // "#RRGGBB" when made from styled text; anything when read from XML
    int s = 0; // points; 0 when no size is given

    bool operator==(const styledXMLRunClass &) const = default;
};

class StyledText {
public:
    QList<styledXMLRunClass> sr;

    // Replaces the runs with every "sr" element of `xmlText`, in document
    // order. Throws XmlException for text that does not parse; the runs then
    // stay as they were.
    void LoadJournalXML(const QString &xmlText, const QString &defaultFont, float defaultSize);
    // The runs as a document holding them would give them back
    // (StyledRunsOf(document, false)), without building it: each line end a
    // run of its own, alike neighbours joined, and each style as a character
    // format keeps it.
    QList<styledXMLRunClass> RunsAsRetrieved() const;
    // Replaces the runs with the style runs of `text`.
    void SaveStyledText(const QTextDocument &text);
    // The root element of a new document: "journal" (attribute name), or the
    // HTML "article" (attribute title). Throw XmlException.
    XmlNode JournalElement(const QString &title) const;
    XmlNode ArticleElement(const QString &title) const;
};

// The stored journal `xmlText` where it is already, but for its root's
// start tag, exactly what JournalElement writes of the runs that
// LoadJournalXML(xmlText, QString(), 0) reads: a "journal" root holding
// nothing but runs written as JournalElement writes them. Nothing where only
// reading and writing it tells.
std::optional<Xml::VerbatimElement> VerbatimJournal(const QString &xmlText);

// The runs of a document. With `withDefaults` what a format leaves open is
// taken from the document's default font; without, an open family is empty
// and an open size is 0.
QList<styledXMLRunClass> StyledRunsOf(const QTextDocument &document, bool withDefaults);
// The character format of a run; `sizeWhenNone` stands in for a run
// without size (0 leaves the size open).
QTextCharFormat StyledRunFormat(const styledXMLRunClass &run, int sizeWhenNone);
// The family of a font name, as a page's font-family finds it: where several
// foundries provide a family, Qt names each "Family [Foundry]", a name only
// Qt knows. Any other name comes back unchanged.
QString FontFamilyName(const QString &name);
