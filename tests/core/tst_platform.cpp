/*
 * Exercises the platform layer that the application's windows use. A scripted dialog backend
 * answers from a queue and records every request, while the real Qt file dialogs are driven by a
 * timer that reads the open dialog and answers it. Registered file types build the name filters
 * that the dialogs show and the extensions that saved names get. Other tests cover CSS lengths
 * converted to points, controls placed with locked edges or grown into the room around them,
 * window content size, and private temporary and database paths.
 */
#include "core/Dialogs.h"
#include "core/FileTypes.h"
#include "core/HtmlView.h"
#include "core/Paths.h"
#include "core/Placement.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    // Every call is logged in order, answered or not: confirm, openFile, confirm, saveFile,
    // pickColor and openUrl give requests 0 to 5. Once the two queued answers are used, each call
    // gets its empty or cancelling result.
    void scriptedDialogsAnswerFromTheQueue() {
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(QStringLiteral("Yes"));
        dialogs->queue(QStringLiteral("/tmp/a.xml"));
        QCOMPARE(Dialogs::confirm(nullptr, QStringLiteral("Sure?"), QStringLiteral("Really."),
                                  {QStringLiteral("Yes"), QStringLiteral("No")}),
                 QStringLiteral("Yes"));
        QCOMPARE(Dialogs::openFile(nullptr, QStringLiteral("XML Document")), QStringLiteral("/tmp/a.xml"));
        // Unscripted questions get the cancelling answer.
        QCOMPARE(Dialogs::confirm(nullptr, QStringLiteral("Again?"), {},
                                  {QStringLiteral("Delete"), QStringLiteral("Cancel")}),
                 QStringLiteral("Cancel"));
        QVERIFY(
            Dialogs::saveFile(nullptr, QStringLiteral("XML Document"), QStringLiteral("x.xml")).isEmpty());
        QVERIFY(!Dialogs::pickColor(nullptr, Qt::red).isValid());
        QVERIFY(Dialogs::openUrl(QUrl(QStringLiteral("https://example.org/"))));
        // Six requests are logged even though only the first two calls found a scripted answer.
        const auto &r = dialogs->requests();
        QCOMPARE(r.size(), 6);
        QCOMPARE(r[0].explanation, QStringLiteral("Really."));
        QCOMPARE(r[1].fileTypes, QStringLiteral("XML Document"));
        QCOMPARE(r[3].suggestedName, QStringLiteral("x.xml"));
        QCOMPARE(r[5].kind, Dialogs::Request::OpenUrl);
        QCOMPARE(r[5].text, QStringLiteral("https://example.org/"));
    }

    void fileTypes() {
        DocumentFileTypes();
        ImageFileTypes();
        DocumentFileTypes(); // registering again adds nothing
        // Registering twice adds nothing, so the count is three document types (XML Document,
        // text/html, XSL Stylesheet) plus four image types (png, jpeg, gif, tiff), giving 7.
        QCOMPARE(FileTypes::all().size(), 7);
        QCOMPARE(XMLDocumentType().name, QStringLiteral("XML Document"));
        QVERIFY(XMLDocumentType().macType.isEmpty() && XMLDocumentType().macCreator.isEmpty());
        QCOMPARE(FileTypes::find(QStringLiteral("text/html"))->macCreator, QStringLiteral("????"));
        QCOMPARE(FileTypes::find(QStringLiteral("image/tiff"))->macCreator, QStringLiteral("????"));
        // One caller names "XSL StyleSheet": names match without regard to case.
        QVERIFY(FileTypes::find(QStringLiteral("XSL StyleSheet")));
        // Extensions match without regard to case ("a.JPG"); an unregistered extension and a name
        // with no dot are both refused.
        for (const char *ext :
             {"a.jfif", "a.jpe", "a.jpeg", "a.JPG", "b.jfx", "b.tif", "b.tiff", "c.png", "d.gif"})
            QVERIFY2(FileTypes::admits(ImageTypesFilter(), QString::fromLatin1(ext)), ext);
        QVERIFY(!FileTypes::admits(ImageTypesFilter(), QStringLiteral("e.bmp")));
        QVERIFY(!FileTypes::admits(ImageTypesFilter(), QStringLiteral("noext")));
        // A single type's filter is its name followed by its globs in parentheses, sorted, as in
        // "*.htm *.html".
        QCOMPARE(FileTypes::nameFilters(QStringLiteral("XML Document")),
                 QStringLiteral("XML Document (*.xml)"));
        QCOMPARE(FileTypes::nameFilters(QStringLiteral("text/html")),
                 QStringLiteral("text/html (*.htm *.html)"));
    }

    // An open dialog of several types shows them all together first; each
    // type alone follows.
    void openDialogsOfSeveralTypesShowAllFirst() {
        DocumentFileTypes();
        ImageFileTypes();
        // The combined "Pictures" filter lists globs in each type's own order ("*.jpg *.jpeg
        // *.jfif *.jpe"), while each per-type filter sorts them ("*.jfif *.jpe *.jpeg *.jpg").
        // Filters are joined with ";;", Qt's name-filter separator.
        QCOMPARE(
            FileTypes::nameFilters(ImageTypesFilter()).split(QStringLiteral(";;")),
            (QStringList{
                QStringLiteral("Pictures (*.png *.jpg *.jpeg *.jfif *.jpe *.gif *.tif *.tiff *.jfx)"),
                QStringLiteral("image/png (*.png)"), QStringLiteral("image/jpeg (*.jfif *.jpe *.jpeg *.jpg)"),
                QStringLiteral("image/gif (*.gif)"), QStringLiteral("image/tiff (*.jfx *.tif *.tiff)")}));
    }

    // The filter of all types together admits exactly what the types alone do.
    void allTypesFilterHoldsEveryExtension_data() {
        QTest::addColumn<QString>("types");
        QTest::newRow("pictures") << ImageTypesFilter();
        // The document row names its types joined by ';', and "XSL Stylesheet" is spelled
        // differently from the caller in fileTypes.
        QTest::newRow("documents") << QStringLiteral("XML Document;text/html;XSL Stylesheet");
    }
    void allTypesFilterHoldsEveryExtension() {
        QFETCH(QString, types);
        DocumentFileTypes();
        ImageFileTypes();
        // The greedy capture takes everything between the first '(' and the closing ')' at the
        // end, so "Pictures (*.png *.gif)" yields "*.png *.gif".
        static const QRegularExpression globs(QStringLiteral("\\((.*)\\)$"));
        QStringList filters = FileTypes::nameFilters(types).split(QStringLiteral(";;"));
        const auto extensions = [](const QString &filter) {
            const QStringList list = globs.match(filter).captured(1).split(QLatin1Char(' '));
            return QSet<QString>(list.cbegin(), list.cend());
        };
        // takeFirst removes the combined filter, so what remains is one filter per type, which the
        // size check below relies on.
        const QSet<QString> together = extensions(filters.takeFirst());
        QSet<QString> each;
        for (const QString &filter : std::as_const(filters))
            each += extensions(filter);
        QCOMPARE(filters.size(), FileTypes::inFilter(types).size());
        QCOMPARE(together, each);
    }

    // Whichever dialog answers, a name without an extension gets its type's.
    void savedNamesGetTheirTypesExtension_data() {
        QTest::addColumn<QString>("types");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("saved");
        // clang-format off
        QTest::newRow("page") << "text/html" << "/d/kerr" << "/d/kerr.html";
        QTest::newRow("page with its own") << "text/html" << "/d/kerr.htm" << "/d/kerr.htm";
        QTest::newRow("another extension is the user's") << "text/html" << "/d/kerr.txt" << "/d/kerr.txt";
        QTest::newRow("character") << "XML Document" << "/d/Ann" << "/d/Ann.xml";
        QTest::newRow("group, a blank") << "XML Document" << "/d/Group Export" << "/d/Group Export.xml";
        QTest::newRow("style sheet") << "XSL Stylesheet" << "/d/plain" << "/d/plain.xsl";
        QTest::newRow("dots in a name") << "text/html" << "/d/J.R. Smith" << "/d/J.R. Smith.html";
        QTest::newRow("a version number") << "XML Document" << "/d/v1.2" << "/d/v1.2.xml";
        QTest::newRow("a trailing dot") << "text/html" << "/d/kerr." << "/d/kerr.html";
        QTest::newRow("a dotted folder") << "text/html" << "/d/my.pages/kerr" << "/d/my.pages/kerr.html";
        // An empty answer means the dialog was cancelled, and nothing is appended to it.
        QTest::newRow("cancelled") << "text/html" << "" << "";
        // clang-format on
    }
    void savedNamesGetTheirTypesExtension() {
        QFETCH(QString, types);
        QFETCH(QString, answer);
        QFETCH(QString, saved);
        DocumentFileTypes();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(answer);
        QCOMPARE(Dialogs::saveFile(nullptr, types, QStringLiteral("Ann")), saved);
        // There is a single request because nothing exists at these paths, so no replace question
        // is asked.
        QCOMPARE(dialogs->requests().size(), 1);
        QCOMPARE(dialogs->requests().first().suggestedName, QStringLiteral("Ann"));
        QCOMPARE(dialogs->requests().first().fileTypes, types);
    }

    // The dialog asked about the name it was given; the user is asked
    // before the name with its extension replaces a file.
    void anAddedExtensionAsksBeforeReplacing() {
        DocumentFileTypes();
        const QString folder = QmTest::homeFolder();
        const QString existing = QDir(folder).filePath(QStringLiteral("kept.html"));
        QFile file(existing);
        // The existing file must really be on disk, otherwise adding ".html" would never trigger
        // the replace question.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine") == 4);
        file.close();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(QDir(folder).filePath(QStringLiteral("kept")));
        // Only the name is queued, so the replace question finds no answer and gets "Cancel", and
        // saveFile returns empty.
        QCOMPARE(Dialogs::saveFile(nullptr, QStringLiteral("text/html"), {}), QString()); // not replaced
        QCOMPARE(dialogs->requests().size(), 2);
        QCOMPARE(dialogs->requests().last().kind, Dialogs::Request::Confirm);
        QVERIFY(dialogs->requests().last().text.contains(QStringLiteral("kept.html")));
        // clear empties the request log, so the third call's count of 1 shows that no confirm was
        // added.
        dialogs->clear();
        dialogs->queue(QDir(folder).filePath(QStringLiteral("kept")));
        dialogs->queue(QStringLiteral("Replace"));
        QCOMPARE(Dialogs::saveFile(nullptr, QStringLiteral("text/html"), {}), existing);
        // Chosen with its extension: the dialog itself asked.
        dialogs->clear();
        dialogs->queue(existing);
        QCOMPARE(Dialogs::saveFile(nullptr, QStringLiteral("text/html"), {}), existing);
        QCOMPARE(dialogs->requests().size(), 1);
    }

    // A printed page keeps the margins its style sheet gives in lengths;
    // anything else leaves the print dialog's.
    void pageMarginsInPoints_data() {
        QTest::addColumn<QString>("css");
        QTest::addColumn<qreal>("points"); // -1: none
        // At 72 points per inch: 14mm is 14*72/25.4 ≈ 39.69pt, 2pc is 2*12 = 24pt, and 96px at 96
        // per inch is 72pt.
        QTest::newRow("mm") << "14mm" << 14 * 72 / 25.4;
        QTest::newRow("cm, blanks") << " 2.5 cm " << 2.5 * 72 / 2.54;
        QTest::newRow("in") << "0.5in" << 36.0;
        QTest::newRow("pt") << "10pt" << 10.0;
        QTest::newRow("pc") << "2pc" << 24.0;
        QTest::newRow("px") << "96px" << 72.0;
        QTest::newRow("upper case") << "1IN" << 72.0;
        QTest::newRow("zero") << "0" << 0.0;
        // A bare number is refused unless it is "0". Percentages, em, auto, negative values and
        // empty text all give no margin.
        QTest::newRow("a number alone") << "12" << -1.0;
        QTest::newRow("percent") << "5%" << -1.0;
        QTest::newRow("font relative") << "2em" << -1.0;
        QTest::newRow("auto") << "auto" << -1.0;
        QTest::newRow("negative") << "-5mm" << -1.0;
        QTest::newRow("none given") << "" << -1.0;
    }
    void pageMarginsInPoints() {
        QFETCH(QString, css);
        QFETCH(qreal, points);
        const std::optional<qreal> found = CssLengthInPoints(css);
        // The result must have a value exactly when the row expects one, and is then compared
        // within 1e-9 because unit conversions divide.
        QCOMPARE(found.has_value(), points >= 0);
        if (found)
            QVERIFY2(qAbs(*found - points) < 1e-9, qPrintable(QString::number(*found)));
    }

    // The dialogs as the user sees them: where they start, their filters,
    // the name box and the extension a saved name gets.
    void realFileDialogs() {
        DocumentFileTypes();
        ImageFileTypes();
        const QString documents = QDir(QmTest::homeFolder()).filePath(QStringLiteral("Documents"));
        QDir(documents).removeRecursively();
        // With no Documents folder under home, the dialogs start in the home path; once the folder
        // is created, they start there.
        QCOMPARE(Dialogs::startFolder(), QDir::homePath()); // no documents folder
        QVERIFY(QDir().mkpath(documents));
        QCOMPARE(Dialogs::startFolder(), documents);

        struct Seen {
            QStringList filters;
            QString selectedFilter, name, folder, suffix;
        } seen;
        // The zero-delay timer fires inside the modal dialog's own event loop. It records what the
        // dialog shows, then rejects it when `typed` is empty, or types `typed` and accepts.
        const auto look = [&seen](const char *name, const QString &typed) {
            QTimer::singleShot(0, [&seen, name, typed] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                auto *box = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
                // The dialog is missing or has the wrong object name: `seen` is cleared so the
                // comparisons below fail, and any modal widget is closed so the test cannot block
                // forever.
                if (!box || dialog->objectName() != QLatin1String(name)) {
                    seen = {}; // fails below; the dialog must not stay open
                    if (QApplication::activeModalWidget())
                        QApplication::activeModalWidget()->close();
                    return;
                }
                seen = {dialog->nameFilters(), dialog->selectedNameFilter(), box->text(),
                        dialog->directory().absolutePath(), dialog->defaultSuffix()};
                if (typed.isEmpty()) {
                    dialog->reject();
                    return;
                }
                box->setText(typed);
                // QFileDialog declares accept protected; calling it through QDialog still
                // dispatches virtually to the file dialog's accept, which takes the typed name as
                // if Save were pressed.
                static_cast<QDialog *>(dialog)->accept();
            });
        };
        // A null backend selects the real dialogs and returns the scripted one, which is put back
        // at 241.
        const auto previous = Dialogs::setBackend(nullptr); // the real dialogs
        look("OpenFileDialog", {});
        QVERIFY(Dialogs::openFile(nullptr, ImageTypesFilter()).isEmpty());
        // Five filters means "Pictures" plus the four image types, with the combined one selected
        // first.
        QCOMPARE(seen.filters.size(), 5);
        QCOMPARE(seen.selectedFilter, seen.filters.value(0));
        QVERIFY(seen.selectedFilter.startsWith(QStringLiteral("Pictures (")));
        QCOMPARE(seen.name, QString());
        QCOMPARE(seen.folder, documents);

        look("SaveFileDialog", QStringLiteral("kerr"));
        const QString saved = Dialogs::saveFile(nullptr, QStringLiteral("text/html"), QStringLiteral("Ann"));
        Dialogs::setBackend(previous);
        QCOMPARE(seen.name, QStringLiteral("Ann"));
        QCOMPARE(seen.folder, documents);
        QCOMPARE(seen.suffix, QStringLiteral("html"));
        // "kerr" was typed without an extension, so the default suffix "html" is added in the
        // start folder.
        QCOMPARE(saved, QDir(documents).filePath(QStringLiteral("kerr.html")));
    }

    void placementKeepsDistancesToLockedEdges() {
        QWidget surface;
        surface.resize(700, 725);
        // Geometry is given in design coordinates for a 700x725 surface. Unlocked edges are
        // measured from the left and top.
        ControlPlacer placer(&surface, QSize(700, 725));
        auto *fixed = placer.place(new QLabel, 20, 5, 40, 23);
        auto *wide = placer.place(new QLabel, 0, 35, 700, 2, LockLeft | LockTop | LockRight);
        auto *all = placer.place(new QLabel, 20, 131, 660, 391, LockAll);
        auto *right = placer.place(new QLabel, 290, 73, 390, 55, LockTop | LockRight);
        auto *bottom = placer.place(new QLabel, 40, 568, 138, 80, LockLeft | LockBottom);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface, QmTest::HangGuardMs));
        // The surface becomes 200 wider and 200 shorter: right-locked edges move right by 200 and
        // bottom-locked edges move up by 200.
        surface.resize(900, 525);
        QCOMPARE(fixed->geometry(), QRect(20, 5, 40, 23));
        QCOMPARE(wide->geometry(), QRect(0, 35, 900, 2));
        // Locked on all sides, the label takes the whole change: width 660+200 = 860 and height
        // 391-200 = 191.
        QCOMPARE(all->geometry(), QRect(20, 131, 860, 191));
        QCOMPARE(right->geometry(), QRect(490, 73, 390, 55));
        QCOMPARE(bottom->geometry(), QRect(40, 368, 138, 80));
        // Returning to the design size restores the design geometry, so positions are recomputed
        // from the design rather than adjusted step by step.
        surface.resize(700, 725);
        QCOMPARE(all->geometry(), QRect(20, 131, 660, 391));
    }

    // A control grows away from its kept edge while there is room, then
    // the kept edge gives way; never past the room.
    void growWithinTakesTheRoomThereIs_data() {
        QTest::addColumn<int>("needed");
        QTest::addColumn<QRect>("room");
        QTest::addColumn<bool>("keepRight");
        QTest::addColumn<QRect>("grown");
        // The label's right edge is at 445+224 = 669, and the room runs from x 411 to 692.
        const QRect between(411, 0, 281, 725); // from the fields to near the window's edge
        // Needing 200 is less than the current 224, so the label keeps its size. Needing 250 moves
        // the left edge to 669-250 = 419.
        QTest::newRow("wide enough") << 200 << between << true << QRect(445, 587, 224, 20);
        QTest::newRow("room on the left") << 250 << between << true << QRect(419, 587, 250, 20);
        // Needing 270 would put the left edge at 399, past the room's 411, so the left edge stops
        // at 411 and the right edge moves to 681. Needing 400 is cut to the room's width of 281.
        QTest::newRow("then on the right") << 270 << between << true << QRect(411, 587, 270, 20);
        QTest::newRow("no more than the room") << 400 << between << true << QRect(411, 587, 281, 20);
        QTest::newRow("room on the right")
            << 240 << QRect(0, 0, 700, 725) << false << QRect(445, 587, 240, 20);
        // Keeping the left edge, 445+260 = 705 overruns the room's 700, so the right edge stops at
        // 700 and the left edge moves back to 440.
        QTest::newRow("then on the left")
            << 260 << QRect(0, 0, 700, 725) << false << QRect(440, 587, 260, 20);
    }
    void growWithinTakesTheRoomThereIs() {
        QFETCH(int, needed);
        QFETCH(QRect, room);
        QFETCH(bool, keepRight);
        QFETCH(QRect, grown);
        QWidget surface;
        surface.resize(700, 725);
        ControlPlacer placer(&surface, QSize(700, 725));
        auto *label = placer.place(new QLabel, 445, 587, 224, 20, LockRight | LockBottom);
        placer.growWithin(label, QSize(needed, 20), room, keepRight ? Qt::AlignRight : Qt::AlignLeft);
        QCOMPARE(label->geometry(), grown);
        // The grown rectangle is the new design: it moves with the window.
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface, QmTest::HangGuardMs));
        surface.resize(800, 825);
        // Still locked right and bottom, the grown label follows a resize of 100 each way.
        QCOMPARE(label->geometry(), grown.translated(100, 100));
    }

    void contentSizeLeavesRoomForTheMenuBar() {
        QMainWindow window;
        auto *content = new QWidget;
        window.setCentralWidget(content);
        window.menuBar()->addMenu(QStringLiteral("File"));
        SetContentSize(&window, content, QSize(700, 725), QSize(700, 350));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, QmTest::HangGuardMs));
        // The central widget gets the full 700x725 once shown, with the menu bar's height added to
        // the window.
        QCOMPARE(content->size(), QSize(700, 725));
    }

    void privateTemporaryFolder() {
        const QString folder = TemporaryFolder();
        QVERIFY(!folder.isEmpty());
        // A second call gives the same folder, which is private: no group read, other read or
        // other write permission.
        QCOMPARE(TemporaryFolder(), folder);
        QFileInfo info(folder);
        QCOMPARE(info.permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        const QString a = NewTemporaryFile(QStringLiteral(".html"));
        const QString b = NewTemporaryFile(QStringLiteral(".html"));
        // Two calls with the same suffix give distinct files that already exist and end in that
        // suffix.
        QVERIFY(a != b && QFile::exists(a) && a.endsWith(QStringLiteral(".html")));
        QVERIFY(DatabaseFilePath().startsWith(QmTest::homeFolder()));
        QVERIFY(DatabaseFilePath().endsWith(QStringLiteral("/Quillmoor/qmdatabase.rsd")));
    }
};

// The test class is declared in this .cpp file, so its moc output is included after the main
// macro.
QM_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
