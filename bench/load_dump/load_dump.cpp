// Loads a dump as the site roads do (ImportSQL) into a fresh database of the stack's MariaDB,
// and prints how long the load took:
//   load_dump [--site] DUMP
//   load_dump --check DUMP      (only the loader's check of the client's commands, as the
//                                site roads' floor runs it before its client; exit 1 when
//                                refused, with the loader's message)
// The database (the stack's administrator root, with the password in the option file its
// set-up keeps, 127.0.0.1:3306) is made before and dropped
// after the run; the dump is flushed to the disk first, outside the timed part. With --site the
// database comes with an account of its own (CreateUserDB), which loads it, as the roads load a
// site's dump.
#include "platform/Paths.h"
#include "util/DumpClientCommands.h"
#include "util/Extends_MySQLCommunityServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The password of the stack's option file (<drive root>/xampplite/mysql/admin.cnf).
QString adminPassword()
{
    QFile file(platform::Paths::stackFolder() + QStringLiteral("/mysql/admin.cnf"));
    QString password;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.startsWith("password="))
                password = QString::fromUtf8(line.mid(9)).trimmed();
    return password;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--check")) {
        const int fd = ::open(QFile::encodeName(args.at(2)).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror("load_dump");
            return 1;
        }
        const QString refused = DumpClientCommands::refusal(fd, args.at(2));
        ::close(fd);
        if (!refused.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(refused));
        return refused.isEmpty() ? 0 : 1;
    }
    const bool asSite = args.size() == 3 && args.at(1) == QLatin1String("--site");
    if (asSite)
        args.removeAt(1);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: load_dump [--site | --check] DUMP\n");
        return 2;
    }
    const QString dump = QFileInfo(args.at(1)).absoluteFilePath();
    if (const int fd = ::open(QFile::encodeName(dump).constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }

    const QString name = QStringLiteral("wfm_bench_load_%1").arg(::getpid());
    int rc = 0;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), "admin");
        admin.setHostName(QStringLiteral("127.0.0.1"));
        admin.setPort(3306);
        admin.setUserName(QStringLiteral("root"));
        admin.setPassword(adminPassword());
        const QString password = QUuid::createUuid().toString(QUuid::Id128);
        const bool made = admin.open()
            && (asSite ? Extends_MySQLCommunityServer::CreateUserDB(admin, name, password)
                       : QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE `%1`").arg(name)));
        if (!made) {
            std::fprintf(stderr, "no database: %s %s\n", qPrintable(admin.lastError().text()),
                         qPrintable(Extends_MySQLCommunityServer::GetResult()));
            return 1;
        }
        QSqlDatabase target = QSqlDatabase::cloneDatabase(admin, QStringLiteral("target"));
        target.setDatabaseName(name);
        if (asSite) {
            target.setUserName(name);
            target.setPassword(password);
        }

        QElapsedTimer clock;
        clock.start();
        const bool ok = Extends_MySQLCommunityServer::ImportSQL(target, dump);
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double bytes = double(QFileInfo(dump).size());
        if (!ok) {
            std::fprintf(stderr, "load failed: %s\n",
                         qPrintable(Extends_MySQLCommunityServer::GetResult()));
            rc = 1;
        }
        if (asSite)
            Extends_MySQLCommunityServer::DestroyUserDB(admin, name);
        else
            QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE `%1`").arg(name));
        admin.close();
        std::printf("bytes: %.0f\n", bytes);
        std::printf("seconds: %.3f\n", seconds);
        std::printf("MB/s: %.1f\n", seconds > 0 ? bytes / 1e6 / seconds : 0.0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("target"));
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    return rc;
}
