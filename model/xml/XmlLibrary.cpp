#include "model/xml/XmlLibrary.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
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

void collectForThread(void *, const char *msg, ...) {
    if (!t_sink)
        return;
    va_list args;
    va_start(args, msg);
    va_list again;
    va_copy(again, args);
    char buffer[2048];
    const int size = vsnprintf(buffer, sizeof buffer, msg, args);
    va_end(args);
    // Called from inside the library: nothing may be thrown through it.
    try {
        if (size >= int(sizeof buffer) && !t_sink->isFull()) {
            QByteArray whole(size + 1, Qt::Uninitialized);
            vsnprintf(whole.data(), std::size_t(size) + 1, msg, again);
            t_sink->add(QByteArrayView(whole.constData(), size));
        } else if (size > 0) {
            t_sink->add(QByteArrayView(buffer, std::min<qsizetype>(size, sizeof buffer - 1)));
        }
    } catch (...) {
    }
    va_end(again);
}

} // namespace

namespace XmlLibrary {

void ErrorSink::add(QByteArrayView text) {
    if (!m_full) {
        const qsizetype room = KeptBytes - m_kept.size();
        if (text.size() <= room) {
            m_kept.append(text);
            return;
        }
        m_full = true;
        // A first message longer than the whole bound: its start, cut
        // between characters.
        if (m_kept.isEmpty()) {
            qsizetype cut = room;
            while (cut > 0 && (uchar(text.at(cut)) & 0xC0) == 0x80)
                --cut;
            m_kept.append(text.first(cut));
            m_kept.append("\xe2\x80\xa6\n");
            text = text.sliced(cut);
        }
    }
    m_linesLeftOut += text.count('\n');
    if (!text.isEmpty())
        m_lineOpen = !text.endsWith('\n');
}

QString ErrorSink::text() const {
    QString said = QString::fromUtf8(m_kept);
    const qsizetype leftOut = m_linesLeftOut + (m_lineOpen ? 1 : 0);
    if (leftOut > 0)
        said += QLatin1String(said.endsWith(QLatin1Char('\n')) ? "" : "\n") +
                QStringLiteral("(%1 more %2 of the style sheet's messages left out.)")
                    .arg(QLocale(QLocale::English).toString(leftOut),
                         leftOut == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
    return said;
}

SinkScope::SinkScope(ErrorSink &sink)
    : m_outer(t_sink) {
    t_sink = &sink;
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
