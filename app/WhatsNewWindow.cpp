/*
 * Shows the release notes from the update check in a single window. ReleaseNotesPage converts the
 * stored update document into an HTML page through the styled-XML converter, using the fixed
 * unavailable text when the check never read a document. HTMLViewer1_Open loads that page with a
 * file in the temporary folder as its base. The constructor lays out the window, builds the
 * viewer, which loads the page at once, and then registers the close menu handler.
 */
#include "app/WhatsNewWindow.h"

#include "app/SmallWindows.h"
#include "app/UpdateCheck.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Placement.h"
#include "core/StyledXML.h"

#include <QDir>

QString ReleaseNotesPage(const std::optional<XmlDocument> &updateDoc) {
    styledXMLClass notes;
    notes.StoreXMLtoSR(updateDoc ? updateDoc->toString() : UnavailableUpdateDocument,
                       QStringLiteral("System"), 12);
    // The page body is only the converted "reference" part; when there is none, the body is empty.
    const XmlNode article = notes.RetrieveSTasHTML(QStringLiteral("reference"));
    return QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                          "charset=UTF-8\"></head><body>") +
           (article ? article.toString() : QString()) + QStringLiteral("</body></html>");
}

QString ReleaseNotesBaseFile() {
    const QString folder = TemporaryFolder();
    if (folder.isEmpty())
        return {};
    // The base file is named "qmr" followed by the long version text. With no temporary folder, an
    // empty name is returned and HTMLViewer1_Open loads nothing.
    return QDir(folder).filePath(QStringLiteral("qmr") + ApplicationLongVersion());
}

WhatsNewWindow::WhatsNewWindow(QWidget *parent)
    : QMainWindow(parent) {
    Layout();
    CreateControls();
    AddMenuHandlers();
}

WhatsNewWindow *WhatsNewWindow::instance() {
    // A local static QPointer: a second call brings the open window forward, and after the window
    // is deleted on close, a new one is made.
    static QPointer<WhatsNewWindow> window;
    return ShowSingleInstance(window);
}

void WhatsNewWindow::Layout() {
    setObjectName(QStringLiteral("WhatsNewWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("What's New"));
    ChooserMenuBar::instance()->installOn(this);
    setCentralWidget(new QWidget);
    SetContentSize(this, centralWidget(), QSize(600, 400), QSize(64, 64), QSize(32000, 32000));
}

void WhatsNewWindow::CreateControls() {
    auto *placer = new ControlPlacer(centralWidget(), QSize(600, 400));
    m_htmlViewer1 = placer->place(new HtmlView, 0, 0, 600, 400, LockAll);
    m_htmlViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
    m_htmlViewer1->AddEditHandlers(*this);
    // Load failures are shown to the user as the code, a colon and the viewer's message.
    connect(m_htmlViewer1, &HtmlView::loadFailed, this, [this](int code, const QString &message) {
        ShowMessage(QString::number(code) + QStringLiteral(": ") + message, this);
    });
    HTMLViewer1_Open();
}

void WhatsNewWindow::HTMLViewer1_Open() {
    const QString page = ReleaseNotesPage(UpdateDoc);
    const QString baseFile = ReleaseNotesBaseFile();
    // With no base file the viewer is left blank rather than loaded without a base.
    if (!baseFile.isEmpty())
        m_htmlViewer1->loadHtml(page, baseFile);
}

void WhatsNewWindow::AddMenuHandlers() {
    AddMenuHandler(QStringLiteral("FileClose"), [this] { return _FileClose_Action(); });
}

void WhatsNewWindow::Event_EnableMenuItems() {
    EnableMenuItem(QStringLiteral("FileClose"));
    m_htmlViewer1->EnableEditItems();
}

bool WhatsNewWindow::_FileClose_Action() {
    close();
    return true;
}
