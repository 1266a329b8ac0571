#pragma once

// A character's game data as the data entry window edits it: a flat list of
// rows, each data block a start row, its entries and an end row. Built from
// a character document or a game-system definition and written back as the
// character document. Rows belong to the block whose start row precedes
// them, by position: block names may repeat.

#include "model/document/CharacterHeading.h"
#include "model/store/CharacterDataStore.h"
#include "model/store/Store.h"
#include "model/xml/Xml.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <iterator>
#include <optional>

struct EntryRow {
    enum Kind : quint8 { BlockStart, Entry, BlockEnd };

    Kind kind = Entry;
    QString label; // the block's name, or the entry's label (its user label when relabelled)
    QString value;
    QString name; // the entry's name in the definition, the key its value is stored under
    QString type;
    QString symbol; // not empty: the value is a tally of this symbol
    QString block;  // the name of the entry's block
    bool renamable = false;
    bool repeatable = false;
    bool quickEdit = false;
    bool summary = false;

    bool isEntry() const { return kind == Entry; }
};

class EntryList {
public:
    // The blocks of a saved character document ("//datablock"), with their
    // entries' labels and values. Throws XmlException.
    static EntryList fromCharacter(const XmlDocument &character);
    // The same list as fromCharacter() of the text parsed with whitespace
    // kept, read straight from the text when it is plain XML such as the
    // program writes (fromPlainCharacterText), else parsed. `everyData`,
    // when given, tells whether the rows are every "data" element the text
    // holds, each with a name, as in the program's own documents. `like`: a
    // list the text likely repeats, whose texts the rows share where they
    // are the same at the same row. Throws XmlException.
    static EntryList fromCharacterText(const QString &text, bool *everyData = nullptr,
                                       const EntryList *like = nullptr);
    // The same read without a parser; nothing when the text holds what is
    // left to one: a document type, namespaces, processing instructions,
    // names beyond ASCII, a carriage return, anything not well-formed.
    static std::optional<EntryList> fromPlainCharacterText(const QString &text, bool *everyData = nullptr,
                                                           const EntryList *like = nullptr);
    // The blocks of a definition ("/gsystem/datablock"), every value empty.
    // Throws XmlException.
    static EntryList fromDefinition(const XmlDocument &definition);

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const EntryRow &at(int row) const { return m_chunks[row >> ChunkShift][row & (ChunkSize - 1)]; }

    // The rows in order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = EntryRow;
        using difference_type = std::ptrdiff_t;
        using pointer = const EntryRow *;
        using reference = const EntryRow &;
        const_iterator() = default;
        const_iterator(const EntryList *list, int row)
            : m_list(list)
            , m_row(row) {}
        reference operator*() const { return m_list->at(m_row); }
        pointer operator->() const { return &m_list->at(m_row); }
        const_iterator &operator++() {
            ++m_row;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++m_row;
            return was;
        }
        bool operator==(const const_iterator &other) const { return m_row == other.m_row; }

    private:
        const EntryList *m_list = nullptr;
        int m_row = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }

    // Sets an entry's label and value; false for a row that is no entry.
    bool setEntry(int row, const QString &label, const QString &value);
    // Whether both are copies of one list that neither has changed since.
    bool sharesRowsWith(const EntryList &other) const;
    // Whether two rows are the same in all they hold.
    static bool sameRow(const EntryRow &a, const EntryRow &b);
    // The rows of the entries whose label or value differs in `other`, in
    // order, when nothing else does; nothing otherwise.
    std::optional<QList<int>> changedEntries(const EntryList &other) const;
    // The row of the last entry named `name`; -1 when there is none.
    int lastInstance(const QString &name) const;
    // A further instance of the entry `name`, empty, right after its last
    // instance; its row, or -1 when no entry of that name is listed.
    int addInstance(const QString &name);
    // Removes an entry row; block rows stay.
    bool removeEntry(int row);
    // Whether the entry at `from` may move to `to`: only an entry, and only
    // between its own block's start and end rows.
    bool canMove(int from, int to) const;

    // The start row of the block that holds `row`; -1 when there is none.
    int blockStart(int row) const;
    // How many entries of the name of the entry at `row` come before it:
    // the instance it is (see InstanceHistory).
    int instanceIndex(int row) const;
    // How many entries are named `name`.
    int instanceCount(const QString &name) const;
    // The row of the entry named `name` with `index` others of that name
    // before it; -1 when there is none.
    int instanceRow(const QString &name, int index) const;
    // The rows of the entries named `name`, in order.
    QList<int> instanceRows(const QString &name) const;
    // Moves a row so that it ends at index `to`.
    void move(int from, int to);
    // This list with its `count` rows from `from` replaced by `otherCount`
    // rows of `other` from `otherFrom`.
    EntryList spliced(int from, int count, const EntryList &other, int otherFrom, int otherCount) const;

    // Appends the character document of these rows to the empty `document`.
    // Throws XmlException.
    void writeDocument(XmlDocument &document, const CharacterHeading &heading) const;
    // The same document as serialised text, written straight from the rows,
    // byte for byte what writeDocument() and XmlDocument::toString() give.
    // `spans`, when given, gets where each row's element starts and ends in
    // the text, two numbers a row (-1 for a row of no element of its own).
    QString documentText(const CharacterHeading &heading, QVector<qsizetype> *spans = nullptr) const;
    // The element of an entry row, as documentText writes it.
    static void appendEntryElement(QString &out, const EntryRow &row);

    // The rows of `text`, a document that is `base` with some entries'
    // elements written anew (another window's save of their labels and
    // values): `rows` with those entries read again, the same as
    // fromCharacterText(text) gives. `base` is the text `rows` give, `spans`
    // where their elements stand in it (see documentText). Nothing when
    // `text` differs from `base` in more than that.
    static std::optional<EntryList> fromEditedText(const QString &text, const QString &base,
                                                   const EntryList &rows, const QVector<qsizetype> &spans);

private:
    // The rows lie in chunks of ChunkSize, shared between copies of the list
    // until one is changed: a copy costs a chunk's handle, and setting an
    // entry copies only its chunk.
    static constexpr int ChunkShift = 6;
    static constexpr int ChunkSize = 1 << ChunkShift;
    using Chunk = QVector<EntryRow>;

    void writeDocumentText(QString &out, const CharacterHeading &heading, QVector<qsizetype> *spans) const;
    void appendBlock(const XmlNode &block, bool fromCharacter);
    void append(EntryRow row);
    // The row to change, its chunk copied first when another list shares it.
    EntryRow &rowToChange(int row) { return m_chunks[row >> ChunkShift][row & (ChunkSize - 1)]; }
    // All rows in one array, and back: for a change of the rows' order.
    QVector<EntryRow> takeRows();
    void setRows(QVector<EntryRow> rows);

    QVector<Chunk> m_chunks;
    int m_size = 0;
    // The rows of the entries of the name asked for last. A save asks of
    // one name again and again, and a walk over thousands of rows costs
    // more than the rest of its placement; copies keep it, and it goes
    // when rows come, go or move (a label or value set leaves names be).
    struct Instances {
        QString name;
        QList<int> rows;
    };
    mutable std::optional<Instances> m_instances;
};

// The character document a data entry window last opened with or saved. A
// save keeps the text it wrote and parses it only when the document itself
// is read (the calculator), so saving costs no more than writing the text.
class SavedDocument {
public:
    SavedDocument() = default;
    SavedDocument(XmlDocument document)
        : m_document(std::move(document)) {}
    // A stored text, parsed with whitespace kept once the document is read.
    // `everyData`: its entry rows, when they are every "data" element it
    // holds, each with a name (see EntryList::fromCharacterText), which then
    // count the instances of an entry without a parse.
    static SavedDocument ofText(const QString &text, std::optional<EntryList> everyData = {}) {
        SavedDocument saved;
        saved.m_text = text;
        saved.m_everyData = std::move(everyData);
        return saved;
    }

    // The stored `text` read into `entries` (see ofText). When it is the
    // very text the rows give under `heading`, as the program's own saves
    // leave it, it counts as written from them: a save after an edit then
    // writes again only the elements it changed, from the first save on.
    static SavedDocument ofRows(const QString &text, const EntryList &entries, bool everyData,
                                const CharacterHeading &heading);

    // The document of `entries` under `heading`, as text; this one again
    // when it was written from those very rows, unchanged since.
    SavedDocument rewritten(const EntryList &entries, const CharacterHeading &heading) const;
    // Whether the text was written from those very rows under `heading`.
    bool writtenFrom(const EntryList &entries, const CharacterHeading &heading) const {
        return m_entries && m_heading == heading && m_entries->sharesRowsWith(entries);
    }

    // The rows of `text`, a document stored since, as
    // EntryList::fromCharacterText(text, everyData, like) reads them. Where
    // it is this one's text with some entries' elements written anew, as
    // another window's save leaves it, only those elements are read.
    EntryList readNewer(const QString &text, bool *everyData, const EntryList *like) const;

    // Throws XmlException (only for a text that is not the program's own).
    const XmlDocument &document() const;
    operator const XmlDocument &() const { return document(); }
    // The text as stored (a parsed copy would write empty elements shorter).
    QString toString() const { return m_text.isNull() && m_document ? m_document->toString() : m_text; }
    // How many "data" elements of that name the document holds, at any
    // depth, as "//data[@name=...]" counts them.
    int instances(const QString &name) const;

    // The stored document this one was read as or last stored over;
    // nothing while none was stored. A rewritten document keeps it until it
    // is stored.
    std::optional<DocumentVersion> version() const { return m_version; }
    std::optional<qint64> revision() const {
        return m_version ? std::optional(m_version->revision) : std::nullopt;
    }
    // Whether this is the document stored as version(): read or stored so,
    // and not rewritten since.
    bool isStored() const { return m_stored; }
    // This is the document stored as `version`.
    void setStored(const DocumentVersion &version) {
        m_version = version;
        m_stored = true;
        m_unstored = false;
    }
    // Whether it was rewritten with changes that no save has stored since
    // (a save failed): what it holds is not what was read or stored.
    bool hasUnstoredChanges() const { return m_unstored; }

private:
    // This text with the elements of the `changed` rows of `entries`, which
    // differ from this one's rows in those alone, written again; `spans`
    // gets where each row's element stands in it.
    QString splicedText(const EntryList &entries, const QList<int> &changed, QVector<qsizetype> &spans) const;

    mutable std::optional<XmlDocument> m_document;
    QString m_text;
    // The rows and heading the text was written from (the rows shared, not
    // copied), and where each row's element stands in it.
    std::optional<EntryList> m_entries;
    CharacterHeading m_heading;
    QVector<qsizetype> m_spans;
    // Rows that are every "data" element of a text read (see ofText).
    std::optional<EntryList> m_everyData;
    mutable std::optional<QHash<QString, int>> m_instances;
    std::optional<DocumentVersion> m_version;
    bool m_stored = false;
    bool m_unstored = false;
};

// The names of every repeatable entry of a definition ("//data[@repeatable='y']"),
// as Add Entry offers them. Throws XmlException.
QStringList RepeatableEntries(const XmlDocument &definition);

// What a data entry window opens with, read through the stores.
struct EntrySources {
    bool characterStored = false; // the character has a document row: it lists the rows
    DocumentVersion version;      // the stored document's
    QString character;            // the stored document's text, read into `entries`
    EntryList entries;
    bool everyData = false; // `entries` are every "data" element of the text (see fromCharacterText)
    bool definitionStored = false;
    XmlDocument definition; // empty for an empty text
};

// Reads the character's document into its rows (no tree of it is built:
// only the calculator needs one), then reads and parses the definition of
// `gameSystem`. A failed read gives its error; a document or definition that
// does not parse throws XmlException (the character's first).
Result<EntrySources> ReadEntrySources(const CharacterKey &who, const QString &gameSystem);
// Reads and parses the definition of `gameSystem` into `sources`. Throws
// XmlException.
StoreStatus ReadDefinition(EntrySources &sources, const QString &gameSystem);
