/*
 * Finds developer plug-ins on disk and reads their headers. Scan walks the plug-ins folder one
 * sub-folder deep and hands every .php file to FromFile. FromFile reads at most HeaderBytes and
 * passes them to FromHeader, which normalises line ends and pulls each labelled value out with
 * FieldValue. Every listing goes through entries, so the order of the result does not depend on
 * the file system.
 */
#include "DeveloperPlugin.h"

#include "platform/Paths.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_String.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace features {

namespace {

const QChar CR = QLatin1Char('\r');

// Entries in a fixed, case-insensitive name order, as the file systems the plug-ins come from
// list them.
QFileInfoList entries(const QString &folder)
{
    QFileInfoList list = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Ties on the case-insensitive compare fall back to a case-sensitive one, so "Alpha" and
    // "alpha" still get one fixed order; the stable sort keeps fully equal names as listed.
    std::stable_sort(list.begin(), list.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const int c = a.fileName().compare(b.fileName(), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.fileName() < b.fileName();
    });
    return list;
}

} // namespace

QString DeveloperPlugin::shownName() const
{
    return mustUse ? name + QStringLiteral(" [must use]") : name;
}

QString DeveloperPlugin::folder()
{
    return platform::Paths::fromWindows(QStringLiteral("c:\\xampplite\\qj-plugins"));
}

QString DeveloperPlugin::FieldValue(const QString &header, const QString &label)
{
    // Example: label "Version: " in "Plugin Name: Foo\rVersion: 1.2\r" gives "1.2"; with no CR
    // after the label, the value runs to the end of the header.
    const qsizetype at = header.indexOf(label, 0, Qt::CaseInsensitive);
    if (at < 0)
        return Extends_String::GetLeftMost(header, QString(CR));
    const QString rest = header.mid(at + label.size());
    const qsizetype end = rest.indexOf(CR);
    return end < 0 ? rest : rest.left(end);
}

bool DeveloperPlugin::FromHeader(const QByteArray &bytes, const QString &path, DeveloperPlugin &out)
{
    QString header = QString::fromUtf8(bytes.left(HeaderBytes));
    // Lines ending in LF or CRLF both end in CR afterwards, the only end FieldValue looks for; a
    // CRLF becomes two CRs, and the empty line between them is never reached.
    header.replace(QLatin1Char('\n'), CR);
    // All three labels must occur, in any letter case, or the file is no plug-in and out is left
    // untouched.
    for (const char *label : { "Version: ", "Plugin Name: ", "Description: " }) {
        if (!header.contains(QLatin1String(label), Qt::CaseInsensitive))
            return false;
    }
    out.mustUse = FieldValue(header, QStringLiteral("Tags: "))
                      .trimmed()
                      .contains(QLatin1String("must-use"), Qt::CaseInsensitive);
    out.name = FieldValue(header, QStringLiteral("Plugin Name: ")).trimmed();
    out.description
        = Extends_String::StripTags(FieldValue(header, QStringLiteral("Description: "))).trimmed();
    out.version = FieldValue(header, QStringLiteral("Version: ")).trimmed();
    out.path = Extends_FolderItem::ShellSafePath(path);
    return true;
}

bool DeveloperPlugin::FromFile(const QString &file, DeveloperPlugin &out)
{
    QFile f(file);
    // A file that cannot be read (no access, gone meanwhile) is simply no plug-in.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.read(HeaderBytes);
    f.close();
    return FromHeader(bytes, file, out);
}

QList<DeveloperPlugin> DeveloperPlugin::Scan(const QString &folder)
{
    QList<DeveloperPlugin> found;
    if (!QFileInfo(folder).isDir())
        return found;
    // Only sub-folders are walked; files lying directly in the folder itself are never read.
    for (const QFileInfo &sub : entries(folder)) {
        if (!sub.isDir())
            continue;
        if (sub.fileName().compare(QLatin1String("__MACOSX"), Qt::CaseInsensitive) == 0
            || sub.fileName().compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0)
            continue;
        for (const QFileInfo &file : entries(sub.filePath())) {
            if (file.isDir()
                || !file.fileName().endsWith(QLatin1String(".php"), Qt::CaseInsensitive))
                continue;
            DeveloperPlugin plugin;
            if (FromFile(file.filePath(), plugin))
                found << plugin;
        }
    }
    return found;
}

} // namespace features
