#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// Whether name is that of the temporary file a write makes beside its target
// (".<target>.<six letters or digits>").
bool isTemporaryName(const QString &name);

// Removes what writes into the open folder left behind when the program was killed before the
// temporary file replaced its target: regular files of this account named as isTemporaryName()
// says, directly in the folder. They may hold what the target holds (database passwords), and
// nothing else takes them away. Only for a folder no one but this account writes, and while no
// other instance of the program runs. The names removed.
QStringList removeLeftovers(int folder);

} // namespace util::AtomicFile
