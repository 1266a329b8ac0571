// The application's own windows: About, What's New, the update check and
// Clean Up Database.

#include "app/AboutWindow.h"
#include "app/App.h"
#include "app/UpdateWindow.h"
#include "app/WhatsNewWindow.h"
#include "core/Helpers.h"
#include "core/ProgressWindow.h"
#include "model/document/WriteOperations.h"

#include <QCoreApplication>

void App::CheckVersion() {
    if (!OfferUpdate())
        ShowChooser();
}

bool App::_HelpAbout_Action() {
    AboutWindow::instance();
    return true;
}

bool App::_HelpWhatsNew_Action() {
    WhatsNewWindow::instance();
    return true;
}

bool App::_FileCleanUpDatabase_Action() {
    auto *progress = new ProgressWindow;
    progress->ProgressBar1()->setMaximum(0);
    progress->InformationLabel()->setText(QStringLiteral("Rebuilding tables. Please wait..."));
    progress->show();
    // One pass so the window is drawn before the statement holds the loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    if (const StoreStatus compacted = CompactDatabase(); !compacted)
        ReportDatabaseError(compacted);

    progress->close();
    return true;
}
