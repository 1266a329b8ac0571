#pragma once

// Making a character sheet page, apart from any window: the working copy
// of the character document with its journals, the transform, the scaled
// portrait and the files they are written to, the journals and the
// portrait read through the stores.

#include "model/sheet/SheetWorker.h"
#include "model/store/JournalStore.h"
#include "model/store/Store.h"
#include "model/xml/Xml.h"
#include "model/xml/Xslt.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

using SheetJournal = StoredJournal;

// Something of the character that a page is made without, and why: the
// page is made all the same, and the window says what it left out.
struct SheetGap {
    enum class Part { Journals, Journal, Portrait };
    Part part;
    QString title = {}; // the journal's, for Part::Journal
    QString cause;      // the database's or the XML layer's own words
};

// A copy of `character` (blank text between elements dropped) with one
// "article" element per journal appended to its root, in order. Throws
// XmlException when a journal's XML cannot be read; a journal whose article
// cannot be built is left out and added to `leftOut`.
XmlDocument SheetWorkingCopy(const XmlDocument &character, const QList<SheetJournal> &journals,
                             QList<SheetGap> *leftOut = nullptr);
// What a page is made of, read where the database connection lives before
// the page is made elsewhere.
struct SheetSource {
    QString xsl;             // empty when no sheet has the name
    XmlDocument workingCopy; // see SheetWorkingCopy
    // The largest page wanted, as UTF-8 bytes; a larger one is told by its
    // size alone. 0: any size.
    qsizetype largestPage = 0;
};
// The stored style sheet named `sheetName` (the first of that name) and the
// working copy of `who`'s `character`, with the character's journals when
// `withJournals`; journals that cannot be read are left out, and added to
// `leftOut`. The error of the style sheet's read; throws XmlException as
// SheetWorkingCopy does.
Result<SheetSource> ReadSheetSource(const CharacterKey &who, const XmlDocument &character,
                                    const QString &sheetName, bool withJournals,
                                    QList<SheetGap> *leftOut = nullptr);

// Why a page's process made no page, where the sheet is not to blame.
enum class SheetTrouble {
    None,
    ProgramMissing,    // the program that makes pages is not installed
    ProgramNotStarted, // it is there but could not be started
    ProgramEnded,      // it ended before the page was done: killed, or crashed
    OutOfMemory,       // the sheet needed more memory than a page may use
};

// A page made by MakeSheetPage: its text, or why there is none.
struct SheetPage {
    QByteArray text = {}; // UTF-8, whatever the sheet's output declares
    // What the sheet's output declares (see TransformedText): the encoding
    // as it names it and as a file is written in, and the method.
    QByteArray declared = {};
    QByteArray encoding = {};
    OutputMethod method = OutputMethod::Xml;
    qsizetype size = 0;                 // the text's bytes, also when it was larger than wanted and not given
    std::optional<XmlError> error = {}; // the sheet could not be loaded, or its transform failed
    bool stopped = false;               // ended by its stop before it was done
    SheetTrouble trouble = SheetTrouble::None;
    QString troubleDetail = {}; // the places looked in, or the system's words
    long peakKilobytes = 0;     // the most the page's process held
};
// How far a page has come.
enum SheetPageProgress : int {
    PageWaiting,   // it waits while other pages are made
    PageBeingMade, // it has its turn, and its process is being readied
    PageAtWork,    // its process has the sheet and makes the page
};
using SheetPageSteps = std::function<void(SheetPageProgress)>;
// Loads the sheet and transforms the working copy in a process of its own
// (model/sheet/SheetWorker.h); `stop` may end it from another thread. `progress`
// is told, on this thread, how far the page has come.
SheetPage MakeSheetPage(const SheetSource &source, XslStop *stop = nullptr,
                        const SheetPageSteps &progress = {});
// MakeSheetPage on a thread of its own, so that a sheet that runs long holds
// up no window. The source passes to that thread: the caller keeps no other
// handle on its working copy. `progress` is told as MakeSheetPage tells it,
// on that thread; a page that will wait says so at once.
QFuture<SheetPage> StartSheetPage(SheetSource source, std::shared_ptr<XslStop> stop,
                                  SheetPageSteps progress = {});
// Waits at most `msecs` for every page being made to end; whether they did.
bool WaitForSheetPages(int msecs);

// The largest picture sheets get: the portrait is fitted into it, never enlarged.
inline constexpr QSize PortraitBox(300, 400);
// The size a stored portrait of `stored` size is shown at; each side at
// least one pixel.
QSize ScaledPortraitSize(QSize stored);
// The portrait as sheets show it; a 1 x 1 transparent picture when there is none.
QImage ScaledPortrait(const QImage &stored);

// The name by which style sheets reach the portrait, beside the page.
inline const QString PortraitFileName = QStringLiteral("portrait.png");

// A page that carries `portrait` inside itself, once however often it
// refers to it. A page that names it once gets the PNG's data: address in
// that place, as every browser reads it. Otherwise the PNG is a data:
// address in one style element (at the end
// of the head), every CSS url() of the portrait's relative name (also as
// "./portrait.png") reads it from there, and a quoted attribute value of
// that name becomes a stand-in of the portrait's size that a rule of the
// style element paints with the portrait (as the picture of a src, the
// background of a background). A saved page then shows the portrait
// wherever it is moved, each reference at the size the window shows. Other
// text is unchanged; `page` is a page's UTF-8 text (SheetPage::text).
QByteArray EmbedPortrait(const QByteArray &page, const QImage &portrait);
// A change of a page's text: its bytes from `start` to `end` replaced by `with`.
struct PageSplice {
    qsizetype start;
    qsizetype end;
    QByteArray with;
};
// The changes EmbedPortrait makes, in the order of the page.
QList<PageSplice> PortraitSplices(const QByteArray &page, const QImage &portrait);
// `page` with `splices` (in order, none within another) made.
QByteArray WithSplices(const QByteArray &page, const QList<PageSplice> &splices);

// How much a web view has to build of an HTML page, read from its tags
// without parsing it: its elements, how deeply they nest (an element counts
// until its end tag; void elements, "/>" and the text of scripts, styles and
// comments add no depth), and the most elements directly within one. A page
// written without end tags that the browser would imply reads deeper than
// it is.
struct PageShape {
    qsizetype elements = 0;
    qsizetype depth = 0;
    qsizetype widest = 0;
};
PageShape ShapeOfPage(QByteArrayView page);

// Saves `picture` as PNG into `path` in one piece (see WriteBytesWhole).
bool WritePngWhole(const QString &path, const QImage &picture);

// The stored portrait (the first picture marked as portrait); null when
// there is none, or when it could not be read, which is added to `leftOut`.
QImage ReadCharacterPortrait(const CharacterKey &who, QList<SheetGap> *leftOut = nullptr);
