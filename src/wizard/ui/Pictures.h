#pragma once

#include <QPixmap>
#include <QString>

namespace ui {

// The pictures of the windows ("headLogo1.png", "caution.png", "info.png"). Each is loaded once
// by file name from the program's resource folder; when the file is not there the program draws
// its own picture of the same size, so a window never shows an empty hole.
class Pictures
{
public:
    static QPixmap picture(const QString &fileName);
    // The resource folder: $WFM_RESOURCES_DIR when set, else "resources" beside the executable.
    static QString resourceFolder();
    // The program's own drawing of a picture, or a null pixmap for an unknown name.
    static QPixmap drawn(const QString &fileName);
    // Small icons of the password fields' reveal button.
    static QPixmap eyeIcon(bool crossedOut);
};

} // namespace ui
