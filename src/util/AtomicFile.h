#pragma once

#include <QByteArray>
#include <QString>

// Writes a whole file so that readers see either the old content or the new, never a part:
// the text goes to a temporary file beside the target, which then replaces it by rename. A failed
// write leaves the old file as it was.
namespace util::AtomicFile {

enum Access {
    // These two set the mode whatever the old file had, and a link at the path is replaced by
    // the file rather than followed.
    OwnerOnly, // 0600: a file holding secrets
    SharedReadable, // 0644
    // The old file's mode and, where the process may, its owner and group; a new file gets what
    // any new file there gets (the umask, the folder's default access list). A link is followed
    // to its file, and a file the process may not write is refused. Where the folder may not be
    // written to, the file is rewritten in place instead.
    KeepExisting,
};
enum Folder { CreateFolder, DontCreateFolder };

// "" on success, else what went wrong.
QString write(const QString &path, const QByteArray &content, Access access,
              Folder folder = DontCreateFolder);

} // namespace util::AtomicFile
