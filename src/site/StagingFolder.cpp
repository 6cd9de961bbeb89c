#include "StagingFolder.h"

#include "SitePermissions.h"
#include "util/TreeRemoval.h"
#include "app/App.h"
#include "util/Extends_FolderItem.h"
#include "util/SiteJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Twelve letters and digits drawn from the system's random source (62 bits).
QString randomName()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (int i = 0; i < 12; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return out;
}

struct Made
{
    SiteJournal::Claim claim;
    struct stat identity = {};
};

// The journal's entries of the folders this process made, by the path Make gave; struck off
// once a folder is gone.
std::map<QString, Made> &claims()
{
    static auto *c = new std::map<QString, Made>;
    return *c;
}

// One folder to remove: the open folder it stands in, its name there and what it must still be.
struct Removal
{
    int parent = -1;
    std::string name;
    struct stat identity = {};
};

// The removals handed over, done one after the other by one thread. Never destroyed: the thread
// may still be at work while the program ends, and the rest is then the next start's.
struct Remover
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Removal> queue;
    bool busy = false;
    bool started = false;
};

Remover &remover()
{
    static auto *r = new Remover;
    return *r;
}

void removeQueued()
{
    Remover &r = remover();
    std::unique_lock<std::mutex> held(r.lock);
    while (true) {
        r.changed.wait(held, [&] { return !r.queue.empty(); });
        const Removal next = r.queue.front();
        r.queue.pop_front();
        r.busy = true;
        held.unlock();
        TreeRemoval::removeTree(next.parent, next.name.c_str(), &next.identity);
        ::close(next.parent);
        held.lock();
        r.busy = false;
        r.changed.notify_all();
    }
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
    // The folder is shared with other accounts (the web server's, the program's), which may
    // make names there ahead of this process: the last part of each name is random, so none can
    // be guessed, and mkdir fails on a name that is taken, so nothing made by another is ever
    // used. A taken name only means another draw; the bound is there for a file system that
    // answers every name with "exists", which no number of names made in advance reaches.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const QString path = parent + QLatin1Char('/') + QLatin1String(kind) + QLatin1Char('-')
            + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-')
            + randomName();
        // Into the journal first: a program that dies before it removes the folder leaves it
        // to the next start.
        SiteJournal::Claim claim(SiteJournal::Kind::Work, path, QString());
        if (::mkdir(QFile::encodeName(path).constData(), 0755) == 0) {
            claim.made();
            SitePermissions::SetOwnerAndGroup(path);
            Made made;
            if (::lstat(QFile::encodeName(claim.value()).constData(), &made.identity) != 0)
                made.identity = {};
            made.claim = std::move(claim);
            claims()[path] = std::move(made);
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

void StagingFolder::RemoveLater(const QString &path)
{
    const auto made = claims().find(path);
    if (made == claims().end())
        return;
    // Opened here, following no link, by the path as the journal names it: the thread removes
    // only what stands in that folder under the name it made.
    const QString named = made->second.claim.value();
    const int parent = made->second.identity.st_ino == 0
        ? -1
        : TreeRemoval::openFolderNoLinks(QFileInfo(named).absolutePath());
    if (parent < 0) {
        // Not to be found again as it was made: removed here and now, as before.
        Extends_FolderItem::DeleteFolder(path);
        return;
    }
    Removal removal { parent, QFile::encodeName(QFileInfo(named).fileName()).toStdString(),
                      made->second.identity };
    Remover &r = remover();
    const std::lock_guard<std::mutex> held(r.lock);
    r.queue.push_back(std::move(removal));
    if (!r.started) {
        std::thread(removeQueued).detach();
        r.started = true;
    }
    r.changed.notify_all();
}

void StagingFolder::WaitForRemovals()
{
    Remover &r = remover();
    std::unique_lock<std::mutex> held(r.lock);
    r.changed.wait(held, [&] { return r.queue.empty() && !r.busy; });
}
