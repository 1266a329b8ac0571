// Times the character windows on the data of a long campaign or a large game
// system, each beside a yardstick measured in the same run:
//   data entry  open, Save (also onto another window's newer save, beside
//               that window's write alone, and beside such a write of a
//               text whose length changes, which the database writes whole)
//               and selecting a row, on 50, 500 and 5,000 entries; a window's
//               first Save (also onto a newer save) beside a later one; Save
//               onto a newer save among 5,000 instances of one entry alike;
//   journal     loading one journal of 200, 2,000 and 20,000 words;
//   images      adding a 5 MB PNG file and a 6 MB 4000 x 3000 JPEG file;
//   long        values of 1,000 to 1,500,000 characters (words on one line,
//               one unbroken line, lines of 99) set, pasted, selected and
//               saved in the data entry window, one keystroke at their end,
//               and journals of 100 KB and 1 MB opened and pasted, each
//               beside a plain field of the same kind and size; and the
//               window's own part of selecting a row, a short one;
//   spelling    a 20,000-word journal with misspelled words loaded with its
//               marks, and one keystroke in it, beside the same without a
//               dictionary.
// Each line gives the medians in milliseconds, their ratio, the same of the
// processor time this thread spent (on a busy machine, the work itself), and
// the peak memory of each phase (the process's high-water mark, reset before it).
// The database lies in the temporary folder (TMPDIR=/dev/shm puts it on
// tmpfs); the first line says which kind of file system holds it.
// BENCH_PROFILE=merged (with BENCH_ENTRIES=5000, say), =alike or =first
// runs only that save (merged, among alike ones, a window's first), many
// times, for a profiler.
// Run: QT_QPA_PLATFORM=offscreen bench_characterwindows [entry|journal|images|spelling|long]...

#include "bench/BenchDatabase.h"
#include "bench/BenchSupport.h"
#include "core/CharacterWindows.h"
#include "core/Dialogs.h"
#include "core/Paths.h"
#include "core/SpellCheck.h"
#include "entry/CharacterEntry.h"
#include "entry/EntryListBox.h"
#include "images/ImageWindow.h"
#include "journal/JournalWindow.h"
#include "model/document/DocumentSave.h"
#include "model/document/EntryList.h"
#include "model/document/StyledText.h"
#include "model/store/CharacterDB.h"
#include "model/store/CharacterDataStore.h"
#include "model/store/Schema.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QStorageInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <time.h>

namespace {

constexpr int Repeats = 7;

// The process's peak resident memory in MiB since the last resetPeak().
double peakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Phase {
    double ms = 0;
    double cpu = 0; // the processor time of this thread: on a busy machine, what the work itself took
    double peak = 0;
};

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The median of `Repeats` runs of `action`, after `prepare` before each;
// a first run, not counted, warms the caches and the allocator.
Phase measure(const std::function<void()> &action, const std::function<void()> &prepare = {}) {
    resetPeak();
    QList<double> times;
    QList<double> cpu;
    for (int i = 0; i <= Repeats; ++i) {
        if (prepare)
            prepare();
        const double start = threadCpuMs();
        const double ms = timed(action);
        if (i > 0) {
            times << ms;
            cpu << threadCpuMs() - start;
        }
    }
    return {median(times), median(cpu), peakMiB()};
}

void report(const char *what, const QString &size, const Phase &window, const Phase &yardstick) {
    std::printf("%-34s %-14s %9.1f ms  yardstick %8.1f ms  ratio %5.1f  | cpu %6.1f / %6.1f ms  ratio %5.1f  "
                "| peak %6.0f / %6.0f MiB\n",
                what, qPrintable(size), window.ms, yardstick.ms,
                yardstick.ms > 0 ? window.ms / yardstick.ms : 0, window.cpu, yardstick.cpu,
                yardstick.cpu > 0 ? window.cpu / yardstick.cpu : 0, window.peak, yardstick.peak);
    std::fflush(stdout);
}

bool freshDatabase(const QString &path) {
    QFile::remove(path);
    auto db = NewBenchDatabase(path);
    if (!db)
        return false;
    setCharacterDB(std::move(db));
    return true;
}

bool run(const QString &sql, const QVariantList &values) {
    CharacterDB &db = characterDB();
    return BenchWrite(db, [&] { return db.execute(sql, values); });
}

bool storeCharacter(const CharacterIdentity &who) {
    return run(QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign, CharacterType, GameSystem, "
                              "CreationDate, ModifiedDate) VALUES (?1, ?2, ?3, ?4, '2020-01-01 00:00:00', "
                              "'2020-01-01 00:00:00')"),
               {who.chname, who.campaign, who.chtype, who.gamesystem});
}

// The character's core data, its game system's definition and its document;
// says why when it could not.
bool storeCharacterWith(const CharacterIdentity &who, const QString &definition, const QString &document) {
    if (storeCharacter(who) &&
        run(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES (?1, ?2)"),
            {who.gamesystem, definition}) &&
        run(QStringLiteral(
                "INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, ?3)"),
            {who.chname, who.campaign, document}))
        return true;
    std::printf("could not store the character: %s\n", qPrintable(characterDB().errorMessage()));
    return false;
}

// The character's core data and one journal of it; says why when it could not.
bool storeCharacterWithJournal(const CharacterIdentity &who, const QString &journal) {
    if (storeCharacter(who) &&
        run(QStringLiteral(
                "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, ?3, ?4)"),
            {who.chname, who.campaign, QStringLiteral("Long"), journal}))
        return true;
    std::printf("could not store the journal: %s\n", qPrintable(characterDB().errorMessage()));
    return false;
}

QString escaped(const QString &text) {
    return text.toHtmlEscaped();
}

// ------------------------------------------------------------ data entry

// A game system of `entries` entries in blocks of ten, every entry with a
// reference (runs, a link, three option values, every fourth a rule), and a
// character document holding every entry with a value.
struct EntryData {
    QString definition;
    QString character;
};

EntryData entryData(int entries) {
    QString blocks, references, character;
    character = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<character><name>Ann</name>"
                               "<gamesystem>Big</gamesystem><type>Hero</type><campaign>Camp</campaign>");
    for (int b = 0; b * 10 < entries; ++b) {
        const QString block = QStringLiteral("Block %1").arg(b);
        blocks += QStringLiteral("<datablock name=\"%1\">\n").arg(block);
        character += QStringLiteral("<datablock name=\"%1\">").arg(block);
        for (int k = b * 10; k < std::min(entries, b * 10 + 10); ++k) {
            const QString name = QStringLiteral("Entry %1").arg(k);
            QString flags;
            if (k % 3 == 0)
                flags += QStringLiteral(" renamable=\"y\"");
            if (k % 5 == 0)
                flags += QStringLiteral(" repeatable=\"y\"");
            if (k % 7 == 0)
                flags += QStringLiteral(" symbol=\"|\"");
            if (k % 4 == 0)
                flags += QStringLiteral(" quickedit=\"y\"");
            blocks += QStringLiteral("  <data name=\"%1\" type=\"text\"%2/>\n").arg(name, flags);
            const QString value =
                k % 7 == 0 ? QStringLiteral("|||") : QStringLiteral("Value of entry %1").arg(k);
            const QString renamed = k % 3 == 0 ? QStringLiteral(" renamed=\"My %1\"").arg(name) : QString();
            character += QStringLiteral("<data name=\"%1\"%2%3>%4</data>").arg(name, renamed, flags, value);
            references +=
                QStringLiteral("  <reference name=\"%1\" tooltip=\"About %1\"><sr b=\"t\">%1</sr>"
                               "<sr>: what it means and how it is used in play.</sr>"
                               "<link url=\"http://rules.example/%2\">Rules</link>"
                               "<list>Option %2 a</list><list>Option %2 b</list><list>Option %2 "
                               "c</list>%3</reference>\n")
                    .arg(name)
                    .arg(k)
                    .arg(k % 4 == 0 ? QStringLiteral("<math><enter function=\"variable\">%1</enter>"
                                                     "<enter function=\"number\">2</enter><enter "
                                                     "function=\"add\"/><result output=\"integer\"/>"
                                                     "</math>")
                                          .arg(name)
                                    : QString());
        }
        blocks += QStringLiteral("</datablock>\n");
        character += QStringLiteral("</datablock>");
    }
    character += QStringLiteral("</character>\n");
    return {QStringLiteral("<gsystem name=\"Big\">\n") + blocks + QStringLiteral("<referenceblock>\n") +
                references + QStringLiteral("</referenceblock>\n</gsystem>\n"),
            character};
}

// The yardstick of a save: the document's text written, nothing else.
void plainUpdate(const CharacterIdentity &who, const QString &text) {
    run(QStringLiteral("UPDATE CharacterData SET XMLData = ?3 WHERE rowid = (SELECT rowid "
                       "FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2 "
                       "ORDER BY rowid LIMIT 1)"),
        {who.chname, who.campaign, text});
}

CharacterEntry *openEntry(const CharacterIdentity &who) {
    CharacterEntry::OpenForCharacter(nullptr, who);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<CharacterEntry *>(w); e && e->isVisible())
            return e;
    return nullptr;
}

void closeEntries() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<CharacterEntry *>(w))
            w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The plain yardstick: both documents parsed and every entry put into a
// plain model, shown in a table view.
void plainOpen(const EntryData &data, QTableView &view, std::unique_ptr<QStandardItemModel> &model) {
    const XmlDocument definition = XmlDocument::parse(data.definition);
    const XmlDocument character = XmlDocument::parse(data.character);
    auto filled = std::make_unique<QStandardItemModel>(0, 2);
    for (const XmlNode &block : character.root().childElements(QStringLiteral("datablock"))) {
        filled->appendRow({new QStandardItem(block.attribute(QStringLiteral("name"))), new QStandardItem});
        for (const XmlNode &entry : block.childElements(QStringLiteral("data")))
            filled->appendRow({new QStandardItem(entry.attribute(QStringLiteral("name"))),
                               new QStandardItem(entry.textContent())});
        filled->appendRow({new QStandardItem, new QStandardItem});
    }
    view.setModel(filled.get());
    model = std::move(filled);
    view.show();
}

void benchEntry(int entries) {
    const CharacterIdentity who{.chname = QStringLiteral("Ann"),
                                .campaign = QStringLiteral("Camp"),
                                .chtype = QStringLiteral("Hero"),
                                .gamesystem = QStringLiteral("Big")};
    const EntryData data = entryData(entries);
    if (!storeCharacterWith(who, data.definition, data.character))
        return;
    const QString size = QStringLiteral("%1 entries").arg(entries);

    std::unique_ptr<QStandardItemModel> model;
    QTableView view;
    const Phase plain = measure([&] { plainOpen(data, view, model); });
    const Phase open = measure([&] { openEntry(who); }, closeEntries);
    report("data entry: open", size, open, plain);

    CharacterEntry *w = openEntry(who);
    if (!w)
        return;
    // A row in the middle of the list, an entry without a tally.
    int row = w->DataEntryList->rowCount() / 2;
    while (row < w->DataEntryList->rowCount() && (!w->DataEntryList->entries().at(row).isEntry() ||
                                                  !w->DataEntryList->entries().at(row).symbol.isEmpty()))
        ++row;
    w->DataEntryList->setSelectedRow(row);
    QCoreApplication::processEvents();
    // Save with nothing changed writes the same bytes, which the database
    // need not write again; a Save after an edit writes and syncs the file.
    // Each yardstick writes after the window's saves: a write of its own
    // before them would be a newer document, which the window takes in.
    const Phase save = measure([&] { w->SaveDataButton->click(); });
    const QString stored = w->document().toString();
    const Phase update = measure([&] { plainUpdate(who, stored); });
    report("data entry: Save, unchanged", size, save, update);
    int edit = 0;
    const Phase saveEdited = measure([&] {
        w->DataEntryArea->setPlainText(QStringLiteral("Edited %1").arg(++edit));
        w->SaveDataButton->click();
    });
    const Phase updateEdited = measure([&] { plainUpdate(who, stored + QString::number(++edit)); });
    report("data entry: Save after an edit", size, saveEdited, updateEdited);
    // Another window saved one value first: the window reads the newer
    // document, makes its change in it and stores that. Beside it, the
    // other window's write alone.
    CharacterDataStore documents;
    int others = 0;
    const auto otherSave = [&] {
        WriteWhole([&] {
            return documents.update(who.key(),
                                    QString(stored).replace(QStringLiteral(">Value of entry 1<"),
                                                            QStringLiteral(">Other %1<").arg(++others)));
        });
    };
    const auto mergedSave = [&] {
        w->DataEntryArea->setPlainText(QStringLiteral("Edited %1").arg(++edit));
        w->SaveDataButton->click();
    };
    if (qEnvironmentVariable("BENCH_PROFILE") == QLatin1String("merged")) {
        QList<double> theirs, ours, events;
        for (int i = 0; i < 400; ++i) {
            double start = threadCpuMs();
            otherSave();
            QCoreApplication::processEvents();
            theirs << threadCpuMs() - start;
            start = threadCpuMs();
            mergedSave();
            const double mid = threadCpuMs();
            QCoreApplication::processEvents();
            ours << threadCpuMs() - start;
            events << threadCpuMs() - mid;
        }
        std::printf("cpu medians: merged save %.2f ms (events %.2f), other's save %.2f ms\n", median(ours),
                    median(events), median(theirs));
        closeEntries();
        return;
    }
    const Phase saveMerged = measure(mergedSave, otherSave);
    const Phase otherWrite = measure(otherSave);
    report("data entry: Save onto a newer save", size, saveMerged, otherWrite);
    // Beside it too, that write of a text whose length changes, as the
    // merged save's does: the database then writes the whole text again,
    // where of a text of the same length it writes only the pages that
    // differ, which the write above mostly is.
    int resized = 0;
    const Phase otherResized = measure([&] {
        WriteWhole([&] {
            return documents.update(who.key(),
                                    QString(stored).replace(QStringLiteral(">Value of entry 1<"),
                                                            QLatin1Char('>') +
                                                                QString(++resized % 2 + 1, QLatin1Char('x')) +
                                                                QLatin1Char('<')));
        });
    });
    report("data entry: Save onto newer / resized write", size, saveMerged, otherResized);

    // A window's first Save, the one a user makes most (open, change a
    // value, save, close), each run in a window opened for it; beside it,
    // a later Save of one window, measured above.
    CharacterEntry *fresh = nullptr;
    const auto openFresh = [&] {
        closeEntries();
        fresh = openEntry(who);
        if (fresh) {
            fresh->DataEntryList->setSelectedRow(row);
            QCoreApplication::processEvents();
        }
    };
    const auto firstSave = [&] {
        if (!fresh)
            return;
        fresh->DataEntryArea->setPlainText(QStringLiteral("Edited %1").arg(++edit));
        fresh->SaveDataButton->click();
    };
    if (qEnvironmentVariable("BENCH_PROFILE") == QLatin1String("first")) {
        QList<double> first;
        for (int i = 0; i < 100; ++i) {
            openFresh();
            const double start = threadCpuMs();
            firstSave();
            first << threadCpuMs() - start;
        }
        std::printf("cpu median: first save %.2f ms\n", median(first));
        closeEntries();
        return;
    }
    const Phase firstStored = measure(firstSave, openFresh);
    report("data entry: first Save / a later", size, firstStored, saveEdited);
    const Phase firstMerged = measure(firstSave, [&] {
        openFresh();
        otherSave();
    });
    report("data entry: first Save onto newer / a later", size, firstMerged, saveMerged);
    closeEntries();
    w = openEntry(who);
    if (!w)
        return;

    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    int plainRow = 0;
    const Phase plainSelect = measure([&] { view.selectRow(plainRow = (plainRow + 7) % model->rowCount()); });
    // Alternating between two entries, so every selection changes the label.
    int other = row + 2;
    while (other < w->DataEntryList->rowCount() && !w->DataEntryList->entries().at(other).isEntry())
        ++other;
    int turn = 0;
    const Phase select = measure([&] { w->DataEntryList->setSelectedRow(turn++ % 2 ? row : other); });
    report("data entry: select a row", size, select, plainSelect);
    closeEntries();
}

// One repeatable entry of `instances` instances whose values repeat (a, b,
// a, b ...). Another window's saves change the first and the last, then the
// window saves a middle one, which the merge follows through those saves to
// its place among the others alike. Beside it, one UPDATE of the same bytes.
void benchManyInstances(int instances) {
    const CharacterIdentity who{.chname = QStringLiteral("Many"),
                                .campaign = QStringLiteral("Camp"),
                                .chtype = QStringLiteral("Hero"),
                                .gamesystem = QStringLiteral("Repeats")};
    const QString entry = QStringLiteral("<data name=\"Item\" type=\"text\" repeatable=\"y\">%1</data>");
    QString character =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<character><name>Many</name>"
                       "<gamesystem>Repeats</gamesystem><type>Hero</type><campaign>Camp</campaign>"
                       "<datablock name=\"Gear\">");
    for (int i = 0; i < instances; ++i)
        character += entry.arg(i % 2 ? QLatin1Char('b') : QLatin1Char('a'));
    character += QStringLiteral("</datablock></character>\n");
    if (!storeCharacterWith(who,
                            QStringLiteral("<gsystem name=\"Repeats\"><datablock name=\"Gear\">") +
                                entry.arg(QString()) + QStringLiteral("</datablock></gsystem>"),
                            character))
        return;
    CharacterEntry *w = openEntry(who);
    if (!w)
        return;
    const int middle = instances / 2 + 1;
    w->DataEntryList->setSelectedRow(middle);
    QCoreApplication::processEvents();

    CharacterDataStore documents;
    const CharacterHeading heading{
        .name = who.chname, .gameSystem = who.gamesystem, .type = who.chtype, .campaign = who.campaign};
    int others = 0;
    // Another window reads the stored document and saves both values, as
    // the data entry window does.
    const auto otherSave = [&] {
        const StoredDocument read = *documents.read(who.key()).value();
        SavedDocument saved = SavedDocument::ofText(read.xml);
        saved.setStored(read.version());
        EntryList list = EntryList::fromCharacterText(read.xml);
        ++others;
        for (const auto &[row, value] : {std::pair(1, QStringLiteral("First %1").arg(others)),
                                         std::pair(instances, QStringLiteral("Last %1").arg(others))}) {
            const EntryList before = list;
            list.setEntry(row, list.at(row).label, value);
            saved = SaveEntryChange({.heading = heading,
                                     .saved = saved,
                                     .before = before,
                                     .after = list,
                                     .change = {.kind = EntryChange::Kind::Edit,
                                                .row = row,
                                                .label = list.at(row).label,
                                                .value = value}})
                        .saved;
        }
    };
    // The middle one's value stays one of those that repeat.
    int turn = 0;
    const auto save = [&] {
        w->DataEntryArea->setPlainText(turn++ % 2 ? QStringLiteral("b") : QStringLiteral("a"));
        w->SaveDataButton->click();
    };
    if (qEnvironmentVariable("BENCH_PROFILE") == QLatin1String("alike")) {
        QList<double> ours;
        for (int i = 0; i < 400; ++i) {
            otherSave();
            const double start = threadCpuMs();
            save();
            QCoreApplication::processEvents();
            ours << threadCpuMs() - start;
        }
        std::printf("cpu median: save among alike ones %.2f ms\n", median(ours));
        closeEntries();
        return;
    }
    const Phase merge = measure(save, otherSave);
    const QString stored = *documents.document(who.key()).value();
    const EntryList merged = EntryList::fromCharacter(XmlDocument::parse(stored));
    if (merged.at(1).value != QStringLiteral("First %1").arg(others) ||
        merged.at(middle).value != (turn % 2 ? QStringLiteral("a") : QStringLiteral("b")))
        std::printf("the merge did not place the change\n");
    int edit = 0;
    const Phase update = measure([&] { plainUpdate(who, stored + QString::number(++edit)); });
    report("data entry: Save among alike ones", QStringLiteral("%1 instances").arg(instances), merge, update);
    closeEntries();
}

// ------------------------------------------------------------ journal

// A journal of `words` words: a run of another style every eight words, a
// line end every forty.
QString journalXml(int words) {
    static const char *const Words[] = {"the", "knight", "rode", "north", "through", "rain",
                                        "and", "found",  "a",    "tower", "of",      "glass"};
    static const char *const Fonts[] = {"Arial", "Georgia", "Courier New"};
    static const char *const Colours[] = {"#000000", "#990000", "#003399", "#336600"};
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<journal name=\"Long\">");
    int run = 0;
    for (int w = 0; w < words; w += 8, ++run) {
        QString text;
        for (int k = w; k < std::min(words, w + 8); ++k) {
            text += QString::fromLatin1(Words[k % 12]);
            text += (k + 1) % 40 == 0 ? QStringLiteral("\n") : QStringLiteral(" ");
        }
        xml += QStringLiteral("<sr b=\"%1\" i=\"%2\" u=\"f\" f=\"%3\" c=\"%4\" s=\"%5\">%6</sr>")
                   .arg(run % 3 == 0 ? "t" : "f", run % 5 == 0 ? "t" : "f", Fonts[run % 3], Colours[run % 4])
                   .arg(run % 7 == 0 ? 18 : 12)
                   .arg(escaped(text));
    }
    return xml + QStringLiteral("</journal>");
}

void benchJournal(int words) {
    const CharacterIdentity who{.chname = QStringLiteral("Jo %1").arg(words),
                                .campaign = QStringLiteral("Camp"),
                                .chtype = QStringLiteral("Hero"),
                                .gamesystem = QStringLiteral("Big")};
    const QString xml = journalXml(words);
    if (!storeCharacterWithJournal(who, xml))
        return;
    // The yardstick: the same runs read, then put into a document of their
    // own by Qt's cursor alone.
    const Phase plain = measure([&] {
        StyledText codec;
        codec.LoadJournalXML(xml, QString(), 0);
        QTextDocument document;
        document.setUndoRedoEnabled(false);
        QTextCursor cursor(&document);
        for (const styledXMLRunClass &run : codec.sr)
            cursor.insertText(run.Value, StyledRunFormat(run, 0));
    });
    JournalWindow *w = JournalWindow::OpenForCharacter(who);
    QCoreApplication::processEvents();
    const Phase load = measure([&] { w->PopulateJournalMenu(); });
    report("journal: load into the text area", QStringLiteral("%1 words").arg(words), load, plain);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ------------------------------------------------------------ spelling

// A journal of `words` words of ordinary prose in paragraphs of forty, one
// word in twenty misspelled (two letters swapped), so that the checker meets
// many different words and many marks.
QString proseJournalXml(int words) {
    static const QStringList Vocabulary =
        QStringLiteral(
            "the knight rode north through cold rain and found a tower of glass where an old woman kept "
            "seven ravens who spoke of kings long dead while the river below carried broken shields toward "
            "distant harbours full of merchants selling silver lanterns bright banners and careful promises "
            "about gold hidden under mountains that nobody living had ever climbed before winter")
            .split(QLatin1Char(' '));
    QRandomGenerator random(11);
    QString text;
    for (int k = 0; k < words; ++k) {
        QString word = Vocabulary[int(random.bounded(Vocabulary.size()))];
        if (k % 20 == 7 && word.size() > 3) {
            const int at = 1 + int(random.bounded(word.size() - 2));
            std::swap(word[at], word[at + 1]);
        }
        text += word + ((k + 1) % 40 == 0 ? QStringLiteral("\n") : QStringLiteral(" "));
    }
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<journal name=\"Long\"><sr b=\"f\" "
                          "i=\"f\" u=\"f\" f=\"Arial\" c=\"#000000\" s=\"12\">") +
           escaped(text) + QStringLiteral("</sr></journal>");
}

// Loading with the marks drawn and one keystroke, each beside the same with
// a checker that has no dictionary (the areas as they are without one).
void benchSpelling(const QString &folder) {
    const int words = 20000;
    const CharacterIdentity who{.chname = QStringLiteral("Speller"),
                                .campaign = QStringLiteral("Camp"),
                                .chtype = QStringLiteral("Hero"),
                                .gamesystem = QStringLiteral("Big")};
    if (!storeCharacter(who) ||
        !run(QStringLiteral(
                 "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, ?3, ?4)"),
             {who.chname, who.campaign, QStringLiteral("Long"), proseJournalXml(words)})) {
        std::printf("could not store the journal: %s\n", qPrintable(characterDB().errorMessage()));
        return;
    }
    Phase load[2];
    Phase key[2];
    int marks = 0;
    for (int checked : {0, 1}) {
        SetApplicationSpellChecker(
            std::make_unique<SpellChecker>(checked ? SpellChecker::systemFolders() : QStringList{folder},
                                           QStringLiteral("en_US"), QString()));
        JournalWindow *w = JournalWindow::OpenForCharacter(who);
        QCoreApplication::processEvents();
        // A new checker each time: no word is known before the load.
        load[checked] = measure([&] { w->PopulateJournalMenu(); },
                                [&] {
                                    SetApplicationSpellChecker(std::make_unique<SpellChecker>(
                                        checked ? SpellChecker::systemFolders() : QStringList{folder},
                                        QStringLiteral("en_US"), QString()));
                                });
        // The load marks what the area shows; the rest is checked from the
        // event loop.
        while (!IsSpellCheckingDone(w->JournalArea))
            QCoreApplication::processEvents();
        if (checked) {
            const QTextDocument *doc = w->JournalArea->document();
            for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
                for (const QTextLayout::FormatRange &r : b.layout()->formats())
                    marks += r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline;
        }
        // A keystroke in the middle of the journal, its block checked again.
        QTextCursor middle(w->JournalArea->document());
        middle.setPosition(w->JournalArea->document()->characterCount() / 2);
        w->JournalArea->setTextCursor(middle);
        key[checked] = measure([&] { QTest::keyClick(w->JournalArea, Qt::Key_E); });
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SetApplicationSpellChecker(nullptr);
    report("spelling: load with marks", QStringLiteral("%1 words").arg(words), load[1], load[0]);
    report("spelling: one keystroke", QStringLiteral("%1 words").arg(words), key[1], key[0]);
    std::printf("  (%d words marked; yardstick: the same without a dictionary)\n", marks);
}

// ------------------------------------------------------------ long texts

// The shapes of a long text: words on one line, one line without a break
// (a pasted code or a key, say), and words in lines of 99 characters.
enum class Shape { Words, Unbroken, Lines };

const char *shapeName(Shape shape) {
    return shape == Shape::Words ? "1 line" : shape == Shape::Unbroken ? "unbroken" : "lines";
}

QString longText(int length, Shape shape) {
    static const QStringList Words =
        QStringLiteral("the knight rode north through cold rain and found a tower "
                       "of glass where seven ravens spoke of kings long dead")
            .split(QLatin1Char(' '));
    QString text;
    text.reserve(length);
    int word = 0;
    int column = 0;
    while (text.size() < length) {
        if (shape == Shape::Lines && column == 99) {
            text += QLatin1Char('\n');
            column = 0;
            continue;
        }
        const int room = std::min(length - int(text.size()), shape == Shape::Lines ? 99 - column : length);
        const QString &next = Words[word++ % Words.size()];
        const QString piece = (shape == Shape::Unbroken ? next : next + QLatin1Char(' ')).left(room);
        text += piece;
        column += int(piece.size());
    }
    return text;
}

// A field of the plain kind, shown at the size of the window's.
template <class Field> std::unique_ptr<Field> plainField(const QWidget *like) {
    auto field = std::make_unique<Field>();
    field->resize(like->size());
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    field->show();
    QCoreApplication::processEvents();
    return field;
}

// The data entry window's value field with a long value: set, pasted,
// selected from the list, saved and one keystroke at its end, each beside a plain
// field of the same kind and size doing the same with the same text.
void benchLongValue(int length, Shape shape) {
    const CharacterIdentity who{.chname = QStringLiteral("Teller"),
                                .campaign = QStringLiteral("Camp"),
                                .chtype = QStringLiteral("Hero"),
                                .gamesystem = QStringLiteral("Tales")};
    const QString text = longText(length, shape);
    const QString definition = QStringLiteral("<gsystem name=\"Tales\"><datablock name=\"Story\">"
                                              "<data name=\"Short\" type=\"text\"/><data name=\"Story\" "
                                              "type=\"text\"/><data name=\"Brief\" type=\"text\"/>"
                                              "</datablock></gsystem>");
    const QString character =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<character><name>Teller</name>"
                       "<gamesystem>Tales</gamesystem><type>Hero</type><campaign>Camp</campaign>"
                       "<datablock name=\"Story\"><data name=\"Short\" type=\"text\">short</data>"
                       "<data name=\"Story\" type=\"text\">") +
        escaped(text) +
        QStringLiteral("</data><data name=\"Brief\" type=\"text\">brief</data></datablock></character>\n");
    if (!storeCharacterWith(who, definition, character))
        return;
    CharacterEntry *w = openEntry(who);
    if (!w)
        return;
    QCoreApplication::processEvents();
    QPlainTextEdit *area = w->DataEntryArea;
    const auto plain = plainField<QPlainTextEdit>(area);
    const QString size = QStringLiteral("%1 chars, %2").arg(length).arg(QLatin1String(shapeName(shape)));
    const auto empty = [](QPlainTextEdit *field) {
        return [field] {
            field->clear();
            QCoreApplication::processEvents();
        };
    };

    // A plain field takes minutes over a longer unbroken line (its time
    // grows with the square of the length): its lines are left out there.
    const bool plainRuns = shape != Shape::Unbroken || length <= 300000;
    const auto plainMeasure = [&](const std::function<void()> &action,
                                  const std::function<void()> &prepare = {}) {
        return plainRuns ? measure(action, prepare) : Phase{};
    };
    const Phase plainSet = plainMeasure([&] { plain->setPlainText(text); }, empty(plain.get()));
    const Phase set = measure([&] { area->setPlainText(text); }, empty(area));
    report("long value: set", size, set, plainSet);

    QGuiApplication::clipboard()->setText(text);
    const Phase plainPaste = plainMeasure([&] { plain->paste(); }, empty(plain.get()));
    const Phase paste = measure([&] { area->paste(); }, empty(area));
    report("long value: paste", size, paste, plainPaste);

    // The row of the short value, then the row of the long one.
    const int shortRow = 1;
    const int storyRow = 2;
    // The window's own part of a selection, whatever the value's length:
    // the list redrawn, the label's reference page written and shown.
    const int briefRow = 3;
    const Phase window = measure([&] { w->DataEntryList->setSelectedRow(briefRow); },
                                 [&] {
                                     w->DataEntryList->setSelectedRow(shortRow);
                                     QCoreApplication::processEvents();
                                 });
    report("long value: select a short row", QStringLiteral("5 chars"), window, Phase{});
    const Phase select = measure([&] { w->DataEntryList->setSelectedRow(storyRow); },
                                 [&] {
                                     w->DataEntryList->setSelectedRow(shortRow);
                                     QCoreApplication::processEvents();
                                 });
    if (area->toPlainText() != text)
        std::printf("the selected row did not show its value whole\n");
    report("long value: select its row", size, select, plainSet);

    // Save after a keystroke at the value's end: the row takes the value and
    // the document is stored. Beside it, the document's text written.
    int edit = 0;
    const Phase save = measure([&] { w->SaveDataButton->click(); },
                               [&] {
                                   area->moveCursor(QTextCursor::End);
                                   QTest::keyClick(area, Qt::Key_E);
                                   // The keystroke's own redraw is not the Save's.
                                   QCoreApplication::processEvents();
                               });
    const QString stored = w->document().toString();
    const Phase plainSave = measure([&] { plainUpdate(who, stored + QString::number(++edit)); });
    report("long value: Save", size, save, plainSave);

    if (plainRuns)
        plain->setPlainText(text);
    plain->moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    const Phase plainKey = plainMeasure([&] { QTest::keyClick(plain.get(), Qt::Key_E); });
    const Phase key = measure([&] { QTest::keyClick(area, Qt::Key_E); });
    report("long value: one keystroke", size, key, plainKey);
    closeEntries();
}

// A journal of about `bytes` bytes of stored text opened, and the same
// text pasted into its empty area, beside a plain rich-text field of the
// same size doing the same.
void benchLongJournal(int bytes) {
    const CharacterIdentity who{.chname = QStringLiteral("Diarist %1").arg(bytes),
                                .campaign = QStringLiteral("Camp"),
                                .chtype = QStringLiteral("Hero"),
                                .gamesystem = QStringLiteral("Big")};
    // The most words that fit in the size asked.
    int words = 8;
    while (journalXml(words * 2).size() <= bytes)
        words *= 2;
    int step = words / 2;
    while (step > 0) {
        if (journalXml(words + step).size() <= bytes)
            words += step;
        step /= 2;
    }
    const QString xml = journalXml(words);
    if (!storeCharacterWithJournal(who, xml))
        return;
    JournalWindow *w = JournalWindow::OpenForCharacter(who);
    QCoreApplication::processEvents();
    QTextEdit *area = w->JournalArea;
    const auto plain = plainField<QTextEdit>(area);
    const QString size = QStringLiteral("%1 KB").arg(xml.toUtf8().size() / 1000);

    // The plain field: the same runs read and put into its document by Qt's
    // cursor alone.
    const Phase plainOpen = measure([&] {
        StyledText codec;
        codec.LoadJournalXML(xml, QString(), 0);
        QTextDocument *document = plain->document();
        document->setUndoRedoEnabled(false);
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        document->clear();
        for (const styledXMLRunClass &run : codec.sr)
            cursor.insertText(run.Value, StyledRunFormat(run, 12));
        cursor.endEditBlock();
    });
    const Phase open = measure([&] { w->PopulateJournalMenu(); });
    report("long journal: open", size, open, plainOpen);

    const QString text = area->toPlainText();
    QGuiApplication::clipboard()->setText(text);
    const auto empty = [](QTextEdit *field) {
        return [field] {
            field->clear();
            QCoreApplication::processEvents();
        };
    };
    const Phase plainPaste = measure([&] { plain->paste(); }, empty(plain.get()));
    const Phase paste = measure([&] { area->paste(); }, empty(area));
    report("long journal: paste its text", size, paste, plainPaste);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ------------------------------------------------------------ images

// A picture of `width` x `height` of gradients and noise, written to `path`
// in `format`; its size in bytes.
qint64 writePicture(const QString &path, int width, int height, const char *format, int quality, int noise) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(random.bounded(noise + 1));
            line[x] =
                qRgb((x * 255 / width + n) & 0xFF, (y * 255 / height + n) & 0xFF, ((x + y) / 8 + n) & 0xFF);
        }
    }
    QImageWriter writer(path, format);
    writer.setQuality(quality);
    writer.write(image);
    return QFileInfo(path).size();
}

void benchImages(const QString &folder) {
    const CharacterIdentity who{.chname = QStringLiteral("Pia"),
                                .campaign = QStringLiteral("Camp"),
                                .chtype = QStringLiteral("Hero"),
                                .gamesystem = QStringLiteral("Big")};
    if (!storeCharacter(who)) {
        std::printf("could not store the character: %s\n", qPrintable(characterDB().errorMessage()));
        return;
    }
    const QString png = QDir(folder).filePath(QStringLiteral("large.png"));
    const QString jpeg = QDir(folder).filePath(QStringLiteral("large.jpg"));
    const qint64 pngBytes = writePicture(png, 1600, 1060, "png", -1, 255);
    const qint64 jpegBytes = writePicture(jpeg, 4000, 3000, "jpeg", 93, 24);

    ImageWindow *w = ImageWindow::OpenForCharacter(who);
    QCoreApplication::processEvents();
    Dialogs::ScriptedScope dialogs;
    for (const auto &[path, bytes, what] : {std::tuple{png, pngBytes, "images: add a PNG file"},
                                            std::tuple{jpeg, jpegBytes, "images: add a JPEG file"}}) {
        const Phase plain = measure([&] {
            const QImage image(path);
            const QImage shown = image.scaled(400, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            Q_UNUSED(shown);
        });
        const Phase add = measure([&] {
            dialogs->queue(QStringLiteral("Yes")); // the large-picture question
            w->StoreAnImageFromFile(path);
        });
        report(what, QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1), add, plain);
    }
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char *argv[]) {
    prepareWebViews();
    QTemporaryDir folder;
    // Reference pages go to a temporary folder of this run.
    qputenv("TMPDIR", folder.path().toUtf8());
    QApplication app(argc, argv);
    SetApplicationFolder(QStringLiteral(QM_RESOURCES_DIR));
    // A disk's sync hides much of a save's own work; tmpfs has none.
    const QStorageInfo storage(folder.path());
    std::printf("database in %s: %s (%s)\n", qPrintable(folder.path()),
                storage.fileSystemType() == "tmpfs" ? "tmpfs" : "on a disk",
                storage.fileSystemType().constData());
    QStringList parts;
    for (int i = 1; i < argc; ++i)
        parts << QString::fromLocal8Bit(argv[i]);
    if (parts.isEmpty())
        parts = {QStringLiteral("entry"), QStringLiteral("journal"), QStringLiteral("images"),
                 QStringLiteral("spelling")};

    // One database per size, so each is measured alone.
    int n = 0;
    auto useDatabase = [&] {
        return freshDatabase(QDir(folder.path()).filePath(QStringLiteral("bench-%1.rsd").arg(++n)));
    };
    if (parts.contains(QStringLiteral("entry"))) {
        // BENCH_ENTRIES=5000 (say) times that size alone, as a profile wants.
        const int only = qEnvironmentVariableIntValue("BENCH_ENTRIES");
        for (int entries : {50, 500, 5000})
            if ((only <= 0 || entries == only) && useDatabase())
                benchEntry(entries);
        if (useDatabase())
            benchManyInstances(5000);
    }
    if (parts.contains(QStringLiteral("journal")))
        for (int words : {200, 2000, 20000})
            if (useDatabase())
                benchJournal(words);
    if (parts.contains(QStringLiteral("long"))) {
        QList<int> lengths{1000, 100000, 300000, 1500000};
        if (const int most = qEnvironmentVariableIntValue("BENCH_LONGEST"); most > 0)
            lengths.removeIf([most](int length) { return length > most; });
        // BENCH_SHAPES=lines (say) times only the shapes named.
        const QString shapes = qEnvironmentVariable("BENCH_SHAPES");
        for (Shape shape : {Shape::Words, Shape::Unbroken, Shape::Lines})
            for (int length : std::as_const(lengths))
                if (shapes.isEmpty() || shapes.contains(QLatin1String(shapeName(shape))))
                    if (useDatabase())
                        benchLongValue(length, shape);
        for (int bytes : {100000, 1000000})
            if (useDatabase())
                benchLongJournal(bytes);
    }
    if (parts.contains(QStringLiteral("images")) && useDatabase())
        benchImages(folder.path());
    if (parts.contains(QStringLiteral("spelling")) && useDatabase())
        benchSpelling(folder.path());
    return 0;
}
