// The image window: listing, preview, portrait flag, deletion, adding
// pictures from files and drops, and its File menu.
#include "core/CharacterWindows.h"
#include "core/Dialogs.h"
#include "core/FileTypes.h"
#include "core/MenuBar.h"
#include "images/ImageWindow.h"
#include "model/store/CharacterDB.h"
#include "support/PngFixture.h"
#include "support/TestMain.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <sys/stat.h>

namespace {

// Tests the image window against a fresh character database. Each test stores rows in the Images
// table through the SQL helpers below, opens a window for the character, drives it through its
// controls and action methods, and then checks both what the list shows and what the table holds.
// Dialogs are captured by a scripted scope, which records every request and hands back queued
// answers, so a test queues a file path or a Yes/No before it acts. Helpers build pictures in
// memory or write them under the test home folder. Cleanup deletes the opened windows, unpins the
// menu bar and clears the opener hooks, so each test starts from the same state.
const QString Name = QStringLiteral("Bran O'Brien");
// The names hold an apostrophe and double quotes, so the window title and every parameterised
// query must carry them verbatim.
const QString Campaign = QStringLiteral("Kings' \"Road\"");
// A second character in the same campaign. Its rows must neither show in nor be changed by a
// window opened for Name.
const QString Other = QStringLiteral("Someone Else");

// A solid RGB32 image. The default colour is the one read back from the preview grab in
// previewFollowsTheWindowSize.
QImage picture(int width, int height, QRgb colour = qRgb(200, 40, 10)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Encodes with Qt's default PNG settings through an in-memory buffer. aPngFileIsStoredAsItIs
// relies on a compression-9 encoding giving different bytes than this one.
QByteArray pngOf(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A picture whose PNG encoding is well over a million bytes.
QImage noisyPicture() {
    // ARGB32, so the alpha byte is random too, leaving PNG compression little to remove: 700 × 700
    // × 4 is 1,960,000 raw bytes.
    QImage image(700, 700, QImage::Format_ARGB32);
    // A fixed seed gives the same bytes on every run, so the size checks against LargePictureBytes
    // do not vary.
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // A linear congruential step. Each pixel takes the next whole 32-bit state as its ARGB
            // value.
            seed = seed * 1664525u + 1013904223u;
            line[x] = seed;
        }
    }
    return image;
}

// Runs a statement whose result the tests do not read, such as inserts, deletes and triggers.
void exec(const QString &sql, const QVariantList &params = {}) {
    QmTest::run(sql, params);
}

// Portrait and ImageData are QVariants, so a test can store NULL (an empty QVariant) or bytes that
// are not a picture. The campaign is always Campaign, and only the character name varies.
void storePicture(const QString &title, const QVariant &portrait, const QVariant &data,
                  const QString &name = Name) {
    exec(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES "
                        "(?1, ?2, ?3, ?4, ?5)"),
         {name, Campaign, title, portrait, data});
}

// "Title=portrait" for every picture of the character, in stored order.
QStringList stored(const QString &name = Name) {
    // Rows are read in rowid order, which is insertion order, so overwrites and re-used titles
    // show where they sit. A NULL portrait reads as empty text, giving "Title=".
    QStringList out;
    auto rows = characterDB().select(
        QStringLiteral("SELECT Title, Portrait FROM Images WHERE CharacterName = ?1 AND Campaign = ?2 "
                       "ORDER BY rowid"),
        {name, Campaign});
    // A null result from select ends the loop at once, leaving the list empty.
    for (; rows && !rows->eof(); rows->moveNext())
        out.append(rows->text(QStringLiteral("Title")) + QLatin1Char('=') +
                   rows->text(QStringLiteral("Portrait")));
    return out;
}

// Returns the first matching row's data, or an empty array when no row has that title.
QByteArray storedData(const QString &title) {
    auto row = characterDB().select(
        QStringLiteral(
            "SELECT ImageData FROM Images WHERE CharacterName = ?1 AND Campaign = ?2 AND Title = ?3"),
        {Name, Campaign, title});
    return row && !row->eof() ? row->field(QStringLiteral("ImageData")).toByteArray() : QByteArray();
}

// Lists the titles in display order, which need not be storage order; the listing test sorts
// before comparing.
QStringList listed(const ImageWindow *window) {
    QStringList out;
    for (int row = 0; row < window->ImageSelector->count(); ++row)
        out.append(window->ImageSelector->item(row)->text());
    return out;
}

// Counts the list's selected items; with single selection this is 0 or 1.
int selectedRows(const ImageWindow *window) {
    return int(window->ImageSelector->selectedItems().size());
}

// Matches exactly and with case, so "Face" and "face" stay apart. Selecting the item drives the
// window's selection handling, which updates the portrait box and the preview.
void selectTitle(ImageWindow *window, const QString &title) {
    const QList<QListWidgetItem *> found = window->ImageSelector->findItems(title, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    found.first()->setSelected(true);
}

// Called by every file helper. mkpath also succeeds when the folder already exists.
QString folder() {
    const QString path = QDir(QmTest::homeFolder()).filePath(QStringLiteral("pictures"));
    QDir().mkpath(path);
    return path;
}

// Qt reads GIF but cannot write it: a 1 x 1 GIF of its own.
const QByteArray TinyGif =
    QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000"
                        "010001000002024401003b");

// Declared ahead because writePicture hands GIF files to writeText, which is defined below.
QString writeText(const QString &fileName, const QByteArray &text);

// GIF is chosen either by format or by a ".gif" suffix in any letter case, as with "two.GIF". The
// fixed bytes are written whatever image is passed, so such files always decode as 1 × 1.
QString writePicture(const QString &fileName, const QImage &image, const char *format) {
    const QString path = QDir(folder()).filePath(fileName);
    if (QByteArray(format ? format : "") == "GIF" ||
        fileName.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive))
        return writeText(fileName, TinyGif);
    // A null format lets Qt choose the writer from the suffix, as for "a.jpeg" and "b.tif". A
    // failed save only warns, and the path is still returned.
    if (!image.save(path, format))
        qWarning("could not write %s", qPrintable(path));
    return path;
}

// A PNG file padded with zeros to exactly `length` bytes; readers stop at
// the image's end.
QString paddedPicture(const QString &fileName, qint64 length) {
    // The image stays 4 × 4 whatever the length, so only the file's byte count decides the
    // large-file question.
    QByteArray bytes = pngOf(picture(4, 4));
    // The length must be at least the PNG's own size. For 1,000,000, zeros are appended until the
    // file is exactly that long.
    bytes.append(QByteArray(length - bytes.size(), '\0'));
    const QString path = QDir(folder()).filePath(fileName);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// Writes the bytes as given, replacing any earlier file. It is also used for PNG bytes that must
// reach the disk unchanged.
QString writeText(const QString &fileName, const QByteArray &text) {
    const QString path = QDir(folder()).filePath(fileName);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

// Lists the kind of each recorded dialog request, in the order they were made.
QList<Dialogs::Request::Kind> kinds(Dialogs::ScriptedDialogs &dialogs) {
    QList<Dialogs::Request::Kind> out;
    for (const Dialogs::Request &r : dialogs.requests())
        out.append(r.kind);
    return out;
}

// The message shown when a dropped or chosen file is not one of the accepted picture types.
const QString NotAccepted =
    QStringLiteral("Not an accepted file type. You need a jpg, gif, tiff, or png file.");
// The confirmation text for pictures over the large-picture limit, whether they come from a file
// or a drop.
const QString LargeQuestion = QStringLiteral("This image is of a large size. Storing this and retrieving it "
                                             "can be inefficient. Do you wish to save it "
                                             "anyway?");
// Shown when the selected row's data is NULL or cannot be decoded.
const QString NullPicture = QStringLiteral("Null value for the selected picture. Please delete it.");
// What the image reader takes at most, in the program's words, with its
// allocation limit of 128 MiB.
const QString LargerThanTaken =
    QStringLiteral("5,800 \u00D7 5,800 pixels, larger than the program takes: up to 33,554,432 pixels, as "
                   "5,792 \u00D7 5,792.");
// Shown when the portrait box is clicked while no image is selected.
const QString SelectFirst =
    QStringLiteral("You must first select an image to set as your character's portrait.");

} // namespace

// Each private slot is a test or its data table. Every test runs between init and cleanup.
class ImageWindowTest : public QObject {
    Q_OBJECT

    QList<QPointer<ImageWindow>> m_windows;

    // The type and game system are fixed, and several tests check them. A QPointer is kept so
    // cleanup skips windows that were already deleted, such as the one closed through the File
    // menu.
    ImageWindow *open(const QString &name = Name) {
        ImageWindow *window = ImageWindow::OpenForCharacter({.chname = name,
                                                             .campaign = Campaign,
                                                             .chtype = QStringLiteral("Wizard"),
                                                             .gamesystem = QStringLiteral("Dragons")});
        m_windows.append(window);
        return window;
    }

private slots:
    // Runs once, before any test.
    void initTestCase() {
        ImageFileTypes();
        // The limit is in MiB. 128 MiB divided by 4 bytes per pixel gives 33,554,432 pixels, which
        // is 5,792² rounded up. So 5,800 × 5,800, at 33,640,000 pixels, is refused.
        QImageReader::setAllocationLimit(128);
    }

    // Each test gets a fresh database holding core data only for Name in Campaign. Rows for Other
    // are inserted directly into Images.
    void init() {
        QmTest::useFreshDatabase();
        QmTest::storeCoreData(Name, Campaign);
    }

    // The opener hooks are cleared because the lambdas in fileMenuOpensTheOtherWindows capture
    // that test's locals by reference. Left installed, they would dangle after it returns.
    void cleanup() {
        for (const QPointer<ImageWindow> &window : std::as_const(m_windows))
            delete window.data();
        m_windows.clear();
        ChooserMenuBar::instance()->pinFrontWindow(nullptr);
        CharacterWindows::setDataEntryOpener({});
        CharacterWindows::setJournalOpener({});
        CharacterWindows::setSheetOpener({});
    }

    // Covers opening: only this character's rows are listed, nothing is selected, and the title
    // and identity come from the character passed in.
    void opensListingTheCharactersPictures() {
        storePicture(QStringLiteral("Bran's sword"), 0, pngOf(picture(2, 2)));
        storePicture(QStringLiteral("Alpha"), 1, pngOf(picture(2, 2)));
        // Stored for Other, so it must not appear in the list.
        storePicture(QStringLiteral("Not his"), 0, pngOf(picture(2, 2)), Other);
        ImageWindow *window = open();

        QVERIFY(window->isVisible());
        QCOMPARE(window->objectName(), QStringLiteral("ImageWindow"));
        QCOMPARE(window->windowTitle(), Name + QStringLiteral(", ") + Campaign);
        QCOMPARE(window->chname(), Name);
        QCOMPARE(window->campaign(), Campaign);
        QCOMPARE(window->gamesystem(), QStringLiteral("Dragons"));
        QCOMPARE(window->chtype(), QStringLiteral("Wizard"));
        QStringList titles = listed(window);
        // Sorted because the test does not fix the list's order.
        titles.sort();
        QCOMPARE(titles, QStringList({"Alpha", "Bran's sword"}));
        QCOMPARE(selectedRows(window), 0);
        QVERIFY(!window->PortraitCheck->isChecked());
        QVERIFY(window->originalpic.isNull());
        // The window offers no maximise button.
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

        // A window built without a character is titled "Untitled" and lists nothing. It is tracked
        // so cleanup deletes it.
        auto *plain = new ImageWindow;
        m_windows.append(plain);
        QCOMPARE(plain->windowTitle(), QStringLiteral("Untitled"));
        QCOMPARE(plain->ImageSelector->count(), 0);
    }

    // Rectangles are in the central widget's coordinates. The canvas sits 10 pixels inside the
    // group box on every side: 242 − 232 and 388 − 20 = 368. Only the group box and the canvas
    // grow, by the full 100 × 50.
    void layout_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QRect>("grown"); // after growing the window by 100 x 50
        QTest::newRow("list") << "ImageSelector" << QRect(20, 47, 190, 165) << QRect(20, 47, 190, 165);
        QTest::newRow("check") << "PortraitCheck" << QRect(243, 15, 100, 20) << QRect(243, 15, 100, 20);
        QTest::newRow("group") << "GroupBox1" << QRect(232, 38, 388, 442) << QRect(232, 38, 488, 492);
        QTest::newRow("canvas") << "PreviewCanvas" << QRect(242, 48, 368, 422) << QRect(242, 48, 468, 472);
        QTest::newRow("add") << "AddButton" << QRect(20, 15, 40, 23) << QRect(20, 15, 40, 23);
        QTest::newRow("delete") << "DeleteButton" << QRect(74, 15, 40, 23) << QRect(74, 15, 40, 23);
    }
    void layout() {
        QFETCH(QString, control);
        QFETCH(QRect, bounds);
        QFETCH(QRect, grown);
        ImageWindow *window = open();
        QWidget *widget = window->findChild<QWidget *>(control);
        QVERIFY(widget);
        // The central area starts at 640 × 500. The group box ends at 232 + 388 = 620 and 38 + 442
        // = 480, leaving a 20-pixel margin on the right and at the bottom.
        QCOMPARE(window->centralWidget()->size(), QSize(640, 500));
        QCOMPARE(widget->geometry(), bounds);
        // The list, check box and buttons keep their rectangles, so they stay pinned to the top
        // left.
        window->resize(window->size() + QSize(100, 50));
        QCOMPARE(widget->geometry(), grown);
    }

    // Checks tooltips, labels, icons, single selection and that the canvas never takes focus.
    void controlsAndTheirTags() {
        ImageWindow *window = open();
        QCOMPARE(window->ImageSelector->toolTip(),
                 QStringLiteral("Drag and drop images or files of images here."));
        QCOMPARE(window->AddButton->toolTip(), QStringLiteral("Add an Image"));
        QCOMPARE(window->DeleteButton->toolTip(), QStringLiteral("Remove Selected Image"));
        QCOMPARE(window->PortraitCheck->text(), QStringLiteral("Portrait"));
        QVERIFY(!window->AddButton->icon().isNull());
        QVERIFY(!window->DeleteButton->icon().isNull());
        QCOMPARE(window->ImageSelector->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(window->PreviewCanvas->focusPolicy(), Qt::NoFocus);
    }

    // Covers the three portrait values the table may hold: 1, 0 and NULL. NULL, as left by an
    // import, reads as unticked.
    void selectingShowsFlagAndPicture_data() {
        QTest::addColumn<QVariant>("portrait");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("portrait") << QVariant(1) << true;
        QTest::newRow("not the portrait") << QVariant(0) << false;
        QTest::newRow("flag left empty by an import") << QVariant() << false;
    }
    void selectingShowsFlagAndPicture() {
        QFETCH(QVariant, portrait);
        QFETCH(bool, ticked);
        storePicture(QStringLiteral("Face"), portrait, pngOf(picture(30, 20)));
        ImageWindow *window = open();
        // The box is set to the opposite state first, to prove that selecting sets it rather than
        // leaving it alone.
        window->PortraitCheck->setChecked(!ticked);
        // The scope starts after opening, so it records only dialogs raised by the selection.
        Dialogs::ScriptedScope dialogs;
        selectTitle(window, QStringLiteral("Face"));
        QCOMPARE(window->PortraitCheck->isChecked(), ticked);
        QCOMPARE(window->originalpic.size(), QSize(30, 20));
        // Showing the flag stores nothing.
        QVERIFY(!characterDB().inTransaction());
        // The row is unchanged. An empty QVariant turns into empty text, giving "Face=".
        QCOMPARE(stored(), QStringList({"Face=" + portrait.toString()}));
        QVERIFY(dialogs->requests().isEmpty());
    }

    // Three undrawable rows: NULL, bytes that are not a picture, and a PNG whose pixel count
    // passes the allocation limit set in initTestCase. Only the last names its size.
    void selectingAPictureWithoutData_data() {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QString>("message");
        QTest::newRow("NULL") << QVariant() << NullPicture;
        QTest::newRow("not a picture") << QVariant(QByteArray("no picture here")) << NullPicture;
        QTest::newRow("too large") << QVariant(QmTest::blankPng(5800, 5800, 8, 2))
                                   << QStringLiteral("The picture \"Broken\" is ") + LargerThanTaken +
                                          QStringLiteral(" It cannot be shown. Please delete it.");
    }
    void selectingAPictureWithoutData() {
        QFETCH(QVariant, data);
        QFETCH(QString, message);
        storePicture(QStringLiteral("Good"), 0, pngOf(picture(30, 20)));
        storePicture(QStringLiteral("Broken"), 1, data);
        ImageWindow *window = open();
        // "Good" is selected first, so its 30 × 20 preview is what must survive the failure.
        selectTitle(window, QStringLiteral("Good"));
        Dialogs::ScriptedScope dialogs;
        selectTitle(window, QStringLiteral("Broken"));
        QCOMPARE(dialogs->texts(), QStringList{message});
        QCOMPARE(dialogs->requests().first().kind, Dialogs::Request::MessageBox);
        // The box follows the broken row's flag of 1, but the preview keeps Good's picture.
        QVERIFY(window->PortraitCheck->isChecked());
        QCOMPARE(window->originalpic.size(), QSize(30, 20));
        // Deletion still works on the undrawable row, leaving only Good.
        window->DeleteButton_Action();
        QCOMPARE(stored(), QStringList{"Good=0"});
    }

    void removingTheSelectionOrAGoneRowKeepsTheView() {
        storePicture(QStringLiteral("Face"), 1, pngOf(picture(30, 20)));
        storePicture(QStringLiteral("Gone"), 0, pngOf(picture(5, 5)));
        ImageWindow *window = open();
        selectTitle(window, QStringLiteral("Face"));
        // A click on empty list space clears the selection but leaves the box and the preview as
        // they were.
        QTest::mouseClick(window->ImageSelector->viewport(), Qt::LeftButton, {}, QPoint(5, 150));
        QCOMPARE(selectedRows(window), 0);
        QVERIFY(window->PortraitCheck->isChecked());
        QCOMPARE(window->originalpic.size(), QSize(30, 20));

        // Deleted through another window: selecting and deleting it here
        // change nothing.
        exec(QStringLiteral("DELETE FROM Images WHERE Title = 'Gone'"));
        selectTitle(window, QStringLiteral("Gone"));
        QVERIFY(window->PortraitCheck->isChecked());
        QCOMPARE(window->originalpic.size(), QSize(30, 20));
        // The window's list is not refreshed from the table: both titles stay listed, and nothing
        // else is removed.
        window->DeleteButton_Action();
        QCOMPARE(listed(window), QStringList({"Face", "Gone"}));
        QCOMPARE(stored(), QStringList{"Face=1"});
    }

    // The canvas is 368 × 422. Pictures are scaled down to fit, keeping their shape, and never
    // scaled up. For example, 736 × 400 halves to 368 × 200, and 200 × 844 halves to 100 × 422.
    void previewScalesToFit_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("smaller than the canvas") << QSize(100, 50) << QSize(100, 50);
        QTest::newRow("twice as wide") << QSize(736, 400) << QSize(368, 200);
        QTest::newRow("twice as high") << QSize(200, 844) << QSize(100, 422);
        // Scaling 40000 × 10 to a width of 368 gives a height of 10 × 368 / 40000 = 0.092, and one
        // row is kept.
        QTest::newRow("beyond 32000 pixels") << QSize(40000, 10) << QSize(368, 1);
    }
    void previewScalesToFit() {
        QFETCH(QSize, picture);
        QFETCH(QSize, shown);
        ImageWindow *window = open();
        QImage image(picture, QImage::Format_RGB32);
        image.fill(Qt::blue);
        if (picture.width() > 32000)
            image.setPixel(32000, 0, qRgb(255, 0, 0)); // beyond what is shown
        // Sets the source picture directly, skipping the database.
        window->originalpic = image;
        // Grabbing forces a paint, after which the scaled copy in pic can be read.
        window->PreviewCanvas->grab();
        QCOMPARE(window->pic.size(), shown);
        // The rightmost shown pixel must still be blue, despite the red pixel placed at column
        // 32000.
        if (picture.width() > 32000)
            QCOMPARE(window->pic.pixel(shown.width() - 1, 0), qRgb(0, 0, 255));
    }

    // Widening the window by 184 widens the canvas to 552. So 736 × 400 scales by 0.75 to 552 ×
    // 300, and the canvas height of 422 does not limit it.
    void previewFollowsTheWindowSize() {
        storePicture(QStringLiteral("Wide"), 0, pngOf(picture(736, 400)));
        ImageWindow *window = open();
        selectTitle(window, QStringLiteral("Wide"));
        QImage shot = window->PreviewCanvas->grab().toImage();
        QCOMPARE(window->pic.size(), QSize(368, 200));
        // The canvas shows the picture's own colour near its top left corner.
        QCOMPARE(shot.pixel(10, 10), qRgb(200, 40, 10));
        window->resize(window->size() + QSize(184, 0));
        window->PreviewCanvas->grab();
        QCOMPARE(window->pic.size(), QSize(552, 300));
        // The list keeps its 190 × 165 size while the preview grows.
        QCOMPARE(window->ImageSelector->size(), QSize(190, 165));
    }

    // Rows 0 and 2 are tinted and row 1 is not. Each sample is taken near the row's right edge,
    // away from the text, and is mapped from viewport to list coordinates because the grab
    // includes the frame.
    void evenRowsAreTinted() {
        for (const char *title : {"A", "B", "C"})
            storePicture(QString::fromLatin1(title), 0, pngOf(picture(2, 2)));
        ImageWindow *window = open();
        const QImage shot = window->ImageSelector->grab().toImage();
        for (int row = 0; row < 3; ++row) {
            const QRect cell = window->ImageSelector->visualItemRect(window->ImageSelector->item(row));
            const QPoint inside = window->ImageSelector->viewport()->mapTo(
                window->ImageSelector, QPoint(cell.right() - 2, cell.center().y()));
            const QColor colour = shot.pixelColor(inside);
            QCOMPARE(colour == QColor(0xF3, 0xF6, 0xFA), row % 2 == 0);
        }
    }

    // Ticking one row sets the others of this character to 0, a NULL row included. Clearing sets
    // only the selected row to 0, so NULL stays "". "face" is a separate title from "Face".
    void portraitFlag_data() {
        QTest::addColumn<QString>("select");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("tick another")
            << "Bran's sword" << true << QStringList({"Face=0", "Bran's sword=1", "face=0"});
        QTest::newRow("tick the portrait")
            << "Face" << true << QStringList({"Face=1", "Bran's sword=0", "face=0"});
        QTest::newRow("clear the portrait")
            << "Face" << false << QStringList({"Face=0", "Bran's sword=", "face=0"});
        QTest::newRow("clear another")
            << "face" << false << QStringList({"Face=1", "Bran's sword=", "face=0"});
    }
    void portraitFlag() {
        QFETCH(QString, select);
        QFETCH(bool, tick);
        QFETCH(QStringList, after);
        storePicture(QStringLiteral("Face"), 1, pngOf(picture(2, 2)));
        storePicture(QStringLiteral("Bran's sword"), QVariant(), pngOf(picture(2, 2)));
        storePicture(QStringLiteral("face"), 0, pngOf(picture(2, 2)));
        // Another character's "Face" portrait must survive every change made here.
        storePicture(QStringLiteral("Face"), 1, pngOf(picture(2, 2)), Other);
        ImageWindow *window = open();
        selectTitle(window, select);
        // setChecked alone must store nothing. In the "clear another" row, a store here would tick
        // "face" and clear Face's flag, yet Face stays 1.
        window->PortraitCheck->setChecked(!tick);
        window->PortraitCheck->click();
        QCOMPARE(window->PortraitCheck->isChecked(), tick);
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(stored(), after);
        QCOMPARE(stored(Other), QStringList{"Face=1"});
    }

    // With no selection, a click in either direction only warns.
    void portraitWithoutSelection_data() {
        QTest::addColumn<bool>("checkedBefore");
        QTest::newRow("ticking") << false;
        QTest::newRow("clearing") << true;
    }
    // The sheet is parented on the window. The box keeps its toggled state, and the table is
    // untouched.
    void portraitWithoutSelection() {
        QFETCH(bool, checkedBefore);
        storePicture(QStringLiteral("Face"), 1, pngOf(picture(2, 2)));
        ImageWindow *window = open();
        window->PortraitCheck->setChecked(checkedBefore);
        Dialogs::ScriptedScope dialogs;
        window->PortraitCheck->click();
        QCOMPARE(dialogs->texts(), QStringList{SelectFirst});
        QCOMPARE(dialogs->requests().first().kind, Dialogs::Request::MessageSheet);
        QCOMPARE(dialogs->requests().first().parent.data(), window);
        QCOMPARE(window->PortraitCheck->isChecked(), !checkedBefore);
        QCOMPARE(stored(), QStringList{"Face=1"});
    }

    // The trigger aborts any update that would leave a row titled Map. Ticking Map needs that
    // update, so the whole change, including clearing Face, must be rolled back.
    void refusedPortraitChangesNothing() {
        storePicture(QStringLiteral("Face"), 1, pngOf(picture(2, 2)));
        storePicture(QStringLiteral("Map"), 0, pngOf(picture(2, 2)));
        exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Images WHEN NEW.Title = 'Map' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        ImageWindow *window = open();
        selectTitle(window, QStringLiteral("Map"));
        Dialogs::ScriptedScope dialogs;
        window->PortraitCheck->click();
        QCOMPARE(dialogs->requests().size(), 1);
        QVERIFY(dialogs->texts().first().startsWith(QStringLiteral("Database Error: ")));
        QVERIFY(dialogs->texts().first().endsWith(QStringLiteral("refused\n\n") + QmTest::AddedPartCause));
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(stored(), QStringList({"Face=1", "Map=0"}));
        // After the failure the box shows Map's stored flag of 0 again.
        QVERIFY(!window->PortraitCheck->isChecked());
    }

    // Deletes the selected row only, and changes only this window's list.
    void deletingTheSelectedPicture() {
        storePicture(QStringLiteral("Bran's sword"), 1, pngOf(picture(2, 2)));
        storePicture(QStringLiteral("Map"), 0, pngOf(picture(2, 2)));
        ImageWindow *window = open();
        ImageWindow *second = open();
        Dialogs::ScriptedScope dialogs;
        // Without a selection the button does nothing and asks nothing.
        window->DeleteButton->click(); // no selection: nothing
        QCOMPARE(stored().size(), 2);
        selectTitle(window, QStringLiteral("Bran's sword"));
        window->DeleteButton->click();
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(stored(), QStringList{"Map=0"});
        QCOMPARE(listed(window), QStringList{"Map"});
        QCOMPARE(selectedRows(window), 0);
        // The second window on the same character keeps its own list, which still shows the
        // deleted title.
        QCOMPARE(listed(second), QStringList({"Bran's sword", "Map"}));
        QVERIFY(dialogs->requests().isEmpty());
    }

    // Each row names a format Qt can read. GIF comes out as 1 × 1 because writePicture writes its
    // own fixed GIF.
    void addingAPictureFile_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("size");
        QTest::newRow("png") << "Bran's map.png" << QByteArray("PNG") << QSize(12, 7);
        QTest::newRow("jpeg") << "photo.jpg" << QByteArray("JPEG") << QSize(12, 7);
        QTest::newRow("gif") << "anim.gif" << QByteArray("GIF") << QSize(1, 1);
        QTest::newRow("tiff") << "scan.tiff" << QByteArray("TIFF") << QSize(12, 7);
    }
    void addingAPictureFile() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        // Fails with the format's name if this Qt build has no reader for it.
        QVERIFY2(QImageReader::supportedImageFormats().contains(format.toLower()), format.constData());
        const QString path = writePicture(fileName, picture(12, 7), format.constData());
        ImageWindow *window = open();
        Dialogs::ScriptedScope dialogs;
        // The queued path answers the open-file dialog.
        dialogs->queue(path);
        window->AddButton->click();
        QCOMPARE(dialogs->requests().size(), 1);
        QCOMPARE(dialogs->requests().first().kind, Dialogs::Request::OpenFile);
        QCOMPARE(dialogs->requests().first().fileTypes, ImageTypesFilter());
        QVERIFY(!characterDB().inTransaction());
        // The title is the file's name, with portrait 0. The new row is listed but left
        // unselected.
        QCOMPARE(stored(), QStringList{fileName + "=0"});
        QCOMPARE(listed(window), QStringList{fileName});
        QCOMPARE(selectedRows(window), 0);
        QByteArray data = storedData(fileName);
        QBuffer buffer(&data);
        QImageReader reader(&buffer);
        // Whatever the file's format, the stored bytes are read back as PNG.
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.read().size(), size);
    }

    // A PNG file keeps its bytes exactly, also over a stored title; what
    // the other pictures are stored as is the test above.
    void aPngFileIsStoredAsItIs_data() {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("new title") << false;
        QTest::newRow("stored title") << true;
    }
    // Compression 9 plus a text chunk give bytes unlike pngOf's. The check after writing proves
    // this, so re-encoding the file would change what is stored.
    void aPngFileIsStoredAsItIs() {
        QFETCH(bool, overwrite);
        if (overwrite)
            storePicture(QStringLiteral("Map.png"), 1, pngOf(picture(2, 2)));
        QImage image = picture(12, 7, qRgb(1, 2, 3));
        image.setText(QStringLiteral("Comment"), QStringLiteral("drawn elsewhere"));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "PNG");
        writer.setCompression(9);
        QVERIFY(writer.write(image));
        QVERIFY(bytes != pngOf(image));
        ImageWindow *window = open();
        // writeText puts the exact bytes on disk, bypassing Qt's encoder.
        window->StoreAnImageFromFile(writeText(QStringLiteral("Map.png"), bytes));
        // Overwriting a stored title keeps its portrait flag of 1.
        QCOMPARE(stored(), QStringList{overwrite ? "Map.png=1" : "Map.png=0"});
        QCOMPARE(storedData(QStringLiteral("Map.png")), bytes);
    }

    // With no answer queued, the open dialog yields no path, and nothing is stored.
    void cancellingTheOpenDialogStoresNothing() {
        ImageWindow *window = open();
        Dialogs::ScriptedScope dialogs;
        window->AddButton->click();
        QVERIFY(stored().isEmpty());
        QCOMPARE(window->ImageSelector->count(), 0);
    }

    // The bound is the file's length in bytes: 1,000,000 passes silently, and 1,000,001 asks. An
    // empty answer means no question should be asked.
    void largeFilesNeedAgreement_data() {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("answer"); // empty: no question expected
        QTest::addColumn<bool>("kept");
        QTest::newRow("exactly the limit") << qint64(1000000) << QString() << true;
        QTest::newRow("one byte more, yes") << qint64(1000001) << "Yes" << true;
        QTest::newRow("one byte more, no") << qint64(1000001) << "No" << false;
    }
    void largeFilesNeedAgreement() {
        QFETCH(qint64, length);
        QFETCH(QString, answer);
        QFETCH(bool, kept);
        const QString path = paddedPicture(QStringLiteral("big.png"), length);
        ImageWindow *window = open();
        Dialogs::ScriptedScope dialogs;
        // An answer is queued only when a question is expected.
        if (!answer.isEmpty())
            dialogs->queue(answer);
        window->StoreAnImageFromFile(path);
        if (answer.isEmpty()) {
            QVERIFY(dialogs->requests().isEmpty());
        } else {
            QCOMPARE(dialogs->requests().size(), 1);
            const Dialogs::Request &question = dialogs->requests().first();
            QCOMPARE(question.kind, Dialogs::Request::Confirm);
            QCOMPARE(question.text, LargeQuestion);
            QCOMPARE(question.explanation, QStringLiteral("If you don't save, your changes will be lost. "));
            QCOMPARE(question.buttons, QStringList({"Yes", "No"}));
            QCOMPARE(question.icon, Dialogs::Icon::Caution);
            QCOMPARE(question.parent.data(), window);
        }
        QCOMPARE(stored(), kept ? QStringList{"big.png=0"} : QStringList());
        QCOMPARE(window->ImageSelector->count(), kept ? 1 : 0);
    }

    // Past the bound, or not an ordinary file: refused by name before a
    // byte is read (the sparse file could not be read in the test's time,
    // the pipe would never answer), whether added or dropped.
    void filesThatMayNotBeReadAreRefused_data() {
        // All rows use the one path "big.png" as a sparse file, a pipe or a folder. The message
        // names the file, not its full path.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<QString>("message");
        const QString tooLarge =
            QStringLiteral("The file \"big.png\" is larger than 256 MiB and was not read.");
        QTest::newRow("past the bound") << "sparse" << false << tooLarge;
        QTest::newRow("past the bound, dropped") << "sparse" << true << tooLarge;
        QTest::newRow("a pipe") << "pipe" << false
                                << QStringLiteral("\"big.png\" is not an ordinary file and was not read.");
        QTest::newRow("a folder, dropped")
            << "folder" << true << QStringLiteral("\"big.png\" is not an ordinary file and was not read.");
    }
    void filesThatMayNotBeReadAreRefused() {
        QFETCH(QString, kind);
        QFETCH(bool, dropped);
        QFETCH(QString, message);
        const QString path = QDir(folder()).filePath(QStringLiteral("big.png"));
        // Clears whatever an earlier row left at the path, file or folder alike.
        QFile::remove(path);
        QDir(path).removeRecursively();
        if (kind == QLatin1String("sparse")) {
            QFile file(path);
            // Resizing to 2⁴⁰ bytes (1 TiB) makes a sparse file past the 256 MiB bound without
            // taking that much disk.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 40));
        } else if (kind == QLatin1String("pipe")) {
            // A named pipe: reading it would block with no writer, so it must be refused by its
            // kind alone.
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else {
            QVERIFY(QDir().mkpath(path));
        }
        ImageWindow *window = open();
        Dialogs::ScriptedScope dialogs;
        if (dropped) {
            QMimeData drag;
            drag.setUrls({QUrl::fromLocalFile(path)});
            // Calls the list's drop handler directly, with the file's URL.
            window->ImageSelector_DropObject(&drag);
        } else {
            dialogs->queue(path);
            window->AddButton->click();
        }
        QCOMPARE(dialogs->messages(true), QStringList{message});
        // When the file is added, an open-file request comes first, so the refusal is the last
        // request.
        QCOMPARE(dialogs->requests().last().kind, Dialogs::Request::MessageSheet);
        QCOMPARE(dialogs->requests().last().parent.data(), window);
        QVERIFY(stored().isEmpty());
        QVERIFY(!characterDB().inTransaction());
        // Removed so later tests and runs do not meet the 1 TiB file or the pipe.
        QFile::remove(path);
        QDir(path).removeRecursively();
    }

    // A file whose name matches a stored title replaces that row's data. It keeps the row's flag
    // and place, and the selection stays.
    void storingAStoredTitleOverwritesIt() {
        storePicture(QStringLiteral("Map.png"), 1, pngOf(picture(2, 2)));
        ImageWindow *window = open();
        selectTitle(window, QStringLiteral("Map.png"));
        window->StoreAnImageFromFile(writePicture(QStringLiteral("Map.png"), picture(9, 9), "PNG"));
        QCOMPARE(stored(), QStringList{"Map.png=1"});
        QCOMPARE(QImage::fromData(storedData(QStringLiteral("Map.png"))).size(), QSize(9, 9));
        QCOMPARE(listed(window), QStringList{"Map.png"});
        QCOMPARE(selectedRows(window), 1);
        // Letter case makes another title.
        window->StoreAnImageFromFile(writePicture(QStringLiteral("map.png"), picture(3, 3), "PNG"));
        QCOMPARE(stored(), QStringList({"Map.png=1", "map.png=0"}));
    }

    // Undecodable bytes raise one sheet per file. Over an existing title, the stored 2 × 2 picture
    // is kept.
    void unreadableFileStoresNothing() {
        storePicture(QStringLiteral("Map.png"), 0, pngOf(picture(2, 2)));
        ImageWindow *window = open();
        Dialogs::ScriptedScope dialogs;
        for (const QString &fileName : {QStringLiteral("Map.png"), QStringLiteral("new.jpg")})
            window->StoreAnImageFromFile(writeText(fileName, "not a picture"));
        QCOMPARE(dialogs->requests().size(), 2);
        QCOMPARE(dialogs->requests().first().kind, Dialogs::Request::MessageSheet);
        QVERIFY(
            dialogs->texts().first().contains(QStringLiteral("\"Map.png\" could not be read as a picture")));
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(stored(), QStringList{"Map.png=0"});
        QCOMPARE(QImage::fromData(storedData(QStringLiteral("Map.png"))).size(), QSize(2, 2));

        // A picture larger than the reader takes says so, with its size.
        dialogs->clear();
        // The header describes 5,800 × 5,800, past the reader's limit, so the message gives the
        // size and says nothing was stored.
        window->StoreAnImageFromFile(
            writeText(QStringLiteral("huge map.png"), QmTest::blankPng(5800, 5800, 8, 2)));
        QCOMPARE(dialogs->messages(), QStringList{QStringLiteral("The file \"huge map.png\" is ") +
                                                  LargerThanTaken + QStringLiteral(" Nothing was stored.")});
        QCOMPARE(stored(), QStringList{"Map.png=0"});
    }

    // The trigger aborts every insert. The error comes as a message box, and the transaction is
    // closed.
    void refusedInsertIsRolledBack() {
        exec(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON Images BEGIN SELECT RAISE(ABORT, 'no'); END"));
        ImageWindow *window = open();
        Dialogs::ScriptedScope dialogs;
        window->StoreAnImageFromFile(writePicture(QStringLiteral("a.png"), picture(2, 2), "PNG"));
        QCOMPARE(kinds(*dialogs), QList{Dialogs::Request::MessageBox});
        QVERIFY(dialogs->texts().first().startsWith(QStringLiteral("Database Error: ")));
        QVERIFY(!characterDB().inTransaction());
        QVERIFY(stored().isEmpty());
        QCOMPARE(window->ImageSelector->count(), 0);
    }

    // A dropped picture's title is the character's name plus a number. Another character's "1"
    // does not count.
    void droppedPicturesGetNumberedTitles() {
        storePicture(QStringLiteral("Bran O'Brien 1"), 0, pngOf(picture(2, 2)), Other); // other character
        ImageWindow *window = open();
        Dialogs::ScriptedScope dialogs;
        for (int i = 0; i < 3; ++i)
            window->SaveDroppedPicture(picture(4, 4));
        QCOMPARE(listed(window), QStringList({Name + " 1", Name + " 2", Name + " 3"}));
        selectTitle(window, Name + " 2");
        window->DeleteButton_Action();
        // After "2" is deleted, the next drop takes 2 again rather than 4. Rowid order then reads
        // 1, 3, 2.
        window->SaveDroppedPicture(picture(4, 4));
        QCOMPARE(stored(), QStringList({Name + " 1=0", Name + " 3=0", Name + " 2=0"}));
        QVERIFY(dialogs->requests().isEmpty());
    }

    void largeDroppedPictureNeedsAgreement_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("rows");
        QTest::newRow("yes") << "Yes" << 1;
        QTest::newRow("no") << "No" << 0;
    }
    // A dropped picture has no file length, and its PNG encoding of over a million bytes triggers
    // the question.
    void largeDroppedPictureNeedsAgreement() {
        QFETCH(QString, answer);
        QFETCH(int, rows);
        const QImage noisy = noisyPicture();
        QVERIFY(pngOf(noisy).size() > ImageWindow::LargePictureBytes);
        ImageWindow *window = open();
        Dialogs::ScriptedScope dialogs;
        dialogs->queue(answer);
        window->SaveDroppedPicture(noisy);
        QCOMPARE(dialogs->texts(), QStringList{LargeQuestion});
        QCOMPARE(stored().size(), rows);
    }

    void smallFileWithLargeEncodingNeedsNoQuestion() {
        // A JPEG under the limit whose PNG encoding is over it: the file's
        // own length counts.
        const QString path = writePicture(QStringLiteral("noise.jpg"), noisyPicture(), "JPEG");
        // The file on disk must be under the bound for the test to mean anything.
        QVERIFY(QFileInfo(path).size() <= ImageWindow::LargePictureBytes);
        ImageWindow *window = open();
        Dialogs::ScriptedScope dialogs;
        window->StoreAnImageFromFile(path);
        QVERIFY(dialogs->requests().isEmpty());
        QCOMPARE(stored(), QStringList{"noise.jpg=0"});
    }

    // Four entries: a PNG, a text file, a remote URL and a GIF with an upper-case suffix. The two
    // unaccepted entries together raise one message, and the accepted files are stored in drop
    // order.
    void droppingFiles() {
        const QList<QUrl> urls{
            QUrl::fromLocalFile(writePicture(QStringLiteral("one.png"), picture(2, 2), "PNG")),
            QUrl::fromLocalFile(writeText(QStringLiteral("notes.txt"), "text")),
            QUrl(QStringLiteral("https://example.org/x.png")),
            QUrl::fromLocalFile(writePicture(QStringLiteral("two.GIF"), picture(2, 2), "GIF"))};
        QMimeData drag;
        drag.setUrls(urls);
        ImageWindow *window = open();
        Dialogs::ScriptedScope dialogs;
        window->ImageSelector_DropObject(&drag);
        QCOMPARE(dialogs->texts(), QStringList{NotAccepted});
        QCOMPARE(dialogs->requests().first().parent.data(), window);
        QCOMPARE(stored(), QStringList({"one.png=0", "two.GIF=0"}));
    }

    // When a drag carries both image data and a file, the image is stored under a numbered title
    // and the file is ignored.
    void aDroppedPictureWinsOverItsFile() {
        QMimeData drag;
        drag.setImageData(picture(5, 5));
        drag.setUrls({QUrl::fromLocalFile(writePicture(QStringLiteral("file.png"), picture(2, 2), "PNG"))});
        ImageWindow *window = open();
        window->PreviewCanvas_DropObject(&drag);
        QCOMPARE(stored(), QStringList{Name + " 1=0"});
    }

    // Sends real drag-enter and drop events to the list's viewport or the canvas. A text file is
    // refused already at drag-enter.
    void dropsReachTheListAndThePreview_data() {
        QTest::addColumn<bool>("onList");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("picture file on the list") << true << false << "a.jpeg" << true;
        QTest::newRow("picture file on the preview") << false << false << "b.tif" << true;
        QTest::newRow("picture on the preview") << false << true << "" << true;
        QTest::newRow("text file on the list") << true << false << "c.txt" << false;
        QTest::newRow("text file on the preview") << false << false << "c.txt" << false;
    }
    void dropsReachTheListAndThePreview() {
        QFETCH(bool, onList);
        QFETCH(bool, picture);
        QFETCH(QString, fileName);
        QFETCH(bool, accepted);
        QMimeData drag;
        if (picture)
            drag.setImageData(::picture(3, 3));
        else
            drag.setUrls({QUrl::fromLocalFile(fileName.endsWith(".txt")
                                                  ? writeText(fileName, "text")
                                                  : writePicture(fileName, ::picture(3, 3), nullptr))});
        ImageWindow *window = open();
        QWidget *target = onList ? window->ImageSelector->viewport() : window->PreviewCanvas;
        // Both targets must accept drops for the events to reach their handlers.
        QVERIFY(target->acceptDrops());
        Dialogs::ScriptedScope dialogs;
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &drag, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        // A refused drag never gets a drop.
        if (!accepted)
            return;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &drag, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
        // Polls while running the event loop, so a store that finishes after the event returns is
        // still seen. HangGuardMs bounds the wait.
        QTRY_COMPARE_WITH_TIMEOUT(stored().size(), 1, QmTest::HangGuardMs);
        QCOMPARE(stored().first(), (picture ? Name + " 1" : fileName) + "=0");
    }

    // With this window in front, Close, Enter Data, Journal and Character Sheet are enabled. The
    // Images item stays disabled, and dispatching it reports that it was not handled.
    void menuItemsServed() {
        ImageWindow *window = open();
        ChooserMenuBar *bar = ChooserMenuBar::instance();
        bar->pinFrontWindow(window);
        bar->updateEnabling();
        for (const char *item : {"FileClose", "FileEnterData", "FileJournal", "FileCharacterSheet"})
            QVERIFY2(bar->item(QString::fromLatin1(item))->isEnabled(), item);
        QVERIFY(!bar->item(QStringLiteral("FileImages"))->isEnabled());
        QVERIFY(!bar->dispatch(QStringLiteral("FileImages")));
    }

    // The openers are replaced with recorders. The data-entry one returns true, after which the
    // window's game system becomes Generic, and later calls carry that value.
    void fileMenuOpensTheOtherWindows() {
        QList<QPair<QString, CharacterIdentity>> calls;
        QWidget *caller = nullptr;
        CharacterWindows::setDataEntryOpener([&](QWidget *from, const CharacterIdentity &who) {
            calls.append({QStringLiteral("entry"), who});
            caller = from;
            return true; // the user took the generic template
        });
        CharacterWindows::setJournalOpener([&](const CharacterIdentity &who) {
            calls.append({QStringLiteral("journal"), who});
        });
        CharacterWindows::setSheetOpener([&](QWidget *from, const CharacterIdentity &who) {
            calls.append({QStringLiteral("sheet"), who});
            caller = from;
        });
        ImageWindow *window = open();
        ChooserMenuBar *bar = ChooserMenuBar::instance();
        bar->pinFrontWindow(window);

        QVERIFY(bar->dispatch(QStringLiteral("FileJournal")));
        QVERIFY(bar->dispatch(QStringLiteral("FileJournal")));
        QVERIFY(bar->dispatch(QStringLiteral("FileEnterData")));
        // The data-entry and sheet openers receive this window as the widget they are called from.
        QCOMPARE(caller, window);
        QVERIFY(bar->dispatch(QStringLiteral("FileCharacterSheet")));
        QCOMPARE(caller, window);
        QVERIFY(bar->dispatch(QStringLiteral("FileJournal")));

        QStringList seen;
        for (const auto &[kind, who] : calls) {
            QCOMPARE(who.chname, Name);
            QCOMPARE(who.campaign, Campaign);
            QCOMPARE(who.chtype, QStringLiteral("Wizard"));
            seen.append(kind + QLatin1Char(':') + who.gamesystem);
        }
        // The first two journal calls and the entry call carry Dragons. The sheet and the last
        // journal call, both made after the entry opener returned true, carry Generic.
        QCOMPARE(seen, QStringList({"journal:Dragons", "journal:Dragons", "entry:Dragons", "sheet:Generic",
                                    "journal:Generic"}));
        QCOMPARE(window->gamesystem(), QStringLiteral("Generic"));
    }

    // FileClose closes only the front window. Its deletion is deferred, so posted deferred deletes
    // are run before the QPointer is checked.
    void closeWindowClosesOnlyThisWindow() {
        ImageWindow *window = open();
        QPointer<ImageWindow> other = open();
        QPointer<ImageWindow> closing = window;
        ChooserMenuBar::instance()->pinFrontWindow(window);
        QVERIFY(ChooserMenuBar::instance()->dispatch(QStringLiteral("FileClose")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(closing.isNull());
        QVERIFY(other && other->isVisible());
    }
};

QM_TEST_MAIN(ImageWindowTest)
#include "tst_imagewindow.moc"
