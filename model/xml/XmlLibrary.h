#pragma once

// What the files over libxml2 and libxslt share, and nothing else uses: their
// strings as Qt's, their reports as XmlError, the messages libxslt prints
// collected for each thread, and the options every parse runs with. The
// library is set up once, by Xml::initialise (model/xml/XmlLibrary.cpp).

#include "model/xml/Xml.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <memory>

namespace XmlLibrary {

inline const xmlChar *X(const QByteArray &bytes) {
    return reinterpret_cast<const xmlChar *>(bytes.constData());
}
// libxml2's UTF-8 as Qt's string. A leading U+FEFF is a character of the
// text there, which QString::fromUtf8 would take for a byte-order mark and
// drop.
inline QString fromLibraryUtf8(const char *s, qsizetype size) {
    QString out = QString::fromUtf8(s, size);
    if (size >= 3 && s[0] == '\xEF' && s[1] == '\xBB' && s[2] == '\xBF')
        out.prepend(QChar(0xFEFF));
    return out;
}
inline QString Q(const xmlChar *s) {
    const char *text = reinterpret_cast<const char *>(s);
    return s ? fromLibraryUtf8(text, qsizetype(qstrlen(text))) : QString();
}

// Text the program sets into a document, cleaned of what XML cannot hold.
inline QByteArray utf8(const QString &text) {
    return Xml::cleanText(text).toUtf8();
}

// libxslt reports through one handler for the whole program, so each
// thread keeps its own sink: sheets on two threads never mix their
// messages or write into the other's. A sheet may write messages without
// end (xsl:message): the sink keeps the first KeptBytes of them, and the
// start of the last one apart, and counts every line it leaves out.
class ErrorSink {
public:
    static constexpr qsizetype KeptBytes = 256 * 1024;
    // What is kept of the last message, the cause when a transform fails.
    static constexpr qsizetype CauseBytes = 64 * 1024;
    // Takes `text` (UTF-8), which begins a new message or goes on with the
    // last one.
    void add(QByteArrayView text, bool newMessage);
    // Whether what was said so far ends a line.
    bool atLineStart() const { return m_atLineStart; }
    enum class Order { AsSaid, LastFirst };
    // What was said, the last message first when asked, and how many
    // lines more were left out.
    QString text(Order order = Order::AsSaid) const;

private:
    // The first KeptBytes of all messages; full once a message did not fit.
    QByteArray m_kept;
    bool m_full = false;
    // Lines of the messages before the last that m_kept leaves out.
    qsizetype m_leftOutBefore = 0;
    // The last message: where it begins in m_kept (-1: past its end) and
    // its first CauseBytes apart; its line ends, and those that m_kept and
    // m_cause hold where they cut it short (a line cut short counts as
    // left out).
    bool m_hasLast = false;
    qsizetype m_lastStart = -1;
    QByteArray m_cause;
    qsizetype m_lastNewlines = 0;
    qsizetype m_lastKeptNewlines = 0;
    qsizetype m_causeNewlines = 0;
    bool m_lastOpen = false; // it ends inside a line
    bool m_lastCut = false;
    bool m_causeCut = false;
    bool m_atLineStart = true;
    qsizetype lastLines() const { return m_lastNewlines + (m_lastOpen ? 1 : 0); }
    qsizetype lastKeptLines() const {
        return m_lastStart < 0 ? 0 : m_lastCut ? m_lastKeptNewlines : lastLines();
    }
};

// Collects this thread's messages into `sink` while it lives.
class SinkScope {
public:
    explicit SinkScope(ErrorSink &sink);
    ~SinkScope();
    SinkScope(const SinkScope &) = delete;
    SinkScope &operator=(const SinkScope &) = delete;

private:
    ErrorSink *m_outer;
};

// libxml2 and libxslt take their memory through the program's own
// functions (model/xml/XmlMemory.cpp, set up by Xml::initialise before anything
// else of the library), which pass it on to malloc and, on a thread
// inside one of these, count it: an allocation that would take what this
// thread holds past `limit` bytes is refused. The library then fails the
// call that asked for it, however long that call would otherwise run;
// `refused` is told first, on this thread, and must not allocate. Frees
// count back, so what a thread holds is what it allocated since the bound
// began less what it freed. Bounds do not nest.
class AllocationBound {
public:
    AllocationBound(std::size_t limit, std::function<void()> refused);
    ~AllocationBound();
    AllocationBound(const AllocationBound &) = delete;
    AllocationBound &operator=(const AllocationBound &) = delete;

    // Whether an allocation was refused because of the limit.
    bool passedLimit() const { return m_passedLimit; }
    // Whether `bytes` more may be taken now; tells `refused` when not.
    bool grant(std::size_t bytes);
    // What this thread took (positive) or gave back (negative).
    void count(std::ptrdiff_t bytes) { m_held += bytes; }
    // What this thread holds now.
    std::ptrdiff_t held() const { return m_held; }

private:
    const std::ptrdiff_t m_limit;
    std::function<void()> m_refused;
    std::ptrdiff_t m_held = 0;
    bool m_passedLimit = false;
};

// Makes the libraries allocate through the functions that AllocationBound
// counts; once, before they allocate anything.
void useBoundedMemory();

// libxml2 and libxslt advise options of their own tools and callers, which
// the user does not have: say what the limit is instead.
QString withoutLibraryAdvice(QString message);

// libxml2's report as ours; `fallback` when it has none.
XmlError fromXmlError(const xmlError *e, const QString &fallback);

[[noreturn]] void throwLast(const QString &fallback);

inline std::shared_ptr<xmlDoc> own(xmlDocPtr doc) {
    return std::shared_ptr<xmlDoc>(doc, xmlFreeDoc);
}

// What may rightly pass libxml2's limits: only files from outside that
// hold long texts, and only under the entity rule (model/xml/XmlEntityGuard.h).
enum class Limits { Library, Lifted };

int parseOptions(XmlDocument::Whitespace ws, Limits limits = Limits::Library);

} // namespace XmlLibrary
