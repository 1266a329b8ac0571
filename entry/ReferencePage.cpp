/*
 * Builds the HTML page for one label's reference material. A label with neither runs nor links
 * gets the bare page. Otherwise the runs are gathered under one "reference" element and converted
 * by the styled-XML codec into an HTML article, and a paragraph of links is added after it. If
 * either codec step fails, the result is a null string instead of a page.
 */
#include "entry/ReferencePage.h"

#include "core/Helpers.h"
#include "core/StyledXML.h"

namespace {
// The double quote that wraps each attribute value written below.
const QString Q = QStringLiteral("\"");
}

QString ReferencePageHtml(const ReferenceIndex &references, const QString &label, const QString &fontName) {
    const QString head = QStringLiteral("<html><head><meta http-equiv=") + Q +
                         QStringLiteral("Content-Type") + Q + QStringLiteral(" content=") + Q +
                         QStringLiteral("text/html; charset=UTF-8") + Q + QStringLiteral("></head><body>");
    const QString tail = QStringLiteral("</body></html>");
    const ReferenceMaterial &material = references.material(label);
    const QList<XmlNode> &runs = material.runs;
    const QList<XmlNode> &links = material.links;
    if (runs.isEmpty() && links.isEmpty())
        return head + tail;

    // Each run is imported with its children into a new document under a single "reference" root,
    // so the codec gets one document text holding every run in order.
    XmlDocument runDocument;
    XmlNode root = runDocument.appendElement(QStringLiteral("reference"));
    for (const XmlNode &run : runs)
        root.appendChild(runDocument.importNode(run, true));
    styledXMLClass codec;
    // The runs are stored at size 10 in the given font; the article is then read back by the same
    // root name that was written.
    if (!codec.StoreXMLtoSR(runDocument.toString(), fontName, 10))
        return QString();
    const XmlNode article = codec.RetrieveSTasHTML(QStringLiteral("reference"));
    if (!article)
        return QString();

    // Addresses and captions go in as the definition writes them; the view
    // runs no script and loads nothing remote. A long address wraps within
    // the narrow panel.
    QString linkBlock;
    if (!links.isEmpty()) {
        linkBlock = QStringLiteral("<p><span style=") + Q + QStringLiteral("font-family:") + fontName +
                    QStringLiteral(", sans-serif;font-size:10px;overflow-wrap:anywhere") + Q +
                    QLatin1Char('>');
        for (const XmlNode &link : links) {
            const QString url = link.attribute(QStringLiteral("url"));
            // A link with children shows its first child's value as the caption; a childless link
            // such as one with only url="x" shows "x" itself.
            const QString caption = link.childCount() > 0 ? link.firstChild().value() : url;
            linkBlock += QStringLiteral("<a href=") + Q + url + Q + QLatin1Char('>') + caption +
                         QStringLiteral("</a><br />");
        }
        linkBlock += QStringLiteral("</span></p>");
    }
    return head + article.toString() + linkBlock + tail;
}
