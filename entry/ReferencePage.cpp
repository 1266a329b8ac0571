#include "entry/ReferencePage.h"

#include "core/Helpers.h"
#include "core/StyledXML.h"

namespace {
const QString Q = QStringLiteral("\"");
}

QString ReferencesOf(const QString &label) {
    return QStringLiteral("/gsystem/referenceblock/reference[@name=") + XPathLiteral(label) +
           QLatin1Char(']');
}

QString ReferencePageHtml(const XmlDocument &definition, const QString &label, const QString &fontName) {
    const QString head = QStringLiteral("<html><head><meta http-equiv=") + Q +
                         QStringLiteral("Content-Type") + Q + QStringLiteral(" content=") + Q +
                         QStringLiteral("text/html; charset=UTF-8") + Q + QStringLiteral("></head><body>");
    const QString tail = QStringLiteral("</body></html>");
    const QString references = ReferencesOf(label);
    const QList<XmlNode> runs = definition.xpath(references + QStringLiteral("/sr"));
    const QList<XmlNode> links = definition.xpath(references + QStringLiteral("/link"));
    if (runs.isEmpty() && links.isEmpty())
        return head + tail;

    XmlDocument runDocument;
    XmlNode root = runDocument.appendElement(QStringLiteral("reference"));
    for (const XmlNode &run : runs)
        root.appendChild(runDocument.importNode(run, true));
    styledXMLClass codec;
    if (!codec.StoreXMLtoSR(runDocument.toString(), fontName, 10))
        return QString();
    const XmlNode article = codec.RetrieveSTasHTML(QStringLiteral("reference"));
    if (!article)
        return QString();

    // Addresses and captions go in as the definition writes them; the view
    // runs no script and loads nothing remote.
    QString linkBlock;
    if (!links.isEmpty()) {
        linkBlock = QStringLiteral("<p><span style=") + Q + QStringLiteral("font-family:") + fontName +
                    QStringLiteral(", sans-serif;font-size:10px") + Q + QLatin1Char('>');
        for (const XmlNode &link : links) {
            const QString url = link.attribute(QStringLiteral("url"));
            const QString caption = link.childCount() > 0 ? link.firstChild().value() : url;
            linkBlock += QStringLiteral("<a href=") + Q + url + Q + QLatin1Char('>') + caption +
                         QStringLiteral("</a><br />");
        }
        linkBlock += QStringLiteral("</span></p>");
    }
    return head + article.toString() + linkBlock + tail;
}

QStringList OptionValuesOf(const XmlDocument &definition, const QString &label) {
    QStringList values;
    for (const XmlNode &text : definition.xpath(ReferencesOf(label) + QStringLiteral("/list/text()")))
        values.append(text.value());
    return values;
}

QStringList ReferencesListing(const XmlDocument &definition, const QString &label) {
    QStringList names;
    const QString query = QStringLiteral("/gsystem/referenceblock/reference/list[child::text() = ") +
                          XPathLiteral(label) + QLatin1Char(']');
    for (const XmlNode &list : definition.xpath(query))
        names.append(list.parent().attribute(QStringLiteral("name")));
    return names;
}
