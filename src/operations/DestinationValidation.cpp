#include "DestinationValidation.h"

#include "SiteFolders.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/SiteRoot.h"
#include "server/ServerNames.h"
#include "util/HeldRoot.h"
#include "util/RoadSteps.h"
#include "util/SiteJournal.h"
#include "util/TreeRemoval.h"
#include "util/TreeWalker.h"
#include "wizard/ui/winWait.h"
#include "wizard/ui/winWizard.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace operations {

namespace {
QString s_madeRoot;
// The root of the last validation, held for its road.
std::shared_ptr<util::HeldRoot> s_held;
// The identity of the root the check made, once made.
dev_t s_madeDevice = 0;
ino_t s_madeInode = 0;

SiteJournal::Claim &madeRootClaim()
{
    static SiteJournal::Claim claim;
    return claim;
}

// Takes every entry of the held folder away, each reached from that folder and never through a
// path or a link: a folder with everything in it while it is still the folder listed, anything
// else (a link too) with unlinkat. Notes the first reason something stayed.
class Emptier : public util::TreeWalker::Visitor
{
public:
    QString failure;

    util::TreeWalker::Go enter(const util::TreeWalker::Place &place, int) override
    {
        QString why;
        if (!TreeRemoval::removeTree(place.folder, place.entry.name.c_str(), &place.entry.st,
                                     &why)) {
            // The removal's own sentence says what stayed in that folder and why; without one,
            // it was no longer the folder listed.
            if (why.endsWith(QLatin1Char('.')))
                why.chop(1);
            if (why.isEmpty())
                note(place.entry.name, errno);
            else if (failure.isEmpty())
                failure = QString::fromStdString(place.entry.name) + QStringLiteral(": ") + why;
        }
        return util::TreeWalker::Go::PassOver;
    }
    bool other(const util::TreeWalker::Place &place) override
    {
        if (::unlinkat(place.folder, place.entry.name.c_str(), 0) != 0 && errno != ENOENT)
            note(place.entry.name, errno);
        return true;
    }
    bool unopened(const util::TreeWalker::Place &place, util::TreeWalker::Unopened,
                  int err) override
    {
        note(place.entry.name, err);
        return true;
    }
    bool unlisted(const std::string &below, int err) override
    {
        note(below, err);
        return true;
    }

private:
    void note(const std::string &name, int err)
    {
        if (failure.isEmpty())
            failure = QString::fromStdString(name) + QStringLiteral(": ")
                + QString::fromLocal8Bit(std::strerror(err ? err : EIO));
    }
};

// Empties the held folder: true when nothing is left in it.
bool emptyHeld(int folder, QString *failure)
{
    Emptier emptier;
    util::TreeWalker().walk(folder, emptier);
    std::vector<std::string> names;
    if (!util::TreeWalker::namesIn(folder, &names) || !names.empty()) {
        *failure = emptier.failure.isEmpty() ? QStringLiteral("something was left in it")
                                             : emptier.failure;
        return false;
    }
    return true;
}

// Removes what stands at root (no folder: a file, a link) while it is still the entry the user
// was asked about, reached from the folder above without following a link.
bool removeAsked(const QString &root, const struct stat &asked)
{
    const QFileInfo fi(platform::SiteRoot::canonical(QFileInfo(root).absolutePath())
                       + QLatin1Char('/') + QFileInfo(root).fileName());
    util::HeldFd parent(TreeRemoval::openFolderNoLinks(fi.absolutePath()));
    const QByteArray name = QFile::encodeName(fi.fileName());
    struct stat st
    {
    };
    if (!parent.ok() || name.isEmpty()
        || ::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || !util::TreeWalker::same(st, asked) || S_ISDIR(st.st_mode))
        return false;
    return ::unlinkat(parent.get(), name.constData(), 0) == 0;
}

// The same path, as the wizard's fields and the site model write it.
bool samePath(const QString &a, const QString &b)
{
    return !a.isEmpty() && !b.isEmpty()
        && QDir::cleanPath(QFileInfo(a).absoluteFilePath())
        == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}
} // namespace

QString DestinationValidation::madeRoot()
{
    return s_madeRoot;
}

void DestinationValidation::forgetMadeRoot()
{
    s_madeRoot.clear();
    s_madeDevice = 0;
    s_madeInode = 0;
    madeRootClaim().release();
}

std::shared_ptr<util::HeldRoot> DestinationValidation::heldRoot(const QString &rootFolder)
{
    return s_held && samePath(s_held->path(), rootFolder) ? s_held : nullptr;
}

void DestinationValidation::abandonMadeRoot()
{
    s_held.reset();
    // Reached from the folder above it (where the journal names it, without links), and removed
    // only while it is still the folder made and holds nothing at all: what anyone put into it
    // meanwhile stays, with the folder.
    const QString made = madeRootClaim().isActive() ? madeRootClaim().value() : s_madeRoot;
    if (!made.isEmpty() && s_madeInode != 0) {
        const QFileInfo fi(made);
        util::HeldFd parent(TreeRemoval::openFolderNoLinks(fi.absolutePath()));
        const QByteArray name = QFile::encodeName(fi.fileName());
        struct stat st
        {
        };
        if (parent.ok() && !name.isEmpty()
            && ::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(st.st_mode) && st.st_dev == s_madeDevice && st.st_ino == s_madeInode)
            ::unlinkat(parent.get(), name.constData(), AT_REMOVEDIR);
    }
    forgetMadeRoot();
}

void DestinationValidation::dropMadeRoot(const QString &rootFolder, const QString &siteName)
{
    const std::shared_ptr<util::HeldRoot> held = heldRoot(rootFolder);
    s_held.reset();
    const QString made = s_madeRoot;
    if (made.isEmpty() || !samePath(made, rootFolder))
        return;
    if (held) {
        // Reached through the hold: removed while it is still the folder of its name in the held
        // folder above. One that another account moved away is emptied where it is now, and
        // whatever stands at the path is not the road's.
        if (!held->intact()
            || !TreeRemoval::removeTree(held->parent(), held->name().c_str(), &held->identity())) {
            QString failure;
            emptyHeld(held->fd(), &failure);
        }
        forgetMadeRoot();
        return;
    }
    SiteFolders::deleteSiteRoot(made, siteName, nullptr);
    forgetMadeRoot();
}

void DestinationValidation::emptyHeldRoot(const util::HeldRoot &held)
{
    QString failure;
    emptyHeld(held.fd(), &failure);
}

DestinationValidation::DestinationValidation(ui::winWizard &wizard)
    : m_wizard(wizard)
{ }

bool DestinationValidation::refuse(const QString &message)
{
    platform::showMessage(message, platform::Dialogs::Icon::Stop);
    return false;
}

bool DestinationValidation::ValidateSourceToDestination(const QString &sOldName)
{
    ui::winWizard &w = m_wizard;
    App *app = App::instance();
    // The road of an earlier check did not run.
    abandonMadeRoot();

    // 1. The source.
    if (w.fiWPSource.isEmpty())
        return refuse(
            QStringLiteral("Error - Unable to validate source. Please select another source."));
    const QFileInfo source(w.fiWPSource);
    if (!source.exists())
        return refuse(QStringLiteral("Unable to locate source. Please try again."));

    // 2. The name in use. Host names know no letter case, so neither does this test.
    if (app->Sites.is_object()) {
        for (auto it = app->Sites.begin(); it != app->Sites.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (key.compare(w.sSiteName, Qt::CaseInsensitive) == 0
                && w.sSiteName.compare(sOldName, Qt::CaseInsensitive) != 0)
                return refuse(QStringLiteral("A site definition for \"") + w.sSiteName
                              + QStringLiteral("\" already exists. Please select another name."));
        }
    }

    // 3. The leading character, then the whole name: it becomes a host name in the web server's
    // configuration and the hosts file, which take nothing else.
    const QString name = w.sSiteName.trimmed();
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('-')))
        return refuse(QStringLiteral("A domain name cannot begin with a period or dash. Please use "
                                     "a valid domain name."));
    if (!ServerNames::isHostName(name))
        return refuse(QStringLiteral("\"") + name
                      + QStringLiteral("\" is not a valid domain name. Please use a valid domain "
                                       "name: letters, digits and dashes, with single periods "
                                       "between its parts."));

    // 4. The root folder item: an absolute path whose parent folder exists.
    const QString typed = w.sSiteRoot.trimmed();
    const QString root
        = typed.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(typed).absoluteFilePath());
    w.fiWPSite = root;
    if (root.isEmpty() || !QDir::isAbsolutePath(typed) || root == QLatin1String("/")
        || !QFileInfo(QFileInfo(root).absolutePath()).isDir())
        return refuse(QStringLiteral("The parent folder does not exist. Please ensure that the "
                                     "parent folder exists."));
    // The root becomes the site's document root, which the helper installs only for a folder the
    // site-root rule lets be one, judged where its links lead.
    const QString served = platform::SiteRoot::refusal(platform::SiteRoot::canonical(root),
                                                       platform::SiteRoot::here());
    if (!served.isEmpty())
        return refuse(QStringLiteral("The folder at \"") + typed
                      + QStringLiteral("\" cannot be a site root: ") + served
                      + QStringLiteral(". Please choose another folder."));

    // 5. Nesting, both ways: a root inside the source, or holding it, would copy the site into
    // itself or delete it when the root is emptied.
    if (SiteFolders::nested(root, w.fiWPSource))
        return refuse(QStringLiteral("You cannot move or copy the site root to or within itself."));
    const QString why = SiteFolders::protectedReason(root, sOldName);
    if (!why.isEmpty())
        return refuse(QStringLiteral("The folder at \"") + typed
                      + QStringLiteral("\" cannot be a site root: ") + why
                      + QStringLiteral(". Please choose another folder."));

    // 6. An existing root is emptied only when the user agrees. From here on the root is held
    // (SiteFolders::holdSiteRoot), and the road reaches it through the hold only.
    util::RoadStep step("destination");
    struct stat asked
    {
    };
    if (::lstat(QFile::encodeName(root).constData(), &asked) == 0) {
        if (!platform::askYesNo(QStringLiteral("The folder at \"") + w.sSiteRoot
                                    + QStringLiteral("\" already exists. Do you want to overwrite "
                                                     "the folder?"),
                                platform::Dialogs::Icon::Caution))
            return false;
        w.ppWiz()->setEnabled(false);
        ui::winWait *wait
            = ui::winWait::openOver(&w, QStringLiteral("Please wait while we delete the folder."));
        bool emptied = true;
        QString failure;
        std::shared_ptr<util::HeldRoot> held;
        if (!S_ISDIR(asked.st_mode)) {
            emptied = removeAsked(root, asked);
            failure = QStringLiteral("it is not a folder");
            if (emptied)
                held = SiteFolders::holdSiteRoot(root, nullptr, &failure);
        } else {
            // Emptied in place: wherever the program is stopped, the folder the user made stays
            // (the user agreed to lose what it held, not the folder), and a start after a stop
            // never takes it away. Only the folder the user was asked about is emptied, held
            // while it is, and nothing a link in it leads to.
            held = SiteFolders::holdSiteRoot(root, &asked, &failure);
            emptied = held && emptyHeld(held->fd(), &failure);
        }
        w.ppWiz()->setEnabled(true);
        wait->close();
        // The new site must not land among what the delete left behind.
        std::vector<std::string> names;
        if (!emptied || !held || !util::TreeWalker::namesIn(held->fd(), &names) || !names.empty())
            return refuse(QStringLiteral("Error - Unable to empty the folder at \"") + w.sSiteRoot
                          + QStringLiteral("\": ") + failure + QLatin1Char('.'));
        s_held = held;
        return true;
    }

    // 7. A missing root is created, written into the journal first: a road stopped before the
    // site is registered leaves no folder the user never made.
    SiteJournal::Claim claim(SiteJournal::Kind::Destination, root, name);
    QString failure;
    std::shared_ptr<util::HeldRoot> held = SiteFolders::holdSiteRoot(root, nullptr, &failure);
    if (!held)
        return refuse(QStringLiteral("Error - Unable to create the folder at \"") + w.sSiteRoot
                      + QStringLiteral("\": ") + failure + QStringLiteral("."));
    claim.made();
    madeRootClaim() = std::move(claim);
    s_madeRoot = root;
    s_madeDevice = held->identity().st_dev;
    s_madeInode = held->identity().st_ino;
    s_held = held;
    return true;
}

} // namespace operations
