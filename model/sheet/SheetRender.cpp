#include "model/sheet/SheetRender.h"
#include "model/sheet/PageMarkup.h"
#include "model/xml/Xslt.h"

#include "model/document/PictureText.h"
#include "model/document/StyledText.h"
#include "model/store/ImageStore.h"
#include "model/store/LibraryStores.h"
#include "model/text/Text.h"

#include <QPromise>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <vector>

using namespace PageMarkup;

namespace {

void addGap(QList<SheetGap> *leftOut, SheetGap gap) {
    if (leftOut)
        leftOut->append(std::move(gap));
}

} // namespace

XmlDocument SheetWorkingCopy(const XmlDocument &character, const QList<SheetJournal> &journals,
                             QList<SheetGap> *leftOut) {
    XmlDocument copy = XmlDocument::parse(character.toString(), XmlDocument::DropBlankText);
    XmlNode root = copy.root();
    for (const SheetJournal &journal : journals) {
        // Unreadable journal text stops the rendering with its own error,
        // rather than showing an empty journal.
        StyledText codec;
        codec.LoadJournalXML(journal.xml, QString(), 0);
        XmlNode article;
        try {
            article = codec.ArticleElement(journal.title);
        } catch (const XmlException &e) {
            addGap(leftOut,
                   {.part = SheetGap::Part::Journal, .title = journal.title, .cause = e.error().longText()});
            continue;
        }
        article.setAttribute(QStringLiteral("title"), journal.title);
        root.appendChild(copy.importNode(article, true));
    }
    return copy;
}

Result<SheetSource> ReadSheetSource(const CharacterKey &who, const XmlDocument &character,
                                    const QString &sheetName, bool withJournals, QList<SheetGap> *leftOut) {
    const Result<std::optional<QString>> sheet = StyleSheetStore().text(sheetName);
    if (!sheet)
        return sheet.error();
    QList<SheetJournal> journals;
    if (withJournals) {
        // Journals that cannot be read leave the page without them.
        if (Result<QList<StoredJournal>> stored = JournalStore().journals(who))
            journals = std::move(stored.value());
        else
            addGap(leftOut, {.part = SheetGap::Part::Journals, .cause = stored.error().message});
    }
    return SheetSource{sheet->value_or(QString()), SheetWorkingCopy(character, journals, leftOut)};
}

SheetPage MakeSheetPage(const SheetSource &source, XslStop *stop, const SheetPageSteps &progress) {
    if (stop && stop->requested())
        return SheetPage{.stopped = true};
    return MakeSheetPageApart(
        {.xsl = source.xsl.toUtf8(), .document = source.workingCopy.toBytes(), .largest = source.largestPage},
        stop, progress);
}

namespace {

// Pages wait on threads of their own: what a page's thread waits for is its
// process, which a stop ends at once.
QThreadPool &sheetPool() {
    static QThreadPool *pool = new QThreadPool;
    return *pool;
}

// Pages asked for and not yet done, against SheetWorkersAtOnce.
std::atomic<int> pagesUnderWay = 0;

} // namespace

QFuture<SheetPage> StartSheetPage(SheetSource source, std::shared_ptr<XslStop> stop,
                                  SheetPageSteps progress) {
    auto promise = std::make_shared<QPromise<SheetPage>>();
    QFuture<SheetPage> page = promise->future();
    promise->start();
    // A page that will wait says so at once, also while the pool has no
    // thread for it yet.
    const bool told = pagesUnderWay++ >= SheetWorkersAtOnce && progress;
    if (told)
        progress(PageWaiting);
    auto job = std::make_shared<SheetSource>(std::move(source));
    sheetPool().start([promise, job, stop, progress, told] {
        promise->addResult(MakeSheetPage(*job, stop.get(), [&](SheetPageProgress now) {
            if (progress && !(told && now == PageWaiting))
                progress(now);
        }));
        --pagesUnderWay;
        promise->finish();
    });
    return page;
}

bool WaitForSheetPages(int msecs) {
    return sheetPool().waitForDone(msecs);
}

QSize ScaledPortraitSize(QSize stored) {
    if (stored.width() <= 0 || stored.height() <= 0)
        return QSize(1, 1);
    const double scale = std::min({static_cast<double>(PortraitBox.width()) / stored.width(),
                                   static_cast<double>(PortraitBox.height()) / stored.height(), 1.0});
    const auto side = [scale](int length) {
        return std::max(1, static_cast<int>(std::round(length * scale)));
    };
    return QSize(side(stored.width()), side(stored.height()));
}

QImage ScaledPortrait(const QImage &stored) {
    if (stored.isNull()) {
        QImage empty(1, 1, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        return empty;
    }
    const QSize size = ScaledPortraitSize(stored.size());
    if (size == stored.size())
        return stored;
    return stored.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

namespace {

// What the page refers to the portrait by once it carries it: CSS reads the
// one copy through a custom property, and an element's src or background
// attribute names it by a stand-in, which a style rule gives the portrait.
// The stand-in is an empty picture of the portrait's size, so that an image
// given only a width or a height takes the portrait's shape, as it does in
// the window; it is quoted neither way, so it fits any attribute.
const QByteArray PortraitProperty = QByteArrayLiteral("var(--quillmoor-portrait)");

QByteArray portraitStandIn(QSize size) {
    return QByteArrayLiteral(
               "data:image/svg+xml,%3Csvg%20xmlns=%22http://www.w3.org/2000/svg%22%20width=%22") +
           QByteArray::number(size.width()) + QByteArrayLiteral("%22%20height=%22") +
           QByteArray::number(size.height()) + QByteArrayLiteral("%22/%3E");
}

// The image is painted as the stand-in's background, over its content box
// only, and printed as a picture is.
QByteArray portraitStyle(const QImage &portrait) {
    const QByteArray standIn = portraitStandIn(portrait.size());
    return QByteArrayLiteral("<style>:root{--quillmoor-portrait:url(data:image/png;base64,") +
           PictureToPNG(portrait).toBase64() + QByteArrayLiteral(")}[src=\"") + standIn +
           QByteArrayLiteral("\"]{background:var(--quillmoor-portrait) center/100% 100% no-repeat "
                             "content-box;-webkit-print-color-adjust:exact;print-color-adjust:exact}"
                             "[background=\"") +
           standIn +
           QByteArrayLiteral("\"]{background-image:var(--quillmoor-portrait);-webkit-print-color-adjust:"
                             "exact;print-color-adjust:exact}</style>");
}

// Where the style rules go: at the end of the head, so that a charset
// declaration stays within the first bytes of the page where a browser
// looks for it; before the body without a head's end; else at the end.
qsizetype styleAt(const QByteArray &page) {
    for (const QByteArrayView before : {QByteArrayView("</head"), QByteArrayView("<body")})
        if (const qsizetype at = findFolded(page, before); at >= 0)
            return at;
    return page.size();
}

} // namespace

QList<PageSplice> PortraitSplices(const QByteArray &page, const QImage &portrait) {
    const QByteArray name = PortraitFileName.toLatin1();
    const QByteArray here = QByteArrayLiteral("./");
    const auto closing = [](char c) { return c == '(' ? ')' : c; };
    // Each reference: the span that names the portrait, and what takes its
    // place when the page shares one copy.
    QList<PageSplice> references;
    qsizetype done = 0;
    for (qsizetype at = page.indexOf(name); at >= 0; at = page.indexOf(name, at + name.size())) {
        qsizetype start = at;
        qsizetype end = at + name.size();
        if (start >= here.size() && page.sliced(start - here.size(), here.size()) == here)
            start -= here.size();
        if (start == 0 || end >= page.size() || start - 1 < done)
            continue;
        const char opens = page.at(start - 1);
        if ((opens != '"' && opens != '\'' && opens != '(') || page.at(end) != closing(opens))
            continue;
        // A CSS url(), quoted or not, blanks within it allowed.
        qsizetype urlStart = start - 1;
        qsizetype urlEnd = end + 1;
        if (opens != '(') {
            while (urlStart > 0 && isBlank(page.at(urlStart - 1)))
                --urlStart;
            urlStart = urlStart > 0 && page.at(urlStart - 1) == '(' ? urlStart - 1 : -1;
            while (urlStart >= 0 && urlEnd < page.size() && isBlank(page.at(urlEnd)))
                ++urlEnd;
            urlEnd = urlEnd < page.size() && page.at(urlEnd) == ')' ? urlEnd + 1 : -1;
        }
        const bool css =
            urlStart >= done + 3 && urlEnd > 0 &&
            QByteArrayView(page).sliced(urlStart - 3, 3).compare("url", Qt::CaseInsensitive) == 0;
        if (css)
            references.append({.start = urlStart - 3, .end = urlEnd, .with = PortraitProperty});
        else if (opens != '(')
            references.append({.start = start, .end = end, .with = portraitStandIn(portrait.size())});
        else
            continue;
        done = references.back().end;
    }
    if (references.empty())
        return references;
    // A page that names the portrait once carries it in that place, which
    // every browser reads; more references share one copy through style rules.
    if (references.size() == 1) {
        PageSplice &only = references.front();
        only.with = page.sliced(only.start, only.end - only.start)
                        .replace(here + name, name)
                        .replace(name, QByteArrayLiteral("data:image/png;base64,") +
                                           PictureToPNG(portrait).toBase64());
        return references;
    }
    // The rules go where the page's own text has them, before every
    // reference that follows.
    const qsizetype rules = styleAt(page);
    const auto after = std::find_if(references.begin(), references.end(),
                                    [rules](const PageSplice &one) { return one.start >= rules; });
    references.insert(after, {.start = rules, .end = rules, .with = portraitStyle(portrait)});
    return references;
}

QByteArray WithSplices(const QByteArray &page, const QList<PageSplice> &splices) {
    QByteArray out;
    qsizetype done = 0;
    for (const PageSplice &splice : splices) {
        out += QByteArrayView(page).sliced(done, splice.start - done);
        out += splice.with;
        done = splice.end;
    }
    out += QByteArrayView(page).sliced(done);
    return out;
}

QByteArray EmbedPortrait(const QByteArray &page, const QImage &portrait) {
    return WithSplices(page, PortraitSplices(page, portrait));
}

namespace {

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == ':' || c == '_' || c == '.';
}

// Whether `name` is one of `names`, in any case.
bool isAmong(QByteArrayView name, std::initializer_list<QByteArrayView> names) {
    return std::any_of(names.begin(), names.end(),
                       [name](QByteArrayView one) { return one.compare(name, Qt::CaseInsensitive) == 0; });
}

bool isVoidElement(QByteArrayView name) {
    return isAmong(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "keygen", "link",
                          "meta", "param", "source", "track", "wbr"});
}

// Elements whose text is not markup: what follows their start tag up to
// their end tag holds no elements.
bool holdsRawText(QByteArrayView name) {
    return isAmong(name, {"script", "style", "textarea", "title"});
}

} // namespace

PageShape ShapeOfPage(QByteArrayView page) {
    PageShape shape;
    // The elements met so far within each open element, the page's own first.
    std::vector<qsizetype> within{0};
    const qsizetype size = page.size();
    qsizetype at = 0;
    const auto skipPast = [&](QByteArrayView end) {
        const qsizetype found = page.indexOf(end, at);
        at = found < 0 ? size : found + end.size();
    };
    while ((at = page.indexOf('<', at)) >= 0 && at + 1 < size) {
        const char next = page.at(at + 1);
        if (page.sliced(at).startsWith("<!--")) {
            at += 4;
            skipPast("-->");
            continue;
        }
        if (next == '!' || next == '?') {
            skipPast(">");
            continue;
        }
        const bool closes = next == '/';
        const qsizetype nameStart = at + (closes ? 2 : 1);
        qsizetype nameEnd = nameStart;
        while (nameEnd < size && isNameChar(page.at(nameEnd)))
            ++nameEnd;
        const QByteArrayView name = page.sliced(nameStart, nameEnd - nameStart);
        if (name.isEmpty() || !std::isalpha(static_cast<unsigned char>(name.front()))) {
            ++at; // a "<" of text
            continue;
        }
        // The tag's end, past quoted attribute values.
        at = tagEnd(page, nameEnd);
        if (at < 0)
            at = size;
        const bool selfClosing = at < size && page.at(at - 1) == '/';
        ++at;
        // A browser reads "</br>" as a br of its own, and closes nothing.
        const bool brokenBr = closes && name.compare("br", Qt::CaseInsensitive) == 0;
        if (closes && !brokenBr) {
            if (!isVoidElement(name) && within.size() > 1)
                within.pop_back();
            continue;
        }
        ++shape.elements;
        shape.widest = std::max(shape.widest, ++within.back());
        if (isVoidElement(name) || selfClosing)
            continue;
        within.push_back(0);
        shape.depth = std::max(shape.depth, qsizetype(within.size()) - 1);
        if (holdsRawText(name)) {
            // Up to its end tag, in any case.
            const QByteArray end = "</" + name.toByteArray();
            qsizetype lt = at;
            while ((lt = page.indexOf("</", lt)) >= 0 &&
                   !(lt + end.size() <= size &&
                     page.sliced(lt, end.size()).compare(end, Qt::CaseInsensitive) == 0))
                lt += 2;
            at = lt < 0 ? size : lt;
        }
    }
    return shape;
}

bool WritePngWhole(const QString &path, const QImage &picture) {
    const QByteArray png = PictureToPNG(picture);
    return !png.isEmpty() && WriteBytesWhole(path, png);
}

QImage ReadCharacterPortrait(const CharacterKey &who, QList<SheetGap> *leftOut) {
    const Result<std::optional<QByteArray>> stored = ImageStore().portrait(who);
    if (!stored) {
        addGap(leftOut, {.part = SheetGap::Part::Portrait, .cause = stored.error().message});
        return {};
    }
    if (!stored->has_value())
        return {};
    QImage picture = QImage::fromData(**stored);
    if (picture.isNull())
        addGap(leftOut, {.part = SheetGap::Part::Portrait,
                         .cause = QStringLiteral("its picture data could not be decoded")});
    return picture;
}
