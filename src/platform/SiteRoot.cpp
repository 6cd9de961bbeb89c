/*
 * Decides whether a folder may serve as a site root, and builds the path forms that decision
 * needs. canonical() resolves the links in the part of a path that exists. here() and ofStack()
 * use it to build the Places a folder is judged against. refusal() then tests, in order, that the
 * path is absolute, that it has no character the server configuration would misread, that it is
 * not the root, not a system folder and not one of the program's own places, and returns the first
 * reason found or an empty string.
 */
#include "SiteRoot.h"

#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace platform::SiteRoot {

namespace {

// Everything before the last slash; "/" when the slash is the first character or there is none, so
// "/srv" gives "/" and "/a/b" gives "/a".
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The character that keeps the path out of the web server's configuration, "" when none.
QString strangeCharacter(const QString &path)
{
    // Scans left to right and reports only the first offending character, so for a path holding a
    // double quote followed by "*" the double quote is named.
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c.unicode() < 32 || c.unicode() == 127)
            return QStringLiteral("a control character");
        switch (c.unicode()) {
        case '"':
            return QStringLiteral("a double quote");
        case '\\':
            return QStringLiteral("a backslash");
        case '*':
        case '?':
        case '[':
        case ']':
            return QStringLiteral("\"%1\", which the web server reads as a wildcard").arg(c);
        case '$':
            // A lone "$" passes, and so does one at the very end, where mid() yields an empty
            // string; only "${" is refused.
            if (path.mid(i + 1, 1) == QLatin1String("{"))
                return QStringLiteral("\"${\", which the web server reads as a variable");
            break;
        default:
            break;
        }
    }
    return {};
}

} // namespace

Places ofStack(const QString &canonicalStack)
{
    Places p;
    // The stack path is only cleaned, since the caller resolved it already; its parent is taken as
    // the drive root, and the data folder under it is resolved because it may itself be a link.
    p.stack = QDir::cleanPath(canonicalStack);
    p.driveRoot = parentOf(p.stack);
    p.sharedData = canonical(p.driveRoot + QStringLiteral("/ProgramData"));
    return p;
}

Places here()
{
    Places p;
    p.driveRoot = canonical(Paths::driveRoot());
    p.stack = canonical(Paths::stackFolder());
    p.sharedData = canonical(Paths::sharedPreferences());
    return p;
}

QString canonical(const QString &path)
{
    // Empty input stays empty instead of becoming the current directory.
    if (path.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Resolve the part that exists, keep the rest as written.
    QString existing = clean;
    QString rest;
    // Strips trailing components until an existing ancestor is found, and "/" always stops the
    // loop. For "/a/link/new/x" where only "/a/link" exists, rest becomes "/new/x"; if "/a/link"
    // resolves to "/real", the result is "/real/new/x".
    while (existing != QLatin1String("/") && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        rest = existing.mid(slash) + rest;
        existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    const QString out = QDir::cleanPath((real.isEmpty() ? existing : real) + rest);
    return out.isEmpty() ? QStringLiteral("/") : out;
}

QString refusal(const QString &folder, const Places &where)
{
    if (!folder.startsWith(QLatin1Char('/')))
        return QStringLiteral("it is not an absolute path");
    const QString strange = strangeCharacter(folder);
    if (!strange.isEmpty())
        return QStringLiteral("its path holds ") + strange;
    const QString p = QDir::cleanPath(folder);
    if (p == QLatin1String("/"))
        return QStringLiteral("it is the file system's root");

    // The system's own folders: what Apache would hand to every client there is the machine's.
    // Removable media and the local administrator's own folders are a user's places too.
    static const QStringList system = {
        "/bin",  "/boot", "/dev",  "/etc", "/lib", "/lib32",   "/lib64",   "/libx32",
        "/proc", "/run",  "/sbin", "/sys", "/usr", "/var/lib", "/var/log", "/var/spool",
    };
    static const QStringList localPrograms = {
        "bin",   "etc",     "games",  "include", "lib",  "lib32",
        "lib64", "libexec", "libx32", "man",     "sbin", "share",
    };
    for (const QString &s : system) {
        if (!Paths::isInside(p, s))
            continue;
        // The components below the system folder: for "/run/media/u/stick" and "/run" these are
        // media, u and stick; when p equals s the list is empty.
        const QStringList below = p.mid(s.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Two components are needed, so "/run/media" itself stays refused while "/run/media/u"
        // passes.
        if (s == QLatin1String("/run") && below.size() >= 2
            && below.at(0) == QLatin1String("media"))
            continue;
        // For "/usr/local/sites/a" the second component "sites" is no program folder, so it
        // passes; "/usr/local/share/x" and "/usr/local" itself stay refused.
        if (s == QLatin1String("/usr") && below.size() >= 2 && below.at(0) == QLatin1String("local")
            && !localPrograms.contains(below.at(1)))
            continue;
        return QStringLiteral("it lies inside the system's folder ") + s;
    }

    // The stack folder is refused together with everything in it, except its htdocs subtree.
    if (!where.stack.isEmpty() && Paths::isInside(p, where.stack)
        && !Paths::isInside(p, where.stack + QStringLiteral("/htdocs")))
        return QStringLiteral("it lies inside the stack folder");
    if (!where.sharedData.isEmpty() && Paths::isInside(p, where.sharedData))
        return QStringLiteral("it lies inside the program's data folder");
    // The arguments are reversed here: the test is whether the drive root lies inside the folder,
    // which refuses the ancestors of the drive root.
    if (!where.driveRoot.isEmpty() && Paths::isInside(where.driveRoot, p))
        return QStringLiteral("it holds the drive root");
    return {};
}

} // namespace platform::SiteRoot
