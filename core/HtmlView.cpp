#include "core/HtmlView.h"

#include "core/Dialogs.h"
#include "core/MenuBar.h"
#include "core/Paths.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QPointer>
#include <QPrinter>
#include <QRegularExpression>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {

bool isBrowserLink(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto");
}

const QByteArray PageScheme = QByteArrayLiteral("qmpage");

// The engine learns of the scheme before it starts, as it must.
void registerPageScheme() {
    QWebEngineUrlScheme scheme(PageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}
Q_CONSTRUCTOR_FUNCTION(registerPageScheme)

bool isPageAddress(const QUrl &url) {
    return url.scheme().compare(QLatin1String(PageScheme), Qt::CaseInsensitive) == 0;
}

// Whether two addresses name one page, however each is spelled.
bool sameAddress(const QUrl &a, const QUrl &b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.path(QUrl::FullyDecoded) == b.path(QUrl::FullyDecoded) && a.query() == b.query() &&
           a.fragment() == b.fragment();
}

// A jump to an anchor of the shown page.
bool sameDocument(const QUrl &url, const QUrl &current) {
    return url.hasFragment() && !current.isEmpty() &&
           sameAddress(url.adjusted(QUrl::RemoveFragment), current.adjusted(QUrl::RemoveFragment));
}

// Serves every view's pages and what they refer to from their own folder.
// A view's pages share a host of its own; each request of it is one
// generation, the first step of the path ("qmpage://view2/7/page.html"). A
// page reaches nothing of another view's, and a request is served until a
// later one of its view has loaded: a page still loading as the next is
// asked for may need what it refers to.
class PageServer : public QWebEngineUrlSchemeHandler {
public:
    static PageServer *existing() { return s_server; }
    static PageServer &instance() {
        if (!s_server) {
            QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
            s_server = new PageServer(profile);
            profile->installUrlSchemeHandler(PageScheme, s_server);
        }
        return *s_server;
    }

    QString newHost() { return QStringLiteral("view%1").arg(++m_views); }

    // The address of a new request of `host` for `source`.
    QUrl serve(const QString &host, const HtmlPageSource &source) {
        const QString generation = QString::number(++m_requests);
        m_pages.insert(host + QLatin1Char('/') + generation, source);
        QUrl address;
        address.setScheme(QString::fromLatin1(PageScheme));
        address.setHost(host);
        address.setPath(QLatin1Char('/') + generation + QLatin1Char('/') + source.name);
        return address;
    }
    void forget(const QUrl &address) { m_pages.remove(requestOf(address)); }

    void requestStarted(QWebEngineUrlRequestJob *job) override {
        const QUrl url = job->requestUrl();
        QString path;
        const auto page = m_pages.constFind(requestOf(url, &path));
        const QUrl from = job->initiator();
        if (page == m_pages.constEnd() ||
            (isPageAddress(from) && from.host().compare(url.host(), Qt::CaseInsensitive) != 0)) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const bool isPage = path == QLatin1Char('/') + page->name;
        if (isPage && page->html) {
            auto *text = new QBuffer(job);
            text->setData(*page->html);
            job->reply(QByteArrayLiteral("text/html;charset=utf-8"), text);
            return;
        }
        const QString file = QDir::cleanPath(page->folder + path);
        if (!IsLocalResourceAllowed(QUrl::fromLocalFile(file), page->folder)) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        auto *content = new QFile(file, job);
        if (!QFileInfo(file).isFile() || !content->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The page is HTML whatever its name, with the charset it declares,
        // unless the view was told what it is.
        job->reply(isPage ? (page->type.isEmpty() ? QByteArrayLiteral("text/html") : page->type)
                          : m_types.mimeTypeForFile(file, QMimeDatabase::MatchExtension).name().toUtf8(),
                   content);
    }

private:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // "view2/7" of "qmpage://view2/7/img/a.png"; `path` becomes "/img/a.png".
    static QString requestOf(const QUrl &address, QString *path = nullptr) {
        const QString full = address.path(QUrl::FullyDecoded);
        const qsizetype slash = full.indexOf(QLatin1Char('/'), 1);
        if (path)
            *path = slash < 0 ? QString() : full.mid(slash);
        return address.host().toLower() + full.left(slash);
    }

    static inline QPointer<PageServer> s_server;
    QHash<QString, HtmlPageSource> m_pages; // by request
    quint64 m_views = 0;
    quint64 m_requests = 0;
    QMimeDatabase m_types;
};

// Catches a link that asks for a new window and hands it to the browser.
class LinkCatcher : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override {
        if (isBrowserLink(url))
            Dialogs::openUrl(url);
        deleteLater();
        return false;
    }
};

} // namespace

HtmlNavigation DecideNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame,
                                const QUrl &expected, const QUrl &current) {
    if (type == QWebEnginePage::NavigationTypeLinkClicked) {
        if (isMainFrame && sameDocument(url, current))
            return HtmlNavigation::Load;
        return isBrowserLink(url) ? HtmlNavigation::Browser : HtmlNavigation::Refuse;
    }
    if (!isMainFrame || type == QWebEnginePage::NavigationTypeFormSubmitted)
        return HtmlNavigation::Refuse;
    if (type == QWebEnginePage::NavigationTypeReload && !current.isEmpty() && sameAddress(url, current))
        return HtmlNavigation::Load;
    if (!expected.isEmpty() && sameAddress(url, expected))
        return HtmlNavigation::Load;
    return HtmlNavigation::Refuse;
}

bool IsLocalResourceAllowed(const QUrl &url, const QString &folder) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob") ||
        url.toString() == QLatin1String("about:blank"))
        return true;
    if (scheme != QLatin1String("file") || folder.isEmpty() || !url.host().isEmpty())
        return false;
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString root = QDir::cleanPath(folder);
    return path.startsWith(root + QLatin1Char('/'));
}

HtmlPage::HtmlPage(QObject *parent)
    : QWebEnginePage(parent)
    , m_guard(new Guard(this)) {
    setUrlRequestInterceptor(m_guard);
    QWebEngineSettings *s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
}

void HtmlPage::expectOwnLoad(const QUrl &url) {
    m_expected = url;
}

bool HtmlPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) {
    switch (DecideNavigation(url, type, isMainFrame, m_expected, this->url())) {
    case HtmlNavigation::Load:
        if (isMainFrame && type != NavigationTypeLinkClicked && type != NavigationTypeReload)
            m_expected.clear(); // the window's own page is let through once
        return true;
    case HtmlNavigation::Browser:
        Dialogs::openUrl(url);
        return false;
    case HtmlNavigation::Refuse:
        break;
    }
    return false;
}

QWebEnginePage *HtmlPage::createWindow(WebWindowType) {
    return new LinkCatcher(profile(), this);
}

void HtmlPage::Guard::interceptRequest(QWebEngineUrlRequestInfo &info) {
    // Files come through the page server, which keeps each page to its folder.
    const QUrl url = info.requestUrl();
    info.block(!isPageAddress(url) && !IsLocalResourceAllowed(url, QString()));
}

HtmlView::HtmlView(QWidget *parent)
    : QWebEngineView(parent)
    , m_page(new HtmlPage(this)) {
    setPage(m_page);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &HtmlView::takeLoading);
    connect(this, &QWebEngineView::printFinished, this, &HtmlView::printed);
    connect(this, &QWebEngineView::pdfPrintingFinished, this,
            [this](const QString &, bool ok) { emit printed(ok); });
}

HtmlView::~HtmlView() {
    forgetEarlierPages();
    if (PageServer *server = PageServer::existing())
        server->forget(m_asked);
    if (!m_ownFile.isEmpty())
        QFile::remove(m_ownFile);
}

void HtmlView::forgetEarlierPages() {
    if (PageServer *server = PageServer::existing())
        for (const QUrl &earlier : std::as_const(m_earlier))
            server->forget(earlier);
    m_earlier.clear();
    for (const QString &file : std::as_const(m_earlierOwnFiles))
        QFile::remove(file);
    m_earlierOwnFiles.clear();
}

void HtmlView::loadHtml(const QString &html, const QString &baseFile) {
    const QFileInfo base(baseFile);
    ask({.folder = base.absolutePath(), .name = base.fileName(), .html = html.toUtf8()});
}

void HtmlView::loadFile(const QString &path, const QByteArray &type) {
    const QFileInfo file(path);
    ask({.folder = file.absolutePath(), .name = file.fileName(), .type = type});
}

void HtmlView::loadOwnFile(const QString &path, const QByteArray &type) {
    loadFile(path, type);
    m_ownFile = QFileInfo(path).absoluteFilePath();
}

void HtmlView::reloadPage() {
    if (!m_asked.isEmpty())
        ask(m_source);
}

void HtmlView::ask(HtmlPageSource source) {
    PageServer &server = PageServer::instance();
    if (m_host.isEmpty())
        m_host = server.newHost();
    if (!m_asked.isEmpty())
        m_earlier.append(m_asked);
    // The page before may still need its file until this one has loaded;
    // a reload asks for the same file again.
    const QString file = QDir::cleanPath(source.folder + QLatin1Char('/') + source.name);
    if (!m_ownFile.isEmpty() && (source.html || QFileInfo(file).absoluteFilePath() != m_ownFile)) {
        m_earlierOwnFiles.append(m_ownFile);
        m_ownFile.clear();
    }
    m_source = std::move(source);
    m_asked = server.serve(m_host, m_source);
    m_awaited = true;
    m_page->expectOwnLoad(m_asked);
    // The engine reports a load started during another as no load of its
    // own, and never tells its end: one under way is stopped first, and the
    // page asked for is loaded once it has ended.
    if (m_page->isLoading()) {
        m_deferred = true;
        m_page->triggerAction(QWebEnginePage::Stop);
        return;
    }
    m_page->load(m_asked);
}

void HtmlView::takeLoading(const QWebEngineLoadingInfo &info) {
    if (m_deferred && info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
        m_deferred = false;
        m_page->load(m_asked);
        return;
    }
    // Each request has an address of its own: an earlier page's end, however
    // late, is not the asked page's.
    if (!m_awaited || info.status() == QWebEngineLoadingInfo::LoadStartedStatus ||
        !sameAddress(info.url(), m_asked))
        return;
    m_awaited = false;
    forgetEarlierPages();
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
        emit loadFailed(info.errorCode(), info.errorString());
    emit pageLoaded(info.url(), info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
}

void HtmlView::setJavaScriptEnabled(bool enabled) {
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, enabled);
}

std::optional<qreal> CssLengthInPoints(const QString &length) {
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*([0-9]*\.?[0-9]+)\s*(mm|cm|in|pt|pc|px|q)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(length);
    if (!m.hasMatch())
        return std::nullopt;
    const qreal number = m.captured(1).toDouble();
    const QString unit = m.captured(2).toLower();
    if (unit.isEmpty())
        return number == 0 ? std::optional<qreal>(0) : std::nullopt; // only 0 goes without a unit
    static const QHash<QString, qreal> pointsPer{
        {QStringLiteral("pt"), 1.0},         {QStringLiteral("pc"), 12.0},
        {QStringLiteral("in"), 72.0},        {QStringLiteral("px"), 0.75},
        {QStringLiteral("cm"), 72.0 / 2.54}, {QStringLiteral("mm"), 72.0 / 25.4},
        {QStringLiteral("q"), 72.0 / 101.6},
    };
    return number * pointsPer.value(unit);
}

void HtmlView::printPage(QPrinter *printer) {
    // The engine lays a page out within the margins it is given and passes
    // over the page's own; so the page's are read first and given to it.
    // As in CSS, a later rule's side wins.
    static const QString pageMargins = QStringLiteral(R"((() => {
        const sides = ['marginTop', 'marginRight', 'marginBottom', 'marginLeft'];
        const found = ['', '', '', ''];
        for (const sheet of document.styleSheets) {
            let rules;
            try { rules = sheet.cssRules; } catch (e) { continue; }
            for (const rule of rules)
                if (rule instanceof CSSPageRule && !rule.selectorText)
                    sides.forEach((side, i) => { if (rule.style[side]) found[i] = rule.style[side]; });
        }
        return found;
    })())");
    page()->runJavaScript(pageMargins, QWebEngineScript::ApplicationWorld,
                          [view = QPointer<HtmlView>(this), printer](const QVariant &margins) {
                              if (view) // closed meanwhile: its printer is gone too
                                  view->printWithMargins(printer, margins.toStringList());
                          });
}

void HtmlView::printWithMargins(QPrinter *printer, const QStringList &pageMargins) {
    if (pageMargins.size() == 4) {
        QPageLayout layout = printer->pageLayout();
        layout.setUnits(QPageLayout::Point);
        const QMarginsF given = layout.margins();
        const QMarginsF least = layout.minimumMargins();
        const auto side = [&pageMargins](int i, qreal dialogs, qreal minimum) {
            const std::optional<qreal> points = CssLengthInPoints(pageMargins.at(i));
            return points ? std::max(*points, minimum) : dialogs;
        };
        // Refused when they leave no room for the page; the dialog's stay.
        layout.setMargins({side(3, given.left(), least.left()), side(0, given.top(), least.top()),
                           side(1, given.right(), least.right()), side(2, given.bottom(), least.bottom())});
        printer->setPageLayout(layout);
    }
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        printToPdf(printer->outputFileName(), printer->pageLayout(), printer->pageRanges());
        return;
    }
    if (printer->resolution() > PrintResolution)
        printer->setResolution(PrintResolution);
    print(printer);
}

bool HtmlView::EditClear() {
    if (!servesEditItems())
        return false;
    // The page has no delete action of its own; a Delete key does the same.
    QWidget *target = focusProxy() ? focusProxy() : this;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    return true;
}

bool HtmlView::EditCopy() {
    return pageAction(QWebEnginePage::Copy);
}

bool HtmlView::EditCut() {
    return pageAction(QWebEnginePage::Cut);
}

bool HtmlView::EditPaste() {
    return pageAction(QWebEnginePage::Paste);
}

bool HtmlView::EditSelectAll() {
    return pageAction(QWebEnginePage::SelectAll);
}

bool HtmlView::pageAction(QWebEnginePage::WebAction action) {
    if (!servesEditItems())
        return false;
    m_page->triggerAction(action);
    return true;
}

void HtmlView::AddEditHandlers(MenuClient &client, bool onlyWithFocus) {
    m_onlyWithFocus = onlyWithFocus;
    const QPointer<HtmlView> view(this);
    const auto bind = [&](const char *item, bool (HtmlView::*handler)()) {
        client.AddMenuHandler(QString::fromLatin1(item),
                              [view, handler] { return view && (view->*handler)(); });
    };
    bind("EditClear", &HtmlView::EditClear);
    bind("EditCopy", &HtmlView::EditCopy);
    bind("EditCut", &HtmlView::EditCut);
    bind("EditPaste", &HtmlView::EditPaste);
    bind("EditSelectAll", &HtmlView::EditSelectAll);
}

void HtmlView::EnableEditItems() const {
    if (!servesEditItems())
        return;
    EnableMenuItem(QStringLiteral("EditCopy"));
    EnableMenuItem(QStringLiteral("EditSelectAll"));
}

bool HtmlView::servesEditItems() const {
    if (!m_onlyWithFocus)
        return true;
    QWidget *focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}
