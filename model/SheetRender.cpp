/*
 * Prepares and runs a character sheet render: it reads the style sheet and, optionally, the
 * journals, then builds a working copy of the character document with each journal's article
 * appended. The XSLT page is made either directly or on a thread of a dedicated pool, and it can
 * be stopped through an XslStop. Portrait helpers scale the stored picture and can inline it into
 * the page as a PNG data address. Parts that cannot be read are added as SheetGaps to an optional
 * list, and the rest of the render goes on.
 */
#include "model/SheetRender.h"
#include "model/Xslt.h"

#include "model/ImageStore.h"
#include "model/LibraryStores.h"
#include "model/PictureText.h"
#include "model/StyledText.h"
#include "model/Text.h"

#include <QPromise>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace {

void addGap(QList<SheetGap> *leftOut, SheetGap gap) {
    if (leftOut)
        leftOut->append(std::move(gap));
}

} // namespace

XmlDocument SheetWorkingCopy(const XmlDocument &character, const QList<SheetJournal> &journals,
                             QList<SheetGap> *leftOut) {
    // Reparsing the serialized text gives an independent document without blank text, so appending
    // articles leaves the caller's document unchanged.
    XmlDocument copy = XmlDocument::parse(character.toString(), XmlDocument::DropBlankText);
    XmlNode root = copy.root();
    for (const SheetJournal &journal : journals) {
        // Unreadable journal text stops the rendering with its own error,
        // rather than showing an empty journal.
        StyledText codec;
        codec.LoadJournalXML(journal.xml, QString(), 0);
        XmlNode article;
        // A journal whose article cannot be built is left out and recorded as a Journal gap with
        // the error's long text, while the other journals still go in.
        try {
            article = codec.ArticleElement(journal.title);
        } catch (const XmlException &e) {
            addGap(leftOut,
                   {.part = SheetGap::Part::Journal, .title = journal.title, .cause = e.error().longText()});
            continue;
        }
        article.setAttribute(QStringLiteral("title"), journal.title);
        // A deep import into the copy, appended to the root in the order of the journal list.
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
    // A style sheet that is not stored becomes empty XSL text rather than an error.
    return SheetSource{sheet->value_or(QString()), SheetWorkingCopy(character, journals, leftOut)};
}

SheetPage MakeSheetPage(const SheetSource &source, XslStop *stop) {
    // A stop that was already requested skips the transform and returns a page marked as stopped.
    if (stop && stop->requested())
        return SheetPage{.stopped = true};
    return MakeSheetPageApart(source.xsl.toUtf8(), source.workingCopy.toBytes(), stop);
}

namespace {

// Pages wait on threads of their own: what a page's thread waits for is its
// process, which a stop ends at once.
QThreadPool &sheetPool() {
    // Made once on the heap and never deleted here, so it stays usable for the whole run.
    static QThreadPool *pool = new QThreadPool;
    return *pool;
}

} // namespace

QFuture<SheetPage> StartSheetPage(SheetSource source, std::shared_ptr<XslStop> stop) {
    auto promise = std::make_shared<QPromise<SheetPage>>();
    QFuture<SheetPage> page = promise->future();
    // Started before it is returned, so the future reports the page as running until the job
    // finishes. The source and stop are held by shared pointers, so they live as long as the job.
    promise->start();
    auto job = std::make_shared<SheetSource>(std::move(source));
    sheetPool().start([promise, job, stop] {
        promise->addResult(MakeSheetPage(*job, stop.get()));
        promise->finish();
    });
    return page;
}

// True when every page job in the pool has ended within msecs.
bool WaitForSheetPages(int msecs) {
    return sheetPool().waitForDone(msecs);
}

// The scale is capped at 1, so a picture is shrunk to fit the box but never enlarged. If the box
// were 200 wide and at least 150 high, 400x300 would scale by 0.5 to 200x150. Each side rounds to
// at least 1, and a size without area gives 1x1.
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
    // A picture that already fits comes back unchanged.
    if (size == stored.size())
        return stored;
    return stored.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Replaces each quoted or bracketed reference to the portrait file, with or without a leading
// "./", by one data address. For example, src="./NAME" becomes src="data:image/png;base64,...".
// The two delimiters are tested separately, so they need not match each other. The PNG is encoded
// once, at the first match only.
QByteArray EmbedPortrait(const QByteArray &page, const QImage &portrait) {
    const QByteArray name = PortraitFileName.toLatin1();
    const QByteArray here = QByteArrayLiteral("./");
    const auto opens = [](char c) { return c == '"' || c == '\'' || c == '('; };
    const auto closes = [](char c) { return c == '"' || c == '\'' || c == ')'; };
    QByteArray address;
    QByteArray out;
    qsizetype done = 0;
    for (qsizetype at = page.indexOf(name); at >= 0; at = page.indexOf(name, at + name.size())) {
        const qsizetype end = at + name.size();
        qsizetype start = at;
        if (start >= here.size() && page.sliced(start - here.size(), here.size()) == here)
            start -= here.size();
        // Matches without a delimiter on both sides, such as the name inside a longer word, are
        // left as they are.
        if (start == 0 || end >= page.size() || !opens(page.at(start - 1)) || !closes(page.at(end)))
            continue;
        if (address.isEmpty())
            address = QByteArrayLiteral("data:image/png;base64,") + PictureToPNG(portrait).toBase64();
        out += page.sliced(done, start - done);
        out += address;
        done = end;
    }
    // Any replacement starts after position 0, so done stays 0 only when nothing was replaced.
    if (done == 0)
        return page;
    out += page.sliced(done);
    return out;
}

bool WritePngWhole(const QString &path, const QImage &picture) {
    const QByteArray png = PictureToPNG(picture);
    // Nothing is written when the picture gives no PNG data.
    return !png.isEmpty() && WriteBytesWhole(path, png);
}

QImage ReadCharacterPortrait(const CharacterKey &who, QList<SheetGap> *leftOut) {
    const Result<std::optional<QByteArray>> stored = ImageStore().portrait(who);
    if (!stored) {
        addGap(leftOut, {.part = SheetGap::Part::Portrait, .cause = stored.error().message});
        return {};
    }
    // A character without a portrait gives a null image and no gap; a failed read or undecodable
    // data gives a null image with a gap.
    if (!stored->has_value())
        return {};
    QImage picture = QImage::fromData(**stored);
    if (picture.isNull())
        addGap(leftOut, {.part = SheetGap::Part::Portrait,
                         .cause = QStringLiteral("its picture data could not be decoded")});
    return picture;
}
