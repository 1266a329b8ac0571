/*
 * Tests that windows and message boxes fit on the screen. It covers FitOnScreen's arithmetic,
 * every window's frame once shown, real message boxes for messages of any length, the line counts
 * a shortened message reports, and the title-bar buttons each window asks for. The message tests
 * drive a real QMessageBox through showRealBox, which polls for the box with a timer, records what
 * it shows and clicks its default button. The every-window tests take their rows and factories
 * from the shared everyWindow list and delete each window when done.
 */
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/MenuBar.h"
#include "core/Placement.h"
#include "model/xml/Xslt.h"
#include "support/EveryWindow.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <array>

// CTest runs this on a laptop's 1366 x 768 screen less a 28-pixel panel
// (data/laptop-screen.json); run by hand it uses the platform's own screen.

namespace {

// Writes a one-character group file into the test home folder and returns its path, for the group
// import to read when the scripted dialog answers with it; truncation makes each call start from
// the same content.
QString groupFile() {
    const QString path = QDir(QmTest::homeFolder()).filePath(QStringLiteral("group.xml"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("<root><character><name>A</name><campaign>C</campaign></character></root>");
    return path;
}

// Formats a rect as "x,y wxh" for failure messages.
QString describe(const QRect &r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What a style sheet that says 50,000 things before it stops leaves to tell.
QString sheetFlood() {
    // The sheet emits one message per l element, 50,000 in all, and then a terminating message, so
    // the transform throws and the exception's short text carries what the flood left; an empty
    // string means the transform did not throw.
    const XslStylesheet sheet = XslStylesheet::fromText(QStringLiteral(
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:template match='/'><xsl:for-each select='//l'><xsl:message>Step <xsl:value-of "
        "select='position()'/> done.</xsl:message></xsl:for-each>"
        "<xsl:message terminate='yes'>Stopped.</xsl:message></xsl:template></xsl:stylesheet>"));
    const XmlDocument lines = XmlDocument::parse(
        QStringLiteral("<r>") + QStringLiteral("<l/>").repeated(50000) + QStringLiteral("</r>"));
    try {
        sheet.transformBytes(lines);
    } catch (const XmlException &e) {
        return QStringLiteral("XML error ") + e.error().shortText();
    }
    return {};
}

// What the user saw of a real message box, and how it ended.
struct SeenBox {
    // The box's frame and its screen's available geometry, which the test compares.
    QRect frame;
    QRect available;
    QList<QRect> buttons; // on the screen
    QString text;
    QString explanation;
    QString detail;
    QStringList cut;      // texts the box shows only in part
    bool pressed = false; // its first button, by the mouse
};

// Shows a real box for `ask`, looks at it once it is up and presses its
// first button as a user would.
SeenBox showRealBox(const std::function<void()> &ask) {
    // Filled by the look timer's handler while ask runs, then returned.
    SeenBox seen;
    QTimer look;
    // Polls every 10 ms, because the box appears only once ask is running.
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QMessageBox *box = nullptr;
        // The last visible QMessageBox among the top-level widgets is the one inspected; the
        // handler does nothing until one is found.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<QMessageBox *>(widget); shown && shown->isVisible())
                box = shown;
        if (!box)
            return;
        // The timer stops first, so the box is inspected and pressed only once.
        look.stop();
        seen.frame = box->frameGeometry();
        seen.available = box->screen()->availableGeometry();
        // Buttons are mapped to global coordinates so they can be compared with the screen's
        // available geometry.
        for (QAbstractButton *button : box->buttons())
            seen.buttons.append(QRect(button->mapToGlobal(QPoint()), button->size()));
        // A word-wrapped label narrower than its minimum size hint, or shorter than its height for
        // its width, shows only part of its text; the first 100 characters are kept for the
        // failure message.
        for (const QLabel *label : box->findChildren<QLabel *>())
            if (label->isVisible() && label->wordWrap() &&
                (label->width() < label->minimumSizeHint().width() ||
                 label->height() < label->heightForWidth(label->width())))
                seen.cut.append(label->text().left(100));
        seen.text = box->text();
        seen.explanation = box->informativeText();
        seen.detail = box->detailedText();
        // The default button is clicked at its centre; if the box is then no longer visible, the
        // click closed it.
        QAbstractButton *first = box->defaultButton();
        QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
        seen.pressed = !box->isVisible();
    });
    // A hang guard: a box the click did not close goes all the same.
    QTimer guard;
    // Fires once after QmTest::HangGuardMs and closes any modal widget still active, so the test
    // cannot wait forever.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    // Both timers start before ask, because the box runs while ask is still executing and only
    // timer events can reach it.
    look.start();
    guard.start(QmTest::HangGuardMs);
    // The previous backend is restored once ask returns, so later tests get the scripted dialogs
    // again.
    const auto previous = Dialogs::setBackend(nullptr); // the real dialogs
    ask();
    Dialogs::setBackend(previous);
    return seen;
}

} // namespace

// Uses a fresh database, and after each test unpins the front window so no pinned state leaks into
// the next test.
class TestWindowFrames : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QmTest::useFreshDatabase(); }
    void cleanup() { ChooserMenuBar::instance()->pinFrontWindow(nullptr); }

    // Rows of window size, minimum, frame margins and available size, with the size FitOnScreen
    // must return.
    void fitOnScreen_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("fitted");
        // Margins of 1 left, 20 top, 1 right and 5 bottom, so the frame adds 2 to the width and 25
        // to the height.
        const QMargins openbox(1, 20, 1, 5);
        const QSize laptop(1366, 768);
        QTest::newRow("fits") << QSize(700, 744) << QSize(700, 369) << openbox << QSize(1600, 1200)
                              << QSize(700, 744);
        // The chooser on a laptop: its frame one pixel too tall.
        QTest::newRow("frame too tall")
            << QSize(700, 744) << QSize(700, 369) << openbox << laptop << QSize(700, 743);
        // Worked example: 744 + 25 = 769 does not fit in 740, so the height becomes 740 − 25 =
        // 715; the width 700 + 2 fits in 1366 and is kept.
        QTest::newRow("below a panel")
            << QSize(700, 744) << QSize(700, 369) << openbox << QSize(1366, 740) << QSize(700, 715);
        // With no margins known, 744 fits in 768 and the size is left alone.
        QTest::newRow("frame not known yet")
            << QSize(700, 744) << QSize(700, 369) << QMargins() << laptop << QSize(700, 744);
        // Both sides shrink: 1024 − 2 = 1022 and 600 − 25 = 575, both well above the 64 minimum.
        QTest::newRow("too wide and too tall")
            << QSize(1050, 1116) << QSize(64, 64) << openbox << QSize(1024, 600) << QSize(1022, 575);
        // Never below its minimum.
        QTest::newRow("minimum larger than the screen")
            << QSize(800, 900) << QSize(800, 900) << openbox << QSize(640, 480) << QSize(800, 900);
    }
    void fitOnScreen() {
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(QMargins, frame);
        QFETCH(QSize, available);
        QFETCH(QSize, fitted);
        QCOMPARE(FitOnScreen(size, minimum, frame, available), fitted);
    }

    void everyWindowStaysOnTheScreen_data() { QmTest::addEveryWindowRows(); }
    // Builds the row's window with scripted dialogs that answer any file request with the group
    // file, shows it, and waits until it is exposed.
    void everyWindowStaysOnTheScreen() {
        QFETCH(int, window);
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(groupFile()); // only the group import asks
        QPointer<QWidget> made = QmTest::everyWindow()[window].second();
        QVERIFY(made);
        made->show();
        QVERIFY(QTest::qWaitForWindowExposed(made, QmTest::HangGuardMs));
        // Pending events are handled so that the frame geometry read next belongs to the shown
        // window; both rects are read before the window is deleted.
        QCoreApplication::processEvents();
        const QRect available = made->screen()->availableGeometry();
        const QRect frame = made->frameGeometry();
        delete made;
        // The whole frame, title bar included, must lie within the screen's available area.
        QVERIFY2(available.contains(frame),
                 qPrintable(QStringLiteral("frame %1 on %2").arg(describe(frame), describe(available))));
    }

    // A message of any length fits the screen in the real box, its buttons
    // within reach; a long one shows its beginning, the whole of it waits in
    // the box's detail area. Every other message is shown as it is.
    void messagesOfAnyLengthFitTheScreen_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<bool>("whole");
        // The flood is computed once here, for the row below.
        const QString flood = sheetFlood();
        // As many lines as the sheet's messages keep (a quarter of a megabyte).
        QVERIFY2(flood.size() > 200000 && flood.size() < 300000, qPrintable(flood.left(200)));
        QTest::newRow("a style sheet's flood of messages")
            << int(Dialogs::Request::MessageSheet) << flood << QString() << false;
        // A single line of 1,200,000 characters, more than the detail area's million.
        QTest::newRow("one line of 1,200,000 characters")
            << int(Dialogs::Request::MessageBox) << QString(1200000, QLatin1Char('x')) << QString() << false;
        // 300 short reasons make a long explanation for a confirm question.
        QStringList reasons;
        for (int i = 1; i <= 300; ++i)
            reasons.append(QStringLiteral("Reason %1.").arg(i));
        QTest::newRow("a question with a long explanation")
            << int(Dialogs::Request::Confirm) << QStringLiteral("Go on?") << reasons.join(QLatin1Char('\n'))
            << false;
        QTest::newRow("an ordinary message") << int(Dialogs::Request::MessageSheet)
                                             << QStringLiteral("Could not open file.") << QString() << true;
        // 24 lines of 70 characters each, 69 w's and a full stop; this row must still be shown
        // whole.
        QStringList lines;
        for (int i = 0; i < 24; ++i)
            lines.append(QString(69, QLatin1Char('w')) + QLatin1Char('.'));
        // A 300-character file name with no blanks must still be shown whole, only wrapped.
        QTest::newRow("a long run without blanks")
            << int(Dialogs::Request::MessageSheet)
            << QStringLiteral("The file \"") + QString(300, QLatin1Char('n')) +
                   QStringLiteral(".xml\" was not read.\nNothing was stored.")
            << QString() << true;
        QTest::newRow("the longest shown whole")
            << int(Dialogs::Request::MessageBox) << lines.join(QLatin1Char('\n')) << QString() << true;
    }
    void messagesOfAnyLengthFitTheScreen() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, explanation);
        QFETCH(bool, whole);
        QWidget window;
        // A small parent window is shown first, because ShowMessage and confirm are given it as
        // their parent.
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, QmTest::HangGuardMs));
        QString answer;
        const SeenBox seen = showRealBox([&] {
            if (kind == Dialogs::Request::MessageBox)
                Dialogs::messageBox(text);
            else if (kind == Dialogs::Request::MessageSheet)
                ShowMessage(text, &window);
            else
                answer = Dialogs::confirm(&window, text, explanation,
                                          {QStringLiteral("Yes"), QStringLiteral("No")});
        });
        // The box and every button must lie within the available geometry, the default button must
        // have closed the box, and no label may be cut.
        QVERIFY2(
            seen.available.contains(seen.frame),
            qPrintable(QStringLiteral("box %1 on %2").arg(describe(seen.frame), describe(seen.available))));
        QVERIFY(!seen.buttons.isEmpty());
        for (const QRect &button : seen.buttons)
            QVERIFY2(seen.available.contains(button), qPrintable(describe(button)));
        QVERIFY(seen.pressed);
        QCOMPARE(seen.cut, QStringList());
        if (kind == Dialogs::Request::Confirm)
            QCOMPARE(answer, QStringLiteral("Yes"));
        // A long run without blanks may wrap where the box shows it.
        const auto shown = [](QString boxText) { return boxText.remove(QChar(0x200B)); };
        if (whole) {
            QCOMPARE(shown(seen.text), text);
            QCOMPARE(shown(seen.explanation), explanation);
            QCOMPARE(seen.detail, QString());
            return;
        }
        // The full message is the text alone, or the text, a blank line and the explanation, in
        // the form the detail area holds it.
        const QString told = explanation.isEmpty() ? text : text + QStringLiteral("\n\n") + explanation;
        // The detail area holds the first million characters.
        if (told.size() <= 1000000) {
            QCOMPARE(seen.detail, told);
        } else {
            // Beyond a million characters, the detail holds the first million followed by a note
            // ending in " more characters not shown)".
            QCOMPARE(seen.detail.left(1000000), told.left(1000000));
            QVERIFY2(seen.detail.endsWith(QStringLiteral(" more characters not shown)")),
                     qPrintable(seen.detail.right(100)));
        }
        // The shown part must be the start of the full message: its first 100 characters when
        // there is no explanation, and the whole shown text when there is one, since the
        // explanation then carries the cut.
        QVERIFY(told.startsWith(explanation.isEmpty() ? shown(seen.text).left(100) : shown(seen.text)));
        // The text and explanation shown together stay under 2,000 characters.
        QVERIFY2(seen.text.size() + seen.explanation.size() < 2000, qPrintable(seen.text + seen.explanation));
        const QString cut = explanation.isEmpty() ? seen.text : seen.explanation;
        // The shortened part ends with a note on its own line saying either that the rest is in
        // the details or how many more lines are there, optionally followed by how many more are
        // not shown at all.
        QVERIFY2(QRegularExpression(QStringLiteral("\\n\\((the rest is|[\\d,]+ more lines?) in the details(, "
                                                   "[\\d,]+ more lines? not shown)?\\)$"))
                     .match(cut)
                     .hasMatch(),
                 qPrintable(cut.right(100)));
    }

    // A long message's counts say what its details hold and what they do
    // not, and a short explanation (whose messages they are) is held whole.
    void longMessageCountsWhatItsDetailsHold_data() {
        // Rows of line count, line length, explanation, and the note the shortened text must end
        // with.
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("length"); // of each line, its end included
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("note");
        // 999,973 characters held: 4,444 whole lines and a part, 3 shown.
        QTest::newRow("past the details' bound, named")
            << 50000 << 225 << QStringLiteral("From the style sheet Flood.")
            << QStringLiteral("(4,442 more lines in the details, 45,555 more lines not shown)");
        // The same counts without an explanation: the explanation is held apart from the lines and
        // does not change them.
        QTest::newRow("past the details' bound")
            << 50000 << 225 << QString()
            << QStringLiteral("(4,442 more lines in the details, 45,555 more lines not shown)");
        // 3,000 lines of 100 characters is 300,000 characters, all held, so there is no "not
        // shown" part; with 2,994 lines in the details, 6 are counted as shown.
        QTest::newRow("within the details' bound")
            << 3000 << 100 << QStringLiteral("From the style sheet Flood.")
            << QStringLiteral("(2,994 more lines in the details)");
        // A single line of 1,200,000 characters cannot be counted in lines, so the note says only
        // that the rest is in the details.
        QTest::newRow("one line past the bound")
            << 1 << 1200000 << QString() << QStringLiteral("(the rest is in the details)");
    }
    void longMessageCountsWhatItsDetailsHold() {
        QFETCH(int, lines);
        QFETCH(int, length);
        QFETCH(QString, explanation);
        QFETCH(QString, note);
        QStringList all;
        // Each line is "Step i done." padded with blanks to length − 2 and closed with a full
        // stop, so with its "\n" it is exactly length characters long.
        for (int i = 1; i <= lines; ++i) {
            const QString head = QStringLiteral("Step %1 done.").arg(i);
            all << head + QString(length - 2 - head.size(), QLatin1Char(' ')) + QLatin1Char('.');
        }
        const QString text = all.join(QLatin1Char('\n'));
        // shownMessage gives the shortened text and the detail without showing a box.
        const Dialogs::ShownMessage shown = Dialogs::shownMessage(text, explanation);
        QVERIFY2(shown.text.endsWith(QLatin1Char('\n') + note), qPrintable(shown.text.right(200)));
        // The counts add up: lines shown, lines held beyond them, the rest.
        QString detailText = shown.detail;
        // An explanation sits at the end of the detail after "\n\n"; chopping its size plus 2
        // leaves only the held lines.
        if (!explanation.isEmpty())
            detailText.chop(explanation.size() + 2);
        // Any note starting with "\n(" after the held lines is cut off as well; if there is none,
        // indexOf gives −1 and left keeps the whole string.
        detailText = detailText.left(detailText.indexOf(QStringLiteral("\n(")));
        // The newlines in the shown text, including the one before the note, count the lines
        // shown.
        const qsizetype shownLines = shown.text.count(QLatin1Char('\n'));
        const QRegularExpressionMatch counts =
            QRegularExpression(
                QStringLiteral(
                    "\\(([\\d,]+) more lines in the details(?:, ([\\d,]+) more lines not shown)?\\)$"))
                .match(note);
        if (counts.hasMatch()) {
            const auto number = [](const QString &n) { return QString(n).remove(QLatin1Char(',')).toInt(); };
            // Worked example for the first row: 3 shown plus 4,442 held gives 4,445 lines in the
            // detail, the 4,444 whole lines and the part; adding the 45,555 not shown gives
            // 50,000.
            QCOMPARE(shownLines + number(counts.captured(1)), detailText.count(QLatin1Char('\n')) + 1);
            QCOMPARE(shownLines + number(counts.captured(1)) + number(counts.captured(2)), lines);
        }
        // The held lines must be an exact prefix of the full text.
        QVERIFY(text.startsWith(detailText));
        if (!explanation.isEmpty())
            QVERIFY2(shown.detail.endsWith(QStringLiteral("\n\n") + explanation),
                     qPrintable(shown.detail.right(200)));
        // The detail stays near the million-character bound, leaving at most 100 characters for
        // the closing note.
        QVERIFY(shown.detail.size() < 1'000'100);
    }

    // The buttons a window asks the window manager for: close and minimise,
    // a maximise button on the data entry window alone, none on the
    // progress window and the windows without a frame.
    void titleBarButtons_data() { QmTest::addEveryWindowRows(); }
    // The expected flags come from the data tag: the four named windows have their own triple, and
    // every other window expects minimise and close but no maximise.
    void titleBarButtons() {
        QFETCH(int, window);
        const QMap<QString, std::array<bool, 3>> exceptions{
            {QStringLiteral("data entry"), {true, true, true}},
            {QStringLiteral("progress"), {false, false, false}},
            {QStringLiteral("about"), {false, false, false}},
            {QStringLiteral("update"), {false, false, false}},
        };
        const auto [minimise, maximise, close] =
            exceptions.value(QString::fromLatin1(QTest::currentDataTag()), {true, false, true});
        Dialogs::ScriptedScope dialogs;
        QPointer<QWidget> made = QmTest::everyWindow()[window].second();
        QVERIFY(made);
        const Qt::WindowFlags flags = made->windowFlags();
        delete made;
        // A frameless window shows no buttons whatever its hints, so each hint counts only when
        // the window has a frame.
        const bool framed = !flags.testFlag(Qt::FramelessWindowHint);
        QCOMPARE(framed && flags.testFlag(Qt::WindowMinimizeButtonHint), minimise);
        QCOMPARE(framed && flags.testFlag(Qt::WindowMaximizeButtonHint), maximise);
        QCOMPARE(framed && flags.testFlag(Qt::WindowCloseButtonHint), close);
        // No window may ask for a full-screen button.
        QVERIFY(!flags.testFlag(Qt::WindowFullscreenButtonHint));
    }
};

// QM_TEST_MAIN supplies main; the moc include after it is needed for the Q_OBJECT class defined in
// this file.
QM_TEST_MAIN(TestWindowFrames)
#include "tst_windowframes.moc"
