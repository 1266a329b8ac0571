#pragma once

// The program's HTML view: shows pages the program itself made, with
// JavaScript off unless a window switches it on, nothing loaded from outside
// the page's own folder and nothing remote. A followed web or mail link goes
// to the system browser; every other navigation is refused.
//
// Every page a view asks for gets an address of its own, made for that one
// request ("qmpage://view2/7/page.html" for the seventh): the program serves
// it, and what it refers to by a relative name from its folder alone. So
// the end of a load is the asked page's own by its address, however late an
// earlier page reports its end.

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <optional>

class MenuClient;
class QWebEngineLoadingInfo;
class QPrinter;

enum class HtmlNavigation { Load, Browser, Refuse };

// What the view does with a navigation. `expected` is the address of the
// page the window asked for and has not yet got (empty when none); `current`
// is the page shown.
HtmlNavigation DecideNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame,
                                const QUrl &expected, const QUrl &current);
// Whether a shown page may use a resource: inline data, or a local file
// inside `folder`.
bool IsLocalResourceAllowed(const QUrl &url, const QString &folder);

// A page as a view asks for it: the file `name` of `folder`, or `html` shown
// as if it were that file. `type` is the content type it is served as
// ("text/plain;charset=utf-8"); empty for HTML that names its own charset.
struct HtmlPageSource {
    QString folder;
    QString name;
    std::optional<QByteArray> html = {};
    QByteArray type = {};
};

class HtmlPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit HtmlPage(QObject *parent = nullptr);

    // The next main-frame load of `url` is the window's own.
    void expectOwnLoad(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    class Guard : public QWebEngineUrlRequestInterceptor {
    public:
        using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
        void interceptRequest(QWebEngineUrlRequestInfo &info) override;
    };
    Guard *m_guard;
    QUrl m_expected;
};

// A CSS length ("14mm", "0.5in", "0") in points; none for what depends on
// the page or font ("auto", "5%", "2em").
std::optional<qreal> CssLengthInPoints(const QString &length);

class HtmlView : public QWebEngineView {
    Q_OBJECT
public:
    explicit HtmlView(QWidget *parent = nullptr);
    ~HtmlView() override;

    // Shows `html`; relative references resolve against `baseFile`'s folder.
    void loadHtml(const QString &html, const QString &baseFile);
    // Shows a page file; it may use files of its own folder. `type` as for
    // HtmlPageSource.
    void loadFile(const QString &path, const QByteArray &type = {});
    // The same for a file made for this view alone, which the view removes
    // once it shows another page, and when it closes.
    void loadOwnFile(const QString &path, const QByteArray &type = {});
    // Loads the page asked for last once more, at an address of its own.
    void reloadPage();
    // Whether the page asked for last (by one of the three above) has ended
    // loading, well or not; true while none was asked for.
    bool isPageLoaded() const { return !m_awaited; }
    void setJavaScriptEnabled(bool enabled);

    // Printing rasterises a page at the printer's resolution; this keeps a
    // page to some 35 MB and still prints sharply.
    static constexpr int PrintResolution = 300;
    // Prints the shown page on `printer` as its dialog set it up: a PDF file
    // through the engine's own PDF output, which keeps the text as text, in
    // the printer's page layout and page ranges; a printer at no more than
    // PrintResolution. The page's own margins (its CSS @page rule) take the
    // place of the dialog's, no smaller than the printer allows. Ends with
    // printed().
    void printPage(QPrinter *printer);

    // The Edit menu on the shown page.
    bool EditClear();
    bool EditCopy();
    bool EditCut();
    bool EditPaste();
    bool EditSelectAll();
    // Registers the five Edit handlers on a window; with `onlyWithFocus` they
    // serve the items only while the view has the keyboard focus.
    void AddEditHandlers(MenuClient &client, bool onlyWithFocus = false);
    // Switches on Copy (with a selection) and Select All; call from the
    // window's Event_EnableMenuItems.
    void EnableEditItems() const;

signals:
    // The page asked for last has ended loading (`url` is its address): its
    // own end, not that of a page asked for before it, which the engine may
    // report afterwards.
    void pageLoaded(const QUrl &url, bool ok);
    // The page the window asked for could not be loaded.
    void loadFailed(int code, const QString &message);
    // A printPage has ended.
    void printed(bool ok);

private:
    // Asks for a page of the window's own and awaits its end.
    void ask(HtmlPageSource source);
    void takeLoading(const QWebEngineLoadingInfo &info);
    // Stops serving the requests before the one asked for last.
    void forgetEarlierPages();
    void printWithMargins(QPrinter *printer, const QStringList &pageMargins);
    bool servesEditItems() const;
    bool pageAction(QWebEnginePage::WebAction action);

    HtmlPage *m_page;
    bool m_onlyWithFocus = false;
    // Where the view's pages are served, the page asked for last, its
    // address, and whether its end is awaited.
    QString m_host;
    HtmlPageSource m_source;
    QUrl m_asked;
    QList<QUrl> m_earlier; // served until the one asked for last has loaded
    // The view's own files: the one asked for last, and those of the
    // earlier pages, removed with them.
    QString m_ownFile;
    QStringList m_earlierOwnFiles;
    bool m_awaited = false;
    bool m_deferred = false; // asked for while another load was under way
};
