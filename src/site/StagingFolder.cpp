#include "StagingFolder.h"

#include "SitePermissions.h"
#include "app/App.h"
#include "util/Extends_FolderItem.h"
#include "util/FolderListing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<quint64> s_counter { 0 };

} // namespace

QString StagingFolder::Parent()
{
    App *app = App::instance();
    return app ? app->Temporary : QString();
}

QString StagingFolder::Make(const char *kind)
{
    const QString parent = Parent();
    if (parent.isEmpty() || !QDir().mkpath(parent))
        return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = parent + QLatin1Char('/') + QLatin1String(kind) + QLatin1Char('-')
            + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-')
            + QString::number(++s_counter);
        // mkdir fails on an existing name, so a folder is never shared by accident.
        if (::mkdir(QFile::encodeName(path).constData(), 0755) == 0) {
            SitePermissions::SetOwnerAndGroup(path);
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

void StagingFolder::SweepLeftovers()
{
    const QString parent = Parent();
    if (parent.isEmpty())
        return;
    static const QRegularExpression name(
        QStringLiteral("^(WrenfieldmoorTemp|WrenfieldmoorTempSub|WrenfieldmoorZip)-(\\d+)-\\d+$"));
    for (const QFileInfo &entry : util::FolderListing::entries(parent)) {
        const auto m = name.match(entry.fileName());
        if (!m.hasMatch() || !util::FolderListing::isRealFolder(entry))
            continue;
        bool ok = false;
        const qint64 pid = m.captured(2).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid())
            continue;
        // Only a process that is gone for certain: EPERM means it runs under another account.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        // Only folders of this user (or anyone's, for root) are ours to clear.
        if (::geteuid() != 0 && entry.ownerId() != ::geteuid())
            continue;
        Extends_FolderItem::DeleteFolder(entry.filePath());
    }
}
