#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// Where the test program runs from: the source tree, the build tree, and the stack.
QString sourceDir();
QString binaryDir();
// True when the test was declared against the shared stack fixture (MariaDB, Apache, runtime).
bool haveStack();
// The running stack's folder (<drive root>/xampplite).
QString stackFolder();
// The runtime notice log the stack's blank.php appends to.
QString runtimeLog();
// The stack's WordPress blueprint installed under http://wordpress.test with its dump
// (database.sql), which the stack's set-up makes for the tests beside the drive root: a folder,
// and the same with ".zip" appended.
QString installedBlueprint();

// A temporary drive root for the life of the object: WRENFIELDMOOR_DRIVE_C and
// WRENFIELDMOOR_HOSTS_FILE point into it, and are restored afterwards.
class TempDriveRoot
{
public:
    TempDriveRoot();
    ~TempDriveRoot();
    QString path() const; // the drive root
    QString hostsFile() const; // a hosts file of its own, beside the drive root

private:
    QTemporaryDir m_dir;
    QByteArray m_oldRoot;
    QByteArray m_oldHosts;
    bool m_hadRoot = false;
    bool m_hadHosts = false;
};

// Makes a zip archive's listing (its central directory) give the entry that size, whatever the
// entry holds, as a hostile archive would. False when the entry is not in the listing.
bool declareEntrySize(const QString &archive, const QByteArray &entry, quint32 size);

// While the object lives, no file of this process can grow past the given size (as on a disk
// that is full): writes beyond it fail with EFBIG instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(quint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    quint64 m_oldSoft = 0;
    quint64 m_oldHard = 0;
    void (*m_oldHandler)(int) = nullptr;
};

// Writes a file (creating folders), returning false on failure.
bool writeFile(const QString &path, const QByteArray &content);
QByteArray readFile(const QString &path);
// The bytes this process's read calls have returned so far (rchar, counted by the kernel: every
// thread's); -1 where it cannot be read.
qint64 bytesReadSoFar();
// The files below folder (links not followed nor read) whose content starts with prefix, as
// paths relative to folder: where a decoy's secret was copied to.
QStringList filesStartingWith(const QString &folder, const QByteArray &prefix);

} // namespace testsupport
