// Starting a new character through the new-entry dialog.
#include "TransferFixture.h"
#include "chooser/ChooserWindow.h"
#include "chooser/NewEntryWindow.h"
#include "core/Dialogs.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Fixture;

namespace {

// Returns the chooser from ChooserWindow::instance(). Every form field the tests fill or read
// belongs to this window, and each NewEntryWindow is looked up among its children.
ChooserWindow *chooser() {
    return ChooserWindow::instance();
}

// Calls NewEntry on the chooser, then finds the dialog among the chooser's children and takes the
// last one found. It returns null when no NewEntryWindow is a child at all, which
// emptiesTheFormAndListsGameSystems checks with QVERIFY before using the dialog.
NewEntryWindow *openNewEntry() {
    chooser()->NewEntry();
    const QList<NewEntryWindow *> open = chooser()->findChildren<NewEntryWindow *>();
    return open.isEmpty() ? nullptr : open.last();
}

// A dialog deleted with deleteLater only disappears once deferred-delete events are processed.
// Flushing them here lets the QPointer show whether the dialog was destroyed. A dialog that is
// only hidden still returns false.
bool closedAndGone(QPointer<NewEntryWindow> &dialog) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dialog.isNull();
}

// Collects the entries in display order, so a comparison also checks their order. The systems
// inserted as Zeta and then Alpha must come back as Alpha, Zeta.
QStringList items(const QComboBox *box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

} // namespace

class NewEntryTest : public QObject {
    Q_OBJECT

private slots:
    // Each test starts from a fresh database holding two game-system definitions, inserted as Zeta
    // before Alpha. The dialog's list order then shows sorting rather than insertion order.
    void init() {
        QmTest::useFreshDatabase();
        exec(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Zeta', '<gsystem/>'), "
                            "('Alpha', '<gsystem/>')"));
    }
    // Deletes every dialog still parented to the chooser, including one left behind by a failed
    // check. The next test's openNewEntry then cannot pick up a stale dialog.
    void cleanup() {
        for (NewEntryWindow *dialog : chooser()->findChildren<NewEntryWindow *>())
            delete dialog;
    }

    // All six form fields of the chooser are filled before the dialog opens, so the loop below
    // shows that opening it cleared each of them. No pop-up row is preselected here because the
    // fresh database holds only Alpha and Zeta.
    void emptiesTheFormAndListsGameSystems() {
        chooser()->CNameField->setText(Name);
        chooser()->CampaignField->setText(Campaign);
        chooser()->CTypeField->setText(QStringLiteral("Fighter"));
        chooser()->SystemField->setCurrentText(QStringLiteral("Generic"));
        chooser()->DateCreated->setText(QStringLiteral("Created today"));
        chooser()->DateModified->setText(QStringLiteral("Modified today"));
        NewEntryWindow *dialog = openNewEntry();
        QVERIFY(dialog);
        // The values are read only after NewEntry ran, so an empty string in every one means the
        // form was cleared by opening the dialog.
        for (const QString &text : {chooser()->CNameField->text(), chooser()->CampaignField->text(),
                                    chooser()->CTypeField->text(), chooser()->SystemField->currentText(),
                                    chooser()->DateCreated->text(), chooser()->DateModified->text()})
            QCOMPARE(text, QString());

        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->cw.data(), chooser());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("New Entry"));
        // The sizes and positions are fixed pixels: any change to the dialog's layout must update
        // the size here and the rectangles below.
        QCOMPARE(dialog->size(), QSize(409, 207));
        QCOMPARE(items(dialog->GameSystemPopup), QStringList({"Alpha", "Zeta"}));
        QCOMPARE(dialog->GameSystemPopup->currentIndex(), -1);
        QVERIFY(dialog->SaveButton->isDefault());

        // The four captions share one object name, left edge and size. Only their top edge
        // differs, and tops gives those edges in caption order.
        QCOMPARE(dialog->Label1.size(), 4);
        const QStringList captions{"Name", "Campaign", "Type", "Game System"};
        const int tops[] = {39, 70, 104, 136};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(dialog->Label1[i]->objectName(), QStringLiteral("Label1"));
            QCOMPARE(dialog->Label1[i]->text(), captions[i]);
            QCOMPARE(dialog->Label1[i]->geometry(), QRect(32, tops[i], 115, 20));
        }
        const QList<QPair<QWidget *, QRect>> places{
            {dialog->GroupBox1, {20, 14, 369, 86}},         {dialog->NameField, {159, 38, 220, 22}},
            {dialog->CampaignField, {159, 70, 220, 22}},    {dialog->CharacterTypeField, {159, 103, 220, 22}},
            {dialog->GameSystemPopup, {159, 135, 220, 20}}, {dialog->SaveButton, {299, 167, 80, 20}},
            {dialog->CancelButton, {207, 167, 80, 20}}};
        for (const auto &[control, place] : places)
            QCOMPARE(control->geometry(), place);
    }

    // With the systems sorted, pop-up row 0 is Alpha and row 1 is Zeta. stored is split on '|'
    // into five fields. A last field of "new" means the creation date must equal the modification
    // date; anything else is the exact creation date expected.
    void saveStoresThroughTheForm_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("campaign");
        QTest::addColumn<int>("system"); // row of the pop-up; -1 none
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored"); // name|campaign|system|type|created, "" when nothing
        QTest::newRow("new character") << "Bryn"
                                       << "Blue Sea" << 0 << ""
                                       << "Bryn|Blue Sea|Alpha|Rogue|new";
        QTest::newRow("no game system, empty campaign") << "Bryn"
                                                        << "" << -1 << ""
                                                        << "Bryn|||Rogue|new";
        // storeCore stores the fixture's character under Name and Campaign. Saving the same pair
        // must update that row: it keeps OldDate as its creation date while its modification date
        // changes.
        QTest::newRow("stored pair overwritten")
            << Name << Campaign << 1 << "" << Name + "|" + Campaign + "|Zeta|Rogue|" + OldDate;
        // An empty name gives the warning and stores nothing. The dialog still closes, and the
        // typed values end up in the chooser's form.
        QTest::newRow("empty name") << ""
                                    << "Blue Sea" << 1 << "You must supply at least a character name."
                                    << "";
    }
    void saveStoresThroughTheForm() {
        QFETCH(QString, name);
        QFETCH(QString, campaign);
        QFETCH(int, system);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        storeCore();
        QPointer<NewEntryWindow> dialog = openNewEntry();
        dialog->NameField->setText(name);
        dialog->CampaignField->setText(campaign);
        dialog->CharacterTypeField->setText(QStringLiteral("Rogue"));
        dialog->GameSystemPopup->setCurrentIndex(system);
        // Messages raised during the save are collected by this scope and compared below through
        // texts().
        Dialogs::ScriptedScope dialogs;
        dialog->SaveButton->click();
        // Every row, including the refused empty name, must leave the dialog deleted after the
        // click.
        QVERIFY(closedAndGone(dialog));
        QCOMPARE(dialogs->texts(), message.isEmpty() ? QStringList() : QStringList{message});

        // A row matches unless it is the fixture's character with its modification date still at
        // OldDate. So one row means one save happened: either a new character, or the fixture's
        // character updated.
        auto rows =
            characterDB().select(QStringLiteral("SELECT * FROM CoreData WHERE NOT (CharacterName = ?1 AND "
                                                "Campaign = ?2 AND ModifiedDate = ?3)"),
                                 {Name, Campaign, OldDate});
        if (stored.isEmpty()) {
            QCOMPARE(rows->recordCount(), 0);
            // The typed values wait in the form, to be completed there.
            QCOMPARE(chooser()->CampaignField->text(), campaign);
            QCOMPARE(chooser()->CTypeField->text(), QStringLiteral("Rogue"));
            // Row 1 of the pop-up is Zeta, so the chooser's system field follows the choice made
            // in the dialog.
            QCOMPARE(chooser()->SystemField->currentText(), QStringLiteral("Zeta"));
            return;
        }
        QCOMPARE(rows->recordCount(), 1);
        const QStringList expected = stored.split(QLatin1Char('|'));
        QCOMPARE(rows->text(QStringLiteral("CharacterName")), expected[0]);
        QCOMPARE(rows->text(QStringLiteral("Campaign")), expected[1]);
        QCOMPARE(rows->text(QStringLiteral("GameSystem")), expected[2]);
        QCOMPARE(rows->text(QStringLiteral("CharacterType")), expected[3]);
        if (expected[4] == QStringLiteral("new"))
            QCOMPARE(rows->text(QStringLiteral("CreationDate")), rows->text(QStringLiteral("ModifiedDate")));
        else
            QCOMPARE(rows->text(QStringLiteral("CreationDate")), expected[4]);
    }

    // The shipped system stands chosen when it exists; saving without a
    // choice stores it, never an empty game system.
    void genericChosenWhenItExists_data() {
        QTest::addColumn<bool>("withGeneric");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("with Generic") << true << "Generic";
        QTest::newRow("without Generic") << false << "";
    }
    // Generic is added before the dialog opens, as the preselection is made when the dialog fills
    // its list. Saving without touching the pop-up stores exactly the preselected text in both
    // rows.
    void genericChosenWhenItExists() {
        QFETCH(bool, withGeneric);
        QFETCH(QString, chosen);
        if (withGeneric)
            exec(QStringLiteral(
                "INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Generic', '<gsystem/>')"));
        QPointer<NewEntryWindow> dialog = openNewEntry();
        QCOMPARE(dialog->GameSystemPopup->currentText(), chosen);
        dialog->NameField->setText(QStringLiteral("Bryn"));
        dialog->SaveButton->click();
        QVERIFY(closedAndGone(dialog));
        auto rows =
            characterDB().select(QStringLiteral("SELECT GameSystem FROM CoreData WHERE CharacterName = ?1"),
                                 {QStringLiteral("Bryn")});
        QCOMPARE(rows->recordCount(), 1);
        QCOMPARE(rows->text(QStringLiteral("GameSystem")), chosen);
    }

    // The name typed in the dialog is never stored. The chooser's name field stays empty, as
    // opening already cleared it. The snapshot is taken after opening, so only the cancel's
    // effects are compared.
    void cancelLeavesTheFormEmpty() {
        chooser()->CNameField->setText(Name);
        QPointer<NewEntryWindow> dialog = openNewEntry();
        dialog->NameField->setText(QStringLiteral("Bryn"));
        const QStringList before = snapshot();
        dialog->CancelButton->click();
        QVERIFY(closedAndGone(dialog));
        QCOMPARE(chooser()->CNameField->text(), QString());
        QCOMPARE(snapshot(), before);
    }

    // The open game-system list takes Escape and closes alone; the next
    // Escape cancels the dialog.
    void escapeClosesTheOpenListFirst() {
        // The dialog is activated and waited for, with HangGuardMs as the upper bound, before its
        // pop-up opens.
        QPointer<NewEntryWindow> dialog = openNewEntry();
        dialog->NameField->setText(QStringLiteral("Bryn"));
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog, QmTest::HangGuardMs));
        dialog->GameSystemPopup->showPopup();
        QWidget *list = QApplication::activePopupWidget();
        QVERIFY(list);
        // Escape goes to the list's own window, not the dialog, so the open pop-up is what
        // receives it.
        QTest::keyClick(list->windowHandle(), Qt::Key_Escape);
        QVERIFY(!QApplication::activePopupWidget());
        // closedAndGone flushes deferred deletes, so false here shows the first Escape did not
        // delete the dialog.
        QVERIFY(!closedAndGone(dialog));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->NameField->text(), QStringLiteral("Bryn"));

        dialog->activateWindow(); // offscreen, the closed list stays the active window
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), dialog.data(), QmTest::HangGuardMs);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        // After the second Escape the dialog may already be deleted or only hidden; either counts
        // as cancelled.
        QVERIFY(!dialog || !dialog->isVisible());
    }
};

QM_TEST_MAIN(NewEntryTest)
#include "tst_newentry.moc"
