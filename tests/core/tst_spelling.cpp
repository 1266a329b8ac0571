// Spell checking in the two areas that have it: the journal text and the
// data entry area. The marks are drawn and never stored.

#include "core/Dialogs.h"
#include "core/SpellCheck.h"
#include "entry/CharacterEntry.h"
#include "journal/JournalFixture.h"
#include "support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextLayout>

using namespace JournalFixture;

namespace {

// The words of `document` drawn with the spell-check underline.
QStringList markedWords(const QTextDocument *document) {
    QStringList out;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                out.append(block.text().mid(range.start, range.length));
    return out;
}

// The misspelled words of `document` as a check of every block finds them.
QStringList wholeCheck(const QTextDocument *document) {
    QStringList out;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (const TextSpan &span : ApplicationSpellChecker().misspellings(block.text()))
            out.append(block.text().mid(span.start, span.length));
    return out;
}

// The middle of `word`'s first occurrence in the area, in its viewport.
QPoint positionOf(QTextEdit *area, const QString &word) {
    QTextCursor cursor = area->document()->find(word);
    cursor.setPosition(cursor.selectionStart() + 1);
    return area->cursorRect(cursor).center();
}

QAction *actionNamed(QMenu *menu, const QString &text) {
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// A journal with a bold red misspelled word between plain ones.
QString styledJournal(const QString &title) {
    styledXMLClass codec;
    styledXMLRunClass run;
    run.f = QStringLiteral("Arial");
    run.c = QStringLiteral("#000000");
    run.s = 12;
    run.Value = QStringLiteral("The ");
    codec.sr.append(run);
    run.Value = QStringLiteral("wrold");
    run.b = true;
    run.c = QStringLiteral("#FF0000");
    codec.sr.append(run);
    run.Value = QStringLiteral(" is teh best.");
    run.b = false;
    run.c = QStringLiteral("#000000");
    codec.sr.append(run);
    return codec.RetrieveSTasXML(title);
}

CharacterEntry *openEntry() {
    QmTest::storeCoreData(QStringLiteral("Bo"), QStringLiteral("Camp"));
    QmTest::run(QStringLiteral(
        "INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Tester', '<gsystem name=\"Tester\">"
        "<datablock name=\"Stats\"><data name=\"Notes\"/></datablock></gsystem>')"));
    CharacterEntry::OpenForCharacter(nullptr, {.chname = QStringLiteral("Bo"),
                                               .campaign = QStringLiteral("Camp"),
                                               .gamesystem = QStringLiteral("Tester")});
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *entry = qobject_cast<CharacterEntry *>(top))
            return entry;
    return nullptr;
}

// Lines of correct words, `lines` of them, with a misspelled word in the
// first, the middle and the last.
QString longStory(int lines) {
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text.append(i == 0           ? QStringLiteral("wrold begins here")
                    : i == lines / 2 ? QStringLiteral("the middle has teh word")
                    : i == lines - 1 ? QStringLiteral("the end of Speling")
                                     : QStringLiteral("the knight rode north through cold rain"));
    return text.join(QLatin1Char('\n'));
}

} // namespace

class TestSpelling : public QObject {
    Q_OBJECT

    static void closeAll() {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<CharacterWindow *>(top))
                top->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void init() {
        QmTest::useFreshDatabase();
        QmTest::storeCoreData(Name, Campaign);
        QFile::remove(PersonalWordListPath());
        // A fresh checker: it reads the word list as a new run would.
        SetApplicationSpellChecker(nullptr);
    }
    void cleanup() { closeAll(); }

    void journalMarksAsTheUserTypesAndWhenLoaded() {
        storeRaw(QStringLiteral("Deeds"), styledJournal(QStringLiteral("Deeds")));
        JournalWindow *w = open();
        QCOMPARE(markedWords(w->JournalArea->document()), (QStringList{"wrold", "teh"}));
        // Drawing the marks is not an edit.
        QVERIFY(!w->SaveBevel->isEnabled());
        type(w, QStringLiteral(" Speling counts, URLs like www.exmaple.com and NPCS do not."));
        QCOMPARE(markedWords(w->JournalArea->document()), (QStringList{"wrold", "teh", "Speling"}));
        // Only the journal text is checked in this window.
        const QList<SpellMarker *> checkers = w->findChildren<SpellMarker *>();
        QCOMPARE(checkers.size(), 1);
        QCOMPARE(checkers.first()->document(), w->JournalArea->document());
        QVERIFY(w->SearchField->findChildren<SpellMarker *>().isEmpty());
    }

    // Saving stores the runs the user made: no mark becomes an underline.
    void marksAreNeverStored() {
        const QString stored = styledJournal(QStringLiteral("Deeds"));
        storeRaw(QStringLiteral("Deeds"), stored);
        JournalWindow *w = open();
        QCOMPARE(markedWords(w->JournalArea->document()).size(), 2);
        w->SaveText();
        QCOMPARE(storedXml(QStringLiteral("Deeds")), stored);
    }

    void suggestionReplacesTheWordKeepingItsStyle() {
        storeRaw(QStringLiteral("Deeds"), styledJournal(QStringLiteral("Deeds")));
        JournalWindow *w = open();
        std::unique_ptr<QMenu> menu(SpellingContextMenu(w->JournalArea, positionOf(w->JournalArea, "wrold")));
        const QList<QAction *> items = menu->actions();
        QCOMPARE(items.first()->text(), QStringLiteral("world"));
        QVERIFY(actionNamed(menu.get(), QStringLiteral("Ignore Spelling")));
        QVERIFY(actionNamed(menu.get(), QStringLiteral("Learn Spelling")));
        // The area's own items stay.
        std::unique_ptr<QMenu> plain(w->JournalArea->createStandardContextMenu());
        for (QAction *own : plain->actions())
            QVERIFY2(own->isSeparator() || actionNamed(menu.get(), own->text()), qPrintable(own->text()));
        items.first()->trigger();

        QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("The world is teh best."));
        QTextCursor inWord = w->JournalArea->document()->find(QStringLiteral("world"));
        inWord.setPosition(inWord.selectionStart() + 2);
        QCOMPARE(inWord.charFormat().fontWeight(), int(QFont::Bold));
        QCOMPARE(inWord.charFormat().foreground().color(), QColor(0xFF, 0, 0));
        QCOMPARE(markedWords(w->JournalArea->document()), QStringList{"teh"});
        QVERIFY(w->SaveBevel->isEnabled()); // an edit like any other
    }

    void learntWordsSurviveARestart() {
        storeRaw(QStringLiteral("Deeds"), styledJournal(QStringLiteral("Deeds")));
        JournalWindow *w = open();
        std::unique_ptr<QMenu> menu(SpellingContextMenu(w->JournalArea, positionOf(w->JournalArea, "teh")));
        actionNamed(menu.get(), QStringLiteral("Learn Spelling"))->trigger();
        QCOMPARE(markedWords(w->JournalArea->document()), QStringList{"wrold"});
        std::unique_ptr<QMenu> again(
            SpellingContextMenu(w->JournalArea, positionOf(w->JournalArea, "wrold")));
        actionNamed(again.get(), QStringLiteral("Ignore Spelling"))->trigger();
        QCOMPARE(markedWords(w->JournalArea->document()), QStringList());
        QVERIFY(!w->SaveBevel->isEnabled()); // redrawing the marks is no edit
        menu.reset();                        // owned by the area too
        again.reset();
        closeAll();

        SetApplicationSpellChecker(nullptr); // as at the next start
        w = open();
        QCOMPARE(markedWords(w->JournalArea->document()), QStringList{"wrold"});
    }

    void dataEntryAreaMarksTooButTheFieldDoesNot() {
        Dialogs::ScriptedScope dialogs;
        CharacterEntry *w = openEntry();
        QVERIFY(w);
        w->DataEntryArea->setPlainText(QStringLiteral("A wrold of Notes"));
        QCOMPARE(markedWords(w->DataEntryArea->document()), QStringList{"wrold"});
        const QList<SpellMarker *> checkers = w->findChildren<SpellMarker *>();
        QCOMPARE(checkers.size(), 1);
        QCOMPARE(checkers.first()->document(), w->DataEntryArea->document());
        QVERIFY(w->DataField->findChildren<SpellMarker *>().isEmpty());
    }

    // A long text is checked where it shows at once and everywhere in the
    // background; an edit while that goes on is checked too.
    void longTextIsCheckedEverywhereInTheBackground_data() {
        QTest::addColumn<bool>("paste");
        // Lines cut while the check goes on, from the start of one line to
        // the start of another (-1: into the last line); no cut when equal.
        QTest::addColumn<int>("cutFrom");
        QTest::addColumn<int>("cutTo");
        QTest::newRow("set") << false << 0 << 0;
        QTest::newRow("pasted") << true << 0 << 0;
        // The cut ends just before the middle's misspelling, which the
        // check has not reached: it must not be passed over.
        QTest::newRow("start cut while checking") << false << 0 << 9990;
        // From just after the middle's misspelling, inside what waits, to
        // past its end, into the last line that was checked at once: the
        // lines before the cut still wait, the joined line is checked.
        QTest::newRow("cut from inside past the end") << false << 10001 << -1;
    }
    void longTextIsCheckedEverywhereInTheBackground() {
        QFETCH(bool, paste);
        QFETCH(int, cutFrom);
        QFETCH(int, cutTo);
        Dialogs::ScriptedScope dialogs;
        CharacterEntry *w = openEntry();
        QVERIFY(w);
        QPlainTextEdit *area = w->DataEntryArea;
        const QString story = longStory(20000);
        if (paste) {
            QGuiApplication::clipboard()->setText(story);
            area->paste();
        } else {
            area->setPlainText(story);
        }
        // Its ends are marked at once, where the area shows them.
        const QStringList atOnce = markedWords(area->document());
        QVERIFY(atOnce.contains(QStringLiteral("wrold")));
        QVERIFY(atOnce.contains(QStringLiteral("Speling")));
        QVERIFY(!atOnce.contains(QStringLiteral("teh")));
        QVERIFY(!IsSpellCheckingDone(area));
        if (cutFrom != cutTo) {
            // Some slices checked: the cut moves blocks still to check
            // before where the check has got to.
            for (int i = 0; i < 4; ++i)
                QCoreApplication::processEvents();
            QVERIFY(!IsSpellCheckingDone(area));
            QTextDocument *document = area->document();
            QTextCursor cut(document->findBlockByNumber(cutFrom));
            cut.setPosition(cutTo < 0 ? document->characterCount() - 4
                                      : document->findBlockByNumber(cutTo).position(),
                            QTextCursor::KeepAnchor);
            cut.removeSelectedText();
        }
        QTRY_VERIFY_WITH_TIMEOUT(IsSpellCheckingDone(area), QmTest::HangGuardMs);
        const QStringList marked = markedWords(area->document());
        QVERIFY(marked.contains(QStringLiteral("teh")));
        QCOMPARE(marked, wholeCheck(area->document()));
    }

    // Edits anywhere while the check goes on, small and large, leave the
    // marks that checking the whole text gives.
    void editsWhileCheckingLeaveTheMarksOfAWholeCheck() {
        Dialogs::ScriptedScope dialogs;
        CharacterEntry *w = openEntry();
        QVERIFY(w);
        QPlainTextEdit *area = w->DataEntryArea;
        QTextDocument *document = area->document();
        // A misspelling every few lines: a stretch passed over holds one.
        const auto story = [](int lines) {
            QStringList text;
            for (int i = 0; i < lines; ++i)
                text.append(i % 4 == 1 ? QStringLiteral("the knight rode north through teh rain")
                                       : QStringLiteral("the knight rode north through cold rain"));
            return text.join(QLatin1Char('\n'));
        };
        area->setPlainText(story(20000));
        QRandomGenerator random(7);
        for (int step = 0; step < 60; ++step) {
            const int length = document->characterCount() - 1;
            QTextCursor cursor(document);
            cursor.setPosition(int(random.bounded(length + 1)));
            switch (random.bounded(3)) {
            case 0:
                cursor.insertText(QStringLiteral("wrold "));
                break;
            case 1:
                cursor.setPosition(std::min(length, cursor.position() + int(random.bounded(20000))),
                                   QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                break;
            default:
                cursor.insertText(story(int(random.bounded(50, 3000))));
            }
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(IsSpellCheckingDone(area), QmTest::HangGuardMs);
        const QStringList expected = wholeCheck(document);
        QVERIFY(expected.size() > 1000);
        QCOMPARE(markedWords(document), expected);
    }

    // Text being composed by an input method keeps the method's own marks,
    // and a misspelling after it is marked where it shows, past that text.
    void composingKeepsTheInputMethodsMarks() {
        Dialogs::ScriptedScope dialogs;
        CharacterEntry *w = openEntry();
        QVERIFY(w);
        QPlainTextEdit *area = w->DataEntryArea;
        area->setPlainText(longStory(20000));
        const QTextBlock middle = area->document()->findBlockByNumber(10000);
        QVERIFY(middle.text().contains(QStringLiteral("teh")));
        QTextCursor at(middle);
        area->setTextCursor(at);
        QTextCharFormat composing;
        composing.setUnderlineStyle(QTextCharFormat::DashUnderline);
        QInputMethodEvent event(QStringLiteral("xyz"), {QInputMethodEvent::Attribute(
                                                           QInputMethodEvent::TextFormat, 0, 3, composing)});
        QApplication::sendEvent(area, &event);
        QTRY_VERIFY_WITH_TIMEOUT(IsSpellCheckingDone(area), QmTest::HangGuardMs);

        const QList<QTextLayout::FormatRange> formats = middle.layout()->formats();
        const auto has = [&](int start, QTextCharFormat::UnderlineStyle style) {
            return std::any_of(formats.begin(), formats.end(), [&](const QTextLayout::FormatRange &range) {
                return range.start == start && range.length == 3 && range.format.underlineStyle() == style;
            });
        };
        QVERIFY(has(0, QTextCharFormat::DashUnderline));
        QVERIFY(
            has(int(middle.text().indexOf(QStringLiteral("teh"))) + 3, QTextCharFormat::SpellCheckUnderline));
    }

    // A word learnt where the area shows it is unmarked far down a long
    // text too.
    void learntWordUnmarkedThroughALongText() {
        Dialogs::ScriptedScope dialogs;
        CharacterEntry *w = openEntry();
        QVERIFY(w);
        QPlainTextEdit *area = w->DataEntryArea;
        area->setPlainText(longStory(20000).replace(QStringLiteral("teh"), QStringLiteral("wrold")));
        QTRY_VERIFY_WITH_TIMEOUT(IsSpellCheckingDone(area), QmTest::HangGuardMs);
        QCOMPARE(markedWords(area->document()), (QStringList{"wrold", "wrold", "Speling"}));

        QTextCursor first(area->document());
        first.setPosition(1);
        std::unique_ptr<QMenu> menu(SpellingContextMenu(area, area->cursorRect(first).center()));
        actionNamed(menu.get(), QStringLiteral("Learn Spelling"))->trigger();
        QCOMPARE(markedWords(area->document()).first(), QStringLiteral("wrold")); // the middle's, not yet
        QTRY_VERIFY_WITH_TIMEOUT(IsSpellCheckingDone(area), QmTest::HangGuardMs);
        QCOMPARE(markedWords(area->document()), QStringList{"Speling"});
    }
};

QM_TEST_MAIN(TestSpelling)
#include "tst_spelling.moc"
