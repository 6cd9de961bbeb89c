/*
 * Tests AtomicFile::write and AtomicFile::removeLeftovers on the real file system. They cover the
 * mode a written file ends with under each Access value, links that are followed or replaced,
 * owners that are kept, refusals where rights forbid a write, and folders left without temporary
 * files. Helpers in the anonymous namespace read modes and folder listings, and change process
 * state for a scope: the umask, a folder's default access list, or the effective account when
 * running as root. Tests skip when the file system or the account cannot show their case.
 */
#include "support/TestEnv.h"
#include "util/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace util;

// Registers Access with the meta-type system so that it can serve as a QTest data column.
Q_DECLARE_METATYPE(AtomicFile::Access)

namespace {

constexpr uid_t Nobody = 65534;
// Sentinel for the oldMode column; no real mode is negative.
constexpr int NoFile = -1;

struct stat statOf(const QString &path)
{
    // Zero-filled before lstat, which reports a link itself rather than its target.
    struct stat st
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

int modeOf(const QString &path)
{
    // Masking with 07777 drops the file-type bits: a regular file's 0100644 becomes 0644.
    return int(statOf(path).st_mode & 07777);
}

QStringList entries(const QString &folder)
{
    // Hidden and system entries are included, so the dot-named temporary files a write might leave
    // are counted.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

void chmodTo(const QString &path, int mode)
{
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// Runs a scope as an account without rights over foreign files when the tests run as root (who
// may write anything), so that access rights refuse as they would refuse the user. The given
// paths are handed to that account first.
class Unprivileged
{
public:
    explicit Unprivileged(const QStringList &paths)
    {
        // A run that is not root changes nothing and stays ok.
        if (::geteuid() != 0)
            return;
        for (const QString &path : paths)
            ok = ok && ::lchown(QFile::encodeName(path).constData(), Nobody, Nobody) == 0;
        // The group goes first, because once the user ID is no longer root the group cannot be
        // changed; the saved IDs stay 0 so that the destructor can take root back.
        switched = ::setresgid(Nobody, Nobody, 0) == 0 && ::setresuid(Nobody, Nobody, 0) == 0;
        ok = ok && switched;
    }
    ~Unprivileged()
    {
        // The reverse order: the user ID must be root again before the group may be restored.
        if (switched) {
            [[maybe_unused]] const int u = ::setresuid(0, 0, 0);
            [[maybe_unused]] const int g = ::setresgid(0, 0, 0);
        }
    }
    bool ok = true;

private:
    bool switched = false;
};

// Gives a folder default access rights (an inherited access list) of owner and group rw-,
// others r--, which new files in it take instead of the umask's.
bool setDefaultRights(const QString &folder)
{
    struct Entry
    {
        quint16 tag;
        quint16 perm;
        quint32 id;
    };
    constexpr quint32 Version = 2;
    constexpr quint32 NoId = 0xffffffff;
    const Entry entries[] = { { 0x01, 6, NoId }, { 0x04, 6, NoId }, { 0x20, 4, NoId } };
    // The attribute value is a version word followed by the entries packed in order, each one a
    // tag, its permissions and an id.
    QByteArray list(reinterpret_cast<const char *>(&Version), sizeof Version);
    list.append(reinterpret_cast<const char *>(entries), sizeof entries);
    // Fails where the file system keeps no access lists; the caller turns that into a skip.
    return ::setxattr(QFile::encodeName(folder).constData(), "system.posix_acl_default",
                      list.constData(), size_t(list.size()), 0)
        == 0;
}

class Umask
{
public:
    explicit Umask(mode_t mask)
        : m_old(::umask(mask))
    { }
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void modes_data();
    void modes();
    void folderDefaultRights_data();
    void folderDefaultRights();
    void ownerAndGroupKept();
    void links_data();
    void links();
    void fileWithoutWriteAccessIsRefused();
    void lockedFolder_data();
    void lockedFolder();
    void failuresLeaveTheOldFile();
    void folderMadeOnRequest();
    void leftoversOfStoppedWrites();
};

void TestAtomicFile::modes_data()
{
    QTest::addColumn<AtomicFile::Access>("access");
    QTest::addColumn<int>("oldMode"); // NoFile: there is no file yet
    QTest::addColumn<int>("mode"); // under a umask of 027

    QTest::newRow("owner only over a readable file") << AtomicFile::OwnerOnly << 0644 << 0600;
    QTest::newRow("owner only, new") << AtomicFile::OwnerOnly << NoFile << 0600;
    QTest::newRow("shared over a private file") << AtomicFile::SharedReadable << 0600 << 0644;
    QTest::newRow("shared, new: the umask is not asked")
        << AtomicFile::SharedReadable << NoFile << 0644;
    QTest::newRow("kept") << AtomicFile::KeepExisting << 0751 << 0751;
    QTest::newRow("kept private") << AtomicFile::KeepExisting << 0600 << 0600;
    // 0666 less the umask 027 gives 0640; the other Access values set their own mode whatever the
    // umask.
    QTest::newRow("kept, new: the umask's") << AtomicFile::KeepExisting << NoFile << 0640;
}

void TestAtomicFile::modes()
{
    QFETCH(AtomicFile::Access, access);
    QFETCH(int, oldMode);
    QFETCH(int, mode);
    const Umask umask(027);
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/file.conf");
    if (oldMode != NoFile) {
        // The old text is longer than the new, so a write that did not truncate would leave a
        // tail, which the content check catches.
        QVERIFY(testsupport::writeFile(path, "old text, longer than the new\n"));
        chmodTo(path, oldMode);
    }
    QCOMPARE(AtomicFile::write(path, "new\n", access), QString());
    QCOMPARE(testsupport::readFile(path), QByteArray("new\n"));
    // Modes are compared as octal strings so that a mismatch reads as, say, 640 against 600.
    QCOMPARE(QString::number(modeOf(path), 8), QString::number(mode, 8));
    QCOMPARE(entries(tmp.path()), QStringList { QStringLiteral("file.conf") }); // nothing left over
}

void TestAtomicFile::folderDefaultRights_data()
{
    QTest::addColumn<AtomicFile::Access>("access");
    QTest::addColumn<int>("mode");

    // The umask 077 alone would give 0600. Under the folder's default list, a new file with kept
    // rights gets owner and group rw and others r, which is 0664, while the other two values set
    // their own mode.
    QTest::newRow("kept, new: the folder's") << AtomicFile::KeepExisting << 0664;
    QTest::newRow("shared") << AtomicFile::SharedReadable << 0644;
    QTest::newRow("owner only") << AtomicFile::OwnerOnly << 0600;
}

void TestAtomicFile::folderDefaultRights()
{
    QFETCH(AtomicFile::Access, access);
    QFETCH(int, mode);
    const Umask umask(077);
    QTemporaryDir tmp;
    if (!setDefaultRights(tmp.path()))
        QSKIP("this file system keeps no access lists");
    const QString path = tmp.path() + QStringLiteral("/vhosts.conf");
    QCOMPARE(AtomicFile::write(path, "new\n", access), QString());
    QCOMPARE(QString::number(modeOf(path), 8), QString::number(mode, 8));
}

void TestAtomicFile::ownerAndGroupKept()
{
    if (::geteuid() != 0)
        QSKIP("only root can hand a file to another owner");
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/httpd.conf");
    QVERIFY(testsupport::writeFile(path, "old\n"));
    // The file belongs to Nobody while root writes it, so a replacement made by root would show
    // root as its owner unless the write carries owner and group over.
    QCOMPARE(::chown(QFile::encodeName(path).constData(), Nobody, Nobody), 0);
    QCOMPARE(AtomicFile::write(path, "new\n", AtomicFile::KeepExisting), QString());
    QCOMPARE(testsupport::readFile(path), QByteArray("new\n"));
    QCOMPARE(statOf(path).st_uid, Nobody);
    QCOMPARE(statOf(path).st_gid, gid_t(Nobody));
}

void TestAtomicFile::links_data()
{
    QTest::addColumn<AtomicFile::Access>("access");
    QTest::addColumn<QString>("link"); // where the link at conf/file.conf leads, from conf/
    QTest::addColumn<QString>("target"); // the file at its end, in real/
    QTest::addColumn<bool>("followed"); // else the link itself is replaced by a file

    QTest::newRow("kept: to a file elsewhere") << AtomicFile::KeepExisting << "../real/file.conf"
                                               << "file.conf" << true;
    QTest::newRow("kept: through a second link") << AtomicFile::KeepExisting << "other.conf"
                                                 << "file.conf" << true;
    QTest::newRow("kept: to no file yet") << AtomicFile::KeepExisting << "../real/new.conf"
                                          << "new.conf" << true;
    QTest::newRow("owner only: a file of its own") << AtomicFile::OwnerOnly << "../real/file.conf"
                                                   << "file.conf" << false;
}

void TestAtomicFile::links()
{
    QFETCH(AtomicFile::Access, access);
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, followed);
    QTemporaryDir tmp;
    const QString conf = tmp.path() + QStringLiteral("/conf");
    const QString real = tmp.path() + QStringLiteral("/real");
    QVERIFY(testsupport::writeFile(real + QStringLiteral("/file.conf"), "old\n"));
    chmodTo(real + QStringLiteral("/file.conf"), 0640);
    QVERIFY(QDir().mkpath(conf));
    // other.conf is a second link to the real file, for the row whose link leads through it.
    QVERIFY(QFile::link(QStringLiteral("../real/file.conf"), conf + QStringLiteral("/other.conf")));
    QVERIFY(QFile::link(link, conf + QStringLiteral("/file.conf")));
    target = real + QLatin1Char('/') + target;
    const QString linkPath = conf + QStringLiteral("/file.conf");
    // Taken before the write, because for the row with no target yet the write itself creates
    // new.conf.
    const bool existed = QFileInfo::exists(target);

    QCOMPARE(AtomicFile::write(linkPath, "new\n", access), QString());
    QCOMPARE(QFileInfo(linkPath).isSymLink(), followed);
    QCOMPARE(testsupport::readFile(linkPath), QByteArray("new\n"));
    if (followed) {
        QCOMPARE(testsupport::readFile(target), QByteArray("new\n"));
        if (existed)
            QCOMPARE(QString::number(modeOf(target), 8), QStringLiteral("640"));
    } else {
        QCOMPARE(testsupport::readFile(target), QByteArray("old\n"));
    }
    // real/ holds file.conf, plus new.conf when the write created it; conf/ keeps its two names
    // whether the link was followed or replaced by a file.
    QCOMPARE(entries(real).size(), existed ? 1 : 2);
    QCOMPARE(entries(conf).size(), 2);
}

void TestAtomicFile::fileWithoutWriteAccessIsRefused()
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/php.ini");
    const QString link = tmp.path() + QStringLiteral("/link.ini");
    QVERIFY(testsupport::writeFile(path, "old\n"));
    QVERIFY(QFile::link(path, link));
    chmodTo(path, 0444);
    // The folder, the file and the link all go to the unprivileged account, so the only thing left
    // to refuse the write is the file's own 0444.
    const Unprivileged user({ tmp.path(), path, link });
    QVERIFY(user.ok);
    // The folder would take a new file; the file itself says no.
    for (const QString &name : { path, link })
        QVERIFY(!AtomicFile::write(name, "new\n", AtomicFile::KeepExisting).isEmpty());
    QCOMPARE(testsupport::readFile(path), QByteArray("old\n"));
    QCOMPARE(modeOf(path), 0444);
    QVERIFY(QFileInfo(link).isSymLink());
    // Still only the file and the link: a refused write leaves no temporary file behind.
    QCOMPARE(entries(tmp.path()).size(), 2);
}

void TestAtomicFile::lockedFolder_data()
{
    QTest::addColumn<AtomicFile::Access>("access");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("written"); // in place

    QTest::newRow("kept: rewritten in place") << AtomicFile::KeepExisting << true << true;
    QTest::newRow("kept: no new file") << AtomicFile::KeepExisting << false << false;
    QTest::newRow("owner only: never in place") << AtomicFile::OwnerOnly << true << false;
    QTest::newRow("shared: never in place") << AtomicFile::SharedReadable << true << false;
}

void TestAtomicFile::lockedFolder()
{
    QFETCH(AtomicFile::Access, access);
    QFETCH(bool, exists);
    QFETCH(bool, written);
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/locked");
    const QString path = folder + QStringLiteral("/wp-config.php");
    QVERIFY(QDir().mkpath(folder));
    if (exists) {
        QVERIFY(testsupport::writeFile(path, "old text, longer than the new\n"));
        chmodTo(path, 0640);
    }
    // Compared later only when the file existed.
    const ino_t inode = statOf(path).st_ino;
    QStringList owned { tmp.path(), folder };
    if (exists)
        owned << path;
    {
        // Made read-only before the account switch, so nothing can be added to the folder or
        // renamed in it; only a write into the existing file can succeed.
        chmodTo(folder, 0555);
        const Unprivileged user(owned);
        QVERIFY(user.ok);
        const QString error = AtomicFile::write(path, "new\n", access);
        QCOMPARE(error.isEmpty(), written);
    }
    // Made writable again after the scope has ended, for the checks and for the removal of the
    // temporary folder.
    chmodTo(folder, 0755);
    QCOMPARE(QFileInfo::exists(path), exists);
    if (exists) {
        QCOMPARE(testsupport::readFile(path),
                 written ? QByteArray("new\n") : QByteArray("old text, longer than the new\n"));
        // The same inode and mode show a rewrite in place, not a new file renamed over the old
        // one.
        QCOMPARE(statOf(path).st_ino, inode);
        QCOMPARE(modeOf(path), 0640);
    }
}

void TestAtomicFile::failuresLeaveTheOldFile()
{
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/a folder");
    // The target path is a folder that holds a subfolder, so it is not empty.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/inside")));
    for (const auto access :
         { AtomicFile::OwnerOnly, AtomicFile::SharedReadable, AtomicFile::KeepExisting }) {
        QVERIFY(!AtomicFile::write(folder, "new\n", access).isEmpty());
        QVERIFY(QFileInfo(folder).isDir());
        // The parent folder does not exist, and CreateFolder is not asked for.
        QVERIFY(!AtomicFile::write(tmp.path() + QStringLiteral("/none/file"), "new\n", access)
                     .isEmpty());
        // Checked for each Access value: the folder is untouched and no temporary file is left.
        QCOMPARE(entries(tmp.path()), QStringList { QStringLiteral("a folder") });
    }
}

void TestAtomicFile::folderMadeOnRequest()
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/a/b/prefs.json");
    QCOMPARE(AtomicFile::write(path, "{}", AtomicFile::SharedReadable, AtomicFile::CreateFolder),
             QString());
    QCOMPARE(testsupport::readFile(path), QByteArray("{}"));
}

void TestAtomicFile::leftoversOfStoppedWrites()
{
    // What a write stopped before its rename leaves goes; anything else in the folder stays: other
    // names, folders and links of that name, and a file of another account.
    QTemporaryDir tmp;
    const QString f = tmp.path();
    // Only the first two have the leftover's shape: a dot, a file name, a dot and six letters or
    // digits. The others miss it by a suffix one short or one long, a '-', or no leading dot, and
    // .hidden has no suffix at all.
    for (const char *name :
         { ".prefs.json.aB3dE9", ".httpd-vhosts.conf.Zz0000", "prefs.json", ".prefs.json.aB3dE",
           ".prefs.json.aB3dE9x", ".prefs.json.aB-dE9", ".hidden", "x.json.aB3dE9" })
        QVERIFY(testsupport::writeFile(f + QLatin1Char('/') + QLatin1String(name), "secret"));
    // A folder and a link of the leftover's shape, which must both stay.
    QVERIFY(QDir().mkpath(f + QStringLiteral("/.folder.aB3dE9")));
    QVERIFY(QFile::link(f + QStringLiteral("/prefs.json"), f + QStringLiteral("/.link.aB3dE9")));
    const bool root = ::geteuid() == 0;
    // Only root can make a file of another account, so this case exists only in a root run.
    if (root) {
        QVERIFY(testsupport::writeFile(f + QStringLiteral("/.theirs.json.aB3dE9"), "theirs"));
        QCOMPARE(::chown(QFile::encodeName(f + QStringLiteral("/.theirs.json.aB3dE9")).constData(),
                         Nobody, Nobody),
                 0);
    }
    // removeLeftovers works on an open folder descriptor, which is closed here once it returns.
    const int folder = ::open(QFile::encodeName(f).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(folder >= 0);
    QStringList removed = AtomicFile::removeLeftovers(folder);
    ::close(folder);
    // Both lists are sorted so that the comparison does not depend on listing order.
    removed.sort();
    QCOMPARE(removed,
             QStringList({ QStringLiteral(".httpd-vhosts.conf.Zz0000"),
                           QStringLiteral(".prefs.json.aB3dE9") }));
    QStringList kept = { ".folder.aB3dE9",     ".hidden",           ".link.aB3dE9",
                         ".prefs.json.aB-dE9", ".prefs.json.aB3dE", ".prefs.json.aB3dE9x",
                         "prefs.json",         "x.json.aB3dE9" };
    if (root)
        kept << QStringLiteral(".theirs.json.aB3dE9");
    kept.sort();
    QStringList now = entries(f);
    now.sort();
    QCOMPARE(now, kept);
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "TestAtomicFile.moc"
