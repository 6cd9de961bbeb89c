#pragma once

// What the fault tables share: the road driver (tests/operations/roaddriver.cpp) run as a child
// program, the installed WordPress they make sites of, and what a road may leave behind (a site
// folder's content, a database's rows, the database server's databases and accounts, the virtual
// hosts) at a moment.
#include "platform/Paths.h"
#include "support/MariaDb.h"
#include "support/TestEnv.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace roaddriver {

// The installed WordPress of the tests' fixture (the shipped blueprint has no database): its
// dump, and the stack's wp-config-sample.php. False when either is not what it should be.
inline bool readWordPress(QByteArray &dump, QByteArray &sample)
{
    dump = testsupport::readFile(testsupport::installedBlueprint()
                                 + QStringLiteral("/database.sql"));
    sample = testsupport::readFile(testsupport::stackFolder()
                                   + QStringLiteral("/blueprints/WordPress-6.1/"
                                                    "wp-config-sample.php"));
    return dump.contains("'siteurl','http://wordpress.test'")
        && sample.contains("database_name_here");
}

// The web server's virtual hosts, which the program writes.
inline QString vhostsFile()
{
    return platform::Paths::stackFolder() + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf");
}

// Every table of a database with a checksum of its rows.
inline QStringList rowsOf(testsupport::MariaDb &db, const QString &database)
{
    QStringList out;
    for (const QString &table :
         db.rows(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                "TABLE_SCHEMA = '%1' ORDER BY 1")
                     .arg(database)))
        out << db.rows(QStringLiteral("CHECKSUM TABLE `%1`.`%2` EXTENDED").arg(database, table));
    return out;
}

// The database server's databases and accounts.
inline QStringList serverState(testsupport::MariaDb &db)
{
    return db.rows(QStringLiteral("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA ORDER BY 1"))
        + db.rows(QStringLiteral("SELECT CONCAT(User, '@', Host) FROM mysql.user ORDER BY 1"));
}

// Every file below root with a hash of its content, folders as "path/".
inline QStringList snapshot(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(root.size() + 1);
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink()) {
            out << rel + QLatin1Char('/');
        } else {
            out << rel + QLatin1Char(' ')
                    + QString::fromLatin1(QCryptographicHash::hash(testsupport::readFile(path),
                                                                   QCryptographicHash::Md5)
                                              .toHex());
        }
    }
    out.sort();
    return out;
}

// How one run of the driver ended: killed at its step, or done, and the messages it showed.
struct Run
{
    bool killed = false;
    bool done = false;
    QStringList messages;
    QString output;
};

inline Run drive(const QStringList &args)
{
    Run run;
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QStringLiteral(ROADDRIVER_BIN), args);
    if (!child.waitForFinished(600000)) {
        child.kill();
        child.waitForFinished();
    }
    run.killed = child.exitStatus() == QProcess::CrashExit;
    run.output = QString::fromUtf8(child.readAllStandardOutput())
        + QString::fromUtf8(child.readAllStandardError());
    for (const QString &line : run.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("MESSAGE ")))
            run.messages << line.mid(8);
        run.done = run.done || line == QLatin1String("DONE");
    }
    return run;
}

} // namespace roaddriver
