#include "model/document/StyledText.h"

#include "model/document/CharacterDocument.h"
#include "model/text/Text.h"

#include <QBrush>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <functional>

namespace {

const QString kBlack = QStringLiteral("#000000");

QString Flag(bool set) {
    return set ? QStringLiteral("t") : QStringLiteral("f");
}

// "#" and six hexadecimal digits.
bool IsHexColour(const QString &c) {
    if (c.size() != 7 || c[0] != QLatin1Char('#'))
        return false;
    for (int k = 1; k < 7; ++k) {
        const char16_t ch = c[k].unicode();
        if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f')))
            return false;
    }
    return true;
}

// Red, green and blue of "#RRGGBB"; anything else reads as black.
QColor ColourOf(const QString &c) {
    if (!IsHexColour(c))
        return QColor(Qt::black);
    return QColor(c.mid(1, 2).toInt(nullptr, 16), c.mid(3, 2).toInt(nullptr, 16),
                  c.mid(5, 2).toInt(nullptr, 16));
}

QString ColourText(const QColor &colour) {
    return QString::asprintf("#%02X%02X%02X", colour.red(), colour.green(), colour.blue());
}

bool SameStyle(const styledXMLRunClass &a, const styledXMLRunClass &b) {
    return a.b == b.b && a.i == b.i && a.u == b.u && a.f == b.f && a.c == b.c && a.s == b.s;
}

// The run's style of a format. With `base`, what the format leaves open is
// taken from it (the style as seen on screen); without, an open family is
// empty and an open size is 0.
styledXMLRunClass RunStyle(const QTextCharFormat &format, const QFont *base) {
    const QFont font = base ? format.font().resolve(*base) : format.font();
    const auto given = font.resolveMask();
    styledXMLRunClass run;
    run.b = font.bold();
    run.i = font.italic();
    run.u = font.underline();
    if (base || (given & (QFont::FamilyResolved | QFont::FamiliesResolved)))
        run.f = font.family();
    if ((base || (given & QFont::SizeResolved)) && font.pointSizeF() > 0)
        run.s = qRound(font.pointSizeF());
    const QBrush foreground = format.foreground();
    run.c = ColourText(foreground.style() == Qt::NoBrush ? QColor(Qt::black) : foreground.color());
    return run;
}

// A font name placed between CSS quotes must not be able to close them.
QString CssFontName(const QString &name) {
    QString out;
    out.reserve(name.size());
    for (const QChar ch : name) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F || QStringLiteral("'\"\\;{}<>").contains(ch))
            continue;
        out += ch;
    }
    return out;
}

QString SpanStyle(const styledXMLRunClass &run) {
    QString style = QStringLiteral("white-space:pre-wrap;");
    style += QStringLiteral("font-family:'") + CssFontName(FontFamilyName(run.f)) +
             QStringLiteral("', sans-serif;");
    style += QStringLiteral("color:") + (IsHexColour(run.c) ? run.c : kBlack) + QLatin1Char(';');
    style += QStringLiteral("font-size:") + QString::number(run.s) + QStringLiteral("px;");
    if (run.b)
        style += QStringLiteral("font-weight:bold;");
    if (run.i)
        style += QStringLiteral("font-style:italic;");
    if (run.u)
        style += QStringLiteral("text-decoration:underline;");
    return style;
}

// The root element `name` of a new document, `attribute` = `title`, filled
// run by run. Throws XmlException.
XmlNode BuildRunsElement(const QList<styledXMLRunClass> &runs, const QString &name, const QString &attribute,
                         const QString &title,
                         const std::function<void(XmlNode &, const styledXMLRunClass &)> &addRun) {
    XmlDocument document;
    XmlNode root = document.appendElement(name);
    root.setAttribute(attribute, title);
    for (const styledXMLRunClass &run : runs)
        addRun(root, run);
    return root;
}

// Appends `text` in `style` to `runs`, joining it to the last run when that
// has the same style; empty text adds nothing.
void AppendRun(QList<styledXMLRunClass> &runs, const QString &text, const styledXMLRunClass &style) {
    if (text.isEmpty())
        return;
    if (!runs.isEmpty() && SameStyle(runs.last(), style)) {
        runs.last().Value += text;
        return;
    }
    styledXMLRunClass run = style;
    run.Value = text;
    runs.append(run);
}

// The characters a text cursor turns into block boundaries.
bool IsBlockBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
           c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

} // namespace

QString FontFamilyName(const QString &name) {
    // Qt reads the foundry from the first "[" on, when the name ends in "]".
    const QString trimmed = name.trimmed();
    const qsizetype open = trimmed.indexOf(QLatin1Char('['));
    if (open < 0 || !trimmed.endsWith(QLatin1Char(']')))
        return name;
    const QString family = trimmed.left(open).trimmed();
    return family.isEmpty() ? name : family;
}

// A block boundary is a line end carried by the run of the separator's own
// format (the next block's character format), so blocks, empty ones
// included, come back where they were.
QList<styledXMLRunClass> StyledRunsOf(const QTextDocument &document, bool withDefaults) {
    QList<styledXMLRunClass> runs;
    const QFont base = document.defaultFont();
    auto add = [&](const QString &text, const QTextCharFormat &format) {
        if (!text.isEmpty())
            AppendRun(runs, text, RunStyle(format, withDefaults ? &base : nullptr));
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            add(LineEnd, block.charFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QString text = fragment.text();
            text.replace(QChar(QChar::LineSeparator), LineEnd); // soft breaks are line ends too
            add(text, fragment.charFormat());
        }
    }
    return runs;
}

QTextCharFormat StyledRunFormat(const styledXMLRunClass &run, int sizeWhenNone) {
    QTextCharFormat format;
    format.setFontWeight(run.b ? QFont::Bold : QFont::Normal);
    format.setFontItalic(run.i);
    format.setFontUnderline(run.u);
    if (!run.f.isEmpty())
        format.setFontFamilies({run.f});
    const int size = run.s > 0 ? run.s : sizeWhenNone;
    if (size > 0)
        format.setFontPointSize(size);
    format.setForeground(ColourOf(run.c));
    return format;
}

void StyledText::LoadJournalXML(const QString &xmlText, const QString &defaultFont, float defaultSize) {
    QList<styledXMLRunClass> runs;
    const XmlDocument document = XmlDocument::parse(xmlText, XmlDocument::KeepWhitespace);
    for (const XmlNode &element : document.xpath(QStringLiteral("//sr"))) {
        styledXMLRunClass run;
        const XmlNode first = element.firstChild();
        if (first.isNull())
            run.Value = LineEnd;
        else if (first.isText())
            run.Value = first.value();
        run.b = element.attribute(QStringLiteral("b")) == QStringLiteral("t");
        run.i = element.attribute(QStringLiteral("i")) == QStringLiteral("t");
        run.u = element.attribute(QStringLiteral("u")) == QStringLiteral("t");
        run.f = element.attribute(QStringLiteral("f"));
        if (run.f.isEmpty() && !defaultFont.isEmpty())
            run.f = defaultFont;
        run.c = element.attribute(QStringLiteral("c"));
        if (run.c.isEmpty())
            run.c = kBlack;
        const QString size = element.attribute(QStringLiteral("s"));
        run.s = size.isEmpty() && defaultSize > 0 ? qRound(defaultSize) : WholeNumberOf(size);
        runs.append(run);
    }
    sr = runs;
}

QList<styledXMLRunClass> StyledText::RunsAsRetrieved() const {
    QList<styledXMLRunClass> runs;
    for (const styledXMLRunClass &run : sr) {
        // The style the run's format reads back as, line ends included.
        const styledXMLRunClass style = RunStyle(StyledRunFormat(run, 0), nullptr);
        const QString &value = run.Value;
        qsizetype start = 0;
        for (qsizetype k = 0; k <= value.size(); ++k) {
            if (k < value.size() && !IsBlockBreak(value[k]))
                continue;
            QString text = value.mid(start, k - start);
            text.replace(QChar(QChar::LineSeparator), LineEnd);
            AppendRun(runs, text, style);
            if (k == value.size())
                break;
            AppendRun(runs, LineEnd, style);
            // A cursor takes CR LF for one boundary.
            if (value[k] == QLatin1Char('\r') && k + 1 < value.size() && value[k + 1] == QLatin1Char('\n'))
                ++k;
            start = k + 1;
        }
    }
    return runs;
}

void StyledText::SaveStyledText(const QTextDocument &text) {
    sr = StyledRunsOf(text, true);
}

XmlNode StyledText::JournalElement(const QString &title) const {
    return BuildRunsElement(sr, QStringLiteral("journal"), QStringLiteral("name"), title,
                            [](XmlNode &root, const styledXMLRunClass &run) {
                                // An empty run would read back as a line end.
                                if (run.Value.isEmpty())
                                    return;
                                XmlNode element = root.appendElement(QStringLiteral("sr"));
                                element.setAttribute(QStringLiteral("b"), Flag(run.b));
                                element.setAttribute(QStringLiteral("i"), Flag(run.i));
                                element.setAttribute(QStringLiteral("u"), Flag(run.u));
                                element.setAttribute(QStringLiteral("f"), run.f);
                                element.setAttribute(QStringLiteral("c"), run.c);
                                element.setAttribute(QStringLiteral("s"), QString::number(run.s));
                                element.appendText(run.Value);
                            });
}

std::optional<Xml::VerbatimElement> VerbatimJournal(const QString &xmlText) {
    // The attributes of a run in the order JournalElement sets them, each
    // with what it writes back unchanged.
    static const auto flag = [](QByteArrayView v) { return v == "t" || v == "f"; };
    static const auto any = [](QByteArrayView) { return true; };
    static const auto colour = [](QByteArrayView v) { return !v.isEmpty(); }; // empty reads as black
    static const auto size = [](QByteArrayView v) {
        if (v.isEmpty() || v.size() > 9 || (v.size() > 1 && v.front() == '0'))
            return false;
        return std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    struct RunAttribute {
        QByteArrayView name;
        bool (*writtenBack)(QByteArrayView);
    };
    static const RunAttribute runAttributes[] = {{"b", flag}, {"i", flag},   {"u", flag},
                                                 {"f", any},  {"c", colour}, {"s", size}};
    Xml::VerbatimCheck check;
    check.element = [](int depth, QByteArrayView name, const Xml::VerbatimAttributes &attributes,
                       bool empty) {
        if (depth == 0)
            return name == "journal";
        // An empty run reads back as a line end; runs hold text alone.
        if (depth > 1 || name != "sr" || empty || attributes.size() != qsizetype(std::size(runAttributes)))
            return false;
        for (qsizetype k = 0; k < attributes.size(); ++k)
            if (attributes[k].name != runAttributes[k].name ||
                !runAttributes[k].writtenBack(attributes[k].value))
                return false;
        return true;
    };
    // Text between the runs is not written.
    check.text = [](int depth) { return depth > 0; };
    return Xml::verbatimRoot(xmlText, check);
}

XmlNode StyledText::ArticleElement(const QString &title) const {
    return BuildRunsElement(sr, QStringLiteral("article"), QStringLiteral("title"), title,
                            [](XmlNode &root, const styledXMLRunClass &run) {
                                XmlNode span = root.appendElement(QStringLiteral("span"));
                                span.setAttribute(QStringLiteral("style"), SpanStyle(run));
                                span.appendText(NormaliseLineEnds(run.Value));
                            });
}
