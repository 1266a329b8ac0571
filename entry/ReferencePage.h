#pragma once

// The reference material of an entry label in a game-system definition: the
// page shown beside the entry, the option values and the navigation rows.

#include "model/Xml.h"

#include <QString>
#include <QStringList>

// The references of `label`: "/gsystem/referenceblock/reference[@name=...]".
QString ReferencesOf(const QString &label);

// The HTML page for `label`: its reference runs as a styled article and its
// links, in `fontName`; the empty page when it has neither. A null text when
// the runs could not be converted (already reported). Throws XmlException.
QString ReferencePageHtml(const XmlDocument &definition, const QString &label, const QString &fontName);

// The label's own option values, in document order. Throws XmlException.
QStringList OptionValuesOf(const XmlDocument &definition, const QString &label);
// The names of the references that list `label` as an option value, one per
// matching value. Throws XmlException.
QStringList ReferencesListing(const XmlDocument &definition, const QString &label);
