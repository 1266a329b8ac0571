/*
 * Works out how a document from outside is encoded, decodes it to UTF-8 piece by piece, and counts
 * its markup before the parser reads it. The encoding comes from the document's first bytes (a
 * byte-order mark, or the first characters of a declaration) and from the encoding its declaration
 * names. sourceEncoding refuses a document where the two disagree. DocumentFront::begin takes the
 * head and picks a decoder and the mark bytes to skip. Each later next() drops those bytes,
 * converts through ToUtf8, and passes the UTF-8 to MarkupCount::scan, whose state carries across
 * pieces. It throws XmlException on bytes that cannot be decoded or on a passed bound.
 */
#include "model/xml/XmlInput.h"

#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <libxml/xmlerror.h>

namespace XmlLibrary {

namespace {

// Where a byte-order mark or the first characters of `<?xml` show the form.
enum class Form { Bytes, Utf8Mark, Utf16LE, Utf16BE, Ucs4LE, Ucs4BE, Ebcdic };

// What sourceEncoding settles for DocumentFront: the decoder to hand ToUtf8, and how many leading
// bytes to drop before the text.
struct SourceEncoding {
    QByteArray decoder; // iconv's name for it; empty: UTF-8, read as it is
    int mark = 0;       // bytes of the byte-order mark, passed over
};

// Marked noreturn, so callers such as the contradiction lambda need no value after calling it.
[[noreturn]] void refuseEncoding(int number, const QString &message) {
    throw XmlException({.number = number, .message = message});
}

Form formOf(QByteArrayView head, int &mark) {
    // Past the end this gives 0x100, which equals no byte, so a head shorter than a pattern never
    // matches it.
    const auto at = [&](qsizetype i) { return i < head.size() ? uchar(head[i]) : 0x100u; };
    const auto starts = [&](std::initializer_list<unsigned> bytes) {
        qsizetype i = 0;
        for (const unsigned b : bytes)
            if (at(i++) != b)
                return false;
        return true;
    };
    mark = 0;
    // The four-byte patterns are tried before the two-byte marks they begin with. FF FE 00 00 must
    // give Ucs4LE with mark 4, not Utf16LE with mark 2.
    if (starts({0x00, 0x00, 0xFE, 0xFF}))
        return mark = 4, Form::Ucs4BE;
    if (starts({0xFF, 0xFE, 0x00, 0x00}))
        return mark = 4, Form::Ucs4LE;
    // With no mark, these patterns are the first characters of a declaration in that unit width
    // and byte order, so mark stays 0.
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

} // namespace

// Decodes to UTF-8 as pieces of the text come; a character cut between two
// pieces is finished with the next.
class ToUtf8 {
public:
    // `offset`: where in the file the first piece begins.
    explicit ToUtf8(const QByteArray &from, qint64 offset = 0)
        : m_name(from)
        , m_cd(iconv_open("UTF-8", from.constData()))
        , m_offset(offset) {}
    // Closes the descriptor only when iconv_open succeeded.
    ~ToUtf8() {
        if (valid())
            iconv_close(m_cd);
    }
    // A copy would close the same iconv descriptor twice.
    ToUtf8(const ToUtf8 &) = delete;
    ToUtf8 &operator=(const ToUtf8 &) = delete;

    // iconv_open gives iconv_t(-1) when it knows no conversion from the name.
    bool valid() const { return m_cd != iconv_t(-1); }

    // Appends the UTF-8 of `in` to `out`; throws at bytes that are no
    // character of the encoding.
    void convert(QByteArrayView in, QByteArray &out, bool last) {
        // A character left unfinished by the last piece is put before this one, and `in` is
        // pointed at the joined bytes.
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
            // Makes room for twice the remaining input plus 64 bytes. If iconv still runs out, it
            // stops with E2BIG and the loop grows `out` again from where it stopped.
            out.resize(used + qsizetype(left) * 2 + 64);
            char *to = out.data() + used;
            size_t room = size_t(out.size() - used);
            const size_t done = iconv(m_cd, &from, &left, &to, &room);
            // Read at once, before resize can change errno.
            const int error = errno;
            // Drops the unused room, so `out` ends at the last byte written.
            out.resize(to - out.constData());
            if (done != size_t(-1) || error == E2BIG)
                continue;
            const qint64 at = m_offset + (from - in.data());
            // EINVAL means the input ends inside a character. Take a 5-byte UTF-16LE piece: 4
            // bytes convert, 1 byte is kept, and m_offset advances by 4. The next piece's offset
            // then starts at the kept byte.
            if (error == EINVAL && !last) {
                m_pending = QByteArray(from, qsizetype(left));
                m_offset += in.size() - qsizetype(left);
                return;
            }
            // Reached on a byte that is no character, or on a character still cut in the last
            // piece. The offset counts from the start of the file.
            refuseEncoding(XML_ERR_INVALID_ENCODING,
                           QStringLiteral("The file's bytes at byte %1 are no characters of %2")
                               .arg(at)
                               .arg(QString::fromLatin1(m_name)));
        }
        // The whole of `in` is counted, including any pending bytes put before it, since m_offset
        // already stood at them.
        m_offset += in.size();
    }

private:
    QByteArray m_name;
    iconv_t m_cd;
    // The bytes of a character cut at the end of the last piece.
    QByteArray m_pending;
    // Begins at the mark's length (see DocumentFront::begin), so reported offsets are the file's
    // own.
    qint64 m_offset; // of the piece being converted
};

namespace {

// The encoding named in the XML declaration at the start of `head`, read
// in the form its first bytes show; empty when it names none.
QByteArray declaredEncoding(QByteArrayView head, Form form, int mark) {
    head = head.sliced(mark);
    QByteArray ascii;
    // Only the first 1024 bytes are looked at; a declaration must stand at the very start.
    const qsizetype first = std::min<qsizetype>(head.size(), 1024);
    if (form == Form::Ebcdic) {
        // Letters, digits and the marks of a declaration are the same in
        // every EBCDIC code page.
        QByteArray text;
        // Decoded as not-last, so a character cut at the 1024-byte edge is held back rather than
        // refused. A throw keeps whatever was decoded before the bad byte.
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
        // A unit cut at the end is dropped by the loop's bound.
        for (qsizetype i = 0; i + unit <= first; i += unit) {
            // Each unit becomes its low byte when that byte is below 0x80 and the others are zero,
            // else '?'. For example, big-endian 00 3C gives head[1], with head[0] checked for
            // zero.
            const uchar c = uchar(head[big ? i + unit - 1 : i]);
            bool ascii7 = c < 0x80;
            for (int k = 1; k < unit; ++k)
                ascii7 = ascii7 && head[big ? i + unit - 1 - k : i + k] == 0;
            ascii.append(ascii7 ? char(c) : '?');
        }
    }
    // The declaration must open the text. [^?]*? keeps the search before the declaration's `?`.
    // The name must start with a letter and be closed by the same quote it opened with.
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
    // Names are compared in upper case, so "utf-8" and "UTF-8" match.
    const QByteArray name = declared.toUpper();
    const bool utf8 = name == "UTF-8" || name == "UTF8";
    const bool utf16 = name == "UTF-16" || name == "UTF16" || name == "UTF-16LE" || name == "UTF-16BE" ||
                       name == "UCS-2" || name == "ISO-10646-UCS-2";
    const bool ucs4 = name == "UCS-4" || name == "UCS4" || name == "ISO-10646-UCS-4" || name == "UTF-32" ||
                      name == "UTF32" || name == "UTF-32LE" || name == "UTF-32BE" || name == "UCS-4LE" ||
                      name == "UCS-4BE";
    // The message names the mark when there is one, otherwise the form the first bytes show.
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
        // A declaration naming another family, or the opposite byte order, is refused. For
        // example, UTF-16LE bytes declared "UTF-16BE" are refused, while "UTF-16" or no
        // declaration is accepted.
        if (!declared.isEmpty() && (!named || name.endsWith(little ? "BE" : "LE")))
            contradiction(shown +
                          (little ? QStringLiteral(" (little-endian)") : QStringLiteral(" (big-endian)")));
        // The decoder name always carries the byte order the first bytes showed. These forms
        // return here without the check below.
        read.decoder = decoder + (little ? "LE" : "BE");
        return read;
    };
    switch (form) {
    case Form::Utf8Mark:
        // A UTF-8 mark needs no decoder; only its three bytes are skipped.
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
        // An EBCDIC document without a declaration is read as IBM037; one that declares a code
        // page is read in that page.
        read.decoder = declared.isEmpty() ? QByteArrayLiteral("IBM037") : declared;
        break;
    case Form::Bytes:
        // Single-byte text cannot be in an encoding of wider units.
        if (utf16 || ucs4)
            refuseEncoding(XML_ERR_INVALID_ENCODING,
                           QStringLiteral("The file's declaration says %1, but the file is written in "
                                          "single bytes")
                               .arg(QString::fromLatin1(declared)));
        // With no declaration, or a UTF-8 one, the bytes go to the parser as they are.
        if (declared.isEmpty() || utf8)
            return read;
        read.decoder = declared;
        break;
    }
    // A throwaway converter only checks that iconv knows the declared name.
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

} // namespace

bool MarkupCount::scan(QByteArrayView text) {
    const char *at = text.data();
    const char *const end = at + text.size();
    // m_state persists between calls, so a tag, comment or value cut between pieces is continued
    // in the next one.
    while (at < end) {
        // Most of a large file is text and attribute values: passed over
        // to the next mark that ends them.
        if (m_state == State::Text || m_state == State::Value) {
            // In text the next '<' ends the run, and in a value the quote that opened it. Line
            // ends in between are counted in bulk.
            const char *found =
                static_cast<const char *>(std::memchr(at, m_state == State::Text ? '<' : m_quote, end - at));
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
        // Stops at the first bound passed; the rest of the piece is not scanned.
        if (m_refusal)
            return false;
    }
    return true;
}

qint64 MarkupCount::lineEnds(const char *from, const char *to) {
    constexpr quint64 ones = 0x0101010101010101u;
    constexpr quint64 low = 0x7F7F7F7F7F7F7F7Fu;
    qint64 count = 0;
    for (; to - from >= 8; from += 8) {
        quint64 word;
        // memcpy reads eight bytes whatever their alignment.
        std::memcpy(&word, from, 8);
        word ^= ones * '\n';
        // The bytes of line ends are now zero: the top bit of each is set
        // in this, and no other; the sum of the bytes counts them.
        const quint64 ends = ~(((word & low) + low) | word | low) >> 7;
        // Each line-end byte is now 1 and every other byte 0. Multiplying by `ones` sums all eight
        // into the top byte, at most 8. Two line ends give 2.
        count += qint64((ends * ones) >> 56);
    }
    // The last bytes, fewer than eight, are counted one by one.
    return count + std::count(from, to, '\n');
}

void MarkupCount::step(char c) {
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
            // A new start tag: its counts start from zero. The character is fed again so it
            // becomes the first of the name.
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
        // The character that ends the name is fed again, so Tag sees a '/', '>' or quote.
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
            // An attribute is counted when its value opens, with the name read before it.
            countAttribute();
        } else if (!blank(c) && c != '=') {
            m_slash = false;
            // The first name character after a value, or after the tag name, starts a new
            // attribute name.
            if (m_attributeDone) {
                m_attribute.clear();
                m_attributeLength = 0;
                m_attributeDone = false;
            }
            // Six bytes are enough to tell "xmlns" or "xmlns:"; the full length is still counted.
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
            // Closing the element whose start tag declared namespaces takes those declarations out
            // of force.
            if (!m_inForce.isEmpty() && m_inForce.last().depth == m_depth)
                m_namespacesInForce -= m_inForce.takeLast().count;
            // Kept at zero or above when end tags outnumber start tags.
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
            // The unmatched character is fed again as a declaration's, so a '>', '[' or quote
            // there counts.
            m_state = State::Declaration;
            step(c);
        }
        break;
    case State::Comment:
        // Ends at '>' after two or more dashes in a row; back() returns to the subset when inside
        // it.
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
        // m_dashes counts ']' here: "]]>" ends the section.
        if (c == '>' && m_dashes >= 2)
            m_state = State::Text;
        m_dashes = c == ']' ? m_dashes + 1 : 0;
        break;
    case State::Declaration:
        // Quoted values are passed over whole, so a '>' or '[' inside them ends nothing.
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

void MarkupCount::countAttribute() {
    // Exactly "xmlns" (length 5) or a name starting "xmlns:" is a declaration. "xmlns:a" counts,
    // "xmlnsx" does not.
    const bool declaration = m_attribute.startsWith("xmlns") &&
                             (m_attributeLength == 5 || (m_attribute.size() == 6 && m_attribute[5] == ':'));
    m_namespaces += declaration ? 1 : 0;
    // Both bounds are checked at each attribute, so refusal comes at the first one past them. The
    // in-force bound includes this tag's own declarations.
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

void MarkupCount::endStartTag() {
    m_state = State::Text;
    // An empty element opens no level, and its declarations never enter m_inForce.
    if (m_slash)
        return;
    ++m_depth;
    if (m_namespaces > 0) {
        m_inForce.append({.depth = m_depth, .count = m_namespaces});
        m_namespacesInForce += m_namespaces;
    }
}

void MarkupCount::refuse(const QString &message) {
    // The line is the one the scan has reached when the bound is passed.
    m_refusal = XmlError{.number = XML_ERR_USER_STOP,
                         .message = message,
                         .line = int(m_line),
                         .node = QString::fromUtf8(m_name)};
}

DocumentFront::DocumentFront() = default;
DocumentFront::~DocumentFront() = default;

// Called before any next(). With `utf8` set, nothing is skipped or decoded, and any mark goes to
// the parser.
void DocumentFront::begin(QByteArrayView head, bool utf8) {
    if (utf8)
        return;
    const SourceEncoding encoding = sourceEncoding(head);
    // The mark is skipped even when pieces are shorter than it, since next() subtracts what it
    // drops.
    m_skip = encoding.mark;
    if (!encoding.decoder.isEmpty())
        m_decoder = std::make_unique<ToUtf8>(encoding.decoder, encoding.mark);
}

QByteArrayView DocumentFront::next(QByteArrayView piece, bool last) {
    // Drops whatever part of the mark is still due at the start of this piece.
    const qsizetype skipped = std::min(m_skip, piece.size());
    piece = piece.sliced(skipped);
    m_skip -= skipped;
    QByteArrayView utf8 = piece;
    if (m_decoder) {
        // The buffer is reused for each piece, so a view of it is good only until the next call.
        m_decoded.resize(0);
        m_decoder->convert(piece, m_decoded, last);
        utf8 = m_decoded;
    }
    // Counting comes before the parser gets the piece, so text past a bound is never returned.
    if (!m_count.scan(utf8))
        throw XmlException(*m_count.refusal());
    return utf8;
}

} // namespace XmlLibrary
