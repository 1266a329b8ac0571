/*
 * Turns character and game-system XML into one flat list of rows, where each datablock becomes a
 * start row, one row per data element and an end row, and writes that list back out as a character
 * document. fromCharacter and fromDefinition both fill the list through appendBlock, and only
 * character input carries values and renamed labels. The edit methods change rows in place and use
 * the start and end rows as block borders. ReadEntrySources and ReadDefinition load the stored
 * character and definition texts and parse only the ones that are not empty.
 */
#include "model/EntryList.h"

#include "model/CharacterDataStore.h"
#include "model/LibraryStores.h"

namespace {

// Only a value equal to "y", in any case, counts as set; any other value, "yes" included, is
// false.
bool isFlagSet(const XmlNode &node, const QString &flag) {
    return node.attribute(flag).compare(QLatin1String("y"), Qt::CaseInsensitive) == 0;
}

} // namespace

// "//datablock" matches datablocks at any depth, in document order.
EntryList EntryList::fromCharacter(const XmlDocument &character) {
    EntryList list;
    for (const XmlNode &block : character.xpath(QStringLiteral("//datablock")))
        list.appendBlock(block, true);
    return list;
}

// Only datablocks directly under the gsystem root are taken; their rows keep empty values and
// labels equal to their names.
EntryList EntryList::fromDefinition(const XmlDocument &definition) {
    EntryList list;
    for (const XmlNode &block : definition.xpath(QStringLiteral("/gsystem/datablock")))
        list.appendBlock(block, false);
    return list;
}

void EntryList::appendBlock(const XmlNode &block, bool fromCharacter) {
    EntryRow start;
    start.kind = EntryRow::BlockStart;
    start.label = block.attribute(QStringLiteral("name"));
    m_rows.append(start);
    // The block's own children only: one walk over the document in all.
    for (const XmlNode &data : block.childElements(QStringLiteral("data"))) {
        EntryRow row;
        row.name = data.attribute(QStringLiteral("name"));
        row.label = row.name;
        if (fromCharacter) {
            const QString renamed = data.attribute(QStringLiteral("renamed"));
            if (!renamed.isEmpty())
                row.label = renamed;
            // The value is the first child node's value, or stays empty when the data element has
            // no child.
            if (const XmlNode first = data.firstChild())
                row.value = first.value();
        }
        row.type = data.attribute(QStringLiteral("type"));
        row.renamable = isFlagSet(data, QStringLiteral("renamable"));
        row.repeatable = isFlagSet(data, QStringLiteral("repeatable"));
        row.symbol = data.attribute(QStringLiteral("symbol"));
        // Each entry keeps the name of its block, copied from the start row.
        row.block = start.label;
        row.quickEdit = isFlagSet(data, QStringLiteral("quickedit"));
        row.summary = isFlagSet(data, QStringLiteral("c_summary"));
        m_rows.append(row);
    }
    EntryRow end;
    end.kind = EntryRow::BlockEnd;
    m_rows.append(end);
}

// Only entry rows can be set; an out-of-range index or a block start or end row gives false and
// changes nothing.
bool EntryList::setEntry(int row, const QString &label, const QString &value) {
    if (row < 0 || row >= size() || !m_rows[row].isEntry())
        return false;
    m_rows[row].label = label;
    m_rows[row].value = value;
    return true;
}

// Scans from the end, so the highest index with that name wins; -1 when no entry has it.
int EntryList::lastInstance(const QString &name) const {
    for (int r = size() - 1; r >= 0; --r)
        if (m_rows[r].isEntry() && m_rows[r].name == name)
            return r;
    return -1;
}

// The copy keeps the type, flags, symbol and block of the last instance, but its label goes back
// to the name and its value is cleared. It goes right after that instance, so it stays in the same
// block: with instances at rows 3 and 5 it is inserted at 6, and 6 is returned.
int EntryList::addInstance(const QString &name) {
    const int last = lastInstance(name);
    if (last < 0)
        return -1;
    EntryRow added = m_rows[last];
    added.label = name;
    added.value.clear();
    m_rows.insert(last + 1, added);
    return last + 1;
}

bool EntryList::removeEntry(int row) {
    if (row < 0 || row >= size() || !m_rows[row].isEntry())
        return false;
    m_rows.removeAt(row);
    return true;
}

// The nearest start row above and end row below bound the block of from; to must lie strictly
// between them. With a start row at 0, entries at 1 to 3 and an end row at 4, an entry at 2 can
// move to 1, 2 or 3 only.
bool EntryList::canMove(int from, int to) const {
    if (from < 0 || from >= size() || !m_rows[from].isEntry())
        return false;
    int start = from - 1;
    while (start >= 0 && m_rows[start].kind != EntryRow::BlockStart)
        --start;
    int end = from + 1;
    while (end < size() && m_rows[end].kind != EntryRow::BlockEnd)
        ++end;
    return start >= 0 && end < size() && start < to && to < end;
}

// Only the range of both indices is checked here; keeping a row inside its block is what canMove
// tests.
void EntryList::move(int from, int to) {
    if (from >= 0 && from < size() && to >= 0 && to < size())
        m_rows.move(from, to);
}

void EntryList::writeDocument(XmlDocument &document, const CharacterHeading &heading) const {
    XmlNode root = document.appendElement(QStringLiteral("character"));
    root.appendElement(QStringLiteral("name")).appendText(heading.name);
    root.appendElement(QStringLiteral("gamesystem")).appendText(heading.gameSystem);
    root.appendElement(QStringLiteral("type")).appendText(heading.type);
    root.appendElement(QStringLiteral("campaign")).appendText(heading.campaign);

    const QString yes = QStringLiteral("y");
    XmlNode block;
    for (const EntryRow &row : m_rows) {
        if (row.kind == EntryRow::BlockStart) {
            block = root.appendElement(QStringLiteral("datablock"));
            block.setAttribute(QStringLiteral("name"), row.label);
            continue;
        }
        // Entries that come before any block start row are not written.
        if (block.isNull() || !row.isEntry())
            continue;
        XmlNode data = block.appendElement(QStringLiteral("data"));
        data.setAttribute(QStringLiteral("name"), row.name);
        // The label is written as "renamed" only for renamable entries, so a label on any other
        // entry is not stored.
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

// The XPath matches a lowercase 'y' only, unlike isFlagSet, which accepts any case.
QStringList RepeatableEntries(const XmlDocument &definition) {
    QStringList names;
    for (const XmlNode &data : definition.xpath(QStringLiteral("//data[@repeatable='y']")))
        names.append(data.attribute(QStringLiteral("name")));
    return names;
}

Result<EntrySources> ReadEntrySources(const CharacterKey &who, const QString &gameSystem) {
    EntrySources sources;
    const Result<std::optional<QString>> stored = CharacterDataStore().document(who);
    if (!stored)
        return stored.error();
    // A stored but empty text still counts as stored; it only leaves the document unparsed.
    sources.characterStored = stored->has_value();
    if (sources.characterStored && !(*stored)->isEmpty())
        sources.character = XmlDocument::parse(**stored, XmlDocument::KeepWhitespace);
    // A failure to read the definition discards the character that was already read and returns
    // the definition's error.
    if (const StoreStatus read = ReadDefinition(sources, gameSystem); !read)
        return read.error();
    return sources;
}

StoreStatus ReadDefinition(EntrySources &sources, const QString &gameSystem) {
    const Result<std::optional<QString>> text = GameSystemStore().text(gameSystem);
    if (!text)
        return text;
    sources.definitionStored = text->has_value();
    if (sources.definitionStored && !(*text)->isEmpty())
        sources.definition = XmlDocument::parse(**text, XmlDocument::KeepWhitespace);
    return {};
}
