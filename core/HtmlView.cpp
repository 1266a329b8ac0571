#include "core/HtmlView.h"

#include "core/Dialogs.h"
#include "core/MenuBar.h"
#include "core/Paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QPrinter>
#include <QRegularExpression>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

namespace {

bool isBrowserLink(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto");
}

bool isInline(const QUrl &url) {
    return url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0;
}

// A jump to an anchor of the shown page.
bool sameDocument(const QUrl &url, const QUrl &current) {
    return url.hasFragment() && !current.isEmpty() &&
           url.adjusted(QUrl::RemoveFragment) == current.adjusted(QUrl::RemoveFragment);
}

// Pages set as text are sent as inline data; larger ones go through a file.
constexpr qsizetype InlinePageLimit = 1'500'000;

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
    if (type == QWebEnginePage::NavigationTypeReload && !current.isEmpty() && url == current)
        return HtmlNavigation::Load;
    if (!expected.isEmpty() && (url == expected || (isInline(expected) && isInline(url))))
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

void HtmlPage::expectOwnLoad(const QUrl &url, const QString &folder) {
    m_expected = url;
    m_guard->folder = folder;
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
    info.block(!IsLocalResourceAllowed(info.requestUrl(), folder));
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

void HtmlView::loadHtml(const QString &html, const QString &baseFile) {
    const QByteArray bytes = html.toUtf8();
    if (bytes.size() > InlinePageLimit) {
        // Too large for an inline page: show it from a file of its own.
        const QString path = NewTemporaryFile(QStringLiteral(".html"));
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            file.write(bytes) == bytes.size() && file.flush()) {
            file.close();
            loadFile(path);
        } else {
            m_awaited = false;
            emit loadFailed(file.error(), file.errorString());
            emit pageLoaded(QUrl::fromLocalFile(path), false);
        }
        return;
    }
    m_asked = QUrl(QStringLiteral("data:"));
    ask([this, html, base = QUrl::fromLocalFile(baseFile), folder = QFileInfo(baseFile).absolutePath()] {
        m_page->expectOwnLoad(m_asked, folder);
        m_page->setHtml(html, base);
    });
}

void HtmlView::loadFile(const QString &path) {
    m_asked = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    ask([this, folder = QFileInfo(path).absolutePath()] {
        m_page->expectOwnLoad(m_asked, folder);
        m_page->load(m_asked);
    });
}

void HtmlView::reloadPage() {
    // Should the view not show the page asked for, that page is loaded anew.
    ask([this, first = m_request] {
        if (isAskedPage(url()))
            reload();
        else
            first();
    });
}

bool HtmlView::isAskedPage(const QUrl &url) const {
    return url == m_asked || (isInline(m_asked) && isInline(url));
}

void HtmlView::ask(std::function<void()> request) {
    m_request = std::move(request);
    m_awaited = true;
    m_askedAgain = 0;
    m_started = false;
    m_request();
}

void HtmlView::takeLoading(const QWebEngineLoadingInfo &info) {
    if (!m_awaited)
        return;
    // The engine reports a start and an end for one load at a time; a load
    // it started after the page was asked for and that ends with the page's
    // address is the page's own.
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        m_started = m_started || isAskedPage(info.url());
        return;
    }
    const bool own =
        m_started && isAskedPage(info.url()) && info.status() != QWebEngineLoadingInfo::LoadStoppedStatus;
    // A few times are enough for every earlier load still under way; after
    // that an end is taken as the page's own.
    constexpr int MostAskedAgain = 4;
    if (!own && m_askedAgain < MostAskedAgain) {
        // An earlier load ended after the page was asked for, or the page's
        // load was cut short: the engine then may never report the page's
        // own end, so it is asked for again.
        ++m_askedAgain;
        m_started = false;
        m_request();
        return;
    }
    m_awaited = false;
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
        emit loadFailed(info.errorCode(), info.errorString());
    emit pageLoaded(own ? info.url() : m_asked, info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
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
