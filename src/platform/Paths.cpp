/*
 * Maps the program's fixed Windows paths onto folders of this machine. A drive root, taken from
 * the environment or a built-in default, stands for c:, and fromWindows and toWindows convert
 * between the two forms by string work alone, without touching the file system. The folder getters
 * build on fromWindows, or on Qt's standard locations with the home folder as fallback. driveRoot
 * reads the environment again on each call, so every later conversion sees a changed root.
 */
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace platform::Paths {

QString driveRoot()
{
    const QString fromEnv = qEnvironmentVariable("WRENFIELDMOOR_DRIVE_C");
    QString root = fromEnv.isEmpty() ? QString::fromLatin1(DefaultDriveRoot) : fromEnv;
    // A relative root is made absolute against the current folder and cleaned, so the prefix test
    // in toWindows compares like with like.
    root = QDir::cleanPath(QDir(root).absolutePath());
    return root;
}

// A leading ".." has nothing to remove: "c:\..\..\etc" splits into "", "..", "..", "etc" and comes
// out as just "etc", so the result never climbs above the drive root.
static QStringList cleanComponents(const QStringList &parts)
{
    QStringList out;
    for (const QString &p : parts) {
        if (p.isEmpty() || p == QLatin1String("."))
            continue;
        if (p == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out << p;
    }
    return out;
}

QString fromWindows(const QString &windowsPath)
{
    QString p = windowsPath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Only a letter followed by a colon counts as a drive. A bare "c:" leaves one empty component,
    // which is dropped, so it maps to the drive root itself.
    if (p.size() >= 2 && p.at(1) == QLatin1Char(':') && p.at(0).isLetter()) {
        const QChar letter = p.at(0).toLower();
        QString base = driveRoot();
        if (letter != QLatin1Char('c'))
            base = QFileInfo(base).dir().filePath(QString(letter));
        const QStringList parts = cleanComponents(p.mid(2).split(QLatin1Char('/')));
        return parts.isEmpty() ? base : base + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    }
    return p;
}

QString toWindows(const QString &path)
{
    const QString root = driveRoot();
    const QString clean = QDir::cleanPath(path);
    if (clean == root)
        return QStringLiteral("c:\\");
    // The added "/" keeps a sibling such as "<root>2/x" from being taken as inside the root.
    if (clean.startsWith(root + QLatin1Char('/'))) {
        QString rest = clean.mid(root.size() + 1);
        rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return QStringLiteral("c:\\") + rest;
    }
    // The caller's path comes back as given, not the cleaned form.
    return path;
}

QString stackFolder()
{
    return fromWindows(QStringLiteral("c:\\xampplite"));
}

QString sharedAppData()
{
    return fromWindows(QStringLiteral("c:\\ProgramData"));
}

// Maps to the same folder as sharedAppData.
QString sharedPreferences()
{
    return fromWindows(QStringLiteral("c:\\ProgramData"));
}

QString hostsFile()
{
    const QString fromEnv = qEnvironmentVariable("WRENFIELDMOOR_HOSTS_FILE");
    return fromEnv.isEmpty() ? QStringLiteral("/etc/hosts") : QDir::cleanPath(fromEnv);
}

QString userHome()
{
    return QDir::homePath();
}

QString documents()
{
    const QString d = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return d.isEmpty() ? userHome() : d;
}

QString desktop()
{
    const QString d = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return d.isEmpty() ? userHome() : d;
}

QString appData()
{
    const QString d = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return d.isEmpty() ? userHome() : d;
}

QString loginName()
{
    // Looks up the name of the effective user first, then $USER, then the word "user", so the
    // result is never empty.
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("user") : user;
}

QString native(const QString &path)
{
    return QDir::fromNativeSeparators(path);
}

bool isInside(const QString &path, const QString &folder)
{
    const QString p = QDir::cleanPath(QDir(path).absolutePath());
    const QString f = QDir::cleanPath(QDir(folder).absolutePath());
    if (p == f)
        return true;
    // cleanPath leaves a trailing "/" only on "/" itself, so the check stops the prefix from
    // becoming "//".
    return p.startsWith(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
}

} // namespace platform::Paths
