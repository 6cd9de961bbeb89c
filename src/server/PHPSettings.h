#pragma once

#include <QString>

// The stack's PHP side: the program's block of "prepend.php" and "shares_support.php", the
// support script of the one site shared on the network. Both are written into the data
// folder's temp folder; App::UpdateServer installs them. The wizard window's WritePHPSettings
// calls this with its title.
namespace PHPSettings {

inline constexpr const char *BeginMarker
    = "<?php /*** Begin Wrenfieldmoor - do not edit this and proceeding lines ***/ ?>";
inline constexpr const char *EndMarker
    = "<?php /*** End Wrenfieldmoor - do not edit this and preceeding lines ***/ ?>";

void WritePHPSettings(const QString &windowTitle);

// A PHP single-quoted string literal's content: backslashes and quotes escaped, so the value
// cannot end the literal.
QString phpLiteralText(const QString &value);

// The share-support script for one shared site.
QString sharesSupportText(const QString &share, const QString &siteName, const QString &siteUrl,
                          const QString &homeUrl);

} // namespace PHPSettings
