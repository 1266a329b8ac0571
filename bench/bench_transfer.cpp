// Times the group transfer on campaign-sized data, each figure beside a bare
// yardstick measured in the same run:
// - the group export (the window's Export) against reading the same rows,
//   Base64 of the stored bytes and writing the file;
// - the group import of that file into an empty database (the window's
//   Import) against stream-parsing the file, Base64-decoding and inserting
//   the rows in one transaction with bound statements;
// - listing a group file's characters (opening the import window) at 1,000
//   and 10,000 characters;
// - duplicating a character of 100 pictures and 100 journals against
//   copying its rows with INSERT ... SELECT;
// - the single import of one character of 2,000 pictures, and of one
//   character of one picture of about 90 MiB, against the bare import of
//   the same character as a group file;
// - the single and group import of a file of 24 MiB whose entities would
//   add 240 MB, which is refused, against reading the same file bare;
// - files made to cost the reader (markup longer than 64 MiB, entities
//   amplified, 200,000 attributes, a picture of 8000 x 8000 pixels): the
//   single import and the group listing of each against the single import
//   of a well-formed file of the same size.
// Peak memory of export and import is measured in a child process of this
// program each. Run: bench_transfer [runs] [parts] (default 5 runs; parts,
// comma-separated, of groups, duplicate, single, picture, padded, hostile:
// all by default); medians are shown.

#include "bench/BenchDatabase.h"
#include "bench/BenchSupport.h"
#include "core/ChooserLink.h"
#include "core/Dialogs.h"
#include "core/Paths.h"
#include "model/document/StyledText.h"
#include "model/document/WriteOperations.h"
#include "model/store/CharacterDB.h"
#include "model/store/Schema.h"
#include "model/transfer/CharacterImport.h"
#include "model/transfer/GroupFile.h"
#include "tests/support/OutsideXml.h"
#include "tests/support/PngFixture.h"
#include "transfer/ExportGroupWindow.h"
#include "transfer/ImportGroupWindow.h"
#include "transfer/TransferList.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <libxml/xmlreader.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <zlib.h>

namespace {

// One data set of the group-transfer runs: how many characters fillDatabase writes, and the size
// in bytes that each noise picture is made to come close to.
struct DataSet {
    int characters;
    int pictureBytes;
};

// Chooser hooks that do nothing, handed to ImportGroupWindow::Open so the import can run without a
// chooser window; whatever the window asks of the chooser adds nothing to the timings.
struct NoChooser : ChooserLink {
    void FilterTheListbox() override {}
    void PopulateSystemField() override {}
};

// Bytes over 1,048,576: 94,371,840 bytes gives 90.0.
double mib(qint64 bytes) {
    return bytes / (1024.0 * 1024.0);
}

// A PNG of noise of about `bytes` bytes: noise does not compress.
QByteArray noisePng(int bytes, quint32 seed) {
    // Each RGB pixel of noise costs about three bytes once stored as PNG, so the side is the
    // square root of a third of the bytes, and never less than 8: 50,000 bytes gives
    // sqrt(16,666.7) = 129.1, so 129 pixels.
    const int side = std::max(8, int(std::sqrt(bytes / 3.0)));
    QImage image(side, side, QImage::Format_RGB32);
    // A fixed seed gives the same picture on every run, so file sizes and timings compare from run
    // to run; different seeds give different pictures.
    QRandomGenerator random(seed);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    // The PNG is written into memory through a QBuffer over `png`, with no file involved.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A character document of fixed shape: four data blocks of six numeric entries, 24 entries in all,
// with entry d of block b holding b*d (Block 3, Entry 5 holds 15). The name and campaign are put
// in as given.
QString documentText(const QString &name, const QString &campaign) {
    QString blocks;
    for (int b = 0; b < 4; ++b) {
        blocks += QStringLiteral("  <datablock name=\"Block %1\">\n").arg(b);
        for (int d = 0; d < 6; ++d)
            blocks +=
                QStringLiteral("    <data name=\"Entry %1\" type=\"number\">%2</data>\n").arg(d).arg(b * d);
        blocks += QStringLiteral("  </datablock>\n");
    }
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<character>\n  <name>") + name +
           QStringLiteral(
               "</name>\n  <gamesystem>Generic</gamesystem>\n  <type>Fighter</type>\n  <campaign>") +
           campaign + QStringLiteral("</campaign>\n") + blocks + QStringLiteral("</character>\n");
}

// Four runs, each one sentence repeated five times, serialised through StyledText's JournalElement
// under `title`; `seed` shifts the day numbers so that the journals of different characters
// differ.
QString journalText(const QString &title, int seed) {
    StyledText codec;
    for (int r = 0; r < 4; ++r) {
        styledXMLRunClass run;
        run.Value = QStringLiteral("Day %1: the party crossed the river and met a stranger. ")
                        .arg(seed + r)
                        .repeated(5);
        run.f = QStringLiteral("Helvetica");
        run.c = QStringLiteral("#000000");
        run.s = 12;
        // Alternates 0 and 1 from one run to the next.
        run.b = r % 2;
        codec.sr.append(run);
    }
    return codec.JournalElement(title).document().toString();
}

// Zero-padded to six digits, so every name has the same length and sorts in numeric order: 42
// gives "Hero 000042". yardstickExport rebuilds the keys with this function, so it must match what
// fillDatabase wrote.
QString heroName(int i) {
    return QStringLiteral("Hero %1").arg(i, 6, 10, QLatin1Char('0'));
}

// Twenty campaigns in turn: character 42 is in Campaign 2. Because every name is unique, every
// name-and-campaign key is unique too.
QString campaignName(int i) {
    return QStringLiteral("Campaign %1").arg(i % 20);
}

// Removes any earlier file at `path` first, so each call starts from an empty database and never
// adds to old rows.
std::unique_ptr<CharacterDB> newDatabase(const QString &path) {
    QFile::remove(path);
    return NewBenchDatabase(path);
}

// `set.characters` characters, each with two pictures and two journals.
bool fillDatabase(const QString &path, const DataSet &set) {
    // A null database means the bench database could not be made, and the fill reports failure.
    auto db = newDatabase(path);
    if (!db)
        return false;
    // Eight pictures are made once and shared among all characters, so filling 10,000 characters
    // spends no time on noise.
    QList<QByteArray> pictures;
    for (int i = 0; i < 8; ++i)
        pictures.append(noisePng(set.pictureBytes, quint32(i + 1)));
    // One timestamp serves as both the creation date and the modification date (?3 twice in the
    // statement).
    const QString now = DateToText(QDateTime::currentDateTime());
    // Every insert runs inside one BenchWrite call; the lambda returns false at the first insert
    // that fails.
    return BenchWrite(*db, [&] {
        for (int i = 0; i < set.characters; ++i) {
            const QString name = heroName(i);
            const QString campaign = campaignName(i);
            // The && chain runs the document insert only if the CoreData insert succeeded.
            bool ok =
                db->execute(QStringLiteral(
                                "INSERT INTO CoreData (CharacterName, Campaign, GameSystem, CharacterType, "
                                "PrefChSheet, CreationDate, ModifiedDate) "
                                "VALUES (?1, ?2, 'Generic', 'Fighter', NULL, ?3, ?3)"),
                            {name, campaign, now}) &&
                db->execute(
                    QStringLiteral(
                        "INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, ?3)"),
                    {name, campaign, documentText(name, campaign)});
            // Two journals and two pictures for each character; the loop stops once `ok` turns
            // false.
            for (int j = 0; ok && j < 2; ++j) {
                const QString title = QStringLiteral("Journal %1").arg(j);
                // Picture 1 is stored with Portrait 1 and picture 0 with 0. (i + j) % 8 picks the
                // shared picture, so neighbouring characters get different ones: character 7 gets
                // pictures 7 and 0.
                ok = db->execute(
                         QStringLiteral("INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) "
                                        "VALUES (?1, ?2, ?3, ?4)"),
                         {name, campaign, title, journalText(title, i + j)}) &&
                     db->execute(
                         QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, "
                                        "ImageData) VALUES (?1, ?2, ?3, ?4, ?5)"),
                         {name, campaign, QStringLiteral("Picture %1").arg(j), qint64(j == 1 ? 1 : 0),
                          pictures.at((i + j) % pictures.size())});
            }
            if (!ok)
                return false;
        }
        return true;
    });
}

// ------------------------------------------------------------------ export

// The window's Export of every listed character.
double programExport(const QString &file) {
    // The window lists the characters of the current characterDB(); selecting them all exports
    // every character.
    ExportGroupWindow window;
    window.MainList->selectAll();
    // The scripted scope answers the export's file dialog with `file` from its queue and collects
    // any messages the export shows, which are printed after the timing.
    Dialogs::ScriptedScope dialogs;
    dialogs->queue(file);
    // Only SaveCharacters is timed; building the window and selecting the rows are left out.
    QElapsedTimer timer;
    timer.start();
    window.SaveCharacters();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!dialogs->messages().isEmpty())
        std::printf("export told: %s\n", qPrintable(dialogs->messages().join(QStringLiteral(" / "))));
    return ms;
}

// A connection of the yardsticks' own, to the file the program's uses.
struct BareConnection {
    // A sqlite3 handle of its own on the same file, so the yardstick does not go through
    // CharacterDB; copying is deleted, so the handle is closed exactly once.
    explicit BareConnection(const QString &path) { sqlite3_open(QFile::encodeName(path).constData(), &db); }
    ~BareConnection() { sqlite3_close(db); }
    BareConnection(const BareConnection &) = delete;
    BareConnection &operator=(const BareConnection &) = delete;
    sqlite3 *db = nullptr;
};

struct Statement {
    // Prepared once and then reused for every key through bindKey.
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    void bindKey(const QByteArray &name, const QByteArray &campaign) {
        // The reset comes before binding, so a statement already stepped past its last row can run
        // again for the next key.
        sqlite3_reset(stmt);
        // SQLITE_STATIC leaves the bytes uncopied, so `name` and `campaign` must outlive every
        // step under this binding; in yardstickExport they live through the whole loop iteration.
        sqlite3_bind_text(stmt, 1, name.constData(), int(name.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, campaign.constData(), int(campaign.size()), SQLITE_STATIC);
    }
    // Copies the column's bytes into a QByteArray, because sqlite's pointer holds only until the
    // next step or reset.
    QByteArray column(int i) const {
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)),
                          sqlite3_column_bytes(stmt, i));
    }
    sqlite3_stmt *stmt = nullptr;
};

// Base64 in lines of 76 characters, with a newline between lines and none after the last: 100
// bytes give 136 characters, as lines of 76 and 60.
void appendWrapped(QByteArray &out, const QByteArray &bytes) {
    const QByteArray base64 = bytes.toBase64();
    for (qsizetype at = 0; at < base64.size(); at += 76) {
        if (at)
            out.append('\n');
        out.append(base64.constData() + at, std::min<qsizetype>(76, base64.size() - at));
    }
}

// The same rows read, the pictures in Base64, the file written.
double yardstickExport(const QString &file, int characters) {
    // Opened on the file the program's CharacterDB uses, so it reads the same rows as the
    // program's export.
    const BareConnection bare(characterDB().databaseFile());
    sqlite3 *db = bare.db;
    QElapsedTimer timer;
    // The timer starts before the statements are prepared, so preparing them counts toward the
    // yardstick.
    timer.start();
    Statement document(db, "SELECT XMLData FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2");
    Statement journals(db, "SELECT Title, XMLData FROM Journals WHERE CharacterName = ?1 AND Campaign = ?2");
    Statement images(
        db, "SELECT Title, Portrait, ImageData FROM Images WHERE CharacterName = ?1 AND Campaign = ?2");
    QFile out(file);
    // Truncate replaces the file left by the previous run.
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>");
    // Keys are rebuilt from the index, which matches only a database filled by fillDatabase with
    // at least `characters` characters.
    for (int i = 0; i < characters; ++i) {
        const QByteArray name = heroName(i).toUtf8();
        const QByteArray campaign = campaignName(i).toUtf8();
        QByteArray element;
        document.bindKey(name, campaign);
        // One CharacterData row per key, while the journal and image loops step through every
        // matching row.
        if (sqlite3_step(document.stmt) == SQLITE_ROW)
            element += document.column(0);
        journals.bindKey(name, campaign);
        while (sqlite3_step(journals.stmt) == SQLITE_ROW)
            element += journals.column(1);
        images.bindKey(name, campaign);
        while (sqlite3_step(images.stmt) == SQLITE_ROW) {
            element += "<image title=\"" + images.column(0) + "\">";
            appendWrapped(element, images.column(2));
            element += "</image>";
        }
        // One write per character, so only one character's element is held in memory at a time.
        out.write(element);
    }
    out.write("</root>\n");
    out.close();
    return timer.nsecsElapsed() / 1e6;
}

// ------------------------------------------------------------------ import

struct ImportTimes {
    // In milliseconds; `import` stays 0 when the window does not open.
    double listing = 0;
    double import = 0;
};

// The import window opened on `file` (the listing), every row selected and
// imported into a new database at `dbPath`.
ImportTimes programImport(const QString &file, const QString &dbPath) {
    ImportTimes times;
    // A new, empty database on every call; setCharacterDB takes ownership of it.
    setCharacterDB(newDatabase(dbPath));
    NoChooser cw;
    Dialogs::ScriptedScope dialogs;
    // The queue answers the file dialog that Open shows.
    dialogs->queue(file);
    QElapsedTimer timer;
    timer.start();
    // The listing time is the time Open takes to read the group file and fill its list.
    ImportGroupWindow *window = ImportGroupWindow::Open(&cw, nullptr);
    times.listing = timer.nsecsElapsed() / 1e6;
    // No window: the file was refused or could not be listed, so the messages are printed and the
    // import is left untimed.
    if (!window) {
        std::printf("import told: %s\n", qPrintable(dialogs->messages().join(QStringLiteral(" / "))));
        return times;
    }
    window->ImportList->selectAll();
    timer.restart();
    window->ImportButton_Action();
    times.import = timer.nsecsElapsed() / 1e6;
    // Deletes now whatever the import scheduled with deleteLater, so those objects do not pile up
    // from run to run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!dialogs->messages().isEmpty())
        std::printf("import told: %s\n", qPrintable(dialogs->messages().join(QStringLiteral(" / "))));
    return times;
}

// libxml2 takes attribute names as xmlChar pointers; this only casts the pointer.
const xmlChar *attributeName(const char *name) {
    return reinterpret_cast<const xmlChar *>(name);
}

// The reader returns a newly allocated string that the caller must free, so it is copied into a
// QByteArray before xmlFree.
QByteArray readerText(xmlTextReaderPtr reader) {
    xmlChar *text = xmlTextReaderReadString(reader);
    const QByteArray out(reinterpret_cast<const char *>(text));
    xmlFree(text);
    return out;
}

// The current node with its markup and all its children, as text, freed the same way as
// readerText's string.
QByteArray readerOuter(xmlTextReaderPtr reader) {
    xmlChar *text = xmlTextReaderReadOuterXml(reader);
    const QByteArray out(reinterpret_cast<const char *>(text));
    xmlFree(text);
    return out;
}

// SQLITE_TRANSIENT makes sqlite copy the bytes at bind time, so the binding does not depend on how
// long `text` lives.
void bindText(sqlite3_stmt *stmt, int at, const QByteArray &text) {
    sqlite3_bind_text(stmt, at, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// The file stream-parsed, the pictures Base64-decoded, the rows inserted
// into a new database in one transaction with bound statements.
double yardstickImport(const QString &file, const QString &dbPath) {
    // newDatabase makes the schema on the file and hands it to the program's connection; the bare
    // connection then opens the same file for raw inserts.
    setCharacterDB(newDatabase(dbPath));
    const BareConnection bare(dbPath);
    sqlite3 *db = bare.db;
    QElapsedTimer timer;
    timer.start();
    // BEGIN and the COMMIT at the end wrap the whole import in one transaction, so rows are not
    // committed one by one.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    Statement core(db, "INSERT INTO CoreData (CharacterName, Campaign, GameSystem, CharacterType, "
                       "PrefChSheet, CreationDate, ModifiedDate) VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?5)");
    Statement document(db,
                       "INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, ?3)");
    Statement journal(
        db, "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, ?3, ?4)");
    Statement image(db, "INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES "
                        "(?1, ?2, ?3, ?4, ?5)");
    const QByteArray now = DateToText(QDateTime::currentDateTime()).toUtf8();
    // XML_PARSE_HUGE lifts libxml2's built-in size limits, which a text node of a 90 MiB picture
    // in Base64 would pass; XML_PARSE_NONET stops the parser from fetching anything over the
    // network.
    xmlTextReaderPtr reader =
        xmlReaderForFile(QFile::encodeName(file).constData(), "UTF-8", XML_PARSE_HUGE | XML_PARSE_NONET);
    // Per-character state, collected while a character's children are read and written out at its
    // end tag.
    QByteArray name, campaign, system, type, doc;
    QList<std::pair<QByteArray, QByteArray>> journals;
    QList<std::tuple<QByteArray, bool, QByteArray>> images;
    int ret = xmlTextReaderRead(reader);
    // xmlTextReaderRead returns 1 for a node, 0 at the end and -1 on error; the loop ends on
    // either of the last two.
    while (ret == 1) {
        const int kind = xmlTextReaderNodeType(reader);
        const int depth = xmlTextReaderDepth(reader);
        // Under the root at depth 0, each character sits at depth 1; its start clears the state of
        // the previous character and opens the document text again.
        if (depth == 1 && kind == XML_READER_TYPE_ELEMENT) {
            name.clear(), campaign.clear(), system.clear(), type.clear(), journals.clear(), images.clear();
            doc = "<character>";
        } else if (depth == 1 && kind == XML_READER_TYPE_END_ELEMENT) {
            doc += "</character>";
            core.bindKey(name, campaign);
            bindText(core.stmt, 3, system);
            bindText(core.stmt, 4, type);
            bindText(core.stmt, 5, now);
            sqlite3_step(core.stmt);
            document.bindKey(name, campaign);
            bindText(document.stmt, 3, doc);
            sqlite3_step(document.stmt);
            for (const auto &[title, xml] : journals) {
                journal.bindKey(name, campaign);
                bindText(journal.stmt, 3, title);
                bindText(journal.stmt, 4, xml);
                sqlite3_step(journal.stmt);
            }
            for (const auto &[title, portrait, data] : images) {
                image.bindKey(name, campaign);
                bindText(image.stmt, 3, title);
                // A portrait attribute that is present gives 1, whatever its value; an absent one
                // gives NULL.
                if (portrait)
                    sqlite3_bind_int(image.stmt, 4, 1);
                else
                    sqlite3_bind_null(image.stmt, 4);
                sqlite3_bind_blob(image.stmt, 5, data.constData(), int(data.size()), SQLITE_TRANSIENT);
                sqlite3_step(image.stmt);
            }
        } else if (depth == 2 && kind == XML_READER_TYPE_ELEMENT) {
            const QByteArray element(reinterpret_cast<const char *>(xmlTextReaderConstLocalName(reader)));
            // Journals become rows of their own, titled by their name attribute, and are left out
            // of the stored document.
            if (element == "journal") {
                xmlChar *title = xmlTextReaderGetAttribute(reader, attributeName("name"));
                journals.append({QByteArray(reinterpret_cast<const char *>(title)), readerOuter(reader)});
                xmlFree(title);
            } else if (element == "image") {
                xmlChar *title = xmlTextReaderGetAttribute(reader, attributeName("title"));
                xmlChar *portrait = xmlTextReaderGetAttribute(reader, attributeName("portrait"));
                images.append({QByteArray(reinterpret_cast<const char *>(title)), portrait != nullptr,
                               QByteArray::fromBase64(readerText(reader))});
                xmlFree(title);
                xmlFree(portrait);
            } else {
                // The four key fields are captured for the CoreData row and are also kept in the
                // document text, as every other child is.
                if (element == "name")
                    name = readerText(reader);
                else if (element == "campaign")
                    campaign = readerText(reader);
                else if (element == "gamesystem")
                    system = readerText(reader);
                else if (element == "type")
                    type = readerText(reader);
                doc += readerOuter(reader);
            }
            ret = xmlTextReaderNext(reader);
            continue;
        } else if (depth == 2) {
            doc += reinterpret_cast<const char *>(xmlTextReaderConstValue(reader));
        }
        ret = xmlTextReaderRead(reader);
    }
    // The reader is freed before the commit; the commit runs whether or not the parse ended in an
    // error.
    xmlFreeTextReader(reader);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return timer.nsecsElapsed() / 1e6;
}

// --------------------------------------------------------------- peak memory

// The process's own peak: getrusage's maximum survives exec and so holds
// the parent's size at the fork; the high-water mark of this image does not.
long peakKiB() {
    // The VmHWM line reads like "VmHWM:   12345 kB": everything after the six-character label,
    // trimmed and cut at the first space, gives 12345 in KiB.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
    // Used when /proc cannot be read; on Linux ru_maxrss is also in KiB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs this program as a child doing one operation; its peak in MiB.
double childPeak(const QStringList &arguments) {
    // The child starts with --peak, so its main goes straight to runChild.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--peak")} + arguments);
    // Waits at most 600,000 ms, ten minutes; a child still running then gives -1.
    if (!child.waitForFinished(600000))
        return -1;
    // The last line: the child may tell what it was told before.
    const QByteArray out = child.readAllStandardOutput().trimmed();
    // KiB over 1,024 gives MiB: "204800" gives 200. With a single line lastIndexOf gives -1, so
    // the whole output is read.
    return out.mid(out.lastIndexOf('\n') + 1).toLongLong() / 1024.0;
}

// The first argument names the operation: "export" takes a database and an output file, "single"
// and "refused" take a character file and a target database, and "import" takes a group file and a
// target database; any other, such as "idle", only reports the peak of a bare start.
int runChild(const QStringList &arguments) {
    const QString what = arguments.value(0);
    if (what == QLatin1String("export")) {
        auto db = std::make_unique<CharacterDB>(arguments.value(1));
        // A database that does not connect ends the child with 1, before any peak is printed.
        if (!db->connect())
            return 1;
        setCharacterDB(std::move(db));
        programExport(arguments.value(2));
    } else if (what == QLatin1String("single") || what == QLatin1String("refused")) {
        // "refused": the file is refused, and its peak is all that counts.
        setCharacterDB(newDatabase(arguments.value(2)));
        // A failed import ends a "single" child with 1, while a "refused" child is expected to
        // fail and goes on to report its peak.
        if (!ImportCharacterFile(arguments.value(1), QDateTime::currentDateTime()).error.ok() &&
            what == QLatin1String("single"))
            return 1;
    } else if (what == QLatin1String("import")) {
        const ImportTimes times = programImport(arguments.value(1), arguments.value(2));
        // The timings go to stderr, so the last line on stdout stays the peak that childPeak
        // reads.
        std::fprintf(stderr, "listing %.1f ms, import %.1f ms\n", times.listing, times.import);
    }
    std::printf("%ld\n", peakKiB());
    return 0;
}

// ---------------------------------------------------------------- duplicate

double bareDuplicate(const CharacterKey &from, const CharacterKey &to) {
    // The timer also covers BenchWrite and any transaction it opens, so this stands beside the
    // program's duplicate with its whole write.
    QElapsedTimer timer;
    timer.start();
    CharacterDB &db = characterDB();
    // ?1 and ?2 are the source's key, ?3 and ?4 the copy's; the same four values serve every
    // statement.
    const QVariantList keys{from.name, from.campaign, to.name, to.campaign};
    BenchWrite(db, [&] {
        return db.execute(
                   QStringLiteral(
                       "INSERT INTO CoreData (CharacterName, Campaign, GameSystem, CharacterType, "
                       "PrefChSheet, CreationDate, ModifiedDate) "
                       "SELECT ?3, ?4, GameSystem, CharacterType, PrefChSheet, CreationDate, ModifiedDate "
                       "FROM CoreData WHERE CharacterName = ?1 AND Campaign = ?2"),
                   keys) &&
               db.execute(QStringLiteral(
                              "INSERT INTO CharacterData (CharacterName, Campaign, XMLData) SELECT ?3, ?4, "
                              "XMLData FROM CharacterData WHERE "
                              "CharacterName = ?1 AND Campaign = ?2"),
                          keys) &&
               db.execute(
                   QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) "
                                  "SELECT ?3, ?4, Title, Portrait, ImageData FROM Images WHERE "
                                  "CharacterName = ?1 AND Campaign = ?2"),
                   keys) &&
               db.execute(QStringLiteral(
                              "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) SELECT ?3, ?4, "
                              "Title, XMLData FROM Journals WHERE "
                              "CharacterName = ?1 AND Campaign = ?2"),
                          keys);
    });
    return timer.nsecsElapsed() / 1e6;
}

// Deletes from all four tables so that the copy's key is free again for the next timing; it stops
// at the first delete that fails.
void removeCharacter(const CharacterKey &who) {
    CharacterDB &db = characterDB();
    BenchWrite(db, [&] {
        for (const char *table : {"CoreData", "CharacterData", "Images", "Journals"})
            if (!db.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table) +
                                QStringLiteral(" WHERE CharacterName = ?1 AND Campaign = ?2"),
                            {who.name, who.campaign}))
                return false;
        return true;
    });
}

void measureDuplicate(const QString &folder, int runs) {
    // A database of its own, separate from the group sets' files.
    auto db = newDatabase(QDir(folder).filePath(QStringLiteral("duplicate.rsd")));
    const CharacterKey source{.name = QStringLiteral("Many"), .campaign = QStringLiteral("Pictures")};
    const CharacterKey copy{.name = QStringLiteral("Many copy"), .campaign = QStringLiteral("Pictures")};
    const QString now = DateToText(QDateTime::currentDateTime());
    // The source is one character with 100 pictures of about 50 KB, each from its own seed, and
    // 100 journals; picture and journal i share the title "Item i".
    BenchWrite(*db, [&] {
        db->execute(
            QStringLiteral(
                "INSERT INTO CoreData (CharacterName, Campaign, GameSystem, CharacterType, PrefChSheet, "
                "CreationDate, ModifiedDate) VALUES (?1, ?2, 'Generic', 'Fighter', NULL, ?3, ?3)"),
            {source.name, source.campaign, now});
        db->execute(QStringLiteral(
                        "INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, ?3)"),
                    {source.name, source.campaign, documentText(source.name, source.campaign)});
        for (int i = 0; i < 100; ++i) {
            const QString title = QStringLiteral("Item %1").arg(i);
            db->execute(
                QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) "
                               "VALUES (?1, ?2, ?3, 0, ?4)"),
                {source.name, source.campaign, title, noisePng(50000, quint32(100 + i))});
            db->execute(
                QStringLiteral(
                    "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, ?3, ?4)"),
                {source.name, source.campaign, title, journalText(title, i)});
        }
        return true;
    });
    // From here on, CopyStoredCharacter and bareDuplicate both work on this database.
    setCharacterDB(std::move(db));
    QList<double> program, bare;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        // The program's duplicate runs first, then the copy is removed, then the bare copy runs,
        // so each of the two starts with no copy present.
        if (!CopyStoredCharacter(source, copy, QDateTime::currentDateTime()).ok())
            std::printf("the duplicate failed\n");
        program << timer.nsecsElapsed() / 1e6;
        removeCharacter(copy);
        bare << bareDuplicate(source, copy);
        removeCharacter(copy);
    }
    // The ratio is of the medians: 120 ms against 40 ms prints 3.00x.
    std::printf("duplicate, 100 pictures of 50 KB and 100 journals: %8.1f ms | INSERT ... SELECT %8.1f ms | "
                "%.2fx\n",
                median(program), median(bare), median(program) / median(bare));
}

// ------------------------------------------------------------ single import

// One character of `pictures` pictures of 50 KB, as a character file and as
// a group file of that one character for the yardstick.
// The single import of the character file `single` into `target` against
// the bare import of `group`, the same character as a group file.
void timeSingleImport(const QString &single, const QString &group, const QString &target, int runs,
                      const QString &what) {
    // Each run's bare import and program import both write into a freshly made database at
    // `target`.
    QList<double> program, bare;
    for (int run = 0; run < runs; ++run) {
        // yardstickImport makes its own new database at `target`, so the database is made again on
        // the next line for the program's import.
        bare << yardstickImport(group, target);
        setCharacterDB(newDatabase(target));
        QElapsedTimer timer;
        timer.start();
        if (!ImportCharacterFile(single, QDateTime::currentDateTime()).error.ok())
            std::printf("the single import failed\n");
        program << timer.nsecsElapsed() / 1e6;
    }
    // The peak bound printed beside the figure is the character file's size plus 150 MiB.
    const double size = mib(QFileInfo(single).size());
    std::printf("single import, %s: file %.1f MiB\n", qPrintable(what), size);
    std::printf("  import %8.1f ms | yardstick %8.1f ms | %.2fx\n", median(program), median(bare),
                median(program) / median(bare));
    // The peak comes from a child process that does one single import of the same file into
    // `target`.
    std::printf("  peak memory: %.0f MiB (bound: file + 150 = %.0f MiB)\n",
                childPeak({QStringLiteral("single"), single, target}), size + 150);
    std::fflush(stdout);
}

void measureSingleImport(const QString &folder, int pictures, int runs) {
    // The character file and its group twin are written into `folder` and replaced on each call.
    const QString single = QDir(folder).filePath(QStringLiteral("single.xml"));
    const QString group = QDir(folder).filePath(QStringLiteral("single-group.xml"));
    {
        // Eight pictures of about 50 KB, each as unwrapped Base64 on a line of its own, are made
        // once and repeated.
        QByteArray images;
        for (int i = 0; i < 8; ++i)
            images += "<image title=\"P" + QByteArray::number(i) + "\">" +
                      noisePng(50000, quint32(i + 1)).toBase64() + "</image>\n";
        QFile file(single);
        if (!file.open(QIODevice::WriteOnly))
            return;
        const QByteArray document = documentText(QStringLiteral("Big"), QStringLiteral("One")).toUtf8();
        // The document up to its closing tag, so the pictures go inside the character.
        const qsizetype end = document.lastIndexOf("</character>");
        file.write(document.left(end));
        // pictures / 8 copies of the eight: 2,000 gives 250. Each copy's titles take the copy
        // number as a prefix, so copy 12's third picture is "12P3"; replace works on a copy, so
        // `images` stays unchanged.
        for (int i = 0; i < pictures / 8; ++i)
            file.write(QByteArray(images).replace("title=\"P", "title=\"" + QByteArray::number(i) + "P"));
        file.write("</character>\n");
    }
    {
        QFile in(single), out(group);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return;
        // An XML declaration may stand only at the very start of a file, so it is dropped before
        // the character goes inside <root>.
        in.readLine(); // the XML declaration
        out.write("<root>\n");
        // Copied 1 MiB at a time, so the file is never held whole in memory.
        while (!in.atEnd())
            out.write(in.read(1 << 20));
        out.write("</root>\n");
    }
    timeSingleImport(single, group, QDir(folder).filePath(QStringLiteral("single.rsd")), runs,
                     QStringLiteral("one character of %1 pictures of 50 KB").arg(pictures));
}

// A picture of RGB noise, `side` pixels square, as PNG whose pixel data is
// stored without compression: about 3 × side² bytes, made in no time. With
// `comment` bytes of a text chunk besides, which readers pass over.
QByteArray storedNoisePng(int side, qsizetype comment = 0) {
    // Each row is a filter byte followed by three bytes per pixel: a side of 5,600 gives rows of
    // 16,801 bytes and 94,085,600 raw bytes, about 90 MiB.
    const qsizetype rowBytes = 1 + 3 * qsizetype(side);
    QByteArray raw(rowBytes * side, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y) {
        char *row = raw.data() + y * rowBytes;
        // Filter type 0, under which PNG takes the row's bytes as they stand.
        row[0] = 0;
        for (qsizetype x = 1; x < rowBytes; ++x)
            row[x] = char(random.generate());
    }
    // The raw rows go into stored deflate blocks, so making the picture costs no compression time.
    QByteArray stream = QByteArray("\x78\x01", 2) + QmTest::storedDeflate(raw, true);
    // The zlib stream ends with the Adler-32 of the raw data, appended most significant byte first
    // (shifts 24, 16, 8, 0).
    const uLong check =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(raw.constData()), uInt(raw.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.append(char(check >> shift));
    // A tEXt chunk is a keyword, a NUL byte and then the text, here `comment` bytes of 'c'.
    const QByteArray text =
        comment > 0 ? QmTest::pngChunk("tEXt", "Comment" + QByteArray(1, '\0') + QByteArray(comment, 'c'))
                    : QByteArray();
    // The text chunk comes after the header and before the pixel data.
    return QmTest::pngFile(QmTest::pngHeader(quint32(side), quint32(side), 8, 2) + text +
                           QmTest::pngChunk("IDAT", stream));
}

// Writes `single` as a character file of `content` under Big's document and
// `group` as a group file of that one character, for the yardstick.
bool writeCharacterFiles(const QString &single, const QString &group, const QByteArray &doctype,
                         const QByteArray &content) {
    // Both files are replaced.
    QFile one(single), many(group);
    if (!one.open(QIODevice::WriteOnly) || !many.open(QIODevice::WriteOnly))
        return false;
    const QByteArray document = documentText(QStringLiteral("Big"), QStringLiteral("One")).toUtf8();
    // The element runs from <character> up to the original closing tag, followed by `content` and
    // a new closing tag.
    const qsizetype begins = document.indexOf("<character>");
    const QByteArray element =
        document.mid(begins, document.lastIndexOf("</character>") - begins) + content + "</character>\n";
    // The character file keeps the document's XML declaration and, when `doctype` is not empty, a
    // DOCTYPE named for its character element.
    one.write(document.left(begins) + (doctype.isEmpty() ? "" : "<!DOCTYPE character [" + doctype + "]>\n"));
    one.write(element);
    // The group file has no declaration; its DOCTYPE, if any, is named for the root element.
    many.write(doctype.isEmpty() ? "" : "<!DOCTYPE root [" + doctype + "]>\n");
    many.write("<root>\n");
    many.write(element);
    many.write("</root>\n");
    // Reports whether both flushes succeeded; the files are closed when they go out of scope.
    return one.flush() && many.flush();
}

// The single import of one character of one picture of about 90 MiB, as
// many pixels as the image reader takes, and of one of about 170 MiB, its
// text chunk besides: the files are about as large as those the bound was
// found too small for.
void measureOneLargePicture(const QString &folder, int runs) {
    // Two passes: a picture with no text chunk, then one with 80 << 20 = 83,886,080 bytes of text
    // chunk besides. Both passes write to the same file names.
    for (const qsizetype comment : {qsizetype(0), qsizetype(80) << 20}) {
        const QString single = QDir(folder).filePath(QStringLiteral("picture.xml"));
        const QString group = QDir(folder).filePath(QStringLiteral("picture-group.xml"));
        {
            QByteArray image = "<image title=\"P\">";
            // A side of 5,600 gives about 90 MiB of pixel data, and Base64 adds a third again.
            appendWrapped(image, storedNoisePng(5600, comment));
            if (!writeCharacterFiles(single, group, {}, image + "</image>\n"))
                return;
        }
        // The label gives three quarters of the file's size, taking out Base64's growth by 4/3: a
        // file of 120 MiB is labelled 90 MiB.
        timeSingleImport(single, group, QDir(folder).filePath(QStringLiteral("picture.rsd")), runs,
                         QStringLiteral("one character of one picture of %1 MiB")
                             .arg(mib(QFileInfo(single).size()) * 3 / 4, 0, 'f', 0));
    }
}

// A file padded to 24 MiB, with 240 references to an entity of 1 MB: the
// padding once bought the entities ten times its size.
void measurePaddedEntities(const QString &folder, int runs) {
    const QString single = QDir(folder).filePath(QStringLiteral("padded.xml"));
    const QString group = QDir(folder).filePath(QStringLiteral("padded-group.xml"));
    // An entity of 1,000,000 bytes, a notes element of 23 MiB of padding and 240 references, which
    // would expand to 240 MB.
    if (!writeCharacterFiles(single, group, "<!ENTITY e \"" + QByteArray(1000000, 'x') + "\">",
                             "<notes>" + QByteArray(23 * 1024 * 1024, 'p') + "</notes>\n<data>" +
                                 QByteArray("&e;").repeated(240) + "</data>\n"))
        return;
    const QString target = QDir(folder).filePath(QStringLiteral("padded.rsd"));
    QList<double> program, listing, bare;
    for (int run = 0; run < runs; ++run) {
        bare << yardstickImport(group, target);
        setCharacterDB(newDatabase(target));
        QElapsedTimer timer;
        timer.start();
        // The import is expected to refuse this file, so only a success is printed.
        if (ImportCharacterFile(single, QDateTime::currentDateTime()).error.ok())
            std::printf("the padded file was imported\n");
        program << timer.nsecsElapsed() / 1e6;
        // Each run also times the group listing of the same file; programImport makes the database
        // at `target` again.
        listing << programImport(group, target).listing;
    }
    const double size = mib(QFileInfo(single).size());
    std::printf("entities padded: a file of %.1f MiB, 240 references to 1 MB (refused)\n", size);
    std::printf("  single import %8.1f ms | group listing %8.1f ms | yardstick %8.1f ms | %.2fx, %.2fx\n",
                median(program), median(listing), median(bare), median(program) / median(bare),
                median(listing) / median(bare));
    // The "refused" child reports its peak even though the import fails.
    std::printf("  peak memory: single %.0f MiB, group %.0f MiB (bound: file + 150 = %.0f MiB)\n",
                childPeak({QStringLiteral("refused"), single, target}),
                childPeak({QStringLiteral("import"), group, target}), size + 150);
    std::fflush(stdout);
}

// ------------------------------------------------------------ hostile files

// Files made to cost the reader, which the import refuses as it reads them
// or passes over what they cost: each should take the single import and the
// group listing no longer than the single import takes to store a
// well-formed character file of its size (the yardstick). The tests hold
// only that each ends.
void measureHostileFiles(const QString &folder, int runs) {
    // A label, the DOCTYPE's internal subset (empty for none) and the content placed inside the
    // character.
    struct Hostile {
        const char *what;
        QByteArray doctype;
        QByteArray content;
    };
    // 65 << 20 is 68,157,440 bytes, just over 64 MiB.
    const QList<Hostile> files{
        {"a comment longer than 64 MiB", {}, "<!--" + QByteArray(65 << 20, 'x') + "-->"},
        {"a start tag longer than 64 MiB", {}, "<d a=\"" + QByteArray(65 << 20, 'x') + "\"/>"},
        {"entities of 10^9 bytes in an attribute", OutsideXml::laughs(), "<d a=\"&l8;\"/>"},
        {"200,000 attributes", {}, "<d" + OutsideXml::attributes(200000) + "/>"},
        {"100,000 namespace declarations", {}, "<d" + OutsideXml::namespaces(100000) + "/>"},
        {"300,000 references to empty entities",
         "<!ENTITY z \"\"><!ENTITY e \"" + QByteArray("&z;").repeated(1000) + "\">",
         "<d>" + QByteArray("&e;").repeated(300000) + "</d>"},
        {"a picture of 8000 x 8000 pixels",
         {},
         "<image title=\"P\">" + QmTest::blankPng(8000, 8000, 8, 6).toBase64() + "</image>"},
    };
    const QString single = QDir(folder).filePath(QStringLiteral("hostile.xml"));
    const QString group = QDir(folder).filePath(QStringLiteral("hostile-group.xml"));
    const QString plain = QDir(folder).filePath(QStringLiteral("plain.xml"));
    const QString plainGroup = QDir(folder).filePath(QStringLiteral("plain-group.xml"));
    const QString target = QDir(folder).filePath(QStringLiteral("hostile.rsd"));
    std::printf("hostile files: single import | group listing | yardstick (a well-formed file as large)\n");
    for (const Hostile &file : files) {
        // The yardstick's bytes in pictures, which the document stored does not hold.
        QByteArray pictures;
        // Pictures are added until their bytes at least equal the hostile file's DOCTYPE and
        // content, so the well-formed file is about as large.
        for (int i = 0; pictures.size() < file.doctype.size() + file.content.size(); ++i)
            pictures += "<image title=\"P" + QByteArray::number(i) + "\">" +
                        noisePng(50000, quint32(i + 1)).toBase64() + "</image>\n";
        if (!writeCharacterFiles(single, group, file.doctype, file.content) ||
            !writeCharacterFiles(plain, plainGroup, {}, pictures))
            return;
        QList<double> imported, listed, bare;
        for (int run = 0; run < runs; ++run) {
            setCharacterDB(newDatabase(target));
            QElapsedTimer timer;
            timer.start();
            // Only the time counts here; whether the import succeeds is not checked.
            ImportCharacterFile(single, QDateTime::currentDateTime());
            imported << timer.nsecsElapsed() / 1e6;
            timer.restart();
            // Listing reads the group file without importing it, so the database is left
            // untouched.
            ListGroupFile(group);
            listed << timer.nsecsElapsed() / 1e6;
            // A fresh database, so the well-formed import does not land on rows left from the
            // hostile import.
            setCharacterDB(newDatabase(target));
            timer.restart();
            if (!ImportCharacterFile(plain, QDateTime::currentDateTime()).error.ok())
                std::printf("the well-formed file was refused\n");
            bare << timer.nsecsElapsed() / 1e6;
        }
        // Two ratios, each of medians: the single import and the group listing, each against the
        // yardstick.
        std::printf("  %-40s %7.1f MiB %8.1f ms | %8.1f ms | %8.1f ms | %.2fx, %.2fx\n", file.what,
                    mib(QFileInfo(single).size()), median(imported), median(listed), median(bare),
                    median(imported) / median(bare), median(listed) / median(bare));
        std::fflush(stdout);
    }
}

// ------------------------------------------------------------------ the run

struct Figures {
    // The group file the set's export wrote, and the median time to list it, which main compares
    // between 1,000 and 10,000 characters.
    QString file;
    double listing = 0;
};

Figures measureSet(const DataSet &set, const QString &folder, int runs) {
    // A tag such as "1000x50000" names the files, so the sets do not overwrite one another's.
    const QString tag = QStringLiteral("%1x%2").arg(set.characters).arg(set.pictureBytes);
    const QString source = QDir(folder).filePath(QStringLiteral("source-%1.rsd").arg(tag));
    Figures figures;
    if (!fillDatabase(source, set)) {
        std::printf("could not fill the database\n");
        return figures;
    }
    // The filled database becomes the current one, which ExportGroupWindow lists.
    auto db = std::make_unique<CharacterDB>(source);
    db->connect();
    setCharacterDB(std::move(db));
    figures.file = QDir(folder).filePath(QStringLiteral("group-%1.xml").arg(tag));
    const QString bare = QDir(folder).filePath(QStringLiteral("bare-%1.xml").arg(tag));
    QList<double> program, yardstick;
    for (int run = 0; run < runs; ++run) {
        // Each run times the yardstick first and the program second, on the same data.
        yardstick << yardstickExport(bare, set.characters);
        program << programExport(figures.file);
    }
    const qint64 size = QFileInfo(figures.file).size();
    std::printf("%6d characters, 2 pictures of %d KB and 2 journals each: file %.1f MiB\n", set.characters,
                set.pictureBytes / 1000, mib(size));
    std::printf("  export %8.1f ms | yardstick %8.1f ms | %.2fx\n", median(program), median(yardstick),
                median(program) / median(yardstick));
    std::fflush(stdout);

    const QString target = QDir(folder).filePath(QStringLiteral("target.rsd"));
    QList<double> listing, imported, bareImport;
    for (int run = 0; run < runs; ++run) {
        // Both imports make the database at `target` again; after this loop the current database
        // is the import target, not the source.
        bareImport << yardstickImport(figures.file, target);
        const ImportTimes times = programImport(figures.file, target);
        listing << times.listing;
        imported << times.import;
    }
    figures.listing = median(listing);
    std::printf("  import %8.1f ms | yardstick %8.1f ms | %.2fx\n", median(imported), median(bareImport),
                median(imported) / median(bareImport));
    std::printf("  listing (the import window opened) %8.1f ms\n", figures.listing);
    std::fflush(stdout);

    // The export child opens `source` and writes the group file again; the import child imports it
    // into `target`.
    const double exportPeak = childPeak({QStringLiteral("export"), source, figures.file});
    const double importPeak = childPeak({QStringLiteral("import"), figures.file, target});
    std::printf("  peak memory: export %.0f MiB, import %.0f MiB (bound: file + 150 = %.0f MiB)\n",
                exportPeak, importPeak, mib(size) + 150);
    std::fflush(stdout);
    return figures;
}

} // namespace

int main(int argc, char *argv[]) {
    // Runs offscreen unless a platform was chosen, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The shipped resources serve as the application folder.
    SetApplicationFolder(QStringLiteral(QM_RESOURCES_DIR));
    const QStringList arguments = app.arguments().mid(1);
    // A child started by childPeak does its single operation and exits, before any measuring
    // starts.
    if (arguments.value(0) == QLatin1String("--peak"))
        return runChild(arguments.mid(1));
    // At least one run: "0" or a non-number gives 1.
    const int runs = arguments.isEmpty() ? 5 : std::max(1, arguments.first().toInt());
    // With no parts given, every part runs.
    const QStringList parts = arguments.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto wanted = [&](const char *part) {
        return parts.isEmpty() || parts.contains(QLatin1String(part));
    };
    QTemporaryDir folder;
    // With QM_BENCH_KEEP set, the files are kept and their folder is printed.
    folder.setAutoRemove(qEnvironmentVariableIsEmpty("QM_BENCH_KEEP"));
    if (!folder.autoRemove())
        std::printf("files kept in %s\n", qPrintable(folder.path()));
    // The peak of a child that does nothing, the base that the other peaks stand on.
    std::printf("idle peak memory of this program: %.0f MiB\n", childPeak({QStringLiteral("idle")}));
    if (wanted("groups")) {
        // Its figures are printed but not kept; only the two 5 KB sets' listings are compared.
        measureSet({1000, 50000}, folder.path(), runs);
        const Figures small = measureSet({1000, 5000}, folder.path(), runs);
        // The 10,000-character set runs about half as many times: 5 runs give 3.
        const Figures large = measureSet({10000, 5000}, folder.path(), std::max(1, runs / 2 + 1));
        // 10.0x means the listing grows linearly with the characters; more than that means it
        // grows faster.
        std::printf("listing grows %.1fx from 1,000 to 10,000 characters (linear: 10x)\n",
                    large.listing / small.listing);
    }
    if (wanted("duplicate"))
        measureDuplicate(folder.path(), runs);
    if (wanted("single"))
        measureSingleImport(folder.path(), 2000, runs);
    if (wanted("picture"))
        measureOneLargePicture(folder.path(), runs);
    if (wanted("padded"))
        measurePaddedEntities(folder.path(), runs);
    if (wanted("hostile"))
        measureHostileFiles(folder.path(), runs);
    return 0;
}
