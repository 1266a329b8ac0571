// Copying a stored character under a new name or campaign.
#include "TransferFixture.h"
#include "chooser/ChooserWindow.h"
#include "chooser/DuplicateWindow.h"
#include "core/Dialogs.h"
#include "support/PngFixture.h"
#include "support/TestMain.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

using namespace Fixture;

namespace {

// Returns the chooser window from instance(); the helpers and tests read its form fields, its list
// and its open dialogs through it.
ChooserWindow *chooser() {
    return ChooserWindow::instance();
}

// Fills the chooser's name and campaign fields and asks it to duplicate. It then returns the last
// DuplicateWindow child it finds, which the tests take to be the one just opened, or null when
// none is open.
DuplicateWindow *openDuplicate(const QString &name, const QString &campaign) {
    chooser()->CNameField->setText(name);
    chooser()->CampaignField->setText(campaign);
    chooser()->DuplicateCharacter();
    const QList<DuplicateWindow *> open = chooser()->findChildren<DuplicateWindow *>();
    return open.isEmpty() ? nullptr : open.last();
}

// Closed dialogs delete themselves once the event loop gets to it.
bool closedAndGone(QPointer<DuplicateWindow> &dialog) {
    // Delivers pending deferred deletions now, so a dialog that deleted itself on closing is
    // destroyed and the QPointer clears. Without this flush the pointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dialog.isNull();
}

} // namespace

// Tests the duplicate dialog opened from the chooser. They cover its initial fields and layout, a
// full copy across four tables, clicks that write nothing, rollback on failure, and how damaged or
// absent parts and pictures are carried over.
class DuplicateTest : public QObject {
    Q_OBJECT

private slots:
    // Each test starts on a fresh database, so rows stored in one test cannot collide with
    // another's.
    void init() { QmTest::useFreshDatabase(); }
    // Deletes every duplicate dialog a test left open, since refused or failed clicks keep the
    // dialog visible.
    void cleanup() {
        for (DuplicateWindow *dialog : chooser()->findChildren<DuplicateWindow *>())
            delete dialog;
    }

    // Runs once with the stored character's pair and once with both fields empty. The dialog opens
    // even for the empty form, proposing the name " copy".
    void opensForTheFormCharacter_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("campaign");
        QTest::newRow("stored character") << Name << Campaign;
        QTest::newRow("empty form") << ""
                                    << "";
    }
    // Checks the dialog's initial state. It must be non-modal and linked back to the chooser, hold
    // the source pair, and propose the source name plus " copy" with the campaign unchanged.
    void opensForTheFormCharacter() {
        QFETCH(QString, name);
        QFETCH(QString, campaign);
        DuplicateWindow *dialog = openDuplicate(name, campaign);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->cw.data(), chooser());
        QCOMPARE(dialog->chname, name);
        QCOMPARE(dialog->campaign, campaign);
        QCOMPARE(dialog->NewNameField->text(), name + QStringLiteral(" copy"));
        QCOMPARE(dialog->NewCampaignField->text(), campaign);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Duplicate"));
        // The fixed size and the geometries below pin the layout exactly, so moving or resizing
        // any control in the dialog means updating these numbers.
        QCOMPARE(dialog->size(), QSize(451, 125));
        QVERIFY(dialog->DuplicateButton->isDefault());
        const QList<QPair<QWidget *, QRect>> places{{dialog->GroupBox1, {20, 14, 319, 91}},
                                                    {dialog->Label1, {28, 40, 100, 20}},
                                                    {dialog->Label2, {28, 72, 100, 20}},
                                                    {dialog->NewNameField, {140, 39, 150, 22}},
                                                    {dialog->NewCampaignField, {140, 70, 150, 22}},
                                                    {dialog->DuplicateButton, {351, 38, 80, 20}},
                                                    {dialog->CancelButton, {351, 70, 80, 20}}};
        // Each control is unpacked with its expected rectangle, and the first mismatch fails the
        // test.
        for (const auto &[control, place] : places)
            QCOMPARE(control->geometry(), place);
        QCOMPARE(dialog->GroupBox1->title(), QStringLiteral("Enter a New Name"));
        QCOMPARE(dialog->Label1->text(), QStringLiteral("New Name:"));
        QCOMPARE(dialog->Label2->text(), QStringLiteral("Campaign:"));
    }

    // Copies the sample character under a new name and checks every table. CoreData must hold one
    // row carrying the campaign, system, type and sheet preference with fresh dates. The document
    // must be rewritten for the new name, and both pictures and both journals must be present.
    void copiesEveryPart() {
        storeCharacter();
        QPointer<DuplicateWindow> dialog = openDuplicate(Name, Campaign);
        // The quote characters in the new name must survive the copy unchanged in every table.
        const QString newName = QStringLiteral("Bryn 'the Bold'");
        dialog->NewNameField->setText(newName);
        // Collects the texts of messages raised while in scope, so an empty list below means the
        // copy reported nothing.
        Dialogs::ScriptedScope dialogs;
        const QStringList sourceBefore = snapshot();
        dialog->DuplicateButton->click();
        QCOMPARE(dialogs->texts(), QStringList());
        // A successful copy closes the dialog and it is deleted, unlike a refused one, which stays
        // open.
        QVERIFY(closedAndGone(dialog));

        auto core = characterDB().select(QStringLiteral("SELECT * FROM CoreData WHERE CharacterName = ?1"),
                                         {newName});
        QCOMPARE(core->recordCount(), 1);
        QCOMPARE(core->text(QStringLiteral("Campaign")), Campaign);
        QCOMPARE(core->text(QStringLiteral("GameSystem")), QStringLiteral("Generic"));
        QCOMPARE(core->text(QStringLiteral("CharacterType")), QStringLiteral("Fighter"));
        QCOMPARE(core->text(QStringLiteral("PrefChSheet")), QStringLiteral("Compact"));
        // Creation and modification dates are equal and differ from the source's OldDate, so both
        // are set at copy time rather than carried over.
        QCOMPARE(core->text(QStringLiteral("CreationDate")), core->text(QStringLiteral("ModifiedDate")));
        QVERIFY(core->text(QStringLiteral("CreationDate")) != OldDate);

        auto data = characterDB().select(
            QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = ?1"), {newName});
        QCOMPARE(data->recordCount(), 1);
        QCOMPARE(data->text(QStringLiteral("XMLData")), documentText(newName, Campaign));

        auto images = characterDB().select(
            QStringLiteral(
                "SELECT Title, Portrait, ImageData FROM Images WHERE CharacterName = ?1 ORDER BY Title"),
            {newName});
        // Rows come ordered by title: the first, not a portrait, must match picture 1, and the
        // second, Face, is the portrait matching picture 2.
        QCOMPARE(images->recordCount(), 2);
        QCOMPARE(images->field(QStringLiteral("Portrait")).toInt(), 0);
        QVERIFY(samePixels(images->field(QStringLiteral("ImageData")).toByteArray(), picture(1)));
        images->moveNext();
        QCOMPARE(images->text(QStringLiteral("Title")), QStringLiteral("Face"));
        QCOMPARE(images->field(QStringLiteral("Portrait")).toInt(), 1);
        QVERIFY(samePixels(images->field(QStringLiteral("ImageData")).toByteArray(), picture(2)));

        auto journals = characterDB().select(
            QStringLiteral("SELECT Title, XMLData FROM Journals WHERE CharacterName = ?1 ORDER BY Title"),
            {newName});
        // Journals come ordered by title, Deeds before Notes. Each keeps its own text, escaped
        // quotes and final flag.
        QCOMPARE(journals->recordCount(), 2);
        QCOMPARE(journals->text(QStringLiteral("XMLData")),
                 journalText(QStringLiteral("Deeds"), QStringLiteral("Slew a \"dragon\""), false));
        journals->moveNext();
        QCOMPARE(journals->text(QStringLiteral("XMLData")),
                 journalText(QStringLiteral("Notes"), QStringLiteral("Hello"), true));

        // The source is untouched and the list shows both.
        QStringList sourceAfter;
        // Drops snapshot rows containing the new name, so what remains must equal the source rows
        // from before the click. The chooser list must then show both characters.
        for (const QString &row : snapshot())
            if (!row.contains(newName))
                sourceAfter.append(row);
        QCOMPARE(sourceAfter, sourceBefore);
        QCOMPARE(chooser()->ChListBox->rowCount(), 2);
    }

    // Each row gives a source, a new pair and the one expected message, or empty when the click
    // should be silently ignored.
    void ignoredOrRefused_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("newCampaign");
        QTest::addColumn<QString>("message"); // empty: none
        // An empty new name, or a pair equal to the source, is ignored without a message.
        QTest::newRow("empty name") << Name << ""
                                    << "Elsewhere"
                                    << "";
        QTest::newRow("unchanged pair") << Name << Name << Campaign << "";
        // A pair already stored, as "Taken" is by the test, is refused with a message.
        QTest::newRow("pair taken") << Name << "Taken" << Campaign
                                    << "This character and campaign already exists. Please choose another.";
        // A source not in CoreData fails when its core record is looked up.
        QTest::newRow("source not stored")
            << "Ghost"
            << "Ghost 2" << Campaign << "Could not access core record for Ghost, Red \"Hills\".";
        // The empty form proposes " copy", which is not empty and differs from the source. The
        // click therefore goes on to look up the empty source and reports ", ." for its blank name
        // and campaign.
        QTest::newRow("empty form") << ""
                                    << " copy"
                                    << ""
                                    << "Could not access core record for , .";
    }
    // Stores the sample and a second core row named Taken, then opens the dialog for the source,
    // with no campaign when the source is empty. After the click the dialog must stay open, the
    // typed name must be kept and the database must be unchanged.
    void ignoredOrRefused() {
        QFETCH(QString, source);
        QFETCH(QString, newName);
        QFETCH(QString, newCampaign);
        QFETCH(QString, message);
        storeCharacter();
        storeCore(QStringLiteral("Taken"), Campaign);
        DuplicateWindow *dialog = openDuplicate(source, source.isEmpty() ? QString() : Campaign);
        dialog->NewNameField->setText(newName);
        dialog->NewCampaignField->setText(newCampaign);
        const QStringList before = snapshot();
        Dialogs::ScriptedScope dialogs;
        dialog->DuplicateButton->click();
        QCOMPARE(dialogs->texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->NewNameField->text(), newName);
        QCOMPARE(snapshot(), before);
    }

    // A failure anywhere in the copy leaves nothing of it behind.
    void failureLeavesNothing_data() {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("message");
        // The expected text is a regular expression: a numbered database error, the word refused,
        // then QmTest's cause, escaped so it matches literally.
        const QString refused = QStringLiteral("^Database Error: \\d+\n\nrefused\n\n") +
                                QRegularExpression::escape(QmTest::AddedPartCause) + QLatin1Char('$');
        // Each of these rows makes inserts into one table refused, so a different step of the copy
        // fails each time.
        QTest::newRow("core data") << "CoreData" << refused;
        QTest::newRow("document") << "CharacterData" << refused;
        QTest::newRow("pictures") << "Images" << refused;
        QTest::newRow("journals") << "Journals" << refused;
        // The last row instead leaves the stored document cut off, so reading it fails with an XML
        // error.
        QTest::newRow("unreadable document") << ""
                                             << "^XML error \\d+: .+";
    }
    // Exactly one message must match, the dialog must stay open and no transaction may remain.
    // Every table must equal its earlier snapshot, so the copy is undone wherever it failed.
    void failureLeavesNothing() {
        QFETCH(QString, breakage);
        QFETCH(QString, message);
        storeCharacter();
        if (breakage.isEmpty())
            exec(QStringLiteral("UPDATE CharacterData SET XMLData = '<character><name>'"));
        else
            refuse(QStringLiteral("INSERT"), breakage);
        DuplicateWindow *dialog = openDuplicate(Name, Campaign);
        const QStringList before = snapshot();
        Dialogs::ScriptedScope dialogs;
        dialog->DuplicateButton->click();
        const QStringList told = dialogs->texts();
        QCOMPARE(told.size(), 1);
        QVERIFY2(QRegularExpression(message).match(told.first()).hasMatch(), qPrintable(told.first()));
        QVERIFY(dialog->isVisible());
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(snapshot(), before);
        QCOMPARE(count(QStringLiteral("CoreData"), Name + QStringLiteral(" copy"), Campaign), 0);
    }

    // What the source lacks or holds unreadable is copied as it stands.
    void incompleteSourceIsCopiedAsItStands() {
        // Cuts the document down to a type element and replaces the Camp picture with bytes that
        // are not an image, then copies to the Blue Sea campaign.
        storeCharacter();
        exec(QStringLiteral(
            "UPDATE CharacterData SET XMLData = '<character><type>Fighter</type></character>'"));
        exec(QStringLiteral("UPDATE Images SET ImageData = ?1 WHERE Title = 'Camp'"),
             {QByteArray("no picture")});
        DuplicateWindow *dialog = openDuplicate(Name, Campaign);
        dialog->NewCampaignField->setText(QStringLiteral("Blue Sea"));
        Dialogs::ScriptedScope dialogs;
        dialog->DuplicateButton->click();
        // Two messages report the name and campaign elements that could not be updated, yet the
        // copy still proceeds.
        QCOMPARE(
            dialogs->texts(),
            QStringList({"Could not update the \"name\" element of the XML Data for the character.",
                         "Could not update the \"campaign\" element of the XML Data for the character."}));
        const QString copy = Name + QStringLiteral(" copy");
        const QString blue = QStringLiteral("Blue Sea");
        auto data = characterDB().select(
            QStringLiteral("SELECT XMLData FROM CharacterData WHERE Campaign = ?1"), {blue});
        // Parsing and printing the stored text compares the document's content rather than its
        // exact bytes. It shows the document was written without the elements it lacked.
        QCOMPARE(XmlDocument::parse(data->text(QStringLiteral("XMLData"))).root().toString(),
                 QStringLiteral("<character><type>Fighter</type></character>"));
        auto camp = characterDB().select(
            QStringLiteral("SELECT ImageData FROM Images WHERE Campaign = ?1 AND Title = 'Camp'"), {blue});
        // The unreadable picture bytes are copied unchanged.
        QCOMPARE(camp->field(QStringLiteral("ImageData")).toByteArray(), QByteArray("no picture"));
        QCOMPARE(count(QStringLiteral("Journals"), copy, blue), 2);
    }

    // A stored PNG is copied byte for byte, without decoding; a picture of
    // another type is stored as PNG, as every picture is.
    void picturesCopied_data() {
        // Each row gives stored picture bytes and whether the copy must equal them exactly.
        // Otherwise the copy only needs the same pixels as a PNG.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("asStored");
        // A 40 by 30 gradient whose pixels all differ in colour. For example, pixel (10, 5) is
        // qRgb(60, 40, 50).
        QImage wide(40, 30, QImage::Format_RGB32);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                wide.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 256));
        // Encodes the gradient into memory in the given format and quality.
        const auto encoded = [&](const char *format, int quality) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            wide.save(&buffer, format, quality);
            return bytes;
        };
        // Compressed harder than the program writes: written again, its
        // bytes would differ.
        QTest::newRow("PNG") << encoded("PNG", 0) << true;
        // The image window keeps it as it is, though its pixel data runs a
        // byte past its rows: a stored picture is not judged again.
        QTest::newRow("PNG with a byte too many")
            << QmTest::pngFile(QmTest::pngHeader(2, 2, 8, 0) +
                               QmTest::pngChunk("IDAT", QmTest::zlibStream(QByteArray("\0\1\2\0\3\4\0", 7))))
            << true;
        // JPEG bytes are not kept as stored; the copy is checked by pixels only.
        QTest::newRow("JPEG") << encoded("JPEG", -1) << false;
    }
    void picturesCopied() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, asStored);
        // Re-encoding the stored bytes as PNG must give different bytes. Otherwise an exact-match
        // pass could not tell copying from re-encoding.
        QVERIFY(png(QImage::fromData(stored)) != stored);
        storeCharacter();
        exec(QStringLiteral("UPDATE Images SET ImageData = ?1 WHERE Title = 'Camp'"), {stored});
        DuplicateWindow *dialog = openDuplicate(Name, Campaign);
        Dialogs::ScriptedScope dialogs;
        dialog->DuplicateButton->click();
        QCOMPARE(dialogs->texts(), QStringList());
        auto camp = characterDB().select(
            QStringLiteral("SELECT ImageData FROM Images WHERE CharacterName = ?1 AND Title = 'Camp'"),
            {Name + QStringLiteral(" copy")});
        const QByteArray copied = camp->field(QStringLiteral("ImageData")).toByteArray();
        // Every copied picture must begin with the PNG signature, whether or not it was
        // re-encoded.
        QVERIFY(copied.startsWith("\x89PNG"));
        if (asStored)
            QCOMPARE(copied, stored);
        else
            QVERIFY(samePixels(copied, QImage::fromData(stored)));
    }

    // With no CharacterData row, the copy raises no message and writes the core row, both pictures
    // and both journals, but no document.
    void sourceWithoutDocumentGivesCopyWithoutOne() {
        storeCharacter();
        exec(QStringLiteral("DELETE FROM CharacterData"));
        DuplicateWindow *dialog = openDuplicate(Name, Campaign);
        Dialogs::ScriptedScope dialogs;
        dialog->DuplicateButton->click();
        QCOMPARE(dialogs->texts(), QStringList());
        const QString copy = Name + QStringLiteral(" copy");
        QCOMPARE(count(QStringLiteral("CoreData"), copy, Campaign), 1);
        QCOMPARE(count(QStringLiteral("CharacterData"), copy, Campaign), 0);
        QCOMPARE(count(QStringLiteral("Images"), copy, Campaign), 2);
        QCOMPARE(count(QStringLiteral("Journals"), copy, Campaign), 2);
    }

    // Cancel closes and deletes the dialog and leaves every table as it was.
    void cancelWritesNothing() {
        storeCharacter();
        QPointer<DuplicateWindow> dialog = openDuplicate(Name, Campaign);
        const QStringList before = snapshot();
        dialog->CancelButton->click();
        QVERIFY(closedAndGone(dialog));
        QCOMPARE(snapshot(), before);
    }
};

QM_TEST_MAIN(DuplicateTest)
#include "tst_duplicate.moc"
