// Styling and searching the journal window's text area.

#include "journal/JournalWindow.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/StyledXML.h"

#include <QAbstractTextDocumentLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <functional>

namespace {

// The format of the selection's first character (at the caret: what typing
// would take).
QTextCharFormat SelectionFormat(const QTextEdit *area) {
    // A cursor's charFormat is that of the character before its position, so this reads the format
    // at the caret, the text typing would take.
    const QTextCursor selection = area->textCursor();
    if (!selection.hasSelection())
        return area->currentCharFormat();
    QTextCursor first(area->document());
    // Position start + 1 reads the first selected character: a selection from 4 to 9 reads the
    // character at index 4.
    first.setPosition(selection.selectionStart() + 1);
    return first.charFormat();
}

float SelectionSize(const QTextEdit *area) {
    const QTextCharFormat format = SelectionFormat(area);
    if (format.hasProperty(QTextFormat::FontPointSize))
        return float(format.fontPointSize());
    // When the format sets no point size, the size falls back to the document's default font.
    return float(area->document()->defaultFont().pointSizeF());
}

// The face marks cut off a font name: "Helvetica-BoldOblique" -> "Helvetica".
QString FamilyOf(QString name) {
    // Each mark cuts at its first occurrence, in turn: "Helvetica-BoldOblique" loses
    // "-BoldOblique" at "-", and "ArialBoldItalic" becomes "Arial" at "Bold".
    for (const QString &mark : {QStringLiteral("-"), QStringLiteral("Bold"), QStringLiteral("Italic")}) {
        const qsizetype at = name.indexOf(mark);
        if (at >= 0)
            name.truncate(at);
    }
    return name;
}

QString FontNameOf(const QTextCharFormat &format) {
    const QStringList families = format.fontFamilies().toStringList();
    // An empty name comes back when no family is set, and FamilyOf keeps it empty.
    return families.isEmpty() ? QString() : families.first();
}

} // namespace

void JournalWindow::SetHeader(float factor) {
    const int caret = JournalArea->textCursor().selectionStart();
    // The walk finds the caret's line, adding each line's length plus one for its line end: for
    // lines "ab" and "cde" with the caret at 4, "ab" fails 0 + 2 >= 4, start becomes 3, and "cde"
    // passes 3 + 3 >= 4, so 3 to 6 is selected.
    const QStringList lines = NormaliseLineEnds(JournalArea->toPlainText()).split(LineEnd);
    int start = 0;
    int length = 0;
    for (const QString &line : lines) {
        length = int(line.size());
        if (start + length >= caret)
            break;
        start += length + 1;
    }
    QTextCursor cursor(JournalArea->document());
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    m_quietFormatting = true;
    JournalArea->setTextCursor(cursor);
    QTextCharFormat header;
    header.setFontWeight(QFont::Bold);
    // The header size is the base size times the factor: 12 pt × 1.5 gives 18 pt. Unlike
    // StyleSelection, this does not call MarkEdited.
    header.setFontPointSize(float(double(basefontsize) * double(factor)));
    JournalArea->mergeCurrentCharFormat(header);
    m_quietFormatting = false;
}

// One change of the selection's style, counted as an edit.
bool JournalWindow::StyleSelection(const std::function<void(QTextCharFormat &)> &change) {
    // The change starts from an empty format, so only the properties it sets are merged, and every
    // other property of each character stays. Always returns true.
    QTextCharFormat format;
    change(format);
    JournalArea->mergeCurrentCharFormat(format);
    MarkEdited();
    return true;
}

bool JournalWindow::_FormatBigger_Action() {
    // The size comes from the first selected character, so a mixed selection whose first character
    // is 12 pt becomes 13 pt throughout.
    const float size = SelectionSize(JournalArea) + 1.0f;
    return StyleSelection([size](QTextCharFormat &f) { f.setFontPointSize(size); });
}

bool JournalWindow::_FormatSmaller_Action() {
    const float size = std::max(0.0f, SelectionSize(JournalArea) - 1.0f);
    return StyleSelection([size](QTextCharFormat &f) { f.setFontPointSize(size); });
}

bool JournalWindow::_FormatBold_Action() {
    // The first character decides the toggle: any weight above Normal counts as bold and turns
    // Normal.
    const bool bold = SelectionFormat(JournalArea).fontWeight() > QFont::Normal;
    return StyleSelection(
        [bold](QTextCharFormat &f) { f.setFontWeight(bold ? QFont::Normal : QFont::Bold); });
}

bool JournalWindow::_FormatItalic_Action() {
    const bool italic = SelectionFormat(JournalArea).fontItalic();
    return StyleSelection([italic](QTextCharFormat &f) { f.setFontItalic(!italic); });
}

bool JournalWindow::_FormatUnderline_Action() {
    const bool underline = SelectionFormat(JournalArea).fontUnderline();
    return StyleSelection([underline](QTextCharFormat &f) { f.setFontUnderline(!underline); });
}

bool JournalWindow::_FormatShowColors_Action() {
    const QColor chosen = Dialogs::pickColor(this, QColor(Qt::black), QStringLiteral("Select a color"));
    // An invalid colour leaves the text unchanged and still returns true.
    if (!chosen.isValid())
        return true;
    return StyleSelection([chosen](QTextCharFormat &f) { f.setForeground(chosen); });
}

bool JournalWindow::_EditRemoveFormatting_Action() {
    QTextCharFormat plain;
    plain.setFontWeight(QFont::Normal);
    plain.setFontUnderline(false);
    plain.setFontItalic(false);
    plain.setFontPointSize(basefontsize);
    plain.setForeground(QColor(Qt::black));
    // The plain format is merged first; the rebuild below then also resets the family and
    // underline.
    JournalArea->mergeCurrentCharFormat(plain);
    CocoaRemoveFormatting(QStringLiteral("all"));
    MarkEdited();
    return true;
}

void JournalWindow::CocoaRemoveFormatting(const QString &mode) {
    // The change is made on a clone, the whole text area is reloaded from it, and the old
    // selection is chosen again by its offsets.
    std::unique_ptr<QTextDocument> copy(JournalArea->document()->clone());
    const QTextCursor selection = JournalArea->textCursor();
    const int start = selection.selectionStart();
    const int length = selection.selectionEnd() - start;
    QTextCursor range(copy.get());
    range.setPosition(start);
    range.setPosition(start + length, QTextCursor::KeepAnchor);
    QTextCharFormat change;
    if (mode == QLatin1String("bold") || mode == QLatin1String("all"))
        change.setFontWeight(QFont::Normal);
    if (mode == QLatin1String("italic") || mode == QLatin1String("all"))
        change.setFontItalic(false);
    QTextCursor first(copy.get());
    // characterCount counts the final paragraph separator, so characterCount() - 1 is the last
    // valid position when the selection reaches the end.
    first.setPosition(std::min(start + 1, copy->characterCount() - 1));
    // The first selected character's family, stripped of face marks, is given to the whole range:
    // "Helvetica-Bold" becomes "Helvetica".
    const QString family = FamilyOf(FontNameOf(first.charFormat()));
    if (!family.isEmpty())
        change.setFontFamilies({family});
    // Underline is cleared whatever the mode.
    change.setFontUnderline(false);
    range.mergeCharFormat(change);

    EmptyTextArea();
    LoadStyledTextIntoArea(JournalArea, *copy);
    QTextCursor again(JournalArea->document());
    again.setPosition(start);
    again.setPosition(start + length, QTextCursor::KeepAnchor);
    JournalArea->setTextCursor(again);
    JournalArea->setFocus();
}

bool JournalWindow::_EditRemoveAllFormatting_Action() {
    // The whole document is reset in place to the base font and size, in black, without the reload
    // CocoaRemoveFormatting does.
    QTextCursor all(JournalArea->document());
    all.select(QTextCursor::Document);
    QTextCharFormat base;
    base.setFontWeight(QFont::Normal);
    base.setFontItalic(false);
    base.setFontUnderline(false);
    base.setForeground(QColor(Qt::black));
    base.setFontPointSize(basefontsize);
    base.setFontFamilies({basefont});
    all.mergeCharFormat(base);
    MarkEdited();
    return true;
}

// ------------------------------------------------------ search

void JournalWindow::SearchField_KeyDown() {
    // Typing a new search disables Next, so Next and Find Next continue only after a fresh Search.
    SearchNextButton->setEnabled(false);
}

void JournalWindow::SearchButton_Action() {
    searchPosition = 0;
    SearchJournal(SearchField->text(), 0);
    SearchNextButton->setEnabled(true);
}

void JournalWindow::SearchNextButton_Action() {
    SearchJournal(SearchField->text(), searchPosition);
}

bool JournalWindow::_EditFind_Action() {
    SearchField->setFocus();
    return true;
}

bool JournalWindow::_EditFindNext_Action() {
    // When Next is disabled, Find Next does nothing.
    if (SearchNextButton->isEnabled())
        SearchJournal(SearchField->text(), searchPosition);
    return true;
}

void JournalWindow::SearchJournal(const QString &text, int start) {
    // An empty text would "match" everywhere and could select past the end.
    if (text.isEmpty())
        return;
    const QString plain = JournalArea->toPlainText();
    auto find = [&](int from) {
        return from > plain.size() ? -1 : int(plain.indexOf(text, from, Qt::CaseInsensitive));
    };
    int found = find(start);
    // With no match after start, the search wraps to the top; when start was already 0, nothing
    // matches at all. In "a cat cat", after the second match at 6 the position is 9, and the retry
    // from 0 finds 2.
    if (found < 0) {
        searchPosition = 0;
        if (start <= 0)
            return;
        found = find(0);
        if (found < 0)
            return;
    }
    // The next search starts just after this match, so overlapping matches are skipped: "aa" in
    // "aaa" is found at 0 and then, searching from 2, wraps back to 0.
    searchPosition = found + int(text.size());
    QTextCursor match(JournalArea->document());
    match.setPosition(found);
    match.setPosition(found + int(text.size()), QTextCursor::KeepAnchor);
    JournalArea->setTextCursor(match);
    // The line of the match becomes the top line.
    const QTextBlock block = JournalArea->document()->findBlock(found);
    // The block's top in document coordinates, plus the line's offset within the block, gives the
    // scroll value that puts the match's line at the top.
    double top = JournalArea->document()->documentLayout()->blockBoundingRect(block).top();
    if (const QTextLayout *layout = block.layout()) {
        const QTextLine line = layout->lineForTextPosition(found - block.position());
        if (line.isValid())
            top += line.y();
    }
    JournalArea->verticalScrollBar()->setValue(int(top));
    JournalArea->setFocus();
}
