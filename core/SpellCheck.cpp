#include "core/SpellCheck.h"

#include "core/Paths.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

namespace {

std::unique_ptr<SpellChecker> &sharedChecker() {
    static std::unique_ptr<SpellChecker> checker;
    return checker;
}

QList<QPointer<SpellMarker>> &markers() {
    static QList<QPointer<SpellMarker>> all;
    return all;
}

QTextDocument *documentOf(QWidget *area) {
    if (auto *rich = qobject_cast<QTextEdit *>(area))
        return rich->document();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(area))
        return plain->document();
    return nullptr;
}

QTextCursor cursorAt(QWidget *area, const QPoint &position) {
    if (auto *rich = qobject_cast<QTextEdit *>(area))
        return rich->cursorForPosition(position);
    return static_cast<QPlainTextEdit *>(area)->cursorForPosition(position);
}

// The misspelled word under `cursor`, selected; a null cursor when none.
QTextCursor misspelledWordAt(QTextCursor cursor) {
    const QTextBlock block = cursor.block();
    const int at = cursor.position() - block.position();
    for (const TextSpan &span : ApplicationSpellChecker().misspellings(block.text())) {
        if (at < span.start || at > span.start + span.length)
            continue;
        QTextCursor word(block);
        word.setPosition(block.position() + span.start);
        word.setPosition(block.position() + span.start + span.length, QTextCursor::KeepAnchor);
        return word;
    }
    return {};
}

// Redraws the marks of every area of the program, after a word was
// ignored or learnt.
void rehighlightAll() {
    markers().removeAll(nullptr);
    for (const QPointer<SpellMarker> &marker : std::as_const(markers()))
        marker->markAll();
}

class ContextMenuFilter : public QObject {
public:
    ContextMenuFilter(QWidget *area)
        : QObject(area)
        , m_area(area) {}

    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::ContextMenu)
            return false;
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        std::unique_ptr<QMenu> menu(SpellingContextMenu(m_area, menuEvent->pos()));
        menu->exec(menuEvent->globalPos());
        return true;
    }

private:
    QWidget *m_area;
};

void enable(QAbstractScrollArea *area) {
    markers().append(new SpellMarker(area, documentOf(area)));
    area->viewport()->installEventFilter(new ContextMenuFilter(area));
}

} // namespace

QString PersonalWordListPath() {
    return QDir(DatabaseFolder()).filePath(QStringLiteral("Learned Words.txt"));
}

SpellChecker &ApplicationSpellChecker() {
    if (!sharedChecker())
        sharedChecker() = std::make_unique<SpellChecker>(SpellChecker::systemFolders(),
                                                         QLocale::system().name(), PersonalWordListPath());
    return *sharedChecker();
}

void SetApplicationSpellChecker(std::unique_ptr<SpellChecker> checker) {
    sharedChecker() = std::move(checker);
}

bool IsSpellCheckingDone(QWidget *area) {
    for (const SpellMarker *marker : area->findChildren<SpellMarker *>(Qt::FindDirectChildrenOnly))
        if (!marker->isCheckingDone())
            return false;
    return true;
}

// ------------------------------------------------------------ the marks

SpellMarker::SpellMarker(QAbstractScrollArea *area, QTextDocument *document)
    : QObject(area)
    , m_area(area)
    , m_document(document) {
    m_underline.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    m_underline.setUnderlineColor(Qt::red);
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &SpellMarker::checkSlice);
    connect(document, &QTextDocument::contentsChange, this, &SpellMarker::changed);
    changed(0, 0, document->characterCount() - 1);
}

void SpellMarker::markAll() {
    // What the area shows first, then the rest.
    const int shown = shownLength();
    const QTextCursor top = cursorAt(m_area, QPoint(0, 0));
    markBetween(top.position(), top.position() + shown);
    m_pendingFrom = 0;
    m_pendingTo = m_document->characterCount();
    m_slices.start();
}

void SpellMarker::changed(int from, int removed, int added) {
    // What waits to be checked moves with the text; where the change takes
    // it in, it waits over the change too.
    if (from < m_pendingTo) {
        const int moved = added - removed;
        if (from + removed <= m_pendingFrom) {
            m_pendingFrom += moved;
        } else {
            m_pendingFrom = std::min(m_pendingFrom, from);
            m_pendingTo = std::max(m_pendingTo, from + removed);
        }
        m_pendingTo += moved;
    }
    const int shown = shownLength();
    const int to = from + added;
    // The area shows the start of a text set and the end of one pasted:
    // the blocks there are checked at once, each once, and those between
    // them wait.
    const QTextBlock head = m_document->findBlock(from + shown);
    const QTextBlock tail = m_document->findBlock(to - shown);
    if (added <= 2 * shown || !head.isValid() || !tail.isValid() ||
        tail.blockNumber() - head.blockNumber() < 2) {
        markBetween(from, to);
        return;
    }
    markBetween(from, head.position());
    markBetween(tail.position(), to);
    const int waitFrom = head.position() + head.length();
    const int waitTo = tail.position();
    const bool waiting = !isCheckingDone();
    m_pendingFrom = waiting ? std::min(m_pendingFrom, waitFrom) : waitFrom;
    m_pendingTo = waiting ? std::max(m_pendingTo, waitTo) : waitTo;
    m_slices.start();
}

// Marks every block that takes in a character of `from` to `to`.
void SpellMarker::markBetween(int from, int to) {
    for (QTextBlock block = m_document->findBlock(std::max(0, from));
         block.isValid() && block.position() <= to; block = block.next())
        mark(block);
}

// The marks are set on the block's layout as a syntax highlighter sets
// them, without laying the block out: most blocks of a long text are
// never shown. Whether they changed.
bool SpellMarker::mark(const QTextBlock &block) {
    QTextLayout *layout = block.layout();
    const QList<QTextLayout::FormatRange> before = layout->formats();
    // The input method's own marks on the text it is composing stay; the
    // block's text does not hold that text.
    const int composingAt = layout->preeditAreaPosition();
    const int composing = int(layout->preeditAreaText().size());
    QList<QTextLayout::FormatRange> ranges;
    if (composing > 0)
        for (const QTextLayout::FormatRange &range : before)
            if (range.start >= composingAt && range.start + range.length <= composingAt + composing)
                ranges.append(range);
    for (const TextSpan &span : ApplicationSpellChecker().misspellings(block.text())) {
        QTextLayout::FormatRange range{span.start, span.length, m_underline};
        if (composing > 0) {
            if (range.start >= composingAt)
                range.start += composing;
            else if (range.start + range.length >= composingAt)
                range.length += composing;
        }
        ranges.append(range);
    }
    if (ranges == before)
        return false;
    layout->setFormats(ranges);
    m_document->markContentsDirty(block.position(), block.length());
    return true;
}

// One pass of the event loop checks this many characters at most, and
// stops after a block once this time is spent: what the user types waits
// no longer than that, whatever the words cost the dictionary.
constexpr int SliceLength = 10000;
constexpr qint64 SliceNanoseconds = 4'000'000;

void SpellMarker::checkSlice() {
    int checked = 0;
    bool marked = false;
    QElapsedTimer spent;
    spent.start();
    QTextBlock block = m_document->findBlock(m_pendingFrom);
    for (; block.isValid() && block.position() < m_pendingTo && checked < SliceLength; block = block.next()) {
        if (checked > 0 && spent.nsecsElapsed() > SliceNanoseconds)
            break;
        marked |= mark(block);
        checked += block.length();
    }
    m_pendingFrom = block.isValid() ? block.position() : m_pendingTo;
    if (isCheckingDone()) {
        m_pendingFrom = m_pendingTo = 0;
        m_slices.stop();
    }
    if (marked)
        m_area->viewport()->update();
}

// Characters at each end of a change that are checked at once: twice what
// the area can show, as lines of average letters, and at least a few
// lines' worth.
int SpellMarker::shownLength() const {
    const QFontMetrics metrics(m_area->font());
    const QSize size = m_area->viewport()->size();
    const int lines = size.height() / std::max(1, metrics.lineSpacing()) + 1;
    const int columns = size.width() / std::max(1, metrics.averageCharWidth()) + 1;
    return std::max(1000, 2 * lines * columns);
}

void EnableSpellChecking(QTextEdit *area) {
    enable(area);
}

void EnableSpellChecking(QPlainTextEdit *area) {
    enable(area);
}

QMenu *SpellingContextMenu(QWidget *area, const QPoint &position) {
    QMenu *menu = nullptr;
    if (auto *rich = qobject_cast<QTextEdit *>(area))
        menu = rich->createStandardContextMenu(position);
    else
        menu = static_cast<QPlainTextEdit *>(area)->createStandardContextMenu(position);
    const QTextCursor word = misspelledWordAt(cursorAt(area, position));
    if (word.isNull() || !word.hasSelection())
        return menu;

    QAction *first = menu->actions().value(0);
    QList<QAction *> spelling;
    const QString text = word.selectedText();
    const QStringList suggestions = ApplicationSpellChecker().suggestions(text);
    for (const QString &suggestion : suggestions) {
        auto *choose = new QAction(suggestion, menu);
        QObject::connect(choose, &QAction::triggered, area, [word, suggestion] {
            // The replacement takes the style of the word's first letter.
            QTextCursor style(word.document());
            style.setPosition(word.selectionStart() + 1);
            QTextCursor replaced = word;
            replaced.insertText(suggestion, style.charFormat());
        });
        spelling.append(choose);
    }
    auto *ignore = new QAction(QStringLiteral("Ignore Spelling"), menu);
    QObject::connect(ignore, &QAction::triggered, area, [text] {
        ApplicationSpellChecker().ignore(text);
        rehighlightAll();
    });
    auto *learn = new QAction(QStringLiteral("Learn Spelling"), menu);
    QObject::connect(learn, &QAction::triggered, area, [text] {
        ApplicationSpellChecker().learn(text);
        rehighlightAll();
    });
    spelling << ignore << learn;
    menu->insertActions(first, spelling);
    menu->insertSeparator(first);
    if (!suggestions.isEmpty())
        menu->insertSeparator(ignore);
    return menu;
}
