// What a site road of a program that died midway left: the next start removes what its journal
// names and that road could have made, keeps what a registered site uses, what a running program
// (in whatever pid namespace) is still working on and whatever else a journal names, trusts only
// journals of its own account that no one else can write, and tells the user once.
#include "SiteFixtures.h"
#include "app/Common.h"
#include "server/XAMPP.h"
#include "site/LeftoverRecovery.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/SiteJournal.h"
#include "util/Trees.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The id of a process that has ended.
qint64 deadPid()
{
    // The child leaves at once and waitpid reaps it, so the returned id names a process that has
    // ended and been reaped, not a zombie. writeJournal names each journal after such an id, so
    // its writer counts as gone.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return qint64(child);
}

// lstat records the identity of the path itself, even when it is a link, as decimal strings of
// st_dev and st_ino. When the path does not exist, the entry comes back unchanged, with no
// identity. That is how an entry looks when it was noted before its path was made.
QJsonObject withIdentity(QJsonObject entry, const QString &of)
{
    struct stat st;
    if (::lstat(QFile::encodeName(of).constData(), &st) == 0) {
        entry.insert("device", QString::number(st.st_dev));
        entry.insert("inode", QString::number(st.st_ino));
    }
    return entry;
}

// With role null the entry gets no "role" key: the "unknown" case, a path of no kind a road makes.
// With identity false the entry carries no device and inode, as if noted before the path was made.
QJsonObject pathEntry(const char *role, const QString &path, bool identity = true)
{
    QJsonObject e { { "kind", "path" }, { "value", path }, { "site", "left.test" } };
    if (role)
        e.insert("role", role);
    return identity ? withIdentity(e, path) : e;
}

// The identity is that of the folder placed into, not of the names. Each name is taken relative to
// that folder, so a name such as "../decoy" points out of it.
QJsonObject placedEntry(const QString &folder, const QStringList &names)
{
    return withIdentity(QJsonObject { { "kind", "path" },
                                      { "role", "placed" },
                                      { "value", folder },
                                      { "names", QJsonArray::fromStringList(names) },
                                      { "site", "left.test" } },
                        folder);
}

// The old site of a move, root, whose successor stands at successor.
QJsonObject removalEntry(const QString &root, const QString &successor)
{
    // The entry is set apart from a plain site entry by its role "removal", its own site
    // "old.test" and the "successor" path. The tests mark it as begun by a "removing" line for its
    // id, 1.
    return withIdentity(QJsonObject { { "kind", "path" },
                                      { "role", "removal" },
                                      { "value", root },
                                      { "site", "old.test" },
                                      { "database", "" },
                                      { "successor", successor } },
                        root);
}

// A database entry holds only a name and a site: no device or inode, since it names no file.
QJsonObject databaseEntry(const QString &name)
{
    return { { "kind", "database" }, { "value", name }, { "site", "left.test" } };
}

// A journal as a program that died wrote it, under a name of a process that is gone: in one
// object, or, when some entries had been marked as being removed, a change a line.
QString writeJournal(QList<QJsonObject> entries, const QList<qint64> &removing = {})
{
    // items feeds the single-object form and lines the one-change-a-line form; which one is
    // written depends on whether removing is empty.
    QJsonArray items;
    QByteArray lines;
    qint64 id = 0;
    // Ids count from 1 in list order. removalTakesOnlyTheOldSite marks id 1, which is the first
    // entry it passes.
    for (QJsonObject &e : entries) {
        e.insert("id", ++id);
        items.append(e);
        // Each entry becomes an "add" line in compact JSON, so each change sits on a line of its
        // own.
        lines += QJsonDocument(QJsonObject { { "op", "add" }, { "entry", e } })
                     .toJson(QJsonDocument::Compact)
            + '\n';
    }
    // The "removing" marks come after all the "add" lines, each naming an id given above.
    for (const qint64 marked : removing)
        lines += QJsonDocument(QJsonObject { { "op", "removing" }, { "id", marked } })
                     .toJson(QJsonDocument::Compact)
            + '\n';
    // The file is named after a process that has ended. Only a lock held on the file, as in
    // liveJournalsAreLeftAlone, keeps recovery off it.
    const qint64 pid = deadPid();
    const QString file = SiteJournal::folder() + QStringLiteral("/%1.json").arg(pid);
    // The folder is made if needed, then set to 0x7700, the Qt flags for read, write and execute
    // by the owner (Owner and User bits) with nothing for group or others.
    // untrustedJournalsAreIgnored shows that a group-writable folder makes recovery pass its
    // journals by. Each call sets the folder back, so a test that loosened it leaves no trace for
    // the next one.
    QDir().mkpath(SiteJournal::folder());
    QFile::setPermissions(SiteJournal::folder(), QFileDevice::Permissions(0x7700));
    // The same entries go out in one of two forms: {"pid","entries"} when nothing is marked, and
    // add/removing lines when something is.
    const bool ok = testsupport::writeFile(
        file,
        removing.isEmpty() ? QJsonDocument(QJsonObject { { "pid", pid }, { "entries", items } })
                                 .toJson(QJsonDocument::Compact)
                           : lines);
    // The file is readable and writable by its owner only. A journal others can write is ignored,
    // as untrustedJournalsAreIgnored checks.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // An empty string means the write failed. Each caller checks for it with QVERIFY before
    // running recovery.
    return ok ? file : QString();
}

// A name as the site model gives a new site's database.
QString generatedName()
{
    // Five characters are drawn from 36, each by bounded(36), so two calls give different names
    // with high likelihood. deadRoadIsUndone needs three distinct ones: made, registered and
    // never.
    QString suffix;
    for (int i = 0; i < 5; ++i)
        suffix += QLatin1Char(
            "abcdefghijklmnopqrstuvwxyz0123456789"[QRandomGenerator::global()->bounded(36)]);
    return QStringLiteral("leftDB") + suffix;
}

QString real(const QString &path)
{
    // canonicalFilePath resolves links and "..", so expected paths compare equal to the canonical
    // paths recovery reports. For a path that does not exist it returns an empty string, so it is
    // used only on folders already made.
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

// Each test starts from a fresh drive root, work folder, app and dialogs made by init. cleanup
// releases them, so no journal, site record or folder carries over between rows.
class TestLeftoverRecovery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deadRoadIsUndone();
    void whatCannotGoNowStaysForNextTime();
    void onlyWhatTheRoadMadeGoes_data();
    void onlyWhatTheRoadMadeGoes();
    void liveJournalsAreLeftAlone();
    void removalTakesOnlyTheOldSite_data();
    void removalTakesOnlyTheOldSite();
    void destinationGoesOnceEmpty_data();
    void destinationGoesOnceEmpty();
    void deepLeftoversGo_data();
    void deepLeftoversGo();
    void untrustedJournalsAreIgnored_data();
    void untrustedJournalsAreIgnored();
    void owedReloadIsAskedOnce_data();
    void owedReloadIsAskedOnce();
    void owedDropWaitsForTheServer();

private:
    // temp() is the folder init gives the app as its temporary folder. A work folder there goes
    // without being named in any message.
    QString temp() const { return real(m_work->path() + QStringLiteral("/tmp")); }
    // A work folder of a road, with a file in it, in the stack's temporary folder.
    QString workFolder(const QString &name) const
    {
        // The file makes the folder non-empty. Recovery must remove a whole tree, and the tests
        // can check for database.sql to see whether it stayed.
        const QString folder = temp() + QLatin1Char('/') + name;
        testsupport::writeFile(folder + QStringLiteral("/database.sql"), "half a dump");
        return folder;
    }

    // Made first in init and released last in cleanup, so it outlives everything made under it.
    std::unique_ptr<testsupport::TempDriveRoot> m_root;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<App> m_app;
    // Set only by tests that need the stack's database server; null elsewhere.
    std::unique_ptr<testsupport::MariaDb> m_db;
    // Records what recovery shows. Tests compare the text with messages() and the kind with
    // entries().
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
};

void TestLeftoverRecovery::init()
{
    // The order of creation matters: the app is made with the work folder's tmp as its temporary
    // folder, so m_work must exist first.
    m_root = std::make_unique<testsupport::TempDriveRoot>();
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(m_work->path() + QStringLiteral("/tmp")));
    // "tmp" was made just above. temp() depends on it existing, because real() gives an empty
    // string for a missing path.
    m_app = sitefix::makeApp(m_work->path() + QStringLiteral("/tmp"));
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
}

void TestLeftoverRecovery::cleanup()
{
    // Release happens in reverse order of creation: dialogs and database first, then the app, then
    // the folders they point into.
    m_dialogs.reset();
    m_db.reset();
    m_app.reset();
    m_work.reset();
    m_root.reset();
}

// One journal holds eight entries of every kind. Only the four the road made and no registered
// site uses go. The rest stay or are already missing.
void TestLeftoverRecovery::deadRoadIsUndone()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack's database server");
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
    // The admin connection settings are reused to make the databases and to drop the registered
    // one after the checks.
    const QSqlDatabase admin = m_db->adminSettings();
    const QString made = generatedName();
    const QString registered = generatedName();
    const QString never = generatedName();
    // made is created and named by the journal with no site claiming it, so it must go. registered
    // is created and then claimed by kept.test. never is named but never created.
    QVERIFY(Extends_MySQLCommunityServer::CreateUserDB(admin, made, QStringLiteral("pw")));
    QVERIFY(Extends_MySQLCommunityServer::CreateUserDB(admin, registered, QStringLiteral("pw")));

    // w is canonical, so expected strings match whether or not the temporary folder is reached
    // through a link.
    const QString w = real(m_work->path());
    const QString halfSite = w + QStringLiteral("/Sites/left.test");
    QVERIFY(sitefix::writeTree(
        halfSite,
        { { "wp-config.php", "<?php define('DB_NAME', 'x');" }, { "wp-content/a.txt", "a" } }));
    const QString out = w + QStringLiteral("/out");
    // left.zip.partial is the one name the placed entry lists. mine.txt sits in the same folder
    // unlisted and must stay.
    QVERIFY(testsupport::writeFile(out + QStringLiteral("/left.zip.partial"), "half an archive"));
    QVERIFY(testsupport::writeFile(out + QStringLiteral("/mine.txt"), "the user's own"));
    const QString staging = workFolder(QStringLiteral("WrenfieldmoorTemp-1-1"));
    const QString keptRoot = w + QStringLiteral("/Sites/kept.test");
    QVERIFY(testsupport::writeFile(keptRoot + QStringLiteral("/index.php"), "kept"));
    OrderedJson record = OrderedJson::object();
    record["siteName"] = "kept.test";
    record["sitePath"] = keptRoot.toStdString();
    record["dbName"] = registered.toStdString();
    record["dbUser"] = registered.toStdString();
    // Registering kept.test in the app's site table is what makes recovery keep both keptRoot and
    // the registered database, though the journal names both.
    m_app->Sites["kept.test"] = record;

    // Journal order: staging, halfSite, made, never, the placed file, registered, keptRoot,
    // temp/never. The expected list below holds the four removed ones in reverse of that order.
    // The missing folder temp/never gets no identity, since lstat fails.
    const QString journal = writeJournal(
        { pathEntry("work", staging), pathEntry("site", halfSite), databaseEntry(made),
          databaseEntry(never), placedEntry(out, { "left.zip.partial" }), databaseEntry(registered),
          pathEntry("site", keptRoot), pathEntry("work", temp() + QStringLiteral("/never")) });
    QVERIFY(!journal.isEmpty());

    // run() returns what it removed, each as "the file", "the database" or "the folder" followed
    // by its path or name.
    const QStringList removed = LeftoverRecovery::run();
    QCOMPARE(removed,
             QStringList({ QStringLiteral("the file ") + out + QStringLiteral("/left.zip.partial"),
                           QStringLiteral("the database ") + made,
                           QStringLiteral("the folder ") + halfSite,
                           QStringLiteral("the folder ") + staging }));
    QVERIFY(!QFileInfo::exists(halfSite));
    QVERIFY(!QFileInfo::exists(staging));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/left.zip.partial")));
    QVERIFY(QFileInfo::exists(out + QStringLiteral("/mine.txt")));
    // Dropping made takes its user too, since CreateUserDB made both under one name.
    QVERIFY(!m_db->databaseExists(made));
    QVERIFY(!m_db->userExists(made));
    // A registered site's database and folder stay.
    QVERIFY(m_db->databaseExists(registered));
    QVERIFY(m_db->userExists(registered));
    QVERIFY(QFileInfo::exists(keptRoot + QStringLiteral("/index.php")));
    // With every entry settled, the journal file is removed, so the next start finds nothing to
    // act on.
    QVERIFY(!QFileInfo::exists(journal));
    // One message, naming what went (the work folder in the temporary folder goes unsaid).
    QCOMPARE(m_dialogs->messages().size(), 1);
    // By the site: what went into a folder that was there by that folder, not entry by entry.
    QCOMPARE(m_dialogs->messages().first(),
             QStringLiteral("Wrenfieldmoor was stopped during an earlier site operation and has "
                            "removed what it left unfinished of the site left.test: what it had "
                            "placed in the folder ")
                 + out + QStringLiteral(", the database ") + made + QStringLiteral(", the folder ")
                 + halfSite + QLatin1Char('.'));
    // The message is a note, not a warning or an error.
    QCOMPARE(m_dialogs->entries().first().icon, platform::Dialogs::Icon::Note);
    // The registered database is dropped by hand here, since no fixture owns it.
    Extends_MySQLCommunityServer::DestroyUserDB(admin, registered);

    // The next run has nothing left to do, and says nothing.
    QVERIFY(LeftoverRecovery::run().isEmpty());
    // The second run removes nothing and adds no message, so the count stays at one.
    QCOMPARE(m_dialogs->messages().size(), 1);
}

// The folder can go without the database server; the database cannot. Only that entry stays in the
// journal for the next start.
void TestLeftoverRecovery::whatCannotGoNowStaysForNextTime()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack's database server");
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
    const QString made = generatedName();
    // The database and its user exist before the journal names them, so only recovery removes
    // them.
    QVERIFY(Extends_MySQLCommunityServer::CreateUserDB(m_db->adminSettings(), made,
                                                       QStringLiteral("pw")));
    const QString staging = workFolder(QStringLiteral("WrenfieldmoorTemp-1-1"));
    // The work folder lies in temp(), so its removal is not said; the database's is.
    const QString journal = writeJournal({ pathEntry("work", staging), databaseEntry(made) });
    QVERIFY(!journal.isEmpty());

    // The database server cannot be asked (the administrator's password is not the one set):
    // the folder goes, the database stays in the journal.
    m_app->dbPass = QStringLiteral("not the password");
    // A wrong admin password makes the server unreachable to recovery. Only the folder comes back
    // as removed, and the journal file stays because one entry is left.
    QCOMPARE(LeftoverRecovery::run(), QStringList(QStringLiteral("the folder ") + staging));
    QVERIFY(!QFileInfo::exists(staging));
    QVERIFY(m_db->databaseExists(made));
    QVERIFY(QFileInfo::exists(journal));

    // The next time it can.
    m_app->dbPass = testsupport::MariaDb::adminPassword();
    QCOMPARE(LeftoverRecovery::run(), QStringList(QStringLiteral("the database ") + made));
    QVERIFY(!m_db->databaseExists(made));
    QVERIFY(!QFileInfo::exists(journal));
    // Only one message comes over both runs: the folder in temp() went unsaid, and the database
    // was named once it went.
    QCOMPARE(m_dialogs->messages().size(), 1);
}

// Each row names one entry recovery must leave alone and the text by which the message names it.
// "@decoy", "@temp" and "@work" are put in place of those folders before comparing.
void TestLeftoverRecovery::onlyWhatTheRoadMadeGoes_data()
{
    // What the journal names (@decoy: a folder with a file, in the test's own folder, outside
    // the stack's temporary folder), and how the message names what stays.
    QTest::addColumn<QString>("kind"); // work, site, site-unnoted, site-other, placed-other,
                                       // placed-climbing, work-through-link, unknown, database,
                                       // destination
    QTest::addColumn<QString>("named");
    QTest::newRow("work folder outside the temporary folders") << "work"
                                                               << "the folder @decoy";
    QTest::newRow("site folder that is another one now") << "site-other"
                                                         << "the folder @decoy";
    QTest::newRow("site folder noted before it was made, holding files") << "site-unnoted"
                                                                         << "the folder @decoy";
    QTest::newRow("work folder reached through a link") << "work-through-link"
                                                        << "the folder @temp/link/inner";
    QTest::newRow("entries placed into a folder that is another one now") << "placed-other"
                                                                          << "the folder @decoy";
    QTest::newRow("placed entry climbing out of its folder") << "placed-climbing"
                                                             << "the folder @work/place";
    QTest::newRow("a path of no kind a road makes") << "unknown"
                                                    << "the folder @decoy";
    QTest::newRow("a database the program did not name") << "database"
                                                         << "the database wordpress";
    // The destination check made the folder, and someone put a file there since.
    QTest::newRow("destination holding a file the road did not place") << "destination"
                                                                       << "the folder @decoy";
}

// In every row nothing is removed, decoy's file and the folder other stay, the message lists what
// was left alone, and the journal goes.
void TestLeftoverRecovery::onlyWhatTheRoadMadeGoes()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);
    const QString w = real(m_work->path());
    // decoy lies in the test's own folder, outside temp(), and holds a file two levels down, so a
    // removal of either decoy or decoy/inner would show.
    const QString decoy = w + QStringLiteral("/decoy");
    QVERIFY(testsupport::writeFile(decoy + QStringLiteral("/inner/keep.txt"), "keep"));
    const QString other = w + QStringLiteral("/other");
    // other is an empty folder whose identity the "-other" rows borrow, to look as if the named
    // folder had been replaced.
    QVERIFY(QDir().mkpath(other));

    QJsonObject entry;
    if (kind == QLatin1String("work")) {
        entry = pathEntry("work", decoy);
    } else if (kind == QLatin1String("site-other")) {
        // The value names decoy but the device and inode are other's, so what stands at the path
        // is not the folder the road noted.
        entry = withIdentity(pathEntry("site", decoy, false), other);
    } else if (kind == QLatin1String("site-unnoted")) {
        // Without an identity, recovery cannot tell that the road made the folder. decoy holds a
        // file, so it stays.
        entry = pathEntry("site", decoy, false);
    } else if (kind == QLatin1String("work-through-link")) {
        // temp()/link points at decoy, so temp()/link/inner reaches decoy/inner through the link.
        // The message names the path as written, under temp().
        QVERIFY(QFile::link(decoy, temp() + QStringLiteral("/link")));
        entry = pathEntry("work", temp() + QStringLiteral("/link/inner"));
    } else if (kind == QLatin1String("placed-other")) {
        // The identity is taken from other, then the value is set to decoy, so the folder placed
        // into is not the one the road noted.
        entry = placedEntry(other, { "inner" });
        entry.insert("value", decoy);
    } else if (kind == QLatin1String("placed-climbing")) {
        QVERIFY(QDir().mkpath(w + QStringLiteral("/place")));
        // "../decoy" leads out of place into decoy. Recovery names the folder place rather than
        // what the name points at.
        entry = placedEntry(w + QStringLiteral("/place"), { "../decoy" });
    } else if (kind == QLatin1String("unknown")) {
        entry = pathEntry(nullptr, decoy);
    } else if (kind == QLatin1String("destination")) {
        // A destination that holds a file the road did not place stays.
        entry = pathEntry("destination", decoy);
    } else {
        // "wordpress" is not of the form generatedName gives, so recovery leaves it on the server.
        entry = databaseEntry(QStringLiteral("wordpress"));
    }
    const QString journal = writeJournal({ entry });
    QVERIFY(!journal.isEmpty());

    // An empty return means nothing was removed, although the journal named something.
    QVERIFY(LeftoverRecovery::run().isEmpty());
    QCOMPARE(testsupport::readFile(decoy + QStringLiteral("/inner/keep.txt")), QByteArray("keep"));
    QVERIFY(QFileInfo(other).isDir());
    // Each replace returns the string itself, so the three substitutions chain. "@decoy" goes
    // first, then "@temp" and "@work".
    named.replace(QStringLiteral("@decoy"), decoy)
        .replace(QStringLiteral("@temp"), temp())
        .replace(QStringLiteral("@work"), w);
    QCOMPARE(m_dialogs->messages(),
             QStringList(QStringLiteral("Wrenfieldmoor was stopped during an earlier site "
                                        "operation. It has left alone what it could not have "
                                        "made itself: ")
                         + named + QLatin1Char('.')));
    // Named once: the journal is done with.
    QVERIFY(!QFileInfo::exists(journal));
}

// A journal counts as live while a process holds a lock on it, whatever its file name says. Our
// own claim and another process's locked journal both stay until that holder lets go.
void TestLeftoverRecovery::liveJournalsAreLeftAlone()
{
    // This program's own road, under way.
    const QString ours = workFolder(QStringLiteral("scrubsql-ours00"));
    // The claim names ours as a work folder of the road for ours.test. made() records that the
    // folder exists. From here the journal folder holds an entry of this process.
    SiteJournal::Claim claim(SiteJournal::Kind::Work, ours, QStringLiteral("ours.test"));
    claim.made();
    QVERIFY(claim.isActive());
    QCOMPARE(SiteJournal::entries().size(), 1);

    // Another program's, whose process runs in a pid namespace of its own: its pid means
    // nothing here (the journal's name is that of a process gone here), its lock is what counts.
    const QString theirs = workFolder(QStringLiteral("scrubsql-theirs"));
    const QString journal = writeJournal({ pathEntry("work", theirs) });
    QVERIFY(!journal.isEmpty());
    // unshare with these options runs the command as pid 1 of a new pid namespace and kills it
    // when unshare ends.
    const QStringList inNamespace
        = { QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--kill-child") };
    const QStringList lock = { QStringLiteral("-x"), journal, QStringLiteral("cat") };
    QProcess probe;
    // The probe runs "true" in a new namespace to learn whether this system and account allow it.
    // Without it the lock holder runs plainly, and the lock is still tested.
    probe.start(QStringLiteral("unshare"), inNamespace + QStringList(QStringLiteral("true")));
    const bool namespaces = probe.waitForFinished(60000)
        && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    QProcess holder;
    if (namespaces) {
        // flock -x takes an exclusive lock on the journal, then runs cat, which reads the holder's
        // standard input. The lock lasts until that input is closed.
        holder.start(QStringLiteral("unshare"),
                     inNamespace + QStringList(QStringLiteral("flock")) + lock);
    } else {
        qInfo("no pid namespace here: a plain process holds the journal");
        holder.start(QStringLiteral("flock"), lock);
    }
    QVERIFY(holder.waitForStarted(10000));
    // A lock on a separate open of the file fails with LOCK_NB while the holder has it. So a true
    // result means the holder has taken the lock, not just started.
    const auto held = [&] {
        const int fd = ::open(QFile::encodeName(journal).constData(), O_RDONLY | O_CLOEXEC);
        // A failed open counts as not held, so the wait below goes on rather than passing.
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0)
            ::close(fd);
        return locked;
    };
    // Starting the process does not mean flock has locked yet. Recovery must only run once it has,
    // or the journal would count as dead.
    QTRY_VERIFY_WITH_TIMEOUT(held(), 60000);

    // Nothing is removed and nothing is said: our own journal belongs to a running process, and
    // theirs is locked.
    QVERIFY(LeftoverRecovery::run().isEmpty());
    QVERIFY(QFileInfo::exists(ours + QStringLiteral("/database.sql")));
    QVERIFY(QFileInfo::exists(theirs + QStringLiteral("/database.sql")));
    QVERIFY(QFileInfo::exists(journal));
    QVERIFY(m_dialogs->messages().isEmpty());

    // Once that process ends, its journal is a leftover like any other.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(60000));
    // The same journal, no longer locked, now counts as left by a dead process, and its folder
    // goes. Our own claim is still live and untouched.
    QCOMPARE(LeftoverRecovery::run(), QStringList(QStringLiteral("the folder ") + theirs));
    QVERIFY(!QFileInfo::exists(theirs));
    QVERIFY(QFileInfo::exists(ours + QStringLiteral("/database.sql")));

    // A road that ends normally strikes its entries off; an empty journal is no file.
    claim.release();
    QVERIFY(SiteJournal::entries().isEmpty());
    QCOMPARE(QDir(SiteJournal::folder()).entryList(QDir::Files), QStringList());
}

// "removing" tells whether the journal marks the entry as begun. "gone" tells whether the old
// folder goes, with its .git moved to the successor. "message" is the text after the common
// opening; an empty one means none is shown.
void TestLeftoverRecovery::removalTakesOnlyTheOldSite_data()
{
    // The old site of a move (@old, with a file and a repository) and what stands there now.
    QTest::addColumn<QString>("state"); // removing, other, inside, renamed
    QTest::addColumn<bool>("removing"); // the road had begun to remove it
    QTest::addColumn<bool>("gone"); // the old folder goes (else it stays whole)
    QTest::addColumn<QString>("message");
    QTest::newRow("removal begun")
        << "removing" << true << true
        << " and has removed what it left unfinished of the site old.test: the folder @old. The "
           "site old.test is moved to new.test: new.test is kept, old.test is removed.";
    QTest::newRow("removal begun, the folder another one now")
        << "other" << true << false
        << ". It has left alone what it could not have made itself: the folder @old.";
    QTest::newRow("removal begun, a registered site inside the folder")
        << "inside" << true << false << "";
    QTest::newRow("removal not begun, its record names another folder")
        << "renamed" << false << false << "";
    // A folder the removal was to leave where it is (it did not look like a site's root).
    QTest::newRow("removal begun, its folder to be kept") << "keep" << true << false << "";
}

// Recovery may finish a begun removal only when the old folder is the one noted, no registered
// site lies in it, its record does not point elsewhere, and the entry does not ask to keep the
// folder.
void TestLeftoverRecovery::removalTakesOnlyTheOldSite()
{
    QFETCH(QString, state);
    QFETCH(bool, removing);
    QFETCH(bool, gone);
    QFETCH(QString, message);
    const QString w = real(m_work->path());
    const QString old = w + QStringLiteral("/Sites/old.test");
    const QString successor = w + QStringLiteral("/Sites/new.test");
    // The old site has a .git folder. When it goes, its HEAD must turn up in the successor, which
    // has none.
    QVERIFY(sitefix::writeTree(old, { { "index.php", "old" }, { ".git/HEAD", "ref" } }));
    QVERIFY(sitefix::writeTree(successor, { { "index.php", "new" } }));
    QJsonObject entry = removalEntry(old, successor);
    // keepFolder marks a folder the removal was to leave in place.
    if (state == QLatin1String("keep"))
        entry.insert("keepFolder", true);
    if (state == QLatin1String("other")) {
        // Taken away and made again by hand since (while the first still stood somewhere, so
        // the new one cannot get its number).
        QVERIFY(QFile::rename(old, w + QStringLiteral("/gone.test")));
        QVERIFY(sitefix::writeTree(
            old, { { "index.php", "the user's own" }, { ".git/HEAD", "the user's own" } }));
    }
    // The site table is cleared, then new.test is registered as the successor. old.test is
    // registered only in the "renamed" row.
    m_app->Sites = OrderedJson::object();
    m_app->Sites["new.test"]
        = OrderedJson { { "siteName", "new.test" }, { "sitePath", successor.toStdString() } };
    if (state == QLatin1String("inside")) {
        QVERIFY(sitefix::writeTree(old + QStringLiteral("/blog"), { { "index.php", "blog" } }));
        // blog.test lives inside old. A registered site under the folder keeps recovery from
        // removing any of it.
        m_app->Sites["blog.test"]
            = OrderedJson { { "siteName", "blog.test" },
                            { "sitePath", QString(old + QStringLiteral("/blog")).toStdString() } };
    } else if (state == QLatin1String("renamed")) {
        // A record for old.test that points elsewhere means the name now belongs to another
        // folder, and the removal had not begun.
        m_app->Sites["old.test"]
            = OrderedJson { { "siteName", "old.test" },
                            { "sitePath",
                              QString(w + QStringLiteral("/elsewhere")).toStdString() } };
    }
    // Hidden entries are listed too, so a lost .git shows in the comparison below.
    const QStringList before
        = QDir(old).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString journal
        = writeJournal({ entry }, removing ? QList<qint64> { 1 } : QList<qint64>());
    QVERIFY(!journal.isEmpty());

    // The return is not checked here. The file system, the successor and the messages show what
    // happened.
    LeftoverRecovery::run();
    if (gone) {
        QVERIFY(!QFileInfo::exists(old));
        // Its repository went along to the site that took its place.
        QCOMPARE(testsupport::readFile(successor + QStringLiteral("/.git/HEAD")),
                 QByteArray("ref"));
    } else {
        // When the old folder stays, it stays whole: the same entries, .git included.
        QCOMPARE(QDir(old).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 before);
    }
    QCOMPARE(testsupport::readFile(successor + QStringLiteral("/index.php")), QByteArray("new"));
    // The repository moves only when the old folder goes. Otherwise the successor gets no .git.
    if (!gone)
        QVERIFY(!QFileInfo::exists(successor + QStringLiteral("/.git")));
    // An empty expected text means no message at all, not a message with nothing after the
    // opening.
    if (message.isEmpty()) {
        QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    } else {
        QCOMPARE(m_dialogs->messages(),
                 QStringList(QStringLiteral("Wrenfieldmoor was stopped during an earlier site "
                                            "operation")
                             + QString(message).replace(QStringLiteral("@old"), old)));
    }
    // Whether the folder went or stayed, the journal is done with.
    QVERIFY(!QFileInfo::exists(journal));
}

// "gone" says whether the root and all in it go. Only a registered site that claims the root keeps
// it.
void TestLeftoverRecovery::destinationGoesOnceEmpty_data()
{
    // The root the destination check made for a new site (@root), into which the road placed a
    // file and a folder of empty folders before it died.
    QTest::addColumn<QString>("state"); // placed, registered, unnoted
    QTest::addColumn<bool>("gone");
    QTest::newRow("what was placed goes, then the root") << "placed" << true;
    QTest::newRow("died before noting the root, which holds only empty folders")
        << "unnoted" << true;
    QTest::newRow("a registered site has the root") << "registered" << false;
}

// A destination root goes once all the road placed into it has gone and only empty folders are
// left, or nothing at all.
void TestLeftoverRecovery::destinationGoesOnceEmpty()
{
    QFETCH(QString, state);
    QFETCH(bool, gone);
    const QString w = real(m_work->path());
    const QString root = w + QStringLiteral("/Sites/new.test");
    QVERIFY(sitefix::writeTree(root, { { "index.php", "new" } }));
    // wp-content/uploads gives the root a chain of empty folders alongside index.php.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/wp-content/uploads")));
    // In the "unnoted" row the destination has no identity and no placed entry names its contents.
    // Removing index.php then leaves only empty folders.
    QList<QJsonObject> entries { pathEntry("destination", root,
                                           state != QLatin1String("unnoted")) };
    if (state != QLatin1String("unnoted"))
        entries << placedEntry(root, { "index.php", "wp-content" });
    else
        QVERIFY(QFile::remove(root + QStringLiteral("/index.php")));
    // The table starts empty, so only the "registered" row has a site claiming root.
    m_app->Sites = OrderedJson::object();
    if (state == QLatin1String("registered"))
        m_app->Sites["new.test"]
            = OrderedJson { { "siteName", "new.test" }, { "sitePath", root.toStdString() } };
    // The snapshot is taken before recovery, so the "registered" row can show the root unchanged
    // file by file.
    const QMap<QString, QByteArray> before = sitefix::snapshot(root);
    const QString journal = writeJournal(entries);
    QVERIFY(!journal.isEmpty());

    const QStringList removed = LeftoverRecovery::run();
    // In every row the journal goes, including when the root stays.
    QVERIFY(!QFileInfo::exists(journal));
    if (!gone) {
        QCOMPARE(sitefix::snapshot(root), before);
        QVERIFY(removed.isEmpty());
        QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
        return;
    }
    QVERIFY(!QFileInfo::exists(root));
    // The root is the last thing removed, after what was placed in it. The message names only the
    // root.
    QCOMPARE(removed.last(), QStringLiteral("the folder ") + root);
    QCOMPARE(m_dialogs->messages(),
             QStringList(QStringLiteral("Wrenfieldmoor was stopped during an earlier site "
                                        "operation and has removed what it left unfinished of "
                                        "the site left.test: the folder ")
                         + root + QLatin1Char('.')));
}

// Trees 300 deep, gone through with 64 descriptors (of which the walks hold a few): a work folder
// and a site folder go whole; so does a new site's root that holds only folders, once seen to
// hold no file; and a site folder, or a folder a road placed into one that existed, whose tenth
// level is moved elsewhere while it goes stops there, is named with what it left, and stays in
// the journal.
void TestLeftoverRecovery::deepLeftoversGo_data()
{
    // work, site and destination trees go whole. In the "-moved" rows the tenth level is moved out
    // while the removal is under way.
    QTest::addColumn<QString>("kind"); // work, site, destination, site-moved, placed-moved
    QTest::newRow("work folder") << "work";
    QTest::newRow("site folder") << "site";
    QTest::newRow("new site's root noted before it was made, holding only folders")
        << "destination";
    QTest::newRow("site folder moved away midway") << "site-moved";
    QTest::newRow("placed folder moved away midway") << "placed-moved";
}

void TestLeftoverRecovery::deepLeftoversGo()
{
    QFETCH(QString, kind);
    const QString w = real(m_work->path());
    // A work folder sits in temp(), a placed folder under out, and the rest is the site left.test.
    const QString folder = kind == QLatin1String("work")
        ? temp() + QStringLiteral("/WrenfieldmoorTemp-1-1")
        : kind == QLatin1String("placed-moved") ? w + QStringLiteral("/out/placed")
                                                : w + QStringLiteral("/Sites/left.test");
    // Each level is named d1, d2 and so on, 300 levels deep. The last argument is false only for
    // the destination tree.
    QVERIFY(trees::makeDeep(
        folder, 300, [](int level) { return 'd' + std::to_string(level); },
        kind != QLatin1String("destination")));
    const QString elsewhere = w + QStringLiteral("/elsewhere");
    QVERIFY(testsupport::writeFile(elsewhere + QStringLiteral("/f"), "keep"));
    // tenth and fortieth are folder/d1/…/d10 and folder/d1/…/d40. Opening the fortieth level
    // triggers moving the tenth.
    QString tenth = folder;
    for (int level = 1; level <= 10; ++level)
        tenth += QStringLiteral("/d%1").arg(level);
    QString fortieth = tenth;
    for (int level = 11; level <= 40; ++level)
        fortieth += QStringLiteral("/d%1").arg(level);
    // No site is registered, so no record keeps any of these trees.
    m_app->Sites = OrderedJson::object();
    QJsonObject entry;
    if (kind == QLatin1String("destination"))
        entry = pathEntry("destination", folder, false);
    else if (kind == QLatin1String("placed-moved"))
        entry = placedEntry(w + QStringLiteral("/out"), { QStringLiteral("placed") });
    else
        entry = pathEntry(kind == QLatin1String("work") ? "work" : "site", folder);
    const QString journal = writeJournal({ entry });
    QVERIFY(!journal.isEmpty());

    bool moved = false;
    std::optional<trees::WhenOpened> whenOpened;
    const bool movedAway = kind.endsWith(QLatin1String("-moved"));
    if (movedAway) {
        // When fortieth is opened during the removal, the callback renames tenth into elsewhere as
        // d10, and records in moved whether that worked.
        whenOpened.emplace(
            fortieth, [&] { moved = QDir().rename(tenth, elsewhere + QStringLiteral("/d10")); });
        // Without a watch the move could not be timed, so these rows are skipped.
        if (!whenOpened->watching())
            QSKIP("fanotify is not open to this test");
    }
    QStringList removed;
    {
        // The soft limit on open descriptors drops to 64 for the run only. A walk that kept one
        // open per level could not get through 300 levels under it.
        struct rlimit was;
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &was) == 0);
        struct rlimit low = was;
        low.rlim_cur = 64;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
        // The guard restores the old limit when the block ends, before any QCOMPARE below could
        // return early.
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &was); });
        removed = LeftoverRecovery::run();
    }
    const QString said = QStringLiteral("Wrenfieldmoor was stopped during an earlier site "
                                        "operation");
    // Whole trees come back as one "the folder" entry each. A work folder goes unsaid; a site
    // folder or destination is named.
    if (!movedAway) {
        QCOMPARE(removed, QStringList(QStringLiteral("the folder ") + folder));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(journal));
        QCOMPARE(m_dialogs->messages(),
                 kind == QLatin1String("work")
                     ? QStringList()
                     : QStringList(said
                                   + QStringLiteral(" and has removed what it left "
                                                    "unfinished of the site left.test: the "
                                                    "folder ")
                                   + folder + QLatin1Char('.')));
        return;
    }
    // Both checks confirm the move really happened during the run, so the rest tests the stopped
    // removal.
    QVERIFY(whenOpened->ran() && moved);
    // Nothing counts as removed, and the journal stays, so the next start tries again.
    QVERIFY(removed.isEmpty());
    QVERIFY(QFileInfo::exists(journal));
    // The file already in elsewhere is untouched: the removal does not follow d10 to its new
    // place.
    QCOMPARE(testsupport::readFile(elsewhere + QStringLiteral("/f")), QByteArray("keep"));
    QCOMPARE(m_dialogs->messages(),
             QStringList(said + QStringLiteral(". It could not finish removing the folder ")
                         + folder
                         + QStringLiteral(": the folder d1/d2/d3/d4/d5/d6/d7/d8/d9/d10 in it was "
                                          "moved elsewhere while it was being removed, so the "
                                          "removal stopped there; what is left of it stays in "
                                          "place. It tries again at the next start.")));
}

namespace {
// The web server as recovery finds it: running or not, and what its reload answers.
class ReloadedXAMPP : public XAMPP
{
public:
    // running is what IsServerRunning reports. answer is what Reload returns, empty when it went
    // through. reloads counts calls, so the test can check there was at most one.
    bool running = true;
    QString answer;
    int reloads = 0;
    bool IsServerRunning() override { return running; }
    QString Reload() override
    {
        ++reloads;
        return answer;
    }
};
} // namespace

// "owed" is how many journals owe a reload. "reloads" is how many recovery asks for. Two journals
// that both owe one still get a single reload.
void TestLeftoverRecovery::owedReloadIsAskedOnce_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("answer"); // what the reload says went wrong
    QTest::addColumn<int>("owed"); // roads (journals) that owed one
    QTest::addColumn<int>("reloads");
    QTest::newRow("the server takes it, without a word") << true << QString() << 2 << 1;
    QTest::newRow("a server that does not run takes it when it starts")
        << false << QString() << 1 << 0;
    QTest::newRow("a reload that fails is said")
        << true << QStringLiteral("Syntax error") << 1 << 1;
    // A journal of the version before: an install entry, and no reload owed.
    QTest::newRow("none owed") << true << QString() << 0 << 0;
}

void TestLeftoverRecovery::owedReloadIsAskedOnce()
{
    QFETCH(bool, running);
    QFETCH(QString, answer);
    QFETCH(int, owed);
    QFETCH(int, reloads);
    // The fake server replaces Common::myXAMPP. The guard puts the previous server back even when
    // a check returns early.
    const auto server = std::make_shared<ReloadedXAMPP>();
    server->running = running;
    server->answer = answer;
    const std::shared_ptr<XAMPP> before = Common::myXAMPP;
    Common::myXAMPP = server;
    const auto restore = qScopeGuard([&] { Common::myXAMPP = before; });
    // A site registered and installed: the road was stopped before the server was reloaded.
    const QString root = real(m_work->path()) + QStringLiteral("/Sites/left.test");
    QVERIFY(sitefix::writeTree(root, { { "index.php", "new" } }));
    m_app->Sites = OrderedJson::object();
    m_app->Sites["left.test"]
        = OrderedJson { { "siteName", "left.test" }, { "sitePath", root.toStdString() } };
    const QString vhosts = real(m_work->path()) + QStringLiteral("/httpd-vhosts.conf");
    QStringList journals;
    // qMax keeps at least one journal, so the "none owed" row still has a journal with only an
    // install entry.
    for (int i = 0; i < qMax(owed, 1); ++i) {
        QList<QJsonObject> entries;
        if (i < owed)
            entries << pathEntry("reload", vhosts, false);
        entries << pathEntry("install", root, false);
        journals << writeJournal(entries);
        QVERIFY(!journals.last().isEmpty());
    }

    LeftoverRecovery::run();
    // Reloads are counted over all journals: one for a running server, none for a stopped one.
    QCOMPARE(server->reloads, reloads);
    for (const QString &journal : std::as_const(journals))
        QVERIFY(!QFileInfo::exists(journal));
    // Root still holds only its index.php, so the install entry took nothing from the registered
    // site.
    QCOMPARE(sitefix::snapshot(root).size(), 1);
    // A message comes only when a running server's reload answered with an error. A stopped server
    // or a quiet reload gives none.
    if (answer.isEmpty() || !running)
        QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    else
        QCOMPARE(m_dialogs->messages(),
                 QStringList(QStringLiteral("Wrenfieldmoor was stopped during an earlier site "
                                            "operation. The web server did not take the new "
                                            "configuration: ")
                             + answer));
}

void TestLeftoverRecovery::owedDropWaitsForTheServer()
{
    // A removal whose database server did not answer owes the drop of the site's database: the
    // next start that can ask the server makes it and says so; a database a registered site
    // names, or one no site is given, never goes.
    if (!testsupport::haveStack())
        QSKIP("needs the stack's database server");
    // owed is dropped only once the server answers. registered is named by kept.test, and mysql is
    // the server's own database, so neither goes though the journal names all three.
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
    const QSqlDatabase admin = m_db->adminSettings();
    // The owed name is a fixed prefix plus the last five characters of a generated name.
    const QString owed = QStringLiteral("wfmowed") + generatedName().right(5);
    const QString registered = generatedName();
    for (const QString &name : { owed, registered })
        QVERIFY(Extends_MySQLCommunityServer::CreateUserDB(admin, name, QStringLiteral("pw")));
    // registered is dropped when the test ends, since recovery keeps it.
    const auto dropRegistered
        = qScopeGuard([&] { Extends_MySQLCommunityServer::DestroyUserDB(admin, registered); });
    m_app->Sites["kept.test"]
        = OrderedJson { { "siteName", "kept.test" }, { "dbName", registered.toStdString() } };
    const auto drop = [](const QString &name) {
        return QJsonObject {
            { "kind", "database" }, { "role", "drop" }, { "value", name }, { "site", "left.test" }
        };
    };
    // All three drops are under left.test.
    const QString journal = writeJournal({ drop(owed), drop(registered), drop("mysql") });
    QVERIFY(!journal.isEmpty());

    // The server cannot be asked yet: nothing goes, nothing is said, the drop stays owed.
    m_app->dbPass = QStringLiteral("not the password");
    // With a wrong password nothing goes and nothing is said. The journal stays with the drop
    // owed.
    QVERIFY(LeftoverRecovery::run().isEmpty());
    QVERIFY(m_dialogs->messages().isEmpty());
    QVERIFY(m_db->databaseExists(owed));
    QVERIFY(QFileInfo::exists(journal));

    m_app->dbPass = testsupport::MariaDb::adminPassword();
    // With the right password only owed is dropped. The message says it is dropped now, not when
    // the site was removed.
    QCOMPARE(LeftoverRecovery::run(), QStringList(QStringLiteral("the database ") + owed));
    QCOMPARE(m_dialogs->messages(),
             QStringList(QStringLiteral("The database %1 of the removed site left.test is dropped "
                                        "now: it could not be dropped when the site was "
                                        "removed.")
                             .arg(owed)));
    QVERIFY(!m_db->databaseExists(owed));
    // The user of the same name goes with the database.
    QVERIFY(!m_db->userExists(owed));
    QVERIFY(m_db->databaseExists(registered));
    QVERIFY(m_db->databaseExists(QStringLiteral("mysql")));
    QVERIFY(!QFileInfo::exists(journal));
}

// Each row loosens one thing about the journal, its folder or the data folder above. Only the
// unchanged row has its work folder removed.
void TestLeftoverRecovery::untrustedJournalsAreIgnored_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("the program's own, for comparison") << "" << true;
    QTest::newRow("journal writable by others") << "file-writable" << false;
    QTest::newRow("journal folder writable by the group") << "folder-writable" << false;
    QTest::newRow("journal of another account") << "file-owner" << false;
    QTest::newRow("data folder of another account") << "data-owner" << false;
    QTest::newRow("journal is a link to one") << "link" << false;
}

void TestLeftoverRecovery::untrustedJournalsAreIgnored()
{
    QFETCH(QString, change);
    QFETCH(bool, trusted);
    // nobody stands in for another account. It and root are needed only in the two "-owner" rows.
    const passwd *nobody = ::getpwnam("nobody");
    if (change.endsWith(QLatin1String("-owner")) && (::geteuid() != 0 || !nobody))
        QSKIP("needs root and the account nobody to stand in for another account");
    const QString folder = workFolder(QStringLiteral("scrubsql-left00"));
    QString journal = writeJournal({ pathEntry("work", folder) });
    QVERIFY(!journal.isEmpty());
    const QByteArray file = QFile::encodeName(journal);
    // data is the folder that holds the journal folder.
    const QString data = QFileInfo(SiteJournal::folder()).absolutePath();
    if (change == QLatin1String("file-writable")) {
        // 0666 lets others write the journal.
        QVERIFY(::chmod(file.constData(), 0666) == 0);
    } else if (change == QLatin1String("folder-writable")) {
        // 0770 lets the group write in the journal folder.
        QVERIFY(::chmod(QFile::encodeName(SiteJournal::folder()).constData(), 0770) == 0);
    } else if (change == QLatin1String("file-owner")) {
        // The journal now belongs to nobody, not to this account.
        QVERIFY(::chown(file.constData(), nobody->pw_uid, nobody->pw_gid) == 0);
    } else if (change == QLatin1String("data-owner")) {
        // The data folder above the journal folder now belongs to nobody.
        QVERIFY(::chown(QFile::encodeName(data).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
    } else if (change == QLatin1String("link")) {
        const QString elsewhere = real(m_work->path()) + QStringLiteral("/journal.json");
        // The journal moves out of the journal folder and a link with its name takes its place.
        // Recovery finds a link, not a file.
        QVERIFY(QFile::rename(journal, elsewhere));
        QVERIFY(QFile::link(elsewhere, journal));
    }

    // A journal recovery passes by is left as it is: nothing removed and the work folder still
    // holding its file.
    const QStringList removed = LeftoverRecovery::run();
    if (trusted) {
        QCOMPARE(removed, QStringList(QStringLiteral("the folder ") + folder));
        QVERIFY(!QFileInfo::exists(folder));
    } else {
        QVERIFY(removed.isEmpty());
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/database.sql")));
    }
    // No row shows a message: the work folder in temp() goes unsaid, and passed-over journals are
    // not mentioned.
    QVERIFY(m_dialogs->messages().isEmpty());
    // The "data-owner" row ran as root, so the data folder goes back to root, the account that
    // owned it, for the tests after this one.
    if (change == QLatin1String("data-owner"))
        QVERIFY(::chown(QFile::encodeName(data).constData(), 0, 0) == 0);
}

QTEST_GUILESS_MAIN(TestLeftoverRecovery)
#include "TestLeftoverRecovery.moc"
