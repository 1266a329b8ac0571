// The group export copies a stored document or journal as it stands where
// that gives the bytes parsing and writing it would: held against the
// parser and serialiser themselves on generated texts, plain and odd.

#include "model/document/PictureText.h"
#include "model/document/StyledText.h"
#include "model/store/CharacterDataStore.h"
#include "model/store/ImageStore.h"
#include "model/store/JournalStore.h"
#include "model/transfer/CharacterExport.h"
#include "model/transfer/CharacterImport.h"
#include "model/xml/XmlVerbatim.h"
#include "support/ModelTestMain.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

using QmTest::column;
using QmTest::run;

// What text and attribute values are made of: what the serialiser escapes,
// what the parser turns into something else, and text beyond ASCII.
const QStringList Pieces{QStringLiteral("a"),     QStringLiteral("Stark "), QStringLiteral("&"),
                         QStringLiteral("<"),     QStringLiteral(">"),      QStringLiteral("\""),
                         QStringLiteral("'"),     QStringLiteral("\u00e9"), QStringLiteral("\U0001D11E"),
                         QStringLiteral("\t"),    QStringLiteral("\n"),     QStringLiteral("\r"),
                         QStringLiteral("]]>"),   QStringLiteral("\u2028"), QStringLiteral("\u0085"),
                         QStringLiteral("&amp;"), QStringLiteral(" "),      QStringLiteral("\u00a0")};
// Element names for generated elements. They include '-', '.', '_' and a digit, so the name
// patterns `[a-z_][\w.-]*` used in change() match each kind of name character.
const QStringList Names{QStringLiteral("datablock"), QStringLiteral("data"), QStringLiteral("x"),
                        QStringLiteral("b-c"),       QStringLiteral("d.e"),  QStringLiteral("_f"),
                        QStringLiteral("g1")};

// Every text and every change it makes depends only on the seed and on the order of calls. A fixed
// seed therefore replays the same cases, and any added or reordered call shifts every later draw.
class Generator {
public:
    explicit Generator(quint32 seed)
        : m_random(seed) {}

    // Returns a value in [0, n). bounded() needs n above zero, so pick() must never be given an
    // empty list; replaceOne() checks for this before picking.
    int below(int n) { return int(m_random.bounded(n)); }
    // Draws 0 to 99 and compares with `percent`. For example, chance(70) is true for draws 0 to
    // 69.
    bool chance(int percent) { return below(100) < percent; }
    // The result is a reference into `from`, so it is valid only while that list lives.
    template <typename T> const T &pick(const QList<T> &from) { return from.at(below(int(from.size()))); }

    // Text of the pieces; `plain`: none that the serialiser writes as a
    // character reference (white space in an attribute, a carriage return).
    QString text(bool plain, bool attribute) {
        QString out;
        // Draws 0 to 5 pieces, so the text may be empty. A skipped piece still uses up its draw,
        // so plain text is usually shorter.
        for (int n = below(6); n > 0; --n) {
            const QString &piece = pick(Pieces);
            // In content only "\r" is dropped. In an attribute "\t" and "\n" are dropped as well.
            // For example, a plain attribute that draws "\t" and then "a" comes out as "a".
            if (plain && (piece == QStringLiteral("\r") ||
                          (attribute && (piece == QStringLiteral("\t") || piece == QStringLiteral("\n")))))
                continue;
            out += piece;
        }
        return out;
    }

    // Elements, attributes and text under `parent`, as the program's
    // documents hold them, with white space between as stored ones do.
    void fill(XmlNode parent, int depth, bool plain) {
        // Below depth 3, up to four rounds add text and elements. From depth 3 on, below(2) allows
        // at most one round, which keeps deep trees narrow.
        for (int n = below(depth > 2 ? 2 : 5); n > 0; --n) {
            // An empty text is written as an end tag, which reads back as nothing.
            if (const QString t = chance(50) ? QStringLiteral("\n  ") : text(plain, false);
                chance(40) && !t.isEmpty())
                parent.appendText(t);
            // Each round adds an element 70% of the time, under a name picked from Names.
            if (chance(70)) {
                XmlNode element = parent.appendElement(pick(Names));
                // Counts down from at most 2, so an element gets "a2" then "a1", or only "a1".
                // Attribute names never repeat on one element.
                for (int a = below(3); a > 0; --a)
                    element.setAttribute(QStringLiteral("a%1").arg(a), text(plain, true));
                // The child is filled one level deeper. The depth passed here is what narrows the
                // rounds above.
                fill(element, depth + 1, plain);
            }
        }
    }

    // A document's text as the program stores it: `plain` when nothing in
    // it needs a character reference.
    QString document(const QString &name, const QString &campaign, bool plain) {
        XmlDocument doc;
        // The root holds "name" and then "campaign" as its first elements, with "\n  " before
        // each. The import test later reads the key back from these two elements.
        XmlNode root = doc.appendElement(QStringLiteral("character"));
        root.appendText(QStringLiteral("\n  "));
        root.appendElement(QStringLiteral("name")).appendText(name);
        root.appendText(QStringLiteral("\n  "));
        root.appendElement(QStringLiteral("campaign")).appendText(campaign);
        fill(root, 1, plain);
        // A final line end goes before the root's end tag, as in a stored document, after whatever
        // fill() added.
        root.appendText(QStringLiteral("\n"));
        // The text is what the XML layer writes for the built tree.
        return doc.toString();
    }

    QString journal(const QString &title, bool plain) {
        // Builds up to three runs with their fields set at random and writes them as a journal
        // element under `title`.
        StyledText codec;
        for (int n = below(4); n > 0; --n) {
            styledXMLRunClass run;
            run.Value = text(plain, false);
            run.b = chance(50);
            run.i = chance(50);
            run.u = chance(50);
            // About one run in five has an empty `f`. Otherwise `f` is "Font " followed by
            // attribute text, so it may hold any character the pieces allow.
            run.f = chance(20) ? QString() : QStringLiteral("Font ") + text(plain, true);
            run.c = chance(10) ? QString() : QStringLiteral("#12AB%1").arg(below(100));
            // `s` is 0 to -4 one time in ten, and 0 to 39 otherwise, so zero and negative values
            // are covered.
            run.s = chance(10) ? -below(5) : below(40);
            codec.sr.append(run);
        }
        return codec.JournalElement(title).document().toString();
    }

    // What older versions and other programs store, and text that is not
    // well-formed: `text` changed in up to three ways.
    QString odd(QString text) {
        // Applies one to three changes, each drawn from 0 to 33. Draws 0 to 32 pick their own case
        // and 33 falls to default. A change whose pattern is absent returns the text as it was, so
        // a text may come back unaltered.
        for (int n = 1 + below(3); n > 0; --n)
            text = change(text, below(34));
        return text;
    }

private:
    // `text` with one match of `pattern`, chosen at random, replaced.
    QString replaceOne(const QString &text, const QString &pattern, const QString &with) {
        const QRegularExpression expression(pattern);
        // Every match is gathered first, so the one replaced can be any of them, not just the
        // first.
        QList<QRegularExpressionMatch> found;
        for (auto it = expression.globalMatch(text); it.hasNext();)
            found.append(it.next());
        // With no match there is nothing to pick, and the text is returned unchanged.
        if (found.isEmpty())
            return text;
        const QRegularExpressionMatch &match = pick(found);
        QString replacement = with;
        // "\k" is replaced by the k-th capture, counting down from the highest. For example,
        // pattern "(<[a-z_][^>]*[^/])>" on `<x a1="v">` with "\1><?pi some data?>" gives `<x
        // a1="v"><?pi some data?>`.
        for (int k = expression.captureCount(); k >= 1; --k)
            replacement.replace(QStringLiteral("\\%1").arg(k), match.captured(k));
        return text.left(match.capturedStart()) + replacement + text.mid(match.capturedEnd());
    }

    QString change(const QString &text, int which) {
        static const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        QString out = text;
        switch (which) {
        // Cases 0 to 4 act only where the text holds `declaration` exactly as written there.
        // Otherwise they return the text unchanged.
        case 0:
            return out.replace(declaration, QStringLiteral("<?xml version='1.0' encoding='UTF-8'?>"));
        case 1:
            return out.replace(declaration,
                               QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
        case 2:
            return out.replace(
                declaration, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
        case 3:
            return out.replace(declaration, QStringLiteral("<?xml version=\"1.0\"?>"));
        case 4:
            return out.remove(declaration);
        case 5:
            // Puts a byte-order mark in front of the text.
            return QChar(0xFEFF) + out;
        case 6:
            // Turns every line end into CR LF, including those inside text and attribute values.
            return out.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        case 7:
            // Adds a comment after one '>' picked at random, which may end a start tag, an end tag
            // or the declaration.
            return replaceOne(out, QStringLiteral(">"), QStringLiteral("><!-- note -->"));
        case 8:
            // The `[^/]` before '>' keeps self-closing tags out. The processing instruction
            // therefore lands inside an element that has an end tag.
            return replaceOne(out, QStringLiteral("(<[a-z_][^>]*[^/])>"),
                              QStringLiteral("\\1><?pi some data?>"));
        case 9:
            return replaceOne(out, QStringLiteral("(<[a-z_][^>]*[^/])>"),
                              QStringLiteral("\\1><![CDATA[z&<]]>"));
        case 10:
            return replaceOne(out, QStringLiteral("\u00e9"), QStringLiteral("&#233;"));
        case 11:
            // The greedy `[^<]*` reaches the last 'a' before the next '<'. For example, ">Stark
            // a<" becomes ">Stark &#x61;<", with \1 = "Stark ".
            return replaceOne(out, QStringLiteral(">([^<]*)a"), QStringLiteral(">\\1&#x61;"));
        case 12:
            return replaceOne(out, QStringLiteral("&amp;"), QStringLiteral("&#38;"));
        case 13:
            return replaceOne(out, QStringLiteral(">([^<\"]*)\""), QStringLiteral(">\\1&quot;"));
        case 14:
            return replaceOne(out, QStringLiteral(">([^<']*)'"), QStringLiteral(">\\1&apos;"));
        case 15:
            // Rewrites one self-closing element as a start and an end tag. For example, `<x
            // a1="v"/>` becomes `<x a1="v"></x>`.
            return replaceOne(out, QStringLiteral("<([a-z_][\\w.-]*)([^<>]*)/>"),
                              QStringLiteral("<\\1\\2></\\1>"));
        case 16:
            // Doubles the space after one element name.
            return replaceOne(out, QStringLiteral("(<[a-z_][\\w.-]*) "), QStringLiteral("\\1  "));
        case 17:
            return replaceOne(out, QStringLiteral("\">"), QStringLiteral("\" >"));
        // Keeps the attribute value and changes only its quote marks.
        case 18:
            return replaceOne(out, QStringLiteral("=\"([^\"]*)\""), QStringLiteral("='\\1'"));
        case 19:
            // Adds a literal tab at the end of one attribute value.
            return replaceOne(out, QStringLiteral("=\"([^\"]*)\""), QStringLiteral("=\"\\1\t\""));
        case 20:
            return replaceOne(out, QStringLiteral("&gt;"), QStringLiteral(">"));
        case 21: {
            // A document type whose entity the text uses.
            const qsizetype root = out.indexOf(QRegularExpression(QStringLiteral("<[a-z_]")));
            if (root < 0)
                return out;
            // The element name runs up to the first space, '/' or '>'. For example, `<character>`
            // gives "character".
            const QString name = out.mid(root + 1).section(QRegularExpression(QStringLiteral("[ />]")), 0, 0);
            out.insert(root, QStringLiteral("<!DOCTYPE %1 [<!ENTITY e \"ent&amp;ity\">]>\n").arg(name));
            // Uses the entity in place of one 'a' in text. With no such 'a', the document type
            // stays and its entity is unused.
            return replaceOne(out, QStringLiteral(">([^<]*)a"), QStringLiteral(">\\1&e;"));
        }
        case 22:
            // Puts a default namespace on one element.
            return replaceOne(out, QStringLiteral("<([a-z_][\\w.-]*)"),
                              QStringLiteral("<\\1 xmlns=\"urn:x\""));
        case 23:
            return replaceOne(out, QStringLiteral("<([a-z_][\\w.-]*)"),
                              QStringLiteral("<p:\\1 xmlns:p=\"urn:p\""))
                .replace(QRegularExpression(QStringLiteral("</p:")), QStringLiteral("</"));
        case 24:
            // Repeats the first attribute of one element with the value "again".
            return replaceOne(out, QStringLiteral("<([a-z_][\\w.-]*) ([a-z]\\w*)=\"([^\"]*)\""),
                              QStringLiteral("<\\1 \\2=\"\\3\" \\2=\"again\""));
        case 25:
            // Cuts the text at a length from 0 to its full size. A draw of the full size leaves it
            // whole.
            return out.left(below(int(out.size()) + 1));
        case 26:
            // Renames one end tag, so "</x>" becomes "</xx>".
            return replaceOne(out, QStringLiteral("</([a-z_][\\w.-]*)>"), QStringLiteral("</\\1x>"));
        case 27:
            // Puts a comment or plain text after the root's end.
            return out + (chance(50) ? QStringLiteral("<!-- end -->") : QStringLiteral("tail"));
        case 28:
            return QStringLiteral("\n") + out;
        case 29:
            // Turns one "&amp;" back into a bare '&'.
            return replaceOne(out, QStringLiteral("&amp;"), QStringLiteral("&"));
        case 30:
            // The next three cases put a control character, a lone high surrogate and U+FFFE into
            // text.
            return replaceOne(out, QStringLiteral(">"), QStringLiteral(">\u0001"));
        case 31:
            return replaceOne(out, QStringLiteral(">"), QString(QStringLiteral(">")) + QChar(0xD800));
        case 32:
            return replaceOne(out, QStringLiteral("&lt;"), QStringLiteral("&#60;"));
        default:
            return replaceOne(out, QStringLiteral(">"), QString(QStringLiteral(">")) + QChar(0xFFFE));
        }
    }

    QRandomGenerator m_random;
};

// Writes the node through writeTo() into memory. A failed write gives a marker, so the failure
// shows in the comparison.
QByteArray written(const XmlNode &node) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    return node.writeTo(buffer) ? out : QByteArray("(not written)");
}

// Gives empty bytes when the file cannot be opened.
QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One generated character. After storing, its document and journals are replaced by what the
// database gives back.
struct SourceCharacter {
    CharacterKey key;
    QString document;
    QList<StoredJournal> journals;
    QList<StoredPicture> pictures;
};

// Makes a 2 by 1 image of one colour. Seeds 1 and 2 give different bytes.
QByteArray tinyPng(int seed) {
    QImage image(2, 1, QImage::Format_RGB32);
    image.fill(qRgb(seed, 255 - seed, 9));
    return PictureToPNG(image);
}

// A picture stored as JPEG bytes rather than PNG.
QByteArray tinyJpeg() {
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(qRgb(1, 2, 3));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return out;
}

// Characters of every form, stored; what was stored comes back.
QList<SourceCharacter> storeCharacters(Generator &make, int count) {
    QList<SourceCharacter> made;
    // Covers two PNGs, a JPEG, bytes that are no image, empty bytes, and no value at all. The last
    // is stored as NULL below.
    const QList<std::optional<QByteArray>> pictures{
        tinyPng(1), tinyPng(2), tinyJpeg(), QByteArray("no picture"), QByteArray(), std::nullopt};
    for (int i = 0; i < count; ++i) {
        SourceCharacter c;
        // Each name is unique by `i`, so every key is distinct. Campaigns cycle over three values,
        // so i = 4 gives "C 1".
        c.key = {.name = QStringLiteral("Hero %1").arg(i), .campaign = QStringLiteral("C %1").arg(i % 3)};
        // About 70% of documents are plain, and about 30% then get odd changes.
        const bool plain = make.chance(70);
        c.document = make.document(c.key.name, c.key.campaign, plain);
        if (make.chance(30))
            c.document = make.odd(c.document);
        for (int j = make.below(4); j > 0; --j) {
            const QString title =
                QStringLiteral("Journal %1 ").arg(j) + (make.chance(30) ? make.text(false, true) : QString());
            // One journal in five holds "other" rather than its stored title, and one in five is
            // not plain.
            QString text = make.journal(make.chance(80) ? title : QStringLiteral("other"), make.chance(80));
            if (make.chance(25))
                text = make.odd(text);
            c.journals.append({.title = title, .xml = text});
        }
        for (int j = make.below(3); j > 0; --j)
            c.pictures.append({.title = QStringLiteral("P%1 ").arg(j) + make.text(false, true),
                               .portrait = make.chance(30),
                               .png = make.pick(pictures)});
        QmTest::storeCoreData(c.key.name, c.key.campaign);
        run(QStringLiteral(
                "INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, ?3)"),
            {c.key.name, c.key.campaign, c.document});
        for (const StoredJournal &journal : std::as_const(c.journals))
            run(QStringLiteral(
                    "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, ?3, ?4)"),
                {c.key.name, c.key.campaign, journal.title, journal.xml});
        for (const StoredPicture &picture : std::as_const(c.pictures))
            run(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) "
                               "VALUES (?1, ?2, ?3, ?4, ?5)"),
                {c.key.name, c.key.campaign, picture.title, qint64(picture.portrait ? 1 : 0),
                 picture.png ? QVariant(*picture.png) : QVariant(QMetaType(QMetaType::QByteArray))});
        // What the database holds: a text it cannot hold came back changed.
        c.document = *CharacterDataStore().document(c.key).value();
        c.journals = JournalStore().journals(c.key).value();
        made.append(c);
    }
    return made;
}

// The runs an export writes of a journal: those with text.
QList<styledXMLRunClass> runsOf(const QString &journal) {
    // Loads the journal, then drops runs with empty text. Comparing these lists ignores the empty
    // runs an export leaves out.
    StyledText codec;
    codec.LoadJournalXML(journal, QString(), 0);
    codec.sr.removeIf([](const styledXMLRunClass &run) { return run.Value.isEmpty(); });
    return codec.sr;
}

// The document's root as the parser reads it, without the journals and
// pictures an export adds.
QString documentRoot(const QString &text) {
    // Keeps white space, so text nodes compare as stored. Only "journal" and "image" elements
    // directly under the root are removed.
    XmlDocument doc = XmlDocument::parse(text, XmlDocument::KeepWhitespace);
    for (const QString &added : {QStringLiteral("journal"), QStringLiteral("image")})
        for (XmlNode child : doc.root().childElements(added))
            child.remove();
    return doc.root().toString();
}

} // namespace

class TestExportCopy : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before each test, so every test starts on a new database.
    void init() { QmTest::useFreshDatabase(); }

    // Whatever is taken as written as the serialiser writes it parses, and
    // its root written again gives back its bytes; every plain text the
    // program writes is taken.
    void copiedOnlyWhereWritingGivesTheSame() {
        // A fixed seed gives the same 3000 cases on each run.
        Generator make(58);
        int taken = 0;
        int refused = 0;
        for (int i = 0; i < 3000; ++i) {
            const bool plain = make.chance(50);
            const bool journal = make.chance(30);
            const QString stored = journal ? make.journal(QStringLiteral("T"), plain)
                                           : make.document(QStringLiteral("N"), QStringLiteral("C"), plain);
            const bool odd = make.chance(60);
            const QString text = odd ? make.odd(stored) : stored;
            // An empty result means the text is not copied as it stands.
            const std::optional<Xml::VerbatimElement> copied = Xml::verbatimRoot(text);
            if (!copied) {
                ++refused;
                // A refused text must be odd or not plain. Every plain, unchanged text has to be
                // taken.
                QVERIFY2(odd || !plain, qPrintable(text));
                continue;
            }
            ++taken;
            std::optional<XmlDocument> parsed;
            try {
                // A taken text that makes the parser throw fails the test with the parser's
                // message and the text.
                parsed = XmlDocument::parse(text, XmlDocument::KeepWhitespace);
            } catch (const XmlException &e) {
                QFAIL(qPrintable(QStringLiteral("taken, but not well-formed: ") + e.error().longText() +
                                 QStringLiteral("\n") + text));
            }
            // The copied element's bytes must equal what the serialiser writes for the parsed
            // root.
            QCOMPARE(copied->element().toByteArray(), written(parsed->root()));
            QCOMPARE(QString::fromUtf8(copied->name()), parsed->root().name());
            // For an element with content, the bytes from `contentEnd` to `end` are exactly its
            // end tag, for example "</character>".
            if (!copied->empty)
                QCOMPARE(QByteArray(copied->utf8.mid(copied->contentEnd, copied->end - copied->contentEnd)),
                         "</" + copied->name().toByteArray() + ">");
        }
        // Requires more than 1000 taken and more than 500 refused, so both paths are exercised.
        QVERIFY2(taken > 1000 && refused > 500, qPrintable(QStringLiteral("%1 %2").arg(taken).arg(refused)));
    }

    // The group export writes the same file whether it copies stored texts
    // or parses and writes each again, tells the same failures, and its
    // file imports as the characters that were stored.
    void groupExportCopiesAsItWouldWrite() {
        Generator make(2026);
        const QList<SourceCharacter> stored = storeCharacters(make, 200);
        const QString copiedPath = QDir(QmTest::homeFolder()).filePath(QStringLiteral("copied.xml"));
        const QString rewrittenPath = QDir(QmTest::homeFolder()).filePath(QStringLiteral("rewritten.xml"));
        // Both writers get the same keys in the same order. One copies stored texts where it can,
        // and the other rewrites every text.
        GroupFileWriter copying(copiedPath);
        GroupFileWriter rewriting(rewrittenPath);
        QList<const SourceCharacter *> exported;
        int copiedWhole = 0;
        for (const SourceCharacter &c : stored) {
            const ExportElement fast = copying.appendStored(c.key, UnreadableJournal::Stop);
            const ExportElement full =
                rewriting.appendStored(c.key, UnreadableJournal::Stop, characterDB(), StoredText::Rewritten);
            // Both writers must report the same error kind and message for each character.
            QCOMPARE(fast.error.kind, full.error.kind);
            QCOMPARE(fast.error.xml.longText(), full.error.xml.longText());
            QVERIFY(!fast.document && fast.leftOut.isEmpty() && full.leftOut.isEmpty());
            if (fast.error.ok())
                exported.append(&c);
            // A character counts as copied whole only if its document and every one of its
            // journals can be copied as they stand.
            const bool copies =
                Xml::verbatimRoot(c.document) &&
                std::all_of(c.journals.cbegin(), c.journals.cend(),
                            [](const StoredJournal &j) { return VerbatimJournal(j.xml).has_value(); });
            copiedWhole += copies ? 1 : 0;
        }
        QVERIFY(copying.finish().ok());
        QVERIFY(rewriting.finish().ok());
        // The two files must match byte for byte.
        QCOMPARE(fileBytes(copiedPath), fileBytes(rewrittenPath));
        // More than a quarter of the exported characters must be copied whole, and more than a
        // quarter not, so both paths produce the compared file.
        QVERIFY2(copiedWhole > exported.size() / 4 && exported.size() - copiedWhole > exported.size() / 4,
                 qPrintable(QStringLiteral("%1 of %2").arg(copiedWhole).arg(exported.size())));

        QmTest::useFreshDatabase(QStringLiteral("imported.rsd"));
        QSet<int> all;
        // Positions 1 to exported.size(), one for each character the file holds.
        for (int position = 1; position <= exported.size(); ++position)
            all.insert(position);
        const GroupImportReport imported = ImportGroupFile(copiedPath, all);
        QVERIFY(imported.error.ok());
        int back = 0;
        for (const SourceCharacter *c : std::as_const(exported)) {
            // Imported under the name and campaign its document gives.
            const XmlNode root = XmlDocument::parse(c->document, XmlDocument::KeepWhitespace).root();
            // The key is read from the document's own "name" and "campaign" elements.
            const CharacterKey key{.name = Transfer::firstChildText(root, QStringLiteral("name")),
                                   .campaign = Transfer::firstChildText(root, QStringLiteral("campaign"))};
            const QStringList document =
                column(QStringLiteral(
                           "SELECT XMLData FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2"),
                       {key.name, key.campaign});
            // A document type's entities are not carried: such a document
            // cannot be imported.
            if (document.isEmpty()) {
                QVERIFY2(c->document.contains(QStringLiteral("<!DOCTYPE")), qPrintable(c->document));
                continue;
            }
            ++back;
            // Compares the roots with the journals and pictures the export added removed.
            QCOMPARE(documentRoot(document.first()), documentRoot(c->document));
            const Result<QList<StoredJournal>> journals = JournalStore().journals(key);
            QVERIFY(journals.ok());
            QCOMPARE(journals.value().size(), c->journals.size());
            for (const StoredJournal &journal : c->journals) {
                // Stored journals are matched by title, since they may come back in another order.
                const auto same =
                    std::find_if(journals.value().cbegin(), journals.value().cend(),
                                 [&](const StoredJournal &j) { return j.title == journal.title; });
                QVERIFY2(same != journals.value().cend(), qPrintable(journal.title));
                QCOMPARE(runsOf(same->xml), runsOf(journal.xml));
            }
            for (const StoredPicture &picture : c->pictures) {
                const Result<std::optional<StoredPicture>> found = ImageStore().picture(key, picture.title);
                QVERIFY(found.ok());
                // Only intact PNG bytes are required back unchanged. Other pictures may be missing
                // or different.
                if (picture.png && IsIntactPNG(*picture.png)) {
                    QVERIFY(found.value());
                    QCOMPARE(found.value()->png, picture.png);
                }
            }
        }
        // More than half of the exported characters must be found again after import.
        QVERIFY(back > exported.size() / 2);
    }
};

QM_MODEL_TEST_MAIN(TestExportCopy)
#include "tst_exportcopy.moc"
