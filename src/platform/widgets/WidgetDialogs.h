#pragma once

#include "platform/Dialogs.h"

class QWidget;

namespace platform {

// Message boxes, questions and choosers as Qt widgets, shown modally over the active window.
class WidgetDialogs final : public Dialogs
{
public:
    void message(const QString &text, Icon icon) override;
    bool askYesNo(const QString &text, Icon icon) override;
    QString chooseFolder(const QString &prompt, const QString &startFolder) override;
    QString chooseOpenFile(const QString &prompt, const QString &startFolder,
                           const QString &filter) override;
    QString chooseSaveFile(const QString &prompt, const QString &startFolder,
                           const QString &suggestedName, const QString &filter) override;
    void openUrl(const QString &url) override;
    void showFolder(const QString &path) override;

private:
    // Opens the target with the desktop's opener; when that fails, shows the text instead.
    void open(const QString &target, const QString &whenNoneOpens);
};

} // namespace platform
