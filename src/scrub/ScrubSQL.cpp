#include "scrub/ScrubSQL.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/RuntimeError.h"
#include "scrub/DumpReader.h"
#include "scrub/DumpRewriter.h"
#include "scrub/DumpScan.h"
#include "scrub/DumpWriter.h"
#include "scrub/LineScrubber.h"
#include "util/Extends_FolderItem.h"
#include "util/SiteJournal.h"
#include "util/YieldingRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace scrub;

namespace {

QString s_temporaryOverride;

// Waits until the entries of the folder (a rename into it) are on the disk.
bool syncFolder(const QString &folder)
{
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies the file's bytes to the open descriptor; false on a read or write error.
bool copyInto(const QString &from, int out)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t n = ::write(out, buffer.data() + done, size_t(got - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += n > 0 ? n : 0;
        }
        if (!ok)
            break;
    }
    ::close(in);
    return ok;
}

std::string toStd(const QString &s)
{
    return s.toStdString();
}

QString toQ(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString normalisedPath(const QString &path)
{
    QString p = path;
    if (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    p.replace(QLatin1String("\\\\"), QLatin1String("/"));
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A folder written with escaped separators can still end in one once they are turned.
    if (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString beforeFirstCi(const QString &s, const QString &find)
{
    const qsizetype i = s.indexOf(find, 0, Qt::CaseInsensitive);
    return i < 0 ? s : s.left(i);
}

} // namespace

ScrubSQL::ScrubSQL() = default;

ScrubSQL::ScrubSQL(const QString &dump, bool multisite)
{
    Constructor(dump, multisite);
}

void ScrubSQL::Constructor(const QString &dump, bool multisite)
{
    dTranslations.clear();
    LoadFile(dump, multisite);
}

namespace {
ScrubSQL::ScanSettings s_scanSettings;
} // namespace

void ScrubSQL::setScanSettings(const ScanSettings &settings)
{
    s_scanSettings = settings;
}

ScrubSQL::ScanSettings ScrubSQL::scanSettings()
{
    return s_scanSettings;
}

void ScrubSQL::LoadFile(const QString &dump, bool multisite)
{
    DumpScan scan(s_scanSettings, multisite);
    bool ok = false;
    // The scan reads on a helper thread while this one keeps the window responsive.
    util::runYielding([&] { ok = scan.read(dump); });
    m_lastSearchesAhead = scan.searchesAhead();
    const DumpScan::Found &found = scan.found();
    OriginalSiteURL = toQ(found.siteUrl);
    OriginalHome = toQ(found.home);
    OriginalDomain = toQ(found.domain);
    OriginalBaseDir = toQ(found.baseDir);
    sSSSF = toQ(found.opener);
    if (!ok) {
        platform::showMessage(QStringLiteral("Error - ScrubSQL unable to LoadFile."));
        return;
    }
    std::string fallbackBaseDir = found.fallbackBaseDir;
    if (fallbackBaseDir.empty())
        fallbackBaseDir = toStd(Extends_FolderItem::ShellSafePath(QFileInfo(dump).absolutePath()));
    if (OriginalBaseDir.isEmpty())
        OriginalBaseDir = toQ(fallbackBaseDir);
    if (OriginalSiteURL.isEmpty())
        OriginalSiteURL = toQ(found.pendingSiteUrl);
    if (sSSSF.isEmpty())
        sSSSF = found.fallbackOpener.empty() ? QStringLiteral(":\"") : toQ(found.fallbackOpener);
    fiOld = QFileInfo(dump).absoluteFilePath();
}

void ScrubSQL::AddDefaults(const QString &domain, const QString &basedir, const QString &home,
                           const QString &siteurl)
{
    if (!OriginalBaseDir.isEmpty() && !basedir.isEmpty()) {
        const QString oldPath = normalisedPath(OriginalBaseDir);
        const QString newPath = normalisedPath(basedir);
        QString escaped = oldPath;
        escaped.replace(QLatin1Char('/'), QLatin1String("\\\\"));
        if (newPath.contains(oldPath, Qt::CaseInsensitive)) {
            // The new folder holds the old one: going through a placeholder keeps the second
            // translation from finding the old folder again inside the new one.
            const QString placeholder = RandomAlphaNumeric(
                int(oldPath.toUtf8().size()),
                QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
            AddTranslation(oldPath, placeholder);
            AddTranslation(escaped, placeholder);
            AddTranslation(placeholder, newPath);
        } else {
            AddTranslation(oldPath, newPath);
            AddTranslation(escaped, newPath);
        }
    }
    QString siteUrl = siteurl;
    QString homeUrl = home;
    const QString plainSite
        = beforeFirstCi(OriginalSiteURL, QStringLiteral("//")) + QStringLiteral("//") + domain;
    const QString plainHome
        = beforeFirstCi(OriginalHome, QStringLiteral("//")) + QStringLiteral("//") + domain;
    if (siteUrl.isEmpty())
        siteUrl = plainSite;
    if (homeUrl.isEmpty())
        homeUrl = plainHome;
    if (plainSite.compare(siteUrl, Qt::CaseInsensitive) != 0)
        AddTranslation(OriginalSiteURL, siteUrl);
    if (plainHome.compare(homeUrl, Qt::CaseInsensitive) != 0)
        AddTranslation(OriginalHome, homeUrl);
    // Domain names ignore letter case: the same name in other letters needs no rewrite.
    if (OriginalDomain.compare(domain, Qt::CaseInsensitive) != 0)
        AddTranslation(OriginalDomain, domain);
}

void ScrubSQL::AddTranslation(const QString &from, const QString &to)
{
    if (from.isEmpty() || from == to)
        return;
    dTranslations.insert(from, to);
}

void ScrubSQL::ClearTransalations()
{
    dTranslations.clear();
}

void ScrubSQL::RemoveTranslation(const QString &from)
{
    dTranslations.remove(from);
}

QString ScrubSQL::RandomAlphaNumeric(int count, const QString &alphabet)
{
    QString out;
    if (count <= 0 || alphabet.isEmpty())
        return out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out += alphabet.at(int(QRandomGenerator::global()->bounded(qint64(alphabet.size()))));
    return out;
}

sqltext::QuoteStyle ScrubSQL::quoteStyle() const
{
    return sSSSF.contains(QLatin1Char('\\')) ? sqltext::QuoteStyle::Backslash
                                             : sqltext::QuoteStyle::Doubled;
}

QByteArray ScrubSQL::ScrubLine(const QByteArray &line, const QByteArray &from,
                               const QByteArray &to) const
{
    if (from.isEmpty())
        return line;
    LineScrubber scrubber;
    std::string out;
    const PreparedPair pair
        = PreparedPair::make({ from.toStdString(), to.toStdString() }, quoteStyle());
    scrubber.scrubLine(std::string_view(line.constData(), std::size_t(line.size())), pair, out);
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray ScrubSQL::RewriteLine(const QByteArray &line) const
{
    DumpRewriter rewriter(dTranslations.forRewrite(), quoteStyle());
    const std::string_view out
        = rewriter.rewriteLine(std::string_view(line.constData(), std::size_t(line.size())));
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray ScrubSQL::MySQL_Serial_Escape(const QByteArray &text) const
{
    const std::string out = sqltext::escape(
        std::string_view(text.constData(), std::size_t(text.size())), quoteStyle());
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray ScrubSQL::MySQL_Serial_Unescape(const QByteArray &text) const
{
    const std::string out
        = sqltext::unescape(std::string_view(text.constData(), std::size_t(text.size())));
    return QByteArray(out.data(), qsizetype(out.size()));
}

void ScrubSQL::setTemporaryFolder(const QString &folder)
{
    s_temporaryOverride = folder;
}

QString ScrubSQL::temporaryFolder()
{
    if (!s_temporaryOverride.isEmpty())
        return s_temporaryOverride;
    if (App *app = App::instance(); app && !app->Temporary.isEmpty())
        return app->Temporary;
    return platform::Paths::stackFolder() + QStringLiteral("/tmp");
}

bool ScrubSQL::MigrateSQL()
{
    if (fiOld.isEmpty())
        throw platform::RuntimeError(0, QStringLiteral("ScrubSQL has no dump to rewrite."));
    const QString dump = fiOld;
    const QString temporary = temporaryFolder();
    // The work folder is this rewrite's own: made new ("scrubsql-" and six random characters,
    // mode 0700), written into the journal before it is made, and the only thing removed at the
    // end. Two rewrites at once, of two dumps of one name, never meet; a program that dies
    // meanwhile leaves the folder to the next start.
    SiteJournal::Claim workClaim;
    const QString workFolder = SiteJournal::makeFolder(
        SiteJournal::Kind::Work, temporary, QStringLiteral("scrubsql-"), QString(), &workClaim);
    if (workFolder.isEmpty()) {
        throw platform::RuntimeError(
            errno, QStringLiteral("Unable to create a work folder in ") + temporary);
    }
    // However the rewrite ends, its folder goes, and then its entry.
    const auto removeWork = qScopeGuard([&] {
        QDir(workFolder).removeRecursively();
        workClaim.release();
    });
    struct stat parent;
    if (::stat(QFile::encodeName(temporary).constData(), &parent) == 0) {
        // Owner and group follow the folder it is made in; only root may hand them over.
        if (::chown(QFile::encodeName(workFolder).constData(), parent.st_uid, parent.st_gid) != 0) {
            // Not permitted: the folder stays the user's own.
        }
    }
    const QString workFile = workFolder + QLatin1Char('/') + QFileInfo(dump).fileName();

    struct stat dumpStat;
    const bool haveStat = ::stat(QFile::encodeName(dump).constData(), &dumpStat) == 0;

    bool ok = false;
    const std::vector<BytePair> pairs = dTranslations.forRewrite();
    const sqltext::QuoteStyle style = quoteStyle();
    std::uint64_t bytesRead = 0;
    std::uint64_t linesRewritten = 0;
    std::uint64_t readBack = 0;
    std::uint64_t heldAhead = 0;
    // The rewrite runs on a helper thread while this one keeps the window responsive.
    try {
        util::runYielding([&] {
            DumpReader reader;
            DumpWriter writer;
            if (reader.open(dump)) {
                // The end of a long line is searched for on several threads, as the scan does:
                // the first line's pieces wait for it.
                const ScanSettings settings = scanSettings();
                if (settings.searchAhead)
                    reader.setLongLineThreads(scanThreads(settings), settings.aheadPiece);
                const LineEnd lineEnd = reader.detectLineEnd();
                if (!reader.failed()
                    && writer.create(workFile, haveStat ? (dumpStat.st_mode & 07777) : 0644,
                                     true)) {
                    if (haveStat && ::fchown(writer.fd(), dumpStat.st_uid, dumpStat.st_gid) != 0) {
                        // Not permitted: the new dump belongs to the user who rewrote it.
                    }
                    DumpRewriter rewriter(pairs, style);
                    rewriter.setSpillFolder(QFile::encodeName(workFolder).toStdString());
                    ok = rewriter.run(reader, writer, lineEnd);
                    bytesRead = rewriter.bytesRead();
                    linesRewritten = rewriter.linesRewritten();
                    readBack = rewriter.readBack();
                    heldAhead = rewriter.heldAhead();
                }
            }
            ok = writer.finish() && ok;
        });
    } catch (const std::exception &) {
        ok = false; // out of memory on a line too long to hold: the dump stays as it was
    }
    m_lastBytes = bytesRead;
    m_lastLines = linesRewritten;
    m_lastReadBack = readBack;
    m_lastHeldAhead = heldAhead;
    if (!ok) {
        // The dump stays whole: a half-written copy must never take its place.
        QFile::remove(workFile);
        platform::showMessage(QStringLiteral("Error - ScrubSQL unable to MigrateSQL"));
        return false;
    }
    // Dropping the old dump can take a while (its pages may still be on their way to the disk),
    // and a copy across file systems longer still: the window stays responsive meanwhile.
    util::runYielding([&] {
        const QByteArray from = QFile::encodeName(workFile);
        const QByteArray to = QFile::encodeName(dump);
        // Freeing the old dump (dropping a gigabyte of cached pages takes a quarter of a second)
        // is left to the last close of it, on a thread of its own: nothing waits for it.
        const int oldDump = ::open(to.constData(), O_RDONLY | O_CLOEXEC);
        struct DropLater
        {
            int fd;
            ~DropLater()
            {
                if (fd < 0)
                    return;
                try {
                    std::thread([fd = fd] { ::close(fd); }).detach();
                } catch (const std::system_error &) {
                    ::close(fd);
                }
            }
        } dropLater { oldDump };
        if (::rename(from.constData(), to.constData()) != 0) {
            const int err = errno;
            bool replaced = false;
            if (err == EXDEV) {
                // Another file system: copy beside the dump, then rename, so the dump is replaced
                // in one step.
                SiteJournal::Claim besideClaim;
                int out = -1;
                const QString beside = SiteJournal::makeFile(
                    SiteJournal::Kind::Placed, QFileInfo(dump).absolutePath(),
                    QStringLiteral(".") + QFileInfo(dump).fileName() + QLatin1Char('.'), QString(),
                    0600, &besideClaim, &out);
                if (out >= 0) {
                    bool copied = copyInto(workFile, out);
                    if (copied && haveStat) {
                        ::fchmod(out, dumpStat.st_mode & 07777);
                        if (::fchown(out, dumpStat.st_uid, dumpStat.st_gid) != 0) { }
                    }
                    // On the disk before it takes the dump's place.
                    copied = copied && ::fdatasync(out) == 0;
                    copied = ::close(out) == 0 && copied;
                    replaced = copied
                        && ::rename(QFile::encodeName(beside).constData(), to.constData()) == 0;
                    if (!replaced)
                        QFile::remove(beside);
                }
            }
            if (!replaced) {
                throw platform::RuntimeError(err,
                                             QStringLiteral("Unable to replace ") + dump
                                                 + QStringLiteral(": ")
                                                 + QString::fromLocal8Bit(std::strerror(err)));
            }
        }
        // The new name on the disk too: a power cut now leaves the new dump in its place.
        syncFolder(QFileInfo(dump).absolutePath());
    });
    return true;
}
