#include "Extends_FolderItem.h"

#include "Extends_String.h"
#include "FolderListing.h"
#include "ShellRunner.h"
#include "SiteJournal.h"
#include "TreeRemoval.h"
#include "TreeWalker.h"
#include "YieldingRun.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "platform/RuntimeError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace Extends_FolderItem {

namespace {

// What the space check counts for each entry beyond its size: one block of the file system.
constexpr qint64 DiskBlock = 4096;

QString executableAt(const QString &path)
{
    const QFileInfo fi(path);
    return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
}

bool hasParentStep(const QString &path)
{
    const QStringList parts
        = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QLatin1String(".."));
}

bool isAbsoluteName(const QString &name)
{
    return name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter());
}

QString refusal(const QString &archive, const QString &why)
{
    return QStringLiteral("Error - UnZip refused ") + QFileInfo(archive).fileName()
        + QStringLiteral(": ") + why;
}

// What an archive may ask of the unpack. A WordPress site with years of uploads holds tens of
// thousands of files and a handful of links; these leave room for far more and still keep the
// inspection's lists and the walks over what unzip wrote (which hold a descriptor for every
// folder they are in) within what the program can hold.
constexpr qint64 MaxEntries = 1000000;
constexpr qint64 MaxLinks = 20000;
constexpr qint64 MaxDeclaredBytes = qint64(1) << 40; // 1 TB
constexpr qint64 MaxLinkTarget = PATH_MAX - 1; // the longest target the system writes
constexpr qsizetype MaxDepth = 128; // the parts of an entry's name

quint64 le(const uchar *at, int bytes)
{
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | at[i];
    return v;
}

// The archive file as the inspection reads it, and libzip through it. libzip and unzip look
// for the end of the central directory differently: unzip takes the last end record within the
// archive's last 66,000 bytes, libzip the most consistent of every one it finds there, and unzip
// reads the directory where the bytes before that record put it, libzip where the record says.
// So the end is found here as unzip finds it, and libzip is shown the archive up to that record
// only, after zeros that hide every other: both then read the one directory, which must end
// where the end record begins (or the Zip64 end record, for an archive that has one).
class ArchiveReader
{
public:
    // held: the archive already open (its descriptor is read through a copy of its own), or -1
    // to open path.
    explicit ArchiveReader(const QString &path, int held = -1)
        : m_fd(held >= 0 ? ::fcntl(held, F_DUPFD_CLOEXEC, 0)
                         : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st;
        m_size = m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    }
    ~ArchiveReader()
    {
        if (m_zip)
            zip_discard(m_zip);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ArchiveReader(const ArchiveReader &) = delete;
    ArchiveReader &operator=(const ArchiveReader &) = delete;

    // The count of entries the end of the directory gives; -1 when the archive has no end that
    // unzip and libzip would both read.
    qint64 findEnd()
    {
        // unzip's search: the last signature within the last 66,000 bytes, with room for the
        // record's 22 bytes after it.
        const qint64 searched = std::min<qint64>(m_size, 66000);
        if (m_size < 22)
            return -1;
        QByteArray tail(searched, '\0');
        if (!readAt(m_size - searched, tail.data(), searched))
            return -1;
        const auto *t = reinterpret_cast<const uchar *>(tail.constData());
        qint64 at = searched - 22;
        while (at >= 0 && std::memcmp(t + at, "PK\x05\x06", 4) != 0)
            --at;
        if (at < 0)
            return -1;
        m_end = m_size - searched + at;
        std::memcpy(m_endRecord, t + at, 22);
        m_endRecord[20] = m_endRecord[21] = 0; // its comment is left out
        quint64 count = le(t + at + 10, 2);
        quint64 size = le(t + at + 12, 4);
        quint64 offset = le(t + at + 16, 4);
        quint64 directoryEnd = quint64(m_end);

        uchar locator[20];
        m_zip64 = m_end >= 20 && readAt(m_end - 20, locator, 20)
            && std::memcmp(locator, "PK\x06\x07", 4) == 0;
        if (m_zip64) {
            std::memcpy(m_locator, locator, 20);
            const quint64 record = le(locator + 8, 8);
            uchar r[56];
            // The record comes before the locator.
            if (m_end < 20 + 56 || record > quint64(m_end - 20 - 56)
                || !readAt(qint64(record), r, 56) || std::memcmp(r, "PK\x06\x06", 4) != 0)
                return -1;
            // unzip takes from the Zip64 record only what the end record leaves at its
            // maximum, libzip takes all of it: they must agree.
            const auto take = [](quint64 &value, quint64 saturated, quint64 wide) {
                if (value != saturated && value != wide)
                    return false;
                value = wide;
                return true;
            };
            if (!take(count, 0xFFFF, le(r + 32, 8)) || !take(size, 0xFFFFFFFF, le(r + 40, 8))
                || !take(offset, 0xFFFFFFFF, le(r + 48, 8)))
                return -1;
            directoryEnd = record;
        }
        // Bytes between the directory and its end make unzip look for the directory elsewhere
        // than libzip does.
        if (offset > directoryEnd || size != directoryEnd - offset)
            return -1;
        m_directory = qint64(offset);
        m_directoryEnd = qint64(directoryEnd);
        return count > quint64(LLONG_MAX) ? LLONG_MAX : qint64(count);
    }

    // libzip on the archive as findEnd() found it; null when libzip does not take it.
    zip_t *open()
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source = zip_source_function_create(&ArchiveReader::callback, this, &error);
        if (source) {
            m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
            if (!m_zip)
                zip_source_free(source);
        }
        zip_error_fini(&error);
        return m_zip;
    }

    // The count of the directory's entries when no name among them holds a zero byte, else -1.
    // libzip gives such a name with blanks for the zero bytes and unzip only what comes before
    // the first: the one is not the other, so the names are looked at as the directory holds
    // them.
    qint64 entriesWithoutZeros()
    {
        qint64 count = 0;
        uchar header[46];
        for (qint64 at = m_directory; at < m_directoryEnd; ++count) {
            if (m_directoryEnd - at < 46 || !readArchive(at, reinterpret_cast<char *>(header), 46)
                || std::memcmp(header, "PK\x01\x02", 4) != 0)
                return -1;
            const qint64 name = qint64(le(header + 28, 2));
            QByteArray bytes(name, '\0');
            if (m_directoryEnd - at - 46 < name || !readArchive(at + 46, bytes.data(), name)
                || bytes.contains('\0'))
                return -1;
            at += 46 + name + qint64(le(header + 30, 2)) + qint64(le(header + 32, 2));
        }
        return count;
    }

    qint64 bytesRead() const { return m_bytesRead; }

private:
    // The zeros that keep every other end record out of what libzip looks through.
    static constexpr qint64 Hidden = 65536 + 128;

    qint64 length() const { return m_end + Hidden + (m_zip64 ? 20 : 0) + 22; }

    bool readAt(qint64 at, void *into, qint64 bytes)
    {
        auto *to = static_cast<char *>(into);
        while (bytes > 0) {
            const ssize_t n = ::pread(m_fd, to, size_t(bytes), off_t(at));
            if (n <= 0)
                return false;
            m_bytesRead += n;
            to += n;
            at += n;
            bytes -= n;
        }
        return true;
    }

    // The directory is read a small piece at a time, in order: it comes from a buffer.
    bool readArchive(qint64 at, char *into, qint64 bytes)
    {
        const bool inDirectory = at >= m_directory && at + bytes <= m_end;
        if (!inDirectory || bytes > qint64(m_buffer.size()))
            return readAt(at, into, bytes);
        if (at < m_buffered || at + bytes > m_buffered + m_bufferedBytes) {
            const qint64 take = std::min<qint64>(m_buffer.size(), m_end - at);
            if (!readAt(at, m_buffer.data(), take))
                return false;
            m_buffered = at;
            m_bufferedBytes = take;
        }
        std::memcpy(into, m_buffer.data() + (at - m_buffered), size_t(bytes));
        return true;
    }

    zip_int64_t read(char *into, zip_uint64_t wanted)
    {
        const qint64 n = std::max<qint64>(
            0, std::min<qint64>(qint64(std::min<zip_uint64_t>(wanted, 1 << 30)), length() - m_at));
        qint64 done = 0;
        while (done < n) {
            const qint64 at = m_at + done;
            qint64 piece;
            if (at < m_end) {
                piece = std::min(n - done, m_end - at);
                if (!readArchive(at, into + done, piece)) {
                    zip_error_set(&m_error, ZIP_ER_READ, errno);
                    return -1;
                }
            } else if (at < m_end + Hidden) {
                piece = std::min(n - done, m_end + Hidden - at);
                std::memset(into + done, 0, size_t(piece));
            } else {
                const qint64 from = at - m_end - Hidden;
                QByteArray tail;
                if (m_zip64)
                    tail.append(reinterpret_cast<const char *>(m_locator), 20);
                tail.append(reinterpret_cast<const char *>(m_endRecord), 22);
                piece = std::min(n - done, qint64(tail.size()) - from);
                std::memcpy(into + done, tail.constData() + from, size_t(piece));
            }
            done += piece;
        }
        m_at += n;
        return n;
    }

    static zip_int64_t callback(void *self, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        auto *r = static_cast<ArchiveReader *>(self);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            r->m_at = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return r->read(static_cast<char *>(data), len);
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto *st = static_cast<zip_stat_t *>(data);
            zip_stat_init(st);
            st->size = zip_uint64_t(r->length());
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&r->m_error, data, len);
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t at = zip_source_seek_compute_offset(
                zip_uint64_t(r->m_at), zip_uint64_t(r->length()), data, len, &r->m_error);
            if (at < 0)
                return -1;
            r->m_at = at;
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return r->m_at;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&r->m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    int m_fd = -1;
    qint64 m_size = -1;
    qint64 m_end = 0; // where unzip's end record begins
    qint64 m_directory = 0; // where the central directory begins
    qint64 m_directoryEnd = 0; // and where it ends
    bool m_zip64 = false;
    uchar m_endRecord[22] {};
    uchar m_locator[20] {}; // the Zip64 end locator, which stands right before the end record
    qint64 m_at = 0; // libzip's place in what it is shown
    std::vector<char> m_buffer = std::vector<char>(64 << 10);
    qint64 m_buffered = -1;
    qint64 m_bufferedBytes = 0;
    qint64 m_bytesRead = 0;
    zip_error_t m_error {};
    zip_t *m_zip = nullptr;
};

// Whether unzip may unpack the entry as a link: its mode, in the upper half of the external
// attributes, says so. unzip takes it from there whatever system the archive says it was made
// on (from a Windows archiver too, when it agrees with the attributes of its own).
bool isLink(zip_t *zip, zip_uint64_t index)
{
    zip_uint32_t attributes = 0;
    return zip_file_get_external_attributes(zip, index, 0, nullptr, &attributes) == 0
        && S_ISLNK(attributes >> 16);
}

// The target of the link at index: its content, read whole (checked against the size and the
// check sum the directory gives), or nothing when it cannot be.
std::optional<QByteArray> linkTarget(zip_t *zip, zip_uint64_t index, qint64 size)
{
    zip_file_t *file = zip_fopen_index(zip, index, 0);
    if (!file)
        return std::nullopt;
    // One byte more than the size, so that a content longer than it is seen; the read that
    // returns nothing more checks the content's sum.
    QByteArray target(size + 1, '\0');
    qint64 got = 0;
    zip_int64_t n = 0;
    while (got <= size
           && (n = zip_fread(file, target.data() + got, zip_uint64_t(size + 1 - got))) > 0)
        got += n;
    zip_fclose(file);
    if (n < 0 || got != size)
        return std::nullopt;
    target.truncate(size);
    return target;
}

// The file unzip reads when given path: path itself, or when nothing is there, path with ".zip"
// and then ".ZIP" added. The inspection reads the same file.
QString archiveFile(const QString &path)
{
    if (QFileInfo::exists(path))
        return path;
    for (const QLatin1String suffix : { QLatin1String(".zip"), QLatin1String(".ZIP") }) {
        const QFileInfo found(path + suffix);
        if (found.exists() && !found.isDir())
            return found.filePath();
    }
    return path;
}

QString unpackedName(QString name);

// The bytes of an entry's name that unzip writes: it leaves out control characters and the byte
// 0xFF, so that a part "\x01" is no part at all, and a version ";1" at the end. In a name from
// MS-DOS (and Windows archivers that say so) without a "/", "\\" parts the name; in any other it
// is a character like the rest.
QByteArray writtenBytes(QByteArray name, bool fromDos)
{
    name.removeIf([](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f || uchar(c) == 0xff; });
    qsizetype version = name.size();
    while (version > 0 && std::isdigit(uchar(name.at(version - 1))))
        --version;
    if (version > 0 && name.at(version - 1) == ';')
        name.truncate(version - 1);
    if (fromDos && !name.contains('/'))
        name.replace('\\', '/');
    return name;
}

// Looks at every entry before anything is written, so that no entry can land outside the
// target folder: no absolute names, no ".." steps, and links only to places inside the archive's
// top folder (LinkStaysInside: a link leading out could lead the entries after it, or a later
// reader, out of the folder); and the archive asks no more than the bounds above. "" when the
// archive may be unpacked, else the reason for refusing it. The entries' names as unzip writes
// them go to entries, the room they take on disk to unpackedBytes, the sum of the sizes the
// directory gives them to listedBytes, the targets read of the links to linkTargets (when given,
// by the names the archive holds), the bytes read of the archive to bytesRead (when given). The
// archive's directory is read once, in process, and each link's content where it lies.
// held: the archive open already (the one unzip is then given), or -1 to open archive.
QString inspect(const QString &archive, int held, QStringList &entries, qint64 *unpackedBytes,
                qint64 *listedBytes, QHash<QString, QByteArray> *linkTargets = nullptr,
                qint64 *bytesRead = nullptr)
{
    *unpackedBytes = 0;
    *listedBytes = 0;
    entries.clear();
    ArchiveReader reader(archive, held);
    const auto done = [&](const QString &why) {
        if (bytesRead)
            *bytesRead = reader.bytesRead();
        return why;
    };
    const auto many = [](qint64 n) { return QLocale(QLocale::English).toString(n); };
    const QString unreadable = refusal(archive, QStringLiteral("its entries cannot be inspected."));
    // An archive that says it holds too many is refused before its directory is read.
    const qint64 said = reader.findEnd();
    if (said > MaxEntries)
        return done(refusal(
            archive, QStringLiteral("it holds more than %1 entries.").arg(many(MaxEntries))));
    zip_t *zip = said < 0 ? nullptr : reader.open();
    if (!zip)
        return done(unreadable);
    // libzip reads on past the count the end gives (as unzip does) for archivers that wrote only
    // its last 16 bits.
    const zip_int64_t total = zip_get_num_entries(zip, 0);
    if (total < 0 || reader.entriesWithoutZeros() != total)
        return done(unreadable);
    if (total > MaxEntries)
        return done(refusal(
            archive, QStringLiteral("it holds more than %1 entries.").arg(many(MaxEntries))));

    QStringList names; // as the archive holds them
    QList<qint64> sizes;
    names.reserve(total);
    sizes.reserve(total);
    entries.reserve(total);
    for (zip_int64_t i = 0; i < total; ++i) {
        const char *raw = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        zip_stat_t st;
        if (!raw || !*raw || zip_stat_index(zip, zip_uint64_t(i), 0, &st) != 0)
            return done(unreadable);
        // unzip asks for an encrypted entry's password on the terminal, if there is one, and
        // waits for it: nothing the program could answer.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return done(refusal(
                archive, QStringLiteral("entry \"%1\" is encrypted.").arg(QString::fromUtf8(raw))));
        names << QString::fromUtf8(raw);
        zip_uint8_t system = 0;
        const QByteArray written = writtenBytes(
            raw,
            zip_file_get_external_attributes(zip, zip_uint64_t(i), 0, &system, nullptr) == 0
                && system == ZIP_OPSYS_DOS);
        // Most names are written as they are: one string then serves both lists.
        entries << (written == raw ? names.constLast() : QString::fromUtf8(written));
        const qint64 size = (st.valid & ZIP_STAT_SIZE) && st.size <= zip_uint64_t(MaxDeclaredBytes)
            ? qint64(st.size)
            : -1;
        if (size < 0 || size > MaxDeclaredBytes - *listedBytes)
            return done(
                refusal(archive, QStringLiteral("its entries hold more than 1 TB together.")));
        // Every entry takes at least one block on disk.
        *unpackedBytes += (size / DiskBlock + 1) * DiskBlock;
        *listedBytes += size;
        sizes << size;
    }
    // A name that stands for two entries says two things of one place.
    QSet<QString> seen;
    seen.reserve(total);
    for (const QString &name : std::as_const(names)) {
        if (seen.contains(name))
            return done(refusal(
                archive,
                QStringLiteral("entry \"%1\" is in the archive more than once.").arg(name)));
        seen.insert(name);
    }

    QList<qint64> links;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        const QString unpacked = unpackedName(entries.at(i));
        if (isAbsoluteName(name) || hasParentStep(name) || isAbsoluteName(unpacked)
            || hasParentStep(unpacked))
            return done(refusal(archive,
                                QStringLiteral("entry \"%1\" would be written outside the target "
                                               "folder.")
                                    .arg(name)));
        if (unpacked.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() > MaxDepth)
            return done(refusal(archive,
                                QStringLiteral("entry \"%1\" lies more than %2 folders deep.")
                                    .arg(name)
                                    .arg(MaxDepth)));
        if (!isLink(zip, zip_uint64_t(i)))
            continue;
        if (links.size() == MaxLinks)
            return done(refusal(
                archive, QStringLiteral("it holds more than %1 links.").arg(many(MaxLinks))));
        // A link: its content is where it points, and an empty one points nowhere.
        if (sizes.at(i) == 0)
            return done(
                refusal(archive,
                        QStringLiteral("link \"%1\" points outside the target folder.").arg(name)));
        if (sizes.at(i) > MaxLinkTarget)
            return done(refusal(archive,
                                QStringLiteral("link \"%1\" points to a path longer than %2 bytes.")
                                    .arg(name)
                                    .arg(MaxLinkTarget)));
        links << i;
    }
    QList<QByteArray> targets;
    targets.reserve(links.size());
    for (const qint64 i : std::as_const(links)) {
        const std::optional<QByteArray> target = linkTarget(zip, zip_uint64_t(i), sizes.at(i));
        if (!target)
            return done(refusal(archive, QStringLiteral("its links cannot be read.")));
        targets << *target;
        if (linkTargets)
            linkTargets->insert(names.at(i), *target);
    }
    for (qsizetype k = 0; k < links.size(); ++k) {
        const QString &name = names.at(links.at(k));
        // The archive's entries begin with its top folder: the link stays inside that.
        const QString unpacked = unpackedName(entries.at(links.at(k)));
        const qsizetype slash = unpacked.indexOf(QLatin1Char('/'));
        const QString place = slash < 0 ? unpacked : unpacked.mid(slash + 1);
        // The system writes a target up to its first zero byte.
        const QByteArray &target = targets.at(k);
        const qsizetype zero = target.indexOf('\0');
        if (!LinkStaysInside(place, QString::fromUtf8(zero < 0 ? target : target.first(zero))))
            return done(
                refusal(archive,
                        QStringLiteral("link \"%1\" points outside the target folder.").arg(name)));
    }
    return done(QString());
}

// An entry's name (its bytes as unzip writes them) as it lands below the target.
QString unpackedName(QString name)
{
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

// Whether every entry of the archive is now in the folder.
bool allUnpacked(const QStringList &entries, const QString &folder)
{
    for (const QString &entry : entries) {
        const QString name = unpackedName(entry);
        if (name.isEmpty())
            continue;
        struct stat st;
        if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &st) != 0)
            return false;
    }
    return true;
}

// The bytes the process has handed to write() so far (its own messages included); -1 when the
// system does not tell.
qint64 bytesWrittenBy(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (pid <= 0 || !io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The free space of the file system that holds path (or would hold it, when it does not exist
// yet); -1 when it cannot be told.
qint64 freeSpace(const QString &path)
{
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(p) && QFileInfo(p).absolutePath() != p)
        p = QFileInfo(p).absolutePath();
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(p).constData(), &fs) != 0)
        return -1;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

QString megabytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20) + QStringLiteral(" MB");
}

// What an unpack left in its own folder, seen in one walk that follows no link: the bytes its
// files and links hold, what macOS archivers leave behind in the folder the clean-up works in
// (as the purges find them), and the first link that leads out of the archive's top folder.
// The walk also takes from every file and folder what the archive may not give: write for
// others, and the set-user-ID and set-group-ID bits (unzip keeps the archive's modes).
struct Unpacked
{
    qint64 bytes = 0;
    QString macFolder; // the "__MACOSX" folder at the top of the clean-up folder
    QStringList desktopFiles; // every ".DS_Store" below the clean-up folder, outside macFolder
    QString linkOut; // the name below the unpack folder of a link that leads out
};

constexpr mode_t Withheld = S_IWOTH | S_ISUID | S_ISGID;

bool isNamed(const char *entry, QLatin1String name)
{
    // Cheap on the bytes first; the names then compare as the purges compare them.
    const size_t length = std::strlen(entry);
    if (length < size_t(name.size()) || length > 4 * size_t(name.size()))
        return false;
    return QFile::decodeName(entry).compare(name, Qt::CaseInsensitive) == 0;
}

// The walk over the unpack folder work (util::TreeWalker, held folders, no link followed),
// whose clean-up folder is cleanUp (work itself or one of its folders). Nothing but unzip, which
// has ended, writes in the unpack folder, which no other account may enter: what was seen of an
// entry stays true while the walk acts on it. A folder that cannot be read or a mode that
// cannot be set stops the walk, which then tells nothing.
class UnpackedWalk : public util::TreeWalker::Visitor
{
public:
    UnpackedWalk(const QString &work, const QString &cleanUp)
        : m_work(work)
    {
        // The clean-up folder is work itself, or one of work's own folders, whose entries then
        // walk as its top.
        const bool here = cleanUp == work;
        m_in.push_back({ here, here });
        if (!here)
            m_cleanUpName = QFile::encodeName(QFileInfo(cleanUp).fileName()).toStdString();
    }

    Unpacked seen;

    using Go = util::TreeWalker::Go;
    using Place = util::TreeWalker::Place;

    Go enter(const Place &at, int fd) override
    {
        const In in = m_in.back();
        const char *name = at.entry.name.c_str();
        const bool mac = in.cleanUp && in.top && isNamed(name, QLatin1String("__MACOSX"));
        if (mac)
            seen.macFolder = path(at);
        const bool entersCleanUp
            = at.depth == 0 && !m_cleanUpName.empty() && at.entry.name == m_cleanUpName;
        const mode_t kept = at.entry.st.st_mode & 07777 & ~Withheld;
        if (kept != (at.entry.st.st_mode & 07777) && ::fchmod(fd, kept) != 0)
            return Go::Stop;
        m_in.push_back({ (in.cleanUp && !mac) || entersCleanUp, entersCleanUp });
        return Go::Into;
    }

    bool leave(const Place &, int) override
    {
        m_in.pop_back();
        return true;
    }

    bool other(const Place &at) override
    {
        const struct stat &st = at.entry.st;
        const char *name = at.entry.name.c_str();
        seen.bytes += st.st_size;
        const mode_t kept = st.st_mode & 07777 & ~Withheld;
        if (S_ISLNK(st.st_mode)) {
            // The link as unzip wrote it, held to the rule the inspection checked it by.
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(at.folder, name, target.data(), size_t(target.size()));
            const QString below = QFile::decodeName(QByteArray::fromStdString(at.below));
            const qsizetype slash = below.indexOf(QLatin1Char('/'));
            if (seen.linkOut.isEmpty()
                && (n < 0
                    || !LinkStaysInside(slash < 0 ? below : below.mid(slash + 1),
                                        QFile::decodeName(target.left(n)))))
                seen.linkOut = below;
        } else if (kept != (st.st_mode & 07777) && ::fchmodat(at.folder, name, kept, 0) != 0) {
            return false;
        }
        if (!m_in.back().cleanUp || !isNamed(name, QLatin1String(".DS_Store")))
            return true;
        // A link counts as a file unless it leads to a folder.
        struct stat led;
        if (S_ISLNK(st.st_mode) && ::fstatat(at.folder, name, &led, 0) == 0 && S_ISDIR(led.st_mode))
            return true;
        seen.desktopFiles << path(at);
        return true;
    }

    bool unopened(const Place &, util::TreeWalker::Unopened, int) override { return false; }
    bool unlisted(const std::string &, int) override { return false; }

private:
    // Whether the folder walked lies in the clean-up folder, and whether it is that folder.
    struct In
    {
        bool cleanUp;
        bool top;
    };

    QString path(const Place &at) const
    {
        return m_work + QLatin1Char('/') + QFile::decodeName(QByteArray::fromStdString(at.below));
    }

    QString m_work;
    std::string m_cleanUpName; // the clean-up folder's name among work's own, when not work
    std::vector<In> m_in; // for each folder on the way down, the last the one walked
};

std::optional<Unpacked> walkUnpacked(const QString &work, const QString &cleanUp)
{
    const util::HeldFd top(
        ::open(QFile::encodeName(work).constData(), util::TreeWalker::FolderFlags));
    if (!top.ok())
        return std::nullopt;
    UnpackedWalk walk(work, cleanUp);
    if (!util::TreeWalker().walk(top.get(), walk))
        return std::nullopt;
    return walk.seen;
}

// Removes a folder of the unpack's or the packing's own and everything in it, a held folder at
// a time, never following a link. What cannot be removed stays.
void removeOwnFolder(const QString &folder)
{
    TreeRemoval::removeItem(folder);
}

// Makes the folder and the folders above it that are missing, none of them writable by others
// whatever the umask lets through.
void makeFolders(const QString &folder)
{
    const QString parent = QFileInfo(folder).absolutePath();
    if (QFileInfo::exists(folder) || parent == folder)
        return;
    makeFolders(parent);
    ::mkdir(QFile::encodeName(folder).constData(), 0755);
}

// Moves every entry of the held folder from into the held folder to (at path), as unzip's "-o"
// would have written them there: a folder meets a real folder of its name by moving its own
// entries into it; anything else takes the place of what has its name there, a file or a link
// that is never followed. Walked with util::TreeWalker: every folder of both is held, and an
// entry is moved from the held folder it is in into the held folder it goes to.
class MoveInto : public util::TreeWalker::Visitor
{
public:
    MoveInto(int to, const QByteArray &path)
        : m_path(path)
    {
        m_to.emplace_back(::dup(to));
    }

    QByteArray failed; // the path of what could not be moved

    using Go = util::TreeWalker::Go;
    using Place = util::TreeWalker::Place;

    Go enter(const Place &at, int) override
    {
        struct stat there;
        const char *name = at.entry.name.c_str();
        if (::fstatat(to(), name, &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode)) {
            util::HeldFd into(::openat(to(), name, util::TreeWalker::FolderFlags));
            if (!into.ok()) {
                fail(at);
                return Go::Stop;
            }
            m_to.push_back(std::move(into));
            return Go::Into;
        }
        // A folder does not take the place of a file in one step.
        const bool exists = ::fstatat(to(), name, &there, AT_SYMLINK_NOFOLLOW) == 0;
        if ((exists && ::unlinkat(to(), name, 0) != 0)
            || ::renameat(at.folder, name, to(), name) != 0) {
            fail(at);
            return Go::Stop;
        }
        return Go::PassOver;
    }

    bool leave(const Place &, int) override
    {
        m_to.pop_back();
        return true;
    }

    bool other(const Place &at) override
    {
        struct stat there;
        const char *name = at.entry.name.c_str();
        // A file does not take the place of a folder.
        if ((::fstatat(to(), name, &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode))
            || ::renameat(at.folder, name, to(), name) != 0)
            return fail(at);
        return true;
    }

    bool unopened(const Place &at, util::TreeWalker::Unopened, int) override { return fail(at); }
    bool unlisted(const std::string &below, int) override
    {
        failed = below.empty() ? m_path : m_path + '/' + QByteArray::fromStdString(below);
        return false;
    }

private:
    int to() const { return m_to.back().get(); }

    bool fail(const Place &at)
    {
        failed = m_path + '/' + QByteArray::fromStdString(at.below);
        return false;
    }

    QByteArray m_path;
    std::vector<util::HeldFd> m_to; // the folders moved into on the way down, the last the deepest
};

bool moveInto(int from, int to, const QByteArray &path, QByteArray *failed)
{
    MoveInto move(to, path);
    const bool moved = util::TreeWalker().walk(from, move);
    *failed = move.failed;
    return moved;
}

} // namespace

bool LinkStaysInside(const QString &place, const QString &target)
{
    if (target.isEmpty() || isAbsoluteName(target))
        return false;
    // A target from a system that parts names with "\\" as well counts it as a part: it is never
    // taken for less than it may climb. The place is a real path, where "\\" is a character of a
    // name like any other: counted as a part, it would make the place deeper than it is, and let
    // its link climb out.
    const auto parts = [](QString path, bool backslashParts) {
        if (backslashParts)
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QStringList kept;
        for (const QString &part : path.split(QLatin1Char('/')))
            if (!part.isEmpty() && part != QLatin1String("."))
                kept << part;
        return kept;
    };
    const QStringList at = parts(place, false);
    if (at.contains(QLatin1String("..")))
        return false;
    const qsizetype depth = at.size() - 1; // the folders between the root and the link
    qsizetype up = 0;
    bool named = false;
    for (const QString &part : parts(target, true)) {
        if (part != QLatin1String("..")) {
            named = true;
        } else if (named || ++up > depth) {
            // A ".." after a name would climb out of whatever that name leads to.
            return false;
        }
    }
    return true;
}

namespace {

// Drops the links below the walked folder (at path) that lead out of it, in the order of the
// program's listings.
class LinksLeadingOut : public util::TreeWalker::Visitor
{
public:
    explicit LinksLeadingOut(const QString &folder)
        : m_folder(folder)
    { }

    QStringList dropped;
    QString unseen; // the first place a link leading out may still be, and why

    bool other(const util::TreeWalker::Place &at) override
    {
        if (!at.entry.isLink())
            return true;
        const char *name = at.entry.name.c_str();
        const QString place = QFile::decodeName(QByteArray::fromStdString(at.below));
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(at.folder, name, target.data(), size_t(target.size()));
        if (n >= 0 && LinkStaysInside(place, QFile::decodeName(target.left(n))))
            return true;
        if (::unlinkat(at.folder, name, 0) == 0)
            dropped << m_folder + QLatin1Char('/') + place;
        else if (errno != ENOENT)
            note(at.below,
                 QStringLiteral(" could not be removed (") + systemText(errno) + QLatin1Char(')'));
        return true;
    }

    bool unopened(const util::TreeWalker::Place &at, util::TreeWalker::Unopened why,
                  int err) override
    {
        note(at.below,
             why == util::TreeWalker::Unopened::KeptChanging
                 ? QStringLiteral(" kept changing while it was looked through")
                 : QStringLiteral(" could not be read (") + systemText(err) + QLatin1Char(')'));
        return true;
    }

    bool unlisted(const std::string &below, int err) override
    {
        note(below, QStringLiteral(" could not be read (") + systemText(err) + QLatin1Char(')'));
        return true;
    }

    void lostWayUp(const std::string &below, int) override
    {
        note(below, QStringLiteral(" was moved while it was looked through"));
    }

private:
    static QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

    void note(const std::string &below, const QString &what)
    {
        if (unseen.isEmpty())
            unseen = ShellSafePath(m_folder + QLatin1Char('/')
                                   + QFile::decodeName(QByteArray::fromStdString(below)))
                + what;
    }

    QString m_folder;
};

} // namespace

QStringList DropLinksLeadingOut(const QString &folder, QString *why)
{
    const util::HeldFd top(
        ::open(QFile::encodeName(folder).constData(), util::TreeWalker::FolderFlags));
    if (!top.ok()) {
        *why = ShellSafePath(folder) + QStringLiteral(" could not be read (")
            + QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')');
        return {};
    }
    LinksLeadingOut links(folder);
    // As deep as the tree goes: a link below the walk's reach would travel with the rest.
    util::TreeWalker(util::TreeWalker::Order::Fixed, INT_MAX).walk(top.get(), links);
    *why = links.unseen;
    return links.dropped;
}

QString ZipTool()
{
    const QString stackTool = executableAt(platform::Paths::fromWindows(
        QStringLiteral("C:\\xampplite\\qj-plugins\\qj-cli\\platform\\win32\\cygwin\\bin\\zip")));
    return stackTool.isEmpty() ? platform::ProcessRunner::findProgram(QStringLiteral("zip"))
                               : stackTool;
}

QString UnzipTool()
{
    const QString stackTool = executableAt(
        platform::Paths::fromWindows(QStringLiteral("C:\\xampplite\\all\\bin\\unzip")));
    return stackTool.isEmpty() ? platform::ProcessRunner::findProgram(QStringLiteral("unzip"))
                               : stackTool;
}

QString UnZip(const QString &archive, const QString &dest)
{
    const QFileInfo fi(archive);
    const QString name = fi.fileName();
    const QString extension = name.contains(QLatin1Char('.'))
        ? Extends_String::GetRightMost(name, QStringLiteral("."))
        : name;
    if (extension.compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
        throw platform::RuntimeError(80804,
                                     name + QStringLiteral(" is not a properly named .zip file."));
    const QString tool = UnzipTool();
    if (tool.isEmpty())
        throw platform::RuntimeError(80803, QStringLiteral("Missing unzip.exe dependency file."));

    const QString result = dest.isEmpty() ? fi.absolutePath() : dest;
    const QString target
        = Extends_String::StripLastSlashKeepRoot(QFileInfo(result).absoluteFilePath());
    const QString archivePath = archiveFile(fi.absoluteFilePath());

    // The archive may lie in a folder another account writes, which may put another file at its
    // name at any moment: it is opened once (a link the user picked is followed then, once),
    // and the file inspected is the very file unzip unpacks, through the descriptor held, never
    // through its name again. Opened without waiting, so that a pipe at its name stalls nothing.
    const util::HeldFd held(
        ::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat heldStat;
    if (!held.ok() || ::fstat(held.get(), &heldStat) != 0 || !S_ISREG(heldStat.st_mode)) {
        sResult = refusal(archivePath, QStringLiteral("its entries cannot be inspected."));
        return result;
    }
    const QString heldPath = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(held.get());

    QStringList entries;
    qint64 unpacked = 0;
    qint64 listed = 0;
    // The directory of an archive at the bounds takes seconds to read: the window stays
    // responsive meanwhile.
    QString refused;
    util::runYielding(
        [&] { refused = inspect(archivePath, held.get(), entries, &unpacked, &listed); });
    if (!refused.isEmpty()) {
        sResult = refused;
        return result;
    }
    // An archive that cannot fit is refused before a byte is written: unpacking it would fill
    // the disk and fail midway.
    const qint64 available = freeSpace(target);
    if (available >= 0 && unpacked > available) {
        sResult
            = refusal(archivePath,
                      QStringLiteral("it unpacks to %1, but %2 has only %3 free.")
                          .arg(megabytes(unpacked), ShellSafePath(target), megabytes(available)));
        return result;
    }

    // unzip writes into a folder of its own inside the target, which no other account may
    // enter: the archive's modes (write for others among them) are set there before anything
    // is reachable, and only what passed the walk below moves into the target. The folder is in
    // the site journal before it is made: a program that dies meanwhile leaves it to the next
    // start.
    const bool targetWasThere = QFileInfo::exists(target);
    makeFolders(target);
    SiteJournal::Claim claim;
    const QString work = SiteJournal::makeFolder(SiteJournal::Kind::Placed, target,
                                                 QStringLiteral(".wfm-unzip-"), QString(), &claim);
    if (work.isEmpty()) {
        if (!targetWasThere)
            QDir().rmdir(target);
        sResult = QStringLiteral("Error - unable to write in ") + ShellSafePath(target);
        return result;
    }
    const auto leave = [&](const QString &why) {
        removeOwnFolder(work);
        claim.release();
        if (!targetWasThere)
            QDir().rmdir(target);
        sResult = why;
        return result;
    };
    const QString overrun
        = refusal(archivePath,
                  QStringLiteral("its entries hold more than the %1 its listing gives; "
                                 "unpacking was stopped and what it wrote was removed.")
                      .arg(megabytes(listed)));

    // The sizes the directory lists are the archive's own word, and an entry may hold far more
    // than it says: the unpack is stopped as soon as unzip has written more than the listing
    // gives (with room for its own messages), and what it wrote is taken away again.
    platform::ProcessRunner runner(
        tool, { QStringLiteral("-q"), QStringLiteral("-o"), heldPath, QStringLiteral("-d"), work });
    runner.setWorkingDirectory(fi.absolutePath());
    const qint64 writeLimit = listed + (64 << 10) + 256 * qint64(entries.size());
    bool overran = false;
    bool ok = util::ShellRunner::run(runner, TimeOut, [&] {
        overran = bytesWrittenBy(runner.processId()) > writeLimit;
        return !overran;
    });
    if (overran)
        return leave(overrun);
    // Exit code 1 is unzip's warning (such as names with "\\" separators): the unpack counts
    // when every entry arrived, and the warning is no failure to report.
    // unzip names the archive as it was given it: the user knows it by its own name.
    QString output = (ok ? runner.output() : util::ShellRunner::failureText(runner))
                         .replace(heldPath, ShellSafePath(archivePath));
    if (!ok && runner.outcome() == platform::ProcessRunner::Outcome::Finished
        && runner.exitCode() == 1 && allUnpacked(entries, work)) {
        ok = true;
        output.clear();
    }
    if (!ok)
        return leave(output);

    // The clean-up works in the folder named like the archive when the archive held one; a
    // name such as "..zip" or "...zip" names no folder below the unpack folder, and the
    // clean-up never reaches what lies beside it.
    const QString stem = Extends_String::DelRightMost(name, QStringLiteral(".zip"));
    const QFileInfo stemFolder(work + QLatin1Char('/') + stem);
    const bool ownFolder = !stem.isEmpty() && stem != QLatin1String(".")
        && stem != QLatin1String("..") && util::FolderListing::isRealFolder(stemFolder);
    const std::optional<Unpacked> walked
        = walkUnpacked(work, ownFolder ? stemFolder.filePath() : work);
    if (!walked)
        return leave(QStringLiteral("Error - unable to read what was unpacked into ")
                     + ShellSafePath(work));
    if (walked->bytes > listed)
        return leave(overrun);
    if (!walked->linkOut.isEmpty())
        return leave(refusal(
            archivePath,
            QStringLiteral("link \"%1\" points outside the target folder.").arg(walked->linkOut)));
    if (!walked->macFolder.isEmpty())
        removeOwnFolder(walked->macFolder);
    for (const QString &file : walked->desktopFiles) {
        if (!QFile::remove(file))
            break; // as the purge, which stops at the first it cannot delete
    }

    const QByteArray targetPath = QFile::encodeName(target);
    const int into = ::open(targetPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int from = into < 0
        ? -1
        : ::openat(into, QFile::encodeName(QFileInfo(work).fileName()).constData(),
                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    QByteArray failed;
    const bool moved = from >= 0 && moveInto(from, into, targetPath, &failed);
    if (from >= 0)
        ::close(from);
    if (into >= 0)
        ::close(into);
    removeOwnFolder(work);
    claim.release();
    sResult = moved ? output
                    : QStringLiteral("Error - unable to write ")
            + ShellSafePath(failed.isEmpty() ? target : QFile::decodeName(failed));
    return result;
}

QString InspectZip(const QString &archive, QHash<QString, QByteArray> *linkTargets,
                   qint64 *bytesRead)
{
    QStringList entries;
    qint64 unpacked = 0;
    qint64 listed = 0;
    return inspect(archiveFile(QFileInfo(archive).absoluteFilePath()), -1, entries, &unpacked,
                   &listed, linkTargets, bytesRead);
}

QString Zip(const QString &source, const QString &zipFile)
{
    const QFileInfo fi(Extends_String::StripLastSlashKeepRoot(source));
    const QString name = fi.fileName();
    const QString parent = fi.absolutePath();
    QString archive = zipFile;
    if (archive.isEmpty()) {
        const QString stem = name.contains(QLatin1Char('.'))
            ? Extends_String::DelRightMost(name, QStringLiteral("."))
            : name;
        archive = parent + QLatin1Char('/') + stem + QStringLiteral(".zip");
    }
    // The tool is checked before anything is touched, so a missing tool costs no archive.
    const QString tool = ZipTool();
    if (tool.isEmpty())
        throw platform::RuntimeError(80801, QStringLiteral("Missing zip.exe dependency file."));

    const QFileInfo archiveInfo(archive);
    const QString archiveFolder = archiveInfo.absolutePath();
    QDir().mkpath(archiveFolder);
    // A new archive is written beside the old one and takes its place only when complete;
    // zip would otherwise add to an existing archive.
    // The work folder is in the site journal before it is made: a program that dies while
    // packing leaves it to the next start.
    SiteJournal::Claim claim;
    const QString work = SiteJournal::makeFolder(SiteJournal::Kind::Placed, archiveFolder,
                                                 QStringLiteral(".wfm-zip-"), QString(), &claim);
    if (work.isEmpty()) {
        sResult = QStringLiteral("Error - unable to write in ") + ShellSafePath(archiveFolder);
        return archive;
    }
    const auto removeWork = qScopeGuard([&] {
        removeOwnFolder(work);
        claim.release();
    });
    const QString partial = work + QLatin1Char('/') + archiveInfo.fileName();
    // Links are packed as links (-y): the packer runs as root, and a link that someone who may
    // write in the folder planted must not bring what it points to into the archive.
    platform::ProcessRunner runner(tool,
                                   { QStringLiteral("-q"), QStringLiteral("-1"),
                                     QStringLiteral("-r"), QStringLiteral("-y"), partial,
                                     QStringLiteral("--"), name });
    runner.setWorkingDirectory(parent);
    bool ok = util::ShellRunner::run(runner, TimeOut);
    QString output = ok ? runner.output() : util::ShellRunner::failureText(runner);
    if (ok
        && ::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(archiveInfo.absoluteFilePath()).constData())
            != 0) {
        ok = false;
        output = QStringLiteral("Error - unable to write ") + ShellSafePath(archive);
    }
    if (ok) {
        struct stat folder;
        if (::stat(QFile::encodeName(archiveFolder).constData(), &folder) == 0) {
            // Best effort: only root may hand a file to another owner.
            [[maybe_unused]] int rc
                = ::chown(QFile::encodeName(archive).constData(), folder.st_uid, folder.st_gid);
        }
    }
    sResult = output;
    return archive;
}

} // namespace Extends_FolderItem
