#include "model/xml/XmlVerbatim.h"

#include "model/xml/Xml.h"

#include <QList>
#include <cstring>

namespace {

// Well inside the limits the parser holds stored text to (text and names,
// nesting, attributes of a tag): a text near them is left to the parser,
// which tells.
constexpr qsizetype MaxVerbatimBytes = qsizetype(8) << 20;
constexpr qsizetype MaxNameBytes = 1000;
constexpr int MaxDepth = 128;
constexpr qsizetype MaxAttributes = 32;

bool nameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool nameChar(char c) {
    return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool startsWith(const char *at, const char *end, QByteArrayView what) {
    return end - at >= what.size() && std::memcmp(at, what.data(), size_t(what.size())) == 0;
}

class Scanner {
public:
    Scanner(QByteArrayView text, const Xml::VerbatimCheck &check)
        : m_at(text.data())
        , m_end(text.data() + text.size())
        , m_check(check) {}

    const char *m_at;
    const char *const m_end;
    const Xml::VerbatimCheck &m_check;

    // A plain name; empty where there is none.
    QByteArrayView name() {
        const char *from = m_at;
        if (m_at == m_end || !nameStart(*m_at))
            return {};
        while (++m_at != m_end && nameChar(*m_at))
            if (m_at - from > MaxNameBytes)
                return {};
        return QByteArrayView(from, m_at - from);
    }

    // The escapes the serialiser writes: in text "&lt;", "&gt;" and
    // "&amp;"; in an attribute "&quot;" besides. `m_at` stands on the "&".
    bool escape(bool attribute) {
        for (QByteArrayView known : {QByteArrayView("&lt;"), QByteArrayView("&gt;"), QByteArrayView("&amp;")})
            if (startsWith(m_at, m_end, known)) {
                m_at += known.size();
                return true;
            }
        if (attribute && startsWith(m_at, m_end, "&quot;")) {
            m_at += 6;
            return true;
        }
        return false;
    }

    // Text up to the next "<" that the serialiser writes back unchanged: it
    // escapes ">" and a carriage return, and the parser turns line ends
    // into line feeds.
    bool text() {
        while (m_at != m_end && *m_at != '<') {
            const char c = *m_at;
            if (c == '&') {
                if (!escape(false))
                    return false;
                continue;
            }
            if (c == '>' || c == '\r' || (uchar(c) < 0x20 && c != '\t' && c != '\n'))
                return false;
            ++m_at;
        }
        return true;
    }

    // `m_at` after the opening quote. The parser turns white space in a
    // value into spaces, and the serialiser escapes "<", ">", "&" and '"'.
    bool attributeValue() {
        while (m_at != m_end && *m_at != '"') {
            const char c = *m_at;
            if (c == '&') {
                if (!escape(true))
                    return false;
                continue;
            }
            if (c == '<' || c == '>' || uchar(c) < 0x20)
                return false;
            ++m_at;
        }
        return m_at != m_end && *m_at++ == '"';
    }

    // A start tag from its "<": `name` and whether it is an empty-element tag.
    bool startTag(int depth, QByteArrayView &tagName, bool &empty) {
        ++m_at;
        tagName = name();
        if (tagName.isEmpty())
            return false;
        Xml::VerbatimAttributes attributes;
        for (;;) {
            if (m_at == m_end)
                return false;
            if (*m_at == '>') {
                ++m_at;
                empty = false;
                break;
            }
            if (startsWith(m_at, m_end, "/>")) {
                m_at += 2;
                empty = true;
                break;
            }
            if (*m_at != ' ')
                return false;
            ++m_at;
            const QByteArrayView attribute = name();
            // A namespace declaration is written before the attributes.
            if (attribute.isEmpty() || attribute.startsWith("xmlns") || !startsWith(m_at, m_end, "=\"") ||
                attributes.size() == MaxAttributes)
                return false;
            m_at += 2;
            const char *value = m_at;
            if (!attributeValue())
                return false;
            for (const Xml::VerbatimAttribute &before : attributes)
                if (before.name == attribute)
                    return false;
            attributes.append({.name = attribute, .value = QByteArrayView(value, m_at - 1 - value)});
        }
        return !m_check.element || m_check.element(depth, tagName, attributes, empty);
    }
};

} // namespace

namespace Xml {

std::optional<VerbatimElement> verbatimRoot(const QString &text, const VerbatimCheck &check) {
    VerbatimElement found;
    found.utf8 = cleanText(text).toUtf8();
    const QByteArrayView all(found.utf8);
    if (all.size() > MaxVerbatimBytes)
        return std::nullopt;
    Scanner scan(all, check);
    // The program writes the first; the parser reads stored text as UTF-8
    // whatever it declares, but a declaration of anything else is left to it.
    for (QByteArrayView declaration : {QByteArrayView("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
                                       QByteArrayView("<?xml version=\"1.0\"?>")})
        if (startsWith(scan.m_at, scan.m_end, declaration)) {
            scan.m_at += declaration.size();
            break;
        }
    while (scan.m_at != scan.m_end && blank(*scan.m_at))
        ++scan.m_at;
    if (scan.m_at == scan.m_end || *scan.m_at != '<')
        return std::nullopt;
    found.begin = scan.m_at - all.data();
    QList<QByteArrayView> open;
    const char *lastStartEnd = nullptr; // where the last start tag that was no empty-element tag ends
    for (;;) {
        if (scan.m_at == scan.m_end)
            return std::nullopt;
        if (*scan.m_at != '<') {
            if (open.isEmpty() || (check.text && !check.text(int(open.size()) - 1)) || !scan.text())
                return std::nullopt;
            continue;
        }
        if (scan.m_at + 1 == scan.m_end)
            return std::nullopt;
        if (scan.m_at[1] == '/') {
            // An element with nothing in it is written as an empty-element tag.
            if (open.isEmpty() || scan.m_at == lastStartEnd)
                return std::nullopt;
            scan.m_at += 2;
            const QByteArrayView closed = scan.name();
            if (closed != open.last() || scan.m_at == scan.m_end || *scan.m_at != '>')
                return std::nullopt;
            ++scan.m_at;
            open.removeLast();
        } else {
            QByteArrayView tagName;
            bool empty = false;
            if (open.size() == MaxDepth || !scan.startTag(int(open.size()), tagName, empty))
                return std::nullopt;
            if (open.isEmpty()) {
                found.nameSize = tagName.size();
                found.empty = empty;
                found.contentBegin = scan.m_at - all.data() - (empty ? 2 : 0);
            }
            if (!empty) {
                open.append(tagName);
                lastStartEnd = scan.m_at;
            } else if (open.isEmpty()) {
                found.contentEnd = found.contentBegin;
                break;
            }
        }
        if (open.isEmpty()) {
            found.contentEnd = scan.m_at - all.data() - found.nameSize - 3;
            break;
        }
    }
    found.end = scan.m_at - all.data();
    while (scan.m_at != scan.m_end && blank(*scan.m_at))
        ++scan.m_at;
    if (scan.m_at != scan.m_end)
        return std::nullopt;
    return found;
}

void appendAttributeValue(QByteArray &out, QStringView value) {
    const QByteArray utf8 = cleanText(value.toString()).toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '&':
            out.append("&amp;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\n':
            out.append("&#10;");
            break;
        case '\r':
            out.append("&#13;");
            break;
        case '\t':
            out.append("&#9;");
            break;
        default:
            out.append(c);
        }
    }
}

} // namespace Xml
