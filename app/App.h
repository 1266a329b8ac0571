#pragma once

// The application object: the program's three application events and the
// handlers of the menu items that belong to the application rather than to
// a window.

#include "core/MenuBar.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;
class RunningCopy;

class App : public QObject, public MenuClient {
public:
    App();
    ~App() override;

    // The single application object (null before it is made).
    static App *instance();

    void Event_Open();
    void Event_Close();
    void Event_EnableMenuItems() override;
    // Binds the five application items to their handlers (start-up).
    void AddMenuHandlers();

    bool _HelpAbout_Action();
    bool _HelpWhatsNew_Action();
    bool _FileCleanUpDatabase_Action();
    bool _HelpQMROntheWeb_Action();
    bool _HelpHowtoInstallGamePacks_Action();

    QString LongVersion() const;

    // The chooser window: the open one, else a new hidden one. The provider
    // is set by WireWindows; tests set a stand-in.
    static void setChooserProvider(std::function<QWidget *()> provider);
    QWidget *ChooserWindow() const;
    // Shows the chooser window, in front.
    void ShowChooser() const;
    // What a later start of the program asks for: the chooser in front, or the
    // update window while a download runs. Asked during the open event, it
    // waits for that to end.
    void BringToFront();

    // Asks the application to quit; nothing further of the asking operation runs.
    void Quit(int exitCode = 0);
    bool quitRequested() const { return m_quitRequested; }
    // Whether the application quits when its last window closes.
    bool automaticQuit() const;

    // The product's web site, where the help pages and the version document live.
    static QString WebSite();

    // What a start tries in the file system when the database may not be
    // written, to name what is in the way. Neither attempt changes anything.
    enum class FileAttempt {
        OpenForWriting, // an existing file opened to read and write: none made, none cut short
        MakeAndRemove,  // a new file of the start's own made in a folder, and removed again
    };
    // 0 where the attempt went through, else its errno (ENOENT: no such file).
    using FileAttempts = std::function<int(FileAttempt, const QString &path)>;
    // Tests: answers in place of the real attempts; an empty one restores them.
    static void setFileAttempts(FileAttempts attempts);

private:
    // Makes this the one running copy for the database's folder; false when
    // the start goes no further (handed over to the running copy).
    bool ClaimRunningCopy(const QString &folder);
    bool OpenCharacterDB();
    bool CreateDatabaseFile();
    // Builds the schema and the seed rows in the open, empty file as one;
    // `newFile`: the file is this start's own, and goes when that fails.
    bool BuildDatabase(bool newFile);
    void AddGenericData();
    void AddGenericStyleSheets();
    void CheckVersion();

    bool m_quitRequested = false;
    bool m_opened = false;
    bool m_frontRequested = false;
    // What the seed steps tell, shown once the new database is stored.
    QStringList m_seedMessages;
    std::unique_ptr<RunningCopy> m_runningCopy;
};

// Sets the chooser and the openers of the character windows (core/CharacterWindows.h)
// to the program's own windows.
void WireWindows();
