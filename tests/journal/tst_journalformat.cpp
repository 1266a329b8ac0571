// The journal window's formatting, search and font list.
#include "JournalFixture.h"

#include "journal/FontMenuItem.h"

#include "core/Dialogs.h"
#include "core/MenuBar.h"
#include "model/document/StyledText.h"
#include "support/TestMain.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSet>
#include <QTextBlock>

using namespace JournalFixture;

namespace {

// The format of the character at `position`.
QTextCharFormat charAt(const JournalWindow *w, int position) {
    QTextCursor cursor(w->JournalArea->document());
    // A cursor's charFormat is the format of the character just before its position, so the cursor
    // sits one past `position` to read the character at it. For example, position 0 puts the
    // cursor at 1 and reads the first character.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// The first family the format names, or a null string when the character carries no family of its
// own.
QString familyAt(const JournalWindow *w, int position) {
    const QStringList families = charAt(w, position).fontFamilies().toStringList();
    return families.isEmpty() ? QString() : families.first();
}

// Moves the window's own cursor, so the window's commands (headers, faces, search) see this range
// as the user's selection. Passing the same value twice gives a bare caret.
void select(JournalWindow *w, int start, int end) {
    QTextCursor cursor(w->JournalArea->document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    w->JournalArea->setTextCursor(cursor);
}

// Uses a detached cursor, so the window's selection stays where it was. mergeCharFormat adds only
// the properties set in `format` and keeps the rest of each character's style.
void style(JournalWindow *w, int start, int end, const QTextCharFormat &format) {
    QTextCursor cursor(w->JournalArea->document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
}

// selectionStart and selectionEnd are ordered, so the pair reads low to high whichever way the
// selection was made.
QPair<int, int> selection(const JournalWindow *w) {
    const QTextCursor cursor = w->JournalArea->textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

} // namespace

// Each slot runs against its own fresh database. `w` holds the window under test so that helpers
// and slots share it, and cleanup closes every journal window whether or not `w` points at it.
class JournalFormatTest : public QObject {
    Q_OBJECT

    JournalWindow *w = nullptr;

    // A window whose journal "A" holds `text`, freshly loaded and clean.
    JournalWindow *openWith(const QString &text) {
        // The journal is stored before the window opens, so the window loads it at once and starts
        // with nothing to save.
        store(QStringLiteral("A"), text);
        w = open();
        return w;
    }

private slots:
    void init() {
        // Every test starts from an empty database holding only the character's core data, so rows
        // and windows from one test never leak into the next.
        QmTest::useFreshDatabase();
        QmTest::storeCoreData(JournalFixture::Name, JournalFixture::Campaign);
    }
    void cleanup() {
        // Font tests pin a front window. Unpinning first keeps a pin from reaching the next test.
        ChooserMenuBar::instance()->pinFrontWindow(nullptr);
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<JournalWindow *>(top))
                top->close();
        // Closed windows may be deleted later. Flushing the deferred deletes destroys them here,
        // before the next init swaps the database.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // ---------------------------------------------------- headers

    void headerSizes_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("size");
        // Header levels 1 to 6 step down by 3 points from 24. The array is zero-based, so Header 2
        // reads sizes[1], which is 21.
        const double sizes[] = {24, 21, 18, 15, 12, 9};
        for (int level = 1; level <= 6; ++level)
            QTest::addRow("Header %d", level) << level << sizes[level - 1];
    }
    void headerSizes() {
        QFETCH(int, level);
        QFETCH(double, size);
        openWith(QStringLiteral("first line\nsecond line\nthird"));
        // In "first line\nsecond line\nthird", position 15 lies inside "second line" (11 to 21,
        // with its newline at 22). A bare caret is expected to grow to that whole line, 11 to 22.
        select(w, 15, 15);
        QVERIFY(w->HandleMenuItem(QStringLiteral("HeadersHeader%1").arg(level)));
        QCOMPARE(selection(w), qMakePair(11, 22));
        // 11 and 21 are the line's first and last characters, and they must take the size and
        // bold. 0 and 23 lie on the lines around it and must keep the stored 12 points.
        QCOMPARE(charAt(w, 11).fontPointSize(), size);
        QCOMPARE(charAt(w, 21).fontWeight(), int(QFont::Bold));
        QCOMPARE(charAt(w, 0).fontWeight(), int(QFont::Normal));
        QCOMPARE(charAt(w, 23).fontPointSize(), 12.0);
        QCOMPARE(charAt(w, 0).fontPointSize(), 12.0);
        // A header is not counted as an edit.
        QVERIFY(!w->SaveBevel->isEnabled());
        QVERIFY(!w->hasUnsavedText());
    }

    void headerLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("lineStart");
        QTest::addColumn<int>("lineEnd");
        const QString three = QStringLiteral("first line\nsecond line\nthird");
        QTest::newRow("end of a line") << three << 10 << 10 << 0 << 10;
        QTest::newRow("start of a line") << three << 11 << 11 << 11 << 22;
        QTest::newRow("end of the text") << three << 28 << 28 << 23 << 28;
        // A selection from 5 to 25 spans all three lines, but only the line holding its start (0
        // to 10) is expected to become the header.
        QTest::newRow("selection over lines") << three << 5 << 25 << 0 << 10;
        // In "a\n\nb" the empty middle line is the single position 2, so the header range is
        // empty. The empty text gives 0 to 0 in the same way.
        QTest::newRow("empty line") << QStringLiteral("a\n\nb") << 2 << 2 << 2 << 2;
        QTest::newRow("empty text") << QString() << 0 << 0 << 0 << 0;
    }
    void headerLine() {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, lineStart);
        QFETCH(int, lineEnd);
        openWith(text);
        select(w, from, to);
        // SetHeader(2.0f) is expected to give 24 points in bold, the same size Header 1 gets
        // through the menu in headerSizes.
        w->SetHeader(2.0f);
        QCOMPARE(selection(w), qMakePair(lineStart, lineEnd));
        // What is typed on an empty line takes the header's style.
        const QTextCharFormat typed = w->JournalArea->currentCharFormat();
        QCOMPARE(typed.fontPointSize(), 24.0);
        QCOMPARE(typed.fontWeight(), int(QFont::Bold));
    }

    // ---------------------------------------------------- sizes and faces

    void biggerAndSmaller_data() {
        QTest::addColumn<double>("before");
        QTest::addColumn<QString>("item");
        QTest::addColumn<double>("after");
        // Smaller never goes below zero. From 1 it lands on 0, and from 0.5 it also lands on 0
        // rather than -0.5.
        QTest::newRow("smaller at 1") << 1.0 << "FormatSmaller" << 0.0;
        QTest::newRow("smaller at 0.5") << 0.5 << "FormatSmaller" << 0.0;
        // The steps are whole points and keep any fraction: 10.5 becomes 11.5 or 9.5, never a
        // rounded value.
        QTest::newRow("bigger with a fraction") << 10.5 << "FormatBigger" << 11.5;
        QTest::newRow("smaller with a fraction") << 10.5 << "FormatSmaller" << 9.5;
        QTest::newRow("bigger") << 12.0 << "FormatBigger" << 13.0;
    }
    void biggerAndSmaller() {
        QFETCH(double, before);
        QFETCH(QString, item);
        QFETCH(double, after);
        openWith(QStringLiteral("some words"));
        QTextCharFormat size;
        size.setFontPointSize(before);
        // The size is set through a detached cursor, then the same 0 to 4 range ("some") is
        // selected for the menu item. Position 5, in "words", must stay at 12.
        style(w, 0, 4, size);
        select(w, 0, 4);
        QVERIFY(w->HandleMenuItem(item));
        QCOMPARE(charAt(w, 0).fontPointSize(), after);
        QCOMPARE(charAt(w, 3).fontPointSize(), after);
        QCOMPARE(charAt(w, 5).fontPointSize(), 12.0);
        // Unlike a header, a size change enables Save.
        QVERIFY(w->SaveBevel->isEnabled());
    }

    void sizeZeroStaysAtZeroAndGrowsToOne() {
        openWith(QStringLiteral("tiny"));
        select(w, 0, 4);
        w->HandleMenuItem(QStringLiteral("FormatSmaller")); // 11
        // From 11, twelve more steps would reach -1 if unchecked. The size must stop at 0, and one
        // Bigger from there gives exactly 1.
        for (int k = 0; k < 12; ++k)
            w->HandleMenuItem(QStringLiteral("FormatSmaller"));
        QCOMPARE(charAt(w, 0).fontPointSize(), 0.0);
        w->HandleMenuItem(QStringLiteral("FormatBigger"));
        QCOMPARE(charAt(w, 0).fontPointSize(), 1.0);
    }

    void facesToggle_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("property");
        QTest::newRow("bold") << "FormatBold" << int(QTextFormat::FontWeight);
        QTest::newRow("italic") << "FormatItalic" << int(QTextFormat::FontItalic);
        QTest::newRow("underline") << "FormatUnderline" << int(QTextFormat::TextUnderlineStyle);
    }
    void facesToggle() {
        QFETCH(QString, item);
        QFETCH(int, property);
        auto on = [&](int at) {
            const QTextCharFormat f = charAt(w, at);
            // Bold counts as any weight above Normal, not just Bold itself, so a heavier or
            // lighter bold weight still reads as on.
            if (property == QTextFormat::FontWeight)
                return f.fontWeight() > QFont::Normal;
            if (property == QTextFormat::FontItalic)
                return f.fontItalic();
            return f.fontUnderline();
        };
        openWith(QStringLiteral("plain text"));
        select(w, 0, 5);
        QVERIFY(w->HandleMenuItem(item));
        // The selection 0 to 5 covers "plain". 0 and 4 are its first and last letters, and 6 is
        // the "t" of "text", which must stay plain.
        QVERIFY(on(0) && on(4) && !on(6));
        QVERIFY(w->hasUnsavedText() && w->SaveBevel->isEnabled());
        // A second press on the same fully styled selection is expected to turn the face off
        // again.
        QVERIFY(w->HandleMenuItem(item));
        QVERIFY(!on(0) && !on(4));
    }

    void showColors() {
        openWith(QStringLiteral("colour me"));
        select(w, 0, 6);
        // The scope records every dialog request. With no reply queued, the first colour pick
        // comes back cancelled.
        Dialogs::ScriptedScope dialogs;
        w->HandleMenuItem(QStringLiteral("FormatShowColors")); // cancelled
        QCOMPARE(dialogs->requests().size(), 1);
        QCOMPARE(dialogs->requests().first().kind, Dialogs::Request::PickColor);
        // The picker opens on the selection's current colour, black, and a cancel leaves both the
        // text and Save untouched.
        QCOMPARE(dialogs->requests().first().color, QColor(Qt::black));
        QCOMPARE(dialogs->requests().first().title, QStringLiteral("Select a color"));
        QVERIFY(!w->SaveBevel->isEnabled());
        QCOMPARE(charAt(w, 0).foreground().color(), QColor(Qt::black));
        // Queued replies answer the next request, so this pick returns red.
        dialogs->queue(QColor(Qt::red));
        w->HandleMenuItem(QStringLiteral("FormatShowColors"));
        QCOMPARE(charAt(w, 0).foreground().color(), QColor(Qt::red));
        // Position 7 is the "m" of "me", outside the 0 to 6 selection, so it keeps black.
        QCOMPARE(charAt(w, 7).foreground().color(), QColor(Qt::black));
        QVERIFY(w->SaveBevel->isEnabled());
    }

    void removeFormatting_data() {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("family");
        // The family left after removing formatting is expected to lose the face part of the name.
        // "Helvetica-BoldOblique" gives "Helvetica". "Arial Bold Italic" gives "Arial " with its
        // trailing space kept. "TimesItalic" gives "Times", and a plain family stays as it is.
        QTest::newRow("face name") << "Helvetica-BoldOblique"
                                   << "Helvetica";
        QTest::newRow("words") << "Arial Bold Italic"
                               << "Arial ";
        QTest::newRow("italic mark") << "TimesItalic"
                                     << "Times";
        QTest::newRow("family") << "Georgia"
                                << "Georgia";
    }
    void removeFormatting() {
        QFETCH(QString, font);
        QFETCH(QString, family);
        openWith(QStringLiteral("plain FANCY tail"));
        QTextCharFormat fancy;
        fancy.setFontFamilies({font});
        fancy.setFontPointSize(18);
        fancy.setForeground(QColor(Qt::red));
        fancy.setFontUnderline(true);
        fancy.setFontItalic(true);
        fancy.setFontWeight(QFont::Bold);
        // "FANCY" spans 6 to 11. "plain" (0 to 5) gets other styles so the test can show that only
        // the selection is reset.
        style(w, 6, 11, fancy);
        QTextCharFormat outside;
        outside.setFontItalic(true);
        outside.setFontPointSize(14);
        style(w, 0, 5, outside);
        select(w, 6, 11);
        QVERIFY(w->HandleMenuItem(QStringLiteral("EditRemoveFormatting")));
        // 6 and 10 are the first and last letters of "FANCY". Each must fall back to 12 points,
        // black, normal weight, and no italic or underline.
        for (int at : {6, 10}) {
            const QTextCharFormat f = charAt(w, at);
            QCOMPARE(familyAt(w, at), family);
            QCOMPARE(f.fontPointSize(), 12.0);
            QCOMPARE(f.foreground().color(), QColor(Qt::black));
            QCOMPARE(f.fontWeight(), int(QFont::Normal));
            QVERIFY(!f.fontItalic());
            QVERIFY(!f.fontUnderline());
        }
        QVERIFY(charAt(w, 0).fontItalic());
        QCOMPARE(charAt(w, 0).fontPointSize(), 14.0);
        QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("plain FANCY tail"));
        QCOMPARE(selection(w), qMakePair(6, 11));
        // The command is expected to hand focus back to the text area, keep the selection and
        // text, and enable Save.
        QCOMPARE(w->focusWidget(), w->JournalArea);
        QVERIFY(w->SaveBevel->isEnabled());
    }

    void removeAllFormatting() {
        openWith(QStringLiteral("one\ntwo"));
        QTextCharFormat fancy;
        fancy.setFontFamilies({QStringLiteral("Georgia")});
        fancy.setFontPointSize(30);
        fancy.setForeground(QColor(Qt::blue));
        fancy.setFontWeight(QFont::Bold);
        fancy.setFontUnderline(true);
        style(w, 0, 7, fancy);
        // Only 1 to 2 is selected, yet every character of both lines must return to Arial 12
        // black, and the selection must stay as it was.
        select(w, 1, 2);
        QVERIFY(w->HandleMenuItem(QStringLiteral("EditRemoveAllFormatting")));
        for (int at = 0; at < 7; ++at) {
            // In "one\ntwo" position 3 is the newline, which has no glyph of its own to check.
            if (at == 3)
                continue; // the line end
            const QTextCharFormat f = charAt(w, at);
            QCOMPARE(familyAt(w, at), QStringLiteral("Arial"));
            QCOMPARE(f.fontPointSize(), 12.0);
            QCOMPARE(f.foreground().color(), QColor(Qt::black));
            QCOMPARE(f.fontWeight(), int(QFont::Normal));
            QVERIFY(!f.fontUnderline());
        }
        QCOMPARE(selection(w), qMakePair(1, 2));
        QVERIFY(w->SaveBevel->isEnabled());
    }

    // Styles survive a store and a load.
    void formattedJournalIsStored() {
        openWith(QStringLiteral("keep this"));
        select(w, 0, 4);
        w->HandleMenuItem(QStringLiteral("FormatBold"));
        // Save writes the window's runs back to the database, and the stored XML is then decoded
        // on its own, outside the window.
        w->SaveBevel->click();
        styledXMLClass codec;
        QVERIFY(codec.StoreXMLtoSR(storedXml(QStringLiteral("A")), QString(), 0));
        // Bold on "keep" splits "keep this" into two runs: "keep" in bold and " this" without.
        QCOMPARE(codec.sr.size(), 2);
        QCOMPARE(codec.sr[0].Value, QStringLiteral("keep"));
        QVERIFY(codec.sr[0].b);
        QVERIFY(!codec.sr[1].b);
    }

    // ---------------------------------------------------- search

    void searchCycles_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QList<int>>("starts");
        // Each entry is the expected match start after one more press, with the Search button as
        // the first press. After the last "dog" at 22 the search wraps to the first one at 4.
        QTest::newRow("three times") << "one dog two dog three dog"
                                     << "dog" << QList<int>{4, 12, 22, 4};
        QTest::newRow("once") << "a dog here"
                              << "dog" << QList<int>{2, 2, 2};
        // After a match the search resumes at its end, so "aa" in "aaaa" matches at 0 and 2 and
        // never at 1.
        QTest::newRow("no overlap") << "aaaa"
                                    << "aa" << QList<int>{0, 2, 0};
        // Matching ignores letter case, so "DOG" finds "Dog" at 0 and "dog" at 4.
        QTest::newRow("letter case") << "Dog dog"
                                     << "DOG" << QList<int>{0, 4, 0};
    }
    void searchCycles() {
        QFETCH(QString, text);
        QFETCH(QString, find);
        QFETCH(QList<int>, starts);
        openWith(text);
        w->SearchField->setText(find);
        w->SearchButton->click();
        QVERIFY(w->SearchNextButton->isEnabled());
        for (int k = 0; k < starts.size(); ++k) {
            if (k > 0)
                w->SearchNextButton->click();
            QCOMPARE(selection(w), qMakePair(starts[k], starts[k] + int(find.size())));
            // The next search position is the end of the current match. For a match at 12 with
            // "dog", that is 15.
            QCOMPARE(w->nextSearchPosition(), starts[k] + int(find.size()));
            QCOMPARE(w->focusWidget(), w->JournalArea);
        }
    }

    void searchWithoutMatchChangesNothing() {
        openWith(QStringLiteral("nothing to see"));
        select(w, 2, 4);
        Dialogs::ScriptedScope dialogs;
        // Neither a term that is absent nor an empty term moves the selection, resets the next
        // position to anything but 0, or raises a dialog.
        for (const QString &find : {QStringLiteral("dragon"), QString()}) {
            w->SearchField->setText(find);
            w->SearchButton->click();
            QVERIFY(w->SearchNextButton->isEnabled());
            w->SearchNextButton->click();
            QCOMPARE(selection(w), qMakePair(2, 4));
            QCOMPARE(w->nextSearchPosition(), 0);
        }
        QVERIFY(dialogs->requests().isEmpty());
    }

    void typingInTheFieldStopsNext() {
        openWith(QStringLiteral("dog dog"));
        w->SearchField->setText(QStringLiteral("do"));
        w->SearchButton->click();
        // Typing into the field disables Next, and Find Next from the menu then leaves the old
        // "do" match at 0 to 2 in place.
        QTest::keyClick(w->SearchField, Qt::Key_G);
        QCOMPARE(w->SearchField->text(), QStringLiteral("dog"));
        QVERIFY(!w->SearchNextButton->isEnabled());
        QVERIFY(w->HandleMenuItem(QStringLiteral("EditFindNext")));
        QCOMPARE(selection(w), qMakePair(0, 2));
        // Return in the field searches afresh.
        QTest::keyClick(w->SearchField, Qt::Key_Return);
        QVERIFY(w->SearchNextButton->isEnabled());
        // Return searches for "dog" from the start, giving 0 to 3. Find Next then goes on to 4 to
        // 7.
        QCOMPARE(selection(w), qMakePair(0, 3));
        QVERIFY(w->HandleMenuItem(QStringLiteral("EditFindNext")));
        QCOMPARE(selection(w), qMakePair(4, 7));
    }

    void findFocusesTheField() {
        openWith(QStringLiteral("text"));
        w->SearchField->setText(QStringLiteral("kept"));
        w->JournalArea->setFocus();
        // Find only focuses the field and keeps the term already in it. It searches nothing, so
        // the next position stays 0.
        QVERIFY(w->HandleMenuItem(QStringLiteral("EditFind")));
        QCOMPARE(w->focusWidget(), w->SearchField);
        QCOMPARE(w->SearchField->text(), QStringLiteral("kept"));
        // Find Next before any search does nothing.
        QVERIFY(w->HandleMenuItem(QStringLiteral("EditFindNext")));
        QCOMPARE(w->nextSearchPosition(), 0);
    }

    void matchLineBecomesTheTopLine() {
        QStringList lines;
        for (int k = 1; k <= 300; ++k)
            lines << (k == 200 ? QStringLiteral("here is the needle") : QStringLiteral("line %1").arg(k));
        openWith(lines.join(QLatin1Char('\n')));
        w->SearchField->setText(QStringLiteral("needle"));
        w->SearchButton->click();
        QCOMPARE(w->JournalArea->textCursor().block().blockNumber(), 199);
        // The point (2, 2) is the top-left corner of the visible area, so this checks that the
        // view scrolled the match's line to the top and not merely into view.
        QCOMPARE(w->JournalArea->cursorForPosition(QPoint(2, 2)).blockNumber(), 199);
    }

    void searchContinuesInAnotherJournal() {
        store(QStringLiteral("A"), QStringLiteral("xx cat"));
        // "xx cat" matches at 3 and ends at 6. "cat cat" has matches at 0 and 4, and neither
        // starts at or after 6.
        store(QStringLiteral("B"), QStringLiteral("cat cat"));
        w = open();
        w->SearchField->setText(QStringLiteral("cat"));
        w->SearchButton->click();
        QCOMPARE(w->nextSearchPosition(), 6);
        // The position found in one journal carries over to the next journal chosen in the popup.
        w->JournalPopup->setCurrentIndex(1);
        w->SearchNextButton->click(); // nothing after 6: from the start
        QCOMPARE(selection(w), qMakePair(0, 3));
    }

    // ---------------------------------------------------- fonts

    QStringList fontMenuNames() {
        QStringList names;
        for (QAction *item : ChooserMenuBar::instance()->menu(QStringLiteral("FormatFonts"))->actions()) {
            // Any item that is not a font item bound to `w` turns the whole result into a marker
            // list, so the comparison fails with a readable value.
            auto *font = qobject_cast<FontMenuItem *>(item);
            if (!font || font->jw.data() != w)
                return {QStringLiteral("<not a font item of the window>")};
            names << font->text();
        }
        return names;
    }

    // Each family once, without the foundry tag that Qt adds where two
    // foundries provide it ("Nimbus Sans [urw]"), sorted.
    void activationListsEachFamilyOnce() {
        openWith(QStringLiteral("text"));
        w->Event_Activate();
        const QStringList names = fontMenuNames();
        QVERIFY(!names.isEmpty());
        QSet<QString> folded;
        for (const QString &name : names) {
            QVERIFY2(!name.endsWith(QLatin1Char(']')), qPrintable(name));
            folded.insert(name.toCaseFolded());
        }
        // The case-folded set matches the list in size only when no two names differ by letter
        // case alone.
        QCOMPARE(folded.size(), names.size());
        QVERIFY(std::is_sorted(names.cbegin(), names.cend(), [](const QString &a, const QString &b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        }));
        // Every family the font database reports must appear once it is passed through
        // FontFamilyName.
        for (const QString &family : QFontDatabase::families())
            QVERIFY2(names.contains(FontFamilyName(family)), qPrintable(family));
        // A second activation replaces the items instead of adding more.
        w->Event_Activate();
        QCOMPARE(fontMenuNames(), names);
    }

    // A family that Qt lists once per foundry is chosen by its plain name,
    // and the journal shows it in that family.
    void untaggedFamilyShowsInItsFonts() {
        QString tagged;
        // The last family that FontFamilyName changes is used. With no such family on this machine
        // the test is skipped.
        for (const QString &family : QFontDatabase::families())
            if (FontFamilyName(family) != family)
                tagged = family;
        if (tagged.isEmpty())
            QSKIP("No family here comes from two foundries.");
        const QString name = FontFamilyName(tagged);
        openWith(QStringLiteral("abc"));
        select(w, 0, 3);
        w->Event_Activate();
        // The item acts on the pinned front window, so `w` is pinned before the item is triggered.
        ChooserMenuBar::instance()->pinFrontWindow(w);
        const QList<QAction *> items =
            ChooserMenuBar::instance()->menu(QStringLiteral("FormatFonts"))->actions();
        const auto item =
            std::find_if(items.cbegin(), items.cend(), [&](QAction *a) { return a->text() == name; });
        QVERIFY(item != items.cend());
        (*item)->trigger();
        QCOMPARE(familyAt(w, 0), name);
        // QFontInfo resolves the font actually used. Its family, stripped by FontFamilyName, must
        // match the plain name the user chose.
        QCOMPARE(FontFamilyName(QFontInfo(charAt(w, 0).font()).family()), name);
    }

    // A name stored with a foundry tag still shows in the journal.
    void taggedStoredNameLoads() {
        styledXMLClass codec;
        styledXMLRunClass run;
        run.Value = QStringLiteral("old");
        // The run is built by hand and stored raw, so its family keeps the foundry tag exactly as
        // written.
        run.f = QStringLiteral("URW Gothic [urw]");
        run.c = QStringLiteral("#000000");
        run.s = 12;
        codec.sr.append(run);
        storeRaw(QStringLiteral("A"), codec.RetrieveSTasXML(QStringLiteral("A")));
        w = open();
        // The stored name reaches the text unchanged, tag included.
        QCOMPARE(familyAt(w, 0), QStringLiteral("URW Gothic [urw]"));
    }

    void fontGoesToTheLastActivatedWindow() {
        store(QStringLiteral("A"), QStringLiteral("first window"));
        JournalWindow *a = open();
        // Both windows show journal A. `b` is activated last, and the item is bound to it and
        // pinned.
        JournalWindow *b = open();
        a->Event_Activate();
        b->Event_Activate();
        FontMenuItem item(QStringLiteral("Courier"));
        item.jw = b;
        ChooserMenuBar::instance()->pinFrontWindow(b);
        select(a, 0, 5);
        select(b, 0, 5);
        // The area does not need focus: the font goes to `b`'s selection while the search field
        // holds focus.
        b->SearchField->setFocus(); // the area needs no focus
        item.trigger();
        w = b;
        QCOMPARE(familyAt(b, 0), QStringLiteral("Courier"));
        QVERIFY(b->hasUnsavedText() && b->SaveBevel->isEnabled());
        w = a;
        // `a` had the same selection but was not the target, so its text stays Arial and it has
        // nothing to save.
        QCOMPARE(familyAt(a, 0), QStringLiteral("Arial"));
        QVERIFY(!a->SaveBevel->isEnabled());
    }

    void fontAtTheCaretGoesToTyping() {
        openWith(QStringLiteral("abc"));
        // A bare caret at 1 changes no character. Only the format for the next typed text becomes
        // Courier, yet Save is still enabled.
        select(w, 1, 1);
        FontMenuItem item(QStringLiteral("Courier"));
        item.jw = w;
        ChooserMenuBar::instance()->pinFrontWindow(w);
        item.trigger();
        QCOMPARE(familyAt(w, 1), QStringLiteral("Arial"));
        QCOMPARE(w->JournalArea->currentCharFormat().fontFamilies().toStringList().value(0),
                 QStringLiteral("Courier"));
        QVERIFY(w->SaveBevel->isEnabled());
    }

    // The items of the real submenu, as a user reaches them: choosable
    // with any window in front.
    void fontFromTheMenu_data() {
        QTest::addColumn<bool>("journalInFront");
        QTest::newRow("journal in front") << true;
        QTest::newRow("another window in front") << false;
    }
    void fontFromTheMenu() {
        QFETCH(bool, journalInFront);
        openWith(QStringLiteral("abc"));
        select(w, 0, 3);
        // Activation builds the real font submenu for `w`.
        w->Event_Activate();
        QMainWindow other;
        ChooserMenuBar *bar = ChooserMenuBar::instance();
        bar->pinFrontWindow(journalInFront ? static_cast<QWidget *>(w) : &other);
        // Every font item is expected to stay enabled whichever window is in front. The front
        // window decides only what happens when an item is chosen.
        bar->updateEnabling();
        QMenu *fonts = bar->menu(QStringLiteral("FormatFonts"));
        QVERIFY(bar->item(QStringLiteral("FormatFonts"))->isEnabled());
        QVERIFY(!fonts->actions().isEmpty());
        for (QAction *font : fonts->actions())
            QVERIFY2(font->isEnabled(), qPrintable(font->text()));
        QAction *font = fonts->actions().first();
        Dialogs::ScriptedScope dialogs;
        font->trigger();
        // With the journal in front the first listed family lands on the selection without any
        // message. With another window in front, an apology is shown and the text and Save stay as
        // they were.
        if (journalInFront) {
            QCOMPARE(dialogs->texts(), QStringList());
            QCOMPARE(familyAt(w, 0), font->text());
            QVERIFY(w->SaveBevel->isEnabled());
        } else {
            QCOMPARE(dialogs->texts(),
                     QStringList({"My apologies. Assigning fonts is only supported in the text area "
                                  "of the Journals windows."}));
            QCOMPARE(familyAt(w, 0), QStringLiteral("Arial"));
            QVERIFY(!w->SaveBevel->isEnabled());
        }
    }

    void fontWithAnotherWindowInFront() {
        openWith(QStringLiteral("abc"));
        select(w, 0, 3);
        FontMenuItem item(QStringLiteral("Courier"));
        item.jw = w;
        // The item is bound to `w`, but the pinned front window is `other`. The binding alone does
        // not let the font through.
        QMainWindow other;
        ChooserMenuBar::instance()->pinFrontWindow(&other);
        Dialogs::ScriptedScope dialogs;
        item.trigger();
        QCOMPARE(dialogs->texts(),
                 QStringList({"My apologies. Assigning fonts is only supported in the text area "
                              "of the Journals windows."}));
        QCOMPARE(familyAt(w, 0), QStringLiteral("Arial"));
        QVERIFY(!w->SaveBevel->isEnabled());
        // The pin is dropped while `other` still exists; cleanup also unpins.
        ChooserMenuBar::instance()->pinFrontWindow(nullptr);
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included at the end of the file, as
// the next line does.
QM_TEST_MAIN(JournalFormatTest)
#include "tst_journalformat.moc"
