#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <sys/stat.h>
#include <sys/types.h>

// Folders and files the program acts on only when they are its own: they belong to the account
// it runs as and no one else can write them. Whoever else could write one could choose what the
// program (often root) removes, drops or writes. Links are never followed to them and every
// check is made on the open descriptor. A reason, where one is asked for, names the path as
// shown and says what is wrong, for the user.
namespace util::OwnFiles {

// A folder or file of this account that no one else may write.
bool ownAndPrivate(const struct stat &st);

// Why the folder or file at shown is not this account's own; "" when it is.
QString refusal(const struct stat &st, const QString &shown);

// Opens name below the open folder at as a folder of this account that no one else can write,
// making it (with the given mode) when it is missing and create is set. -1 otherwise, with the
// reason in why (left empty when the folder is missing and create is not set).
int openFolder(int at, const char *name, bool create, mode_t mode, QString *why = nullptr,
               const QString &shown = {});

// Opens top (following links: it is the system's) and below it each folder of the chain in
// turn, each as openFolder does. The descriptor of the last one, or -1 with the reason.
struct Step
{
    const char *name;
    mode_t mode;
};
int openChain(const QString &top, std::initializer_list<Step> chain, bool create,
              QString *why = nullptr);

// Opens the file name below the open folder at, never through a link, with the given flags
// (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC added; mode for O_CREAT), and keeps it only when it is
// a file of this account that no one else can write. -1 otherwise, with the reason in why; a
// missing file leaves why empty (errno ENOENT).
int openFile(int at, const char *name, int flags, QString *why = nullptr, const QString &shown = {},
             mode_t mode = 0600);

// Reads the whole open file from its start; false on a read error.
bool readAll(int fd, QByteArray &out);

} // namespace util::OwnFiles
