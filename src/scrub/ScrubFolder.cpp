#include "scrub/ScrubFolder.h"

#include "platform/Dialogs.h"
#include "platform/RuntimeError.h"
#include "scrub/ByteText.h"
#include "util/Extends_FolderItem.h"
#include "util/Sys.h"
#include "util/TreeWalker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace scrub;

namespace {

bool readAll(int fd, std::string &out)
{
    out.clear();
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(std::size_t(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        out.append(chunk, std::size_t(got));
    }
}

bool writeAll(int fd, const std::string &data)
{
    const char *p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t put = ::write(fd, p, left);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += put;
        left -= std::size_t(put);
    }
    return true;
}

} // namespace

void ScrubFolder::Init()
{
    m_path.clear();
    ClearTransalations();
}

void ScrubFolder::Init(const QString &folder, int mode)
{
    Q_UNUSED(mode);
    m_path = folder;
    ClearTransalations();
}

void ScrubFolder::AddTranslation(const QString &from, const QString &to)
{
    if (from.isEmpty())
        return;
    dTranslations.insert(from, to);
    m_pairs.reset();
}

void ScrubFolder::ClearTransalations()
{
    dTranslations.clear();
    m_pairs.reset();
}

void ScrubFolder::RemoveTranslation(const QString &from)
{
    dTranslations.remove(from);
    m_pairs.reset();
}

const std::vector<BytePair> &ScrubFolder::pairs()
{
    if (!m_pairs)
        m_pairs = dTranslations.forRewrite();
    return *m_pairs;
}

bool ScrubFolder::isTextFile(const QString &fileName)
{
    static const char *const extensions[]
        = { "php", "js", "json", "htm", "html", "shtml", "xml", "htaccess", "css" };
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? fileName : fileName.mid(dot + 1);
    return std::any_of(std::begin(extensions), std::end(extensions), [&](const char *e) {
        return ext.compare(QLatin1String(e), Qt::CaseInsensitive) == 0;
    });
}

namespace scrubwalk {

[[noreturn]] void cannotList(const QString &folder, int err)
{
    throw platform::RuntimeError(err,
                                 QStringLiteral("Unable to list ") + folder + QStringLiteral(": ")
                                     + QString::fromLocal8Bit(std::strerror(err)));
}

// The folder as given, held open; throws as a listing would when it cannot be.
util::HeldFd openGiven(const QString &folder)
{
    util::HeldFd held(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held.ok())
        cannotList(folder, errno);
    return held;
}

} // namespace scrubwalk

// The walk below one held folder: every text file scrubbed where it is, the links named.
class ScrubFolder::Walk : public util::TreeWalker::Visitor
{
public:
    Walk(ScrubFolder &scrub, const QString &folder)
        : m_scrub(scrub)
        , m_folder(folder)
    { }

    util::TreeWalker::Go enter(const util::TreeWalker::Place &, int) override
    {
        Sys::Yield();
        return util::TreeWalker::Go::Into;
    }

    bool other(const util::TreeWalker::Place &place) override
    {
        Sys::Yield();
        const QString path = m_folder + QLatin1Char('/') + native(place.below);
        if (place.entry.isLink()) {
            m_scrub.leftLink(path);
        } else if (place.entry.isFile()) {
            // The two files done first are not done again.
            const QString name = native(place.entry.name);
            if (place.depth == 0
                && std::find(m_scrub.m_done.begin(), m_scrub.m_done.end(), name)
                    != m_scrub.m_done.end())
                return true;
            m_scrub.scrubIn(place.folder, place.entry.name, path);
        }
        return true;
    }

    bool unopened(const util::TreeWalker::Place &place, util::TreeWalker::Unopened why,
                  int err) override
    {
        // A folder that turned into another and another again while looked at is passed over.
        if (why != util::TreeWalker::Unopened::KeptChanging)
            scrubwalk::cannotList(m_folder + QLatin1Char('/') + native(place.below), err);
        return true;
    }

    bool unlisted(const std::string &below, int err) override
    {
        scrubwalk::cannotList(
            below.empty() ? m_folder : m_folder + QLatin1Char('/') + native(below), err);
    }

private:
    static QString native(const std::string &name)
    {
        return QFile::decodeName(QByteArray::fromStdString(name));
    }

    ScrubFolder &m_scrub;
    QString m_folder;
};

void ScrubFolder::MigrateFolder()
{
    m_done.clear();
    m_linksLeft.clear();
    m_written = 0;
    m_pairs.reset();
    // The site folder as given; below it nothing is reached through a path: every folder is
    // held open as listed, and the web server's account, which writes wp-content, may swap a
    // folder for a link meanwhile.
    const util::HeldFd top(
        ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.ok()) {
        if (errno != ENOENT && errno != ENOTDIR)
            scrubwalk::cannotList(m_path, errno);
        throw platform::RuntimeError(
            0, QStringLiteral("The folder ") + m_path + QStringLiteral(" does not exist."));
    }
    MigrateFolder(top.get());
}

void ScrubFolder::MigrateFolder(int folder)
{
    m_done.clear();
    m_linksLeft.clear();
    m_written = 0;
    m_pairs.reset();
    const util::HeldFd top(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!top.ok()) {
        scrubwalk::cannotList(m_path, errno);
        throw platform::RuntimeError(
            0, QStringLiteral("The folder ") + m_path + QStringLiteral(" cannot be listed."));
    }
    for (const char *name : { "wp-config.php", ".htaccess" }) {
        struct stat st;
        if (::fstatat(top.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        scrubIn(top.get(), name, m_path + QLatin1Char('/') + QLatin1String(name));
        m_done.push_back(QLatin1String(name));
    }
    const QString content = m_path + QStringLiteral("/wp-content");
    struct stat st;
    const bool present = ::fstatat(top.get(), "wp-content", &st, AT_SYMLINK_NOFOLLOW) == 0;
    const util::HeldFd held(present && S_ISDIR(st.st_mode)
                                ? util::TreeWalker::openFolderAsListed(top.get(), "wp-content", st)
                                : -1);
    const int err = errno;
    if (present && (S_ISLNK(st.st_mode) || err == ELOOP || err == ENOTDIR || err == ESTALE)) {
        // A linked wp-content leads out of the site (a shared theme folder, say): not walked,
        // nor one that was swapped for a link since the look.
        m_linksLeft.push_back(content);
    } else if (held.ok()) {
        // The files done first are at the top, not in here.
        m_done.clear();
        walk(held.get(), content);
    } else if (present && S_ISDIR(st.st_mode) && err != ENOENT) {
        scrubwalk::cannotList(content, err);
    } else {
        // Without wp-content the walk covers the whole folder; the two files above are done.
        walk(top.get(), m_path);
    }
    m_done.clear();
}

void ScrubFolder::ScrubFiles(const QString &folder)
{
    const util::HeldFd held = scrubwalk::openGiven(folder);
    walk(held.get(), folder);
}

void ScrubFolder::walk(int folder, const QString &path)
{
    Walk walk(*this, path);
    // A fixed order on every machine: names compared without regard to case.
    util::TreeWalker(util::TreeWalker::Order::Fixed).walk(folder, walk);
}

void ScrubFolder::leftLink(const QString &path)
{
    if (std::find(m_linksLeft.begin(), m_linksLeft.end(), path) == m_linksLeft.end())
        m_linksLeft.push_back(path);
}

void ScrubFolder::ScrubFile(const QString &file)
{
    const QFileInfo info(file);
    const util::HeldFd folder = scrubwalk::openGiven(info.absolutePath());
    scrubIn(folder.get(), QFile::encodeName(info.fileName()).toStdString(), file);
}

void ScrubFolder::scrubIn(int folder, const std::string &name, const QString &file)
{
    if (!isTextFile(QFile::decodeName(QByteArray::fromStdString(name))))
        return;
    const char *n = name.c_str();
    struct stat st;
    if (::fstatat(folder, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        leftLink(file); // a link may lead out of the site
        return;
    }
    const std::vector<BytePair> &table = pairs();
    if (table.empty())
        return;

    bool ok = false;
    bool changed = false;
    std::string temp;
    {
        const util::HeldFd in(util::TreeWalker::openRegularFile(folder, n, &st));
        if (!in.ok() && errno == ELOOP) {
            leftLink(file); // a link since the look
            return;
        }
        ok = in.ok() && readAll(in.get(), m_content);
    }
    if (ok) {
        const std::string *cur = &m_content;
        int flip = 0;
        for (const BytePair &p : table) {
            if (bytes::find(*cur, p.from) == bytes::npos)
                continue;
            std::string &out = m_work[flip];
            out.clear();
            out.reserve(cur->size() + 256);
            bytes::replaceAll(*cur, p.from, p.to, out);
            cur = &out;
            flip ^= 1;
            changed = true;
        }
        if (changed) {
            // The new text goes beside the file, in the folder held, and then takes its place
            // in one step, so the file is never lost half-written.
            util::HeldFd out;
            for (int attempt = 0; attempt < 100 && !out.ok(); ++attempt) {
                temp = ".wfm-scrub-"
                    + QByteArray::number(QRandomGenerator::global()->generate64(), 36)
                          .toStdString();
                out = util::HeldFd(::openat(folder, temp.c_str(),
                                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                            0600));
                if (!out.ok() && errno != EEXIST)
                    break;
            }
            ok = out.ok();
            if (!ok) {
                temp.clear();
            } else {
                ok = writeAll(out.get(), *cur);
                ::fchmod(out.get(), st.st_mode & 07777);
                if (::fchown(out.get(), st.st_uid, st.st_gid) != 0) {
                    // Not permitted: the file stays the user's own.
                }
                ok = (::close(out.release()) == 0) && ok;
                ok = ok && ::renameat(folder, temp.c_str(), folder, n) == 0;
                if (ok)
                    temp.clear();
            }
        }
    }
    if (!temp.empty())
        ::unlinkat(folder, temp.c_str(), 0);
    if (!ok) {
        platform::showMessage(QStringLiteral("Error - Unable to read, scrub and write ")
                              + Extends_FolderItem::ShellSafePath(file) + QStringLiteral("."));
        return;
    }
    if (changed)
        ++m_written;
}
