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
    if (!area)
        return;
    area->setVisible(false);
    // Left open, a size shows as 12 and a family as the area's own.
    const QList<styledXMLRunClass> runs = StyledRunsOf(text, false);
    QStringList pieces;
    for (const styledXMLRunClass &run : runs)
        pieces.append(NormaliseLineEnds(run.Value, QStringLiteral("\r")));

    QTextDocument *document = area->document();
    // The loaded styling is not an edit the user could undo.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    document->setPlainText(pieces.join(QString()));
    QTextCursor cursor(document);
    int start = 0;
    for (qsizetype k = 0; k < runs.size(); ++k) {
        const int length = int(pieces[k].size());
        cursor.setPosition(start);
        cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(StyledRunFormat(runs[k], 12));
        start += length;
    }
    document->setUndoRedoEnabled(undo);

    area->setTextCursor(QTextCursor(document));
    area->setVisible(true);
}
