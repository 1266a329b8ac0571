#include "model/xml/Xslt.h"

#include "model/xml/XmlLibrary.h"

#include <libxml/encoding.h>
#include <libxml/xmlIO.h>
#include <libxml/xpathInternals.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

using namespace XmlLibrary;

namespace {

xsltSecurityPrefsPtr lockedDownPrefs() {
    static xsltSecurityPrefsPtr prefs = [] {
        xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
        xsltSetDefaultSecurityPrefs(p);
        return p;
    }();
    return prefs;
}

// What xsltStopEngine did before libxslt dropped it, and more: the engine
// looks at its state between instructions only, so a single long XPath
// expression is ended through its operation limit. Called on the thread of
// the transform, when its bound refuses an allocation.
void stopRunning(xsltTransformContextPtr ctxt) {
    ctxt->state = XSLT_STATE_STOPPED;
    ctxt->opLimit = 1;
    if (ctxt->xpathCtxt)
        ctxt->xpathCtxt->opLimit = 1;
}

XmlError xsltError(const ErrorSink &sink, const QString &fallback,
                   ErrorSink::Order order = ErrorSink::Order::AsSaid) {
    const xmlError *e = xmlGetLastError();
    XmlError err = fromXmlError(e, fallback);
    const QString collected = withoutLibraryAdvice(sink.text(order).trimmed());
    if (!collected.isEmpty()) {
        err.message = collected;
        err.toldWhere = false;
    }
    return err;
}

} // namespace

XslStylesheet XslStylesheet::fromText(const QString &xsl) {
    XmlDocument doc = XmlDocument::parse(xsl);
    lockedDownPrefs();
    ErrorSink sink;
    xmlResetLastError();
    // The sheet takes its own copy of the tree; ours stays with `doc`.
    xmlDocPtr copy = xmlCopyDoc(doc.raw(), 1);
    xsltStylesheetPtr sheet = nullptr;
    {
        const SinkScope scope(sink);
        sheet = xsltParseStylesheetDoc(copy);
    }
    if (!sheet || sheet->errors > 0) {
        if (sheet)
            xsltFreeStylesheet(sheet);
        else
            xmlFreeDoc(copy);
        throw XmlException(xsltError(sink, QStringLiteral("The style sheet is not valid XSLT.")));
    }
    XslStylesheet out;
    out.m_sheet = std::shared_ptr<xsltStylesheet>(sheet, xsltFreeStylesheet);
    return out;
}

QByteArray XslStylesheet::transformBytes(const XmlDocument &doc) const {
    return run(doc, nullptr);
}

TransformedText XslStylesheet::transformText(const XmlDocument &doc) const {
    TransformedText told;
    told.text = run(doc, &told);
    return told;
}

namespace {

// What the sheet's output declares about `result`: the encoding as the
// sheet names it and as the library writes it (empty for UTF-8, or for one
// it does not know), and the method.
void declaredOutput(xsltStylesheetPtr sheet, xmlDocPtr result, TransformedText *told) {
    const xmlChar *name = nullptr;
    XSLT_GET_IMPORT_PTR(name, sheet, encoding)
    const xmlChar *method = nullptr;
    XSLT_GET_IMPORT_PTR(method, sheet, method)
    // As the serialiser chooses: no method named and an HTML result is html.
    if (method ? xmlStrEqual(method, reinterpret_cast<const xmlChar *>("html"))
               : result->type == XML_HTML_DOCUMENT_NODE)
        told->method = OutputMethod::Html;
    else if (method && xmlStrEqual(method, reinterpret_cast<const xmlChar *>("text")))
        told->method = OutputMethod::Text;
    else
        told->method = OutputMethod::Xml;
    if (!name)
        return;
    told->declared = QByteArray(reinterpret_cast<const char *>(name));
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(reinterpret_cast<const char *>(name));
    if (!handler)
        return;
    const bool utf8 = handler->name && qstricmp(handler->name, "UTF-8") == 0;
    xmlCharEncCloseFunc(handler);
    if (!utf8)
        told->encoding = told->declared;
}

// The result as UTF-8 text; what it declares is the sheet's all the same.
int saveAsUtf8(xmlChar **text, int *size, xmlDocPtr result, xsltStylesheetPtr sheet) {
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    if (!out)
        return -1;
    const bool saved = xsltSaveResultTo(out, result, sheet) >= 0 && out->error == 0;
    *size = int(xmlBufUse(out->buffer));
    *text = *size > 0 ? xmlStrndup(xmlBufContent(out->buffer), *size) : nullptr;
    xmlOutputBufferClose(out);
    return saved && (*size == 0 || *text) ? 0 : -1;
}

} // namespace

QByteArray XslStylesheet::run(const XmlDocument &doc, TransformedText *told) const {
    if (!m_sheet)
        throw XmlException({.number = 1, .message = QStringLiteral("No style sheet.")});
    ErrorSink sink;
    xmlResetLastError();
    xsltTransformContextPtr ctxt = xsltNewTransformContext(m_sheet.get(), doc.raw());
    if (!ctxt)
        throw XmlException({.number = 1, .message = QStringLiteral("Out of memory.")});
    xsltSetCtxtSecurityPrefs(lockedDownPrefs(), ctxt);
    xmlDocPtr result = nullptr;
    xmlChar *buf = nullptr;
    int size = 0;
    bool failed = false;
    bool tooLarge = false;
    {
        // A refused allocation also ends the steps after the call it failed.
        const AllocationBound bound(TransformMemoryLimit, [ctxt] { stopRunning(ctxt); });
        {
            const SinkScope scope(sink);
            result = xsltApplyStylesheetUser(m_sheet.get(), doc.raw(), nullptr, nullptr, nullptr, ctxt);
        }
        failed = !result || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
        if (!failed) {
            if (told) {
                declaredOutput(m_sheet.get(), result, told);
                failed = saveAsUtf8(&buf, &size, result, m_sheet.get()) != 0;
            } else {
                failed = xsltSaveResultToString(&buf, &size, result, m_sheet.get()) != 0;
            }
        }
        tooLarge = bound.passedLimit();
    }
    xsltFreeTransformContext(ctxt);
    if (result)
        xmlFreeDoc(result);
    if (tooLarge || failed) {
        xmlFree(buf);
        if (tooLarge)
            throw XmlException({.number = XML_ERR_NO_MEMORY,
                                .message = QStringLiteral("The style sheet used more than %1 MB of memory "
                                                          "and was stopped.")
                                               .arg(TransformMemoryLimit / (1024 * 1024))});
        // What made it fail, a message that ended it included, was said last.
        throw XmlException(
            xsltError(sink, QStringLiteral("The transformation failed."), ErrorSink::Order::LastFirst));
    }
    QByteArray out(reinterpret_cast<const char *>(buf), size);
    xmlFree(buf);
    return out;
}

QString XslStylesheet::transform(const XmlDocument &doc) const {
    return QString::fromUtf8(transformBytes(doc));
}
