/*
 * Keeps the program's file types in a lazily filled static list, and gives each type its chooser
 * filter and a case-insensitive extension test.
 */
#include "FileTypes.h"

namespace ui {

namespace {

QList<FileType> &registry()
{
    static QList<FileType> types;
    return types;
}

} // namespace

QString FileType::nameFilter() const
{
    QStringList patterns;
    for (const QString &ext : extensions)
        patterns << QLatin1Char('*') + ext;
    return name + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

bool FileType::matches(const QString &fileName) const
{
    for (const QString &ext : extensions) {
        // "Backup.ZIP" matches ".zip".
        if (fileName.endsWith(ext, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void FileTypes::_Initialize()
{
    // The list is filled only once; later calls return at once, so the zip type stays the first
    // entry, which is what Zip() returns.
    if (!registry().isEmpty())
        return;
    FileType zip;
    zip.name = QStringLiteral("application/zip");
    zip.extensions = { QStringLiteral(".zip") };
    zip.macType = QStringLiteral("ZIP");
    zip.imported = true;
    registry().append(zip);
}

const FileType &FileTypes::Zip()
{
    _Initialize();
    return registry().first();
}

const QList<FileType> &FileTypes::all()
{
    _Initialize();
    return registry();
}

} // namespace ui
