#pragma once

// Styled text as a list of style runs, converted between journal XML, a
// QTextDocument and an HTML article of inline-styled spans.

#include "core/Xml.h"

#include <QList>
#include <QString>
#include <memory>

class QTextDocument;
class QTextEdit;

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

class styledXMLClass {
public:
    QList<styledXMLRunClass> sr;

    // Replaces the runs with every "sr" element of `xmlText`, in document
    // order. Text that does not parse is reported in a message box; the runs
    // then stay as they were and the result is false.
    bool StoreXMLtoSR(const QString &xmlText, const QString &defaultFont, float defaultSize);
    // A new document holding the runs; the caller owns it.
    std::unique_ptr<QTextDocument> RetrieveStyledText() const;
    // Replaces the runs with the style runs of `text`.
    void SaveStyledText(const QTextDocument &text);
    // The journal XML text; empty when building failed (already reported).
    QString RetrieveSTasXML(const QString &title) const;
    // The "article" element of a new document; null when building failed.
    XmlNode RetrieveSTasHTML(const QString &title) const;
    // The "journal" element of a new document; null when building failed.
    XmlNode RetrieveSTasXMLNode(const QString &title) const;
};

// Shows `text` in `area` run by run, caret at the start and nothing selected.
void LoadStyledTextIntoArea(QTextEdit *area, const QTextDocument &text);
