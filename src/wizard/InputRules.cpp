/*
 * String rules for the wizard's fields, built on Extends_String's right-most helpers, plus one
 * QDir listing for the blueprint list. Paths go through platform::Paths::native before a separator
 * is checked or added.
 */
#include "InputRules.h"

#include "platform/Paths.h"
#include "util/Extends_String.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace wizard::InputRules {

QString followName(const QString &root, const QString &name, const QString &dev)
{
    const QString sep = QStringLiteral("/");
    // The root ends in a separator, so the first call drops that separator and the second drops
    // the last folder: "/srv/old/" with name "blog" and dev ".dev" gives "/srv/blog.dev/".
    const QString parent
        = Extends_String::DelRightMost(Extends_String::DelRightMost(root, sep), sep);
    return parent + sep + name + dev + sep;
}

QString siteRootIn(const QString &folder, const QString &name, const QString &dev)
{
    // cleanPath collapses the doubled separator that a folder ending in "/" would give, and
    // resolves "." and ".." parts before the separator is added again.
    return withTrailingSeparator(
        platform::Paths::native(QDir::cleanPath(folder + QLatin1Char('/') + name + dev)));
}

QString withTrailingSeparator(const QString &folder)
{
    const QString path = platform::Paths::native(folder);
    // A path that already ends in a separator, such as "/", is returned unchanged.
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString exportAsDefault(const QString &siteName, const QString &dev)
{
    // "shop.dev" with dev ".dev" gives "shop.com".
    return Extends_String::DelRightMost(siteName, dev) + QStringLiteral(".com");
}

QString filterFileName(const QString &text)
{
    const QString allowed = QString::fromLatin1(FileNameCharacters);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (allowed.contains(c))
            out += c;
    }
    return out;
}

QString completeZip(const QString &text)
{
    // The extension is lowered first, so "Site.ZIP" stays as it is and "site" becomes "site.zip".
    const QString extension = Extends_String::GetRightMost(text.toLower(), QStringLiteral("."));
    return extension == QLatin1String("zip") ? text : text + QStringLiteral(".zip");
}

QList<Blueprint> blueprints(const QString &folder)
{
    QList<Blueprint> out;
    const QDir dir(folder);
    // QDir with an empty path stands for the current directory, so an empty folder is caught
    // before the QDir listing.
    if (folder.isEmpty() || !dir.exists())
        return out;
    // It is static so the expression is compiled only once.
    static const QRegularExpression wordpress(QStringLiteral("wordpress"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir()) {
            if (name.compare(QLatin1String("__MACOSX"), Qt::CaseInsensitive) == 0
                || name.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0)
                continue;
            // A folder is shown under its own name, unchanged.
            out.append({ name, name });
        } else if (entry.isFile()) {
            const QString extension = Extends_String::GetRightMost(name, QStringLiteral("."));
            if (extension.compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
                continue;
            QString text = name;
            text.replace(wordpress, QStringLiteral("WordPress"));
            out.append({ text, name });
        }
    }
    // Descending text order; letter case counts, as in a plain text comparison.
    std::stable_sort(out.begin(), out.end(),
                     [](const Blueprint &a, const Blueprint &b) { return a.text > b.text; });
    return out;
}

int matchingRow(const QStringList &rows, const QString &text)
{
    for (int i = 0; i < rows.size(); ++i) {
        // The first row that matches wins.
        if (rows.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace wizard::InputRules
