#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The helper's file work, done on descriptors so that no path is checked first and used later:
// folders are opened one component at a time without following links, files with O_NOFOLLOW,
// and everything after that goes through the descriptors.
namespace helper::files {

// An open folder, or why not.
class Folder
{
public:
    // Opens the absolute path component by component, never following a link.
    explicit Folder(const QString &path);
    // Opens the entry name of the open folder parent, never following a link.
    Folder(const Folder &parent, const QString &name);
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QString &error() const { return m_error; }
    // Owned by root and writable by nobody else.
    bool isRootsAlone() const;
    // The same folder as other (one device, one inode), both open.
    bool isSameAs(const Folder &other) const;

private:
    int m_fd = -1;
    QString m_error;
};

// Reads the entry name of the folder when it is a regular file with one link owned by owner.
// "" error and the bytes, or the error.
QString readOwnFile(const Folder &folder, const QString &name, uid_t owner, QByteArray &bytes);

// Reads the entry name of the folder when it is a regular file (not a link); a missing entry is
// no error (exists false, bytes empty). "" or the error.
QString readEntry(const Folder &folder, const QString &name, QByteArray &bytes, bool &exists);

// Replaces the entry name of the folder with the bytes: written to a new file in the same
// folder and renamed over it, so it is never written through a link. The new file keeps the
// old one's owner, group and mode (root, root, 0644 when there was none). old receives the
// old content ("" when there was none; existed tells). "" or the error.
QString replaceFile(const Folder &folder, const QString &name, const QByteArray &bytes,
                    QByteArray *old = nullptr, bool *existed = nullptr);

// Deletes are done for the account that sent them, as a sticky folder lets it: an entry goes
// only when that account owns it or the folder that holds it. Entries of others are left and
// named in the result.

// Deletes the files of the folder whose names match the pattern (* and ?, letters in any case);
// sub-folders are left alone. Returns what went wrong, "" when nothing did.
QString deleteMatching(const Folder &folder, const QString &pattern, uid_t sender);
// Deletes the entry name of the folder and, for a folder, everything in it; a link is removed
// as the link.
QString removeTree(const Folder &folder, const QString &name, uid_t sender);

// The real path of a program the helper may run: it and every folder on the way to it belong to
// root and no one else can write them; "" with why in error otherwise.
QString trustedProgram(const QString &path, QString &error);

} // namespace helper::files
