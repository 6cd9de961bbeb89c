// Makes a chain of folders as deep as asked, one file in each, and removes it as the program
// does (TreeRemoval::removeItem), printing how long that took and what memory it added:
//   deep_tree [LEVELS [NAME_BYTES [FOLDER]]]      (4000, 200 and the system's temporary folder)
// The chain is made from the held folder above, so its own making takes no memory to speak of;
// the peak is the process's resident peak, before and after the removal.
#include "util/TreeRemoval.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long peakKb()
{
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool makeChain(const QString &top, int levels, int nameBytes)
{
    if (!QDir().mkpath(top))
        return false;
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; level <= levels && fd >= 0; ++level) {
        const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file >= 0)
            ::close(file);
        std::string name = std::to_string(level);
        name.resize(size_t(std::max(nameBytes, int(name.size()))), 'd');
        const int next = ::mkdirat(fd, name.c_str(), 0755) == 0
            ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
            : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int levels = argc > 1 ? std::atoi(argv[1]) : 4000;
    const int nameBytes = argc > 2 ? std::atoi(argv[2]) : 200;
    QTemporaryDir dir(argc > 3
                          ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/deep_tree-XXXXXX")
                          : QDir::tempPath() + QStringLiteral("/deep_tree-XXXXXX"));
    if (!dir.isValid() || levels < 1 || nameBytes < 1 || nameBytes > 255) {
        std::fprintf(stderr, "usage: deep_tree [LEVELS [NAME_BYTES [FOLDER]]]\n");
        return 2;
    }
    const QString top = dir.path() + QStringLiteral("/top");
    QElapsedTimer timer;
    timer.start();
    if (!makeChain(top, levels, nameBytes)) {
        std::fprintf(stderr, "could not make the chain\n");
        return 1;
    }
    std::printf("levels %d\nname bytes %d\nmade s %.2f\n", levels, nameBytes,
                timer.nsecsElapsed() / 1e9);
    const long before = peakKb();
    timer.restart();
    QString why;
    const bool gone = TreeRemoval::removeItem(top, &why);
    std::printf("removed s %.2f\npeak before KB %ld\npeak after KB %ld\nremoved %s\n",
                timer.nsecsElapsed() / 1e9, before, peakKb(), gone ? "whole" : "not whole");
    if (!gone)
        std::printf("left %s\n", why.toLocal8Bit().constData());
    return gone ? 0 : 1;
}
