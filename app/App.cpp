#include "app/App.h"

#include "app/RunQuillmoor.h"
#include "app/RunningCopy.h"
#include "app/SmallWindows.h"
#include "app/UpdateWindow.h"
#include "app/Version.h"
#include "core/ApplicationQuit.h"
#include "core/Dialogs.h"
#include "core/FileTypes.h"
#include "core/Helpers.h"
#include "core/Installation.h"
#include "core/Paths.h"
#include "model/store/CharacterDB.h"
#include "model/store/LibraryStores.h"
#include "model/store/Schema.h"
#include "model/store/WriteTransaction.h"
#include "model/store/WriteTrial.h"
#include "model/xml/Xml.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace {

App *s_app = nullptr;

std::function<QWidget *()> &chooserProvider() {
    static std::function<QWidget *()> provider;
    return provider;
}

QPointer<QWidget> &chooserWindow() {
    static QPointer<QWidget> window;
    return window;
}

// The whole content of a shipped file; nothing when it is missing or cannot
// be read, which start-up treats alike.
std::optional<QByteArray> ReadShippedFile(const QString &name) {
    const QString path = QDir(ApplicationFolder()).filePath(name);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

const QString MoveAwayAdvice = QStringLiteral(
    "To start afresh, move this file to another folder (keep it: it may still hold your characters); "
    "Quillmoor then makes a new, empty character database at its next start.");

const QString LeftAsItIs = QStringLiteral("Quillmoor has left the file as it is.");

QString DisplayedPath(const QString &path) {
    return QDir::toNativeSeparators(path);
}

void ReportCreationFailure(const QString &path) {
    Dialogs::messageBox(
        QStringLiteral("Database Error") + LineEnd + LineEnd +
        QStringLiteral("There was an error when creating the database.") + LineEnd + LineEnd +
        QStringLiteral("Quillmoor could not make its character database:") + LineEnd + DisplayedPath(path) +
        LineEnd + LineEnd +
        QStringLiteral("Check that you may write to the folder it goes in, and that no other file or folder "
                       "stands in its place, then start Quillmoor again."));
}

// Why a start could not open or make the database file at `path`, in plain
// words, and what the user can do about it; `ending` says what became of
// the file.
QString RefusalText(const QString &path, const DatabaseError &error, const QString &ending = LeftAsItIs) {
    QString what;
    QString advice;
    switch (TroubleOf(error)) {
    case DatabaseTrouble::InUse:
        what = QStringLiteral(
            "Another program is using the character database, so Quillmoor could not open it:");
        advice =
            QStringLiteral("Close the other program that has this file open, then start Quillmoor again.");
        break;
    case DatabaseTrouble::NoAccess:
        what = QStringLiteral("Quillmoor may not read or change its character database:");
        advice =
            QStringLiteral("Check that you may read and write this file and the folder it is in, and that "
                           "the disk is not read-only, then start Quillmoor again.");
        break;
    case DatabaseTrouble::DiskFull:
        what = QStringLiteral("The disk that holds the character database is full:");
        advice = QStringLiteral("Make room on the disk, then start Quillmoor again.");
        break;
    case DatabaseTrouble::DiskError:
        what = QStringLiteral("The character database could not be read from or written to its disk:");
        advice = QStringLiteral("Check the disk, then start Quillmoor again.");
        break;
    case DatabaseTrouble::NotADatabase:
        what = QStringLiteral(
            "This file is not a character database that Quillmoor can read; it may be damaged:");
        advice = MoveAwayAdvice;
        break;
    case DatabaseTrouble::RefusedByFile:
    case DatabaseTrouble::Other:
        what =
            QStringLiteral("This file is not a character database that this version of Quillmoor can open:");
        advice = MoveAwayAdvice;
        break;
    }
    return DatabaseErrorText(error) + LineEnd + LineEnd + what + LineEnd + DisplayedPath(path) + LineEnd +
           LineEnd + advice + QLatin1Char(' ') + ending;
}

// The parts as a message names them: "the table Journals; the index ...".
QString PartsOfLayout(const QList<LayoutGap> &gaps) {
    QStringList parts;
    for (const LayoutGap &gap : gaps)
        switch (gap.kind) {
        case LayoutGap::Kind::Table:
            parts.append(QStringLiteral("the table %1").arg(gap.change.object));
            break;
        case LayoutGap::Kind::Column:
            parts.append(
                QStringLiteral("the column %1 of the table %2").arg(gap.change.column, gap.change.object));
            break;
        case LayoutGap::Kind::Index:
            parts.append(QStringLiteral("the index %1").arg(gap.change.object));
            break;
        }
    return parts.join(QStringLiteral("; "));
}

// What stands where a part of the layout belongs, as a message names it:
// "the view Journals, which stands where Quillmoor's table Journals belongs; ...".
QString PartsInPlaceOfLayout(const QList<MisplacedPart> &parts) {
    QStringList out;
    for (const MisplacedPart &part : parts)
        out.append(QStringLiteral("the %1 %2, which stands where Quillmoor's %3 %4 belongs")
                       .arg(part.standingKind, part.standing, part.kind, part.name));
    return out.join(QStringLiteral("; "));
}

// The write the file would not take, as a message names it: "adding a row
// to the table CoreData was refused (CHECK constraint failed: ...)".
QString WriteInTheWay(const RefusedWrite &refused) {
    const QString write = RowWriteText(refused.write, refused.table);
    if (refused.error.undone)
        return write + QStringLiteral(" was undone or changed by the file without a word");
    return write + QStringLiteral(" was refused (%1)").arg(refused.error.message);
}

QString PartsInTheWayText(const QString &parts, const QString &path) {
    return QStringLiteral("Quillmoor's character database holds parts that another program made, which "
                          "stand in the way of what Quillmoor stores: %1.")
               .arg(parts) +
           LineEnd + LineEnd + DisplayedPath(path) + LineEnd + LineEnd +
           QStringLiteral("Take these parts out with the program that made them or a database tool, "
                          "or put a whole copy of this file in its place, then start Quillmoor again. ") +
           LeftAsItIs;
}

// The attempt itself, as the database would make it, so that whatever
// refuses it (permission bits, an ACL, an immutable file, a read-only
// mount, root or not) is what the start names.
int AttemptInFileSystem(App::FileAttempt attempt, const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    if (attempt == App::FileAttempt::OpenForWriting) {
        // Without O_CREAT or O_TRUNC: a file that is there is left as it is, and none is made.
        const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return errno;
        ::close(fd);
        return 0;
    }
    // mkostemp makes a name no other file has, so nothing of anyone's is touched.
    QByteArray made = name + "/.quillmoor-write-XXXXXX";
    const int fd = mkostemp(made.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return ::unlink(made.constData()) == 0 ? 0 : errno;
}

App::FileAttempts &fileAttempts() {
    static App::FileAttempts attempts;
    return attempts;
}

int Attempt(App::FileAttempt attempt, const QString &path) {
    return fileAttempts() ? fileAttempts()(attempt, path) : AttemptInFileSystem(attempt, path);
}

// What in the file system keeps the program from writing the database at
// `path`, when the database said it may not: the disk, a file another
// program left beside it, a journal to play back, or the folder. Each is
// tried, not judged from its permission bits. Nothing where the file
// itself refuses, or nothing is seen to, and the database's own words must do.
std::optional<QString> AccessCulprit(const QString &path, const DatabaseError &error) {
    using enum App::FileAttempt;
    const QString folder = QFileInfo(path).absolutePath();
    const QString shown = DisplayedPath(path);
    const auto told = [&](const QString &what, const QString &advice) {
        return DatabaseErrorText(error) + LineEnd + LineEnd + what + LineEnd + shown + LineEnd + LineEnd +
               advice + QStringLiteral(", then start Quillmoor again. ") + LeftAsItIs;
    };
    // A file that is not there refuses nothing.
    const auto refuses = [](int attempted) { return attempted != 0 && attempted != ENOENT; };
    struct statvfs disk {};
    const int own = Attempt(OpenForWriting, path);
    if (own == EROFS ||
        (statvfs(QFile::encodeName(folder).constData(), &disk) == 0 && (disk.f_flag & ST_RDONLY)))
        return told(QStringLiteral("The disk that holds the character database is read-only, so Quillmoor "
                                   "cannot store a change in it:"),
                    QStringLiteral("Make the disk writable, or copy the file to a disk that is"));
    if (own != 0)
        return std::nullopt; // the file's own: the database's words name it
    for (const QString &beside : {path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
        if (refuses(Attempt(OpenForWriting, beside)))
            return told(
                QStringLiteral("Quillmoor may read and write its character database, but not the file "
                               "%1 that another program left beside it, which the database needs:")
                    .arg(DisplayedPath(beside)),
                QStringLiteral("Check that you may read and write the file %1 (do not remove it: it may "
                               "hold changes the database lacks)")
                    .arg(DisplayedPath(beside)));
    const QString journal = path + QStringLiteral("-journal");
    const int journalOpened = Attempt(OpenForWriting, journal);
    const bool folderTakesFiles = Attempt(MakeAndRemove, folder) == 0;
    // A hot journal is played back through the file and then removed from the folder: either may refuse.
    if (journalOpened != ENOENT && (journalOpened != 0 || !folderTakesFiles)) {
        QStringList checks;
        if (journalOpened != 0)
            checks.append(QStringLiteral("read and write the file %1").arg(DisplayedPath(journal)));
        if (!folderTakesFiles)
            checks.append(QStringLiteral("remove files in the folder %1").arg(DisplayedPath(folder)));
        return told(
            QStringLiteral("Quillmoor may read and write its character database, but a write that did "
                           "not end left the journal %1 beside it, which must be played back and "
                           "removed before the file can be used, and Quillmoor may not:")
                .arg(DisplayedPath(journal)),
            QStringLiteral("Check that you may %1 (do not remove the journal yourself: the file needs it to "
                           "be whole)")
                .arg(checks.join(QStringLiteral(" and "))));
    }
    if (!folderTakesFiles)
        return told(QStringLiteral("Quillmoor may read and write its character database, but could not make "
                                   "the file it needs beside it, in the same folder, to store a change:"),
                    QStringLiteral("Check that you may make files in the folder %1, and that the disk is not "
                                   "read-only")
                        .arg(DisplayedPath(folder)));
    return std::nullopt;
}

} // namespace

App::App() {
    s_app = this;
    setApplicationQuit([this] { Quit(); });
}

App::~App() {
    if (s_app == this) {
        s_app = nullptr;
        setApplicationQuit({});
    }
}

App *App::instance() {
    return s_app;
}

void App::AddMenuHandlers() {
    AddMenuHandler(QStringLiteral("HelpAbout"), [this] { return _HelpAbout_Action(); });
    AddMenuHandler(QStringLiteral("HelpWhatsNew"), [this] { return _HelpWhatsNew_Action(); });
    AddMenuHandler(QStringLiteral("FileCleanUpDatabase"), [this] { return _FileCleanUpDatabase_Action(); });
    AddMenuHandler(QStringLiteral("HelpQMROntheWeb"), [this] { return _HelpQMROntheWeb_Action(); });
    AddMenuHandler(QStringLiteral("HelpHowtoInstallGamePacks"),
                   [this] { return _HelpHowtoInstallGamePacks_Action(); });
}

void App::Event_Open() {
    // The folder comes first: the lock that makes this the one running copy lies in it.
    const QString folder = DatabaseFolder();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        ReportCreationFailure(DatabaseFilePath());
        Quit();
        return;
    }
    if (!ClaimRunningCopy(folder))
        return;
    if (!OpenCharacterDB()) {
        m_runningCopy.reset();
        return;
    }

    CheckVersion();
    if (m_quitRequested)
        return;
    QGuiApplication::setQuitOnLastWindowClosed(true);
    m_opened = true;
    if (m_frontRequested)
        BringToFront();
}

void App::Event_Close() {
    if (hasCharacterDB())
        characterDB().close();
    m_runningCopy.reset();
}

bool App::ClaimRunningCopy(const QString &folder) {
    auto copy = std::make_unique<RunningCopy>(folder);
    switch (copy->claim()) {
    case RunningCopy::Claim::Running:
        QObject::connect(copy.get(), &RunningCopy::frontRequested, this, &App::BringToFront);
        m_runningCopy = std::move(copy);
        return true;
    case RunningCopy::Claim::HandedOver:
        Quit();
        return false;
    case RunningCopy::Claim::NoAnswer:
        break;
    }
    qWarning("Quillmoor is already running for %s, but it did not answer.",
             qPrintable(QDir::toNativeSeparators(folder)));
    Dialogs::messageBox(
        QStringLiteral("Quillmoor is already running, but it did not answer, so it could not be brought to "
                       "the front.") +
            LineEnd + LineEnd +
            QStringLiteral("Switch to the Quillmoor that is running. If it does not respond, quit it (or end "
                           "it in the system's task manager), then start Quillmoor again."),
        Dialogs::Icon::Caution);
    Quit(EXIT_FAILURE);
    return false;
}

// Connects to the database file, or makes it; refuses what it cannot open,
// says why, and quits. A file of an older layout is brought up to this one;
// a file of a newer layout is left as it is, since this copy would not know
// what it holds. A file with nothing in it is what a first start that ended
// early leaves: it is made whole as a new one is.
bool App::OpenCharacterDB() {
    // A connection installed beforehand (tests) is the one opened.
    if (!hasCharacterDB())
        setCharacterDB(std::make_unique<CharacterDB>());
    CharacterDB &db = characterDB();
    db.setDatabaseFile(DatabaseFilePath());
    if (!QFileInfo::exists(db.databaseFile()))
        return CreateDatabaseFile();
    // The start stops: the file is closed, as it was found, and the user told why.
    const auto stop = [&](const QString &why) {
        db.close();
        Dialogs::messageBox(why, Dialogs::Icon::Stop);
        Quit();
        return false;
    };
    const auto refuse = [&](const DatabaseError &error) {
        return stop(RefusalText(db.databaseFile(), error));
    };
    // What keeps the program from writing is named where it can be seen.
    const auto refuseAccess = [&](const DatabaseError &error) {
        const DatabaseTrouble trouble = TroubleOf(error);
        if (trouble == DatabaseTrouble::NoAccess || trouble == DatabaseTrouble::DiskError) {
            // Closed before the attempts: a file of its own closed in this
            // process would drop the locks the connection holds on it.
            db.close();
            if (const std::optional<QString> culprit = AccessCulprit(db.databaseFile(), error))
                return stop(*culprit);
        }
        return refuse(error);
    };
    if (!db.connect())
        return refuseAccess(db.lastError());
    const int version = db.schemaVersion();
    if (db.error())
        return refuseAccess(db.lastError());
    // A negative version is no layout any version writes, and is left alone as a newer one is.
    if (version > CharacterDatabaseVersion || version < 0) {
        return stop(
            (version < 0
                 ? QStringLiteral(
                       "This character database has a layout that Quillmoor never writes (database "
                       "version %1), so it was not opened and is left as it is.")
                       .arg(version)
                 : QStringLiteral(
                       "This character database was made by a newer version of Quillmoor (database "
                       "version %1; this version reads up to %2). Please use that version to open it.")
                       .arg(version)
                       .arg(CharacterDatabaseVersion)) +
            LineEnd + LineEnd + DisplayedPath(db.databaseFile()) +
            (version < 0 ? LineEnd + LineEnd + MoveAwayAdvice : QString()));
    }
    const Result<bool> empty = IsEmptyDatabase(db);
    if (!empty)
        return refuseAccess(empty.error());
    if (*empty)
        return BuildDatabase(false);

    // What stands where a part of the layout belongs is another program's,
    // and the file is left as it is.
    const Result<QList<MisplacedPart>> misplaced = MisplacedLayout(db);
    if (!misplaced)
        return refuse(misplaced.error());
    if (!misplaced->isEmpty())
        return stop(PartsInTheWayText(PartsInPlaceOfLayout(*misplaced), db.databaseFile()));

    // A file missing part of its layout (a copy restored from a partial
    // dump) is made whole where that is safe, else refused before anything
    // is written; it is never stamped with this version while incomplete.
    const Result<QList<LayoutGap>> gaps = MissingLayout(db);
    if (!gaps)
        return refuse(gaps.error());
    const LayoutRepair repair = PlanLayoutRepair(*gaps, version);
    if (!repair.refused.isEmpty()) {
        return stop(
            QStringLiteral("Quillmoor's character database lacks part of its layout, which Quillmoor cannot "
                           "add without putting the characters it holds at risk: %1.")
                .arg(PartsOfLayout(repair.refused)) +
            LineEnd + LineEnd + DisplayedPath(db.databaseFile()) + LineEnd + LineEnd +
            QStringLiteral("Put a whole copy of this file in its place, if you have one. ") + MoveAwayAdvice +
            QLatin1Char(' ') + LeftAsItIs);
    }

    // The writes the program makes are tried now, on the file brought up
    // to this layout, and undone: what another program added that refuses
    // them, or undoes them, is named now rather than met as a failed save.
    // A file another program is writing to cannot be tried, and opens as
    // ever when it needs no upgrade.
    const WriteTrialOutcome trial = UpgradeAndTryWrites(db, version, repair.changes());
    if (!trial.status) {
        const bool upgrade = std::max(version, 1) < CharacterDatabaseVersion || !repair.added.isEmpty();
        if (upgrade || !trial.status.error().lockedElsewhere())
            return refuseAccess(trial.status.error());
    }
    if (trial.refused)
        return stop(PartsInTheWayText(WriteInTheWay(*trial.refused), db.databaseFile()));
    if (!repair.added.isEmpty())
        Dialogs::messageBox(
            QStringLiteral(
                "Quillmoor's character database lacked part of its layout, which Quillmoor has "
                "added: %1. Nothing that the file held was changed. If the file is a restored copy, "
                "what those parts held in the original is not in it.")
                    .arg(PartsOfLayout(repair.added)) +
                LineEnd + LineEnd + DisplayedPath(db.databaseFile()),
            Dialogs::Icon::Caution);
    return true;
}

void App::Event_EnableMenuItems() {
    EnableMenuItem(QStringLiteral("HelpAbout"));
    EnableMenuItem(QStringLiteral("HelpWhatsNew"));
    EnableMenuItem(QStringLiteral("HelpQMROntheWeb"));
    EnableMenuItem(QStringLiteral("HelpHowtoInstallGamePacks"));
    EnableMenuItem(QStringLiteral("FileCleanUpDatabase"));
}

bool App::CreateDatabaseFile() {
    CharacterDB &db = characterDB();
    if (!db.createDatabaseFile()) {
        ReportCreationFailure(db.databaseFile());
        Quit();
        return false;
    }
    return BuildDatabase(true);
}

bool App::BuildDatabase(bool newFile) {
    CharacterDB &db = characterDB();
    const QString path = db.databaseFile();
    // Schema and seed rows are one transaction: a start that ends before its
    // commit leaves a file with nothing in it, which the next start builds
    // again. What the seed steps have to tell waits until it is stored.
    m_seedMessages.clear();
    const WriteStatus built = WriteWhole(
        [&]() -> WriteStatus {
            if (!BuildCharacterSchema(db))
                return StoreStatus(db.lastError());
            AddGenericData();
            AddGenericStyleSheets();
            return {};
        },
        db, WriteLock::Now);
    if (!built) {
        db.close();
        // The file this start made goes; one found empty stays as it was.
        QString ending = LeftAsItIs;
        if (newFile)
            ending = QFile::remove(path)
                         ? QStringLiteral("Quillmoor has removed the file it had begun to make.")
                         : QStringLiteral("The file Quillmoor had begun to make holds nothing yet; Quillmoor "
                                          "makes it whole at its next start.");
        Dialogs::messageBox(RefusalText(path, built.error(), ending), Dialogs::Icon::Stop);
        Quit();
        return false;
    }
    for (const QString &message : std::exchange(m_seedMessages, {}))
        Dialogs::messageBox(message);
    return true;
}

void App::AddGenericData() {
    const std::optional<QByteArray> bytes = ReadShippedFile(QStringLiteral("Generic.xml"));
    if (!bytes)
        return;
    XmlDocument definition;
    try {
        definition = XmlDocument::parseToStore(*bytes, XmlDocument::KeepWhitespace);
    } catch (const XmlException &e) {
        m_seedMessages.append(e.error().longText());
        return;
    }
    const QString name = definition.root().attribute(QStringLiteral("name"));
    if (name.isEmpty())
        return;

    if (const WriteStatus stored =
            WriteWhole([&] { return GameSystemStore().insert(name, definition.toString()); });
        !stored)
        m_seedMessages.append(DatabaseErrorText(stored.error()));
}

void App::AddGenericStyleSheets() {
    const QList<QPair<QString, QString>> files = {
        {QStringLiteral("Generic.xsl"), QStringLiteral("Generic")},
        {QStringLiteral("Generic-Compact.xsl"), QStringLiteral("Generic-Compact")},
    };
    StyleSheetStore sheets;
    for (const auto &file : files) {
        const QString &sheetName = file.second;
        const std::optional<QByteArray> bytes = ReadShippedFile(file.first);
        if (!bytes)
            continue;
        XmlDocument sheet;
        try {
            sheet = XmlDocument::parseToStore(*bytes, XmlDocument::KeepWhitespace);
        } catch (const XmlException &e) {
            m_seedMessages.append(e.error().longText());
            return;
        }
        // Nothing of a failed one is stored.
        const WriteStatus stored =
            WriteWhole([&] { return sheets.insert(GenericGameSystem, sheetName, sheet.toString()); });
        if (!stored) {
            m_seedMessages.append(stored.failedStep() == WriteStatus::Step::Commit
                                      ? DatabaseErrorText(stored.error())
                                      : UpdateErrorText(stored.error()));
            return;
        }
    }
}

bool App::_HelpQMROntheWeb_Action() {
    Dialogs::openUrl(QUrl(WebSite() + QStringLiteral("/QMR/")));
    return true;
}

bool App::_HelpHowtoInstallGamePacks_Action() {
    Dialogs::openUrl(QUrl(WebSite() + QStringLiteral("/QMR/Documentation/gamepacks.html")));
    return true;
}

QString App::LongVersion() const {
    return QString::fromLatin1(QM::LongVersion);
}

void App::setFileAttempts(FileAttempts attempts) {
    fileAttempts() = std::move(attempts);
}

void App::setChooserProvider(std::function<QWidget *()> provider) {
    chooserProvider() = std::move(provider);
    chooserWindow() = nullptr;
}

QWidget *App::ChooserWindow() const {
    if (!chooserWindow() && chooserProvider())
        chooserWindow() = chooserProvider()();
    return chooserWindow();
}

void App::ShowChooser() const {
    if (QWidget *window = ChooserWindow())
        BringWindowForward(window);
}

void App::BringToFront() {
    if (!m_opened) {
        m_frontRequested = true;
        return;
    }
    m_frontRequested = false;
    // While an update downloads the chooser stays hidden.
    if (UpdateWindow *update = UpdateWindow::existing(); update && update->isVisible())
        BringWindowForward(update);
    else
        ShowChooser();
}

void App::Quit(int exitCode) {
    m_quitRequested = true;
    auto *application = QCoreApplication::instance();
    if (!application)
        return;
    // quit() lets the open windows close first; a start that failed has none
    // and only needs to say so in its code.
    const auto end = [exitCode] {
        if (exitCode == 0)
            QCoreApplication::quit();
        else
            QCoreApplication::exit(exitCode);
    };
    if (QThread::currentThread()->loopLevel() > 0)
        end();
    else // quit() does nothing before the loop runs; this waits for it
        QMetaObject::invokeMethod(application, end, Qt::QueuedConnection);
}

bool App::automaticQuit() const {
    return QGuiApplication::quitOnLastWindowClosed();
}

QString App::WebSite() {
    return QStringLiteral("https://quillmoor.org");
}

int RunQuillmoor(int argc, char *argv[]) {
    // Ties the windows to the installed desktop entry and its icon (the
    // Wayland app ID); kept before the application object exists.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(QM::ApplicationId));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QApplication::setApplicationVersion(QString::fromLatin1(QM::LongVersion));
    QApplication::setWindowIcon(
        QIcon(QDir(ResourcesFolder()).filePath(QStringLiteral("ApplicationIcon256.png"))));
    Xml::initialise();

    DocumentFileTypes();
    ImageFileTypes();
    WireWindows();

    App app;
    ChooserMenuBar *menuBar = ChooserMenuBar::instance();
    menuBar->setApplicationClient(&app);
    app.AddMenuHandlers();

    QApplication::setQuitOnLastWindowClosed(false);
    // The chooser fills its list from the database, so it is fetched only
    // once the open event has opened it.
    QTimer::singleShot(0, &app, [&app] {
        app.Event_Open();
        if (!app.quitRequested())
            app.ChooserWindow();
    });

    int result = EXIT_FAILURE;
    try {
        result = QApplication::exec();
    } catch (const std::exception &e) {
        qCritical("Quillmoor stopped: %s", e.what());
    }

    // Windows closed on the way out go before the database they used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    app.Event_Close();
    menuBar->setApplicationClient(nullptr);
    ChooserMenuBar::release();
    setCharacterDB(nullptr);
    return result;
}
