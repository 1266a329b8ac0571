#pragma once

// Named file types by which open and save dialogs and file drops are filtered.

#include <QList>
#include <QString>
#include <QStringList>

struct FileType {
    QString name;
    QString extensions; // each with its leading ".", joined by ";"
    QString macType = {};
    QString macCreator = {};

    QStringList extensionList() const;
};

// Build and register the three document types and the four picture types.
// Called once at start, before any window exists.
void DocumentFileTypes();
void ImageFileTypes();

const FileType &XMLDocumentType();
QString ImageTypesFilter();

// `name` usable as the name of a file in a folder, as a save dialog
// proposes it: separators, characters that file systems refuse and leading
// dots become "_".
QString ExportFileName(const QString &name);

namespace FileTypes {
// Every registered type, in registration order.
const QList<FileType> &all();
// The type of that name, letter case ignored; nullptr when unknown.
const FileType *find(const QString &name);
// The types a filter names: names joined by ";", a trailing ";" allowed.
QList<const FileType *> inFilter(const QString &filter);
// Whether `path`'s extension belongs to a type the filter names.
bool admits(const QString &filter, const QString &path);
// The extensions a type is usually known by, the one for saved files first:
// ".html" before ".htm", ".jpg" and ".jpeg" but not ".jfif".
QStringList usualExtensions(const FileType &type);
// Whether a file name ends in an extension: a suffix of letters and digits
// with at least one letter ("kerr.txt", not "v1.2" or "J.R. Smith").
bool hasExtension(const QString &path);
// The extension a saved file of the filter's first type gets (".html");
// empty when the filter names no type.
QString saveExtension(const QString &filter);
// A saved file's path: a name without an extension gets saveExtension.
QString withExtension(const QString &path, const QString &filter);
// Qt dialog name filters ("image/png (*.png);;..."). With several types, one
// that admits them all together comes first.
QString nameFilters(const QString &filter);
} // namespace FileTypes
