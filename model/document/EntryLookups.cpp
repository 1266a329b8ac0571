/*
 * Builds lookups from an XML game-system definition and counts data elements in a character
 * document. The ReferenceIndex constructor walks "/gsystem/referenceblock/reference" once. It
 * merges references that share a name into one ReferenceMaterial, and for each list option text
 * records the names of the references that offer it. material() and listing() then answer from
 * those two hashes. DataNameCounts visits every element with an explicit stack and tallies the
 * name attributes of "data" elements.
 */
#include "model/document/EntryLookups.h"

#include <libxml/tree.h>

namespace {

// An element of that name in no namespace, as an XPath name test matches it.
bool isElementNamed(const XmlNode &node, const char *name) {
    // A null raw node never matches, and a namespaced element with the same local name is
    // rejected.
    const xmlNode *raw = node.raw();
    return raw && raw->type == XML_ELEMENT_NODE && raw->ns == nullptr &&
           xmlStrEqual(raw->name, reinterpret_cast<const xmlChar *>(name));
}

QList<XmlNode> childrenNamed(const XmlNode &parent, const char *name) {
    QList<XmlNode> out;
    for (XmlNode child = parent.firstChild(); child; child = child.nextSibling())
        if (isElementNamed(child, name))
            out.append(child);
    return out;
}

} // namespace

ReferenceIndex::ReferenceIndex(const XmlDocument &definition) {
    // Without a "gsystem" root both hashes stay empty, so contains() is false for every label.
    if (!definition.hasRoot() || !isElementNamed(definition.root(), "gsystem"))
        return;
    for (const XmlNode &block : childrenNamed(definition.root(), "referenceblock")) {
        for (const XmlNode &reference : childrenNamed(block, "reference")) {
            // Found by name only when it has one; listed under any name.
            ReferenceMaterial *material = nullptr;
            if (reference.hasAttribute(QStringLiteral("name"))) {
                const QString name = reference.attribute(QStringLiteral("name"));
                auto found = m_references.find(name);
                if (found == m_references.end()) {
                    found = m_references.insert(name, {});
                    // The tooltip is set only on first insertion, so later references with the
                    // same name keep the first one's.
                    found->tooltip = reference.attribute(QStringLiteral("tooltip"));
                }
                material = &*found;
            }
            const QString referenceName = reference.attribute(QStringLiteral("name"));
            for (XmlNode child = reference.firstChild(); child; child = child.nextSibling()) {
                if (isElementNamed(child, "list")) {
                    QStringList values;
                    for (XmlNode text = child.firstChild(); text; text = text.nextSibling())
                        if (text.isText())
                            values.append(text.value());
                    // Options keep duplicates, but m_listedIn does not: a list with texts "a" and
                    // "a" adds "a" to options twice and the reference name to m_listedIn["a"]
                    // once.
                    if (material)
                        material->options += values;
                    // One row per list element, however many of its texts match.
                    values.removeDuplicates();
                    for (const QString &value : std::as_const(values))
                        m_listedIn[value].append(referenceName);
                } else if (!material) {
                    continue;
                } else if (isElementNamed(child, "sr")) {
                    material->runs.append(child);
                } else if (isElementNamed(child, "link")) {
                    material->links.append(child);
                } else if (isElementNamed(child, "math")) {
                    material->hasRule = true;
                }
            }
        }
    }
}

const ReferenceMaterial &ReferenceIndex::material(const QString &label) const {
    // Static so the returned reference stays valid after the call for an unknown label.
    static const ReferenceMaterial none;
    const auto found = m_references.constFind(label);
    return found == m_references.constEnd() ? none : *found;
}

QHash<QString, int> DataNameCounts(const XmlDocument &character) {
    QHash<QString, int> counts;
    if (!character.hasRoot())
        return counts;
    // Every element, without recursion: a deep document must not exhaust the stack.
    QList<XmlNode> pending{character.root()};
    while (!pending.isEmpty()) {
        // takeLast makes the walk depth-first, but order does not affect the counts.
        const XmlNode node = pending.takeLast();
        if (isElementNamed(node, "data") && node.hasAttribute(QStringLiteral("name")))
            ++counts[node.attribute(QStringLiteral("name"))];
        for (XmlNode child = node.firstChild(); child; child = child.nextSibling())
            if (child.isElement())
                pending.append(child);
    }
    return counts;
}
