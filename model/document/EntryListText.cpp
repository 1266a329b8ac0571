// Reading a stored character document straight into its entry list, for a
// save that takes in another window's newer document: a tree of the whole
// document, walked for its entries, costs many times what the save writes.
//
// The reader takes only what it can vouch reads as libxml2 reads it
// (EntryList::fromCharacter of the text parsed with whitespace kept): plain
// XML such as the program writes, with comments, CDATA sections and the
// predefined and character references. Whatever else it meets (a document
// type, namespaces, processing instructions, names beyond ASCII, a carriage
// return, a character XML cannot hold, anything not well-formed, anything
// near libxml2's limits) it leaves to the parser, which reads it, or
// refuses it with its own message.

#include "model/document/EntryList.h"

#include <QVarLengthArray>
#include <array>
#include <vector>

namespace {

using Char = char16_t;

// The text holds something this reader leaves to the parser.
struct LeftToParser {};

[[noreturn]] void leave() {
    throw LeftToParser{};
}

// Well within libxml2's limits on stored text: its UTF-8 stays under the
// length limit however wide the characters, and no depth, name or number
// of attributes comes near the library's bounds.
constexpr qsizetype MostChars = Xml::MaxStoredBytes / 3;
constexpr qsizetype MostDepth = 200;
constexpr qsizetype MostNameLength = 1000;
constexpr qsizetype MostAttributes = 64;

bool isSpace(Char c) {
    return c == u' ' || c == u'\n' || c == u'\t';
}

// What an ASCII character may be in the markup this reader takes.
enum CharClass : quint8 {
    NameStart = 1, // a letter or "_"
    NameChar = 2,  // those, a digit, "-" or "."
    InValue = 4,   // ends or changes an attribute's value: a quote, "<", "&", a tab, a line end
    InText = 8,    // ends or changes text: "<", "&", ">"
    // A character below a space other than a tab or a line end: one XML
    // cannot hold, which the parser gets replaced, or a carriage return,
    // which it joins with a line end after it into one line end.
    Control = 16,
};

constexpr std::array<quint8, 128> CharClasses = [] {
    std::array<quint8, 128> classes{};
    for (int c = 0; c < 128; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        classes[c] = (letter ? NameStart | NameChar : 0) |
                     ((c >= '0' && c <= '9') || c == '-' || c == '.' ? NameChar : 0);
    }
    for (const char c : {'"', '\'', '<', '&', '\t', '\n'})
        classes[uchar(c)] |= InValue;
    for (const char c : {'<', '&', '>'})
        classes[uchar(c)] |= InText;
    for (int c = 0; c < 0x20; ++c)
        if (c != '\t' && c != '\n')
            classes[c] |= Control | InValue | InText;
    return classes;
}();

bool is(Char c, CharClass what) {
    return c < 128 && (CharClasses[c] & what);
}

// Past a character beyond ASCII at `at`: a surrogate pair is one
// character; a lone surrogate and U+FFFE and U+FFFF are none that XML can
// hold.
void passWide(const Char *&at, const Char *end) {
    const Char c = *at;
    if (c < 0xD800 || (c >= 0xE000 && c < 0xFFFE))
        return;
    if (c < 0xDC00 && at + 1 < end && at[1] >= 0xDC00 && at[1] < 0xE000) {
        ++at;
        return;
    }
    leave();
}

// Leaves a run of characters that XML cannot hold, or with a carriage return, to the parser.
void checkCharacters(const Char *at, const Char *end) {
    for (; at < end; ++at) {
        if (*at >= 128)
            passWide(at, end);
        else if (CharClasses[*at] & Control)
            leave();
    }
}

bool isNameStart(Char c) {
    return is(c, NameStart);
}

bool isNameChar(Char c) {
    return is(c, NameChar);
}

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool same(QStringView a, QStringView b) {
    const qsizetype size = a.size();
    if (size != b.size())
        return false;
    // Names and most values are short: a plain loop is quicker than a call.
    if (size > 16)
        return std::equal(a.utf16(), a.utf16() + size, b.utf16());
    for (qsizetype i = 0; i < size; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Whether `text` is "y" or "Y", as a flag is set.
bool isYes(QStringView text) {
    return text.size() == 1 && (text[0] == u'y' || text[0] == u'Y');
}

void appendChar(QString &out, char32_t c) {
    if (c > 0xFFFF) {
        out += QChar::highSurrogate(c);
        out += QChar::lowSurrogate(c);
    } else {
        out += QChar(Char(c));
    }
}

// The attributes an entry is read from.
enum Known { Name, Renamed, Type, Renamable, Repeatable, Symbol, QuickEdit, Summary, KnownCount };

constexpr QStringView KnownNames[KnownCount] = {u"name",       u"renamed", u"type",      u"renamable",
                                                u"repeatable", u"symbol",  u"quickedit", u"c_summary"};

int knownAttribute(QStringView name) {
    for (int k = 0; k < KnownCount; ++k)
        if (name.size() == KnownNames[k].size() && name[0] == KnownNames[k][0] && same(name, KnownNames[k]))
            return k;
    return -1;
}

class PlainReader {
public:
    // `like`: rows the text likely repeats, whose texts are taken where
    // they are the same at the same row, so that the two lists share them.
    PlainReader(QStringView text, const EntryList *like)
        : m_at(text.utf16())
        , m_end(text.utf16() + text.size())
        , m_like(like) {}

    // The rows of "//datablock" in document order: each block's start row,
    // the entries of its own "data" children, its end row. A block within
    // a block is left to the parser.
    QList<EntryRow> read();
    // Whether a "data" element was read that is no entry row, or one
    // without a name.
    bool readOtherData() const { return m_otherData; }
    // The "data" element at `at`, a child of the block `block`, read as
    // read() reads it; `like`: the row it likely repeats. It leaves an
    // element without a name, or with an element among its children.
    EntryRow entryElement(const Char *at, const QString &block, const EntryRow *like);
    // Where the reader stands.
    const Char *position() const { return m_at; }

private:
    // An element open at the reader's place.
    struct Open {
        QStringView name;
        bool block; // a datablock
    };

    bool startsWith(QStringView s) const {
        return m_end - m_at >= s.size() && std::equal(s.utf16(), s.utf16() + s.size(), m_at);
    }
    void skipSpace() {
        while (m_at < m_end && isSpace(*m_at))
            ++m_at;
    }
    // On to the next character of the class `stops`, or the end.
    void passTo(CharClass stops) {
        for (; m_at < m_end; ++m_at) {
            if (*m_at >= 128)
                passWide(m_at, m_end);
            else if (CharClasses[*m_at] & stops)
                return;
        }
    }
    void expect(Char c) {
        if (m_at == m_end || *m_at != c)
            leave();
        ++m_at;
    }

    QStringView name();
    char32_t reference();
    QStringView attributeValue(Char quote, QString &decoded);
    bool startTag(QStringView &elementName);
    QStringView comment();
    QStringView cdata();
    QStringView endTag();
    QString commentOrCdata(bool wanted);
    QString text(bool wanted, const QString *like = nullptr);
    void misc();
    EntryRow entryRow(const QString &block, const EntryRow *was);
    // The row of `like` at `index`, when there is one.
    const EntryRow *likeRow(qsizetype index) const {
        return m_like && index < m_like->size() ? &m_like->at(int(index)) : nullptr;
    }
    // `value` as a text: `like` itself when it is the same.
    static QString textLike(QStringView value, const QString *like) {
        if (value.isNull())
            return {};
        return like && same(*like, value) ? *like : value.toString();
    }

    // A text that repeats from entry to entry (a type, a symbol) is held once.
    static QString shared(QStringView value, QString &last) {
        if (value.isNull())
            return {};
        if (last.isNull() || !same(last, value))
            last = value.toString();
        return last;
    }
    static QString textOf(QStringView value) { return value.isNull() ? QString() : value.toString(); }

    const Char *m_at;
    const Char *const m_end;
    const EntryList *m_like;
    // The start tag read last: its attributes' names, and the values of
    // those an entry is read from (null when absent).
    QVarLengthArray<QStringView, 16> m_names;
    QStringView m_known[KnownCount];
    // Values with references, decoded: a buffer for each attribute of an
    // element, reused from element to element.
    std::vector<QString> m_decoded;
    QString m_lastName;
    QString m_lastType;
    QString m_lastSymbol;
    bool m_otherData = false;
};

QStringView PlainReader::name() {
    const Char *from = m_at;
    if (m_at == m_end || !isNameStart(*m_at))
        leave();
    while (m_at < m_end && isNameChar(*m_at))
        ++m_at;
    const qsizetype size = m_at - from;
    // Names that begin with "xml" ("xmlns" declares a namespace) are XML's.
    if (size > MostNameLength ||
        (size >= 3 && (from[0] | 0x20) == u'x' && (from[1] | 0x20) == u'm' && (from[2] | 0x20) == u'l'))
        leave();
    return QStringView(from, size);
}

// At "&": the character the reference stands for.
char32_t PlainReader::reference() {
    ++m_at;
    if (m_at < m_end && *m_at == u'#') {
        ++m_at;
        const bool hex = m_at < m_end && *m_at == u'x';
        if (hex)
            ++m_at;
        char32_t c = 0;
        int digits = 0;
        for (; m_at < m_end && *m_at != u';'; ++m_at, ++digits) {
            const Char d = *m_at;
            int value = -1;
            if (d >= u'0' && d <= u'9')
                value = d - u'0';
            else if (hex && d >= u'a' && d <= u'f')
                value = d - u'a' + 10;
            else if (hex && d >= u'A' && d <= u'F')
                value = d - u'A' + 10;
            if (value < 0 || digits >= 7)
                leave();
            c = c * (hex ? 16 : 10) + char32_t(value);
        }
        expect(u';');
        if (digits == 0 || !isXmlChar(c))
            leave();
        return c;
    }
    static constexpr struct {
        QStringView name;
        Char c;
    } Predefined[] = {{u"lt;", u'<'}, {u"gt;", u'>'}, {u"amp;", u'&'}, {u"quot;", u'"'}, {u"apos;", u'\''}};
    for (const auto &entity : Predefined)
        if (startsWith(entity.name)) {
            m_at += entity.name.size();
            return entity.c;
        }
    leave();
}

// After the opening quote: the value, with its references resolved into
// `decoded` and its white space characters read as spaces, as libxml2
// normalises an attribute's value.
QStringView PlainReader::attributeValue(Char quote, QString &decoded) {
    const Char *from = m_at;
    bool plain = true;
    for (;; ++m_at) {
        passTo(InValue);
        if (m_at == m_end)
            leave();
        const Char c = *m_at;
        if (c == quote)
            break;
        if (c == u'<' || (CharClasses[c] & Control))
            leave();
        plain = plain && (c == u'"' || c == u'\'');
    }
    const Char *to = m_at++;
    if (plain)
        return QStringView(from, to);
    const Char *after = m_at;
    decoded.resize(0);
    for (m_at = from; m_at < to;) {
        if (*m_at == u'&') {
            appendChar(decoded, reference());
            if (m_at > to)
                leave();
            continue;
        }
        decoded += QChar(isSpace(*m_at) ? u' ' : *m_at);
        ++m_at;
    }
    m_at = after;
    return decoded;
}

// After "<": the element's name and attributes; whether it closed itself.
bool PlainReader::startTag(QStringView &elementName) {
    elementName = name();
    m_names.clear();
    std::fill(std::begin(m_known), std::end(m_known), QStringView());
    for (;;) {
        const Char *before = m_at;
        skipSpace();
        if (m_at == m_end)
            leave();
        if (*m_at == u'>') {
            ++m_at;
            return false;
        }
        if (*m_at == u'/') {
            ++m_at;
            expect(u'>');
            return true;
        }
        // Attributes stand apart, by white space.
        if (m_at == before)
            leave();
        const QStringView attributeName = name();
        for (const QStringView &earlier : m_names)
            if (same(earlier, attributeName))
                leave();
        skipSpace();
        expect(u'=');
        skipSpace();
        if (m_at == m_end || (*m_at != u'"' && *m_at != u'\''))
            leave();
        const Char quote = *m_at++;
        if (m_names.size() >= MostAttributes)
            leave();
        if (size_t(m_names.size()) >= m_decoded.size())
            m_decoded.resize(m_names.size() + 1);
        const QStringView value = attributeValue(quote, m_decoded[m_names.size()]);
        m_names.append(attributeName);
        if (const int known = knownAttribute(attributeName); known >= 0)
            // Not null: a value present reads as present, also when empty.
            m_known[known] = value.isNull() ? QStringView(u"") : value;
    }
}

// After "<!--": the comment's text.
QStringView PlainReader::comment() {
    for (const Char *from = m_at; m_end - m_at >= 3; ++m_at)
        if (m_at[0] == u'-' && m_at[1] == u'-') {
            if (m_at[2] != u'>')
                leave(); // "--" within a comment
            checkCharacters(from, m_at);
            const QStringView body(from, m_at);
            m_at += 3;
            return body;
        }
    leave();
}

// After "<![CDATA[": the section's text.
QStringView PlainReader::cdata() {
    const QStringView rest(m_at, m_end);
    const qsizetype end = rest.indexOf(u"]]>");
    if (end < 0)
        leave();
    checkCharacters(m_at, m_at + end);
    m_at += end + 3;
    return rest.first(end);
}

// The text up to the next markup; its references resolved when `wanted`.
QString PlainReader::text(bool wanted, const QString *like) {
    const Char *from = m_at;
    bool plain = true;
    for (;; ++m_at) {
        passTo(InText);
        if (m_at == m_end)
            break;
        const Char c = *m_at;
        if (c == u'<')
            break;
        if (CharClasses[c] & Control)
            leave();
        if (c == u'&')
            plain = false;
        else if (m_at - from >= 2 && m_at[-1] == u']' && m_at[-2] == u']')
            leave(); // "]]>" outside a CDATA section
    }
    const Char *to = m_at;
    if (plain)
        return wanted ? textLike(QStringView(from, to), like) : QString();
    QString out;
    if (wanted)
        out.reserve(to - from);
    for (m_at = from; m_at < to;) {
        if (*m_at == u'&') {
            const char32_t c = reference();
            if (m_at > to)
                leave();
            if (wanted)
                appendChar(out, c);
            continue;
        }
        if (wanted)
            out += QChar(*m_at);
        ++m_at;
    }
    return out;
}

// At "</": the name of the element the end tag closes.
QStringView PlainReader::endTag() {
    m_at += 2;
    const QStringView closed = name();
    skipSpace();
    expect(u'>');
    return closed;
}

// At "<!": a comment, or CDATA sections that follow each other, which are
// one node; its text when `wanted`.
QString PlainReader::commentOrCdata(bool wanted) {
    if (startsWith(u"<!--")) {
        m_at += 4;
        const QStringView body = comment();
        return wanted ? body.toString() : QString();
    }
    if (!startsWith(u"<![CDATA["))
        leave();
    m_at += 9;
    const QStringView first = cdata();
    if (!wanted)
        return {};
    QString body = first.toString();
    while (startsWith(u"<![CDATA[")) {
        m_at += 9;
        body += cdata();
    }
    return body;
}

// White space and comments, before and after the root element.
void PlainReader::misc() {
    for (;;) {
        skipSpace();
        if (!startsWith(u"<!--"))
            return;
        m_at += 4;
        comment();
    }
}

EntryRow PlainReader::entryRow(const QString &block, const EntryRow *was) {
    EntryRow row;
    // The instances of an entry mostly follow each other: they share their name.
    const QStringView name = m_known[Name];
    row.name = was && !name.isNull() && same(was->name, name) ? was->name : shared(name, m_lastName);
    row.label = row.name;
    if (!m_known[Renamed].isEmpty())
        row.label = textLike(m_known[Renamed], was ? &was->label : nullptr);
    row.type = shared(m_known[Type], m_lastType);
    row.renamable = isYes(m_known[Renamable]);
    row.repeatable = isYes(m_known[Repeatable]);
    row.symbol = shared(m_known[Symbol], m_lastSymbol);
    row.block = block;
    row.quickEdit = isYes(m_known[QuickEdit]);
    row.summary = isYes(m_known[Summary]);
    return row;
}

QList<EntryRow> PlainReader::read() {
    // Only the declarations that the program and libxml2 write.
    for (const QStringView declaration : {QStringView(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
                                          QStringView(u"<?xml version=\"1.0\"?>")})
        if (startsWith(declaration)) {
            m_at += declaration.size();
            break;
        }
    misc();

    QList<EntryRow> rows;
    // A list the text likely repeats has about its rows.
    rows.reserve(std::max<qsizetype>((m_end - m_at) / 64, m_like ? m_like->size() : 0) + 16);
    EntryRow start;
    start.kind = EntryRow::BlockStart;
    EntryRow end;
    end.kind = EntryRow::BlockEnd;
    QVarLengthArray<Open, 32> open;
    // The depth of the open block, and its name.
    qsizetype blockDepth = -1;
    QString block;
    // The row of an entry read up to its first child, which holds its value.
    qsizetype pending = -1;
    const auto settle = [&](QString value) {
        rows[pending].value = std::move(value);
        pending = -1;
    };
    do {
        if (m_at == m_end)
            leave();
        if (*m_at != u'<') {
            if (open.isEmpty())
                leave(); // text outside the root element
            const EntryRow *was = pending >= 0 ? likeRow(pending) : nullptr;
            QString read = text(pending >= 0, was ? &was->value : nullptr);
            if (pending >= 0)
                settle(std::move(read));
            continue;
        }
        const Char next = m_at + 1 < m_end ? m_at[1] : 0;
        if (next == u'/') {
            const QStringView closed = endTag();
            if (open.isEmpty() || !same(closed, open.last().name))
                leave();
            if (open.last().block) {
                rows.append(end);
                blockDepth = -1;
            }
            open.removeLast();
            if (pending >= 0)
                settle(QString()); // an entry without children
            continue;
        }
        if (next == u'!') {
            if (open.isEmpty())
                leave();
            QString body = commentOrCdata(pending >= 0);
            if (pending >= 0)
                settle(std::move(body));
            continue;
        }
        ++m_at;
        if (pending >= 0)
            settle(QString()); // an element is the entry's first child
        QStringView element;
        const bool closed = startTag(element);
        const bool isBlock = same(element, u"datablock");
        if (isBlock) {
            if (blockDepth >= 0)
                leave();
            block = textOf(m_known[Name]);
            start.label = block;
            rows.append(start);
            if (closed)
                rows.append(end);
        } else if (same(element, u"data")) {
            if (blockDepth >= 0 && blockDepth == open.size() - 1) {
                m_otherData = m_otherData || m_known[Name].isNull();
                rows.append(entryRow(block, likeRow(rows.size())));
                if (!closed)
                    pending = rows.size() - 1;
            } else {
                m_otherData = true;
            }
        }
        if (!closed) {
            if (open.size() >= MostDepth)
                leave();
            if (isBlock)
                blockDepth = open.size();
            open.append({.name = element, .block = isBlock});
        }
    } while (!open.isEmpty());
    misc();
    if (m_at != m_end)
        leave();
    return rows;
}

EntryRow PlainReader::entryElement(const Char *at, const QString &block, const EntryRow *like) {
    m_at = at;
    expect(u'<');
    QStringView element;
    const bool closed = startTag(element);
    if (!same(element, u"data") || m_known[Name].isNull())
        leave();
    EntryRow row = entryRow(block, like);
    if (closed)
        return row;
    // The value is the first child's, as read() takes it.
    bool first = true;
    for (;;) {
        if (m_at == m_end)
            leave();
        if (*m_at != u'<') {
            QString read = text(first, first && like ? &like->value : nullptr);
            if (first)
                row.value = std::move(read);
            first = false;
            continue;
        }
        const Char next = m_at + 1 < m_end ? m_at[1] : 0;
        if (next == u'/') {
            if (!same(endTag(), u"data"))
                leave();
            return row;
        }
        if (next != u'!')
            leave(); // a child element
        QString body = commentOrCdata(first);
        if (first)
            row.value = std::move(body);
        first = false;
    }
}

// The same in all but an entry's label and value.
bool sameShape(const EntryRow &a, const EntryRow &b) {
    return a.kind == b.kind && a.renamable == b.renamable && a.repeatable == b.repeatable &&
           a.quickEdit == b.quickEdit && a.summary == b.summary && a.name == b.name && a.type == b.type &&
           a.symbol == b.symbol && a.block == b.block;
}

// Whether `text` holds `piece` at `at`.
bool holds(QStringView text, qsizetype at, QStringView piece) {
    return at >= 0 && text.size() - at >= piece.size() &&
           std::equal(piece.utf16(), piece.utf16() + piece.size(), text.utf16() + at);
}

} // namespace

std::optional<EntryList> EntryList::fromPlainCharacterText(const QString &text, bool *everyData,
                                                           const EntryList *like) {
    if (text.size() > MostChars)
        return std::nullopt;
    EntryList list;
    try {
        PlainReader reader(text, like);
        list.setRows(reader.read());
        if (everyData)
            *everyData = !reader.readOtherData();
    } catch (const LeftToParser &) {
        return std::nullopt;
    }
    return list;
}

EntryList EntryList::fromCharacterText(const QString &text, bool *everyData, const EntryList *like) {
    if (everyData)
        *everyData = text.isEmpty();
    if (text.isEmpty())
        return {};
    if (std::optional<EntryList> read = fromPlainCharacterText(text, everyData, like))
        return std::move(*read);
    // Not told: the parser's tree is not walked for it.
    return fromCharacter(XmlDocument::parse(text, XmlDocument::KeepWhitespace));
}

std::optional<EntryList> EntryList::fromEditedText(const QString &text, const QString &base,
                                                   const EntryList &rows, const QVector<qsizetype> &spans) {
    if (text.size() > MostChars || base.isEmpty() || spans.size() != 2 * qsizetype(rows.size()))
        return std::nullopt;
    EntryList read = rows;
    // The text stands where the base does, `shift` characters on, up to
    // the base's `checked`.
    qsizetype checked = 0;
    qsizetype shift = 0;
    const QStringView was(base);
    const Char *const start = QStringView(text).utf16();
    try {
        PlainReader reader(text, nullptr);
        for (int r = 0; r < rows.size(); ++r) {
            const qsizetype from = spans[2 * r];
            const qsizetype to = spans[2 * r + 1];
            if (from < 0) {
                // A row of no element of its own: a block's, never an entry's.
                if (rows.at(r).isEntry())
                    return std::nullopt;
                continue;
            }
            // What lies between the elements is the same; an element the
            // same, character for character, reads the same. A "data"
            // element of the base holds no element, so its end tag ends
            // it in the text too.
            if (!holds(text, checked + shift, was.sliced(checked, from - checked)))
                return std::nullopt;
            checked = from;
            if (holds(text, from + shift, was.sliced(from, to - from))) {
                checked = to;
                continue;
            }
            const EntryRow &row = rows.at(r);
            const EntryRow now = reader.entryElement(start + from + shift, row.block, &row);
            if (!sameShape(now, row))
                return std::nullopt;
            read.setEntry(r, now.label, now.value);
            shift = (reader.position() - start) - to;
            checked = to;
        }
    } catch (const LeftToParser &) {
        return std::nullopt;
    }
    if (text.size() - shift != base.size() || !holds(text, checked + shift, was.sliced(checked)))
        return std::nullopt;
    return read;
}
