#pragma once

#include <QList>
#include <QString>

// The process list of the machine, read from /proc. A program is known by its image name: the
// file name of argv[0] (what a Windows process list shows), not the kernel's "comm", which is
// cut to 15 characters.
namespace platform::ProcessTable {

struct Entry
{
    qint64 pid = 0;
    QString imageName;
};

// Every process, in ascending pid order.
QList<Entry> list();

// The processes of the stack in this folder (by default the stack folder of the drive root),
// in ascending pid order: those started from a program that lies under it (argv[0], or the
// executable itself), and those whose pid one of the stack's pid files holds (Apache's, the
// database server's, the helper's). Servers of that name run by anyone else are not among them.
QList<Entry> stackProcesses(const QString &stackFolder = QString());

// A list in the form of the Windows "tasklist" table: a header, then one line per process
// beginning with the image name plus ".exe", then the pid and further columns. Without a list,
// every process.
QString tasklistText();
QString tasklistText(const QList<Entry> &entries);

// The pid of the last-listed (highest pid) process with this image name, or 0.
qint64 findLast(const QString &imageName);

} // namespace platform::ProcessTable
