#pragma once

// File and database steps that the game-system and style-sheet windows share.

#include "model/store/LibraryStores.h"
#include "model/xml/Xml.h"

#include <QByteArray>
#include <QString>
#include <optional>

class QComboBox;
class QWidget;

// The whole file, or nothing after a message over `window`: a file that is
// not an ordinary one, or larger than MaxChosenTextFileBytes, is not read.
std::optional<QByteArray> ReadChosenFile(const QString &path, QWidget *window);

// A game-system definition from the bytes of its file, read as a character
// file is read (XmlDocument::parseToStore): its document type, external or
// internal, is never fetched and not stored. Throws XmlException.
XmlDocument ParseDefinitionFile(const QByteArray &bytes);

// Writes `text` as UTF-8 to `path` whole or not at all; a failure is
// reported over `window` and leaves an earlier file there as it was.
bool WriteExportFile(const QString &path, const QString &text, QWidget *window);

// Writes the text of the first row named `name` of `store` to a file the
// user picks among `fileTypes`. False when the window is to stay open: the
// look-up or the write failed.
bool ExportStoredText(NamedTextStore &store, const QString &fileTypes, const QString &name, QWidget *window);

// Deletes the first row named `name`. True when a row was deleted and
// committed; a failure is reported with `doing`.
bool RemoveStoredText(NamedTextStore &store, const QString &name, const QString &doing, QWidget *window);

// Refills a pop-up with `names`, leaving no row chosen; a failed look-up is
// reported and leaves it empty.
void FillPopup(QComboBox *popup, const Result<QStringList> &names);
