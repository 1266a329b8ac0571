#pragma once

// Named file types by which open and save dialogs and file drops are filtered.

#include <QList>
#include <QString>
#include <QStringList>

struct FileType {
    QString name;
    QString extensions; // each with its leading ".", joined by ";"
    QString macType;
    QString macCreator;

    QStringList extensionList() const;
};

// Build and register the three document types and the four picture types.
// Called once at start, before any window exists.
void DocumentFileTypes();
void ImageFileTypes();

const FileType &XMLDocumentType();
QString ImageTypesFilter();

namespace FileTypes {
// Every registered type, in registration order.
const QList<FileType> &all();
// The type of that name, letter case ignored; nullptr when unknown.
const FileType *find(const QString &name);
// The types a filter names: names joined by ";", a trailing ";" allowed.
QList<const FileType *> inFilter(const QString &filter);
// Whether `path`'s extension belongs to a type the filter names.
bool admits(const QString &filter, const QString &path);
// Qt dialog name filters ("image/png (*.png);;...").
QString nameFilters(const QString &filter);
} // namespace FileTypes
