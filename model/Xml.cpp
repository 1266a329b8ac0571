#include "model/Xml.h"

#include <QFile>
#include <QIODevice>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <libexslt/exslt.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <mutex>
#include <optional>

namespace {

const xmlChar *X(const QByteArray &bytes) {
    return reinterpret_cast<const xmlChar *>(bytes.constData());
}
QString Q(const xmlChar *s) {
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

QByteArray utf8(const QString &text) {
    return Xml::cleanText(text).toUtf8();
}

xmlParserInputPtr refuseEntity(const char *, const char *, xmlParserCtxtPtr) {
    return nullptr; // nothing outside the document is ever loaded
}

void silentStructured(void *, xmlErrorPtr) {}
void silentGeneric(void *, const char *, ...) {}

// libxslt reports through one handler for the whole program, so each
// thread keeps its own sink: sheets on two threads never mix their
// messages or write into the other's.
struct ErrorSink {
    QStringList messages;
};
thread_local ErrorSink *t_sink = nullptr;

void collectForThread(void *, const char *msg, ...) {
    if (!t_sink)
        return;
    va_list args;
    va_start(args, msg);
    char buffer[2048];
    vsnprintf(buffer, sizeof buffer, msg, args);
    va_end(args);
    t_sink->messages.append(QString::fromUtf8(buffer));
}

class SinkScope {
public:
    explicit SinkScope(ErrorSink &sink)
        : m_outer(t_sink) {
        t_sink = &sink;
    }
    ~SinkScope() { t_sink = m_outer; }
    SinkScope(const SinkScope &) = delete;
    SinkScope &operator=(const SinkScope &) = delete;

private:
    ErrorSink *m_outer;
};

// libxml2 and libxslt advise options of their own tools and callers, which
// the user does not have: say what the limit is instead.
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
    return err;
}

[[noreturn]] void throwLast(const QString &fallback) {
    throw XmlException(fromXmlError(xmlGetLastError(), fallback));
}

std::shared_ptr<xmlDoc> own(xmlDocPtr doc) {
    return std::shared_ptr<xmlDoc>(doc, xmlFreeDoc);
}

// What may rightly pass libxml2's limits: only files from outside that
// hold long texts, and only under the entity rule below.
enum class Limits { Library, Lifted };

int parseOptions(XmlDocument::Whitespace ws, Limits limits = Limits::Library) {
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

// ------------------------------------------------------ documents from outside

// libxml2 reads a document's encoding from its first bytes and from its
// declaration, and where the two disagree it follows the declaration and
// garbles the text. Here the encoding is read first, a contradiction is
// refused, and the text is decoded to UTF-8 before libxml2 sees it, so that
// what the parser reads can be counted (MarkupCount) whatever the file's
// encoding.

// Where a byte-order mark or the first characters of `<?xml` show the form.
enum class Form { Bytes, Utf8Mark, Utf16LE, Utf16BE, Ucs4LE, Ucs4BE, Ebcdic };

struct SourceEncoding {
    QByteArray decoder; // iconv's name for it; empty: UTF-8, read as it is
    int mark = 0;       // bytes of the byte-order mark, passed over
};

[[noreturn]] void refuseEncoding(int number, const QString &message) {
    throw XmlException({.number = number, .message = message});
}

Form formOf(QByteArrayView head, int &mark) {
    const auto at = [&](qsizetype i) { return i < head.size() ? uchar(head[i]) : 0x100u; };
    const auto starts = [&](std::initializer_list<unsigned> bytes) {
        qsizetype i = 0;
        for (const unsigned b : bytes)
            if (at(i++) != b)
                return false;
        return true;
    };
    mark = 0;
    if (starts({0x00, 0x00, 0xFE, 0xFF}))
        return mark = 4, Form::Ucs4BE;
    if (starts({0xFF, 0xFE, 0x00, 0x00}))
        return mark = 4, Form::Ucs4LE;
    if (starts({0x00, 0x00, 0x00, 0x3C}))
        return Form::Ucs4BE;
    if (starts({0x3C, 0x00, 0x00, 0x00}))
        return Form::Ucs4LE;
    if (starts({0x00, 0x3C, 0x00, 0x3F}))
        return Form::Utf16BE;
    if (starts({0x3C, 0x00, 0x3F, 0x00}))
        return Form::Utf16LE;
    if (starts({0x4C, 0x6F, 0xA7, 0x94}))
        return Form::Ebcdic;
    if (starts({0xEF, 0xBB, 0xBF}))
        return mark = 3, Form::Utf8Mark;
    if (starts({0xFE, 0xFF}))
        return mark = 2, Form::Utf16BE;
    if (starts({0xFF, 0xFE}))
        return mark = 2, Form::Utf16LE;
    return Form::Bytes;
}

// Decodes to UTF-8 as pieces of the text come; a character cut between two
// pieces is finished with the next.
class ToUtf8 {
public:
    // `offset`: where in the file the first piece begins.
    explicit ToUtf8(const QByteArray &from, qint64 offset = 0)
        : m_name(from)
        , m_cd(iconv_open("UTF-8", from.constData()))
        , m_offset(offset) {}
    ~ToUtf8() {
        if (valid())
            iconv_close(m_cd);
    }
    ToUtf8(const ToUtf8 &) = delete;
    ToUtf8 &operator=(const ToUtf8 &) = delete;

    bool valid() const { return m_cd != iconv_t(-1); }

    // Appends the UTF-8 of `in` to `out`; throws at bytes that are no
    // character of the encoding.
    void convert(QByteArrayView in, QByteArray &out, bool last) {
        QByteArray joined;
        if (!m_pending.isEmpty()) {
            joined = m_pending + in.toByteArray();
            in = joined;
            m_pending.clear();
        }
        char *from = const_cast<char *>(in.data());
        size_t left = size_t(in.size());
        while (left > 0) {
            const qsizetype used = out.size();
            out.resize(used + qsizetype(left) * 2 + 64);
            char *to = out.data() + used;
            size_t room = size_t(out.size() - used);
            const size_t done = iconv(m_cd, &from, &left, &to, &room);
            const int error = errno;
            out.resize(to - out.constData());
            if (done != size_t(-1) || error == E2BIG)
                continue;
            const qint64 at = m_offset + (from - in.data());
            if (error == EINVAL && !last) {
                m_pending = QByteArray(from, qsizetype(left));
                m_offset += in.size() - qsizetype(left);
                return;
            }
            refuseEncoding(XML_ERR_INVALID_ENCODING,
                           QStringLiteral("The file's bytes at byte %1 are no characters of %2")
                               .arg(at)
                               .arg(QString::fromLatin1(m_name)));
        }
        m_offset += in.size();
    }

private:
    QByteArray m_name;
    iconv_t m_cd;
    QByteArray m_pending;
    qint64 m_offset; // of the piece being converted
};

// The encoding named in the XML declaration at the start of `head`, read
// in the form its first bytes show; empty when it names none.
QByteArray declaredEncoding(QByteArrayView head, Form form, int mark) {
    head = head.sliced(mark);
    QByteArray ascii;
    const qsizetype first = std::min<qsizetype>(head.size(), 1024);
    if (form == Form::Ebcdic) {
        // Letters, digits and the marks of a declaration are the same in
        // every EBCDIC code page.
        QByteArray text;
        ToUtf8 ebcdic(QByteArrayLiteral("IBM037"));
        try {
            if (ebcdic.valid())
                ebcdic.convert(head.first(first), text, false);
        } catch (const XmlException &) {
        }
        ascii = text;
    } else {
        const int unit = form == Form::Utf16LE || form == Form::Utf16BE ? 2
                         : form == Form::Ucs4LE || form == Form::Ucs4BE ? 4
                                                                        : 1;
        const bool big = form == Form::Utf16BE || form == Form::Ucs4BE;
        for (qsizetype i = 0; i + unit <= first; i += unit) {
            const uchar c = uchar(head[big ? i + unit - 1 : i]);
            bool ascii7 = c < 0x80;
            for (int k = 1; k < unit; ++k)
                ascii7 = ascii7 && head[big ? i + unit - 1 - k : i + k] == 0;
            ascii.append(ascii7 ? char(c) : '?');
        }
    }
    static const QRegularExpression declaration(QStringLiteral(
        "^<\\?xml[ \\t\\r\\n][^?]*?encoding[ \\t\\r\\n]*=[ \\t\\r\\n]*([\"'])([A-Za-z][A-Za-z0-9._-]*)\\1"));
    const QRegularExpressionMatch found = declaration.match(QString::fromLatin1(ascii));
    return found.hasMatch() ? found.captured(2).toLatin1() : QByteArray();
}

// How to read a document from outside that begins with `head`: throws when
// its byte-order mark or first characters and its declaration disagree, or
// when its encoding cannot be read.
SourceEncoding sourceEncoding(QByteArrayView head) {
    int mark = 0;
    const Form form = formOf(head, mark);
    const QByteArray declared = declaredEncoding(head, form, mark);
    const QByteArray name = declared.toUpper();
    const bool utf8 = name == "UTF-8" || name == "UTF8";
    const bool utf16 = name == "UTF-16" || name == "UTF16" || name == "UTF-16LE" || name == "UTF-16BE" ||
                       name == "UCS-2" || name == "ISO-10646-UCS-2";
    const bool ucs4 = name == "UCS-4" || name == "UCS4" || name == "ISO-10646-UCS-4" || name == "UTF-32" ||
                      name == "UTF32" || name == "UTF-32LE" || name == "UTF-32BE" || name == "UCS-4LE" ||
                      name == "UCS-4BE";
    const auto contradiction = [&](const QString &shown) {
        refuseEncoding(
            XML_ERR_INVALID_ENCODING,
            (mark ? QStringLiteral("The file's byte-order mark says %1, but its declaration says %2")
                  : QStringLiteral("The file is written in %1, but its declaration says %2"))
                .arg(shown, QString::fromLatin1(declared)));
    };
    SourceEncoding read{.decoder = {}, .mark = mark};
    // Units wider than a byte: the declaration names them, or nothing.
    const auto wide = [&](bool named, bool little, const QString &shown, const QByteArray &decoder) {
        if (!declared.isEmpty() && (!named || name.endsWith(little ? "BE" : "LE")))
            contradiction(shown +
                          (little ? QStringLiteral(" (little-endian)") : QStringLiteral(" (big-endian)")));
        read.decoder = decoder + (little ? "LE" : "BE");
        return read;
    };
    switch (form) {
    case Form::Utf8Mark:
        if (!declared.isEmpty() && !utf8)
            contradiction(QStringLiteral("UTF-8"));
        return read;
    case Form::Utf16LE:
    case Form::Utf16BE:
        return wide(utf16, form == Form::Utf16LE, QStringLiteral("UTF-16"), "UTF-16");
    case Form::Ucs4LE:
    case Form::Ucs4BE:
        return wide(ucs4, form == Form::Ucs4LE, QStringLiteral("UTF-32"), "UCS-4");
    case Form::Ebcdic:
        if (utf8 || utf16 || ucs4)
            contradiction(QStringLiteral("EBCDIC"));
        read.decoder = declared.isEmpty() ? QByteArrayLiteral("IBM037") : declared;
        break;
    case Form::Bytes:
        if (utf16 || ucs4)
            refuseEncoding(XML_ERR_INVALID_ENCODING,
                           QStringLiteral("The file's declaration says %1, but the file is written in "
                                          "single bytes")
                               .arg(QString::fromLatin1(declared)));
        if (declared.isEmpty() || utf8)
            return read;
        read.decoder = declared;
        break;
    }
    if (!ToUtf8(read.decoder).valid())
        refuseEncoding(XML_ERR_UNSUPPORTED_ENCODING,
                       QStringLiteral("Unsupported encoding %1").arg(QString::fromLatin1(read.decoder)));
    return read;
}

// Counts, in the UTF-8 the parser is about to read, what libxml2 takes time
// over that grows with the square of its number: the attributes and
// namespace declarations of each start tag, and the namespace declarations
// in force. Reads the text in pieces as it comes, and knows no more of XML
// than where tags, comments, processing instructions, CDATA sections and
// the document type begin and end: what is not well-formed the parser
// refuses.
class MarkupCount {
public:
    // False, with refusal() set, once a bound is passed.
    bool scan(QByteArrayView text) {
        const char *at = text.data();
        const char *const end = at + text.size();
        while (at < end) {
            // Most of a large file is text and attribute values: passed over
            // to the next mark that ends them.
            if (m_state == State::Text || m_state == State::Value) {
                const char *found = static_cast<const char *>(
                    std::memchr(at, m_state == State::Text ? '<' : m_quote, end - at));
                const char *upTo = found ? found : end;
                m_line += lineEnds(at, upTo);
                at = upTo;
                if (!found)
                    break;
            }
            const char c = *at++;
            if (c == '\n')
                ++m_line;
            step(c);
            if (m_refusal)
                return false;
        }
        return true;
    }
    const std::optional<XmlError> &refusal() const { return m_refusal; }
    // Whether the text read ends outside markup: in content, or in a CDATA
    // section, whose text the parser takes piece by piece.
    bool betweenMarkup() const { return m_state == State::Text || m_state == State::CData; }

private:
    enum class State {
        Text,
        Open,
        Name,
        Tag,
        Value,
        EndTag,
        Bang,
        Comment,
        Pi,
        CData,
        Declaration,
        DeclarationValue,
        Subset
    };

    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // The line ends from `from` to `to`, eight bytes at a time: most of a
    // large file is passed over here.
    static qint64 lineEnds(const char *from, const char *to) {
        constexpr quint64 ones = 0x0101010101010101u;
        constexpr quint64 low = 0x7F7F7F7F7F7F7F7Fu;
        qint64 count = 0;
        for (; to - from >= 8; from += 8) {
            quint64 word;
            std::memcpy(&word, from, 8);
            word ^= ones * '\n';
            // The bytes of line ends are now zero: the top bit of each is set
            // in this, and no other; the sum of the bytes counts them.
            const quint64 ends = ~(((word & low) + low) | word | low) >> 7;
            count += qint64((ends * ones) >> 56);
        }
        return count + std::count(from, to, '\n');
    }

    void step(char c) {
        switch (m_state) {
        case State::Text:
            if (c == '<')
                m_state = State::Open;
            break;
        case State::Open:
            if (c == '!') {
                m_state = State::Bang;
                m_matched = 0;
            } else if (c == '?') {
                m_state = State::Pi;
                m_previous = 0;
            } else if (m_inSubset) {
                m_state = State::Declaration;
            } else if (c == '/') {
                m_state = State::EndTag;
            } else {
                m_state = State::Name;
                m_name.clear();
                m_attributes = 0;
                m_namespaces = 0;
                m_slash = false;
                m_attributeDone = true;
                step(c);
            }
            break;
        case State::Name:
            if (blank(c) || c == '/' || c == '>' || c == '"' || c == '\'') {
                m_state = State::Tag;
                step(c);
            } else if (m_name.size() < 100) {
                m_name.append(c);
            }
            break;
        case State::Tag:
            if (c == '>') {
                endStartTag();
            } else if (c == '/') {
                m_slash = true;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = State::Value;
                m_slash = false;
                countAttribute();
            } else if (!blank(c) && c != '=') {
                m_slash = false;
                if (m_attributeDone) {
                    m_attribute.clear();
                    m_attributeLength = 0;
                    m_attributeDone = false;
                }
                if (m_attribute.size() < 6)
                    m_attribute.append(c);
                ++m_attributeLength;
            }
            break;
        case State::Value:
            if (c == m_quote) {
                m_state = State::Tag;
                m_attributeDone = true;
            }
            break;
        case State::EndTag:
            if (c == '>') {
                if (!m_inForce.isEmpty() && m_inForce.last().depth == m_depth)
                    m_namespacesInForce -= m_inForce.takeLast().count;
                m_depth = std::max(m_depth - 1, 0);
                m_state = State::Text;
            }
            break;
        case State::Bang:
            // After "<!": "--" begins a comment, "[CDATA[" a CDATA section,
            // anything else a declaration.
            if (m_matched == 0 && c == '-') {
                m_matched = 1;
            } else if (m_matched == 1) {
                m_state = c == '-' ? State::Comment : State::Declaration;
                m_dashes = 0;
            } else if (!m_inSubset && (m_matched == 0 ? c == '[' : c == "[CDATA["[m_matched - 10])) {
                m_matched = m_matched == 0 ? 11 : m_matched + 1;
                if (m_matched == 17) {
                    m_state = State::CData;
                    m_dashes = 0;
                }
            } else {
                m_state = State::Declaration;
                step(c);
            }
            break;
        case State::Comment:
            if (c == '>' && m_dashes >= 2)
                back();
            m_dashes = c == '-' ? m_dashes + 1 : 0;
            break;
        case State::Pi:
            if (c == '>' && m_previous == '?')
                back();
            m_previous = c;
            break;
        case State::CData:
            if (c == '>' && m_dashes >= 2)
                m_state = State::Text;
            m_dashes = c == ']' ? m_dashes + 1 : 0;
            break;
        case State::Declaration:
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = State::DeclarationValue;
            } else if (c == '[' && !m_inSubset) {
                m_inSubset = true;
                m_state = State::Subset;
            } else if (c == '>') {
                back();
            }
            break;
        case State::DeclarationValue:
            if (c == m_quote)
                m_state = State::Declaration;
            break;
        case State::Subset:
            if (c == '<') {
                m_state = State::Open;
            } else if (c == ']') {
                m_inSubset = false;
                m_state = State::Declaration;
            }
            break;
        }
    }

    void back() { m_state = m_inSubset ? State::Subset : State::Text; }

    void countAttribute() {
        const bool declaration =
            m_attribute.startsWith("xmlns") &&
            (m_attributeLength == 5 || (m_attribute.size() == 6 && m_attribute[5] == ':'));
        m_namespaces += declaration ? 1 : 0;
        if (++m_attributes > Xml::MaxAttributes)
            refuse(QStringLiteral("The element '%1' holds more than %2 attributes and namespace "
                                  "declarations, more than the program reads")
                       .arg(QString::fromUtf8(m_name))
                       .arg(Xml::MaxAttributes));
        else if (m_namespacesInForce + m_namespaces > Xml::MaxNamespacesInForce)
            refuse(QStringLiteral("More than %1 namespace declarations are in force at the element '%2', "
                                  "more than the program reads")
                       .arg(Xml::MaxNamespacesInForce)
                       .arg(QString::fromUtf8(m_name)));
    }

    void endStartTag() {
        m_state = State::Text;
        if (m_slash)
            return;
        ++m_depth;
        if (m_namespaces > 0) {
            m_inForce.append({.depth = m_depth, .count = m_namespaces});
            m_namespacesInForce += m_namespaces;
        }
    }

    void refuse(const QString &message) {
        m_refusal = XmlError{.number = XML_ERR_USER_STOP,
                             .message = message,
                             .line = int(m_line),
                             .node = QString::fromUtf8(m_name)};
    }

    struct Declared {
        int depth;
        int count;
    };

    State m_state = State::Text;
    bool m_inSubset = false;
    char m_quote = 0;
    char m_previous = 0;
    int m_matched = 0;
    int m_dashes = 0;
    QByteArray m_name; // of the element whose start tag is read, cut short
    QByteArray m_attribute;
    qsizetype m_attributeLength = 0;
    bool m_attributeDone = true;
    bool m_slash = false;
    int m_attributes = 0;
    int m_namespaces = 0;
    int m_depth = 0;
    int m_namespacesInForce = 0;
    QList<Declared> m_inForce; // only elements that declare any, so at most the bound
    qint64 m_line = 1;
    std::optional<XmlError> m_refusal;
};

// What libxml2 is given of a document from outside: its text as UTF-8,
// piece by piece, each piece counted before the parser reads it.
class DocumentFront {
public:
    // For the first piece of the document, or the whole of it; `utf8`:
    // the program's own text, UTF-8 whatever it declares.
    void begin(QByteArrayView head, bool utf8) {
        if (utf8)
            return;
        const SourceEncoding encoding = sourceEncoding(head);
        m_skip = encoding.mark;
        if (!encoding.decoder.isEmpty())
            m_decoder = std::make_unique<ToUtf8>(encoding.decoder, encoding.mark);
    }

    // Whether what next() gave last ends outside markup.
    bool betweenMarkup() const { return m_count.betweenMarkup(); }

    // The UTF-8 of the next piece (a view of `piece` when it is UTF-8
    // already, valid until the next call); throws when it cannot be decoded
    // or passes a bound of MarkupCount.
    QByteArrayView next(QByteArrayView piece, bool last) {
        const qsizetype skipped = std::min(m_skip, piece.size());
        piece = piece.sliced(skipped);
        m_skip -= skipped;
        QByteArrayView utf8 = piece;
        if (m_decoder) {
            m_decoded.resize(0);
            m_decoder->convert(piece, m_decoded, last);
            utf8 = m_decoded;
        }
        if (!m_count.scan(utf8))
            throw XmlException(*m_count.refusal());
        return utf8;
    }

private:
    qsizetype m_skip = 0;
    std::unique_ptr<ToUtf8> m_decoder;
    QByteArray m_decoded;
    MarkupCount m_count;
};

// Entity references are replaced by their text while a document is read,
// so that nothing stored needs a DTD to be read again. libxml2's own
// substitution (XML_PARSE_NOENT) is not used: it drops an external entity
// it may not load without a word, does not bound references in attribute
// values, and joins many references in one text in quadratic time. Here the
// parser reports each reference and its text goes through the parser's own
// text builder, within a bound on the text that entities add.
constexpr int MaxEntityDepth = 40;

class EntityGuard {
public:
    explicit EntityGuard(xmlParserCtxtPtr document)
        : m_document(document) {}

    const std::optional<XmlError> &refusal() const { return m_refusal; }

    // Whoever reads with this guard, for the parser's callbacks to find.
    void *owner = nullptr;

    // Puts the text of entity `name` where the parser `ctxt` stands.
    void insert(xmlParserCtxtPtr ctxt, const xmlChar *name, int depth) {
        const xmlEntity *entity = grow(referenceBytes(name)) ? resolve(ctxt->myDoc, name, depth) : nullptr;
        for (xmlNodePtr n = entity ? entity->children : nullptr; n && !m_refusal; n = n->next) {
            if (n->type == XML_ENTITY_REF_NODE) {
                insert(ctxt, n->name, depth + 1);
            } else if (n->type == XML_TEXT_NODE) {
                const int length = xmlStrlen(n->content);
                if (length == 0)
                    continue;
                if (!fitsOneText(ctxt, length) || !grow(textBytes(ctxt, length)))
                    break;
                ctxt->sax->characters(ctxt, n->content, length);
            } else if (grow(nodeBytes(n)) && ctxt->node) {
                if (xmlNodePtr copy = xmlDocCopyNode(n, ctxt->myDoc, 1))
                    xmlAddChild(ctxt->node, copy);
                // The next text starts a node of its own.
                ctxt->nodelen = 0;
                ctxt->nodemem = 0;
            }
        }
        if (m_refusal)
            xmlStopParser(ctxt);
    }

    // The parser's lookup of general entity `name` where it is referenced.
    // In attribute values and defaults libxml2 writes out an entity's whole
    // text itself, every level of it once more, before anything of ours
    // sees it, and XML_PARSE_HUGE lifts its own bound on that: so that work
    // is counted here first, for each entity once, and a document whose
    // entities would take more is refused before they are expanded.
    xmlEntityPtr lookUp(xmlParserCtxtPtr ctxt, const xmlChar *name) {
        xmlEntityPtr entity = xmlSAX2GetEntity(ctxt, name);
        // Declaring an entity looks it up too.
        if (!entity || entity->etype != XML_INTERNAL_GENERAL_ENTITY || declaring(ctxt))
            return entity;
        // Its markup is read by libxml2 once this returns: counted first.
        if (!m_counted.contains(entity)) {
            m_counted.insert(entity);
            MarkupCount count;
            if (entity->content && xmlStrchr(entity->content, '<') &&
                !count.scan(reinterpret_cast<const char *>(entity->content)))
                refuse(count.refusal()->number, count.refusal()->message);
        }
        if (!m_refusal && ctxt->instate != XML_PARSER_CONTENT && !m_charged.contains(entity)) {
            m_charged.insert(entity);
            if (const std::optional<Cost> cost = costOf(ctxt->myDoc, entity, 0))
                work(cost->work);
        }
        if (m_refusal) {
            stop(ctxt);
            return nullptr;
        }
        // An entity without nodes is read again by libxml2 at each reference
        // in content, with a parser of its own, and one first expanded in
        // an attribute default then gives nothing: its text would be lost.
        // Have it read once as on a first reference; one that holds nothing
        // after that gets an empty text, which is not read again.
        if (ctxt->instate == XML_PARSER_CONTENT && entity->checked != 0 && !entity->children) {
            if (!m_readInContent.contains(entity)) {
                m_readInContent.insert(entity);
                entity->checked = 0;
            } else if (xmlNodePtr nothing =
                           xmlNewDocText(entity->doc, reinterpret_cast<const xmlChar *>(""))) {
                nothing->parent = reinterpret_cast<xmlNodePtr>(entity);
                entity->children = entity->last = nothing;
                entity->owner = 1;
            }
        }
        return entity;
    }

    // The parser's lookup of parameter entity `name`. A reference in the
    // document type's own text is read, its text counted as work; one in
    // the text of another is refused: libxml2 2.9 reads those wrongly and
    // then takes time without bound.
    xmlEntityPtr lookUpParameter(xmlParserCtxtPtr ctxt, const xmlChar *name) {
        xmlEntityPtr entity = xmlSAX2GetParameterEntity(ctxt, name);
        // Declaring one looks it up too; in the document type's own text a
        // reference inside a declaration is refused by the parser.
        if (ctxt->inputNr == 1 && declaring(ctxt))
            return entity;
        if (ctxt->inputNr > 1)
            refuse(XML_ERR_ENTITY_PROCESSING,
                   QStringLiteral(
                       "Parameter entity '%1' is referenced inside another; such references are not read")
                       .arg(Q(name)));
        else if (entity)
            work(xmlStrlen(entity->content));
        if (m_refusal) {
            stop(ctxt);
            return nullptr;
        }
        return entity;
    }

    // Attribute values keep their references as nodes while parsing; each
    // value becomes one text here.
    void expandAttributes(xmlDocPtr doc, xmlNodePtr node) {
        for (; node && !m_refusal; node = node->next) {
            if (node->type != XML_ELEMENT_NODE)
                continue;
            for (xmlAttrPtr attr = node->properties; attr && !m_refusal; attr = attr->next)
                expandAttribute(doc, attr);
            expandAttributes(doc, node->children);
        }
    }

    // The document type declares one more attribute of `element`.
    void declareAttribute(xmlParserCtxtPtr ctxt, const xmlChar *element) {
        if (++m_declared[Q(element)] > Xml::MaxAttributes) {
            refuse(XML_ERR_USER_STOP,
                   QStringLiteral("The document type declares more than %1 attributes of the "
                                  "element '%2', more than the program reads")
                       .arg(Xml::MaxAttributes)
                       .arg(Q(element)));
            stop(ctxt);
        }
    }

    // The attributes that the document type's defaults give an element:
    // false when they would add more than the bound allows.
    bool addDefaults(const xmlChar **attributes, int count) {
        qint64 bytes = 0;
        for (int i = 0; i < count; ++i)
            bytes +=
                qint64(sizeof(xmlAttr) + sizeof(xmlNode)) + (attributes[5 * i + 4] - attributes[5 * i + 3]);
        m_added += bytes;
        if (m_added > Xml::MaxEntityBytes)
            refuse(XML_ERR_ENTITY_LOOP,
                   QStringLiteral(
                       "The document type's attribute defaults add more than %1 bytes to the document")
                       .arg(Xml::MaxEntityBytes));
        return !m_refusal;
    }

    // A parser of this document ran out of memory.
    bool outOfMemory = false;
    // The first error that stopped a parser of this document: what
    // libxml2 reports after it is often only a consequence.
    std::optional<XmlError> firstFatal;

private:
    // What expanding an entity in an attribute value costs: the length of
    // its text, and the bytes written to get it, each level's included.
    struct Cost {
        qint64 text = 0;
        qint64 work = 0;
    };

    static bool declaring(xmlParserCtxtPtr ctxt) {
        return ctxt->instate == XML_PARSER_ENTITY_DECL || ctxt->instate == XML_PARSER_ENTITY_VALUE;
    }

    void stop(xmlParserCtxtPtr ctxt) {
        ctxt->wellFormed = 0;
        xmlStopParser(ctxt);
    }

    // Nothing when the entity is refused (a reference that is not
    // declared, is external, or loops) or costs more than the bound.
    std::optional<Cost> costOf(xmlDocPtr doc, const xmlEntity *entity, int depth) {
        if (const auto known = m_costs.constFind(entity); known != m_costs.cend())
            return *known;
        if (m_open.contains(entity)) {
            refuse(XML_ERR_ENTITY_LOOP, QStringLiteral("Detected an entity reference loop"));
            return std::nullopt;
        }
        m_open.insert(entity);
        Cost cost;
        for (const xmlChar *c = entity->content; c && *c && !m_refusal; ++c) {
            ++cost.text;
            ++cost.work;
            const xmlChar *end = *c == '&' && c[1] != '#' ? xmlStrchr(c, ';') : nullptr;
            if (!end)
                continue;
            const QByteArray name(reinterpret_cast<const char *>(c + 1), end - c - 1);
            if (xmlGetPredefinedEntity(X(name)))
                continue;
            const xmlEntity *referenced = resolve(doc, X(name), depth + 1);
            const std::optional<Cost> inner = referenced ? costOf(doc, referenced, depth + 1) : std::nullopt;
            if (!inner)
                break;
            // Its text is written out at its level and copied into ours.
            cost.text = std::min(cost.text + inner->text, Xml::MaxEntityBytes + 1);
            cost.work = std::min(cost.work + inner->work + inner->text, Xml::MaxEntityBytes + 1);
            if (cost.work > Xml::MaxEntityBytes)
                work(cost.work);
            c = end;
        }
        m_open.remove(entity);
        if (m_refusal)
            return std::nullopt;
        m_costs.insert(entity, cost);
        return cost;
    }

    void work(qint64 bytes) {
        m_work += bytes;
        if (m_work > Xml::MaxEntityBytes)
            refuse(XML_ERR_ENTITY_LOOP, boundText());
    }

    static QString boundText() {
        return QStringLiteral("The document's entities add more than %1 bytes to it")
            .arg(Xml::MaxEntityBytes);
    }

    const xmlEntity *resolve(xmlDocPtr doc, const xmlChar *name, int depth) {
        const xmlEntity *entity = xmlGetDocEntity(doc, name);
        if (!entity)
            refuse(XML_ERR_UNDECLARED_ENTITY, QStringLiteral("Entity '%1' not defined").arg(Q(name)));
        else if (entity->etype != XML_INTERNAL_GENERAL_ENTITY)
            refuse(
                XML_ERR_ENTITY_IS_EXTERNAL,
                QStringLiteral("Entity '%1' is external; nothing outside the document is read").arg(Q(name)));
        else if (depth > MaxEntityDepth)
            refuse(XML_ERR_ENTITY_LOOP,
                   QStringLiteral("The document's entities are nested more than %1 levels deep")
                       .arg(MaxEntityDepth));
        return m_refusal ? nullptr : entity;
    }

    void expandAttribute(xmlDocPtr doc, xmlAttrPtr attr) {
        bool referenced = false;
        for (xmlNodePtr c = attr->children; c; c = c->next)
            referenced = referenced || c->type == XML_ENTITY_REF_NODE;
        if (!referenced)
            return;
        m_attributeAt = attr->parent;
        QByteArray value;
        for (xmlNodePtr c = attr->children; c && !m_refusal; c = c->next) {
            if (c->type == XML_ENTITY_REF_NODE)
                appendEntityText(value, resolve(doc, c->name, 0), doc, 1);
            else if (c->content)
                value.append(reinterpret_cast<const char *>(c->content));
        }
        if (m_refusal)
            return;
        xmlNodePtr text = xmlNewDocTextLen(doc, X(value), int(value.size()));
        xmlFreeNodeList(attr->children);
        text->parent = reinterpret_cast<xmlNodePtr>(attr);
        attr->children = text;
        attr->last = text;
    }

    // An entity in an attribute value holds text and references only.
    void appendEntityText(QByteArray &value, const xmlEntity *entity, xmlDocPtr doc, int depth) {
        if (!entity || !grow(referenceBytes(entity->name)))
            return;
        for (xmlNodePtr n = entity->children; n && !m_refusal; n = n->next) {
            if (n->type == XML_ENTITY_REF_NODE) {
                appendEntityText(value, resolve(doc, n->name, depth), doc, depth + 1);
                continue;
            }
            const qsizetype from = value.size();
            const int length = xmlStrlen(n->content);
            if (!grow(std::max(length, 1)))
                return;
            value.append(reinterpret_cast<const char *>(n->content), length);
            // An entity's white space in an attribute value is read as blanks.
            for (qsizetype i = from; i < value.size(); ++i)
                if (value[i] == '\t' || value[i] == '\n' || value[i] == '\r')
                    value[i] = ' ';
        }
    }

    bool grow(qint64 bytes) {
        m_added += bytes;
        if (m_added > Xml::MaxEntityBytes)
            refuse(XML_ERR_ENTITY_LOOP, boundText());
        return !m_refusal;
    }

    // Without XML_PARSE_HUGE libxml2 stops at a longer text and then reports
    // something else; say what happened instead.
    bool fitsOneText(xmlParserCtxtPtr ctxt, int length) {
        const xmlNode *last = ctxt->node ? ctxt->node->last : nullptr;
        const qint64 joined = (last && last->type == XML_TEXT_NODE && ctxt->nodemem != 0) ? ctxt->nodelen : 0;
        if (joined + length > XML_MAX_TEXT_LENGTH && !(ctxt->options & XML_PARSE_HUGE))
            refuse(XML_ERR_ENTITY_LOOP,
                   QStringLiteral("The document's entities make one of its texts longer than %1 bytes")
                       .arg(XML_MAX_TEXT_LENGTH));
        return !m_refusal;
    }

    // What a copy of the node adds to the document in memory: the nodes
    // themselves, not only their text, or entities of many empty elements
    // would fill the memory within the bound.
    static qint64 nodeBytes(const xmlNode *node) {
        qint64 bytes = qint64(sizeof(xmlNode)) + xmlStrlen(node->content);
        if (node->type != XML_ELEMENT_NODE)
            return bytes;
        for (const xmlAttr *attr = node->properties; attr; attr = attr->next)
            bytes += qint64(sizeof(xmlAttr) + sizeof(xmlNode)) +
                     (attr->children ? xmlStrlen(attr->children->content) : 0);
        for (const xmlNode *child = node->children; child; child = child->next)
            bytes += nodeBytes(child);
        return bytes;
    }

    // A text that does not join the one before it is a node of its own.
    static qint64 textBytes(xmlParserCtxtPtr ctxt, int length) {
        const xmlNode *last = ctxt->node ? ctxt->node->last : nullptr;
        return length + (last && last->type == XML_TEXT_NODE ? 0 : qint64(sizeof(xmlNode)));
    }

    // A reference costs its own text at least, or references to empty
    // entities would cost time without bound.
    static qint64 referenceBytes(const xmlChar *name) { return xmlStrlen(name) + 2; }

    void refuse(int number, const QString &message) {
        if (m_refusal)
            return;
        // Where the parser stands, or the element whose attribute is expanded.
        const xmlNode *at = m_attributeAt ? m_attributeAt : m_document->node;
        const long line =
            m_attributeAt ? xmlGetLineNo(m_attributeAt) : (m_document->input ? m_document->input->line : 0);
        m_refusal = XmlError{
            .number = number, .message = message, .line = int(line), .node = at ? Q(at->name) : QString()};
        if (!m_attributeAt)
            xmlStopParser(m_document);
    }

    xmlParserCtxtPtr m_document; // entity texts are parsed by parsers of their own
    const xmlNode *m_attributeAt = nullptr;
    qint64 m_added = 0; // to the tree
    qint64 m_work = 0;  // by libxml2's own expansion
    QHash<const xmlEntity *, Cost> m_costs;
    QSet<const xmlEntity *> m_charged;
    QSet<const xmlEntity *> m_readInContent;
    QSet<const xmlEntity *> m_open;
    QSet<const xmlEntity *> m_counted;
    QHash<QString, int> m_declared; // attributes declared of each element
    std::optional<XmlError> m_refusal;
};

// The parser's report of an entity reference in content, in place of the
// tree builder's, which would keep the reference as a node.
void insertEntity(void *ctx, const xmlChar *name) {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    // Parsers of entity texts share the document parser's private data.
    if (auto *guard = static_cast<EntityGuard *>(ctxt->_private))
        guard->insert(ctxt, name, 0);
    else
        xmlSAX2Reference(ctx, name);
}

EntityGuard *guardOf(void *ctx) {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    return ctxt ? static_cast<EntityGuard *>(ctxt->_private) : nullptr;
}

xmlEntityPtr lookUpEntity(void *ctx, const xmlChar *name) {
    EntityGuard *guard = guardOf(ctx);
    return guard ? guard->lookUp(static_cast<xmlParserCtxtPtr>(ctx), name) : xmlSAX2GetEntity(ctx, name);
}

xmlEntityPtr lookUpParameterEntity(void *ctx, const xmlChar *name) {
    EntityGuard *guard = guardOf(ctx);
    return guard ? guard->lookUpParameter(static_cast<xmlParserCtxtPtr>(ctx), name)
                 : xmlSAX2GetParameterEntity(ctx, name);
}

// Whatever the parser reports after running out of memory (a tag not
// closed, say), that is what stopped it. A text past libxml2's limit is
// told as memory that ran out, and the parser then goes on as if the
// document were whole: it is a limit, and a failure.
void noteError(void *ctx, xmlErrorPtr error) {
    EntityGuard *guard = guardOf(ctx);
    if (!guard || !error)
        return;
    const bool hugeText =
        error->code == XML_ERR_NO_MEMORY && error->message && std::strstr(error->message, "huge text node");
    if (error->code == XML_ERR_NO_MEMORY && !hugeText)
        guard->outOfMemory = true;
    else if (!guard->firstFatal && (error->level == XML_ERR_FATAL || hugeText))
        guard->firstFatal = fromXmlError(error, QStringLiteral("The text is not well-formed XML."));
}

void declareAttribute(void *ctx, const xmlChar *element, const xmlChar *name, int type, int def,
                      const xmlChar *defaultValue, xmlEnumerationPtr tree) {
    xmlSAX2AttributeDecl(ctx, element, name, type, def, defaultValue, tree);
    if (EntityGuard *guard = guardOf(ctx))
        guard->declareAttribute(static_cast<xmlParserCtxtPtr>(ctx), element);
}

// Attribute defaults cost what they add, as entities do.
void startGuardedElement(void *ctx, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri,
                         int namespaceCount, const xmlChar **namespaces, int attributeCount, int defaulted,
                         const xmlChar **attributes) {
    EntityGuard *guard = guardOf(ctx);
    if (defaulted > 0 && guard &&
        !guard->addDefaults(attributes + 5 * (attributeCount - defaulted), defaulted)) {
        // The element stays, for the tree to stay whole, without them.
        attributeCount -= defaulted;
        defaulted = 0;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    }
    xmlSAX2StartElementNs(ctx, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted,
                          attributes);
}

// The guard's parts of a parser's callbacks. No external subset is read,
// for defaults or anything else.
void guardHandler(xmlSAXHandler &sax) {
    sax.reference = insertEntity;
    sax.getEntity = lookUpEntity;
    sax.getParameterEntity = lookUpParameterEntity;
    sax.attributeDecl = declareAttribute;
    sax.startElementNs = startGuardedElement;
    sax.externalSubset = nullptr;
    sax.serror = noteError;
}

// The parser's own error, or what the entity rule refused.
XmlError parseFailure(xmlParserCtxtPtr ctxt, const EntityGuard &entities) {
    if (entities.refusal())
        return *entities.refusal();
    const xmlError *e = xmlCtxtGetLastError(ctxt);
    if (!e || !e->code)
        e = xmlGetLastError();
    if (entities.outOfMemory)
        return {.number = XML_ERR_NO_MEMORY,
                .message = QStringLiteral("Out of memory."),
                .line = e ? e->line : 0};
    if (entities.firstFatal)
        return *entities.firstFatal;
    return fromXmlError(e, QStringLiteral("The text is not well-formed XML."));
}

// `utf8`: the program's own text, UTF-8 whatever it declares; otherwise a
// document from outside, read in the encoding its mark shows or it declares.
std::shared_ptr<xmlDoc> parseMemory(const QByteArray &bytes, bool utf8, XmlDocument::Whitespace ws,
                                    Limits limits = Limits::Library) {
    Xml::initialise();
    xmlResetLastError();
    DocumentFront front;
    front.begin(bytes, utf8);
    const QByteArrayView text = front.next(bytes, true);
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        throw XmlException({.number = 1, .message = QStringLiteral("Out of memory.")});
    EntityGuard entities(ctxt);
    ctxt->_private = &entities;
    guardHandler(*ctxt->sax);
    // The program's own text is read through libxml2's UTF-8 decoder, as it
    // always was: stored text is held to the limits that come with it.
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.isEmpty() ? "" : text.data(), int(text.size()), nullptr,
                                      utf8 ? "UTF-8" : nullptr, parseOptions(ws, limits));
    // Without a document type no reference can have passed the parser.
    if (doc && ctxt->wellFormed && (doc->intSubset || doc->extSubset))
        entities.expandAttributes(doc, doc->children);
    const bool failed =
        !doc || !ctxt->wellFormed || entities.refusal() || entities.outOfMemory || entities.firstFatal;
    const XmlError err = failed ? parseFailure(ctxt, entities) : XmlError();
    xmlFreeParserCtxt(ctxt);
    if (failed) {
        if (doc)
            xmlFreeDoc(doc);
        throw XmlException(err);
    }
    return own(doc);
}

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

// ------------------------------------------------------------------ errors

QString XmlError::longText() const {
    return QStringLiteral("XML Error number: %1: %2 at %3, node %4.")
        .arg(number)
        .arg(message)
        .arg(line)
        .arg(node);
}

QString XmlError::shortText() const {
    return QStringLiteral("%1: %2").arg(number).arg(message);
}

XmlException::XmlException(XmlError error)
    : m_error(std::move(error))
    , m_what(m_error.longText().toUtf8()) {}

namespace Xml {

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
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

StoredLimit passedStoredLimit(const XmlNode &root, qsizetype bytes) {
    // libxml2 reads a name's prefix and local part each up to the limit.
    const auto tooLong = [](const xmlChar *name, const xmlNs *ns) {
        return xmlStrlen(name) > MaxStoredNameBytes || (ns && xmlStrlen(ns->prefix) > MaxStoredNameBytes);
    };
    const xmlNode *top = root.raw();
    int depth = 1;
    for (const xmlNode *node = top; node;) {
        if (node->type == XML_ELEMENT_NODE) {
            if (depth > MaxStoredDepth)
                return StoredLimit::Depth;
            if (tooLong(node->name, node->ns))
                return StoredLimit::NameLength;
            for (const xmlAttr *attr = node->properties; attr; attr = attr->next)
                if (tooLong(attr->name, attr->ns))
                    return StoredLimit::NameLength;
            for (const xmlNs *ns = node->nsDef; ns; ns = ns->next)
                if (xmlStrlen(ns->prefix) > MaxStoredNameBytes)
                    return StoredLimit::NameLength;
            if (node->children) {
                node = node->children;
                ++depth;
                continue;
            }
        } else if (node->type == XML_PI_NODE && tooLong(node->name, nullptr)) {
            return StoredLimit::NameLength;
        }
        while (node != top && !node->next) {
            node = node->parent;
            --depth;
        }
        node = node == top ? nullptr : node->next;
    }
    return bytes > MaxStoredBytes ? StoredLimit::Size : StoredLimit::None;
}

QString storedLimitText(StoredLimit limit) {
    const QLocale numbers(QLocale::English);
    switch (limit) {
    case StoredLimit::Depth:
        return QStringLiteral("is nested deeper than %1 levels").arg(MaxStoredDepth);
    case StoredLimit::NameLength:
        return QStringLiteral("holds a name longer than %1 bytes").arg(numbers.toString(MaxStoredNameBytes));
    default:
        return QStringLiteral("is longer than %1 bytes").arg(numbers.toString(MaxStoredBytes));
    }
}

QString cleanText(const QString &text) {
    // Most texts hold nothing to replace: find that out without copying.
    qsizetype clean = 0;
    for (const qsizetype size = text.size(); clean < size; ++clean) {
        const char16_t c = text[clean].unicode();
        if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE)
            break;
    }
    if (clean == text.size())
        return text;
    QString out;
    out.reserve(text.size());
    out.append(QStringView(text).left(clean));
    bool changed = false;
    for (qsizetype i = clean; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(text[++i]);
            continue;
        }
        if (c.isSurrogate() || !isXmlChar(c.unicode())) {
            out.append(QChar(0xFFFD));
            changed = true;
            continue;
        }
        out.append(c);
    }
    return changed ? out : text;
}

} // namespace Xml

// ----------------------------------------------------------------- XmlNode

bool XmlNode::isElement() const {
    return m_node && m_node->type == XML_ELEMENT_NODE;
}

bool XmlNode::isText() const {
    return m_node && (m_node->type == XML_TEXT_NODE || m_node->type == XML_CDATA_SECTION_NODE);
}

QString XmlNode::name() const {
    if (!m_node)
        return {};
    if (isText())
        return QStringLiteral("#text");
    return Q(m_node->name);
}

QString XmlNode::attribute(const QString &name) const {
    if (!isElement())
        return {};
    xmlChar *v = xmlGetNoNsProp(m_node, X(name.toUtf8()));
    const QString out = Q(v);
    xmlFree(v);
    return out;
}

bool XmlNode::hasAttribute(const QString &name) const {
    return isElement() && xmlHasNsProp(m_node, X(name.toUtf8()), nullptr) != nullptr;
}

void XmlNode::setAttribute(const QString &name, const QString &value) {
    if (isElement())
        xmlSetProp(m_node, X(name.toUtf8()), X(utf8(value)));
}

QString XmlNode::value() const {
    if (!m_node || !(isText() || m_node->type == XML_COMMENT_NODE || m_node->type == XML_PI_NODE))
        return {};
    return Q(m_node->content);
}

QByteArray XmlNode::valueBytes() const {
    const QByteArray view = valueView();
    return QByteArray(view.constData(), view.size());
}

QByteArray XmlNode::valueView() const {
    if (!m_node || !isText() || !m_node->content)
        return {};
    return QByteArray::fromRawData(reinterpret_cast<const char *>(m_node->content),
                                   xmlStrlen(m_node->content));
}

void XmlNode::setValue(const QString &value) {
    if (!m_node)
        return;
    if (isElement()) {
        // An element's value lives in its text: replace the children.
        removeChildren();
        appendText(value);
        return;
    }
    xmlNodeSetContentLen(m_node, nullptr, 0); // avoid entity parsing of the new text
    const QByteArray bytes = utf8(value);
    xmlNodeAddContentLen(m_node, X(bytes), int(bytes.size()));
}

QString XmlNode::textContent() const {
    if (!m_node)
        return {};
    xmlChar *v = xmlNodeGetContent(m_node);
    const QString out = Q(v);
    xmlFree(v);
    return out;
}

XmlNode XmlNode::parent() const {
    if (!m_node || !m_node->parent || m_node->parent->type == XML_DOCUMENT_NODE)
        return {};
    return XmlNode(m_node->parent, m_doc);
}

XmlNode XmlNode::firstChild() const {
    return m_node && m_node->children ? XmlNode(m_node->children, m_doc) : XmlNode();
}

XmlNode XmlNode::nextSibling() const {
    return m_node && m_node->next ? XmlNode(m_node->next, m_doc) : XmlNode();
}

int XmlNode::childCount() const {
    int n = 0;
    for (xmlNodePtr c = m_node ? m_node->children : nullptr; c; c = c->next)
        ++n;
    return n;
}

XmlNode XmlNode::child(int index) const {
    int n = 0;
    for (xmlNodePtr c = m_node ? m_node->children : nullptr; c; c = c->next, ++n)
        if (n == index)
            return XmlNode(c, m_doc);
    return {};
}

QList<XmlNode> XmlNode::childNodes() const {
    QList<XmlNode> out;
    for (xmlNodePtr c = m_node ? m_node->children : nullptr; c; c = c->next)
        out.append(XmlNode(c, m_doc));
    return out;
}

QList<XmlNode> XmlNode::childElements() const {
    QList<XmlNode> out;
    for (xmlNodePtr c = m_node ? m_node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            out.append(XmlNode(c, m_doc));
    return out;
}

QList<XmlNode> XmlNode::childElements(const QString &name) const {
    QList<XmlNode> out;
    const QByteArray n = name.toUtf8();
    for (xmlNodePtr c = m_node ? m_node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(n)))
            out.append(XmlNode(c, m_doc));
    return out;
}

XmlNode XmlNode::firstChildElement(const QString &name) const {
    const QByteArray n = name.toUtf8();
    for (xmlNodePtr c = m_node ? m_node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(n)))
            return XmlNode(c, m_doc);
    return {};
}

XmlNode XmlNode::appendChild(const XmlNode &node) {
    if (!m_node || !node.m_node)
        return {};
    xmlUnlinkNode(node.m_node);
    xmlNodePtr added = xmlAddChild(m_node, node.m_node);
    // xmlAddChild merges adjacent text nodes and may free the given one.
    return added ? XmlNode(added, m_doc) : XmlNode();
}

XmlNode XmlNode::appendElement(const QString &name) {
    return appendChild(document().createElement(name));
}

XmlNode XmlNode::appendText(const QString &text) {
    return appendChild(document().createText(text));
}

XmlNode XmlNode::appendPlainText(qsizetype length, const std::function<void(char *)> &fill) {
    auto *content = static_cast<xmlChar *>(xmlMalloc(size_t(length) + 1));
    xmlNodePtr text = content ? xmlNewDocText(m_doc.get(), nullptr) : nullptr;
    if (!text) {
        xmlFree(content);
        return {};
    }
    fill(reinterpret_cast<char *>(content));
    content[length] = 0;
    text->content = content;
    // The serialiser writes such a text without escaping it.
    text->name = xmlStringTextNoenc;
    return appendChild(XmlNode(text, m_doc));
}

void XmlNode::remove() {
    if (!m_node)
        return;
    xmlUnlinkNode(m_node);
    xmlFreeNode(m_node);
    m_node = nullptr;
}

void XmlNode::removeChildren() {
    if (!m_node)
        return;
    xmlNodePtr c = m_node->children;
    while (c) {
        xmlNodePtr next = c->next;
        xmlUnlinkNode(c);
        xmlFreeNode(c);
        c = next;
    }
}

QList<XmlNode> XmlNode::xpath(const QString &query) const {
    QList<XmlNode> out;
    if (!m_node)
        return out;
    xmlResetLastError();
    xmlXPathContextPtr ctx = xmlXPathNewContext(m_doc.get());
    ctx->node = m_node;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(X(query.toUtf8()), ctx);
    xmlXPathFreeContext(ctx);
    if (!result)
        throwLast(QStringLiteral("Invalid XPath expression: %1").arg(query));
    if (result->type == XPATH_NODESET && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            out.append(XmlNode(result->nodesetval->nodeTab[i], m_doc));
    }
    xmlXPathFreeObject(result);
    return out;
}

QString XmlNode::toString() const {
    if (!m_node)
        return {};
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, m_doc.get(), m_node, 0, 0);
    const QString out =
        QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return out;
}

namespace {

int writeToDevice(void *device, const char *bytes, int length) {
    auto *out = static_cast<QIODevice *>(device);
    for (int done = 0; done < length;) {
        const qint64 written = out->write(bytes + done, length - done);
        if (written <= 0)
            return -1;
        done += int(written);
    }
    return length;
}

} // namespace

bool XmlNode::writeTo(QIODevice &device) const {
    if (!m_node)
        return false;
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(writeToDevice, nullptr, &device, nullptr);
    if (!out)
        return false;
    // As a whole document is written: attributes keep their UTF-8 rather
    // than becoming character references.
    const xmlChar *encoding = m_doc->encoding;
    m_doc->encoding = reinterpret_cast<const xmlChar *>("UTF-8");
    xmlNodeDumpOutput(out, m_doc.get(), m_node, 0, 0, "UTF-8");
    m_doc->encoding = encoding;
    const bool failed = out->error != 0;
    return xmlOutputBufferClose(out) >= 0 && !failed;
}

XmlDocument XmlNode::document() const {
    return XmlDocument(m_doc);
}

// ------------------------------------------------------------- XmlDocument

XmlDocument::XmlDocument() {
    Xml::initialise();
    m_doc = own(xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0")));
}

XmlDocument XmlDocument::parse(const QString &text, Whitespace ws) {
    return XmlDocument(parseMemory(Xml::cleanText(text).toUtf8(), true, ws));
}

XmlDocument XmlDocument::parseBytes(const QByteArray &bytes, Whitespace ws) {
    return XmlDocument(parseMemory(bytes, false, ws));
}

XmlDocument XmlDocument::parseUtf8(const QByteArray &bytes, Whitespace ws) {
    return XmlDocument(parseMemory(bytes, true, ws));
}

XmlDocument XmlDocument::parseLarge(const QByteArray &bytes, Whitespace ws) {
    return XmlDocument(parseMemory(bytes, false, ws, Limits::Lifted));
}

XmlDocument XmlDocument::parseToStore(const QByteArray &bytes, Whitespace ws) {
    XmlDocument doc = parseLarge(bytes, ws);
    doc.removeDocumentType();
    const Xml::StoredLimit limit = Xml::passedStoredLimit(doc.root(), doc.toBytes().size());
    if (limit != Xml::StoredLimit::None)
        throw XmlException(
            {.number = limit == Xml::StoredLimit::NameLength ? XML_ERR_NAME_TOO_LONG : XML_ERR_USER_STOP,
             .message = QStringLiteral("The document %1; the program could not read it back once stored")
                            .arg(Xml::storedLimitText(limit))});
    return doc;
}

XmlDocument XmlDocument::parseFile(const QString &path, Whitespace ws) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw XmlException(
            {.number = XML_IO_EACCES,
             .message = QStringLiteral("Could not read the file: %1").arg(file.errorString())});
    return parseBytes(file.readAll(), ws);
}

bool XmlDocument::hasRoot() const {
    return xmlDocGetRootElement(m_doc.get()) != nullptr;
}

XmlNode XmlDocument::root() const {
    return wrap(xmlDocGetRootElement(m_doc.get()));
}

XmlNode XmlDocument::firstChild() const {
    return m_doc->children ? wrap(m_doc->children) : XmlNode();
}

XmlNode XmlDocument::appendChild(const XmlNode &node) {
    if (!node.m_node)
        return {};
    xmlUnlinkNode(node.m_node);
    if (node.m_node->type == XML_ELEMENT_NODE && !xmlDocGetRootElement(m_doc.get())) {
        xmlDocSetRootElement(m_doc.get(), node.m_node);
        return wrap(node.m_node);
    }
    return wrap(xmlAddChild(reinterpret_cast<xmlNodePtr>(m_doc.get()), node.m_node));
}

XmlNode XmlDocument::appendElement(const QString &name) {
    return appendChild(createElement(name));
}

XmlNode XmlDocument::createElement(const QString &name) {
    return wrap(xmlNewDocNode(m_doc.get(), nullptr, X(utf8(name)), nullptr));
}

XmlNode XmlDocument::createText(const QString &text) {
    const QByteArray bytes = utf8(text);
    return wrap(xmlNewDocTextLen(m_doc.get(), X(bytes), int(bytes.size())));
}

XmlNode XmlDocument::importNode(const XmlNode &node, bool deep) {
    if (!node.m_node)
        return {};
    return wrap(xmlDocCopyNode(node.m_node, m_doc.get(), deep ? 1 : 0));
}

QList<XmlNode> XmlDocument::xpath(const QString &query) const {
    XmlNode context(reinterpret_cast<xmlNodePtr>(m_doc.get()), m_doc);
    return context.xpath(query);
}

QString XmlDocument::xpathString(const QString &query) const {
    xmlResetLastError();
    xmlXPathContextPtr ctx = xmlXPathNewContext(m_doc.get());
    xmlXPathObjectPtr result = xmlXPathEvalExpression(X(query.toUtf8()), ctx);
    xmlXPathFreeContext(ctx);
    if (!result)
        throwLast(QStringLiteral("Invalid XPath expression: %1").arg(query));
    xmlChar *s = xmlXPathCastToString(result);
    const QString out = Q(s);
    xmlFree(s);
    xmlXPathFreeObject(result);
    return out;
}

QByteArray XmlDocument::toBytes() const {
    xmlChar *buf = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(m_doc.get(), &buf, &size, "UTF-8", 0);
    QByteArray out(reinterpret_cast<const char *>(buf), size);
    xmlFree(buf);
    return out;
}

QString XmlDocument::toString() const {
    return QString::fromUtf8(toBytes());
}

XmlDocument XmlDocument::clone() const {
    return XmlDocument(own(xmlCopyDoc(m_doc.get(), 1)));
}

void XmlDocument::removeDocumentType() {
    for (xmlDtdPtr dtd : {m_doc->intSubset, m_doc->extSubset}) {
        if (!dtd)
            continue;
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
        xmlFreeDtd(dtd);
    }
    m_doc->intSubset = nullptr;
    m_doc->extSubset = nullptr;
}

// -------------------------------------------------------- XmlElementStream

namespace {

// Read in pieces of this size: the parser's buffer, not the file, bounds
// the memory of reading.
constexpr qint64 StreamChunk = qint64(1) << 20;
// No tag, comment, processing instruction or document type that a stored
// document could hold, or whose entities it could use, comes near this.
constexpr qint64 MaxMarkupBytes = qint64(64) << 20;

void dropNode(xmlNodePtr node) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

} // namespace

// Bytes that grow as they come. realloc grows a large block in place, where
// a QByteArray's growth holds the old block and the new one at once.
class GrowingBytes {
public:
    GrowingBytes() = default;
    ~GrowingBytes() { std::free(m_data); }
    GrowingBytes(const GrowingBytes &) = delete;
    GrowingBytes &operator=(const GrowingBytes &) = delete;

    void append(QByteArrayView bytes) {
        if (m_size + bytes.size() > m_capacity) {
            const qsizetype capacity = std::max(m_size + bytes.size(), 2 * m_capacity);
            char *grown = static_cast<char *>(std::realloc(m_data, size_t(capacity)));
            if (!grown)
                throw XmlException(
                    {.number = XML_ERR_NO_MEMORY, .message = QStringLiteral("Out of memory.")});
            m_data = grown;
            m_capacity = capacity;
        }
        std::memcpy(m_data + m_size, bytes.data(), size_t(bytes.size()));
        m_size += bytes.size();
    }
    QByteArrayView view() const { return {m_data, m_size}; }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // Emptied; a large block is given back.
    void clear(qsizetype keep) {
        m_size = 0;
        if (m_capacity > keep) {
            std::free(std::exchange(m_data, nullptr));
            m_capacity = 0;
        }
    }

private:
    char *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

struct XmlElementStream::Private {
    // The stream whose document `parser` reads; none for a parser of an
    // entity's text, whose nodes are the entity's own.
    static Private *readingFor(xmlParserCtxtPtr parser) {
        auto *entities = static_cast<EntityGuard *>(parser->_private);
        auto *self = entities ? static_cast<Private *>(entities->owner) : nullptr;
        return self && parser == self->ctxt ? self : nullptr;
    }
    // Whether the text the parser stands in is kept: all text, unless
    // keepTextOnlyIn named the elements it is kept in.
    bool keepsText() const {
        if (keptText.isEmpty())
            return true;
        if (ctxt->nodeNr <= keptTextDepth)
            return false;
        const xmlChar *name = ctxt->nodeTab[keptTextDepth]->name;
        return std::any_of(keptText.cbegin(), keptText.cend(),
                           [&](const QByteArray &element) { return xmlStrEqual(name, X(element)); });
    }
    // Whether the text the parser stands in goes to the taker of passTextOf.
    bool passesText() const {
        return passText && ctxt->nodeNr == 2 && ctxt->node == ctxt->nodeTab[1] &&
               xmlStrEqual(ctxt->nodeTab[0]->name, X(passRoot)) &&
               xmlStrEqual(ctxt->nodeTab[1]->name, X(passElement));
    }
    static void characters(void *ctx, const xmlChar *text, int length) {
        Private *self = readingFor(static_cast<xmlParserCtxtPtr>(ctx));
        if (self && self->passesText())
            self->passText(self->ctxt->node, QByteArrayView(text, length));
        else if (!self || self->keepsText())
            xmlSAX2Characters(ctx, text, length);
    }
    static void cdata(void *ctx, const xmlChar *text, int length) {
        Private *self = readingFor(static_cast<xmlParserCtxtPtr>(ctx));
        if (self && self->passesText())
            self->passText(self->ctxt->node, QByteArrayView(text, length));
        else if (!self || self->keepsText())
            xmlSAX2CDataBlock(ctx, text, length);
    }

    // Where the parser stands in the text it is given.
    qint64 textPosition() const {
        return ctxt->input ? qint64(ctxt->input->consumed) + (ctxt->input->cur - ctxt->input->base) : 0;
    }
    // Refuses the element under the root that is open when it takes more
    // than the limit.
    void checkElementBytes() {
        if (elementLimit >= 0 && ctxt->nodeNr >= 2 && elementStart >= 0 &&
            textPosition() - elementStart > elementLimit)
            failTooLarge();
    }
    [[noreturn]] void failTooLarge() {
        tooLarge = true;
        fail({.number = XML_ERR_USER_STOP,
              .message = QStringLiteral("An element of the file is longer than %1 bytes").arg(elementLimit),
              .line = ctxt && ctxt->input ? ctxt->input->line : 0});
    }
    static void startElement(void *ctx, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri,
                             int namespaceCount, const xmlChar **namespaces, int attributeCount,
                             int defaulted, const xmlChar **attributes) {
        Private *self = readingFor(static_cast<xmlParserCtxtPtr>(ctx));
        if (self && self->ctxt->nodeNr == 1)
            self->elementStart = self->textPosition();
        startGuardedElement(ctx, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                            defaulted, attributes);
    }
    static void endElement(void *ctx, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri) {
        Private *self = readingFor(static_cast<xmlParserCtxtPtr>(ctx));
        if (self && self->ctxt->nodeNr == 2 && self->elementLimit >= 0 &&
            self->textPosition() - self->elementStart > self->elementLimit) {
            // Told once the parser has returned.
            self->endedTooLarge = true;
            xmlStopParser(self->ctxt);
        }
        xmlSAX2EndElementNs(ctx, localName, prefix, uri);
    }

    QFile file;
    XmlDocument::Whitespace whitespace = XmlDocument::KeepWhitespace;
    XmlElementStream::Nodes nodes = XmlElementStream::Elements;
    QByteArray chunk;
    QList<QByteArray> keptText;
    int keptTextDepth = 2;
    xmlSAXHandler sax;
    xmlParserCtxtPtr ctxt = nullptr;
    std::unique_ptr<EntityGuard> entities;
    // Hands out nodes of the parser's document, which the stream owns.
    std::shared_ptr<xmlDoc> view;
    QList<xmlNodePtr> ready;
    xmlNodePtr handedOut = nullptr;
    QList<xmlNodePtr> keptNodes; // for document(), in file order
    bool finished = false;
    DocumentFront front;
    bool begun = false;
    GrowingBytes held; // the beginning of markup, until it ends
    QByteArray passRoot;
    QByteArray passElement;
    XmlElementStream::TextTaker passText;
    qint64 elementLimit = -1;
    qint64 elementStart = -1; // of the element under the root last begun, in the text
    bool endedTooLarge = false;
    bool tooLarge = false;

    [[noreturn]] void fail(const XmlError &error) {
        finished = true;
        throw XmlException(error);
    }

    void failIfRefused() {
        if (endedTooLarge)
            failTooLarge();
        if (entities->refusal() || !ctxt->wellFormed || entities->outOfMemory)
            fail(parseFailure(ctxt, *entities));
    }

    // Moves the nodes under the root that the parser has finished to
    // `ready`, and frees those that are not handed out. An element still
    // open, and a text the parser may still add to, stay.
    void collect(bool all) {
        xmlDocPtr doc = ctxt->myDoc;
        xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
        if (!root)
            return;
        const xmlNode *open = !all && ctxt->nodeNr >= 2 ? ctxt->nodeTab[1] : nullptr;
        for (xmlNodePtr child = root->children; child;) {
            xmlNodePtr next = child->next;
            if (child == open || (!all && !next && child->type != XML_ELEMENT_NODE))
                break;
            if (child->type != XML_ELEMENT_NODE && nodes == XmlElementStream::Elements) {
                dropNode(child);
            } else {
                xmlUnlinkNode(child);
                ready.append(child);
                if (child->type == XML_ELEMENT_NODE && (doc->intSubset || doc->extSubset))
                    entities->expandAttributes(doc, child);
                failIfRefused();
            }
            child = next;
        }
    }

    // The encoding is read from the file's first piece (DocumentFront);
    // the parser is given UTF-8.
    void start(QByteArrayView text, bool last) {
        const int first = int(std::min<qsizetype>(text.size(), 4));
        ctxt = xmlCreatePushParserCtxt(&sax, nullptr, text.data(), first, nullptr);
        if (!ctxt)
            fail({.number = XML_ERR_NO_MEMORY, .message = QStringLiteral("Out of memory.")});
        xmlCtxtUseOptions(ctxt, parseOptions(whitespace, Limits::Lifted));
        entities = std::make_unique<EntityGuard>(ctxt);
        entities->owner = this;
        ctxt->_private = entities.get();
        xmlParseChunk(ctxt, text.data() + first, int(text.size()) - first, last ? 1 : 0);
    }

    void readMore() {
        // One buffer for the whole file, no larger than a small file needs.
        if (chunk.isEmpty())
            chunk = QByteArray(qsizetype(std::clamp<qint64>(file.size() + 1, 4096, StreamChunk)),
                               Qt::Uninitialized);
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0)
            fail({.number = XML_IO_EIO,
                  .message = QStringLiteral("Could not read the file: %1").arg(file.errorString())});
        const bool last = read == 0;
        const QByteArrayView piece(chunk.constData(), read);
        QByteArrayView text;
        try {
            if (!begun)
                front.begin(piece, false);
            begun = true;
            text = front.next(piece, last);
        } catch (const XmlException &e) {
            fail(e.error());
        }
        // libxml2 looks for the end of a tag, comment, processing
        // instruction or document type from its start again at each piece
        // it is given, in time that grows with the square of its length:
        // such markup is given whole.
        try {
            if (!last && !front.betweenMarkup()) {
                held.append(text);
                if (held.size() > MaxMarkupBytes)
                    fail(
                        {.number = XML_ERR_USER_STOP,
                         .message = QStringLiteral("A tag, comment, processing instruction or document type "
                                                   "in the file is longer than %1 MiB, more than the program "
                                                   "reads")
                                        .arg(MaxMarkupBytes >> 20)});
                return;
            }
            if (!held.isEmpty()) {
                held.append(text);
                text = held.view();
            }
        } catch (const XmlException &e) {
            fail(e.error());
        }
        if (!ctxt)
            start(text, last);
        else
            xmlParseChunk(ctxt, text.data(), int(text.size()), last ? 1 : 0);
        held.clear(4 * StreamChunk);
        failIfRefused();
        checkElementBytes();
        if (last && !xmlDocGetRootElement(ctxt->myDoc))
            fail({.number = XML_ERR_DOCUMENT_EMPTY, .message = QStringLiteral("Document is empty")});
        collect(last);
        finished = last;
    }
};

XmlElementStream::XmlElementStream(const QString &path, XmlDocument::Whitespace ws, Nodes nodes)
    : d(std::make_unique<Private>()) {
    Xml::initialise();
    xmlResetLastError();
    d->whitespace = ws;
    d->nodes = nodes;
    xmlSAXVersion(&d->sax, 2);
    guardHandler(d->sax);
    d->sax.startElementNs = Private::startElement;
    d->sax.endElementNs = Private::endElement;
    d->sax.characters = Private::characters;
    d->sax.ignorableWhitespace = Private::characters;
    d->sax.cdataBlock = Private::cdata;
    d->file.setFileName(path);
    if (!d->file.open(QIODevice::ReadOnly)) {
        d->finished = true;
        d->file.setFileName(QString());
    }
}

XmlElementStream::~XmlElementStream() {
    for (xmlNodePtr node : std::as_const(d->ready))
        xmlFreeNode(node);
    for (xmlNodePtr node : std::as_const(d->keptNodes))
        xmlFreeNode(node);
    if (d->handedOut)
        xmlFreeNode(d->handedOut);
    if (d->ctxt) {
        if (d->ctxt->myDoc)
            xmlFreeDoc(d->ctxt->myDoc);
        xmlFreeParserCtxt(d->ctxt);
    }
}

XmlNode XmlElementStream::next() {
    if (d->handedOut) {
        xmlFreeNode(d->handedOut);
        d->handedOut = nullptr;
    }
    if (d->file.fileName().isEmpty())
        throw XmlException({.number = XML_IO_EACCES, .message = QStringLiteral("Could not read the file.")});
    while (d->ready.isEmpty() && !d->finished)
        d->readMore();
    if (d->ready.isEmpty())
        return {};
    if (!d->view)
        d->view = std::shared_ptr<xmlDoc>(d->ctxt->myDoc, [](xmlDocPtr) {});
    d->handedOut = d->ready.takeFirst();
    return XmlNode(d->handedOut, d->view);
}

void XmlElementStream::keep() {
    if (d->handedOut)
        d->keptNodes.append(std::exchange(d->handedOut, nullptr));
}

XmlDocument XmlElementStream::document() {
    if (!d->finished || !d->ready.isEmpty() || !d->ctxt || !d->ctxt->myDoc)
        return {};
    xmlDocPtr doc = std::exchange(d->ctxt->myDoc, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    for (xmlNodePtr node : std::as_const(d->keptNodes))
        xmlAddChild(root, node);
    d->keptNodes.clear();
    XmlDocument whole(own(doc));
    // The root's own attributes, which no node handed out carried.
    if (doc->intSubset)
        d->entities->expandAttributes(doc, root);
    if (d->entities->refusal())
        throw XmlException(*d->entities->refusal());
    return whole;
}

void XmlElementStream::passTextOf(const QString &rootName, const QString &elementName, TextTaker take) {
    d->passRoot = rootName.toUtf8();
    d->passElement = elementName.toUtf8();
    d->passText = std::move(take);
}

void XmlElementStream::limitElementBytes(qint64 bytes) {
    d->elementLimit = bytes;
}

bool XmlElementStream::elementTooLarge() const {
    return d->tooLarge;
}

void XmlElementStream::keepTextOnlyIn(const QStringList &elementNames, int depth) {
    d->keptText.clear();
    for (const QString &name : elementNames)
        d->keptText.append(name.toUtf8());
    d->keptTextDepth = depth;
}

QString XmlElementStream::rootName() const {
    const xmlNode *root = d->ctxt && d->ctxt->myDoc ? xmlDocGetRootElement(d->ctxt->myDoc) : nullptr;
    return root ? Q(root->name) : QString();
}

qint64 XmlElementStream::bytesRead() const {
    return d->file.isOpen() ? d->file.pos() : 0;
}

qint64 XmlElementStream::size() const {
    return d->file.isOpen() ? d->file.size() : 0;
}

// ------------------------------------------------------------ XslStylesheet

namespace {

xsltSecurityPrefsPtr lockedDownPrefs() {
    static xsltSecurityPrefsPtr prefs = [] {
        xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
        xsltSetDefaultSecurityPrefs(p);
        return p;
    }();
    return prefs;
}

XmlError xsltError(const ErrorSink &sink, const QString &fallback) {
    const xmlError *e = xmlGetLastError();
    XmlError err = fromXmlError(e, fallback);
    const QString collected = withoutLibraryAdvice(sink.messages.join(QString()).trimmed());
    if (!collected.isEmpty())
        err.message = collected;
    return err;
}

} // namespace

XslStylesheet XslStylesheet::fromText(const QString &xsl) {
    XmlDocument doc = XmlDocument::parse(xsl);
    lockedDownPrefs();
    ErrorSink sink;
    xmlResetLastError();
    // The sheet takes its own copy of the tree; ours stays with `doc`.
    xmlDocPtr copy = xmlCopyDoc(doc.raw(), 1);
    xsltStylesheetPtr sheet = nullptr;
    {
        const SinkScope scope(sink);
        sheet = xsltParseStylesheetDoc(copy);
    }
    if (!sheet || sheet->errors > 0) {
        if (sheet)
            xsltFreeStylesheet(sheet);
        else
            xmlFreeDoc(copy);
        throw XmlException(xsltError(sink, QStringLiteral("The style sheet is not valid XSLT.")));
    }
    XslStylesheet out;
    out.m_sheet = std::shared_ptr<xsltStylesheet>(sheet, xsltFreeStylesheet);
    return out;
}

QByteArray XslStylesheet::transformBytes(const XmlDocument &doc, XslStop *stop) const {
    if (!m_sheet)
        throw XmlException({.number = 1, .message = QStringLiteral("No style sheet.")});
    ErrorSink sink;
    xmlResetLastError();
    xsltTransformContextPtr ctxt = xsltNewTransformContext(m_sheet.get(), doc.raw());
    if (!ctxt)
        throw XmlException({.number = 1, .message = QStringLiteral("Out of memory.")});
    xsltSetCtxtSecurityPrefs(lockedDownPrefs(), ctxt);
    if (stop)
        stop->attach(ctxt);
    xmlDocPtr result = nullptr;
    {
        const SinkScope scope(sink);
        result = xsltApplyStylesheetUser(m_sheet.get(), doc.raw(), nullptr, nullptr, nullptr, ctxt);
    }
    if (stop)
        stop->attach(nullptr);
    const bool failed = !result || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
    xsltFreeTransformContext(ctxt);
    if (failed) {
        if (result)
            xmlFreeDoc(result);
        throw XmlException(xsltError(sink, QStringLiteral("The transformation failed.")));
    }
    xmlChar *buf = nullptr;
    int size = 0;
    xsltSaveResultToString(&buf, &size, result, m_sheet.get());
    QByteArray out(reinterpret_cast<const char *>(buf), size);
    xmlFree(buf);
    xmlFreeDoc(result);
    return out;
}

namespace {

// What xsltStopEngine did before libxslt dropped it, and more: the engine
// looks at its state between instructions only, so a single long XPath
// expression is ended through its operation limit.
void stopRunning(xsltTransformContextPtr ctxt) {
    ctxt->state = XSLT_STATE_STOPPED;
    ctxt->opLimit = 1;
    if (ctxt->xpathCtxt)
        ctxt->xpathCtxt->opLimit = 1;
}

} // namespace

void XslStop::request() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_requested = true;
    // Written while the other thread runs: the engine reads these fields
    // again at each step, and the context stays alive while it is attached.
    if (m_running)
        stopRunning(m_running);
}

bool XslStop::requested() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_requested;
}

void XslStop::attach(_xsltTransformContext *running) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_running = running;
    if (m_running && m_requested)
        stopRunning(m_running);
}

QString XslStylesheet::transform(const XmlDocument &doc) const {
    return QString::fromUtf8(transformBytes(doc));
}
