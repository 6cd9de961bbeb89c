#include "scrub/ScrubFolder.h"

#include "platform/Dialogs.h"
#include "platform/RuntimeError.h"
#include "scrub/ByteText.h"
#include "util/Extends_FolderItem.h"
#include "util/Sys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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

void ScrubFolder::MigrateFolder()
{
    m_done.clear();
    m_linksLeft.clear();
    m_written = 0;
    m_pairs.reset();
    const QDir dir(m_path);
    if (!dir.exists())
        throw platform::RuntimeError(
            0, QStringLiteral("The folder ") + m_path + QStringLiteral(" does not exist."));
    for (const char *name : { "wp-config.php", ".htaccess" }) {
        const QString file = dir.filePath(QLatin1String(name));
        const QFileInfo info(file);
        if (info.exists() || info.isSymLink()) {
            ScrubFile(file);
            m_done.push_back(info.absoluteFilePath());
        }
    }
    const QString content = dir.filePath(QStringLiteral("wp-content"));
    const QFileInfo contentInfo(content);
    if (contentInfo.isSymLink()) {
        // A linked wp-content leads out of the site (a shared theme folder, say): not walked.
        m_linksLeft.push_back(content);
    } else if (contentInfo.isDir()) {
        ScrubFiles(content);
    } else {
        // Without wp-content the walk covers the whole folder; the two files above are done.
        ScrubFiles(m_path);
    }
    m_done.clear();
}

void ScrubFolder::ScrubFiles(const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder);
    DIR *d = ::opendir(native.constData());
    if (!d) {
        throw platform::RuntimeError(errno,
                                     QStringLiteral("Unable to list ") + folder
                                         + QStringLiteral(": ")
                                         + QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct Entry
    {
        QString name;
        unsigned char type;
    };
    std::vector<Entry> entries;
    errno = 0;
    while (dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        entries.push_back({ QFile::decodeName(e->d_name), e->d_type });
        errno = 0;
    }
    const int listError = errno;
    ::closedir(d);
    if (listError != 0) {
        throw platform::RuntimeError(listError, QStringLiteral("Unable to list ") + folder);
    }
    // A fixed order on every machine: names compared without regard to case.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    for (const Entry &entry : entries) {
        Sys::Yield();
        const QString child = folder + QLatin1Char('/') + entry.name;
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::lstat(QFile::encodeName(child).constData(), &st) != 0)
                continue; // gone since the listing
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_LNK) {
            if (std::find(m_linksLeft.begin(), m_linksLeft.end(), child) == m_linksLeft.end())
                m_linksLeft.push_back(child);
            continue;
        }
        if (type == DT_DIR) {
            ScrubFiles(child);
        } else if (type == DT_REG) {
            if (!m_done.empty()
                && std::find(m_done.begin(), m_done.end(), QFileInfo(child).absoluteFilePath())
                    != m_done.end()) {
                continue;
            }
            ScrubFile(child);
        }
    }
}

void ScrubFolder::ScrubFile(const QString &file)
{
    if (!isTextFile(QFileInfo(file).fileName()))
        return;
    const QByteArray native = QFile::encodeName(file);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        m_linksLeft.push_back(file); // a link may lead out of the site
        return;
    }
    const std::vector<BytePair> &table = pairs();
    if (table.empty())
        return;

    bool ok = false;
    bool changed = false;
    QString tempPath;
    const int in = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in >= 0) {
        ok = ::fstat(in, &st) == 0 && readAll(in, m_content);
        ::close(in);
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
            // The new text goes beside the file and then takes its place in one step, so the
            // file is never lost half-written.
            const QFileInfo info(file);
            QByteArray tmpl
                = QFile::encodeName(info.absolutePath() + QStringLiteral("/.wfm-scrub-XXXXXX"));
            const int out = ::mkostemp(tmpl.data(), O_CLOEXEC);
            ok = out >= 0;
            if (ok) {
                tempPath = QFile::decodeName(tmpl);
                ok = writeAll(out, *cur);
                ::fchmod(out, st.st_mode & 07777);
                if (::fchown(out, st.st_uid, st.st_gid) != 0) {
                    // Not permitted: the file stays the user's own.
                }
                ok = (::close(out) == 0) && ok;
                ok = ok && ::rename(tmpl.constData(), native.constData()) == 0;
                if (ok)
                    tempPath.clear();
            }
        }
    }
    if (!tempPath.isEmpty())
        QFile::remove(tempPath);
    if (!ok) {
        platform::showMessage(QStringLiteral("Error - Unable to read, scrub and write ")
                              + Extends_FolderItem::ShellSafePath(file) + QStringLiteral("."));
        return;
    }
    if (changed)
        ++m_written;
}
