#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

namespace util::AtomicFile {

bool write(const QString &path, const QByteArray &content)
{
    struct stat old;
    const bool existed = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    QSaveFile file(path);
    // A file in a folder we may not write to can still be rewritten in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (existed) {
        ::fchmod(file.handle(), old.st_mode & 07777);
        [[maybe_unused]] int rc = ::fchown(file.handle(), old.st_uid, old.st_gid);
    }
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace util::AtomicFile
