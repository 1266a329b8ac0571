#pragma once

// The reference material of an entry label in a game-system definition: the
// page shown beside the entry, the option values and the navigation rows.

#include "model/EntryLookups.h"
#include "model/Xml.h"

#include <QString>
#include <QStringList>

// The HTML page for `label`: its reference runs as a styled article and its
// links, in `fontName`; the empty page when it has neither. A null text when
// the runs could not be converted (already reported). Throws XmlException.
QString ReferencePageHtml(const ReferenceIndex &references, const QString &label, const QString &fontName);
QString ReferencePageHtml(const XmlDocument &definition, const QString &label, const QString &fontName);

// The label's own option values, in document order.
QStringList OptionValuesOf(const XmlDocument &definition, const QString &label);
// The names of the references that list `label` as an option value, one per
// list element that holds it.
QStringList ReferencesListing(const XmlDocument &definition, const QString &label);
