// The chooser's selection and its form stay on one character: while another
// program holds the database, after another program's changes, and through
// the user's typing; every command acts on the character the list shows chosen.
#include "chooser/ChooserWindow.h"
#include "chooser/NewEntryWindow.h"
#include "core/CharacterWindows.h"
#include "core/Dialogs.h"
#include "model/store/CharacterDB.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTabWidget>

namespace {

// Each character's type is its hidden identity: "t:<name>@<campaign>". The
// campaign page shows no campaign beside its rows; the type tells it.
QString identity(const CharacterKey &who) {
    return QStringLiteral("t:") + who.name + QLatin1Char('@') + who.campaign;
}

CharacterKey keyOfIdentity(const QString &type) {
    const qsizetype at = type.indexOf(QLatin1Char('@'));
    return {.name = type.mid(2, at - 2), .campaign = type.mid(at + 1)};
}

QString shown(const CharacterKey &who) {
    return who.name + QStringLiteral(", ") + who.campaign;
}

void addCharacter(const CharacterKey &who) {
    QmTest::run(QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign, CharacterType, GameSystem, "
                               "CreationDate, ModifiedDate) VALUES (?1, ?2, ?3, 'Generic', "
                               "'2020-01-02 03:04:05', '2020-01-02 03:04:05')"),
                {who.name, who.campaign, identity(who)});
}

void removeCharacter(const CharacterKey &who) {
    QmTest::run(QStringLiteral("DELETE FROM CoreData WHERE CharacterName = ?1 AND Campaign = ?2"),
                {who.name, who.campaign});
}

QStringList storedIdentities() {
    QStringList all;
    auto rs = characterDB().select(QStringLiteral("SELECT CharacterType FROM CoreData"));
    for (; rs && !rs->eof(); rs->moveNext())
        all << rs->text(QStringLiteral("CharacterType"));
    all.sort();
    return all;
}

} // namespace

class TestSelection : public QObject {
    Q_OBJECT

    QPointer<ChooserWindow> w;
    std::unique_ptr<Dialogs::ScriptedScope> dialogs;
    QList<CharacterIdentity> opened; // by the sheet and image openers

    Dialogs::ScriptedDialogs &script() { return **dialogs; }

    ChooserListBox *shownList() const {
        return w->TabPanel1->currentIndex() == 1 ? w->CampListbox : w->ChListBox;
    }
    // The hidden identity of a row: the type column of either list.
    CharacterKey rowIdentity(const ChooserListBox *list, int row) const {
        return keyOfIdentity(list->cell(row, list == w->CampListbox ? 1 : 2));
    }
    CharacterKey form() const {
        return {.name = w->CNameField->text(), .campaign = w->CampaignField->text()};
    }
    int rowOf(const ChooserListBox *list, const CharacterKey &who) const {
        for (int row = 0; row < list->rowCount(); ++row)
            if (rowIdentity(list, row).name == who.name && rowIdentity(list, row).campaign == who.campaign)
                return row;
        return -1;
    }
    void click(ChooserListBox *list, int row) {
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }

    // The list shown selects the form's character or nothing, and the
    // campaign page lists only the campaign its pop-up names.
    void verifyTogether(const char *step) {
        const ChooserListBox *list = shownList();
        const int row = list->selectedRow();
        if (row >= 0) {
            const CharacterKey selected = rowIdentity(list, row);
            QVERIFY2(selected.name == form().name && selected.campaign == form().campaign,
                     qPrintable(QStringLiteral("%1: %2 selected, the form shows %3")
                                    .arg(QLatin1String(step), shown(selected), shown(form()))));
        }
        if (list == w->CampListbox)
            for (int r = 0; r < list->rowCount(); ++r)
                QVERIFY2(rowIdentity(list, r).campaign == w->CampaignPopup->currentText() &&
                             w->CampaignPopup->currentIndex() >= 0,
                         qPrintable(QStringLiteral("%1: %2 listed under \"%3\"")
                                        .arg(QLatin1String(step), shown(rowIdentity(list, r)),
                                             w->CampaignPopup->currentText())));
    }

private slots:
    void init() {
        QmTest::useFreshDatabase();
        QmTest::run(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Generic', "
                                   "'<gsystem name=\"Generic\"/>')"));
        dialogs = std::make_unique<Dialogs::ScriptedScope>();
        opened.clear();
        CharacterWindows::setSheetOpener([this](QWidget *, const CharacterIdentity &who) { opened << who; });
        CharacterWindows::setImageOpener([this](const CharacterIdentity &who) { opened << who; });
    }
    void cleanup() {
        delete w;
        CharacterWindows::setSheetOpener({});
        CharacterWindows::setImageOpener({});
        dialogs.reset();
    }

    // Another program holds the file while the user chooses a character:
    // the message names it and says why; the list goes back to the character
    // the form still shows, and every command acts on that one. Once the
    // lock is gone, the same choice shows it.
    void choiceUnderALock_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("kiraShown"); // before the choice
        QTest::newRow("click") << "click" << true;
        QTest::newRow("click, nothing shown yet") << "click" << false;
        QTest::newRow("arrow key") << "key" << true;
        QTest::newRow("click on the campaign page") << "campaign" << true;
    }
    void choiceUnderALock() {
        QFETCH(QString, how);
        QFETCH(bool, kiraShown);
        const CharacterKey kira{.name = QStringLiteral("Kira"), .campaign = QStringLiteral("Bajor")};
        const CharacterKey odo{.name = QStringLiteral("Odo"), .campaign = QStringLiteral("Bajor")};
        for (const CharacterKey &who :
             {kira, odo, CharacterKey{.name = QStringLiteral("Odo"), .campaign = QStringLiteral("Next")}})
            addCharacter(who);
        w = ChooserWindow::instance();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, QmTest::HangGuardMs));
        if (kiraShown)
            click(w->ChListBox, rowOf(w->ChListBox, kira));
        if (how == QStringLiteral("campaign"))
            w->TabPanel1->setCurrentIndex(1);
        ChooserListBox *list = shownList();
        const int kiraRow = rowOf(list, kira), odoRow = rowOf(list, odo);
        QCOMPARE(list->selectedRow(), kiraShown ? kiraRow : -1);
        QVERIFY(script().requests().isEmpty());
        int selectedWhenTold = -2; // the list is back before the message shows
        script().onRequest = [&](const Dialogs::Request &) { selectedWhenTold = list->selectedRow(); };
        {
            QmTest::OtherConnection other(characterDB().databaseFile(), QStringLiteral("BEGIN EXCLUSIVE;"));
            QVERIFY2(other.ok(), qPrintable(other.error()));
            if (how == QStringLiteral("key")) {
                QCOMPARE(odoRow, kiraRow + 1);
                list->setFocus();
                QTest::keyClick(list, Qt::Key_Down);
            } else {
                click(list, odoRow);
            }
            QCOMPARE(
                script().texts(),
                QStringList{QStringLiteral("Could not read the Odo, Bajor record in CoreData.") +
                            (kiraShown ? QStringLiteral(" The form still shows Kira, Bajor.") : QString()) +
                            QStringLiteral("\n\nDatabase Error: 5\n\ndatabase is locked\n\n") +
                            QmTest::InUseCause});
            QCOMPARE(selectedWhenTold, kiraShown ? kiraRow : -1);
            QCOMPARE(list->selectedRow(), kiraShown ? kiraRow : -1);
            QCOMPARE(form().name, kiraShown ? kira.name : QString());
            QCOMPARE(w->CTypeField->text(), kiraShown ? identity(kira) : QString());
            verifyTogether("under the lock");
        }
        // The lock gone, View and Images act on the character shown chosen.
        script().onRequest = {};
        script().clear();
        w->ViewButton->click();
        w->ImagesButton->click();
        if (kiraShown) {
            QCOMPARE(opened.size(), 2);
            for (const CharacterIdentity &who : std::as_const(opened))
                QCOMPARE(shown(who.key()), shown(kira));
        } else {
            QVERIFY(opened.isEmpty());
            QCOMPARE(script().texts(), QStringList{QStringLiteral(
                                           "You need to at least have a name for the character first.")});
        }
        click(list, odoRow);
        QCOMPARE(list->selectedRow(), odoRow);
        QCOMPARE(w->CTypeField->text(), identity(odo));
    }

    // Choosing another campaign under the lock leaves the pop-up on the
    // campaign whose characters are listed, so Delete removes the one the
    // row stands for, never a namesake of the campaign chosen.
    void campaignChoiceUnderALock() {
        const CharacterKey bajorOdo{.name = QStringLiteral("Odo"), .campaign = QStringLiteral("Bajor")};
        const CharacterKey nextOdo{.name = QStringLiteral("Odo"), .campaign = QStringLiteral("Next")};
        addCharacter(bajorOdo);
        addCharacter(nextOdo);
        w = ChooserWindow::instance();
        w->CNameField->setText(bajorOdo.name);
        w->CampaignField->setText(bajorOdo.campaign);
        w->TabPanel1->setCurrentIndex(1);
        QCOMPARE(w->CampaignPopup->currentText(), bajorOdo.campaign);
        QCOMPARE(w->CampListbox->selectedRow(), 0);
        {
            QmTest::OtherConnection other(characterDB().databaseFile(), QStringLiteral("BEGIN EXCLUSIVE;"));
            QVERIFY2(other.ok(), qPrintable(other.error()));
            w->CampaignPopup->setCurrentIndex(w->CampaignPopup->findText(nextOdo.campaign));
            QCOMPARE(
                script().texts(),
                QStringList{QStringLiteral("Could not list the characters of the campaign Next.\n\nDatabase "
                                           "Error: 5\n\ndatabase is locked\n\n") +
                            QmTest::InUseCause});
            QCOMPARE(w->CampaignPopup->currentText(), bajorOdo.campaign);
            verifyTogether("campaign refused");
            // Showing the page again under the lock keeps it as it was.
            w->TabPanel1->setCurrentIndex(0);
            w->TabPanel1->setCurrentIndex(1);
            QVERIFY(script().texts().last().startsWith(QStringLiteral("Could not list the campaigns.\n\n")));
            QCOMPARE(w->CampaignPopup->currentText(), bajorOdo.campaign);
            verifyTogether("page shown again");
        }
        script().queue(QStringLiteral("Yes"));
        w->DeleteButton->click();
        QCOMPARE(storedIdentities(), QStringList{identity(nextOdo)});
    }

    // Back on Search All after choosing on the campaign page a character the
    // list does not hold, no row stays selected: Delete would remove the one
    // still selected there while the form shows another.
    void searchAllPageKeepsNoOtherCharacterSelected() {
        const CharacterKey kira{.name = QStringLiteral("Kira"), .campaign = QStringLiteral("Bajor")};
        const CharacterKey odo{.name = QStringLiteral("Odo"), .campaign = QStringLiteral("Bajor")};
        addCharacter(kira);
        addCharacter(odo);
        w = ChooserWindow::instance();
        w->SearchField->setText(kira.name);
        w->ChListBox->setSelectedRow(0);
        w->TabPanel1->setCurrentIndex(1);
        w->FilterTheListbox(); // as a group import does: by the search, Kira alone
        w->CampListbox->setSelectedRow(rowOf(w->CampListbox, odo));
        QCOMPARE(shown(form()), shown(odo));
        w->TabPanel1->setCurrentIndex(0);
        QCOMPARE(w->ChListBox->rowCount(), 1);
        QCOMPARE(w->ChListBox->selectedRow(), -1);
        script().queue(QStringLiteral("Yes"));
        w->DeleteButton->click();
        QCOMPARE(script().texts().last(), QStringLiteral("Nothing was selected. No character was deleted."));
        QCOMPARE(storedIdentities(), (QStringList{identity(kira), identity(odo)}));
    }

    // Generated: random steps of a user (clicks, arrow keys, searches,
    // filters, pages, campaigns, typing in the form, New Entry, Images,
    // Delete) among another program's deletions and additions and spells in
    // which the database refuses every statement (as under a lock, without
    // its two seconds' wait). After every step the list shown and the form
    // are on one character, and Images and Delete act on the character
    // whose hidden identity the selected row carries.
    void stepsKeepSelectionAndFormTogether_data() {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 8; ++seed)
            QTest::addRow("seed %u", seed) << seed;
    }
    void stepsKeepSelectionAndFormTogether() {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        const QStringList names{"Ann", "Bo", "Cy"};
        const QStringList campaigns{"North", "South", ""};
        const auto anyKey = [&] {
            return CharacterKey{.name = names[random.bounded(int(names.size()))],
                                .campaign = campaigns[random.bounded(int(campaigns.size()))]};
        };
        QStringList truth; // the stored characters' identities, sorted
        const auto stored = [&](const CharacterKey &who) { return truth.contains(identity(who)); };
        const auto add = [&](const CharacterKey &who) {
            addCharacter(who);
            truth << identity(who);
            truth.sort();
        };
        for (int i = 0; i < 4; ++i)
            if (const CharacterKey who = anyKey(); !stored(who))
                add(who);
        w = ChooserWindow::instance();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, QmTest::HangGuardMs));
        bool refusing = false;
        const auto refuse = [&](bool on) {
            refusing = on;
            characterDB().setFaultPoint(on ? QRegularExpression(QStringLiteral(".")) : QRegularExpression());
        };

        for (int step = 0; step < 400 && !QTest::currentTestFailed(); ++step) {
            script().clear();
            opened.clear();
            ChooserListBox *list = shownList();
            const bool campaignPage = list == w->CampListbox;
            const CharacterKey formBefore = form();
            const QString typeBefore = w->CTypeField->text();
            const int selectedBefore = list->selectedRow();
            const CharacterKey chosenBefore =
                selectedBefore >= 0 ? rowIdentity(list, selectedBefore) : CharacterKey{};
            QString what;
            switch (random.bounded(13)) {
            case 0:
            case 1:
                if (list->rowCount() > 0) {
                    what = QStringLiteral("click");
                    click(list, random.bounded(list->rowCount()));
                }
                break;
            case 2:
                what = QStringLiteral("arrow key");
                list->setFocus();
                QTest::keyClick(list, random.bounded(2) ? Qt::Key_Down : Qt::Key_Up);
                break;
            case 3:
                if (!campaignPage) {
                    what = QStringLiteral("search");
                    const QStringList texts{"", "n", "o", "x", "th"};
                    w->SearchField->setText(texts[random.bounded(int(texts.size()))]);
                } else if (w->CampaignPopup->count() > 0) {
                    what = QStringLiteral("campaign");
                    w->CampaignPopup->setCurrentIndex(random.bounded(w->CampaignPopup->count()));
                }
                break;
            case 4:
                if (!campaignPage) {
                    what = QStringLiteral("filter");
                    const QList<QRadioButton *> filters{w->CharNameButton, w->CampaignButton,
                                                        w->CharTypeButton, w->GameSystemButton};
                    filters[random.bounded(4)]->setChecked(true);
                }
                break;
            case 5:
                what = QStringLiteral("page");
                w->TabPanel1->setCurrentIndex(campaignPage ? 0 : 1);
                break;
            case 6:
                what = QStringLiteral("refusal");
                refuse(!refusing);
                break;
            case 7:
                if (!refusing) {
                    // Another program adds or removes a character; the lists
                    // learn of it at their next refill.
                    what = QStringLiteral("another program");
                    if (const CharacterKey who = anyKey(); stored(who)) {
                        removeCharacter(who);
                        truth.removeOne(identity(who));
                    } else {
                        add(who);
                    }
                }
                break;
            case 8: {
                what = QStringLiteral("typing");
                QLineEdit *field = random.bounded(2) ? w->CNameField : w->CampaignField;
                field->setFocus();
                if (random.bounded(2) && !field->text().isEmpty())
                    QTest::keyClick(field, Qt::Key_Backspace);
                else
                    QTest::keyClicks(field, QString(QChar(u'a' + random.bounded(3))));
                break;
            }
            case 9:
                what = QStringLiteral("new entry");
                w->NewButton->click();
                for (NewEntryWindow *dialog : w->findChildren<NewEntryWindow *>())
                    if (dialog->isVisible())
                        dialog->CancelButton->click();
                break;
            case 10:
                what = QStringLiteral("refill by another window");
                w->FilterTheListbox();
                break;
            case 11:
                what = QStringLiteral("images");
                w->ImagesButton->click();
                if (!form().name.isEmpty()) {
                    QCOMPARE(opened.size(), 1);
                    QCOMPARE(shown(opened.first().key()), shown(form()));
                }
                break;
            case 12:
                what = QStringLiteral("delete");
                script().queue(QStringLiteral("Yes"));
                w->DeleteButton->click();
                if (refusing)
                    break;
                if (selectedBefore >= 0)
                    truth.removeOne(identity(chosenBefore));
                QVERIFY2(
                    storedIdentities() == truth,
                    qPrintable(QStringLiteral("step %1: delete with %2 selected")
                                   .arg(step)
                                   .arg(selectedBefore >= 0 ? shown(chosenBefore) : QStringLiteral("none"))));
                break;
            }
            if (what.isEmpty())
                continue;
            const QByteArray where = QStringLiteral("step %1 (%2)").arg(step).arg(what).toUtf8();
            // While refused, nothing the user did not type changes the form.
            if (refusing && what != QStringLiteral("typing") && what != QStringLiteral("new entry")) {
                QVERIFY2(form().name == formBefore.name && form().campaign == formBefore.campaign, where);
                QVERIFY2(w->CTypeField->text() == typeBefore, where);
            }
            verifyTogether(where.constData());
            // A row the user moved to that could be read is what the form
            // now shows, its stored type included: the character the row
            // stands for, not a namesake.
            const int selected = list->selectedRow();
            if (!refusing && (what == QStringLiteral("click") || what == QStringLiteral("arrow key")) &&
                selected >= 0 && selected != selectedBefore && stored(rowIdentity(list, selected)) &&
                identity(rowIdentity(list, selected)) != identity(formBefore))
                QVERIFY2(w->CTypeField->text() == identity(rowIdentity(list, selected)), where);
        }
        refuse(false);
        QCOMPARE(storedIdentities(), truth);
    }
};

QM_TEST_MAIN(TestSelection)
#include "tst_selection.moc"
