#pragma once

#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

// Small file trees for the folder tests, written as lists of entries relative to a root:
// "a/b.txt" a file (its content is its own path), "a/" a folder, "a/l -> target" a link.
namespace trees {

inline void make(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        if (entry.contains(QLatin1String(" -> "))) {
            const QString link
                = root + QLatin1Char('/') + entry.section(QLatin1String(" -> "), 0, 0);
            QDir().mkpath(QFileInfo(link).absolutePath());
            QFile::link(entry.section(QLatin1String(" -> "), 1), link);
        } else if (entry.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(root + QLatin1Char('/') + entry);
        } else {
            testsupport::writeFile(root + QLatin1Char('/') + entry, entry.toUtf8());
        }
    }
}

// Every entry below root, sorted: folders end with "/", links show their target, files
// their content.
inline QStringList snapshot(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        const QString rel = QDir(root).relativeFilePath(path);
        if (fi.isSymLink())
            out << rel + QStringLiteral(" -> ") + fi.symLinkTarget().section(QLatin1Char('/'), -1);
        else if (fi.isDir())
            out << rel + QLatin1Char('/');
        else
            out << rel + QStringLiteral(" = ") + QString::fromUtf8(testsupport::readFile(path));
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace trees
