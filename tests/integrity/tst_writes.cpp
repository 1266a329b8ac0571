// Every write that a user can start, made to fail at each of its steps (the
// stored rows stay exactly as they were, no transaction is left open, and
// the user is told), and the saves of character windows whose character is
// gone.

#include "chooser/ChooserWindow.h"
#include "chooser/DuplicateWindow.h"
#include "core/Dialogs.h"
#include "entry/CharacterEntry.h"
#include "entry/EntryListBox.h"
#include "images/ImageWindow.h"
#include "journal/JournalWindow.h"
#include "journal/NewJournalWindow.h"
#include "library/ARESSWindow.h"
#include "library/AREWindow.h"
#include "library/XSLInfoWindow.h"
#include "sheet/ChSheetWindow.h"
#include "support/TestMain.h"
#include "transfer/GroupFixture.h"
#include "transfer/ImportGroupWindow.h"
#include "transfer/ReportedTransfer.h"
#include "transfer/TransferList.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <functional>

using namespace Fixture;

namespace {

// The character that init stores, used to open every character window; its game system is the one
// whose definition init stores under "Generic".
const CharacterIdentity Who{.chname = Name,
                            .campaign = Campaign,
                            .chtype = QStringLiteral("Fighter"),
                            .gamesystem = QStringLiteral("Generic")};

// Stored by init as the "Generic" definition, with Strength as its only data item and marked
// quick-editable, so the sheet's quick edit list can offer it.
const QString Definition = QStringLiteral(
    "<gsystem name=\"Generic\"><datablock name=\"Stats\"><data name=\"Strength\" type=\"number\" "
    "quickedit=\"y\"/></datablock></gsystem>");

// Stored by init as the "Plain" sheet for "Generic", and written to a file for the style sheet
// paths that add or replace a sheet.
const QString Sheet = QStringLiteral(
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><html><body><xsl:value-of select=\"//name\"/></body></html></xsl:template>"
    "</xsl:stylesheet>");

// The export document of the stored character, as a file.
QString exportFile(bool group) {
    // The export is built from the stored rows, so callers must run this before forgetCharacter;
    // an empty result makes prepare's QVERIFY fail.
    std::optional<XmlDocument> doc = BuildCharacterExport(Name, Campaign, nullptr);
    if (!doc)
        return {};
    if (!group)
        return Group::writeFile(QStringLiteral("single.xml"), doc->toBytes());
    // A group file holds the character's export root copied under a single root element, where the
    // single file holds the export document as it is.
    XmlDocument file;
    file.appendElement(QStringLiteral("root")).appendChild(file.importNode(doc->root()));
    return Group::writeFile(QStringLiteral("group.xml"), file.toBytes());
}

// Empties the four tables outright rather than only this character's rows, while GSDefinition and
// ExportXSL keep theirs.
void forgetCharacter() {
    for (const char *table : {"CoreData", "CharacterData", "Journals", "Images"})
        exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
}

// Returns the first top-level widget of type W, or nullptr; it finds windows that are opened by
// calls returning no pointer.
template <typename W> W *topLevel() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<W *>(w))
            return found;
    return nullptr;
}

void selectText(QComboBox *popup, const QString &text) {
    // findText gives -1 for text that is not listed, which clears the popup and makes the check
    // below fail.
    popup->setCurrentIndex(popup->findText(text));
    QVERIFY(popup->currentIndex() >= 0);
}

void selectPicture(ImageWindow *w, const QString &title) {
    // The title must match exactly; "Camp" is the picture title that the portrait, delete and
    // replace paths rely on.
    const QList<QListWidgetItem *> found = w->ImageSelector->findItems(title, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    w->ImageSelector->setCurrentItem(found.first());
}

// A statement of `verb` ("SELECT", "INSERT", "UPDATE", "DELETE") on `table`, or COMMIT.
QString statement(const QString &verb, const QString &table = {}) {
    if (verb == QLatin1String("COMMIT"))
        return QStringLiteral("^COMMIT\\b");
    // Any verb other than the three named here falls through to UPDATE; a SELECT may list any
    // columns before FROM.
    const QString lead = verb == QLatin1String("SELECT")   ? QStringLiteral("SELECT .* FROM ")
                         : verb == QLatin1String("INSERT") ? QStringLiteral("INSERT INTO ")
                         : verb == QLatin1String("DELETE") ? QStringLiteral("DELETE FROM ")
                                                           : QStringLiteral("UPDATE ");
    // The trailing (\s|$) keeps a table name from also matching a longer name that begins with it;
    // the test makes the pattern case-insensitive.
    return QLatin1Char('^') + lead + QStringLiteral("\"?") + table + QStringLiteral("\"?(\\s|$)");
}

} // namespace

// init gives each test function, and each data row, a fresh database holding one stored character,
// a definition and a sheet; cleanup closes whatever windows the row opened.
class TestWrites : public QObject {
    Q_OBJECT

    std::unique_ptr<Dialogs::ScriptedScope> dialogs;
    // Valid only between init and cleanup, since the scope is made in init and reset in cleanup;
    // queued answers are handed to the dialogs the code opens, and messages() records what the
    // user was told.
    Dialogs::ScriptedDialogs &script() { return **dialogs; }

    // Sets the stage for a path; runs before the rows are compared.
    void prepare(const QString &path) {
        // With no CharacterData row, the save must insert instead of update, which is why this
        // path's faults target INSERT; staging runs before the snapshot, so it is not counted as a
        // change.
        if (path == QLatin1String("data entry: first save"))
            exec(QStringLiteral("DELETE FROM CharacterData"));
        // The file is built before any rows are removed: "new" forgets the character so the import
        // creates it, "reload" keeps it so the import updates, and "without core data" drops only
        // CoreData so the import must insert that row.
        if (path.startsWith(QLatin1String("import")) || path.startsWith(QLatin1String("group import"))) {
            const QString file = exportFile(path.startsWith(QLatin1String("group")));
            QVERIFY(!file.isEmpty());
            if (path.endsWith(QLatin1String("new")))
                forgetCharacter();
            if (path.endsWith(QLatin1String("without core data")))
                exec(QStringLiteral("DELETE FROM CoreData"));
            m_file = file;
        }
        // "portrait" does not start with "picture:", so it gets no file; "picture: add" later
        // swaps this file for one named "New".
        if (path.startsWith(QLatin1String("picture:")))
            m_file = Group::writeFile(QStringLiteral("Camp"), png(picture(7)));
        if (path.startsWith(QLatin1String("style sheet")))
            m_file = Group::writeFile(QStringLiteral("sheet.xsl"), Sheet.toUtf8());
        // A new game system name makes the add path insert, while a file defining "Generic" again
        // makes the replace path remove and then insert.
        if (path.startsWith(QLatin1String("definition: add")))
            m_file = Group::writeFile(QStringLiteral("runes.xml"), "<gsystem name=\"Runes\"/>");
        if (path.startsWith(QLatin1String("definition: replace")))
            m_file = Group::writeFile(QStringLiteral("generic.xml"),
                                      "<gsystem name=\"Generic\"><datablock/></gsystem>");
    }

    // Walks the path as a user would.
    void walk(const QString &path) {
        // "core data: new" saves under a name not yet stored, so the save inserts; any other core
        // data path saves the stored name, so it updates.
        if (path.startsWith(QLatin1String("core data"))) {
            ChooserWindow *w = ChooserWindow::instance();
            w->CNameField->setText(path.endsWith(QLatin1String("new")) ? QStringLiteral("Newcomer") : Name);
            w->CampaignField->setText(Campaign);
            w->CTypeField->setText(QStringLiteral("Mage"));
            w->SaveButton->click();
        } else if (path.startsWith(QLatin1String("data entry"))) {
            // Nothing is returned here, so the window is found among the top-level widgets.
            CharacterEntry::OpenForCharacter(nullptr, Who);
            CharacterEntry *w = topLevel<CharacterEntry>();
            QVERIFY(w);
            w->DataEntryList->setSelectedRow(1); // Strength, below its block
            w->DataEntryArea->setPlainText(QStringLiteral("18"));
            // The hook runs once the edit is in the window but before the save, which lets the
            // gone-character test delete the character while the window is open.
            beforeSaving();
            w->SaveDataButton->click();
        } else if (path == QLatin1String("quick edit")) {
            ChSheetWindow *w = ChSheetWindow::OpenForCharacter(nullptr, Who);
            QVERIFY(w);
            selectText(w->QuickEditPopup(), QStringLiteral("Strength"));
            w->QEField()->setText(QStringLiteral("18"));
            beforeSaving();
            w->SaveButton()->click();
        } else if (path == QLatin1String("sheet: preferred sheet")) {
            ChSheetWindow *w = ChSheetWindow::OpenForCharacter(nullptr, Who);
            QVERIFY(w);
            // init cleared PrefChSheet, so choosing "Plain" has to update CoreData.
            w->StyleSheetButton_Action(QStringLiteral("Plain"));
            // The page is made on a thread of its own; the sheet is stored once it is.
            QTRY_VERIFY_WITH_TIMEOUT(!w->rendering(), QmTest::HangGuardMs);
        } else if (path.startsWith(QLatin1String("journal"))) {
            // The journal delete path never calls the hook; its only scripted answer is the
            // confirmation.
            JournalWindow *w = JournalWindow::OpenForCharacter(Who);
            if (path.endsWith(QLatin1String("save"))) {
                w->JournalArea->moveCursor(QTextCursor::End);
                w->JournalArea->insertPlainText(QStringLiteral(" more"));
                beforeSaving();
                w->SaveBevel->click();
            } else if (path.endsWith(QLatin1String("new"))) {
                w->NewBevel->click();
                NewJournalWindow *dialog = topLevel<NewJournalWindow>();
                QVERIFY(dialog);
                dialog->NameField->setText(QStringLiteral("Fresh"));
                beforeSaving();
                dialog->EnterButton->click();
            } else {
                script().queue(QStringLiteral("Delete"));
                w->DeleteBevel->click();
            }
        } else if (path.startsWith(QLatin1String("picture")) || path == QLatin1String("portrait")) {
            ImageWindow *w = ImageWindow::OpenForCharacter(Who);
            // Toggling the portrait check updates the selected picture's row, which is why this
            // path fails at UPDATE Images.
            if (path == QLatin1String("portrait")) {
                selectPicture(w, QStringLiteral("Camp"));
                beforeSaving();
                w->PortraitCheck->click();
            } else if (path == QLatin1String("picture: delete")) {
                selectPicture(w, QStringLiteral("Camp"));
                w->DeleteButton->click();
            } else {
                if (path.endsWith(QLatin1String("add")))
                    m_file = Group::writeFile(QStringLiteral("New"), png(picture(8)));
                // The file name is queued for the dialog that asks which file to add.
                script().queue(m_file);
                beforeSaving();
                w->AddButton->click();
            }
        } else if (path == QLatin1String("delete character")) {
            ChooserWindow *w = ChooserWindow::instance();
            // "Yes" answers the confirmation that the delete button asks for.
            w->ChListBox->setSelectedRow(w->ChListBox->findRow(Name, 1, Campaign));
            script().queue(QStringLiteral("Yes"));
            w->DeleteButton->click();
        } else if (path == QLatin1String("duplicate")) {
            ChooserWindow *w = ChooserWindow::instance();
            w->ChListBox->setSelectedRow(w->ChListBox->findRow(Name, 1, Campaign));
            // Duplicating reads and copies each table in turn, which is why reads are among this
            // path's faults.
            w->DuplicateButton->click();
            DuplicateWindow *dialog = topLevel<DuplicateWindow>();
            QVERIFY(dialog);
            dialog->DuplicateButton->click();
        } else if (path.startsWith(QLatin1String("import"))) {
            script().queue(m_file);
            script().queue(QStringLiteral("Yes")); // the reload question, when asked
            ChooserWindow::instance()->ImportCharacter();
        } else if (path.startsWith(QLatin1String("group import"))) {
            script().queue(m_file);
            script().queue(QStringLiteral("Yes"));
            // The two queued answers are used in order, the file first and then "Yes".
            ImportGroupWindow *w = ImportGroupWindow::Open(nullptr, nullptr);
            QVERIFY(w);
            // Only the first entry of the file is selected for import.
            w->ImportList->topLevelItem(0)->setSelected(true);
            w->ImportButton->click();
        } else if (path.startsWith(QLatin1String("definition: remove"))) {
            auto *w = new AREWindow;
            selectText(w->GSPopup, QStringLiteral("Generic"));
            w->RemoveButton->click();
        } else if (path.startsWith(QLatin1String("definition"))) {
            auto *w = new AREWindow;
            // Add and replace walk the same steps; only the file that prepare wrote differs.
            script().queue(m_file);
            script().queue(QStringLiteral("Yes"));
            w->AddButton->click();
        } else if (path == QLatin1String("style sheet: remove")) {
            auto *w = new ARESSWindow;
            selectText(w->StyleSheetPopup, QStringLiteral("Plain"));
            w->RemoveButton->click();
        } else if (path.startsWith(QLatin1String("style sheet"))) {
            auto *library = new ARESSWindow;
            script().queue(m_file);
            library->ASSButton->click();
            auto *w = topLevel<XSLInfoWindow>();
            QVERIFY(w);
            selectText(w->GSPopup, QStringLiteral("Generic"));
            // "Fresh" is a sheet name not yet stored, so the save inserts; "Plain" exists, so it
            // updates.
            w->SheetNameCombo->setCurrentText(path.endsWith(QLatin1String("new")) ? QStringLiteral("Fresh")
                                                                                  : QStringLiteral("Plain"));
            w->DoneButton->click();
        } else {
            // A data row whose path matches no branch fails here instead of passing without doing
            // anything.
            QFAIL(qPrintable(QStringLiteral("no such path: ") + path));
        }
    }

    void beforeSaving() {
        // Does nothing unless a test sets the hook; init resets it to null.
        if (m_beforeSaving)
            m_beforeSaving();
    }

    // Path of the file prepare or walk wrote, consumed by walk; cleared in init.
    QString m_file;
    // Runs in a character window's path just before it saves.
    std::function<void()> m_beforeSaving;

private slots:
    // Each step here runs with no fault set, since cleanup clears it; PrefChSheet is nulled so the
    // preferred sheet path has something to change.
    void init() {
        QmTest::useFreshDatabase();
        storeCharacter();
        exec(QStringLiteral("UPDATE CoreData SET PrefChSheet = NULL"));
        // Strength can be quick-edited.
        XmlDocument document = XmlDocument::parse(documentText());
        // Marks Strength quick-editable inside the character's own stored XML as well, where the
        // definition already does.
        document.xpath(QStringLiteral("//data[@name='Strength']"))
            .first()
            .setAttribute(QStringLiteral("quickedit"), QStringLiteral("y"));
        exec(QStringLiteral("UPDATE CharacterData SET XMLData = ?1"), {document.toString()});
        exec(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Generic', ?1)"),
             {Definition});
        exec(QStringLiteral(
                 "INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES ('Plain', 'Generic', ?1)"),
             {Sheet});
        // The scripted scope is made last, once the stored rows are in place.
        dialogs = std::make_unique<Dialogs::ScriptedScope>();
        m_file.clear();
        m_beforeSaving = nullptr;
    }
    void cleanup() {
        // The fault is cleared first so that nothing done while windows close fails.
        characterDB().setFaultPoint({});
        // A window deletes the dialogs it owns: hold them all weakly first.
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow *>(w) || qobject_cast<QDialog *>(w))
                windows.append(w);
        // A window already deleted by its owner leaves a null pointer, and deleting null does
        // nothing.
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        // Reset only after the windows are gone, so dialogs opened while closing still meet the
        // scripted scope.
        dialogs.reset();
    }

    // Each row pairs a path with the pattern of the one statement that should fail; every path
    // also fails at COMMIT, after all its statements have run.
    void failedStepStoresNothing_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fault");
        const auto add = [](const char *path, const QString &fault) {
            QTest::addRow("%s: %s", path, qPrintable(fault)) << QString::fromLatin1(path) << fault;
        };
        const QString commit = statement(QStringLiteral("COMMIT"));
        const auto insert = [](const char *table) {
            return statement(QStringLiteral("INSERT"), QLatin1String(table));
        };
        const auto update = [](const char *table) {
            return statement(QStringLiteral("UPDATE"), QLatin1String(table));
        };
        const auto remove = [](const char *table) {
            return statement(QStringLiteral("DELETE"), QLatin1String(table));
        };
        const auto read = [](const char *table) {
            return statement(QStringLiteral("SELECT"), QLatin1String(table));
        };

        for (const QString &fault : {insert("CoreData"), commit})
            add("core data: new", fault);
        for (const QString &fault : {update("CoreData"), commit})
            add("core data: stored", fault);
        for (const QString &fault : {update("CharacterData"), commit})
            add("data entry: save", fault);
        for (const QString &fault : {insert("CharacterData"), commit})
            add("data entry: first save", fault);
        for (const QString &fault : {update("CharacterData"), commit})
            add("quick edit", fault);
        for (const QString &fault : {update("CoreData"), commit})
            add("sheet: preferred sheet", fault);
        for (const QString &fault : {update("Journals"), commit})
            add("journal: save", fault);
        for (const QString &fault : {insert("Journals"), commit})
            add("journal: new", fault);
        for (const QString &fault : {remove("Journals"), commit})
            add("journal: delete", fault);
        for (const QString &fault : {insert("Images"), commit})
            add("picture: add", fault);
        for (const QString &fault : {update("Images"), commit})
            add("picture: replace", fault);
        for (const QString &fault : {update("Images"), commit})
            add("portrait", fault);
        for (const QString &fault : {remove("Images"), commit})
            add("picture: delete", fault);
        for (const QString &fault :
             {remove("CoreData"), remove("CharacterData"), remove("Images"), remove("Journals"), commit})
            add("delete character", fault);
        for (const QString &fault :
             {insert("CoreData"), read("CharacterData"), insert("CharacterData"), read("Images"),
              insert("Images"), read("Journals"), insert("Journals"), commit})
            add("duplicate", fault);
        // The same faults apply to single and group import, since both write the same tables.
        for (const QString &fault :
             {insert("CoreData"), insert("Journals"), insert("Images"), insert("CharacterData"), commit}) {
            add("import: new", fault);
            add("group import: new", fault);
        }
        for (const QString &fault : {update("Journals"), update("Images"), update("CharacterData"), commit}) {
            add("import: reload", fault);
            add("group import: reload", fault);
        }
        // Here the character's other rows stay, so only the CoreData insert and the commit are
        // written.
        for (const QString &fault : {insert("CoreData"), commit})
            add("group import: reload without core data", fault);
        for (const QString &fault : {insert("GSDefinition"), commit})
            add("definition: add", fault);
        for (const QString &fault : {remove("GSDefinition"), insert("GSDefinition"), commit})
            add("definition: replace", fault);
        for (const QString &fault : {remove("GSDefinition"), commit})
            add("definition: remove", fault);
        for (const QString &fault : {insert("ExportXSL"), commit})
            add("style sheet: new", fault);
        for (const QString &fault : {update("ExportXSL"), commit})
            add("style sheet: replace", fault);
        for (const QString &fault : {remove("ExportXSL"), commit})
            add("style sheet: remove", fault);
    }
    void failedStepStoresNothing() {
        QFETCH(QString, path);
        QFETCH(QString, fault);
        // prepare runs before the snapshot, so its staging is part of the state that must be
        // restored.
        prepare(path);
        const QStringList before = snapshot();
        QVERIFY(!characterDB().inTransaction());
        characterDB().setFaultPoint(QRegularExpression(fault, QRegularExpression::CaseInsensitiveOption));
        walk(path);
        // A count of zero means the pattern never matched, so the row tested nothing; the message
        // then lists what the user was told to help find where the path went.
        const int faults = characterDB().faultsMade();
        // Cleared before the snapshot, whose reads would otherwise hit SELECT faults such as those
        // of "duplicate".
        characterDB().setFaultPoint({});
        QVERIFY2(faults > 0, qPrintable(QStringLiteral("the path never reached the failing step; told: ") +
                                        script().messages(true).join(QStringLiteral(" / "))));
        QVERIFY2(!characterDB().inTransaction(), "a transaction was left open");
        QCOMPARE(snapshot(), before);
        QVERIFY2(!script().messages().isEmpty(), "the user was not told");
    }

    // Deleted elsewhere while its window was open: nothing of the save is
    // stored, since no window could ever show it again.
    void saveForAGoneCharacterStoresNothing_data() {
        // These are the paths that call beforeSaving; the rest never run the hook.
        QTest::addColumn<QString>("path");
        for (const char *path : {"data entry: save", "data entry: first save", "quick edit", "journal: save",
                                 "journal: new", "picture: add", "picture: replace", "portrait"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }
    void saveForAGoneCharacterStoresNothing() {
        QFETCH(QString, path);
        prepare(path);
        QStringList afterDeletion;
        // The hook deletes the character in the middle of the walk and records the rows as they
        // are right after the deletion.
        m_beforeSaving = [&afterDeletion] {
            forgetCharacter();
            afterDeletion = snapshot();
        };
        walk(path);
        // A non-empty list also shows that the hook ran.
        QVERIFY(!afterDeletion.isEmpty()); // the definition and the sheet stay
        QCOMPARE(snapshot(), afterDeletion);
        QVERIFY(!characterDB().inTransaction());
        // Exactly one message is expected, naming the character and its campaign.
        QCOMPARE(script().messages(), QStringList{Name + QStringLiteral(", ") + Campaign +
                                                  QStringLiteral(" no longer exists. Nothing was saved.")});
    }

    // Deleting a character closes every window open on it, unsaved; the
    // windows of other characters stay.
    void deletionClosesTheCharactersWindows() {
        // A second character in the same campaign whose journal window must survive the deletion.
        storeCharacter(QStringLiteral("Other"), Campaign);
        CharacterEntry::OpenForCharacter(nullptr, Who);
        QPointer<QWidget> entry = topLevel<CharacterEntry>();
        QPointer<QWidget> sheet = ChSheetWindow::OpenForCharacter(nullptr, Who);
        QPointer<JournalWindow> journal = JournalWindow::OpenForCharacter(Who);
        QPointer<QWidget> images = ImageWindow::OpenForCharacter(Who);
        QPointer<QWidget> otherJournal =
            JournalWindow::OpenForCharacter({.chname = QStringLiteral("Other"), .campaign = Campaign});
        QVERIFY(entry && sheet && journal && images && otherJournal);
        // Unsaved text shows that closing neither saves nor asks: no Journals rows remain and no
        // message is shown.
        journal->JournalArea->insertPlainText(QStringLiteral("unsaved"));

        ChooserWindow *w = ChooserWindow::instance();
        w->ChListBox->setSelectedRow(w->ChListBox->findRow(Name, 1, Campaign));
        script().queue(QStringLiteral("Yes"));
        w->DeleteButton->click();
        // Windows closed through deleteLater are only destroyed once deferred deletes are
        // processed, so the QPointers are cleared only after this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!entry && !sheet && !journal && !images);
        QVERIFY(otherJournal);
        QCOMPARE(count(QStringLiteral("Journals"), Name, Campaign), 0);
        QCOMPARE(script().messages(), QStringList());
    }
};

QM_TEST_MAIN(TestWrites)
#include "tst_writes.moc"
