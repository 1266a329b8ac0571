#pragma once

// The page shown beside an entry: the reference material of its label in a
// game-system definition.

#include "model/document/EntryLookups.h"
#include "model/xml/Xml.h"

#include <QString>

// The HTML page for `label`: its reference runs as a styled article and its
// links, in `fontName`; the empty page when it has neither. A null text when
// the runs could not be converted (already reported). Throws XmlException.
QString ReferencePageHtml(const ReferenceIndex &references, const QString &label, const QString &fontName);
