#include "StagingFolder.h"

#include "SitePermissions.h"
#include "app/App.h"
#include "util/Extends_FolderItem.h"
#include "util/SiteJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<quint64> s_counter { 0 };

// The journal's entries of the folders this process made; struck off once a folder is gone.
std::map<QString, SiteJournal::Claim> &claims()
{
    static auto *c = new std::map<QString, SiteJournal::Claim>;
    return *c;
}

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
    std::erase_if(claims(), [](const auto &c) {
        return !QFileInfo::exists(c.first) && !QFileInfo(c.first).isSymLink();
    });
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = parent + QLatin1Char('/') + QLatin1String(kind) + QLatin1Char('-')
            + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-')
            + QString::number(++s_counter);
        // Into the journal first: a program that dies before it removes the folder leaves it
        // to the next start.
        SiteJournal::Claim claim(SiteJournal::Kind::Work, path, QString());
        // mkdir fails on an existing name, so a folder is never shared by accident.
        if (::mkdir(QFile::encodeName(path).constData(), 0755) == 0) {
            claim.made();
            SitePermissions::SetOwnerAndGroup(path);
            claims()[claim.value()] = std::move(claim);
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}
