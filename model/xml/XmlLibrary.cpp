#include "model/xml/XmlLibrary.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxslt/xsltutils.h>
#include <mutex>
#include <optional>

namespace {

xmlParserInputPtr refuseEntity(const char *, const char *, xmlParserCtxtPtr) {
    return nullptr; // nothing outside the document is ever loaded
}

void silentStructured(void *, xmlErrorPtr) {}
void silentGeneric(void *, const char *, ...) {}

thread_local XmlLibrary::ErrorSink *t_sink = nullptr;
// The last call said where the next message was found (libxslt's
// "runtime error: file ... line ... element ...", then the message itself).
thread_local bool t_placeSaid = false;

void collectForThread(void *, const char *msg, ...) {
    if (!t_sink)
        return;
    va_list args;
    va_start(args, msg);
    // A message of the sheet's own, or the library's, comes whole as one
    // argument: taken as it is, however long, so that its every line counts.
    const bool plain = std::strcmp(msg, "%s") == 0;
    const bool newMessage = !t_placeSaid && t_sink->atLineStart();
    t_placeSaid = !plain && std::strchr(msg, '%') != nullptr;
    // Called from inside the library: nothing may be thrown through it.
    try {
        if (plain) {
            const char *text = va_arg(args, const char *);
            if (text)
                t_sink->add(QByteArrayView(text, qsizetype(std::strlen(text))), newMessage);
        } else {
            va_list again;
            va_copy(again, args);
            char buffer[2048];
            const int size = vsnprintf(buffer, sizeof buffer, msg, args);
            if (size >= int(sizeof buffer)) {
                QByteArray whole(size + 1, Qt::Uninitialized);
                vsnprintf(whole.data(), std::size_t(size) + 1, msg, again);
                t_sink->add(QByteArrayView(whole.constData(), size), newMessage);
            } else if (size > 0) {
                t_sink->add(QByteArrayView(buffer, size), newMessage);
            }
            va_end(again);
        }
    } catch (...) {
    }
    va_end(args);
}

// `text` cut between characters to at most `room` bytes.
QByteArrayView fitting(QByteArrayView text, qsizetype room) {
    if (text.size() <= room)
        return text;
    qsizetype cut = std::max<qsizetype>(room, 0);
    while (cut > 0 && (uchar(text.at(cut)) & 0xC0) == 0x80)
        --cut;
    return text.first(cut);
}

// Where a message was cut short.
const QByteArrayView CutMark("\xe2\x80\xa6\n");

} // namespace

namespace XmlLibrary {

void ErrorSink::add(QByteArrayView text, bool newMessage) {
    if (text.isEmpty())
        return;
    if (newMessage || !m_hasLast) {
        // The last message becomes one of those before the new one.
        m_leftOutBefore += lastLines() - lastKeptLines();
        m_hasLast = true;
        m_lastStart = m_full ? -1 : m_kept.size();
        m_cause.clear();
        m_lastNewlines = m_lastKeptNewlines = m_causeNewlines = 0;
        m_lastOpen = m_lastCut = m_causeCut = false;
    }
    // What fits of it, and a mark where it was cut.
    const auto keep = [&text](QByteArray &into, qsizetype room, qsizetype &newlines, bool &cut) {
        if (cut)
            return;
        const QByteArrayView part = fitting(text, room);
        into.append(part);
        newlines += part.count('\n');
        if (part.size() < text.size()) {
            cut = true;
            into.append(CutMark);
        }
    };
    if (!m_full) {
        keep(m_kept, KeptBytes - m_kept.size(), m_lastKeptNewlines, m_lastCut);
        m_full = m_lastCut;
    }
    keep(m_cause, CauseBytes - m_cause.size(), m_causeNewlines, m_causeCut);
    m_lastNewlines += text.count('\n');
    m_atLineStart = text.endsWith('\n');
    m_lastOpen = !m_atLineStart;
}

QString ErrorSink::text(Order order) const {
    QByteArray said;
    qsizetype leftOut = m_leftOutBefore + lastLines();
    if (order == Order::LastFirst && m_hasLast) {
        said = m_cause;
        leftOut -= m_causeCut ? m_causeNewlines : lastLines();
        const QByteArrayView before =
            QByteArrayView(m_kept).first(m_lastStart >= 0 ? m_lastStart : m_kept.size());
        if (!before.isEmpty()) {
            said.append(said.endsWith('\n') ? "\n" : "\n\n");
            said.append(before);
        }
    } else {
        said = m_kept;
        leftOut -= lastKeptLines();
    }
    QString out = QString::fromUtf8(said);
    if (leftOut > 0)
        out += QLatin1String(out.isEmpty() || out.endsWith(QLatin1Char('\n')) ? "" : "\n") +
               QStringLiteral("(%1 more %2 of the style sheet's messages left out.)")
                   .arg(QLocale(QLocale::English).toString(leftOut),
                        leftOut == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
    return out;
}

SinkScope::SinkScope(ErrorSink &sink)
    : m_outer(t_sink) {
    t_sink = &sink;
    t_placeSaid = false;
}

SinkScope::~SinkScope() {
    t_sink = m_outer;
}

QString withoutLibraryAdvice(QString message) {
    static const QList<std::pair<QRegularExpression, QString>> advice{
        {QRegularExpression(QStringLiteral("Excessive depth in document: (\\d+) use XML_PARSE_HUGE option")),
         QStringLiteral("The document is nested deeper than \\1 levels")},
        {QRegularExpression(QStringLiteral(
             "xmlParseElementChildrenContentDecl : depth (\\d+) too deep, use XML_PARSE_HUGE")),
         QStringLiteral("A content model of the document type is nested deeper than \\1 levels")},
        {QRegularExpression(
             QStringLiteral("You can adjust xsltMaxDepth \\(--maxdepth\\) in order to raise the maximum "
                            "number of nested template calls and variables/params \\(currently set "
                            "to (\\d+)\\)\\.")),
         QStringLiteral("The style sheet nests more than \\1 template calls and variables.")},
        {QRegularExpression(
             QStringLiteral("You can adjust maxTemplateVars \\(--maxvars\\) in order to raise the "
                            "maximum number of variables/params \\(currently set to (\\d+)\\)\\.")),
         QStringLiteral("The style sheet holds more than \\1 variables and parameters at a time.")},
        {QRegularExpression(QStringLiteral(",? use XML_PARSE_HUGE( option)?")), QString()},
    };
    // What passes libxml2's limits on lengths, which a stored document from
    // before the import kept to them may: said in the user's words.
    static const auto longer = [](const char *what, qsizetype bytes) {
        return QStringLiteral("The document holds %1 longer than %2 bytes")
            .arg(QLatin1String(what), QLocale(QLocale::English).toString(bytes));
    };
    static const QList<std::pair<QRegularExpression, QString>> limits{
        {QRegularExpression(QStringLiteral("^internal error: Huge input lookup$")),
         longer("a text", Xml::MaxStoredBytes)},
        {QRegularExpression(QStringLiteral("huge text node$")), longer("a text", Xml::MaxStoredBytes)},
        {QRegularExpression(QStringLiteral("^AttValue length too long$")),
         longer("an attribute value", Xml::MaxStoredBytes)},
        {QRegularExpression(QStringLiteral("^Comment too big found$")),
         longer("a comment", Xml::MaxStoredBytes)},
        {QRegularExpression(QStringLiteral("^CData section too big found$")),
         longer("a CDATA section", Xml::MaxStoredBytes)},
        {QRegularExpression(QStringLiteral("^PI .* too big found$")),
         longer("a processing instruction", Xml::MaxStoredBytes)},
        {QRegularExpression(QStringLiteral("^Name too long")), longer("a name", Xml::MaxStoredNameBytes)},
    };
    for (const auto &[pattern, replacement] : limits)
        if (pattern.match(message).hasMatch())
            return replacement;
    for (const auto &[pattern, replacement] : advice)
        message.replace(pattern, replacement);
    return message;
}

namespace {

// A character reference to a character that XML does not allow, or to none
// at all, as the user would say it; nothing for another failure.
std::optional<QString> forbiddenReferenceText(const xmlError &e) {
    const QByteArray message(e.message ? e.message : "");
    if (e.code != XML_ERR_INVALID_CHAR ||
        !(message.startsWith("xmlParseCharRef:") || message.startsWith("xmlParseStringCharRef:")))
        return std::nullopt;
    const QString where = e.line > 0 ? QStringLiteral("Line %1").arg(e.line) : QStringLiteral("The document");
    // The parser stops counting past the last character there is.
    if (e.int1 < 0 || e.int1 > 0x10FFFF)
        return where + QStringLiteral(" holds a character reference past U+10FFFF, to no character at all.");
    return where +
           QStringLiteral(" holds a character reference to U+%1, a character that XML does not allow.")
               .arg(QString::number(e.int1, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

} // namespace

XmlError fromXmlError(const xmlError *e, const QString &fallback) {
    XmlError err;
    if (!e || e->code == 0) {
        err.number = 1;
        err.message = fallback;
        return err;
    }
    err.number = e->code;
    err.message = withoutLibraryAdvice(QString::fromUtf8(e->message ? e->message : "").trimmed());
    if (err.message.isEmpty())
        err.message = fallback;
    err.line = e->line;
    const auto *node = static_cast<const xmlNode *>(e->node);
    err.node = node && node->name ? Q(node->name) : QString::number(e->int2);
    if (const std::optional<QString> reference = forbiddenReferenceText(*e)) {
        err.message = *reference;
        err.toldWhere = true;
    }
    return err;
}

void throwLast(const QString &fallback) {
    throw XmlException(fromXmlError(xmlGetLastError(), fallback));
}

int parseOptions(XmlDocument::Whitespace ws, Limits limits) {
    // The text reaches libxml2 as UTF-8 (see DocumentFront), whatever the
    // document declares. Attribute defaults of the document type are set on
    // the elements, so that a document reads the same without it; nothing
    // outside the document is loaded for them (guardHandler).
    int opts =
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC | XML_PARSE_DTDATTR;
    if (ws == XmlDocument::DropBlankText)
        opts |= XML_PARSE_NOBLANKS;
    if (limits == Limits::Lifted)
        opts |= XML_PARSE_HUGE;
    return opts;
}

} // namespace XmlLibrary

namespace Xml {

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Before the library allocates anything of its own.
        XmlLibrary::useBoundedMemory();
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseEntity);
        // libxml2's handlers belong to each thread: this one's, and the
        // default for threads that have not used the library yet.
        xmlSetStructuredErrorFunc(nullptr, silentStructured);
        xmlSetGenericErrorFunc(nullptr, silentGeneric);
        xmlThrDefSetStructuredErrorFunc(nullptr, silentStructured);
        xmlThrDefSetGenericErrorFunc(nullptr, silentGeneric);
        xsltSetGenericErrorFunc(nullptr, collectForThread);
        exsltRegisterAll();
    });
}

} // namespace Xml
