// A site root in a folder another account may write, on the shared stack with the real helper:
// each road that places a site (create, import, copy, move) runs in a child program
// (wfm_roaddriver) through the wizard's destination check, and at the end of one of its steps
// that account (nobody) renames the root away and puts a link to a decoy folder in its place,
// as an account that writes the folder above may at any moment. The decoy stands for a folder
// of root's (/etc): nothing lands in it, and its files keep their content, owner and mode. The
// road ends with one message that says so; the site is then not served from there, and the
// source of a move stays whole. Without the swap, the same roads place, register and serve the
// site end to end.
#include "RoadDriver.h"
#include "RoadFixture.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"
#include "util/Extends_FolderItem.h"
#include "util/SiteJournal.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using roaddriver::drive;
using roaddriver::Run;
using roaddriver::snapshot;
using roaddriver::vhostsFile;

class TestHeldRootStack : public RoadFixture
{
    Q_OBJECT

public:
    TestHeldRootStack()
        : RoadFixture(QStringLiteral("wfmheld"))
    { }

private slots:
    void rootSwappedForALink_data();
    void rootSwappedForALink();
    void killedAfterTheReload_data();
    void killedAfterTheReload();

private:
    // The folder above the root, nobody's (returned), beside a decoy of root's that only root
    // may open (*decoy).
    QString theirFolder(QString *decoy);
    // The road's source: a blueprint (create), its archive (import), or a registered site
    // (copy, move: *oldName, *oldDb).
    QString source(const QString &road, QString *oldName, QString *oldDb);
    // Every entry below folder (and folder itself) with its owner, group, mode and content.
    static QStringList ownersAndModes(const QString &folder);
    bool served(const QString &name) const;
};

QStringList TestHeldRootStack::ownersAndModes(const QString &folder)
{
    QStringList out;
    QStringList paths { folder };
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString &path : std::as_const(paths)) {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        out << QStringLiteral("%1 %2:%3 %4 %5")
                   .arg(path)
                   .arg(st.st_uid)
                   .arg(st.st_gid)
                   .arg(st.st_mode, 0, 8)
                   .arg(S_ISREG(st.st_mode) ? QString::fromUtf8(testsupport::readFile(path))
                                            : QString());
    }
    out.sort();
    return out;
}

bool TestHeldRootStack::served(const QString &name) const
{
    const QByteArray vhosts = testsupport::readFile(vhostsFile());
    const QByteArray hosts = testsupport::readFile(platform::Paths::hostsFile());
    return vhosts.contains(QByteArray("ServerName " + name.toUtf8() + '\n'))
        || hosts.contains(QByteArray('\t' + name.toUtf8() + '\n'));
}

QString TestHeldRootStack::theirFolder(QString *decoy)
{
    const passwd *pw = ::getpwnam("nobody");
    const QString top = m_work->path();
    const QString parent = top + QStringLiteral("/theirs");
    *decoy = top + QStringLiteral("/decoy");
    if (!pw || ::chmod(QFile::encodeName(top).constData(), 0755) != 0 || !QDir().mkdir(parent)
        || ::chown(QFile::encodeName(parent).constData(), pw->pw_uid, pw->pw_gid) != 0
        || ::chmod(QFile::encodeName(parent).constData(), 0755) != 0
        || !testsupport::writeFile(*decoy + QStringLiteral("/keep.txt"), "root's own")
        || !testsupport::writeFile(*decoy + QStringLiteral("/sub/inner.txt"), "root's too")
        || !testsupport::writeFile(*decoy + QStringLiteral("/database.sql"), "-- root's dump\n"))
        return QString();
    for (const auto &[path, mode] : { std::pair { *decoy, 0700 },
                                      { *decoy + "/sub", 0700 },
                                      { *decoy + "/keep.txt", 0600 },
                                      { *decoy + "/sub/inner.txt", 0640 },
                                      { *decoy + "/database.sql", 0600 } })
        if (::chmod(QFile::encodeName(path).constData(), mode_t(mode)) != 0)
            return QString();
    return parent;
}

QString TestHeldRootStack::source(const QString &road, QString *oldName, QString *oldDb)
{
    if (road == QLatin1String("copy") || road == QLatin1String("move")) {
        *oldName = QStringLiteral("heldold") + m_id + QStringLiteral(".test");
        const QString root = documents() + QLatin1Char('/') + *oldName;
        *oldDb = plantSite(*oldName, root, Serving::Reloaded);
        return oldDb->isEmpty() ? QString() : root;
    }
    const QString blueprint = m_work->path() + QStringLiteral("/Tiny");
    if (!testsupport::writeFile(blueprint + QStringLiteral("/index.php"), "<?php echo 1;")
        || !testsupport::writeFile(blueprint + QStringLiteral("/wp-content/themes/t/style.css"),
                                   "/* http://wordpress.test */")
        || !testsupport::writeFile(blueprint + QStringLiteral("/wp-config-sample.php"), m_sample)
        || !testsupport::writeFile(blueprint + QStringLiteral("/database.sql"), m_dump))
        return QString();
    if (road != QLatin1String("import"))
        return blueprint;
    const QString archive = m_work->path() + QStringLiteral("/Tiny.zip");
    Extends_FolderItem::Zip(blueprint, archive);
    return QFileInfo::exists(archive) ? archive : QString();
}

void TestHeldRootStack::rootSwappedForALink_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("step"); // at whose end the root is swapped; "" for none
    // The road's steps: "destination" is the wizard's check, which makes the root; "place
    // files" ends once the site stands in it; "permissions" ends the placement; "install" ends
    // once the server configuration names the site; "reload" once the web server took it.
    for (const char *road : { "create", "import", "copy", "move" }) {
        QTest::addRow("%s, honest", road) << QString::fromLatin1(road) << QString();
        for (const char *step :
             { "destination", "place files", "permissions", "install", "reload" })
            QTest::addRow("%s, swapped after %s", road, step)
                << QString::fromLatin1(road) << QString::fromLatin1(step);
    }
}

void TestHeldRootStack::rootSwappedForALink()
{
    QFETCH(QString, road);
    QFETCH(QString, step);
    if (::geteuid() != 0)
        QSKIP("needs root, as the program runs");
    const QString name = QStringLiteral("held") + m_id + QStringLiteral(".test");
    m_names << name;

    QString decoy;
    const QString parent = theirFolder(&decoy);
    QVERIFY(!parent.isEmpty());
    const QString dest = parent + QLatin1Char('/') + name;
    const QStringList decoyBefore = ownersAndModes(decoy);
    QString oldName;
    QString oldDb;
    const QString source = this->source(road, &oldName, &oldDb);
    QVERIFY(!source.isEmpty());
    const QStringList databases = m_db->rows(QStringLiteral("SHOW DATABASES"));
    const QStringList sourceFiles = snapshot(source);
    const QStringList sourceRows = oldDb.isEmpty() ? QStringList() : rowsOf(oldDb);

    QStringList args { road, name, source, dest };
    args << (step.isEmpty() ? QStringLiteral("serve")
                            : QStringLiteral("swap:") + step + QLatin1Char(':') + decoy);
    const Run run = drive(args);
    QVERIFY2(run.done, qPrintable(run.output));
    const OrderedJson sites = writtenSites();
    const std::string key = name.toStdString();
    if (sites.contains(key))
        m_db->dropAtEnd(QString::fromStdString(sites[key].value("dbName", std::string())));

    // Nothing landed in the decoy, and nothing of it changed.
    QCOMPARE(ownersAndModes(decoy), decoyBefore);

    if (step.isEmpty()) {
        // The honest road: placed, registered, served, and "Done!" (no box).
        QVERIFY2(run.messages.isEmpty(), qPrintable(run.output));
        QVERIFY(sites.contains(key));
        QCOMPARE(QString::fromStdString(sites[key].value("sitePath", std::string())), dest);
        QVERIFY(QFileInfo(dest + QStringLiteral("/wp-config.php")).isFile());
        QVERIFY(served(name));
        if (road == QLatin1String("move"))
            QVERIFY(!sites.contains(oldName.toStdString()));
        return;
    }

    QVERIFY2(run.output.contains(QLatin1String("SWAPPED yes")), qPrintable(run.output));
    QVERIFY(QFileInfo(dest).isSymLink());
    // One box, saying what happened.
    QCOMPARE(run.messages.size(), 1);
    QVERIFY2(run.messages.first().startsWith(QStringLiteral("Error - The site's folder \"") + dest
                                             + QStringLiteral("\" was moved or replaced")),
             qPrintable(run.messages.first()));
    // Taken back, also once the web server had taken the site: not registered, not served (no
    // virtual host, no hosts line, and the running server reloaded without it).
    QVERIFY(!sites.contains(key));
    QVERIFY(!served(name));
    const QString away = dest + QStringLiteral(".away");
    if (road == QLatin1String("move") && step == QLatin1String("reload")) {
        // The old site was gone before the web server took the new one: the moved site's
        // database and files are all there is of it, and stay (the box says so).
        QVERIFY2(run.messages.first().contains(QStringLiteral("no longer served")),
                 qPrintable(run.messages.first()));
        QVERIFY(QFileInfo(away + QStringLiteral("/wp-config.php")).isFile());
        QVERIFY(!sites.contains(oldName.toStdString()));
        const QString kept = run.messages.first()
                                 .section(QStringLiteral("its database "), 1)
                                 .section(QLatin1Char(' '), 0, 0);
        QVERIFY(m_db->databaseExists(kept));
        m_db->dropAtEnd(kept);
        return;
    }
    if (step == QLatin1String("reload")) {
        // What the road placed in the root it made is gone from it, wherever it is now, and so
        // is the database the road made; the entry at the path is the other account's, as left.
        QCOMPARE(QDir(away).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(QFileInfo(dest).symLinkTarget(), decoy);
    }
    QCOMPARE(m_db->rows(QStringLiteral("SHOW DATABASES")), databases);
    // The source of a copy or move is whole.
    if (!oldDb.isEmpty()) {
        QCOMPARE(snapshot(source), sourceFiles);
        QCOMPARE(rowsOf(oldDb), sourceRows);
        QVERIFY(sites.contains(oldName.toStdString()));
        QVERIFY(served(oldName));
    }
    // The road struck off all it had written into the journal, but for the work folders whose
    // removal it left to a thread of their own as it ended: the next start takes those without
    // a word.
    const Run start = drive({ QStringLiteral("start") });
    QVERIFY2(start.done, qPrintable(start.output));
    QVERIFY2(start.messages.isEmpty(), qPrintable(start.messages.join('\n')));
    QCOMPARE(QDir(SiteJournal::folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(ownersAndModes(decoy), decoyBefore);
}

void TestHeldRootStack::killedAfterTheReload_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("swapped"); // the root swapped for a link before the next start
    for (const char *road : { "create", "import", "copy", "move" })
        for (const bool swapped : { false, true })
            QTest::addRow("%s, %s", road, swapped ? "swapped before the start" : "intact")
                << QString::fromLatin1(road) << swapped;
}

// Killed once the web server took the site, before the road could check that its path still
// leads to the folder held: the next start checks it as the road would have.
void TestHeldRootStack::killedAfterTheReload()
{
    QFETCH(QString, road);
    QFETCH(bool, swapped);
    if (::geteuid() != 0)
        QSKIP("needs root, as the program runs");
    const QString name = QStringLiteral("kheld") + m_id + QStringLiteral(".test");
    m_names << name;
    QString decoy;
    const QString parent = theirFolder(&decoy);
    QVERIFY(!parent.isEmpty());
    const QString dest = parent + QLatin1Char('/') + name;
    const QStringList decoyBefore = ownersAndModes(decoy);
    QString oldName;
    QString oldDb;
    const QString source = this->source(road, &oldName, &oldDb);
    QVERIFY(!source.isEmpty());
    const QStringList databases = m_db->rows(QStringLiteral("SHOW DATABASES"));
    const QStringList sourceFiles = snapshot(source);

    const Run run = drive({ road, name, source, dest, QStringLiteral("step:reload") });
    QVERIFY2(run.killed, qPrintable(run.output));
    const std::string key = name.toStdString();
    const QString newDb = QString::fromStdString(
        writtenSites().value(key, OrderedJson::object()).value("dbName", std::string()));
    QVERIFY(!newDb.isEmpty());
    m_db->dropAtEnd(newDb);
    const QString away = dest + QStringLiteral(".away");
    if (swapped)
        QVERIFY(
            ::rename(QFile::encodeName(dest).constData(), QFile::encodeName(away).constData()) == 0
            && ::symlink(QFile::encodeName(decoy).constData(), QFile::encodeName(dest).constData())
                == 0);

    const Run start = drive({ QStringLiteral("start") });
    QVERIFY2(start.done, qPrintable(start.output));
    const OrderedJson sites = writtenSites();
    QCOMPARE(ownersAndModes(decoy), decoyBefore);
    QCOMPARE(QDir(SiteJournal::folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // A move's old site was gone before the reload, whichever way the new one ends.
    if (road == QLatin1String("move"))
        QVERIFY(!sites.contains(oldName.toStdString()) && !served(oldName));
    else if (!oldDb.isEmpty())
        QCOMPARE(snapshot(source), sourceFiles);
    if (!swapped) {
        // What a finished road leaves, without a word.
        QVERIFY2(start.messages.isEmpty(), qPrintable(start.messages.join('\n')));
        QVERIFY(sites.contains(key));
        QCOMPARE(QString::fromStdString(sites[key].value("sitePath", std::string())), dest);
        QVERIFY(served(name));
        QVERIFY(m_db->databaseExists(newDb));
        return;
    }
    // Taken back as the road takes back a site whose root was lost after the reload: not
    // registered, not served, its database gone (but for a move whose old site was gone: the
    // only copy of its content), and one message says so.
    QVERIFY(!sites.contains(key));
    QVERIFY(!served(name));
    QCOMPARE(QFileInfo(dest).symLinkTarget(), decoy);
    QVERIFY(QFileInfo(away + QStringLiteral("/wp-config.php")).isFile());
    QCOMPARE(start.messages.size(), 1);
    const QString &text = start.messages.first();
    QVERIFY2(text.startsWith(QLatin1String("Wrenfieldmoor was stopped during an earlier site "
                                           "operation")),
             qPrintable(text));
    QVERIFY2(
        text.contains(QStringLiteral("\"") + dest + QStringLiteral("\" was moved or replaced")),
        qPrintable(text));
    if (road == QLatin1String("move")) {
        QVERIFY2(m_db->databaseExists(newDb), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("its database ") + newDb), qPrintable(text));
    } else {
        QCOMPARE(m_db->rows(QStringLiteral("SHOW DATABASES")), databases);
    }
    // Nothing is left to do at the start after.
    const Run again = drive({ QStringLiteral("start") });
    QVERIFY2(again.done && again.messages.isEmpty(), qPrintable(again.output));
}

QTEST_MAIN(TestHeldRootStack)
#include "TestHeldRootStack.moc"
