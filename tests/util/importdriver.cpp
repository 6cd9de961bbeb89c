// Loads one dump with ImportSQL as the administrator, for the tests that kill a load midway:
//   wfm_importdriver <database> <dump>
// Prints "DONE <1 when loaded, else 0> <the result text>" when the load has ended.
#include "support/MariaDb.h"
#include "util/Extends_MySQLCommunityServer.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: wfm_importdriver <database> <dump>\n");
        return 2;
    }
    testsupport::MariaDb db;
    const bool loaded
        = Extends_MySQLCommunityServer::ImportSQL(db.adminSettings(args.at(1)), args.at(2));
    std::printf("DONE %d %s\n", loaded ? 1 : 0,
                qPrintable(Extends_MySQLCommunityServer::GetResult()));
    return 0;
}
