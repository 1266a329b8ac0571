#include "core/SpellCheck.h"

#include "core/Paths.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

namespace {

std::unique_ptr<SpellChecker> &sharedChecker() {
    static std::unique_ptr<SpellChecker> checker;
    return checker;
}

QList<QPointer<QSyntaxHighlighter>> &highlighters() {
    static QList<QPointer<QSyntaxHighlighter>> all;
    return all;
}

// Marks the misspelled words of each block as the document changes.
class SpellHighlighter : public QSyntaxHighlighter {
public:
    explicit SpellHighlighter(QTextDocument *document)
        : QSyntaxHighlighter(document) {
        m_mark.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        m_mark.setUnderlineColor(Qt::red);
    }

protected:
    void highlightBlock(const QString &text) override {
        for (const TextSpan &span : ApplicationSpellChecker().misspellings(text))
            setFormat(span.start, span.length, m_mark);
    }

private:
    QTextCharFormat m_mark;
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
