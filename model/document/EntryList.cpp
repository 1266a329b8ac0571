/*
 * Turns a character document or a game system definition into a flat list of rows and writes that
 * list back as document text. Each data block becomes a BlockStart row, one row per data element,
 * and a BlockEnd row. Rows are kept in fixed-size chunks, so that copies of a list can be compared
 * chunk by chunk. Writing records, for each entry, where its element starts and ends in the text.
 * SavedDocument uses those spans to rewrite only the elements whose label or value changed and to
 * copy the rest of the old text. Any append or rebuild of a list drops the cached instance rows.
 */
#include "model/document/EntryList.h"

#include "model/document/EntryLookups.h"
#include "model/store/CharacterDataStore.h"
#include "model/store/LibraryStores.h"

#include <algorithm>
#include <array>

namespace {

// Only a "y" attribute counts, in any case, so "Y" is set but "yes" or a missing attribute is not.
bool isFlagSet(const XmlNode &node, const QString &flag) {
    return node.attribute(flag).compare(QLatin1String("y"), Qt::CaseInsensitive) == 0;
}

// Document text written in place: room is made ahead, then each piece is
// copied in, without a call into the string class for every piece.
class TextWriter {
public:
    // Appends to `out`.
    explicit TextWriter(QString &out)
        : m_out(out)
        , m_written(out.size()) {}
    // Cuts `out` back to what was written, dropping the room `ensure` made ahead. Until the writer
    // is destroyed, `out` may end in unfilled characters.
    ~TextWriter() { m_out.resize(m_written); }
    TextWriter(const TextWriter &) = delete;
    TextWriter &operator=(const TextWriter &) = delete;

    // An offset into the whole of `out`, including any text it held before the writer was made, so
    // spans taken from it index `out` directly.
    qsizetype position() const { return m_written; }

    // Room for `size` more characters: what `out` has reserved first.
    void ensure(qsizetype size) {
        // The string's own size is the buffer, so room already made by an earlier `ensure` is
        // reused without growing.
        if (m_out.size() - m_written >= size)
            return;
        const qsizetype need = m_written + size;
        // Grows to the capacity when that is enough, else at least doubles. For example, an empty
        // string with no capacity that needs 10 grows to max(10, 256) = 256, which keeps many
        // small puts cheap.
        m_out.resize(need <= m_out.capacity() ? m_out.capacity() : std::max(need, 2 * m_out.size() + 256));
    }
    void put(QStringView text) {
        ensure(text.size());
        // Writes straight into the buffer past `m_written`, which is valid only because `ensure`
        // ran first.
        std::copy(text.utf16(), text.utf16() + text.size(), at());
        m_written += text.size();
    }
    // A literal, its length known without counting.
    template <size_t N> void put(const char16_t (&literal)[N]) { put(QStringView(literal, N - 1)); }
    // One character, with the same room check as a whole text.
    void put(char16_t c) {
        ensure(1);
        at()[0] = c;
        ++m_written;
    }
    // Text and attribute values escaped as the XML layer's serialiser
    // does; characters XML cannot hold are replaced first, as when set
    // into a tree.
    void putEscaped(QStringView text, bool attribute);
    // Writes ` name="value"`, with the value escaped as an attribute.
    void putAttribute(QStringView name, const QString &value) {
        put(u' ');
        put(name);
        put(u"=\"");
        putEscaped(value, true);
        put(u'"');
    }
    // An empty text still gives `<name></name>`, never a self-closed element.
    void putTextElement(QStringView name, const QString &text) {
        put(u'<');
        put(name);
        put(u'>');
        putEscaped(text, false);
        put(u"</");
        put(name);
        put(u'>');
    }

private:
    // The next free slot. It must be taken again after any `ensure`, because a resize may move the
    // buffer.
    char16_t *at() { return reinterpret_cast<char16_t *>(m_out.data()) + m_written; }
    void putEscapedRest(QStringView text, bool attribute);

    // Must outlive the writer; characters past `m_written` are scratch room.
    QString &m_out;
    qsizetype m_written;
};

// The ASCII characters a text or a value holds as they are.
constexpr std::array<bool, 128> PlainAscii = [] {
    // True for 0x20 to 0x7F except < > & and ", so control characters such as tab, newline and CR
    // always take the slower path.
    std::array<bool, 128> plain{};
    for (int c = 0x20; c < 128; ++c)
        plain[c] = c != '<' && c != '>' && c != '&' && c != '"';
    return plain;
}();

// The element of an entry row.
void writeEntryElement(TextWriter &writer, const EntryRow &row) {
    // Each put closes the previous attribute's quote before opening the next. The attributes come
    // in the same order that `writeDocument` sets them.
    writer.put(u"<data name=\"");
    writer.putEscaped(row.name, true);
    // The label is written only for renamable rows; any other row's label is its name and is not
    // stored.
    if (row.renamable) {
        writer.put(u"\" renamed=\"");
        writer.putEscaped(row.label, true);
        writer.put(u"\" renamable=\"y");
    }
    writer.put(u"\" type=\"");
    writer.putEscaped(row.type, true);
    writer.put(u'"');
    if (row.repeatable)
        writer.put(u" repeatable=\"y\"");
    if (!row.symbol.isEmpty()) {
        writer.put(u" symbol=\"");
        writer.putEscaped(row.symbol, true);
        writer.put(u'"');
    }
    if (row.quickEdit)
        writer.put(u" quickedit=\"y\"");
    if (row.summary)
        writer.put(u" c_summary=\"y\"");
    writer.put(u'>');
    writer.putEscaped(row.value, false);
    writer.put(u"</data>");
}

// Room is made only for the text as it stands. Escapes in the rest grow the buffer through the
// single puts.
void TextWriter::putEscaped(QStringView text, bool attribute) {
    ensure(text.size());
    const char16_t *from = text.utf16();
    const char16_t *const end = from + text.size();
    char16_t *to = at();
    // Most text is copied as it is, up to the first character that is not.
    for (; from < end; ++from, ++to) {
        const char16_t c = *from;
        // Stops at any ASCII character that needs escaping, at any UTF-16 surrogate (valid pairs
        // too), and at U+FFFE and U+FFFF. For example, "a<b" copies "a" and hands "<b" on, which
        // becomes "&lt;b".
        if (c < 128 ? !PlainAscii[c] : c >= 0xD800 && (c < 0xE000 || c >= 0xFFFE))
            break;
        *to = c;
    }
    // The fast loop moved only the local pointer, so the count is derived from it here.
    m_written = to - reinterpret_cast<char16_t *>(m_out.data());
    if (from < end)
        putEscapedRest(QStringView(from, end), attribute);
}

// The rest is cleaned as a whole before any escaping, so a replaced character is written as its
// replacement.
void TextWriter::putEscapedRest(QStringView text, bool attribute) {
    for (const QChar c : Xml::cleanText(text.toString())) {
        switch (c.unicode()) {
        case '<':
            put(u"&lt;");
            break;
        case '>':
            put(u"&gt;");
            break;
        case '&':
            put(u"&amp;");
            break;
        // CR is always a character reference, because XML parsers turn a literal CR into a
        // newline.
        case '\r':
            put(u"&#13;");
            break;
        case '"':
            put(attribute ? QStringView(u"&quot;") : QStringView(u"\""));
            break;
        case '\n':
            // In attribute values, newline and tab are written as references, because XML
            // attribute normalisation would read literal ones back as spaces. In element text they
            // stay literal.
            put(attribute ? QStringView(u"&#10;") : QStringView(u"\n"));
            break;
        case '\t':
            put(attribute ? QStringView(u"&#9;") : QStringView(u"\t"));
            break;
        default:
            put(c.unicode());
        }
    }
}

} // namespace

// Datablocks are taken at any depth, in document order, with their values and renamed labels.
EntryList EntryList::fromCharacter(const XmlDocument &character) {
    EntryList list;
    for (const XmlNode &block : character.xpath(QStringLiteral("//datablock")))
        list.appendBlock(block, true);
    return list;
}

// Only top-level datablocks of the definition are read. Its rows carry no value, and each label is
// the name.
EntryList EntryList::fromDefinition(const XmlDocument &definition) {
    EntryList list;
    for (const XmlNode &block : definition.xpath(QStringLiteral("/gsystem/datablock")))
        list.appendBlock(block, false);
    return list;
}

// A block with no data elements still yields its start and end rows. Each entry row gets the
// block's name in `block`.
void EntryList::appendBlock(const XmlNode &block, bool fromCharacter) {
    EntryRow start;
    start.kind = EntryRow::BlockStart;
    start.label = block.attribute(QStringLiteral("name"));
    append(start);
    // The block's own children only: one walk over the document in all.
    for (const XmlNode &data : block.childElements(QStringLiteral("data"))) {
        EntryRow row;
        row.name = data.attribute(QStringLiteral("name"));
        row.label = row.name;
        // An empty or missing `renamed` keeps the name as the label. The value is the first child
        // node's value, or empty when the element has none.
        if (fromCharacter) {
            const QString renamed = data.attribute(QStringLiteral("renamed"));
            if (!renamed.isEmpty())
                row.label = renamed;
            if (const XmlNode first = data.firstChild())
                row.value = first.value();
        }
        row.type = data.attribute(QStringLiteral("type"));
        row.renamable = isFlagSet(data, QStringLiteral("renamable"));
        row.repeatable = isFlagSet(data, QStringLiteral("repeatable"));
        row.symbol = data.attribute(QStringLiteral("symbol"));
        row.block = start.label;
        row.quickEdit = isFlagSet(data, QStringLiteral("quickedit"));
        row.summary = isFlagSet(data, QStringLiteral("c_summary"));
        append(std::move(row));
    }
    EntryRow end;
    end.kind = EntryRow::BlockEnd;
    append(std::move(end));
}

// A new chunk opens only when the size is a multiple of ChunkSize, so every chunk but the last is
// full. `changedEntries` turns a chunk position into a row from that rule.
void EntryList::append(EntryRow row) {
    m_instances.reset();
    if (m_size % ChunkSize == 0) {
        m_chunks.append(Chunk());
        m_chunks.last().reserve(ChunkSize);
    }
    m_chunks.last().append(std::move(row));
    ++m_size;
}

// Flattens the list and empties it. The structural edits below rebuild the whole list this way and
// then call `setRows`.
QVector<EntryRow> EntryList::takeRows() {
    m_instances.reset();
    QVector<EntryRow> rows;
    rows.reserve(m_size);
    for (const Chunk &chunk : std::as_const(m_chunks))
        rows.append(chunk);
    m_chunks.clear();
    m_size = 0;
    return rows;
}

void EntryList::setRows(QVector<EntryRow> rows) {
    m_chunks.clear();
    m_size = 0;
    m_instances.reset();
    // Rounds up: 2·ChunkSize + 1 rows reserve 3 chunks.
    m_chunks.reserve((rows.size() + ChunkSize - 1) / ChunkSize);
    for (EntryRow &row : rows)
        append(std::move(row));
}

// Block start and end rows are refused, like rows out of range.
bool EntryList::setEntry(int row, const QString &label, const QString &value) {
    if (row < 0 || row >= size() || !at(row).isEntry())
        return false;
    // Unchanged rows stay shared with the copy a save keeps.
    if (at(row).label == label && at(row).value == value)
        return true;
    // Reached only for a real change, so unchanged rows never go through `rowToChange`.
    EntryRow &changed = rowToChange(row);
    changed.label = label;
    changed.value = value;
    return true;
}

// True only when both lists hold the very same chunk array; lists with equal but separately built
// rows give false.
bool EntryList::sharesRowsWith(const EntryList &other) const {
    return m_chunks.constData() == other.m_chunks.constData() && m_size == other.m_size;
}

namespace {

// Copies of one text share it: most of a copied list is told alike without
// reading it. Names and labels are short: a plain loop compares them
// sooner than a call would.
bool sameText(const QString &a, const QString &b) {
    // Cheap tests come first: size, then the same storage, then the last character. For example,
    // "Skill 1" and "Skill 2" are told apart at the last character. The loop stops one short
    // because the last character was already compared.
    const qsizetype size = a.size();
    if (size != b.size())
        return false;
    const QChar *x = a.constData();
    const QChar *y = b.constData();
    if (x == y || size == 0)
        return true;
    // Names alike but for a number end differently: told at once.
    if (x[size - 1] != y[size - 1])
        return false;
    if (size > 16)
        return a == b;
    for (qsizetype i = 0; i < size - 1; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}

// Compares every field `appendBlock` sets except label and value.
bool sameBesidesLabelAndValue(const EntryRow &a, const EntryRow &b) {
    return a.kind == b.kind && a.renamable == b.renamable && a.repeatable == b.repeatable &&
           a.quickEdit == b.quickEdit && a.summary == b.summary && sameText(a.name, b.name) &&
           sameText(a.type, b.type) && sameText(a.symbol, b.symbol) && sameText(a.block, b.block);
}

// Block start and end rows are never instances, whatever their name.
bool isInstance(const EntryRow &row, const QString &name) {
    return row.isEntry() && sameText(row.name, name);
}

} // namespace

bool EntryList::sameRow(const EntryRow &a, const EntryRow &b) {
    return sameBesidesLabelAndValue(a, b) && sameText(a.label, b.label) && sameText(a.value, b.value);
}

// Gives nothing when the sizes differ, when any row differs beyond label and value, or when a
// block row's label differs. Otherwise it gives the changed entry rows in ascending order, empty
// when all are alike. Equal sizes give equal chunkings, so chunks pair up index by index.
std::optional<QList<int>> EntryList::changedEntries(const EntryList &other) const {
    if (size() != other.size())
        return std::nullopt;
    QList<int> changed;
    for (qsizetype c = 0; c < m_chunks.size(); ++c) {
        const Chunk &mine = m_chunks[c];
        const Chunk &theirs = other.m_chunks[c];
        // A chunk both share holds the same rows.
        if (mine.constData() == theirs.constData())
            continue;
        for (qsizetype i = 0; i < mine.size(); ++i) {
            const EntryRow &a = mine[i];
            const EntryRow &b = theirs[i];
            if (!sameBesidesLabelAndValue(a, b))
                return std::nullopt;
            if (sameText(a.label, b.label) && sameText(a.value, b.value))
                continue;
            if (!a.isEntry())
                return std::nullopt;
            changed.append(int(c * ChunkSize + i));
        }
    }
    return changed;
}

// -1 when the name has no entry.
int EntryList::lastInstance(const QString &name) const {
    const QList<int> rows = instanceRows(name);
    return rows.isEmpty() ? -1 : rows.last();
}

// The copy of the last instance goes right after it, with its label reset to the name and its
// value cleared. For example, with instances at rows 4 and 7 the new one is row 8. A name with no
// entry adds nothing and gives -1.
int EntryList::addInstance(const QString &name) {
    const int last = lastInstance(name);
    if (last < 0)
        return -1;
    EntryRow added = at(last);
    added.label = name;
    added.value.clear();
    QVector<EntryRow> rows = takeRows();
    rows.insert(last + 1, std::move(added));
    setRows(std::move(rows));
    return last + 1;
}

// Only entry rows can be removed; block rows are refused.
bool EntryList::removeEntry(int row) {
    if (row < 0 || row >= size() || !at(row).isEntry())
        return false;
    QVector<EntryRow> rows = takeRows();
    rows.removeAt(row);
    setRows(std::move(rows));
    return true;
}

// `to` must lie strictly between the start and end rows of `from`'s block. For example, with the
// block start at row 2 and the end at row 6, rows 3 to 5 are allowed. A block without an end row
// allows no move.
bool EntryList::canMove(int from, int to) const {
    if (from < 0 || from >= size() || !at(from).isEntry())
        return false;
    const int start = blockStart(from);
    int end = from + 1;
    while (end < size() && at(end).kind != EntryRow::BlockEnd)
        ++end;
    return start >= 0 && end < size() && start < to && to < end;
}

// Scans back from `row`, clamped to the last row, to the nearest block start, which may be `row`
// itself. -1 when there is none.
int EntryList::blockStart(int row) const {
    for (int r = std::min(row, size() - 1); r >= 0; --r)
        if (at(r).kind == EntryRow::BlockStart)
            return r;
    return -1;
}

// A binary search over the ascending instance rows. For a row that is not an instance, it gives
// the number of instances before it. `row` must be in range.
int EntryList::instanceIndex(int row) const {
    const QList<int> rows = instanceRows(at(row).name);
    return int(std::lower_bound(rows.cbegin(), rows.cend(), row) - rows.cbegin());
}

int EntryList::instanceCount(const QString &name) const {
    return int(instanceRows(name).size());
}

// -1 for an index beyond the instances.
int EntryList::instanceRow(const QString &name, int index) const {
    return instanceRows(name).value(index, -1);
}

// The cache holds one name only, so alternating between two names walks the list each time. Label
// and value edits keep it, since they move no instance.
QList<int> EntryList::instanceRows(const QString &name) const {
    if (m_instances && m_instances->name == name)
        return m_instances->rows;
    QList<int> rows;
    int r = 0;
    for (const Chunk &chunk : m_chunks)
        for (const EntryRow &row : chunk) {
            if (isInstance(row, name))
                rows.append(r);
            ++r;
        }
    m_instances = Instances{.name = name, .rows = rows};
    return rows;
}

// No block bounds are checked here; `canMove` tells which moves stay inside a block. Out-of-range
// or equal indices do nothing.
void EntryList::move(int from, int to) {
    if (from >= 0 && from < size() && to >= 0 && to < size() && from != to) {
        QVector<EntryRow> rows = takeRows();
        rows.move(from, to);
        setRows(std::move(rows));
    }
}

// Rows [0, from) of this list, then `other`'s [otherFrom, otherFrom + otherCount), then this
// list's rows from `from + count` on. The ranges are not checked. For example, from 3 with count 2
// and otherCount 1 gives one row fewer.
EntryList EntryList::spliced(int from, int count, const EntryList &other, int otherFrom,
                             int otherCount) const {
    EntryList out;
    for (int r = 0; r < from; ++r)
        out.append(at(r));
    for (int r = otherFrom; r < otherFrom + otherCount; ++r)
        out.append(other.at(r));
    for (int r = from + count; r < size(); ++r)
        out.append(at(r));
    return out;
}

// Rows before the first block start are skipped. A BlockEnd row does not end the block: entries
// after it go into the previous block, until the next block start.
void EntryList::writeDocument(XmlDocument &document, const CharacterHeading &heading) const {
    XmlNode root = document.appendElement(QStringLiteral("character"));
    for (const HeadingElement &text : HeadingElements)
        root.appendElement(text.element.toString()).appendText(heading.*text.text);

    const QString yes = QStringLiteral("y");
    XmlNode block;
    for (const EntryRow &row : *this) {
        if (row.kind == EntryRow::BlockStart) {
            block = root.appendElement(QStringLiteral("datablock"));
            block.setAttribute(QStringLiteral("name"), row.label);
            continue;
        }
        if (block.isNull() || !row.isEntry())
            continue;
        XmlNode data = block.appendElement(QStringLiteral("data"));
        data.setAttribute(QStringLiteral("name"), row.name);
        if (row.renamable) {
            data.setAttribute(QStringLiteral("renamed"), row.label);
            data.setAttribute(QStringLiteral("renamable"), yes);
        }
        data.setAttribute(QStringLiteral("type"), row.type);
        if (row.repeatable)
            data.setAttribute(QStringLiteral("repeatable"), yes);
        if (!row.symbol.isEmpty())
            data.setAttribute(QStringLiteral("symbol"), row.symbol);
        if (row.quickEdit)
            data.setAttribute(QStringLiteral("quickedit"), yes);
        if (row.summary)
            data.setAttribute(QStringLiteral("c_summary"), yes);
        data.appendText(row.value);
    }
}

// The reserve is a guess of 96 characters a row. Spans start at -1, and rows that get no element
// keep that value.
QString EntryList::documentText(const CharacterHeading &heading, QVector<qsizetype> *spans) const {
    QString out;
    out.reserve(256 + size() * 96);
    if (spans)
        spans->fill(-1, 2 * size());
    writeDocumentText(out, heading, spans);
    return out;
}

// Spans are taken from the writer's position, so they are offsets into `out` after any text it
// already held.
void EntryList::writeDocumentText(QString &out, const CharacterHeading &heading,
                                  QVector<qsizetype> *spans) const {
    TextWriter writer(out);
    writer.put(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<character>");
    for (const HeadingElement &text : HeadingElements)
        writer.putTextElement(text.element, heading.*text.text);

    // A block without entries is an empty element.
    bool inBlock = false;
    // The block's opening tag is left unclosed until its first entry writes '>', or until
    // `closeBlock` writes "/>".
    bool blockEmpty = false;
    auto closeBlock = [&] {
        if (inBlock)
            writer.put(blockEmpty ? QStringView(u"/>") : QStringView(u"</datablock>"));
    };
    for (int r = 0; r < size(); ++r) {
        const EntryRow &row = at(r);
        if (row.kind == EntryRow::BlockStart) {
            closeBlock();
            writer.put(u"<datablock");
            writer.putAttribute(u"name", row.label);
            inBlock = true;
            blockEmpty = true;
            continue;
        }
        if (!inBlock || !row.isEntry())
            continue;
        if (blockEmpty)
            writer.put(u'>');
        blockEmpty = false;
        if (spans)
            (*spans)[2 * r] = writer.position();
        writeEntryElement(writer, row);
        if (spans)
            (*spans)[2 * r + 1] = writer.position();
    }
    // Closes the last block, which no later block start will close.
    closeBlock();
    writer.put(u"</character>\n");
}

// A writer of its own, whose destructor trims `out`, so `out` holds the appended element exactly
// once this returns.
void EntryList::appendEntryElement(QString &out, const EntryRow &row) {
    TextWriter writer(out);
    writeEntryElement(writer, row);
}

// Entries, heading and spans are kept only when the rows write back to exactly this text.
// Otherwise the next `rewritten` writes the whole text again. An empty text never matches.
SavedDocument SavedDocument::ofRows(const QString &text, const EntryList &entries, bool everyData,
                                    const CharacterHeading &heading) {
    SavedDocument saved = ofText(text, everyData ? std::optional(entries) : std::nullopt);
    QVector<qsizetype> spans;
    // Written once more to be compared: far less than the read the window
    // opens with, and the first save then costs no more than a later one.
    if (!text.isEmpty() && entries.documentText(heading, &spans) == text) {
        saved.m_entries = entries;
        saved.m_heading = heading;
        saved.m_spans = std::move(spans);
    }
    return saved;
}

// The result keeps this document's version and is marked unstored. It is spliced from this text
// only when the old rows are known, the heading is the same, `changedEntries` finds only label and
// value changes, and the spans match the new size.
SavedDocument SavedDocument::rewritten(const EntryList &entries, const CharacterHeading &heading) const {
    // Rows still shared with the ones this text was written from have not
    // changed since: neither has the text.
    if (writtenFrom(entries, heading))
        return *this;
    SavedDocument next;
    next.m_version = m_version;
    next.m_unstored = true;
    next.m_entries = entries;
    next.m_heading = heading;
    if (m_entries && m_heading == heading) {
        // Only entries' labels and values set, as a Save does, or a merge
        // onto another window's save: those elements alone are written
        // again, the rest of the text is the same.
        const std::optional<QList<int>> changed = m_entries->changedEntries(entries);
        if (changed && m_spans.size() == 2 * qsizetype(entries.size())) {
            next.m_text = splicedText(entries, *changed, next.m_spans);
            return next;
        }
    }
    next.m_text = entries.documentText(heading, &next.m_spans);
    return next;
}

// `shift` is the new text's end of the last changed element minus the old end, and it moves the
// spans of every unchanged row after it. For example, an element at [100, 120) rewritten as 25
// characters becomes [100, 125) with a shift of 5, so a later span [130, 150) becomes [135, 155).
// `changed` must be ascending, as `changedEntries` gives it.
QString SavedDocument::splicedText(const EntryList &entries, const QList<int> &changed,
                                   QVector<qsizetype> &spans) const {
    spans = m_spans;
    QString text;
    text.reserve(m_text.size() + 256);
    qsizetype copied = 0; // where m_text is copied from next
    qsizetype shift = 0;  // how far the text after that has moved
    qsizetype next = 0;   // the next changed row's place in `changed`
    for (int row = 0; row < entries.size(); ++row) {
        const bool isChanged = next < changed.size() && changed[next] == row;
        next += isChanged;
        qsizetype &from = spans[2 * row];
        qsizetype &to = spans[2 * row + 1];
        // An entry outside every block has no element.
        if (from < 0)
            continue;
        if (!isChanged) {
            from += shift;
            to += shift;
            continue;
        }
        text.append(QStringView(m_text).sliced(copied, m_spans[2 * row] - copied));
        from = text.size();
        EntryList::appendEntryElement(text, entries.at(row));
        to = text.size();
        copied = m_spans[2 * row + 1];
        shift = to - copied;
    }
    text.append(QStringView(m_text).sliced(copied));
    return text;
}

// The fast read goes by this document's text and spans. When that fails, or the rows are not
// known, the text is read in full, and only then is `like` used.
EntryList SavedDocument::readNewer(const QString &text, bool *everyData, const EntryList *like) const {
    if (m_entries)
        if (std::optional<EntryList> read = EntryList::fromEditedText(text, m_text, *m_entries, m_spans)) {
            // Written as the program writes: each "data" element an entry's, named.
            if (everyData)
                *everyData = true;
            return std::move(*read);
        }
    return EntryList::fromCharacterText(text, everyData, like);
}

// Parsed once and cached. An empty text gives an empty document. A parse that throws caches
// nothing, so the next call parses again.
const XmlDocument &SavedDocument::document() const {
    if (!m_document)
        m_document =
            m_text.isEmpty() ? XmlDocument() : XmlDocument::parse(m_text, XmlDocument::KeepWhitespace);
    return *m_document;
}

// Only instances after the first block start have an element. For example, with the first block at
// row 0 and instances at rows 2 and 5, the count is 2. A list with no block start counts 0.
// Without rows, the data names are counted from the parsed document once.
int SavedDocument::instances(const QString &name) const {
    if (const std::optional<EntryList> &rows = m_entries ? m_entries : m_everyData) {
        // One "data" element for each entry row that follows a block's start.
        int firstBlock = 0;
        while (firstBlock < rows->size() && rows->at(firstBlock).kind != EntryRow::BlockStart)
            ++firstBlock;
        const QList<int> named = rows->instanceRows(name);
        return int(named.cend() - std::upper_bound(named.cbegin(), named.cend(), firstBlock));
    }
    if (!m_instances)
        m_instances = DataNameCounts(document());
    return m_instances->value(name);
}

// Any depth, with the attribute exactly "y" in lower case, unlike the case-insensitive
// `isFlagSet`. Repeated names are kept, in document order.
QStringList RepeatableEntries(const XmlDocument &definition) {
    QStringList names;
    for (const XmlNode &data : definition.xpath(QStringLiteral("//data[@repeatable='y']")))
        names.append(data.attribute(QStringLiteral("name")));
    return names;
}

namespace {

// A stored but empty definition is marked stored and left unparsed. A malformed one throws from
// the parse.
void takeDefinition(EntrySources &sources, const std::optional<QString> &text) {
    sources.definitionStored = text.has_value();
    if (sources.definitionStored && !text->isEmpty())
        sources.definition = XmlDocument::parse(*text, XmlDocument::KeepWhitespace);
}

} // namespace

// The document's read error is returned before the definition's, even though the definition is
// read first. A definition parse that throws is not caught here.
Result<EntrySources> ReadEntrySources(const CharacterKey &who, const QString &gameSystem) {
    EntrySources sources;
    // The definition is read before the document, whose pages the database's
    // cache then keeps for the window's first save, which reads the document
    // again to check it: a large definition read after it pushed them out.
    // Failures are told in the window's order all the same.
    const Result<std::optional<QString>> definition = GameSystemStore().text(gameSystem);
    const Result<std::optional<StoredDocument>> stored = CharacterDataStore().read(who);
    if (!stored)
        return stored.error();
    sources.characterStored = stored->has_value();
    if (sources.characterStored) {
        sources.version = (*stored)->version();
        sources.character = (*stored)->xml;
        sources.entries = EntryList::fromCharacterText(sources.character, &sources.everyData);
    }
    if (!definition)
        return definition.error();
    takeDefinition(sources, *definition);
    return sources;
}

// Reads the definition again into sources that already exist. A failed read returns its status and
// leaves `sources` as they were.
StoreStatus ReadDefinition(EntrySources &sources, const QString &gameSystem) {
    const Result<std::optional<QString>> text = GameSystemStore().text(gameSystem);
    if (!text)
        return text;
    takeDefinition(sources, *text);
    return {};
}
