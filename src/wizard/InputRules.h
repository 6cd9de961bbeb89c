#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace wizard {

// The text rules of the wizard's fields, apart from the widgets: what the page flow writes into
// the root, output-folder, export and file-name fields, and the blueprint list of the create
// page. Paths are native paths; a site root always ends in one separator.
namespace InputRules {

// The 65 characters an export file name keeps.
inline constexpr const char *FileNameCharacters
    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890-. ";

// The root that follows a site name: the root's last folder is replaced by name + dev, the
// parent folder stays ("<parent>/<name><dev>/").
QString followName(const QString &root, const QString &name, const QString &dev);

// The default root of a name: "<folder>/<name><dev>/".
QString siteRootIn(const QString &folder, const QString &name, const QString &dev);

// A folder's path ending in one separator (the file-system root stays "/").
QString withTrailingSeparator(const QString &folder);

// The export-as default of a site name: the name less its last dev (letter case ignored) and
// what follows it, then ".com"; the whole name when dev does not occur (or is "").
QString exportAsDefault(const QString &siteName, const QString &dev);

// The file name with every character outside FileNameCharacters removed.
QString filterFileName(const QString &text);

// The file name with ".zip" appended unless its part after the last "." (the whole name
// without one) is "zip" in any letter case.
QString completeZip(const QString &text);

// One entry of the blueprint list: the text shown and the name of the file or folder.
struct Blueprint
{
    QString text;
    QString fileName;
};

// The blueprints of a folder in the order the create page lists them (descending text order):
// its sub-folders but "__MACOSX" and ".DS_Store", and its files whose part after the last "."
// is "zip" (letter case ignored), shown with every "wordpress" written "WordPress". Empty when
// the folder does not exist.
QList<Blueprint> blueprints(const QString &folder);

// The combo-box fallback: the row whose text equals text (letter case ignored), -1 when none.
int matchingRow(const QStringList &rows, const QString &text);

} // namespace InputRules

} // namespace wizard
