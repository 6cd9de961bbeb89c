/*
 * Supplies the fallback Dialogs that instance returns until install is given an implementation. It
 * writes messages and URL or folder requests to the Qt log, answers every question No, and returns
 * "" from every chooser, as a cancel would. The installed pointer is not owned, and
 * install(nullptr) brings back this fallback.
 */
#include "Dialogs.h"

#include <QDebug>

namespace platform {

namespace {

class LoggingDialogs final : public Dialogs
{
public:
    void message(const QString &text, Icon) override { qWarning().noquote() << text; }
    bool askYesNo(const QString &text, Icon) override
    {
        qWarning().noquote() << text << "(answered No)";
        return false;
    }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    QString chooseOpenFile(const QString &, const QString &, const QString &) override
    {
        return {};
    }
    QString chooseSaveFile(const QString &, const QString &, const QString &,
                           const QString &) override
    {
        return {};
    }
    void openUrl(const QString &url) override { qInfo().noquote() << "open" << url; }
    void showFolder(const QString &path) override { qInfo().noquote() << "show" << path; }
};

LoggingDialogs s_logging;
Dialogs *s_installed = nullptr;

} // namespace

Dialogs &Dialogs::instance()
{
    return s_installed ? *s_installed : s_logging;
}

void Dialogs::install(Dialogs *dialogs)
{
    s_installed = dialogs;
}

} // namespace platform
