#include "DestinationValidation.h"

#include "SiteFolders.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/SiteRoot.h"
#include "server/ServerNames.h"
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
        if (!TreeRemoval::removeTree(place.folder, place.entry.name.c_str(), &place.entry.st))
            note(place.entry.name, errno);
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

// Empties the folder at root while it is still the very folder expected (device and inode),
// opened once without following a link. True when nothing is left in it.
bool emptyInPlace(const QString &root, const struct stat &expected, QString *failure)
{
    util::HeldFd held(TreeRemoval::openFolderNoLinks(root));
    struct stat st
    {
    };
    if (!held.ok() || ::fstat(held.get(), &st) != 0 || st.st_dev != expected.st_dev
        || st.st_ino != expected.st_ino) {
        *failure = QStringLiteral("it is no longer the folder that was there");
        return false;
    }
    Emptier emptier;
    util::TreeWalker().walk(held.get(), emptier);
    std::vector<std::string> names;
    if (!util::TreeWalker::namesIn(held.get(), &names) || !names.empty()) {
        *failure = emptier.failure.isEmpty() ? QStringLiteral("something was left in it")
                                             : emptier.failure;
        return false;
    }
    return true;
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

void DestinationValidation::abandonMadeRoot()
{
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
    const QString made = s_madeRoot;
    if (made.isEmpty() || rootFolder.isEmpty()
        || QFileInfo(made).absoluteFilePath() != QFileInfo(rootFolder).absoluteFilePath())
        return;
    SiteFolders::deleteSiteRoot(made, siteName, nullptr);
    forgetMadeRoot();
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

    // 6. An existing root is emptied only when the user agrees.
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
        if (!S_ISDIR(asked.st_mode)) {
            emptied = QFile::remove(root);
            failure = QStringLiteral("it is not a folder");
        } else {
            // Emptied in place: wherever the program is stopped, the folder the user made stays
            // (the user agreed to lose what it held, not the folder), and a start after a stop
            // never takes it away. Only the folder the user was asked about is emptied, held
            // while it is, and nothing a link in it leads to.
            emptied = emptyInPlace(root, asked, &failure);
        }
        const bool created = emptied && SiteFolders::createSiteRoot(root);
        w.ppWiz()->setEnabled(true);
        wait->close();
        // The new site must not land among what the delete left behind.
        if (!emptied || !created
            || !QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                   | QDir::NoDotAndDotDot))
            return refuse(QStringLiteral("Error - Unable to empty the folder at \"") + w.sSiteRoot
                          + QStringLiteral("\": ") + failure.left(255) + QLatin1Char('.'));
        return true;
    }

    // 7. A missing root is created, written into the journal first: a road stopped before the
    // site is registered leaves no folder the user never made.
    SiteJournal::Claim claim(SiteJournal::Kind::Destination, root, name);
    if (!SiteFolders::createSiteRoot(root))
        return refuse(QStringLiteral("Error - Unable to create the folder at \"") + w.sSiteRoot
                      + QStringLiteral("\"."));
    claim.made();
    madeRootClaim() = std::move(claim);
    s_madeRoot = root;
    struct stat made
    {
    };
    if (::lstat(QFile::encodeName(root).constData(), &made) == 0 && S_ISDIR(made.st_mode)) {
        s_madeDevice = made.st_dev;
        s_madeInode = made.st_ino;
    }
    return true;
}

} // namespace operations
