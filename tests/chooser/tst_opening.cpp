/*
 * Tests how the chooser window starts its four character windows: data entry, sheet, journal and
 * image. init replaces the openers in CharacterWindows with lambdas that record each request as a
 * Call. Each test can then check which opener was asked, over which window and for which identity,
 * without any real window appearing. The form is set through fillForm, and the save that precedes
 * an opening is checked with storedCount and storedSystem. Messages come from a scripted dialog
 * scope created in each init, and cleanup deletes the chooser and empties all four openers again.
 */
#include "chooser/ChooserWindow.h"
#include "core/CharacterWindows.h"
#include "core/Dialogs.h"
#include "model/store/CharacterDB.h"
#include "sheet/ChSheetWindow.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Runs test SQL through QmTest::run against the fresh database that init set up.
void run(const QString &sql, const QVariantList &params = {}) {
    QmTest::run(sql, params);
}

QString storedSystem(const QString &name) {
    auto rs = characterDB().select(QStringLiteral("SELECT GameSystem FROM CoreData WHERE CharacterName = ?1"),
                                   {name});
    return rs && !rs->eof() ? rs->text(QStringLiteral("GameSystem")) : QStringLiteral("<none>");
}

// Counts all CoreData rows. A failed query returns -1, so it can never pass as an expected 0 or 1.
int storedCount() {
    auto rs = characterDB().select(QStringLiteral("SELECT count(*) AS n FROM CoreData"));
    return rs ? rs->field(QStringLiteral("n")).toInt() : -1;
}

// What a registered opener was asked to open.
struct Call {
    QString kind; // "entry", "sheet", "journal", "image"
    // Only the entry and sheet openers receive the window they open over; the journal and image
    // lambdas record null here.
    QWidget *caller = nullptr;
    CharacterIdentity who;
};

// Text that only the image opener reports for an empty name; the other three openers do nothing
// and say nothing.
const QString kNoName = QStringLiteral("You need to at least have a name for the character first.");

} // namespace

class TestOpening : public QObject {
    Q_OBJECT

    QPointer<ChooserWindow> w;
    // Recreated in each init, so messages() and script() see only what the current test triggered.
    // Both dereference it and need init to have run.
    std::unique_ptr<Dialogs::ScriptedScope> dialogs;
    QList<Call> calls;
    // Value returned by the recording data entry opener, telling the chooser whether the character
    // was switched to the generic definition. init resets it to false.
    bool switchToGeneric = false;

    Dialogs::ScriptedDialogs &script() { return **dialogs; }

    // The default campaign, type and system are the values formChecksAndSave compares against in
    // the recorded identity.
    void fillForm(const QString &name, const QString &campaign = QStringLiteral("Bajor"),
                  const QString &type = QStringLiteral("Major"),
                  const QString &system = QStringLiteral("Fate")) {
        w->CNameField->setText(name);
        w->CampaignField->setText(campaign);
        w->CTypeField->setText(type);
        w->SystemField->setCurrentText(system);
    }

    // Runs one of the four openers by its operation's name.
    void open(const QString &opener) {
        if (opener == QLatin1String("EnterData"))
            w->EnterData();
        else if (opener == QLatin1String("OpenJournals"))
            w->OpenJournals();
        else if (opener == QLatin1String("OpenImages"))
            w->OpenImages();
        else if (opener == QLatin1String("ShowCharacterSheet"))
            w->ShowCharacterSheet();
        else
            QFAIL(qPrintable(opener));
    }

    QStringList messages() const { return (*dialogs)->texts(); }

private slots:
    // A Generic definition exists in every test. The data entry lambda records its call and
    // returns switchToGeneric; the other three only record.
    void init() {
        QmTest::useFreshDatabase();
        run(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Generic', '<gsystem "
                           "name=\"Generic\"/>')"));
        dialogs = std::make_unique<Dialogs::ScriptedScope>();
        calls.clear();
        switchToGeneric = false;
        CharacterWindows::setDataEntryOpener([this](QWidget *caller, const CharacterIdentity &who) {
            calls << Call{QStringLiteral("entry"), caller, who};
            return switchToGeneric;
        });
        CharacterWindows::setSheetOpener([this](QWidget *caller, const CharacterIdentity &who) {
            calls << Call{QStringLiteral("sheet"), caller, who};
        });
        CharacterWindows::setJournalOpener([this](const CharacterIdentity &who) {
            calls << Call{QStringLiteral("journal"), nullptr, who};
        });
        CharacterWindows::setImageOpener([this](const CharacterIdentity &who) {
            calls << Call{QStringLiteral("image"), nullptr, who};
        });
        // w is a QPointer and becomes null if the chooser is deleted. cleanup deletes it, and the
        // next init asks instance() again.
        w = ChooserWindow::instance();
    }
    void cleanup() {
        delete w;
        CharacterWindows::setDataEntryOpener({});
        CharacterWindows::setSheetOpener({});
        CharacterWindows::setJournalOpener({});
        CharacterWindows::setImageOpener({});
        // Clears the window that the menu rows of triggers pin, so the deleted chooser is not left
        // pinned for the next test.
        ChooserMenuBar::instance()->pinFrontWindow(nullptr);
        dialogs.reset();
    }

    // Empty name: three openers do nothing at all, the image opener says
    // why. Any other name (blanks too) opens; all but the image window
    // store the form's character first.
    void formChecksAndSave_data() {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");    // empty: nothing opened
        QTest::addColumn<bool>("stored");     // the form's character in CoreData afterwards
        QTest::addColumn<QString>("message"); // empty: none
        const struct {
            const char *opener, *kind;
            bool saves;
        } openers[] = {{"EnterData", "entry", true},
                       {"ShowCharacterSheet", "sheet", true},
                       {"OpenJournals", "journal", true},
                       {"OpenImages", "image", false}};
        for (const auto &o : openers) {
            // images is true only for OpenImages, the one opener that neither saves nor stays
            // silent on an empty name. Its empty-name row expects kNoName and no call, and its
            // Kira row expects an image call with nothing stored.
            const bool images = !o.saves;
            QTest::addRow("%s, empty name", o.opener)
                << o.opener << QString() << QString() << false << (images ? kNoName : QString());
            QTest::addRow("%s, new character", o.opener)
                << o.opener << QStringLiteral("Kira") << o.kind << o.saves << QString();
            // A single space counts as a name: it opens and, except for images, stores just like
            // "Kira".
            QTest::addRow("%s, blank name", o.opener)
                << o.opener << QStringLiteral(" ") << o.kind << o.saves << QString();
        }
    }
    void formChecksAndSave() {
        QFETCH(QString, opener);
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, stored);
        QFETCH(QString, message);
        fillForm(name);
        open(opener);

        QCOMPARE(messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(storedCount(), stored ? 1 : 0);
        // The saved character must also appear in the chooser's list box, found by findRow with
        // the name and campaign Bajor.
        QCOMPARE(w->ChListBox->findRow(name, 1, QStringLiteral("Bajor")) >= 0, stored);
        if (kind.isEmpty()) {
            QVERIFY(calls.isEmpty());
            return;
        }
        QCOMPARE(calls.size(), 1);
        const Call &c = calls.first();
        QCOMPARE(c.kind, kind);
        // Only entry and sheet calls carry the chooser as caller. For journal and image the
        // expected caller is null.
        const bool overChooser = kind == QLatin1String("entry") || kind == QLatin1String("sheet");
        QCOMPARE(c.caller, overChooser ? static_cast<QWidget *>(w.data()) : nullptr);
        QCOMPARE(c.who.chname, name);
        QCOMPARE(c.who.campaign, QStringLiteral("Bajor"));
        QCOMPARE(c.who.chtype, QStringLiteral("Major"));
        QCOMPARE(c.who.gamesystem, QStringLiteral("Fate"));
    }

    // A stored character whose form differs: the opener gets the form as saved.
    void opensWithTheSavedForm() {
        // Odo is stored as Minor and Generic, while the form then says Constable and Changeling.
        // OpenJournals must save over that row instead of adding a second one, and must pass the
        // saved values on.
        run(QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign, CharacterType, GameSystem, "
                           "CreationDate, ModifiedDate) VALUES ('Odo', 'DS9', 'Minor', 'Generic', "
                           "'2020-01-02 03:04:05', '2020-01-02 03:04:05')"));
        fillForm(QStringLiteral("Odo"), QStringLiteral("DS9"), QStringLiteral("Constable"),
                 QStringLiteral("Changeling"));
        w->OpenJournals();
        QCOMPARE(storedCount(), 1);
        QCOMPARE(storedSystem(QStringLiteral("Odo")), QStringLiteral("Changeling"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].who.chtype, QStringLiteral("Constable"));
        QCOMPARE(calls[0].who.gamesystem, QStringLiteral("Changeling"));
    }

    // The data entry opener's switch to the generic definition reaches the
    // form, but not the stored row until the next save.
    void genericFallback_data() {
        QTest::addColumn<bool>("switched");
        QTest::addColumn<QString>("formSystem");
        QTest::newRow("switched") << true << QStringLiteral("Generic");
        QTest::newRow("kept") << false << QStringLiteral("Fate");
    }
    void genericFallback() {
        QFETCH(bool, switched);
        QFETCH(QString, formSystem);
        switchToGeneric = switched;
        fillForm(QStringLiteral("Kira"));
        w->EnterData();
        QCOMPARE(w->SystemField->currentText(), formSystem);
        // The save happens before the opener is called, so the row keeps Fate even when the
        // opener's answer changes the form afterwards.
        QCOMPARE(storedSystem(QStringLiteral("Kira")), QStringLiteral("Fate"));
        w->SaveCoreData();
        QCOMPARE(storedSystem(QStringLiteral("Kira")), formSystem);
    }

    // A save that the database refuses is reported, and the window still opens.
    void failedSaveStillOpens() {
        // A SQLite trigger aborts every insert into CoreData with RAISE(ABORT), so the save fails
        // inside the database itself.
        run(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON CoreData BEGIN SELECT RAISE(ABORT, "
                           "'refused'); END"));
        fillForm(QStringLiteral("Kira"));
        w->ShowCharacterSheet();
        QCOMPARE(storedCount(), 0);
        // The failed save produces exactly one request, a database error, and the sheet opener is
        // still called once.
        QCOMPARE(script().requests().size(), 1);
        QVERIFY(script().requests()[0].text.startsWith(QStringLiteral("Database Error: ")));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].kind, QStringLiteral("sheet"));
    }

    // Another program holding the database: the save before the opening
    // tells it once, by its cause, and no window is opened, since it could
    // read nothing either.
    void lockedDatabaseToldOnce_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("View") << "ViewButton";
        QTest::newRow("Enter Data") << "EnterDataButton";
        QTest::newRow("Journals") << "JournalsButton";
    }
    void lockedDatabaseToldOnce() {
        QFETCH(QString, button);
        // Kira is stored and selected before the lock, so each button acts on an existing
        // character.
        run(QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign, CharacterType, GameSystem, "
                           "CreationDate, ModifiedDate) VALUES ('Kira', 'Bajor', 'Major', 'Fate', "
                           "'2020-01-02 03:04:05', '2020-01-02 03:04:05')"));
        w->FilterTheListbox();
        w->ChListBox->setSelectedRow(0);
        // The real sheet opener, whose own read would fail too.
        CharacterWindows::setSheetOpener([this](QWidget *caller, const CharacterIdentity &who) {
            calls << Call{QStringLiteral("sheet"), caller, who};
            ChSheetWindow::OpenForCharacter(caller, who);
        });
        {
            // The exclusive lock lasts only while other exists. The click after this block expects
            // the database to answer again.
            QmTest::OtherConnection other(characterDB().databaseFile(), QStringLiteral("BEGIN EXCLUSIVE;"));
            QVERIFY2(other.ok(), qPrintable(other.error()));
            w->findChild<QPushButton *>(button)->click();
        }
        // The one message joins the database's code and text with QmTest::InUseCause, and it is
        // raised as a message box.
        QCOMPARE(messages(), QStringList{QStringLiteral("Database Error: 5\n\ndatabase is locked\n\n") +
                                         QmTest::InUseCause});
        QCOMPARE(script().requests().first().kind, Dialogs::Request::MessageBox);
        QVERIFY(calls.isEmpty());
        // Once it answers, the same click opens.
        w->findChild<QPushButton *>(button)->click();
        QCOMPARE(calls.size(), 1);
    }

    // Every way of reaching an opener: toolbar, keys and double-click in
    // either list, File menu. Each call opens one more window.
    void triggers_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("kind");
        // An empty kind means no opener may be reached. In key rows the last character is the key
        // typed: "ChListBox key  " types a space, which opens the sheet, while key 5 opens
        // nothing.
        const char *const rows[][2] = {
            {"EnterDataButton", "entry"},        {"JournalsButton", "journal"},
            {"ImagesButton", "image"},           {"ViewButton", "sheet"},
            {"ChListBox key 1", "entry"},        {"ChListBox key 2", "journal"},
            {"ChListBox key 3", "image"},        {"ChListBox key 4", "sheet"},
            {"ChListBox key  ", "sheet"},        {"ChListBox key 5", ""},
            {"CampListbox key 2", "journal"},    {"CampListbox key  ", "sheet"},
            {"ChListBox double-click", "entry"}, {"CampListbox double-click", "entry"},
            {"menu FileEnterData", "entry"},     {"menu FileJournal", "journal"},
            {"menu FileImages", "image"},        {"menu FileCharacterSheet", "sheet"},
        };
        for (const auto &r : rows)
            QTest::newRow(r[0]) << r[0] << r[1];
    }
    void triggers() {
        QFETCH(QString, trigger);
        QFETCH(QString, kind);
        run(QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign, CharacterType, GameSystem, "
                           "CreationDate, ModifiedDate) VALUES ('Kira', 'Bajor', 'Major', 'Fate', "
                           "'2020-01-02 03:04:05', '2020-01-02 03:04:05')"));
        w->FilterTheListbox();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, QmTest::HangGuardMs));
        ChooserListBox *list = w->ChListBox;
        // Campaign rows switch to the second tab and pick the first campaign, then use the
        // campaign list instead of the character list.
        if (trigger.startsWith(QLatin1String("CampListbox"))) {
            w->TabPanel1->setCurrentIndex(1);
            w->CampaignPopup->setCurrentIndex(0);
            list = w->CampListbox;
        }
        list->setSelectedRow(0);
        // Selecting the row fills the form, which every opener then reads.
        QCOMPARE(w->CNameField->text(), QStringLiteral("Kira"));

        if (trigger.contains(QLatin1String(" key "))) {
            // right(1) takes the key to type: a digit from 1 to 5, or a space.
            QTest::keyClicks(list, trigger.right(1));
        } else if (trigger.endsWith(QLatin1String("double-click"))) {
            const QRect cell = list->visualRect(list->model()->index(0, 0));
            // A double-click follows a first click on the same row.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        } else if (trigger.startsWith(QLatin1String("menu "))) {
            // The chooser is pinned as the front window before dispatch. mid(5) drops the "menu "
            // prefix, so "menu FileJournal" dispatches FileJournal.
            ChooserMenuBar::instance()->pinFrontWindow(w);
            QVERIFY(ChooserMenuBar::instance()->dispatch(trigger.mid(5)));
        } else {
            auto *button = w->findChild<QPushButton *>(trigger);
            QVERIFY(button);
            button->click();
        }

        // Key 5 must reach no opener, so nothing is recorded for that row.
        if (kind.isEmpty()) {
            QVERIFY(calls.isEmpty());
            return;
        }
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].kind, kind);
        QCOMPARE(calls[0].who.chname, QStringLiteral("Kira"));
        QCOMPARE(calls[0].who.campaign, QStringLiteral("Bajor"));
        QCOMPARE(storedCount(), 1); // saved again, not stored twice
    }
};

QM_TEST_MAIN(TestOpening)
#include "tst_opening.moc"
