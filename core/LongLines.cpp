#include "core/LongLines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

namespace {

const char *const UsualWrap = "usualWrapMode";

bool unbrokenText(QStringView text) {
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > LongestWrappedRun)
            return true;
    }
    return false;
}

// Whether the block's text between `from` and `to` (positions in the block)
// holds a stretch of more than LongestWrappedRun characters without a space.
bool unbrokenIn(const QTextBlock &block, int from, int to) {
    const QString text = block.text();
    const qsizetype start = std::clamp<qsizetype>(from, 0, text.size());
    return unbrokenText(QStringView(text).mid(start, std::clamp<qsizetype>(to, start, text.size()) - start));
}

// Whether the document holds such a stretch that takes in a character of
// `from` to `to`: a stretch that does not was there before and was seen
// then.
bool unbrokenAround(const QTextDocument &document, int from, int to) {
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int start = block.position();
        if (unbrokenIn(block, from - start - LongestWrappedRun - 1, to - start + LongestWrappedRun + 1))
            return true;
    }
    return false;
}

void setWrap(QTextDocument *document, QTextOption::WrapMode mode) {
    QTextOption option = document->defaultTextOption();
    if (option.wrapMode() == mode)
        return;
    option.setWrapMode(mode);
    document->setDefaultTextOption(option);
}

// The check runs as the text changes and before the area lays the change
// out, so a long stretch is never laid out in the costly mode.
void watch(QObject *area, QTextDocument *document) {
    const QTextOption::WrapMode usual = document->defaultTextOption().wrapMode();
    if (usual == QTextOption::WrapAnywhere || usual == QTextOption::NoWrap)
        return;
    document->setProperty(UsualWrap, int(usual));
    QObject::connect(
        document, &QTextDocument::contentsChange, area, [document, usual](int from, int, int added) {
            const bool whole = from == 0 && added >= document->characterCount() - 1;

            if (whole)
                setWrap(document, HasUnbrokenRun(*document) ? QTextOption::WrapAnywhere : usual);
            else if (added > 0 && document->defaultTextOption().wrapMode() != QTextOption::WrapAnywhere &&
                     unbrokenAround(*document, from, from + added))
                setWrap(document, QTextOption::WrapAnywhere);
        });
}

} // namespace

bool HasUnbrokenRun(const QTextDocument &document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.length() > LongestWrappedRun && unbrokenIn(block, 0, block.length()))
            return true;
    return false;
}

void SetPlainTextQuickly(QPlainTextEdit *area, const QString &text) {
    // Emptied first: a new wrap mode lays out again the text it finds, and
    // a text set over another is laid out at about three times the cost of
    // one set into an empty area.
    QTextDocument *document = area->document();
    if (!document->isEmpty())
        area->clear();
    // Setting lays the text out before the change is told, in the mode the
    // area has then.
    const QVariant usual = document->property(UsualWrap);
    if (usual.isValid())
        setWrap(document,
                unbrokenText(text) ? QTextOption::WrapAnywhere : QTextOption::WrapMode(usual.toInt()));
    area->setPlainText(text);
}

void KeepLongLinesQuick(QPlainTextEdit *area) {
    watch(area, area->document());
}

void KeepLongLinesQuick(QTextEdit *area) {
    watch(area, area->document());
}
