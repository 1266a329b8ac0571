#include "model/sheet/PageFile.h"

#include "model/sheet/PageMarkup.h"
#include "model/text/Text.h"
#include "model/xml/TextEncoding.h"

#include <QHash>
#include <algorithm>
#include <optional>

using namespace PageMarkup;

namespace {

// The encodings web browsers read, each under the labels they know it by
// (the web's encoding standard). HZ-GB-2312 and ISO-2022-KR are known only
// to be refused.
struct BrowserEncoding {
    const char *name;
    const char *labels;
};
constexpr BrowserEncoding BrowserEncodings[] = {
    {"UTF-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"IBM866", "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"ISO-8859-6", "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 "
                   "iso-8859-6-e iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7", "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 "
                   "iso88597 iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8", "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 "
                   "iso88598 iso_8859-8 iso_8859-8:1988 visual"},
    {"ISO-8859-8-I", "csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", "iso-8859-16"},
    {"KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", "koi8-ru koi8-u"},
    {"macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
                     "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 "
                     "iso_8859-9:1989 l5 latin5 windows-1254 x-cp1254"},
    {"windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"GBK", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", "gb18030"},
    {"Big5", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"Shift_JIS", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"EUC-KR", "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
               "ksc_5601 windows-949"},
    {"UTF-16BE", "unicodefffe utf-16be"},
    {"UTF-16LE", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {nullptr, "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement x-user-defined"},
};

// The encoding a browser reads under `label`; empty for one it does not read.
QByteArray browserEncoding(QByteArrayView label) {
    static const QHash<QByteArray, QByteArray> byLabel = [] {
        QHash<QByteArray, QByteArray> labels;
        for (const BrowserEncoding &encoding : BrowserEncodings)
            for (const QByteArray &one : QByteArray(encoding.labels).split(' '))
                labels.insert(one, encoding.name ? QByteArray(encoding.name) : QByteArray());
        return labels;
    }();
    return byLabel.value(label.trimmed().toByteArray().toLower());
}

bool hasByteOrderMark(QByteArrayView encoding) {
    return encoding == "UTF-8" || encoding == "UTF-16LE" || encoding == "UTF-16BE";
}

// Browsers look for a page's charset within its first kilobyte.
constexpr qsizetype Prescanned = 1024;

// A charset a page's start names: where its value lies, and the value.
struct Mention {
    qsizetype start;
    qsizetype end;
    QByteArray value;
};

// The value after `name` and "=" within text[from, to), quoted or not.
std::optional<Mention> valueAfter(QByteArrayView text, QByteArrayView name, qsizetype from, qsizetype to) {
    const qsizetype at = findFolded(text.first(to), name, from);
    if (at < 0)
        return std::nullopt;
    qsizetype i = at + name.size();
    while (i < to && isBlank(text.at(i)))
        ++i;
    if (i >= to || text.at(i) != '=')
        return std::nullopt;
    ++i;
    while (i < to && isBlank(text.at(i)))
        ++i;
    const char quote = i < to && (text.at(i) == '"' || text.at(i) == '\'') ? text.at(i) : 0;
    if (quote)
        ++i;
    qsizetype end = i;
    while (end < to && text.at(end) != quote && text.at(end) != ';' && text.at(end) != '>' &&
           (quote || !isBlank(text.at(end))) && text.at(end) != '"' && text.at(end) != '\'')
        ++end;
    return Mention{.start = i, .end = end, .value = text.sliced(i, end - i).toByteArray()};
}

// The charsets the start of a page names, as a browser's first look reads
// them: the value of each meta element's charset, or of the charset in its
// content; comments passed over.
QList<Mention> metaCharsets(QByteArrayView start) {
    QList<Mention> found;
    for (qsizetype at = start.indexOf('<'); at >= 0 && at < start.size(); at = start.indexOf('<', at + 1)) {
        if (start.sliced(at).startsWith("<!--")) {
            const qsizetype end = start.indexOf("-->", at + 4);
            if (end < 0)
                break;
            at = end;
            continue;
        }
        if (start.sliced(at)
                    .first(std::min<qsizetype>(5, start.size() - at))
                    .compare("<meta", Qt::CaseInsensitive) != 0 ||
            at + 5 >= start.size() || !(isBlank(start.at(at + 5)) || start.at(at + 5) == '/'))
            continue;
        const qsizetype end = tagEnd(start, at);
        if (end < 0)
            break;
        if (std::optional<Mention> charset = valueAfter(start, "charset", at + 5, end))
            found.append(*charset);
        at = end;
    }
    return found;
}

// The encoding the XML declaration at the start names.
std::optional<Mention> declaredInXml(QByteArrayView start) {
    if (!start.startsWith("<?xml"))
        return std::nullopt;
    const qsizetype end = start.indexOf("?>");
    return end < 0 ? std::nullopt : valueAfter(start, "encoding", 5, end);
}

// Where the start tag of an element named `name` (in any case) ends, just
// past its ">"; -1 when none begins within the start.
qsizetype afterStartTag(QByteArrayView start, QByteArrayView name) {
    for (qsizetype at = findFolded(start, QByteArray("<") + name.toByteArray()); at >= 0;
         at = findFolded(start, QByteArray("<") + name.toByteArray(), at + 1)) {
        const qsizetype next = at + 1 + name.size();
        if (next < start.size() && (isBlank(start.at(next)) || start.at(next) == '>')) {
            const qsizetype end = tagEnd(start, next);
            return end < 0 ? -1 : end + 1;
        }
    }
    return -1;
}

// Where the first element's start tag of an XML text ends, past the
// declaration, comments, instructions and document type; -1 when it does
// not end within the start.
qsizetype afterRootTag(QByteArrayView start, QByteArray *name) {
    for (qsizetype at = start.indexOf('<'); at >= 0; at = start.indexOf('<', at + 1)) {
        if (start.sliced(at).startsWith("<!--")) {
            at = start.indexOf("-->", at);
            if (at < 0)
                return -1;
            continue;
        }
        if (at + 1 < start.size() && (start.at(at + 1) == '?' || start.at(at + 1) == '!')) {
            at = tagEnd(start, at);
            if (at < 0)
                return -1;
            continue;
        }
        qsizetype nameEnd = at + 1;
        while (nameEnd < start.size() && !isBlank(start.at(nameEnd)) && start.at(nameEnd) != '>' &&
               start.at(nameEnd) != '/')
            ++nameEnd;
        *name = start.sliced(at + 1, nameEnd - at - 1).toByteArray();
        const qsizetype end = tagEnd(start, at);
        // An empty root holds nothing to put the charset into.
        return end < 0 || start.at(end - 1) == '/' ? -1 : end + 1;
    }
    return -1;
}

// Where a page without a charset of its own gets one, and in what form;
// none when no place lies within the start.
std::optional<PageSplice> metaInsertion(QByteArrayView start, OutputMethod method, const QByteArray &name) {
    const bool xml = method == OutputMethod::Xml;
    const QByteArray meta = "<meta charset=\"" + name + (xml ? "\"/>" : "\">");
    qsizetype at = -1;
    QByteArray with = meta;
    if (method == OutputMethod::Text) {
        at = 0;
        with += '\n';
    } else if ((at = afterStartTag(start, "head")) < 0) {
        if (xml) {
            QByteArray root;
            at = afterRootTag(start, &root);
            if (root.compare("html", Qt::CaseInsensitive) == 0)
                with = "<head>" + meta + "</head>";
        } else if ((at = afterStartTag(start, "html")) < 0) {
            // After a document type, if any.
            const qsizetype type = findFolded(start, "<!doctype");
            at = type < 0 ? 0 : tagEnd(start, type) + 1;
        }
    }
    if (at < 0 || at + with.size() > Prescanned - 24)
        return std::nullopt;
    return PageSplice{.start = at, .end = at, .with = with};
}

// How the file of a page is written.
struct FileForm {
    QByteArray encoding; // as the library names it; empty: UTF-8
    bool byteOrderMark = false;
    QList<PageSplice> splices = {}; // at the page's start, in order
};

FileForm formOf(const SheetPage &page) {
    const QByteArrayView start = QByteArrayView(page.text).first(std::min(page.text.size(), Prescanned));
    // What a browser reads under the sheet's name for its encoding.
    const QByteArray read = page.declared.isEmpty() ? QByteArray("UTF-8") : browserEncoding(page.declared);
    if (page.encoding.isEmpty() && read == "UTF-8")
        return {.encoding = {}, .byteOrderMark = true};
    if (!page.encoding.isEmpty() && !read.isEmpty()) {
        if (hasByteOrderMark(read))
            return {.encoding = page.encoding, .byteOrderMark = true};
        // The first charset a meta element names is the one a browser takes.
        const QList<Mention> named = metaCharsets(start);
        if (!named.isEmpty() && browserEncoding(named.first().value) == read)
            return {.encoding = page.encoding};
        const std::optional<PageSplice> meta = metaInsertion(start, page.method, page.declared);
        if (meta && (named.isEmpty() || meta->start <= named.first().start))
            return {.encoding = page.encoding, .splices = {*meta}};
    }
    // A browser cannot read the sheet's encoding, or be told it early
    // enough: the page is written in UTF-8, and says so where it named
    // the other.
    FileForm utf8{.encoding = {}, .byteOrderMark = true};
    if (page.declared.isEmpty())
        return utf8;
    QList<Mention> mentions = metaCharsets(start);
    if (std::optional<Mention> xml = declaredInXml(start))
        mentions.prepend(*xml);
    for (const Mention &mention : std::as_const(mentions))
        if (mention.value.compare(page.declared, Qt::CaseInsensitive) == 0)
            utf8.splices.append({.start = mention.start, .end = mention.end, .with = "UTF-8"});
    return utf8;
}

} // namespace

bool WritePageFile(const QString &path, const SheetPage &page, const QImage &portrait, QString *error) {
    const FileForm form = formOf(page);
    QList<PageSplice> splices = form.splices;
    if (page.method != OutputMethod::Text)
        splices += PortraitSplices(page.text, portrait);
    std::stable_sort(splices.begin(), splices.end(),
                     [](const PageSplice &a, const PageSplice &b) { return a.start < b.start; });

    // The page passes through in pieces of about this size, each written
    // before the next is made.
    constexpr qsizetype Piece = 1024 * 1024;
    TextEncoder encoder(form.encoding);
    WholeFileWriter file(path);
    QByteArray out = encoder.start();
    const bool markThere = !out.isEmpty() || page.text.startsWith("\xEF\xBB\xBF");
    if (form.byteOrderMark && !markThere)
        encoder.encode("\xEF\xBB\xBF", out);
    const auto pass = [&](QByteArrayView text) {
        for (qsizetype at = 0; at < text.size(); at += Piece) {
            encoder.encode(text.sliced(at, std::min(Piece, text.size() - at)), out);
            if (out.size() >= Piece) {
                file.write(out);
                out.resize(0);
            }
        }
    };
    const QByteArrayView text(page.text);
    qsizetype done = 0;
    for (const PageSplice &splice : std::as_const(splices)) {
        pass(text.sliced(done, splice.start - done));
        pass(splice.with);
        done = splice.end;
    }
    pass(text.sliced(done));
    encoder.finish(out);
    file.write(out);
    return file.commit(error);
}
