#pragma once

#include <QString>

// Checks on what a search by name returned: the path of the item found, or "" when none. Names
// compare without regard to letter case, as on the file systems the sites come from.
namespace ItemNames {

bool named(const QString &item, const QString &name);
// An existing file of that name.
bool foundFile(const QString &item, const QString &name);
// A real folder of that name, not a link to one.
bool foundFolder(const QString &item, const QString &name);

} // namespace ItemNames
