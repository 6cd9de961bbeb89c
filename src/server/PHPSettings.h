#pragma once

#include <QString>

// The stack's PHP side: the program's block of "prepend.php" and "shares_support.php", the
// support script of the one site shared on the network. Both are written into the data
// folder's temp folder by App::UpdateServer, which installs them in the same step, so every
// install copies files made from the registry as it is then.
namespace PHPSettings {

inline constexpr const char *BeginMarker
    = "<?php /*** Begin Wrenfieldmoor - do not edit this and proceeding lines ***/ ?>";
inline constexpr const char *EndMarker
    = "<?php /*** End Wrenfieldmoor - do not edit this and preceeding lines ***/ ?>";

// Writes both files for the given window title (the prepend block names it). False after the
// box that says which file could not be written (the prepend copy is written all the same when
// only the share-support file fails). App::UpdateServer calls it for every install, so nothing
// that installs calls it before.
bool WritePHPSettings(const QString &windowTitle);

// A PHP single-quoted string literal's content: backslashes and quotes escaped, so the value
// cannot end the literal.
QString phpLiteralText(const QString &value);

// The share-support script for one shared site.
QString sharesSupportText(const QString &share, const QString &siteName, const QString &siteUrl,
                          const QString &homeUrl);

} // namespace PHPSettings
