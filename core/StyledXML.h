#pragma once

// The styled-text codec as windows use it: each step tells the user what
// went wrong (see model/document/StyledText.h for the codec itself), and the loader
// of a text area.

#include "model/document/StyledText.h"

class QTextEdit;

class styledXMLClass : public StyledText {
public:
    // Replaces the runs with every "sr" element of `xmlText`, in document
    // order. Text that does not parse is reported in a message box; the runs
    // then stay as they were and the result is false.
    bool StoreXMLtoSR(const QString &xmlText, const QString &defaultFont, float defaultSize);
    // The journal XML text; empty when building failed (already reported).
    QString RetrieveSTasXML(const QString &title) const;
    // The "article" element of a new document; null when building failed.
    XmlNode RetrieveSTasHTML(const QString &title) const;
    // The "journal" element of a new document; null when building failed.
    XmlNode RetrieveSTasXMLNode(const QString &title) const;
};

// Shows `text` in `area` run by run, caret at the start and nothing selected.
void LoadStyledTextIntoArea(QTextEdit *area, const QTextDocument &text);
// The same for the runs of a document (see StyledRunsOf, without defaults).
void LoadStyledRunsIntoArea(QTextEdit *area, const QList<styledXMLRunClass> &runs);
