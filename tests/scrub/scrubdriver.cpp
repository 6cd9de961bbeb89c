// One dump rewrite in a program of its own, for the tests of rewrites that run at once:
//   wfm_scrubdriver <temporary folder> <dump> <from> <to>
// Exits 0 when the dump was rewritten.
#include "platform/RuntimeError.h"
#include "scrub/ScrubSQL.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    if (args.size() != 4) {
        std::fputs("usage: wfm_scrubdriver <temporary folder> <dump> <from> <to>\n", stderr);
        return 2;
    }
    ScrubSQL::setTemporaryFolder(args.at(0));
    ScrubSQL scrub;
    scrub.fiOld = args.at(1);
    scrub.AddTranslation(args.at(2), args.at(3));
    try {
        return scrub.MigrateSQL() ? 0 : 1;
    } catch (const platform::RuntimeError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
}
