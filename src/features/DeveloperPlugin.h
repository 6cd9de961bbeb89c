#pragma once

#include <QList>
#include <QString>

namespace features {

// One developer plug-in: a PHP file in a folder directly under the stack's qj-plugins folder,
// known by the "Plugin Name: ", "Version: " and "Description: " labels of its header (the
// first 1024 bytes) and marked must-use by a "Tags: " value that says "must-use".
struct DeveloperPlugin
{
    QString name; // without the " [must use]" marker
    QString version;
    QString description; // tags stripped
    bool mustUse = false;
    QString path; // the file's native path

    // The name as the lists show it.
    QString shownName() const;

    // The header bytes examined.
    static constexpr int HeaderBytes = 1024;
    // The value of a label in a header text whose lines end in CR: what follows the first
    // occurrence of the label (letter case ignored) up to the next CR; the first line when the
    // label does not occur.
    static QString FieldValue(const QString &header, const QString &label);
    // Reads a plug-in from its header bytes; false when a required label is missing.
    static bool FromHeader(const QByteArray &bytes, const QString &path, DeveloperPlugin &out);
    // Reads the file's first bytes; false when it cannot be read or is no plug-in.
    static bool FromFile(const QString &file, DeveloperPlugin &out);
    // Every plug-in under the folder, one level of sub-folders deep (the "__MACOSX" and
    // ".DS_Store" folders passed over), in listing order; none when the folder is missing.
    static QList<DeveloperPlugin> Scan(const QString &folder);
    // The stack's plug-ins folder.
    static QString folder();
};

} // namespace features
