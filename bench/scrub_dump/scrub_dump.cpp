// Rewrites a dump in place as the site model does, and prints what it found and how fast:
//   scrub_dump DUMP NEW_DOMAIN NEW_BASEDIR
//   scrub_dump --scan DUMP       (the scan alone, timed; the dump is left as it is)
//   scrub_dump --rewrite DUMP OUT THREADS FROM TO [FROM TO...]
//                                (the rewrite alone into OUT, timed, on THREADS threads: 0 as
//                                the program picks them, 1 the one-thread rewrite the others
//                                are judged by; backslash-escaped quoting, the dump left as it is)
//   scrub_dump --copy IN OUT     (the streamed durable copy: IN read 128 kB at a time and
//                                written through the dump writer, as a rewrite that changes
//                                nothing would write it: writeback streamed as it goes,
//                                fdatasync every 16 MB and at the end; timed)
// Every mode prints what the process read: "read bytes" is the bytes its read calls returned
// (rchar of /proc/self/io: the dump, a spill file read back, the program's own files), and
// "faulted bytes" the pages it faulted in (minor and major faults of getrusage times the page
// size: the pages of a mapped dump or spill file, and also its own memory touched for the first
// time, a few tens of megabytes); both also per byte of the dump.
// With WFM_BENCH_SCAN_PLAIN=1 in the environment the scan reads the dump as it did before it
// searched ahead on several threads (one line after another), for comparison.
// For --rewrite: WFM_BENCH_HOLD=0 walks an uncut line from its mapping alone (not held ahead);
// WFM_BENCH_IN_PLACE=0 sends the text of a string too long to hold through the work folder
// rather than writing it in its place; WFM_BENCH_WALK_THREADS=1 has such strings walked by the
// rewrite's threads a stretch each (DumpRewriter::setWalkThreads()). "walked by threads bytes"
// says how much of the dump they walked.
// Constructor (the scan), AddDefaults(domain, basedir, "", ""), MigrateSQL. The work file goes
// to the dump's own folder, so the new dump takes the old one's place by a rename.
//
// The dump is flushed to the disk first, outside the timed part (its time is printed on its
// own): a dump copied just before the run would otherwise still be on its way to the disk
// during the rewrite, taking the disk from the rewrite's own writes and making the removal of
// the old dump wait for it. Compare with sed over a dump that is on the disk as well.
#include "scrub/DumpReader.h"
#include "scrub/DumpRewriter.h"
#include "scrub/DumpWriter.h"
#include "scrub/ScrubSQL.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct ReadCount
{
    double read = 0; // bytes returned by read calls
    double faulted = 0; // bytes of pages faulted in
};

ReadCount readSoFar()
{
    ReadCount c;
    if (FILE *f = std::fopen("/proc/self/io", "r")) {
        char name[64];
        unsigned long long value = 0;
        while (std::fscanf(f, "%63s %llu", name, &value) == 2) {
            if (std::string(name) == "rchar:")
                c.read = double(value);
        }
        std::fclose(f);
    }
    rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) == 0)
        c.faulted = double(usage.ru_minflt + usage.ru_majflt) * double(::sysconf(_SC_PAGESIZE));
    return c;
}

// readBack: bytes read back from the work folder, told apart from the dump's own.
void printRead(const char *what, const ReadCount &from, const ReadCount &to, double dumpBytes,
               double readBack = 0)
{
    const double read = to.read - from.read - readBack;
    const double faulted = to.faulted - from.faulted;
    std::printf("%sread bytes: %.0f\n%sfaulted bytes: %.0f\n", what, read, what, faulted);
    if (dumpBytes > 0) {
        std::printf("%sread per byte: %.3f\n%sfaulted per byte: %.3f\n", what, read / dumpBytes,
                    what, faulted / dumpBytes);
    }
}

double fileSize(const QString &path)
{
    return double(QFileInfo(path).size());
}

} // namespace

int main(int argc, char **argv)
{
    // As the program starts.
    scrub::DumpRewriter::shareAllocatorArena();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (qEnvironmentVariableIntValue("WFM_BENCH_SCAN_PLAIN") == 1) {
        ScrubSQL::ScanSettings plain = ScrubSQL::scanSettings();
        plain.searchAhead = false;
        ScrubSQL::setScanSettings(plain);
    }
    if (args.size() == 4 && args.at(1) == QLatin1String("--copy")) {
        const ReadCount start = readSoFar();
        QElapsedTimer timer;
        timer.start();
        const int in = ::open(QFile::encodeName(args.at(2)).constData(), O_RDONLY | O_CLOEXEC);
        scrub::DumpWriter writer;
        if (in < 0 || !writer.create(args.at(3)))
            return 2;
        ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
        std::string buffer(scrub::DumpWriter::WriteStep, '\0');
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0)
                return 3;
            if (got == 0)
                break;
            writer.append(std::string_view(buffer.data(), std::size_t(got)));
        }
        ::close(in);
        if (!writer.finish())
            return 3;
        std::printf("seconds: %.3f\n", timer.nsecsElapsed() / 1e9);
        printRead("", start, readSoFar(), fileSize(args.at(2)));
        return 0;
    }
    if (args.size() == 3 && args.at(1) == QLatin1String("--scan")) {
        const ReadCount start = readSoFar();
        QElapsedTimer timer;
        timer.start();
        ScrubSQL scrub(QFileInfo(args.at(2)).absoluteFilePath(), false);
        const double scanSeconds = timer.nsecsElapsed() / 1e9;
        std::printf(
            "OriginalSiteURL: %s\nOriginalHome: %s\nOriginalDomain: %s\n"
            "OriginalBaseDir: %s\nsSSSF: %s\nsearches ahead: %d\nscan seconds: %.3f\n",
            scrub.OriginalSiteURL.toUtf8().constData(), scrub.OriginalHome.toUtf8().constData(),
            scrub.OriginalDomain.toUtf8().constData(), scrub.OriginalBaseDir.toUtf8().constData(),
            scrub.sSSSF.toUtf8().constData(), scrub.lastScanSearchesAhead(), scanSeconds);
        printRead("", start, readSoFar(), fileSize(args.at(2)));
        return scrub.fiOld.isEmpty() ? 1 : 0;
    }
    if (args.size() >= 7 && args.size() % 2 == 1 && args.at(1) == QLatin1String("--rewrite")) {
        const ReadCount start = readSoFar();
        ScrubSQL s;
        for (int i = 5; i + 1 < args.size(); i += 2)
            s.AddTranslation(args.at(i), args.at(i + 1));
        QElapsedTimer timer;
        timer.start();
        scrub::DumpReader reader;
        scrub::DumpWriter writer;
        if (!reader.open(args.at(2)) || !writer.create(args.at(3)))
            return 2;
        const ScrubSQL::ScanSettings settings = ScrubSQL::scanSettings();
        reader.setLongLineThreads(4, settings.aheadPiece);
        const scrub::LineEnd lineEnd = reader.detectLineEnd();
        scrub::DumpRewriter rewriter(s.dTranslations.forRewrite(),
                                     scrub::sqltext::QuoteStyle::Backslash);
        rewriter.setThreads(args.at(4).toInt());
        if (qEnvironmentVariableIsSet("WFM_BENCH_HOLD"))
            rewriter.setHoldAhead(qEnvironmentVariableIntValue("WFM_BENCH_HOLD") == 1);
        if (qEnvironmentVariableIsSet("WFM_BENCH_IN_PLACE"))
            rewriter.setWriteInPlace(qEnvironmentVariableIntValue("WFM_BENCH_IN_PLACE") == 1);
        rewriter.setWalkThreads(qEnvironmentVariableIntValue("WFM_BENCH_WALK_THREADS") == 1);
        rewriter.setSpillFolder(
            QFile::encodeName(QFileInfo(args.at(3)).absolutePath()).toStdString());
        const bool ok = rewriter.run(reader, writer, lineEnd);
        if (!writer.finish() || !ok)
            return 3;
        std::printf("lines rewritten: %llu\nrewrite seconds: %.3f\nread back bytes: %llu\n"
                    "held ahead bytes: %llu\nwalked by threads bytes: %llu\n",
                    (unsigned long long)rewriter.linesRewritten(), timer.nsecsElapsed() / 1e9,
                    (unsigned long long)rewriter.readBack(),
                    (unsigned long long)rewriter.heldAhead(),
                    (unsigned long long)rewriter.walkedByThreads());
        printRead("", start, readSoFar(), fileSize(args.at(2)), double(rewriter.readBack()));
        return 0;
    }
    if (args.size() != 4) {
        std::fprintf(stderr,
                     "usage: scrub_dump DUMP NEW_DOMAIN NEW_BASEDIR | --scan DUMP"
                     " | --rewrite DUMP OUT THREADS FROM TO [FROM TO...]\n");
        return 2;
    }
    const QString dump = QFileInfo(args.at(1)).absoluteFilePath();
    ScrubSQL::setTemporaryFolder(QFileInfo(dump).absolutePath());

    QElapsedTimer flush;
    flush.start();
    if (const int fd = ::open(QFile::encodeName(dump).constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
    const double flushSeconds = flush.nsecsElapsed() / 1e9;

    const double dumpBytes = fileSize(dump);
    const ReadCount start = readSoFar();
    QElapsedTimer total;
    total.start();
    ScrubSQL scrub(dump, false);
    const double scanSeconds = total.nsecsElapsed() / 1e9;
    const ReadCount scanned = readSoFar();
    if (scrub.fiOld.isEmpty())
        return 1;
    scrub.AddDefaults(args.at(2), args.at(3), QString(), QString());
    QElapsedTimer migrate;
    migrate.start();
    scrub.MigrateSQL();
    const double migrateSeconds = migrate.nsecsElapsed() / 1e9;
    const double seconds = total.nsecsElapsed() / 1e9;
    const ReadCount rewritten = readSoFar();

    auto line = [](const char *name, const QString &value) {
        std::printf("%s: %s\n", name, value.toUtf8().constData());
    };
    line("OriginalDomain", scrub.OriginalDomain);
    line("OriginalBaseDir", scrub.OriginalBaseDir);
    line("sSSSF", scrub.sSSSF);
    for (int i = 0; i < scrub.dTranslations.Count(); ++i) {
        const QString key = scrub.dTranslations.Key(i);
        line("translation", key + QStringLiteral(" -> ") + scrub.dTranslations.Value(key));
    }
    const double bytes = double(scrub.lastBytesRead());
    std::printf("bytes: %.0f\n", bytes);
    std::printf("lines rewritten: %llu\n", (unsigned long long)scrub.lastLinesRewritten());
    std::printf("flush seconds (not counted): %.3f\n", flushSeconds);
    std::printf("scan seconds: %.3f\n", scanSeconds);
    std::printf("rewrite seconds: %.3f\n", migrateSeconds);
    std::printf("seconds: %.3f\n", seconds);
    std::printf("MB/s: %.1f\n", seconds > 0 ? bytes / 1e6 / seconds : 0.0);
    printRead("scan ", start, scanned, dumpBytes);
    std::printf("read back bytes: %llu\n", (unsigned long long)scrub.lastReadBack());
    // Counted in the rewrite's read bytes: the dump's, read once more.
    std::printf("held ahead bytes: %llu\n", (unsigned long long)scrub.lastHeldAhead());
    printRead("rewrite ", scanned, rewritten, dumpBytes, double(scrub.lastReadBack()));
    printRead("", start, rewritten, dumpBytes, double(scrub.lastReadBack()));
    return 0;
}
