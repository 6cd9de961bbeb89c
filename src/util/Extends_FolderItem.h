#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include "TreeWalker.h"

// Folder, search and archive operations on file-system items. An item is a native path; a
// "nil" item is an empty path. Long operations run as child programs (argument lists, never a
// shell) or as native walks, and keep the event loop turning while they work, so the window
// stays responsive; they return when the work has ended.
//
// Each operation that runs a command leaves its outcome in sResult: the tool's own output on
// success, a text beginning "Error - " when it failed (exit codes are checked). Callers that
// judge an operation by GetResult() therefore see a failure as a text containing "error".
// The operations also return true on success, for callers that prefer to test that.
namespace Extends_FolderItem {

// Output of the last folder, search, zip or unzip command.
inline QString sResult;
// Time-out of the folder, zip and unzip commands, in seconds: the hour the wait for the command
// allows (util::ShellRunner).
inline qint64 TimeOut = 3600;

QString GetResult();

// The item's native path, as shown to people and as the program's tools get it. On this system
// the native separator already is "/".
QString ShellSafePath(const QString &item);

// Copies a folder with everything in it (hidden files, links as links) into destination under
// its own name, merging into a folder of that name that exists and replacing its files; a file
// item is copied into destination. A missing destination is created.
bool CopyFolderTo(const QString &item, const QString &destination);

// Deletes a folder's tree. A folder that does not exist is nothing to do; a file is left in
// place (and reported). The file-system root, the home folder and the folders above it, and
// top-level folders are never deleted.
bool DeleteFolder(const QString &item);

// Moves a folder into destination (created when missing), as destination/<name>. Within one
// file system this is a rename; across file systems the tree is copied and the source deleted
// only once the copy has completed.
bool MoveFolderTo(const QString &item, const QString &destination);

// Moves every entry of the folder into destination: folders with MoveFolderTo (a failure ends
// the walk), files replacing a namesake in destination (a failure is shown and skipped). A
// folder that is there but could not be listed moves nothing: false, and sResult says why.
bool MoveContentsTo(const QString &item, const QString &destination);

// What is said of a folder that is there but could not be listed (err, an errno): "<folder>
// could not be read (<reason>)."
QString unlistedText(const QString &folder, int err);

// Deliberately changes nothing: owners, groups and modes that matter are set directly where
// the program needs them.
void UpdatePermissions(const QString &item, qint64 folderMode, qint64 fileMode,
                       const QString &owner, const QString &group);

// The first file (FindFile) or folder (FindFolder) of exactly that name, compared without regard
// to case, below the folder, in recursive listing order: a folder's own entries first, then each
// sub-folder with everything below it, names in a fixed case-insensitive order. The folder
// itself when none matches (or the folder does not exist). sResult becomes the path found, or
// the listing's message ("File Not Found"); a search that could not see the whole tree (a
// folder it could not read, one moved meanwhile) also gives the folder itself, and sResult says
// so, beginning with "Error". unfinished, when given, gets why such a search could not tell
// (sResult without "Error - "), and "" for every other outcome: a caller for whom "nothing
// found" leads somewhere else than "could not look" tells them apart by it.
QString FindFile(const QString &folder, const QString &name, QString *unfinished = nullptr);
QString FindFolder(const QString &folder, const QString &name, QString *unfinished = nullptr);
// FindFolder below the held folder, for a caller that goes on through descriptors: the first
// folder of that name, held open as listed; not open when the first of that name is a link
// (never followed) or there is none. When the tree could not be seen whole nothing is held, and
// why gets what could not be seen (a path below the folder).
util::HeldFd FindFolderBelow(int folder, const QString &name, QString *why);

// Deletes every file (PurgeFileByName) or folder (PurgeFolderByName) of exactly that name,
// compared without regard to case, below the folder. Acts only inside the folder; a missing
// folder deletes nothing. False when a listed entry could not be deleted (the purge of that name
// then stops), or when the tree could not be seen whole (then nothing is deleted); sResult then
// says why, beginning with "Error - ".
bool PurgeFileByName(const QString &folder, const QString &name);
bool PurgeFolderByName(const QString &folder, const QString &name);
// PurgeFileByName for each of fileNames, then PurgeFolderByName for each of folderNames, in that
// order and with the same outcome, from one walk of the tree. False when any purge stopped.
bool PurgeByNames(const QString &folder, const QStringList &fileNames,
                  const QStringList &folderNames);

// Unpacks a .zip archive into dest (the archive's own folder when dest is ""), overwriting files,
// then removes a "__MACOSX" folder and every ".DS_Store" file from the unpacked folder named like
// the archive (or from the unpacked entries when there is none). Archives with entries that
// would land outside dest (absolute paths, "..", links pointing up or out), archives that ask
// more than the unpack allows (too many entries or links, names nested too deep, link targets
// too long, sizes too large), archives whose directory unzip would read otherwise than the
// inspection (InspectZip), and archives whose unpacked size exceeds the free space at dest,
// are refused whole before anything is written; an unpack that writes more than the archive's
// listing gives, or links that lead out once written, are refused and what it wrote removed
// before any of it reaches dest. Nothing unpacked is writable by others or carries a
// set-user-ID or set-group-ID bit, from the moment it is in dest. The archive is opened once (a
// link at its name followed then) and both inspected and unpacked through that open file: another
// file put at its name meanwhile is never the one unpacked. Raises platform::RuntimeError
// 80804 for a name without the ".zip" extension and 80803 when unzip is missing. Returns dest.
QString UnZip(const QString &archive, const QString &dest = QString());

// The inspection UnZip makes before it writes anything: "" when the archive would be unpacked,
// else the refusal. The targets its links hold go to linkTargets by the links' names, read as
// the inspection reads them, whether or not they pass; the bytes it read of the archive file go
// to bytesRead. It reads the archive in process with libzip, the directory once and each link's
// content where it lies, so what it reads grows with the archive alone.
QString InspectZip(const QString &archive, QHash<QString, QByteArray> *linkTargets = nullptr,
                   qint64 *bytesRead = nullptr);

// Packs a folder (or file) into a zip archive whose entries all begin with the source's name,
// at the fastest level. The archive is zipFile, or "" for the source's sibling named after the
// source's name before its last "." plus ".zip". An existing archive is replaced only by a
// complete new one. Raises platform::RuntimeError 80801 when zip is missing. Returns the archive.
QString Zip(const QString &source, const QString &zipFile = QString());

// The one rule for links in a site that leaves the machine and in an archive that is unpacked:
// whether a link at place (its path below a root folder, "/" between the parts) with this target
// leads to the root or below it. The target must be relative, its ".." steps must all come
// before its first name, and they may climb no higher than the root; so wherever the folders
// the link lies in are real folders, it leads where its spelling says, inside the root.
bool LinkStaysInside(const QString &place, const QString &target);

// Removes from the folder, at any depth and without following a link, every link that does not
// stay inside the folder (LinkStaysInside). Returns their paths. why gets "" when every entry was
// looked at and every such link went; otherwise the first place where one may remain, and why
// (a folder that could not be read, one moved meanwhile, a link that could not be removed).
QStringList DropLinksLeadingOut(const QString &folder, QString *why);

// The tools used: the stack's own, or the system's when the stack has none; "" when neither
// exists.
QString ZipTool();
QString UnzipTool();

} // namespace Extends_FolderItem

namespace Module1 {

// Copies every entry of the folder into destination except a top-level ".git" (any letter case):
// folders with CopyFolderTo (a failure ends the walk), files replacing a namesake (a failure is
// shown and skipped). sResult afterwards tells whether anything failed. A folder that is
// there but could not be listed copies nothing: false, and sResult says why.
bool CopyContentsToAndIgnoreGIT(const QString &item, const QString &destination);

} // namespace Module1
