#include "app/App.h"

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
#include "model/CharacterDB.h"
#include "model/LibraryStores.h"
#include "model/Schema.h"
#include "model/WriteTransaction.h"
#include "model/Xml.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <exception>
#include <optional>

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

void ReportCreationFailure() {
    Dialogs::messageBox(QStringLiteral("Database Error") + LineEnd + LineEnd +
                        QStringLiteral("There was an error when creating the database."));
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
        ReportCreationFailure();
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

// Connects to the database file, or creates it; reports a failure and quits.
// A file of an older layout is brought up to this one; a file of a newer
// layout is left as it is, since this copy would not know what it holds.
bool App::OpenCharacterDB() {
    setCharacterDB(std::make_unique<CharacterDB>());
    CharacterDB &db = characterDB();
    db.setDatabaseFile(DatabaseFilePath());
    if (!QFileInfo::exists(db.databaseFile()))
        return CreateDatabaseFile();
    if (!db.connect()) {
        ReportDatabaseError();
        Quit();
        return false;
    }
    const int version = db.schemaVersion();
    // A version that could not be read is reported below; a negative one is
    // no layout any version writes, and is left alone as a newer one is.
    const bool unread = db.error();
    if (!unread && (version > CharacterDatabaseVersion || version < 0)) {
        db.close();
        Dialogs::messageBox(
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
            LineEnd + LineEnd + QDir::toNativeSeparators(db.databaseFile()));
        Quit();
        return false;
    }
    const WriteStatus migrated =
        unread ? WriteStatus(StoreStatus(db.lastError())) : MigrateCharacterSchema(db, version);
    if (!migrated) {
        db.close();
        ReportDatabaseError(migrated);
        Quit();
        return false;
    }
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
    const QString path = db.databaseFile();
    if (!db.createDatabaseFile()) {
        ReportCreationFailure();
        Quit();
        return false;
    }

    // One transaction holds the whole schema; on the first failure the new
    // file goes, so the next start does not connect to a half-built one. The
    // file is this copy's own: creation fails on a file that exists.
    const WriteStatus built = WriteWhole(
        [&] { return BuildCharacterSchema(db) ? StoreStatus() : StoreStatus(db.lastError()); }, db);
    if (!built) {
        db.close();
        QFile::remove(path);
        ReportDatabaseError(built);
        Quit();
        return false;
    }

    AddGenericData();
    AddGenericStyleSheets();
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
        Dialogs::messageBox(e.error().longText());
        return;
    }
    const QString name = definition.root().attribute(QStringLiteral("name"));
    if (name.isEmpty())
        return;

    if (const WriteStatus stored =
            WriteWhole([&] { return GameSystemStore().insert(name, definition.toString()); });
        !stored)
        ReportDatabaseError(stored);
}

void App::AddGenericStyleSheets() {
    const QList<QPair<QString, QString>> files = {
        {QStringLiteral("Generic.xsl"), QStringLiteral("Generic")},
        {QStringLiteral("Generic-Compact.xsl"), QStringLiteral("Generic-Compact")},
    };
    StyleSheetStore sheets;
    for (const auto &[fileName, sheetName] : files) {
        const std::optional<QByteArray> bytes = ReadShippedFile(fileName);
        if (!bytes)
            continue;
        XmlDocument sheet;
        try {
            sheet = XmlDocument::parseToStore(*bytes, XmlDocument::KeepWhitespace);
        } catch (const XmlException &e) {
            Dialogs::messageBox(e.error().longText());
            return;
        }
        // Nothing of a failed one is stored; no transaction stays open.
        const WriteStatus stored =
            WriteWhole([&] { return sheets.insert(GenericGameSystem, sheetName, sheet.toString()); });
        if (stored.failedStep() == WriteStatus::Step::Commit) {
            ReportDatabaseError(stored);
            return;
        }
        if (!stored) {
            Dialogs::messageBox(UpdateErrorText(stored.error()));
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
