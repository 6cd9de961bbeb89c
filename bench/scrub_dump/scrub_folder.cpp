// Scrubs a site folder as the site model does and prints the figures:
//   scrub_folder FOLDER OLD NEW [--all]
// MigrateFolder (wp-config.php, .htaccess, wp-content), or with --all every text file of the
// whole tree (ScrubFiles on the folder), for a comparison with grep -rlF OLD . | xargs sed -i.
#include "scrub/ScrubFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: scrub_folder FOLDER OLD NEW [--all]\n");
        return 2;
    }
    ScrubFolder folder(args.at(1));
    folder.AddTranslation(args.at(2), args.at(3));
    QElapsedTimer timer;
    timer.start();
    if (args.size() > 4 && args.at(4) == QLatin1String("--all"))
        folder.ScrubFiles(args.at(1));
    else
        folder.MigrateFolder();
    std::printf("files written: %d\n", folder.filesWritten());
    std::printf("seconds: %.3f\n", timer.nsecsElapsed() / 1e9);
    return 0;
}
