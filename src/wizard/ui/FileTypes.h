#pragma once

#include <QString>
#include <QStringList>

namespace ui {

// A file type the choosers filter by.
struct FileType
{
    QString name; // shown in the chooser's type list
    QStringList extensions; // with their leading "."
    QString mimeType;
    QString macType;
    QString macCreator;
    bool imported = false;
    QString conformsTo;

    // The chooser's name filter, such as "application/zip (*.zip)".
    QString nameFilter() const;
    // True when the file name ends in one of the extensions (any letter case).
    bool matches(const QString &fileName) const;
};

// The program's file types, made once at start-up.
class FileTypes
{
public:
    static void _Initialize();
    // The zip archive type; made on first use if start-up has not run yet.
    static const FileType &Zip();
    static const QList<FileType> &all();
};

} // namespace ui
