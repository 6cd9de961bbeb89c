/*
 * Test-support helpers: test locations come from environment variables, and two guards change
 * process-wide state for a scope. Each guard's destructor puts back what its constructor found:
 * the drive-root and hosts-file variables for one, the file-size limit and the SIGXFSZ handler for
 * the other. The file functions work on raw bytes; declareEntrySize reads a whole archive with
 * readFile, patches it in memory and writes it back with writeFile.
 */
#include "TestEnv.h"

#include "platform/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>

namespace testsupport {

QString sourceDir()
{
    return qEnvironmentVariable("WFM_SOURCE_DIR");
}

QString binaryDir()
{
    return qEnvironmentVariable("WFM_BINARY_DIR");
}

bool haveStack()
{
    return qEnvironmentVariable("WFM_STACK") == QLatin1String("1");
}

QString stackFolder()
{
    return platform::Paths::stackFolder();
}

QString runtimeLog()
{
    return stackFolder() + QStringLiteral("/tmp/runtime.log");
}

QString installedBlueprint()
{
    // cleanPath folds the "..", so a drive root of /x/drive/c gives
    // /x/drive/installed-blueprints/WordPress-6.1, a sibling of the drive root.
    return QDir::cleanPath(platform::Paths::driveRoot()
                           + QStringLiteral("/../installed-blueprints/WordPress-6.1"));
}

TempDriveRoot::TempDriveRoot()
{
    // Whether each variable was set is kept apart from its value, because qgetenv gives an empty
    // array both when it is unset and when it is set but empty; the destructor needs that
    // difference to choose between unsetting and restoring.
    m_hadRoot = qEnvironmentVariableIsSet("WRENFIELDMOOR_DRIVE_C");
    m_oldRoot = qgetenv("WRENFIELDMOOR_DRIVE_C");
    m_hadHosts = qEnvironmentVariableIsSet("WRENFIELDMOOR_HOSTS_FILE");
    m_oldHosts = qgetenv("WRENFIELDMOOR_HOSTS_FILE");
    QDir(m_dir.path()).mkpath(QStringLiteral("c"));
    qputenv("WRENFIELDMOOR_DRIVE_C", path().toLocal8Bit());
    QFile hosts(hostsFile());
    if (hosts.open(QIODevice::WriteOnly))
        hosts.write("127.0.0.1\tlocalhost\n");
    qputenv("WRENFIELDMOOR_HOSTS_FILE", hostsFile().toLocal8Bit());
}

TempDriveRoot::~TempDriveRoot()
{
    if (m_hadRoot)
        qputenv("WRENFIELDMOOR_DRIVE_C", m_oldRoot);
    else
        qunsetenv("WRENFIELDMOOR_DRIVE_C");
    if (m_hadHosts)
        qputenv("WRENFIELDMOOR_HOSTS_FILE", m_oldHosts);
    else
        qunsetenv("WRENFIELDMOOR_HOSTS_FILE");
}

QString TempDriveRoot::path() const
{
    return m_dir.path() + QStringLiteral("/c");
}

QString TempDriveRoot::hostsFile() const
{
    return m_dir.path() + QStringLiteral("/hosts");
}

bool declareEntrySize(const QString &archive, const QByteArray &entry, quint32 size)
{
    QByteArray bytes = readFile(archive);
    const auto le16 = [&](qsizetype at) {
        return quint32(quint8(bytes.at(at))) | quint32(quint8(bytes.at(at + 1))) << 8;
    };
    bool found = false;
    // Each central-directory record starts with this signature and has a 46-byte fixed part
    // followed by the entry's name, whose length is the little-endian 16-bit value at offset 28; a
    // record whose fixed part would run past the end stops the scan.
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= bytes.size();
         at = bytes.indexOf("PK\x01\x02", at + 4)) {
        if (bytes.mid(at + 46, le16(at + 28)) != entry)
            continue;
        // Every record naming the entry is patched, not only the first, with the size stored
        // little-endian: 0x01020304 becomes the bytes 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            bytes[at + 24 + i] = char((size >> (8 * i)) & 0xff); // the uncompressed size
        found = true;
    }
    // The archive is rewritten only when a record matched; an unreadable archive reads as empty
    // and gives false.
    return found && writeFile(archive, bytes);
}

FileSizeLimit::FileSizeLimit(quint64 bytes)
{
    rlimit was {};
    ::getrlimit(RLIMIT_FSIZE, &was);
    m_oldSoft = was.rlim_cur;
    m_oldHard = was.rlim_max;
    // SIGXFSZ is ignored before the limit is lowered, so no over-long write can meet the old
    // handler; only the soft limit moves, and the hard one stays as it was.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit { rlim_t(bytes), was.rlim_max };
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    const rlimit was { rlim_t(m_oldSoft), rlim_t(m_oldHard) };
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, m_oldHandler);
}

qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList filesStartingWith(const QString &folder, const QByteArray &prefix)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        // Each file is read whole to test the prefix; an unreadable file reads as empty, so it
        // matches only an empty prefix, which every file matches.
        if (!file.isSymLink() && readFile(file.filePath()).startsWith(prefix))
            found << file.filePath().mid(folder.size() + 1);
    }
    return found;
}

} // namespace testsupport
