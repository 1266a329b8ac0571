// The journal window: opening, switching, saving and deleting journals, the
// new-journal dialog and the window's menus.
#include "JournalFixture.h"

#include "journal/NewJournalWindow.h"

#include "core/CharacterWindows.h"
#include "core/Dialogs.h"
#include "core/MenuBar.h"
#include "support/TestMain.h"

#include <QAction>
#include <QLineEdit>

using namespace JournalFixture;

// Drives JournalWindow and NewJournalWindow through their own widgets and menu handler, with
// dialogs captured by Dialogs::ScriptedScope so each message can be compared word for word. QtTest
// runs init before and cleanup after every slot, so each test starts on a fresh database and ends
// with no journal window left open.
class JournalWindowTest : public QObject {
    Q_OBJECT

    // What Save and a journal chosen say while no journal is in use and
    // the text area holds text.
    const QString kNotKept = QStringLiteral(
        "Nothing was stored: no journal is in use. To keep this text, make a journal with New first; your "
        "text stays here and goes into the new journal.");
    // What a window whose first read failed says, on opening and on Save.
    static QString unreadText(const QString &error, const QString &cause) {
        // The expected message is the fixed lead, then the database error, then the cause, with a
        // blank line between each part. The character and campaign in the lead are the ones the
        // opened window shows as its title.
        return QStringLiteral("The journals of Ann, North could not be read, so none is shown and nothing "
                              "typed here is stored. Save reads them again.\n\n") +
               error + QStringLiteral("\n\n") + cause;
    }

    // Closes every journal and new-journal window still open, including any left behind by a test
    // that failed partway, so none reaches the next test.
    static void closeAll() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<JournalWindow *>(w) || qobject_cast<NewJournalWindow *>(w))
                w->close();
        // Closing queues the windows for deletion; flushing DeferredDelete now runs those
        // deletions before the next init replaces the database.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    // Every test starts on an empty database holding only the character's core data, built from
    // the fixture's Name and Campaign.
    void init() {
        QmTest::useFreshDatabase();
        QmTest::storeCoreData(Name, Campaign);
    }
    void cleanup() {
        // Unpinned before closing, so the menu bar holds no pointer to a window closeAll is about
        // to delete.
        ChooserMenuBar::instance()->pinFrontWindow(nullptr);
        closeAll();
    }

    // Four rows are stored, but X is stored for another character name and must not be listed, so
    // the menu shows only this character's A, B and C, in the order they were stored.
    void opensWithTheFirstJournalInUse() {
        store(QStringLiteral("A"), QStringLiteral("alpha"));
        store(QStringLiteral("B"), QStringLiteral("beta"));
        store(QStringLiteral("C"), QStringLiteral("gamma"));
        storeRaw(QStringLiteral("X"), journalXml(QStringLiteral("X"), QStringLiteral("other")),
                 QStringLiteral("Bob"));
        // The scope records every dialog the window asks for; an empty request list at the end
        // proves that opening readable journals shows no message.
        Dialogs::ScriptedScope dialogs;
        JournalWindow *w = open();
        QCOMPARE(w->windowTitle(), QStringLiteral("Ann, North"));
        QCOMPARE(menuTitles(w), QStringList({"A", "B", "C"}));
        QCOMPARE(w->JournalPopup->currentIndex(), 0);
        QCOMPARE(w->journalInUse(), QStringLiteral("A"));
        QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("alpha"));
        // Save starts off because nothing has changed since the first journal was loaded.
        QVERIFY(!w->SaveBevel->isEnabled());
        QVERIFY(!w->hasUnsavedText());
        QVERIFY(!w->SearchNextButton->isEnabled());
        QCOMPARE(w->GroupBox1->title(), QStringLiteral("Journal"));
        QCOMPARE(w->gamesystem(), QStringLiteral("Runes"));
        QVERIFY(dialogs->requests().isEmpty());
    }

    void opensThroughTheRegistry() {
        store(QStringLiteral("A"), QStringLiteral("alpha"));
        // The opener is installed only around this one call and removed right after, so no later
        // registry call reaches it.
        CharacterWindows::setJournalOpener(&JournalWindow::OpenForCharacter);
        CharacterWindows::OpenJournals({.chname = Name, .campaign = Campaign});
        CharacterWindows::setJournalOpener({});
        JournalWindow *w = nullptr;
        // OpenJournals hands back no window, so the test finds it among the top-level widgets,
        // keeping the last JournalWindow seen.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *journal = qobject_cast<JournalWindow *>(top))
                w = journal;
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("alpha"));
    }

    // With no journal in use nothing typed can be stored: Save says so and
    // stays offered, and New keeps the text in the journal it makes.
    void characterWithoutJournalsStoresNothing() {
        Dialogs::ScriptedScope dialogs;
        JournalWindow *w = open();
        QCOMPARE(w->JournalPopup->count(), 0);
        QVERIFY(w->journalInUse().isEmpty());
        // With no journal in use, Save starts on; clicking it while the area is empty turns it off
        // without a message.
        QVERIFY(w->SaveBevel->isEnabled());
        // Nothing typed: nothing to say.
        w->SaveBevel->click();
        QVERIFY(!w->SaveBevel->isEnabled());
        QVERIFY(dialogs->requests().isEmpty());
        // Neither arrow nor Delete has anything to act on.
        w->NextJournalButton->click();
        w->PerviousJournalButton->click();
        w->DeleteBevel->click();
        QCOMPARE(w->JournalPopup->count(), 0);

        type(w, QStringLiteral("loose words"));
        // The same refusal is checked first through the Save button and then through the FileSave
        // menu item; clear() at the end of each round lets the next round expect exactly one
        // message.
        for (const bool menu : {false, true}) {
            if (menu)
                QVERIFY(w->HandleMenuItem(QStringLiteral("FileSave")));
            else
                w->SaveBevel->click();
            QCOMPARE(dialogs->texts(), QStringList{kNotKept});
            // The message is parented to the journal window, not shown on its own.
            QCOMPARE(dialogs->requests().first().parent.data(), w);
            QVERIFY(w->SaveBevel->isEnabled());
            QVERIFY(w->hasUnsavedText());
            QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("loose words"));
            QVERIFY(storedTitles().isEmpty());
            dialogs->clear();
        }

        // The loose text goes into the new journal, which is stored, put in use and saved at once,
        // so Save goes off; later edits then save like any journal's.
        makeJournal(w, QStringLiteral("Notes"));
        QVERIFY(dialogs->requests().isEmpty());
        QCOMPARE(storedTitles(), QStringList{"Notes"});
        QCOMPARE(storedText(QStringLiteral("Notes")), QStringLiteral("loose words"));
        QCOMPARE(menuTitles(w), QStringList{"Notes"});
        QCOMPARE(w->journalInUse(), QStringLiteral("Notes"));
        QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("loose words"));
        QVERIFY(!w->SaveBevel->isEnabled());
        type(w, QStringLiteral("!"));
        w->SaveBevel->click();
        QCOMPARE(storedText(QStringLiteral("Notes")), QStringLiteral("loose words!"));
        QVERIFY(dialogs->requests().isEmpty());
    }

    // A window opened while another program held the database says that it
    // read nothing, and Save reads again once the database answers. Text
    // typed meanwhile is never loaded over nor dropped unsaid.
    void openedUnderALockReadsAgainOnSave_data() {
        // Whether A and B exist before the lock is taken, and the text typed while nothing could
        // be read; a null string means nothing is typed.
        QTest::addColumn<bool>("journals"); // A and B stored
        QTest::addColumn<QString>("typed");
        QTest::newRow("journals, nothing typed") << true << QString();
        QTest::newRow("journals, text typed") << true << QStringLiteral("typed meanwhile");
        QTest::newRow("no journal, nothing typed") << false << QString();
        QTest::newRow("no journal, text typed") << false << QStringLiteral("typed meanwhile");
    }
    void openedUnderALockReadsAgainOnSave() {
        QFETCH(bool, journals);
        QFETCH(QString, typed);
        if (journals) {
            store(QStringLiteral("A"), QStringLiteral("alpha"));
            store(QStringLiteral("B"), QStringLiteral("beta"));
        }
        const QStringList before = storedTitles();
        const QString unread =
            unreadText(QStringLiteral("Database Error: 5\n\ndatabase is locked"), QmTest::InUseCause);
        Dialogs::ScriptedScope dialogs;
        // A second connection holds an exclusive lock on the same file before open(), so the
        // window's first read fails. It is held in a unique_ptr so that reset() can release the
        // lock partway through the test.
        auto other = std::make_unique<QmTest::OtherConnection>(characterDB().databaseFile(),
                                                               QStringLiteral("BEGIN EXCLUSIVE;"));
        QVERIFY2(other->ok(), qPrintable(other->error()));
        JournalWindow *w = open();
        QCOMPARE(dialogs->texts(), QStringList{unread});
        QCOMPARE(dialogs->requests().first().parent.data(), w);
        // The placeholders mark the window as not yet read; both must be cleared once a later read
        // succeeds.
        QCOMPARE(w->JournalPopup->placeholderText(), QStringLiteral("Not read"));
        QVERIFY(!w->JournalArea->placeholderText().isEmpty());
        QCOMPARE(w->JournalPopup->count(), 0);
        if (!typed.isEmpty())
            type(w, typed);
        // Still locked: told again, Save stays offered.
        w->SaveBevel->click();
        QCOMPARE(dialogs->texts(), QStringList({unread, unread}));
        QVERIFY(w->SaveBevel->isEnabled());
        // The lock is released, and the unchanged titles show that nothing was written while it
        // was held.
        other.reset();
        QCOMPARE(storedTitles(), before);
        dialogs->clear();

        // This Save reads the journals again; what follows depends on whether text was typed in
        // the meantime.
        w->SaveBevel->click();
        QVERIFY(w->JournalPopup->placeholderText().isEmpty());
        QVERIFY(w->JournalArea->placeholderText().isEmpty());
        QCOMPARE(menuTitles(w), before);
        QCOMPARE(storedTitles(), before);
        if (typed.isEmpty()) {
            // As if opened now: the first journal in use, or none.
            QVERIFY(dialogs->requests().isEmpty());
            QCOMPARE(w->journalInUse(), journals ? QStringLiteral("A") : QString());
            QCOMPARE(w->JournalArea->toPlainText(), journals ? QStringLiteral("alpha") : QString());
            QVERIFY(!w->SaveBevel->isEnabled());
            return;
        }
        // With typed text the list is read but no journal is put in use (index -1), so the text is
        // not replaced; the window says kNotKept and keeps Save on.
        QCOMPARE(dialogs->texts(), QStringList{kNotKept});
        QVERIFY(w->journalInUse().isEmpty());
        QCOMPARE(w->JournalPopup->currentIndex(), -1);
        QCOMPARE(w->JournalArea->toPlainText(), typed);
        QVERIFY(w->SaveBevel->isEnabled());
        if (journals) {
            // Choosing a journal would show it in place of the text: refused.
            w->JournalPopup->setCurrentIndex(1);
            w->NextJournalButton->click();
            QCOMPARE(dialogs->texts(), QStringList({kNotKept, kNotKept, kNotKept}));
            QCOMPARE(w->JournalPopup->currentIndex(), -1);
            QCOMPARE(w->JournalArea->toPlainText(), typed);
            QCOMPARE(storedText(QStringLiteral("A")), QStringLiteral("alpha"));
            QCOMPARE(storedText(QStringLiteral("B")), QStringLiteral("beta"));
        }
        // New keeps the typed text, and the new title is listed after the existing ones: before
        // plus Kept.
        makeJournal(w, QStringLiteral("Kept"));
        QCOMPARE(storedTitles(), before + QStringList{"Kept"});
        QCOMPARE(storedText(QStringLiteral("Kept")), typed);
        QCOMPARE(menuTitles(w), before + QStringList{"Kept"});
        QCOMPARE(w->journalInUse(), QStringLiteral("Kept"));
        QVERIFY(!w->SaveBevel->isEnabled());
        if (journals) {
            // Choosing A afterwards loads it normally, which shows the window has left the state
            // in which it refuses choices.
            w->JournalPopup->setCurrentIndex(0);
            QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("alpha"));
        }
    }

    // Switching journals stores the edited one before loading the next: B is saved on leaving it,
    // without any click on Save.
    void typingSavingAndSwitching() {
        store(QStringLiteral("A"), QStringLiteral("alpha"));
        store(QStringLiteral("B"), QStringLiteral("beta"));
        store(QStringLiteral("C"), QStringLiteral("gamma"));
        JournalWindow *w = open();
        w->JournalPopup->setCurrentIndex(1);
        QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("beta"));
        QVERIFY(!w->SaveBevel->isEnabled());
        type(w, QStringLiteral(" changed"));
        QVERIFY(w->SaveBevel->isEnabled());
        QVERIFY(w->hasUnsavedText());
        w->JournalPopup->setCurrentIndex(2);
        QCOMPARE(storedText(QStringLiteral("B")), QStringLiteral("beta changed"));
        QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("gamma"));
        QCOMPARE(w->journalInUse(), QStringLiteral("C"));
        QVERIFY(!w->SaveBevel->isEnabled());
        type(w, QStringLiteral("!"));
        w->SaveBevel->click();
        QCOMPARE(storedText(QStringLiteral("C")), QStringLiteral("gamma!"));
        QVERIFY(!w->SaveBevel->isEnabled());
        QCOMPARE(storedTitles(), QStringList({"A", "B", "C"}));
    }

    void arrowsWrapAround_data() {
        QTest::addColumn<int>("journals");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("next");
        QTest::addColumn<int>("to");
        // Rows give the number of journals, the starting index, the direction and the expected
        // index. With three journals, Next from 2 wraps to 0 and Previous from 0 wraps to 2; with
        // one journal both arrows stay on 0.
        QTest::newRow("next from last") << 3 << 2 << true << 0;
        QTest::newRow("next in the middle") << 3 << 0 << true << 1;
        QTest::newRow("previous from first") << 3 << 0 << false << 2;
        QTest::newRow("previous in the middle") << 3 << 2 << false << 1;
        QTest::newRow("single, next") << 1 << 0 << true << 0;
        QTest::newRow("single, previous") << 1 << 0 << false << 0;
    }
    void arrowsWrapAround() {
        QFETCH(int, journals);
        QFETCH(int, from);
        QFETCH(bool, next);
        QFETCH(int, to);
        const QStringList titles{"A", "B", "C"};
        for (int k = 0; k < journals; ++k)
            store(titles[k], titles[k].toLower());
        JournalWindow *w = open();
        w->JournalPopup->setCurrentIndex(from);
        // The "+" typed before the arrow checks that leaving a journal stores its edit; when from
        // equals to, no switch happens, so the stored text is not checked.
        type(w, QStringLiteral("+"));
        (next ? w->NextJournalButton : w->PerviousJournalButton)->click();
        QCOMPARE(w->JournalPopup->currentIndex(), to);
        QCOMPARE(w->journalInUse(), titles[to]);
        if (from != to) {
            QCOMPARE(storedText(titles[from]), titles[from].toLower() + QStringLiteral("+"));
            QCOMPARE(w->JournalArea->toPlainText(), titles[to].toLower());
        }
    }

    // Titles are compared exactly; quotes are plain characters.
    void titlesAreExact_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // The second title is the first with its quote doubled, as SQL quoting would write it;
        // both must be kept as separate journals.
        QTest::newRow("quote") << QStringLiteral("Ann's notes") << QStringLiteral("Ann''s notes");
        QTest::newRow("case") << QStringLiteral("Notes") << QStringLiteral("notes");
        // The second title is the first one's text before its quote, so a match on a cut-off or
        // injected title would find the wrong row.
        QTest::newRow("sql-like") << QStringLiteral("x' OR '1'='1") << QStringLiteral("x");
    }
    void titlesAreExact() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        store(first, QStringLiteral("one"));
        store(second, QStringLiteral("two"));
        Dialogs::ScriptedScope dialogs;
        JournalWindow *w = open();
        QCOMPARE(menuTitles(w), QStringList({first, second}));
        QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("one"));
        type(w, QStringLiteral("1"));
        // Saving the first journal must leave the second one's row as it was.
        w->SaveBevel->click();
        w->JournalPopup->setCurrentIndex(1);
        QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("two"));
        QCOMPARE(storedText(first), QStringLiteral("one1"));
        QCOMPARE(storedText(second), QStringLiteral("two"));
        // The queued answer confirms the next delete; with the second journal in use, only its row
        // is removed.
        dialogs->queue(QStringLiteral("Delete"));
        w->DeleteBevel->click();
        QCOMPARE(storedTitles(), QStringList({first}));
        QCOMPARE(dialogs->texts().last(), second + QStringLiteral(" has been deleted."));
    }

    void deleteAsksAndReloads() {
        store(QStringLiteral("A"), QStringLiteral("alpha"));
        store(QStringLiteral("B"), QStringLiteral("beta"));
        store(QStringLiteral("C"), QStringLiteral("gamma"));
        Dialogs::ScriptedScope dialogs;
        JournalWindow *w = open();
        w->JournalPopup->setCurrentIndex(1);
        w->DeleteBevel->click(); // unscripted: Cancel
        QCOMPARE(storedTitles(), QStringList({"A", "B", "C"}));
        // The confirmation is a Confirm request naming the journal, with Delete offered before
        // Cancel, parented to the window.
        const Dialogs::Request ask = dialogs->requests().first();
        QCOMPARE(ask.kind, Dialogs::Request::Confirm);
        QCOMPARE(ask.text, QStringLiteral("Are you sure you wish to delete the B journal?"));
        QCOMPARE(ask.explanation, QStringLiteral("This cannot be undone."));
        QCOMPARE(ask.buttons, QStringList({"Delete", "Cancel"}));
        QCOMPARE(ask.parent.data(), w);

        // After the delete the menu is rebuilt from the database and the first journal, A, is put
        // in use, as on opening.
        dialogs->queue(QStringLiteral("Delete"));
        w->DeleteBevel->click();
        QCOMPARE(storedTitles(), QStringList({"A", "C"}));
        QCOMPARE(dialogs->texts().last(), QStringLiteral("B has been deleted."));
        QCOMPARE(menuTitles(w), QStringList({"A", "C"}));
        QCOMPARE(w->journalInUse(), QStringLiteral("A"));
        QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("alpha"));
        QVERIFY(!w->SaveBevel->isEnabled());
    }

    void deletingTheLastJournalLeavesNothingToStore() {
        store(QStringLiteral("Only"), QStringLiteral("text"));
        Dialogs::ScriptedScope dialogs;
        JournalWindow *w = open();
        dialogs->queue(QStringLiteral("Delete"));
        w->DeleteBevel->click();
        QCOMPARE(w->JournalPopup->count(), 0);
        QVERIFY(w->journalInUse().isEmpty());
        QVERIFY(w->JournalArea->toPlainText().isEmpty());
        // With nothing in use and an empty area, Save does not recreate the deleted journal or
        // store an empty one.
        w->SaveBevel->click();
        QVERIFY(storedTitles().isEmpty());
    }

    // Two windows on the same character read the same rows, but deleting in one does not update
    // the other's menu.
    void otherWindowsShareTheRows() {
        store(QStringLiteral("A"), QStringLiteral("alpha"));
        Dialogs::ScriptedScope dialogs;
        JournalWindow *one = open();
        JournalWindow *two = open();
        dialogs->queue(QStringLiteral("Delete"));
        one->DeleteBevel->click();
        QVERIFY(storedTitles().isEmpty());
        // The other window still holds A: deleting finds no row, storing
        // inserts it again.
        dialogs->queue(QStringLiteral("Delete"));
        two->DeleteBevel->click();
        QCOMPARE(dialogs->texts().last(), QStringLiteral("A could not be deleted."));
        QCOMPARE(dialogs->requests().last().kind, Dialogs::Request::MessageSheet);
        // Four messages: a confirmation and a "deleted" notice for the first window, then a
        // confirmation and the failure for the second.
        QCOMPARE(dialogs->texts().size(), 4);
        type(two, QStringLiteral(" again"));
        // Saving from the second window inserts A again, holding its loaded text plus the edit.
        two->SaveBevel->click();
        QCOMPARE(storedText(QStringLiteral("A")), QStringLiteral("alpha again"));
    }

    void closingDiscardsUnsavedText() {
        store(QStringLiteral("A"), QStringLiteral("alpha"));
        JournalWindow *w = open();
        type(w, QStringLiteral(" lost"));
        QVERIFY(ChooserMenuBar::instance()->item(QStringLiteral("FileClose")));
        // Closing stores nothing: A keeps its old text, and a newly opened window loads that text.
        QVERIFY(w->HandleMenuItem(QStringLiteral("FileClose")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(storedText(QStringLiteral("A")), QStringLiteral("alpha"));
        JournalWindow *again = open();
        QCOMPARE(again->JournalArea->toPlainText(), QStringLiteral("alpha"));
    }

    // A refused write is reported, rolled back and leaves the row as it was.
    void failedWritesAreReported_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        // Rows give whether A's row still exists when the write is made, the statement the trigger
        // refuses, the expected message and the dialog kind. An existing row is updated and
        // reported on a sheet; a missing row is inserted and reported in a message box.
        QTest::newRow("update") << true << QStringLiteral("BEFORE UPDATE")
                                << QStringLiteral("Could not update the A journal. \n19: refused\n\n") + QmTest::AddedPartCause
                                << int(Dialogs::Request::MessageSheet);
        QTest::newRow("insert") << false << QStringLiteral("BEFORE INSERT")
                                << QStringLiteral(
                                       "The A journal could not be saved to the database.  Commit failed "
                                       "when inserting new A record. \n19: refused\n\n") +
                                       QmTest::AddedPartCause
                                << int(Dialogs::Request::MessageBox);
    }
    void failedWritesAreReported() {
        QFETCH(bool, stored);
        QFETCH(QString, trigger);
        QFETCH(QString, message);
        QFETCH(int, kind);
        store(QStringLiteral("A"), QStringLiteral("alpha"));
        JournalWindow *w = open();
        // The window still has A in use while its row is gone, so the Save below must insert it.
        if (!stored)
            QmTest::run(QStringLiteral("DELETE FROM Journals"));
        // The trigger aborts the write with the text "refused", which appears in the message after
        // the error number.
        QmTest::run(
            QStringLiteral("CREATE TRIGGER refuse %1 ON Journals BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(trigger));
        Dialogs::ScriptedScope dialogs;
        type(w, QStringLiteral(" more"));
        w->SaveBevel->click();
        QCOMPARE(dialogs->texts(), QStringList({message}));
        QCOMPARE(int(dialogs->requests().first().kind), kind);
        // No transaction may be left open after the failure.
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(w->GroupBox1->title(), QStringLiteral("Journal"));
        // After the failure Save goes off and the text stays in the area, while the row is either
        // unchanged or still absent.
        QVERIFY(!w->SaveBevel->isEnabled());
        QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("alpha more"));
        if (stored)
            QCOMPARE(storedText(QStringLiteral("A")), QStringLiteral("alpha"));
        else
            QVERIFY(storedTitles().isEmpty());
    }

    // A read or a save that fails for a cause the user can act on says it
    // in words after the database's error, over a window already titled
    // for its character.
    void failuresToldByCause_data() {
        // Rows pair a breakage with the full message expected. The placeholders <lacks> and
        // <damaged> are replaced with the fixture's causes when the test runs.
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("told");
        QTest::newRow("opened while another program holds the file")
            << "lock" << unreadText("Database Error: 5\n\ndatabase is locked", QmTest::InUseCause);
        QTest::newRow("opened without the Journals table")
            << "table" << unreadText("Database Error: 1\n\nno such table: Journals", "<lacks>");
        QTest::newRow("opened on a damaged file")
            << "damage" << unreadText("Database Error: 26\n\nfile is not a database", "<damaged>");
        QTest::newRow("saved on a full disk")
            << "disk"
            << "Could not update the A journal. \n13: database or disk is full\n\n" + QmTest::DiskFullCause;
    }
    void failuresToldByCause() {
        QFETCH(QString, breakage);
        QFETCH(QString, told);
        told.replace(QStringLiteral("<lacks>"), QmTest::lacksLayoutCause());
        told.replace(QStringLiteral("<damaged>"), QmTest::damagedCause());
        store(QStringLiteral("A"), QStringLiteral("alpha"));
        Dialogs::ScriptedScope dialogs;
        QStringList titles; // of the journal windows, as each message is shown
        // Runs as each dialog is requested and records the journal window titles at that moment.
        // Exactly one title, matching the fixture's character, proves that the message came after
        // the window was titled and that only one journal window was open.
        dialogs->onRequest = [&](const Dialogs::Request &) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<JournalWindow *>(w))
                    titles.append(w->windowTitle());
        };
        std::optional<QmTest::OtherConnection> other;
        if (breakage == QStringLiteral("lock")) {
            other.emplace(characterDB().databaseFile(), QStringLiteral("BEGIN EXCLUSIVE;"));
            QVERIFY2(other->ok(), qPrintable(other->error()));
        } else if (breakage == QStringLiteral("table")) {
            QmTest::run(QStringLiteral("DROP TABLE Journals"));
        } else if (breakage == QStringLiteral("damage")) {
            // Its header overwritten, as by a disk fault or another program.
            QFile file(characterDB().databaseFile());
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Overwrites the first 100 bytes of the file with 'x', so opening it fails with the
            // "not a database" error.
            QVERIFY(file.write(QByteArray(100, 'x')) == 100);
        }
        JournalWindow *w = open();
        if (breakage == QStringLiteral("disk")) {
            QVERIFY(dialogs->requests().isEmpty());
            // Statements matching ^UPDATE Journals fail while the fault point is set, which stands
            // for a full disk during Save; it is cleared right after.
            characterDB().setFaultPoint(QRegularExpression(QStringLiteral("^UPDATE Journals")));
            type(w, QStringLiteral(" more"));
            w->SaveBevel->click();
            characterDB().setFaultPoint({});
            QCOMPARE(storedText(QStringLiteral("A")), QStringLiteral("alpha"));
        }
        // Any lock is released before the checks; on the other rows the optional is empty and
        // reset does nothing.
        other.reset();
        QCOMPARE(dialogs->texts(), QStringList{told});
        QCOMPARE(titles, QStringList{QStringLiteral("Ann, North")});
        QVERIFY(!characterDB().inTransaction());
    }

    // A journal whose text did not reach the text area, because the stored
    // text is unreadable or because another program held the file while it
    // loaded, is never stored over with what the area shows instead.
    void unreadableJournalIsNeverSavedOver_data() {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("told"); // how the failed load begins
        // In one row B is stored as cut-off XML; in the other B is valid, but the lock is held
        // while B is chosen.
        QTest::newRow("stored text unreadable") << false << "XML Error number: ";
        QTest::newRow("read refused while another program holds the file") << true << "Database Error: 5";
    }
    void unreadableJournalIsNeverSavedOver() {
        QFETCH(bool, locked);
        QFETCH(QString, told);
        const QString stored = locked ? journalXml(QStringLiteral("B"), QStringLiteral("beta"))
                                      : QStringLiteral("<journal name=\"B\"><sr>half");
        store(QStringLiteral("A"), QStringLiteral("alpha"));
        storeRaw(QStringLiteral("B"), stored);
        Dialogs::ScriptedScope dialogs;
        JournalWindow *w = open();
        {
            // The lock lives only within this block, so it is held only while switching to B.
            std::optional<QmTest::OtherConnection> other;
            if (locked) {
                other.emplace(characterDB().databaseFile(), QStringLiteral("BEGIN EXCLUSIVE;"));
                QVERIFY2(other->ok(), qPrintable(other->error()));
            }
            w->JournalPopup->setCurrentIndex(1);
        }
        // Under the lock, A's save on leaving it is refused and told first.
        QCOMPARE(dialogs->texts().size(), locked ? 2 : 1);
        QVERIFY(dialogs->texts().last().startsWith(told));
        dialogs->clear();
        QCOMPARE(w->GroupBox1->title(), QStringLiteral("Journal"));
        QCOMPARE(w->journalInUse(), QStringLiteral("B"));
        // B is marked in use while the area still shows A's text; the checks below prove that this
        // text never reaches B's row.
        QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("alpha")); // still A's text
        // Saving without edits stores nothing over it, and says nothing.
        w->SaveBevel->click();
        // storedXml compares the raw stored string, so even a rewrite of equal content would show
        // up.
        QCOMPARE(storedXml(QStringLiteral("B")), stored);
        QVERIFY(dialogs->requests().isEmpty());
        // Edits typed while it is in use are refused with a message.
        type(w, QStringLiteral("typed"));
        w->HandleMenuItem(QStringLiteral("FileSave"));
        QCOMPARE(dialogs->texts().size(), 1);
        QCOMPARE(dialogs->texts().last(),
                 QStringLiteral("The B journal could not be read, so it was not saved over. "
                                "Your changes were not stored."));
        // Leaving it stores nothing over it either.
        type(w, QStringLiteral("more"));
        // Leaving B stores nothing into B, and A's row keeps its old text, because "more" was
        // typed while B was in use.
        w->JournalPopup->setCurrentIndex(0);
        QCOMPARE(storedXml(QStringLiteral("B")), stored);
        QCOMPARE(storedText(QStringLiteral("A")), QStringLiteral("alpha"));
        // Read again once it can be, it is shown and saved as any journal.
        dialogs->clear();
        w->JournalPopup->setCurrentIndex(1);
        // Only the locked row can be read now; in the other row B's stored text is still cut off
        // and is not loaded.
        if (locked) {
            QVERIFY(dialogs->requests().isEmpty());
            QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("beta"));
            type(w, QStringLiteral(" kept"));
            w->SaveBevel->click();
            QCOMPARE(storedText(QStringLiteral("B")), QStringLiteral("beta kept"));
        }
        // It can still be deleted.
        dialogs->queue(QStringLiteral("Delete"));
        w->DeleteBevel->click();
        QCOMPARE(storedTitles(), QStringList({"A"}));
    }

    // A first journal that is not XML is reported once on opening, stays in use, and Save without
    // edits leaves its raw text as stored.
    void unreadableFirstJournalIsReportedOnce() {
        storeRaw(QStringLiteral("A"), QStringLiteral("not xml"));
        Dialogs::ScriptedScope dialogs;
        JournalWindow *w = open();
        QCOMPARE(dialogs->texts().size(), 1);
        QCOMPARE(w->journalInUse(), QStringLiteral("A"));
        w->SaveBevel->click();
        QCOMPARE(storedXml(QStringLiteral("A")), QStringLiteral("not xml"));
    }

    void emptyJournalLoadsEmpty() {
        store(QStringLiteral("A"), QStringLiteral("alpha"));
        store(QStringLiteral("Empty"), QString());
        JournalWindow *w = open();
        w->JournalPopup->setCurrentIndex(1);
        QVERIFY(w->JournalArea->toPlainText().isEmpty());
        // An empty journal loads as empty and is not marked as changed.
        QVERIFY(!w->SaveBevel->isEnabled());
    }

    // Text typed without a size of its own is at the base size, 12 points,
    // on screen and in the stored journal; a stored size stays as it was.
    void typedTextIsAtTheBaseSize() {
        store(QStringLiteral("Empty"), QString());
        JournalWindow *w = open();
        QCOMPARE(w->JournalArea->document()->defaultFont().pointSize(), 12);
        w->JournalArea->setFocus();
        // Real key clicks give the typed run the area's own format, so the stored run's size comes
        // from the default font.
        QTest::keyClicks(w->JournalArea, QStringLiteral("typed"));
        w->SaveBevel->click();
        styledXMLClass codec;
        // StoreXMLtoSR parses the stored XML into runs in sr; the typed text must come back as a
        // single run at size 12.
        QVERIFY(codec.StoreXMLtoSR(storedXml(QStringLiteral("Empty")), QString(), 0));
        QCOMPARE(codec.sr.size(), 1);
        QCOMPARE(codec.sr.first().Value, QStringLiteral("typed"));
        QCOMPARE(codec.sr.first().s, 12);

        // Builds a journal holding one Arial run at 9 points and stores it raw, without going
        // through the window.
        styledXMLRunClass small;
        small.Value = QStringLiteral("small");
        small.f = QStringLiteral("Arial");
        small.s = 9;
        styledXMLClass stored;
        stored.sr.append(small);
        storeRaw(QStringLiteral("Small"), stored.RetrieveSTasXML(QStringLiteral("Small")));
        // Small was stored after the window opened, so the menu is rebuilt before Small is chosen
        // by its title.
        w->PopulateJournalMenu();
        w->JournalPopup->setCurrentIndex(w->JournalPopup->findText(QStringLiteral("Small")));
        // The appended "er" joins the existing run, giving the single run "smaller" that keeps
        // size 9.
        type(w, QStringLiteral("er"));
        w->SaveBevel->click();
        QVERIFY(codec.StoreXMLtoSR(storedXml(QStringLiteral("Small")), QString(), 0));
        QCOMPARE(codec.sr.size(), 1);
        QCOMPARE(codec.sr.first().Value, QStringLiteral("smaller"));
        QCOMPARE(codec.sr.first().s, 9);
    }

    // ---------------------------------------------------- new journal

    void newJournal_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("created");
        QTest::newRow("new") << QStringLiteral("Travel") << true;
        QTest::newRow("quote") << QStringLiteral("Ann's trip") << true;
        // "a" differs from the existing "A" only in case and is created; the existing "A" and an
        // empty title are refused.
        QTest::newRow("other case") << QStringLiteral("a") << true;
        QTest::newRow("existing") << QStringLiteral("A") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void newJournal() {
        QFETCH(QString, title);
        QFETCH(bool, created);
        store(QStringLiteral("A"), QStringLiteral("alpha"));
        store(QStringLiteral("B"), QStringLiteral("beta"));
        JournalWindow *w = open();
        type(w, QStringLiteral(" unsaved"));
        w->NewBevel->click();
        // The test accepts the dialog either as a child of the window or as a top-level window.
        auto *dialog = w->findChild<NewJournalWindow *>();
        if (!dialog)
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<NewJournalWindow *>(top))
                    dialog = d;
        QVERIFY(dialog);
        QPointer<NewJournalWindow> alive = dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("New Journal"));
        // The dialog is not modal and its jw points back to the window that opened it.
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->jw.data(), w);
        dialog->NameField->setText(title);
        dialog->EnterButton->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Enter closes and deletes the dialog in every row, made or refused.
        QVERIFY(alive.isNull());
        // In neither row does New store A's unsaved edit.
        QCOMPARE(storedText(QStringLiteral("A")), QStringLiteral("alpha"));
        if (!created) {
            QCOMPARE(menuTitles(w), QStringList({"A", "B"}));
            QCOMPARE(storedTitles(), QStringList({"A", "B"}));
            QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("alpha unsaved"));
            return;
        }
        QCOMPARE(menuTitles(w), QStringList({"A", "B", title}));
        // The new title is listed last, at index 2, and stored as an empty journal.
        QCOMPARE(w->JournalPopup->currentIndex(), 2);
        QCOMPARE(w->journalInUse(), title);
        QVERIFY(w->JournalArea->toPlainText().isEmpty());
        QVERIFY(!w->SaveBevel->isEnabled());
        QCOMPARE(storedTitles(), QStringList({"A", "B", title}));
        QCOMPARE(storedXml(title), journalXml(title, QString()));
    }

    // A new journal that could not be stored is told once, by its cause,
    // and not listed; the window stays as it was.
    void newJournalNotStored_data() {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("told");
        QTest::newRow("full disk")
            << "disk"
            << "The Full disk journal could not be saved to the database.  Commit failed when inserting new "
               "Full disk record. \n13: database or disk is full\n\n" +
                   QmTest::DiskFullCause;
        // With a read lock the message is the bare database error plus its cause; with a write
        // lock the insert fails and the message begins like the one for a full disk.
        QTest::newRow("another program reading")
            << "BEGIN EXCLUSIVE;"
            << "Database Error: 5\n\ndatabase is locked\n\n" + QmTest::InUseCause;
        QTest::newRow("another program writing")
            << "BEGIN IMMEDIATE;"
            << "The Full disk journal could not be saved to the database.  Commit failed when inserting new "
               "Full disk record. \n5: database is locked\n\n" +
                   QmTest::InUseCause;
    }
    void newJournalNotStored() {
        QFETCH(QString, breakage);
        QFETCH(QString, told);
        store(QStringLiteral("A"), QStringLiteral("alpha"));
        store(QStringLiteral("B"), QStringLiteral("beta"));
        JournalWindow *w = open();
        type(w, QStringLiteral(" unsaved"));
        Dialogs::ScriptedScope dialogs;
        std::optional<QmTest::OtherConnection> other;
        if (breakage == QStringLiteral("disk")) {
            // The fault point makes the INSERT fail, with FaultEnds::Transaction passed as its
            // end.
            characterDB().setFaultPoint(QRegularExpression(QStringLiteral("^INSERT INTO Journals")), {},
                                        CharacterDB::FaultEnds::Transaction);
        } else {
            other.emplace(characterDB().databaseFile(), breakage);
            QVERIFY2(other->ok(), qPrintable(other->error()));
        }
        makeJournal(w, QStringLiteral("Full disk"));
        // Both breakages are cleared before the checks, so the database can be read again.
        characterDB().setFaultPoint({});
        other.reset();
        QCOMPARE(dialogs->texts(), QStringList{told});
        QVERIFY(!characterDB().inTransaction());
        QCOMPARE(storedTitles(), QStringList({"A", "B"}));
        QCOMPARE(menuTitles(w), QStringList({"A", "B"}));
        // The window is left as it was: A in use with its unsaved text, and Save still on.
        QCOMPARE(w->journalInUse(), QStringLiteral("A"));
        QCOMPARE(w->JournalPopup->currentIndex(), 0);
        QCOMPARE(w->JournalArea->toPlainText(), QStringLiteral("alpha unsaved"));
        QVERIFY(w->SaveBevel->isEnabled());
        // Once the database answers, New makes it.
        makeJournal(w, QStringLiteral("Full disk"));
        // The same title now succeeds; the message count staying at 1 shows that no second message
        // was shown.
        QCOMPARE(dialogs->texts().size(), 1);
        QCOMPARE(storedTitles(), QStringList({"A", "B", "Full disk"}));
        QCOMPARE(menuTitles(w), QStringList({"A", "B", "Full disk"}));
    }

    void newJournalDialogOutlivingItsWindow() {
        JournalWindow *w = open();
        // The dialog has no parent and is tied to the window only through jw, so closing the
        // window leaves the dialog open.
        auto *dialog = new NewJournalWindow;
        dialog->jw = w;
        dialog->show();
        QPointer<NewJournalWindow> alive = dialog;
        // The window is closed and deleted before Enter is clicked; Enter must then store nothing
        // and still delete the dialog.
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dialog->NameField->setText(QStringLiteral("Late"));
        dialog->EnterButton->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
        QVERIFY(storedTitles().isEmpty());
    }

    void cancelCreatesNothing() {
        JournalWindow *w = open();
        auto *dialog = new NewJournalWindow;
        dialog->jw = w;
        dialog->NameField->setText(QStringLiteral("Never"));
        // Cancel stores nothing and leaves the window's menu empty.
        dialog->CancelButton->click();
        QVERIFY(storedTitles().isEmpty());
        QCOMPARE(w->JournalPopup->count(), 0);
    }

    // ---------------------------------------------------- menus

    void enablingFollowsTheFocus() {
        JournalWindow *w = open();
        ChooserMenuBar *bar = ChooserMenuBar::instance();
        // Pinning makes w the menu bar's front window, so updateEnabling goes by w's focus.
        bar->pinFrontWindow(w);
        // The "always" items stay on whatever has the focus; the withArea items are on only while
        // the text area has the focus.
        const QStringList always{"FileClose",          "FileSave", "FileEnterData", "FileImages",
                                 "FileCharacterSheet", "EditFind", "EditFindNext"};
        const QStringList withArea{
            "EditRemoveFormatting", "EditRemoveAllFormatting", "FormatBigger", "FormatSmaller",
            "HeadersHeader1",       "HeadersHeader6",          "FormatBold",   "FormatItalic",
            "FormatUnderline",      "FormatShowColors"};
        w->SearchField->setFocus();
        bar->updateEnabling();
        for (const QString &name : always)
            QVERIFY2(bar->item(name)->isEnabled(), qPrintable(name));
        for (const QString &name : withArea)
            QVERIFY2(!bar->item(name)->isEnabled(), qPrintable(name));
        // FileJournal stays off in the journal window itself, and the handler declines both
        // FileJournal and FileNewCharacter.
        QVERIFY(!bar->item(QStringLiteral("FileJournal"))->isEnabled());
        w->JournalArea->setFocus();
        bar->updateEnabling();
        for (const QString &name : withArea)
            QVERIFY2(bar->item(name)->isEnabled(), qPrintable(name));
        QVERIFY(!w->HandleMenuItem(QStringLiteral("FileJournal")));
        QVERIFY(!w->HandleMenuItem(QStringLiteral("FileNewCharacter")));
    }

    void fileMenuOpensTheOtherWindows() {
        QStringList calls;
        // Each stub records the identity it was given and whether a caller widget was passed.
        CharacterWindows::setDataEntryOpener([&](QWidget *caller, const CharacterIdentity &who) {
            calls << QStringLiteral("entry %1 %2 %3").arg(who.chname, who.gamesystem).arg(caller != nullptr);
            return true; // switched to the generic game system
        });
        CharacterWindows::setSheetOpener([&](QWidget *caller, const CharacterIdentity &who) {
            calls << QStringLiteral("sheet %1 %2 %3").arg(who.chname, who.gamesystem).arg(caller != nullptr);
        });
        CharacterWindows::setImageOpener([&](const CharacterIdentity &who) {
            calls << QStringLiteral("images %1 %2 %3").arg(who.campaign, who.chtype, who.gamesystem);
        });
        JournalWindow *w = open();
        QVERIFY(w->HandleMenuItem(QStringLiteral("FileImages")));
        QVERIFY(w->HandleMenuItem(QStringLiteral("FileEnterData")));
        QVERIFY(w->HandleMenuItem(QStringLiteral("FileCharacterSheet")));
        // Images gets campaign, type and system. Entry gets the character and Runes, and since its
        // opener returned true, the sheet opened after it sees Generic, so this order of calls
        // matters.
        QCOMPARE(calls,
                 QStringList({"images North Fighter Runes", "entry Ann Runes 1", "sheet Ann Generic 1"}));
        // The openers are removed because they capture the local calls list by reference, and that
        // list is gone once this test returns.
        CharacterWindows::setDataEntryOpener({});
        CharacterWindows::setSheetOpener({});
        CharacterWindows::setImageOpener({});
    }
};

QM_TEST_MAIN(JournalWindowTest)
#include "tst_journalwindow.moc"
