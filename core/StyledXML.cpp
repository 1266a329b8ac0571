#include "core/StyledXML.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Runs `build`; a failure is told in a message box and gives a null node.
template <typename Build> XmlNode Reported(Build build) {
    try {
        return build();
    } catch (const XmlException &e) {
        Dialogs::messageBox(e.error().longText());
        return {};
    }
}

} // namespace

bool styledXMLClass::StoreXMLtoSR(const QString &xmlText, const QString &defaultFont, float defaultSize) {
    try {
        LoadJournalXML(xmlText, defaultFont, defaultSize);
        return true;
    } catch (const XmlException &e) {
        Dialogs::messageBox(e.error().longText());
        return false;
    }
}

QString styledXMLClass::RetrieveSTasXML(const QString &title) const {
    const XmlNode root = RetrieveSTasXMLNode(title);
    return root ? root.document().toString() : QString();
}

XmlNode styledXMLClass::RetrieveSTasXMLNode(const QString &title) const {
    return Reported([&] { return JournalElement(title); });
}

XmlNode styledXMLClass::RetrieveSTasHTML(const QString &title) const {
    return Reported([&] { return ArticleElement(title); });
}

void LoadStyledTextIntoArea(QTextEdit *area, const QTextDocument &text) {
    LoadStyledRunsIntoArea(area, StyledRunsOf(text, false));
}

void LoadStyledRunsIntoArea(QTextEdit *area, const QList<styledXMLRunClass> &runs) {
    if (!area)
        return;
    area->setVisible(false);
    QTextDocument *document = area->document();
    // The loaded styling is not an edit the user could undo.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    // One edit from the emptied document to the whole text, so the area lays
    // it out once, as it does plain text, instead of again for every run.
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    document->clear();
    // Left open, a size shows as 12 and a family as the area's own.
    for (const styledXMLRunClass &run : runs)
        cursor.insertText(NormaliseLineEnds(run.Value, QStringLiteral("\r")), StyledRunFormat(run, 12));
    // The caret goes to the start before the edit ends: placed after it, the
    // area would first lay out the whole text to repaint the caret's old
    // place at the end.
    area->setTextCursor(QTextCursor(document));
    cursor.endEditBlock();
    document->setUndoRedoEnabled(undo);
    area->ensureCursorVisible();
    area->setVisible(true);
}
