#pragma once

// What the data entry window looks up on every selection, gathered in one
// walk over a document instead of a search of the whole document each time.

#include "model/xml/Xml.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct ReferenceMaterial {
    QString tooltip;     // the first reference's
    QList<XmlNode> runs; // the "sr" elements of every reference of the label, in document order
    QList<XmlNode> links;
    QStringList options;  // the text of their "list" elements, one per text node
    bool hasRule = false; // a "math" element
};

// The reference material of a game-system definition by entry label, from
// "/gsystem/referenceblock/reference". The definition must not change while
// an index of it is in use (the index holds its nodes).
class ReferenceIndex {
public:
    ReferenceIndex() = default;
    explicit ReferenceIndex(const XmlDocument &definition);

    // Whether a reference is named `label`.
    bool contains(const QString &label) const { return m_references.contains(label); }
    // The material of the references named `label`; empty when none is.
    const ReferenceMaterial &material(const QString &label) const;
    // The names of the references one of whose option values is `label`,
    // one per list element that holds it, in document order.
    QStringList listing(const QString &label) const { return m_listedIn.value(label); }

private:
    QHash<QString, ReferenceMaterial> m_references;
    QHash<QString, QStringList> m_listedIn;
};

// How many "data" elements of each name a character document holds, at any
// depth, as "//data[@name=...]" counts them.
QHash<QString, int> DataNameCounts(const XmlDocument &character);
