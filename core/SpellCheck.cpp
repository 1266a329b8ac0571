#include "core/SpellCheck.h"

#include "core/Paths.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFontMetrics>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

namespace {

std::unique_ptr<SpellChecker> &sharedChecker() {
    static std::unique_ptr<SpellChecker> checker;
    return checker;
}

QList<QPointer<QSyntaxHighlighter>> &highlighters() {
    static QList<QPointer<QSyntaxHighlighter>> all;
    return all;
}

// A block whose words are still to be checked.
class Unchecked : public QTextBlockUserData {};

// Marks the misspelled words of each block as the document changes. A
// change of many blocks (a text set, pasted or loaded) has only its ends
// checked at once, which is where the area shows it; the blocks between
// are checked from the event loop a slice at a time, so a long text costs
// what its layout costs.
class SpellHighlighter : public QSyntaxHighlighter {
public:
    explicit SpellHighlighter(QTextDocument *document)
        : QSyntaxHighlighter(static_cast<QObject *>(nullptr)) {
        m_mark.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        m_mark.setUnderlineColor(Qt::red);
        m_slices.setInterval(0);
        connect(&m_slices, &QTimer::timeout, this, [this] { checkSlice(); });
        // Told before the highlighter sees the change, and again after.
        connect(document, &QTextDocument::contentsChange, this, [this](int from, int, int added) {
            // A change before the scan moves the blocks it has still to see.
            m_scanFrom = std::min(m_scanFrom, from);
            const int shown = shownLength();
            m_deferFrom = from + shown;
            m_deferTo = from + added - shown;
        });
        setDocument(document);
        connect(document, &QTextDocument::contentsChange, this, [this] { m_deferFrom = m_deferTo = 0; });
    }

    bool isCheckingDone() const { return !m_slices.isActive(); }

protected:
    void highlightBlock(const QString &text) override {
        const QTextBlock block = currentBlock();
        if (block.position() >= m_deferFrom && block.position() + block.length() <= m_deferTo) {
            if (!currentBlockUserData())
                setCurrentBlockUserData(new Unchecked);
            m_scanFrom = m_slices.isActive() ? std::min(m_scanFrom, block.position()) : block.position();
            m_slices.start();
            return;
        }
        if (currentBlockUserData())
            setCurrentBlockUserData(nullptr);
        for (const TextSpan &span : ApplicationSpellChecker().misspellings(text))
            setFormat(span.start, span.length, m_mark);
    }

private:
    // Characters at each end of a change that are checked at once: twice
    // what the area can show, as lines of average letters, and at least
    // a few lines' worth.
    int shownLength() const {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(parent());
        if (!area)
            return 5000;
        const QFontMetrics metrics(area->font());
        const QSize size = area->viewport()->size();
        const int lines = size.height() / std::max(1, metrics.lineSpacing()) + 1;
        const int columns = size.width() / std::max(1, metrics.averageCharWidth()) + 1;
        return std::max(1000, 2 * lines * columns);
    }
    // Characters checked in one pass of the event loop.
    static constexpr int SliceLength = 10000;

    void checkSlice() {
        QTextDocument *text = document();
        int checked = 0;
        QTextBlock block = text->findBlock(m_scanFrom);
        {
            // New marks are no change of the text: its area must not see one.
            const QSignalBlocker quiet(text);
            for (; block.isValid() && checked < SliceLength; block = block.next()) {
                if (!block.userData())
                    continue;
                rehighlightBlock(block);
                checked += block.length();
            }
        }
        if (checked > 0)
            if (auto *area = qobject_cast<QAbstractScrollArea *>(parent()))
                area->viewport()->update();
        if (block.isValid())
            m_scanFrom = block.position();
        else
            m_slices.stop();
    }

    QTextCharFormat m_mark;
    QTimer m_slices;
    int m_scanFrom = 0;
    // Blocks wholly within are left to the slices.
    int m_deferFrom = 0;
    int m_deferTo = 0;
};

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
    highlighters().removeAll(nullptr);
    for (const QPointer<QSyntaxHighlighter> &highlighter : std::as_const(highlighters())) {
        // New marks are no change of the text: its area must not see one.
        const QSignalBlocker quiet(highlighter->document());
        highlighter->rehighlight();
        if (auto *area = qobject_cast<QAbstractScrollArea *>(highlighter->parent()))
            area->viewport()->update();
    }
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

void enable(QWidget *area, QWidget *viewport) {
    auto *highlighter = new SpellHighlighter(documentOf(area));
    highlighter->setParent(area);
    highlighters().append(highlighter);
    viewport->installEventFilter(new ContextMenuFilter(area));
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
    for (QSyntaxHighlighter *highlighter :
         area->findChildren<QSyntaxHighlighter *>(Qt::FindDirectChildrenOnly))
        if (auto *spelling = dynamic_cast<SpellHighlighter *>(highlighter);
            spelling && !spelling->isCheckingDone())
            return false;
    return true;
}

void EnableSpellChecking(QTextEdit *area) {
    enable(area, area->viewport());
}

void EnableSpellChecking(QPlainTextEdit *area) {
    enable(area, area->viewport());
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
