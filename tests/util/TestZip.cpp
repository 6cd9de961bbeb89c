#include "Trees.h"
#include "platform/ProcessRunner.h"
#include "platform/RuntimeError.h"
#include "support/SmallDisk.h"
#include "support/TestEnv.h"
#include "util/Extends_FolderItem.h"
#include "util/FolderListing.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Extends_FolderItem;

namespace {

QStringList entriesOf(const QString &archive)
{
    platform::ProcessRunner r(QStringLiteral("unzip"), { QStringLiteral("-Z1"), archive });
    r.runBlocking();
    return r.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Packs a folder's contents (not the folder) as they stand, with links kept as links.
void packContents(const QString &folder, const QString &archive)
{
    platform::ProcessRunner r(QStringLiteral("zip"),
                              { QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"),
                                archive, QStringLiteral(".") });
    r.setWorkingDirectory(folder);
    QVERIFY2(r.runBlocking() && r.exitCode() == 0, qPrintable(r.output()));
}

// An archive with entries no packer of ours would write: each "name=content" is a file,
// "name->target" a link; "win:name=content" a file as an archiver on Windows writes it, and
// "win:name->target" a link as one that keeps Unix modes does ("\\0" in a link's name or target
// a zero byte, "\\xff" in a link's name the byte 0xFF);
// "lie:name=N" a file of N zero bytes that the listing says holds 1000; "deflated:name->target"
// a compressed link; "0666:name=content" a file (or "0777:name/=" a folder) with that mode;
// "declare:name=N" writes nothing, and the listing then says the entry name holds N bytes.
void craft(const QString &archive, const QStringList &entries)
{
    const QString python = platform::ProcessRunner::findProgram(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is needed to craft hostile archives");
    const QString script = QStringLiteral(
        "import re, sys, zipfile\n"
        "bytenames = []\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for e in sys.argv[2:]:\n"
        "        if '->' in e:\n"
        "            name, target = e.split('->', 1)\n"
        "            target = target.replace(chr(92) + '0', chr(0))\n"
        "            marked = name.replace(chr(92) + '0', chr(30))\n"
        "            marked = marked.replace(chr(92) + 'xff', chr(31))\n"
        "            if marked != name:\n"
        "                name = marked; bytenames.append(name)\n"
        "            win = name.startswith('win:')\n"
        "            info = zipfile.ZipInfo(name.removeprefix('deflated:').removeprefix('win:'))\n"
        "            info.create_system = 0 if win else 3\n"
        "            info.external_attr = (0o120644 if win else 0o120777) << 16\n"
        "            if name.startswith('deflated:'):\n"
        "                info.compress_type = zipfile.ZIP_DEFLATED\n"
        "            z.writestr(info, target)\n"
        "        else:\n"
        "            name, content = e.split('=', 1)\n"
        "            moded = re.match(r'(0[0-7]{3,4}):(.*)$', name)\n"
        "            if moded:\n"
        "                name = moded.group(2)\n"
        "            info = zipfile.ZipInfo(name.removeprefix('win:').removeprefix('lie:'))\n"
        "            if moded:\n"
        "                info.create_system = 3\n"
        "                kind = 0o040000 if name.endswith('/') else 0o100000\n"
        "                info.external_attr = (kind | int(moded.group(1), 8)) << 16\n"
        "            if name.startswith('win:'):\n"
        "                info.create_system = 0\n"
        "            if name.startswith('lie:'):\n"
        "                info.compress_type = zipfile.ZIP_DEFLATED\n"
        "                content = bytes(int(content))\n"
        "            z.writestr(info, content)\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "for name in bytenames:\n"
        "    data = data.replace(name.encode(), name.encode().replace(b'\\x1e', b'\\x00')\n"
        "                                                      .replace(b'\\x1f', b'\\xff'))\n"
        "open(sys.argv[1], 'wb').write(data)\n");
    QStringList written;
    for (const QString &e : entries)
        if (!e.startsWith(QLatin1String("declare:")))
            written << e;
    platform::ProcessRunner r(python,
                              QStringList { QStringLiteral("-c"), script, archive } + written);
    QVERIFY2(r.runBlocking() && r.exitCode() == 0, qPrintable(r.output()));
    for (const QString &e : entries) {
        if (e.startsWith(QLatin1String("lie:")))
            QVERIFY(
                testsupport::declareEntrySize(archive, e.mid(4).section('=', 0, 0).toUtf8(), 1000));
        if (e.startsWith(QLatin1String("declare:")))
            QVERIFY(testsupport::declareEntrySize(archive, e.mid(8).section('=', 0, 0).toUtf8(),
                                                  e.section('=', 1).toUInt()));
    }
}

// An archive of count entries "site/0000000" and on, written as a packer would but faster than
// one: "files" empty files, "links" links to "x", "declared" files of one byte that the listing
// says hold 4 GB less 2 bytes each.
void craftMany(const QString &archive, const QString &kind, int count)
{
    const QString python = platform::ProcessRunner::findProgram(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is needed to craft large archives");
    const QString script = QStringLiteral(
        "import sys, struct, zlib\n"
        "path, kind, count = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
        "local = bytearray(); central = bytearray()\n"
        "data = b'' if kind == 'files' else b'x'\n"
        "crc = zlib.crc32(data)\n"
        "attr = (0o120777 if kind == 'links' else 0o100644) << 16\n"
        "size = 0xFFFFFFFE if kind == 'declared' else len(data)\n"
        "lpack = struct.Struct('<IHHHHHIIIHH').pack\n"
        "cpack = struct.Struct('<IHHHHHHIIIHHHHHII').pack\n"
        "for i in range(count):\n"
        "    name = b'site/%07d' % i\n"
        "    at = len(local)\n"
        "    local += lpack(0x04034b50, 20, 0, 0, 0, 0x21, crc, len(data), len(data),\n"
        "                   len(name), 0) + name + data\n"
        "    central += cpack(0x02014b50, (3 << 8) | 20, 20, 0, 0, 0, 0x21, crc, len(data),\n"
        "                     size, len(name), 0, 0, 0, 0, attr, at) + name\n"
        "end = len(local) + len(central)\n"
        "tail = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, count, count,\n"
        "                   len(central), len(local))\n"
        "tail += struct.pack('<IIQI', 0x07064b50, 0, end, 1)\n"
        "tail += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF,\n"
        "                    0xFFFFFFFF, 0)\n"
        "with open(path, 'wb') as f:\n"
        "    f.write(local); f.write(central); f.write(tail)\n");
    platform::ProcessRunner r(
        python, { QStringLiteral("-c"), script, archive, kind, QString::number(count) });
    QVERIFY2(r.runBlocking() && r.exitCode() == 0, qPrintable(r.output()));
}

// Archives whose end records and directories are laid out by hand, stored entries of Unix:
// "two ends" a whole archive of site/ok.txt, then after its end a second whole archive (its local
// header not quite its directory's: libzip alone would keep to the first) of a link site/out to
// ../../..; "skipped bytes" a directory of site/ok.txt that ends before the end record, followed
// by one of ../evil.txt of the same length, where unzip, counting the bytes between as added in
// front of the archive, reads; "zip64" an archive of site/a.txt and site/b.txt with a Zip64 end
// whose counts agree with the end record; "zip64 disagreeing" one whose end record counts one
// entry.
void craftDirectories(const QString &archive, const QString &kind)
{
    const QString python = platform::ProcessRunner::findProgram(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is needed to craft archives");
    const QString script = QStringLiteral(
        "import sys, struct, zlib\n"
        "path, kind = sys.argv[1], sys.argv[2]\n"
        "def entry(name, data, at, mode=0o100644, time=0x21):\n"
        "    name = name.encode(); crc = zlib.crc32(data)\n"
        "    local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, time, crc, len(data),\n"
        "                        len(data), len(name), 0) + name + data\n"
        "    central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, (3 << 8) | 20, 20, 0, 0, 0,\n"
        "                          0x21, crc, len(data), len(data), len(name), 0, 0, 0, 0,\n"
        "                          mode << 16, at) + name\n"
        "    return local, central\n"
        "def end(n, size, at):\n"
        "    return struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, n, n, size, at, 0)\n"
        "out = bytearray()\n"
        "if kind == 'two ends':\n"
        "    l, c = entry('site/ok.txt', b'ok', 0); out += l; at = len(out)\n"
        "    out += c + end(1, len(c), at)\n"
        "    l, c = entry('site/out', b'../../..', len(out), 0o120777, 0x22); out += l\n"
        "    at = len(out); out += c + end(1, len(c), at)\n"
        "elif kind == 'skipped bytes':\n"
        "    l, first = entry('site/ok.txt', b'ok' * 64, 0); out += l; evil = len(out)\n"
        "    l, _ = entry('../evil.txt', b'evil', 0); out += l; at = len(out)\n"
        "    _, second = entry('../evil.txt', b'evil', evil - len(first))\n"
        "    out += first + second + end(1, len(first), at)\n"
        "else:\n"
        "    central = bytearray()\n"
        "    for name in ('site/a.txt', 'site/b.txt'):\n"
        "        l, c = entry(name, name.encode(), len(out)); out += l; central += c\n"
        "    at = len(out); out += central; record = len(out)\n"
        "    out += struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, 2, 2, len(central), "
        "at)\n"
        "    out += struct.pack('<IIQI', 0x07064b50, 0, record, 1)\n"
        "    out += end(1 if kind == 'zip64 disagreeing' else 2, len(central), at)\n"
        "open(path, 'wb').write(out)\n");
    platform::ProcessRunner r(python, { QStringLiteral("-c"), script, archive, kind });
    QVERIFY2(r.runBlocking() && r.exitCode() == 0, qPrintable(r.output()));
}

// Every entry below root that another account could reach (through folders it may enter) and
// write, or that carries a set-user-ID or set-group-ID bit: its path and mode.
QStringList openToOthers(const QByteArray &root)
{
    QStringList found;
    DIR *listing = ::opendir(root.constData());
    if (!listing)
        return found;
    while (const dirent *entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QByteArray path = root + '/' + entry->d_name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        if (st.st_mode & (S_IWOTH | S_ISUID | S_ISGID))
            found << QStringLiteral("%1 %2").arg(QFile::decodeName(path)).arg(st.st_mode, 0, 8);
        if (S_ISDIR(st.st_mode) && (st.st_mode & S_IXOTH))
            found << openToOthers(path);
    }
    ::closedir(listing);
    return found;
}

// Restores PATH when the test leaves.
struct PathGuard
{
    QByteArray saved = qgetenv("PATH");
    ~PathGuard() { qputenv("PATH", saved); }
};

// The system's unzip, through one that counts its runs, while it lives; no stack tool stands
// before it.
class CountedUnzip
{
public:
    explicit CountedUnzip(const QString &folder)
        : m_runs(folder + QStringLiteral("/runs"))
    {
        const QString tool = folder + QStringLiteral("/tools/unzip");
        testsupport::writeFile(
            tool,
            "#!/bin/sh\necho run >> '" + QFile::encodeName(m_runs) + "'\nexec '"
                + QFile::encodeName(platform::ProcessRunner::findProgram(QStringLiteral("unzip")))
                + "' \"$@\"\n");
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(QFileInfo(tool).absolutePath()) + ':' + m_path.saved);
    }

    qsizetype runs() const { return testsupport::readFile(m_runs).count('\n'); }

private:
    QString m_runs;
    testsupport::TempDriveRoot m_root;
    PathGuard m_path;
};

// Every entry below root with its kind, mode and content (a link: its target), sorted.
QStringList fullSnapshot(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QString line
            = QDir(root).relativeFilePath(path) + QStringLiteral(" %1 ").arg(st.st_mode, 0, 8);
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n
                = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            line += QStringLiteral("-> ")
                + QFile::decodeName(QByteArray(target, int(qMax<ssize_t>(n, 0))));
        } else if (S_ISREG(st.st_mode))
            line += QString::fromUtf8(
                QCryptographicHash::hash(testsupport::readFile(path), QCryptographicHash::Sha1)
                    .toHex());
        out << line;
    }
    std::sort(out.begin(), out.end());
    return out;
}

void run(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    platform::ProcessRunner r(program, arguments);
    if (!folder.isEmpty())
        r.setWorkingDirectory(folder);
    QVERIFY2(r.runBlocking() && r.exitCode() <= 1, qPrintable(r.output()));
}

} // namespace

class TestZip : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void defaultArchiveNameAndReplacement();
    void zipFailureKeepsTheOldArchive();
    void archiveGetsItsFolderOwner();
    void nameCheck_data();
    void nameCheck();
    void macLeftoversInsideTheArchiveFolder();
    void macLeftoversWithoutArchiveFolder();
    void macLeftoversOnlyInsideTheTarget();
    void corruptArchive();
    void windowsArchiveWithBackslashes();
    void archiveLargerThanTheFreeSpaceIsRefused();
    void hostileArchives_data();
    void encryptedArchiveIsRefused();
    void hostileArchives();
    void linksInsideAreKept_data();
    void linksInsideAreKept();
    void unpackedEntriesNeverLetOthersWrite();
    void thousandsOfLinks();
    void longNamedLinksAreReadInOnePass();
    void linkTargetsReadInOnePass();
    void inspectionReadsTheDirectoryUnzipReads_data();
    void inspectionReadsTheDirectoryUnzipReads();
    void archivesAskingTooMuch_data();
    void archivesAskingTooMuch();
    void archivesAtTheBounds();
    void stagedTreeIsTheToolsLessTheLeftovers_data();
    void stagedTreeIsTheToolsLessTheLeftovers();
    void missingTools();
    void archiveSwappedAfterItsCheck();
};

void TestZip::roundTrip()
{
    QTemporaryDir tmp;
    const QString site = tmp.path() + QStringLiteral("/my site");
    trees::make(site,
                { QStringLiteral("index.php"), QStringLiteral(".htaccess"),
                  QStringLiteral("wp-content/it's \"quoted\" & spaced.txt"),
                  QStringLiteral("wp-content/.hidden/x"), QStringLiteral("empty/") });

    const QString archive = Zip(site);
    QCOMPARE(archive, tmp.path() + QStringLiteral("/my site.zip"));
    QCOMPARE(GetResult(), QString());
    for (const QString &entry : entriesOf(archive))
        QVERIFY2(entry.startsWith(QLatin1String("my site/")), qPrintable(entry));

    const QString dest = tmp.path() + QStringLiteral("/unpacked/");
    QCOMPARE(UnZip(archive, dest), dest);
    QCOMPARE(GetResult(), QString());
    QCOMPARE(trees::snapshot(tmp.path() + QStringLiteral("/unpacked/my site")),
             trees::snapshot(site));

    // Unpacking again overwrites without asking.
    testsupport::writeFile(site + QStringLiteral("/index.php"), "changed");
    UnZip(Zip(site), dest);
    QCOMPARE(testsupport::readFile(dest + QStringLiteral("my site/index.php")),
             QByteArray("changed"));

    // With no destination the archive's own folder takes the files.
    QDir(site).removeRecursively();
    QCOMPARE(UnZip(archive), tmp.path());
    QVERIFY(QFile::exists(site + QStringLiteral("/index.php")));
}

void TestZip::defaultArchiveNameAndReplacement()
{
    QTemporaryDir tmp;
    const QString source = tmp.path() + QStringLiteral("/my.site");
    trees::make(source, { QStringLiteral("new.txt") });
    // An older archive of that name holds an entry the new one must not keep.
    trees::make(tmp.path() + QStringLiteral("/old"), { QStringLiteral("stale.txt") });
    packContents(tmp.path() + QStringLiteral("/old"), tmp.path() + QStringLiteral("/my.zip"));

    QCOMPARE(Zip(source), tmp.path() + QStringLiteral("/my.zip"));
    QCOMPARE(entriesOf(tmp.path() + QStringLiteral("/my.zip")),
             QStringList({ "my.site/", "my.site/new.txt" }));
    // Nothing of the work is left beside it.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({ "my.site", "my.zip", "old" }));

    // A given archive path is used as it is, in another folder.
    const QString elsewhere = tmp.path() + QStringLiteral("/out/archive.zip");
    QCOMPARE(Zip(source + QLatin1Char('/'), elsewhere), elsewhere);
    QCOMPARE(entriesOf(elsewhere), QStringList({ "my.site/", "my.site/new.txt" }));
}

void TestZip::zipFailureKeepsTheOldArchive()
{
    QTemporaryDir tmp;
    trees::make(tmp.path() + QStringLiteral("/old"), { QStringLiteral("good.txt") });
    const QString archive = tmp.path() + QStringLiteral("/gone.zip");
    packContents(tmp.path() + QStringLiteral("/old"), archive);
    const QByteArray before = testsupport::readFile(archive);

    Zip(tmp.path() + QStringLiteral("/gone"), archive); // no such folder
    QVERIFY2(GetResult().contains(QLatin1String("error"), Qt::CaseInsensitive),
             qPrintable(GetResult()));
    QCOMPARE(testsupport::readFile(archive), before);
}

void TestZip::archiveGetsItsFolderOwner()
{
    if (::geteuid() != 0)
        QSKIP("only root can hand a file to another owner");
    QTemporaryDir tmp;
    trees::make(tmp.path(), { QStringLiteral("site/a.txt"), QStringLiteral("out/") });
    const QString out = tmp.path() + QStringLiteral("/out");
    QCOMPARE(::chown(QFile::encodeName(out).constData(), 65534, 65534), 0);
    const QString archive
        = Zip(tmp.path() + QStringLiteral("/site"), out + QStringLiteral("/s.zip"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(archive).constData(), &st), 0);
    QCOMPARE(st.st_uid, uid_t(65534));
    QCOMPARE(st.st_gid, gid_t(65534));
}

void TestZip::nameCheck_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error"); // "" when the name passes
    QTest::newRow("upper case") << "Site.ZIP"
                                << "";
    QTest::newRow("no dot") << "zip"
                            << "";
    QTest::newRow("double extension") << "a.zip.zip"
                                      << "";
    QTest::newRow("tarball") << "site.tar.gz"
                             << "site.tar.gz is not a properly named .zip file.";
    QTest::newRow("zip inside") << "site.zip.bak"
                                << "site.zip.bak is not a properly named .zip file.";
}

void TestZip::nameCheck()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QTemporaryDir tmp;
    const QString archive = tmp.path() + QLatin1Char('/') + name;
    trees::make(tmp.path() + QStringLiteral("/src"), { QStringLiteral("a.txt") });
    packContents(tmp.path() + QStringLiteral("/src"), archive);
    try {
        UnZip(archive, tmp.path() + QStringLiteral("/d"));
        QVERIFY2(error.isEmpty(), "no error raised");
        QVERIFY(QFile::exists(tmp.path() + QStringLiteral("/d/a.txt")));
    } catch (const platform::RuntimeError &e) {
        QCOMPARE(e.number(), 80804);
        QCOMPARE(e.message(), error);
        QVERIFY(!QFileInfo::exists(tmp.path() + QStringLiteral("/d")));
    }
}

void TestZip::macLeftoversInsideTheArchiveFolder()
{
    QTemporaryDir tmp;
    // The archive's single top folder is named like it (in another letter case, as on macOS);
    // the clean-up stays inside it.
    trees::make(tmp.path() + QStringLiteral("/src"),
                { QStringLiteral("Site/index.php"), QStringLiteral("Site/.DS_Store"),
                  QStringLiteral("Site/wp-content/.DS_Store"), QStringLiteral("Site/__MACOSX/x"),
                  QStringLiteral("Site/wp-content/__MACOSX/y"),
                  QStringLiteral("__MACOSX/Site/._index.php") });
    const QString archive = tmp.path() + QStringLiteral("/Site.ZIP");
    packContents(tmp.path() + QStringLiteral("/src"), archive);
    const QString dest = tmp.path() + QStringLiteral("/d");
    UnZip(archive, dest);
    QCOMPARE(
        trees::snapshot(dest),
        QStringList({ "Site/", "Site/index.php = Site/index.php", "Site/wp-content/",
                      "Site/wp-content/__MACOSX/",
                      "Site/wp-content/__MACOSX/y = Site/wp-content/__MACOSX/y", "__MACOSX/",
                      "__MACOSX/Site/", "__MACOSX/Site/._index.php = __MACOSX/Site/._index.php" }));
}

void TestZip::macLeftoversWithoutArchiveFolder()
{
    QTemporaryDir tmp;
    trees::make(tmp.path() + QStringLiteral("/src"),
                { QStringLiteral("mysite/index.php"), QStringLiteral("mysite/a/.DS_Store"),
                  QStringLiteral(".DS_Store"), QStringLiteral("__MACOSX/mysite/._index.php") });
    const QString archive = tmp.path() + QStringLiteral("/download (1).zip");
    packContents(tmp.path() + QStringLiteral("/src"), archive);
    const QString dest = tmp.path() + QStringLiteral("/d");
    // Files already in the destination are the user's: only what macOS left goes.
    trees::make(dest, { QStringLiteral("mine.txt") });
    UnZip(archive, dest);
    QCOMPARE(trees::snapshot(dest),
             QStringList({ "mine.txt = mine.txt", "mysite/", "mysite/a/",
                           "mysite/index.php = mysite/index.php" }));
}

void TestZip::macLeftoversOnlyInsideTheTarget()
{
    // An archive named "...zip" names no folder of its own below the target (".."): the
    // clean-up stays in the target, and what lies beside it is the user's.
    QTemporaryDir tmp;
    trees::make(tmp.path() + QStringLiteral("/src"),
                { QStringLiteral("site/index.php"), QStringLiteral("site/.DS_Store") });
    const QString archive = tmp.path() + QStringLiteral("/...zip");
    packContents(tmp.path() + QStringLiteral("/src"), archive);
    const QString home = tmp.path() + QStringLiteral("/home");
    trees::make(home,
                { QStringLiteral(".DS_Store"), QStringLiteral("__MACOSX/kept.txt"),
                  QStringLiteral("photos/.DS_Store") });
    const QString dest = home + QStringLiteral("/d");
    UnZip(archive, dest);
    QCOMPARE(
        trees::snapshot(home),
        QStringList({ ".DS_Store = .DS_Store", "__MACOSX/", "__MACOSX/kept.txt = __MACOSX/kept.txt",
                      "d/", "d/site/", "d/site/index.php = site/index.php", "photos/",
                      "photos/.DS_Store = photos/.DS_Store" }));
}

void TestZip::corruptArchive()
{
    QTemporaryDir tmp;
    trees::make(tmp.path() + QStringLiteral("/src"), { QStringLiteral("site/a.txt") });
    const QString archive = tmp.path() + QStringLiteral("/site.zip");
    packContents(tmp.path() + QStringLiteral("/src"), archive);
    QByteArray bytes = testsupport::readFile(archive);
    testsupport::writeFile(archive, bytes.left(bytes.size() / 2));

    const QString dest = tmp.path() + QStringLiteral("/d");
    QCOMPARE(UnZip(archive, dest), dest);
    QVERIFY2(GetResult().contains(QLatin1String("error"), Qt::CaseInsensitive),
             qPrintable(GetResult()));
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/site/a.txt")));

    // Not an archive at all.
    testsupport::writeFile(archive, "<html>404 Not Found</html>");
    UnZip(archive, dest);
    QVERIFY(GetResult().contains(QLatin1String("error"), Qt::CaseInsensitive));
}

void TestZip::windowsArchiveWithBackslashes()
{
    // unzip unpacks such an archive completely and ends with its warning code, 1.
    QTemporaryDir tmp;
    const QString archive = tmp.path() + QStringLiteral("/site.zip");
    craft(archive,
          { "win:site\\index.php=<?php", "win:site\\wp-content\\themes\\style.css=body{}" });
    const QString dest = tmp.path() + QStringLiteral("/d");
    QCOMPARE(UnZip(archive, dest), dest);
    QVERIFY2(!GetResult().contains(QLatin1String("error"), Qt::CaseInsensitive),
             qPrintable(GetResult()));
    QCOMPARE(testsupport::readFile(dest + QStringLiteral("/site/index.php")), QByteArray("<?php"));
    QCOMPARE(testsupport::readFile(dest + QStringLiteral("/site/wp-content/themes/style.css")),
             QByteArray("body{}"));
}

void TestZip::archiveLargerThanTheFreeSpaceIsRefused()
{
    QTemporaryDir tmp;
    testsupport::SmallDisk disk(tmp.path() + QStringLiteral("/disk"), 8 << 20);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.reason()));
    // 64 MiB of zeros pack into a few hundred KiB; a small file comes first.
    const QString python = platform::ProcessRunner::findProgram(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is needed to write the archive");
    const QString archive = tmp.path() + QStringLiteral("/big.zip");
    platform::ProcessRunner r(
        python,
        { QStringLiteral("-c"),
          QStringLiteral("import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "    z.writestr('site/a.txt', 'small')\n"
                         "    with z.open('site/big.bin', 'w') as f:\n"
                         "        for i in range(64): f.write(bytes(1 << 20))\n"),
          archive });
    QVERIFY2(r.runBlocking() && r.exitCode() == 0, qPrintable(r.output()));

    const QString dest = disk.path() + QStringLiteral("/d");
    QCOMPARE(UnZip(archive, dest), dest);
    // Refused before anything was written, with the sizes.
    QVERIFY2(GetResult().startsWith(QLatin1String("Error - UnZip refused big.zip: it unpacks to "
                                                  "65 MB")),
             qPrintable(GetResult()));
    QVERIFY2(GetResult().contains(QLatin1String("free")), qPrintable(GetResult()));
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/site/a.txt")));

    // What fits is unpacked as before.
    const QString fits = tmp.path() + QStringLiteral("/fits");
    UnZip(archive, fits);
    QVERIFY2(!GetResult().contains(QLatin1String("error"), Qt::CaseInsensitive),
             qPrintable(GetResult()));
    QCOMPARE(QFileInfo(fits + QStringLiteral("/site/big.bin")).size(), qint64(64) << 20);
}

void TestZip::hostileArchives_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("reason"); // a part of the refusal, when it matters
    QTest::newRow("parent step") << QStringList { "site/ok.txt=ok", "../evil.txt=evil" }
                                 << QString();
    QTest::newRow("parent step inside") << QStringList { "site/../../evil.txt=evil" } << QString();
    QTest::newRow("absolute") << QStringList { "/tmp/wfm-evil-absolute.txt=evil" } << QString();
    QTest::newRow("backslash parent") << QStringList { "..\\evil.txt=evil" } << QString();
    QTest::newRow("link out, then through it")
        << QStringList { "site/out->../../outside", "site/out/evil.txt=evil" } << QString();
    QTest::newRow("absolute link") << QStringList { "site/etc->/etc" } << QString();
    QTest::newRow("link above the top folder")
        << QStringList { "site/themes/up->../../..", "site/themes/x=x" }
        << QStringLiteral("link \"site/themes/up\" points outside");
    QTest::newRow("link from a Windows archiver")
        << QStringList { "win:site/l->../../..", "site/a=a" }
        << QStringLiteral("link \"site/l\" points outside");
    QTest::newRow("link whose target ends at a zero byte")
        << QStringList { "site/l->..\\0/uploads", "site/a=a" }
        << QStringLiteral("link \"site/l\" points outside");
    // unzip leaves control characters and the byte 0xFF out of names, and names end at a zero
    // byte.
    QTest::newRow("link below a part of control characters")
        << QStringList { "site/\x01\x02/l->../x", "site/x=x" }
        << QStringLiteral("link \"site/\x01\x02/l\" points outside");
    QTest::newRow("link below a part of bytes 0xFF")
        << QStringList { "site/\\xff\\xff/l->../x", "site/x=x" }
        << QStringLiteral("link \"site/\uFFFD\uFFFD/l\" points outside");
    QTest::newRow("link whose name ends at a zero byte")
        << QStringList { "site/d\\0/l->../x", "site/x=x" }
        << QStringLiteral("its entries cannot be inspected.");
    // Only an archiver on MS-DOS parts names with "\\": elsewhere unzip writes it as it is, and the
    // link lies one folder below the top, climbing out of the target with its second "..".
    QTest::newRow("link below a name with backslashes")
        << QStringList { "site/a\\b\\c/l->../../../x", "site/x=x" }
        << QStringLiteral("link \"site/a\\b\\c/l\" points outside");
    QTest::newRow("link up after a name")
        << QStringList { "site/a->uploads/../..", "site/uploads/x=x" }
        << QStringLiteral("link \"site/a\" points outside");
    // Read by name, both targets come back as one: "...." has no parent step, but the link
    // unpacked points up.
    QTest::newRow("link name twice")
        << QStringList { "site/out->..", "site/out->.." }
        << QStringLiteral("entry \"site/out\" is in the archive more than once.");
    // The listing is all the space check sees: what was written comes away again.
    QTest::newRow("entry larger than its listing")
        << QStringList { "site/ok.txt=ok", "lie:site/big.bin=16777216", "site/z.txt=z" }
        << QStringLiteral("its entries hold more than the 1 MB its listing gives; unpacking was "
                          "stopped and what it wrote was removed.");
    // The sizes the directory gives would make "." and "./ok" of "../o" and "k", which unzip
    // writes: a link is read whole, and one whose content is not what the directory says is not
    // taken.
    QTest::newRow("links whose listed sizes cut their targets elsewhere")
        << QStringList { "site/a->../o", "site/b->k", "declare:site/a=1", "declare:site/b=4" }
        << QStringLiteral("its links cannot be read.");
}

void TestZip::encryptedArchiveIsRefused()
{
    // Made by the real zip with a password: unzip would ask for it on the terminal and wait.
    QTemporaryDir tmp;
    QDir().mkpath(tmp.path() + QStringLiteral("/site"));
    QFile file(tmp.path() + QStringLiteral("/site/a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("secret") == 6);
    file.close();
    platform::ProcessRunner r(QStringLiteral("zip"),
                              { QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-P"),
                                QStringLiteral("pass"), QStringLiteral("site.zip"),
                                QStringLiteral("site") });
    r.setWorkingDirectory(tmp.path());
    QVERIFY2(r.runBlocking() && r.exitCode() == 0, qPrintable(r.output()));
    const QString dest = tmp.path() + QStringLiteral("/dest");
    QCOMPARE(UnZip(tmp.path() + QStringLiteral("/site.zip"), dest), dest);
    QCOMPARE(GetResult(),
             QStringLiteral("Error - UnZip refused site.zip: entry \"site/a.txt\" is encrypted."));
    QCOMPARE(InspectZip(tmp.path() + QStringLiteral("/site.zip")), GetResult());
    QVERIFY(!QFileInfo::exists(dest));
}

void TestZip::hostileArchives()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    const QString archive = tmp.path() + QStringLiteral("/in/site.zip");
    QDir().mkpath(tmp.path() + QStringLiteral("/in"));
    craft(archive, entries);
    QDir().mkpath(tmp.path() + QStringLiteral("/outside"));
    const QString dest = tmp.path() + QStringLiteral("/in/dest");

    QCOMPARE(UnZip(archive, dest), dest);
    QVERIFY2(GetResult().startsWith(QLatin1String("Error - UnZip refused site.zip")),
             qPrintable(GetResult()));
    QVERIFY2(GetResult().contains(reason), qPrintable(GetResult()));
    // Refused before unzip runs, but for an entry that holds more than it says.
    if (!reason.contains(QLatin1String("its listing gives")))
        QCOMPARE(InspectZip(archive), GetResult());
    // Nothing is left, inside or out.
    QVERIFY(!QFileInfo::exists(dest));
    QVERIFY(!QFileInfo::exists(tmp.path() + QStringLiteral("/in/evil.txt")));
    QVERIFY(!QFileInfo::exists(tmp.path() + QStringLiteral("/evil.txt")));
    QVERIFY(!QFileInfo::exists(tmp.path() + QStringLiteral("/outside/evil.txt")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/wfm-evil-absolute.txt")));
}

void TestZip::linksInsideAreKept_data()
{
    QTest::addColumn<QString>("link"); // below site/
    QTest::addColumn<QString>("target");
    QTest::newRow("down") << "latest"
                          << "uploads";
    QTest::newRow("up, then down, inside the top folder") << "themes/x/media"
                                                          << "../../uploads";
    QTest::newRow("up to the top folder itself") << "themes/x/site"
                                                 << "../..";
    // Read where it lies, not asked for by name: a name unzip would take for a pattern is
    // a name like any other.
    QTest::newRow("name with pattern characters") << "themes/[x]*?"
                                                  << "../uploads";
}

// Links an export keeps (LinkStaysInside) are ones the import unpacks.
void TestZip::linksInsideAreKept()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QTemporaryDir tmp;
    const QString archive = tmp.path() + QStringLiteral("/site.zip");
    craft(archive,
          { QStringLiteral("site/uploads/a.txt=a"), QStringLiteral("site/themes/x/style.css=x"),
            QStringLiteral("site/") + link + QStringLiteral("->") + target });
    const QString dest = tmp.path() + QStringLiteral("/d");
    UnZip(archive, dest);
    QCOMPARE(GetResult(), QString());
    const QString unpacked = dest + QStringLiteral("/site/") + link;
    QVERIFY(QFileInfo(unpacked).isSymLink());
    QCOMPARE(QDir::cleanPath(QFile::symLinkTarget(unpacked)),
             QDir::cleanPath(QFileInfo(unpacked).absolutePath() + u'/' + target));
    QVERIFY(
        QFileInfo::exists(unpacked + QStringLiteral("/")
                          + (target.endsWith(QLatin1String("..")) ? QStringLiteral("uploads/a.txt")
                                                                  : QStringLiteral("a.txt"))));
}

void TestZip::unpackedEntriesNeverLetOthersWrite()
{
    // Folders open to all and files all may write, as archives made elsewhere hold them, with
    // set-user-ID and set-group-ID bits; many of them, so that the unpack takes a while.
    QStringList entries { "0777:site/=",
                          "0777:site/wp-content/=",
                          "02777:site/wp-content/uploads/=",
                          "0666:site/index.php=<?php",
                          "04777:site/run.sh=#!/bin/sh",
                          "02755:site/group.php=<?php",
                          "0644:site/kept.php=<?php",
                          "0750:site/private/=",
                          "site/wp-content/latest->uploads" };
    for (int i = 0; i < 2000; ++i)
        entries << QStringLiteral("0666:site/wp-content/uploads/%1.jpg=%2")
                       .arg(i)
                       .arg(QString(200, QLatin1Char('x')));
    QTemporaryDir tmp;
    // The test's folder is open to others, as a site's folders are.
    QCOMPARE(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    const QString archive = tmp.path() + QStringLiteral("/site.zip");
    craft(archive, entries);
    const QString dest = tmp.path() + QStringLiteral("/dest");

    // Another account sees the unpack as it goes: nothing it can reach may be open to it.
    std::atomic<bool> done = false;
    QStringList seen;
    std::thread watcher([&] {
        while (!done) {
            for (const QString &open : openToOthers(QFile::encodeName(dest)))
                if (!seen.contains(open))
                    seen << open;
        }
    });
    // Into a new folder, then again over what it made; with a umask that takes nothing away,
    // as a program started from anywhere may have.
    const mode_t umaskWas = ::umask(0);
    UnZip(archive, dest);
    const QString first = GetResult();
    UnZip(archive, dest);
    ::umask(umaskWas);
    done = true;
    watcher.join();
    QCOMPARE(first, QString());
    QCOMPARE(GetResult(), QString());
    QCOMPARE(seen, QStringList());

    // Only what is withheld goes: the rest of each mode is the archive's.
    const auto mode = [&](const char *name) {
        struct stat st;
        const QByteArray path = QFile::encodeName(dest) + "/site/" + name;
        return ::lstat(path.constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    QCOMPARE(mode(".."), 0755u); // the folder UnZip made
    QCOMPARE(mode(""), 0775u);
    QCOMPARE(mode("wp-content"), 0775u);
    QCOMPARE(mode("wp-content/uploads"), 0775u);
    QCOMPARE(mode("wp-content/uploads/7.jpg"), 0664u);
    QCOMPARE(mode("index.php"), 0664u);
    QCOMPARE(mode("run.sh"), 0775u);
    QCOMPARE(mode("group.php"), 0755u);
    QCOMPARE(mode("kept.php"), 0644u);
    QCOMPARE(mode("private"), 0750u);
    QCOMPARE(QFile::symLinkTarget(dest + QStringLiteral("/site/wp-content/latest")),
             dest + QStringLiteral("/site/wp-content/uploads"));
    // Nothing of the work is left beside the site.
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList { "site" });
}

void TestZip::thousandsOfLinks()
{
    // 3,000 links in a site of 6,000 entries: a theme's assets linked in, say.
    QStringList entries;
    for (int i = 0; i < 3000; ++i)
        entries << QStringLiteral("site/assets/%1.css=a{}").arg(i)
                << QStringLiteral("site/theme/%1.css->../assets/%1.css").arg(i);
    QTemporaryDir tmp;
    const QString archive = tmp.path() + QStringLiteral("/site.zip");
    craft(archive, entries);
    const QString dest = tmp.path() + QStringLiteral("/dest");
    CountedUnzip unzip(tmp.path());

    QElapsedTimer clock;
    clock.start();
    UnZip(archive, dest);
    const qint64 took = clock.elapsed();
    QCOMPARE(GetResult(), QString());
    // The unpack: not a run for each link.
    QCOMPARE(unzip.runs(), 1);
    // Loosely: a few seconds on a busy machine, against minutes for a run of unzip per link.
    QVERIFY2(took < 30000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    for (int i : { 0, 1234, 2999 })
        QCOMPARE(testsupport::readFile(dest + QStringLiteral("/site/theme/%1.css").arg(i)),
                 QByteArray("a{}"));
    QCOMPARE(QDir(dest + QStringLiteral("/site/theme"))
                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                 .size(),
             3000);
}

// Links with long names, as a theme's deep asset folders give them, packed by zip from real links:
// what the inspection reads grows with the archive, not with its links times its entries, and
// every check still holds.
void TestZip::longNamedLinksAreReadInOnePass()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + QStringLiteral("/src");
    const QString deep = QStringLiteral("site/") + QString(240, u'a') + u'/' + QString(240, u'b')
        + u'/' + QString(240, u'c');
    trees::make(src, { QStringLiteral("site/uploads/a.txt") });
    QVERIFY(QDir().mkpath(src + u'/' + deep));
    for (int i = 0; i < 2000; ++i)
        QVERIFY(QFile::link(QStringLiteral("../../../uploads/a.txt"),
                            src + u'/' + deep
                                + QStringLiteral("/link-%1-").arg(i, 4, 10, QLatin1Char('0'))
                                + QString(200, u'l')));
    const QString archive = tmp.path() + QStringLiteral("/site.zip");
    run(QStringLiteral("zip"),
        { QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"), archive,
          QStringLiteral("site") },
        src);
    // One more link, whose target leads out of the site.
    QVERIFY(QFile::link(QStringLiteral("../../../.."), src + u'/' + deep + QStringLiteral("/out")));
    const QString leading = tmp.path() + QStringLiteral("/leading.zip");
    run(QStringLiteral("zip"),
        { QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"), leading,
          QStringLiteral("site") },
        src);

    // Each byte of the archive read at most twice: its directory (by libzip, and for the names
    // as they stand), each link where it lies, and the last bytes where the directory's end is
    // looked for.
    qint64 read = 0;
    QCOMPARE(InspectZip(archive, nullptr, &read), QString());
    const qint64 size = QFileInfo(archive).size();
    QVERIFY2(read <= 2 * size + 66000, qPrintable(QStringLiteral("%1 of %2").arg(read).arg(size)));

    CountedUnzip unzip(tmp.path());
    const QString dest = tmp.path() + QStringLiteral("/dest");
    UnZip(archive, dest);
    QCOMPARE(GetResult(), QString());
    // The unpack is the only run of unzip: the inspection reads the archive itself.
    QCOMPARE(unzip.runs(), 1);
    QCOMPARE(QDir(dest + u'/' + deep)
                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                 .size(),
             2000);
    QCOMPARE(testsupport::readFile(dest + u'/' + deep + QStringLiteral("/link-1999-")
                                   + QString(200, u'l')),
             QByteArray("site/uploads/a.txt"));

    UnZip(leading, tmp.path() + QStringLiteral("/refused"));
    QCOMPARE(GetResult(),
             QStringLiteral("Error - UnZip refused leading.zip: link \"%1/out\" points outside the "
                            "target folder.")
                 .arg(deep));
    QVERIFY(!QFileInfo::exists(tmp.path() + QStringLiteral("/refused")));
    QCOMPARE(unzip.runs(), 1);
}

// The targets the reader reads are the ones unzip gives for each link.
void TestZip::linkTargetsReadInOnePass()
{
    const QStringList links {
        "site/plain->uploads",
        "site/with space->uploads/a b",
        "site/ leading and trailing ->uploads",
        "site/it's \"quoted\" & $HOME->uploads/it's",
        "site/één/naïve->../uploads/日本",
        "site/a=b->uploads",
        "site/dash-in-the-middle->-starts-with-a-dash",
        "deflated:site/compressed->uploads/compressed/compressed/compressed/compressed",
        "site/één/up->..",
        "site/long->" + QStringLiteral("a/").repeated(1000) + "a",
        "deflated:site/trailing newline->uploads\n",
        "site/x->y",
    };
    QStringList entries { "site/uploads/a.txt=a" };
    for (const QString &link : links)
        entries << link << QStringLiteral("site/files/%1=%1").arg(entries.size());
    QTemporaryDir tmp;
    const QString archive = tmp.path() + QStringLiteral("/site.zip");
    craft(archive, entries);

    QHash<QString, QByteArray> targets;
    QCOMPARE(InspectZip(archive, &targets), QString());
    QCOMPARE(targets.size(), links.size());
    for (const QString &link : links) {
        const QString name = link.section(QStringLiteral("->"), 0, 0)
                                 .remove(QRegularExpression(QStringLiteral("^deflated:")));
        platform::ProcessRunner alone(QStringLiteral("unzip"),
                                      { QStringLiteral("-p"), archive, name });
        alone.setMergedChannels(false);
        QVERIFY(alone.runBlocking() && alone.exitCode() == 0);
        QVERIFY2(targets.contains(name), qPrintable(name));
        QCOMPARE(targets.value(name), alone.outputBytes());
    }
}

void TestZip::inspectionReadsTheDirectoryUnzipReads_data()
{
    QTest::addColumn<QString>("kind"); // craftDirectories
    QTest::addColumn<QString>("unzipSees"); // the names unzip lists
    QTest::addColumn<QString>("reason"); // "" when the archive is unpacked
    QTest::newRow("two ends") << "two ends"
                              << "site/out"
                              << "link \"site/out\" points outside the target folder.";
    QTest::newRow("skipped bytes") << "skipped bytes"
                                   << "../evil.txt"
                                   << "its entries cannot be inspected.";
    QTest::newRow("zip64") << "zip64"
                           << "site/a.txt site/b.txt" << QString();
    QTest::newRow("zip64 disagreeing") << "zip64 disagreeing"
                                       << "site/a.txt site/b.txt"
                                       << "its entries cannot be inspected.";
}

// The inspection judges the entries unzip unpacks, however the archive's ends and directories
// are laid out, or refuses the archive.
void TestZip::inspectionReadsTheDirectoryUnzipReads()
{
    QFETCH(QString, kind);
    QFETCH(QString, unzipSees);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    const QString archive = tmp.path() + QStringLiteral("/site.zip");
    craftDirectories(archive, kind);
    platform::ProcessRunner listing(QStringLiteral("unzip"), { QStringLiteral("-Z1"), archive });
    listing.setMergedChannels(false);
    listing.runBlocking();
    QCOMPARE(QString::fromUtf8(listing.outputBytes()).split(u'\n', Qt::SkipEmptyParts),
             unzipSees.split(u' '));

    const QString refusal = reason.isEmpty()
        ? QString()
        : QStringLiteral("Error - UnZip refused site.zip: ") + reason;
    QCOMPARE(InspectZip(archive), refusal);
    const QString dest = tmp.path() + QStringLiteral("/dest");
    UnZip(archive, dest);
    QCOMPARE(GetResult(), refusal);
    if (reason.isEmpty())
        QCOMPARE(trees::snapshot(dest),
                 QStringList({ "site/", "site/a.txt = site/a.txt", "site/b.txt = site/b.txt" }));
    else
        QVERIFY(!QFileInfo::exists(dest));
}

void TestZip::archivesAskingTooMuch_data()
{
    // The archive is crafted with many entries of a kind (craftMany) or from entries (craft).
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("reason");
    QTest::newRow("entries") << "files" << 1000001 << QStringList()
                             << "it holds more than 1,000,000 entries.";
    QTest::newRow("links") << "links" << 20001 << QStringList()
                           << "it holds more than 20,000 links.";
    QTest::newRow("declared size")
        << "declared" << 257 << QStringList() << "its entries hold more than 1 TB together.";
    QTest::newRow("link target") << QString() << 0
                                 << QStringList { "site/a.txt=a",
                                                  "site/long->"
                                                      + QStringLiteral("./").repeated(2047) + "ab" }
                                 << "link \"site/long\" points to a path longer than 4095 bytes.";
    const QString deep = QStringLiteral("site/") + QStringLiteral("d/").repeated(127) + "f";
    QTest::newRow("depth") << QString() << 0 << QStringList { "site/a.txt=a", deep + "=f" }
                           << "entry \"" + deep + "\" lies more than 128 folders deep.";
}

void TestZip::archivesAskingTooMuch()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(QStringList, entries);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    const QString archive = tmp.path() + QStringLiteral("/site.zip");
    if (kind.isEmpty())
        craft(archive, entries);
    else
        craftMany(archive, kind, count);
    const QString dest = tmp.path() + QStringLiteral("/dest");
    QCOMPARE(UnZip(archive, dest), dest);
    QCOMPARE(GetResult(), QStringLiteral("Error - UnZip refused site.zip: ") + reason);
    QVERIFY(!QFileInfo::exists(dest));
}

// Just within the bounds, an archive unpacks as any other.
void TestZip::archivesAtTheBounds()
{
    const QString deep = QStringLiteral("site/") + QStringLiteral("d/").repeated(126) + "f";
    const QString target = QStringLiteral("./").repeated(2046) + "abc";
    QTemporaryDir tmp;
    const QString archive = tmp.path() + QStringLiteral("/site.zip");
    craft(archive, { deep + "=f", "site/abc=abc", "site/long->" + target });
    const QString dest = tmp.path() + QStringLiteral("/dest");
    UnZip(archive, dest);
    QCOMPARE(GetResult(), QString());
    QCOMPARE(testsupport::readFile(dest + u'/' + deep), QByteArray("f"));
    QCOMPARE(QFile::encodeName(QFile::symLinkTarget(dest + QStringLiteral("/site/long"))),
             QFile::encodeName(dest + QStringLiteral("/site/abc")));
    QCOMPARE(testsupport::readFile(dest + QStringLiteral("/site/long")), QByteArray("abc"));
}

void TestZip::stagedTreeIsTheToolsLessTheLeftovers_data()
{
    // A tree below "src" to pack ("path" a file, "path/" a folder, "path -> target" a link, a
    // trailing " 0700" etc. its mode), the archive's name, and whether it is packed from a
    // Windows archiver (names with "\\", crafted).
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<bool>("windows");
    QTest::newRow("WordPress site named like the archive")
        << QStringList { "site/index.php",
                         "site/wp-config.php 0600",
                         "site/wp-admin/install.php",
                         "site/wp-includes/js/jquery/jquery.min.js",
                         "site/wp-content/uploads/2023/12/photo één.jpg",
                         "site/wp-content/uploads/2023/12/ leading and trailing ",
                         "site/wp-content/uploads/2024/",
                         "site/wp-content/cache/ 0700",
                         "site/wp-content/themes/twenty/style.css",
                         "site/wp-content/themes/twenty/run.sh 0755",
                         "site/wp-content/latest -> uploads/2023",
                         "site/wp-content/themes/twenty/media -> ../../uploads",
                         "site/wp-content/themes/twenty/gone -> missing.css",
                         "site/.DS_Store",
                         "site/wp-content/.DS_Store",
                         "site/wp-content/uploads/2023/12/.DS_Store",
                         "site/__MACOSX/._index.php",
                         "site/wp-content/__MACOSX/kept.txt",
                         "site/база данных.sql",
                         "__MACOSX/site/._index.php",
                         ".DS_Store" }
        << "site.zip" << false;
    QTest::newRow("no folder named like the archive")
        << QStringList { "mysite/index.php", "mysite/a/.DS_Store",          "mysite/a/b/",
                         ".DS_Store",        "__MACOSX/mysite/._index.php", "empty/" }
        << "download (1).zip" << false;
    QTest::newRow("leftovers in other letter cases, as links and as a folder")
        << QStringList { "Site/index.php",           "Site/x/.ds_store",
                         "Site/x/.DS_STORE.txt",     "Site/y/.DS_Store -> ../index.php",
                         "Site/y/z/.DS_Store -> ..", "Site/.DS_Store/.DS_Store",
                         "Site/.DS_Store/keep.txt",  "Site/__macosx/a/b.txt",
                         "Site/MACOSX/c.txt" }
        << "Site.ZIP" << false;
    QTest::newRow("Windows archive with backslashes")
        << QStringList { "site\\index.php", "site\\wp-content\\.DS_Store",
                         "site\\wp-content\\themes\\style.css" }
        << "site.zip" << true;
}

// The checks and the clean-up are the program's; what it stages is what unzip writes, less what
// macOS archivers leave: the folder "__MACOSX" at the top of the clean-up folder and every file
// ".DS_Store" below it, found as the purges find them.
void TestZip::stagedTreeIsTheToolsLessTheLeftovers()
{
    QFETCH(QStringList, tree);
    QFETCH(QString, archive);
    QFETCH(bool, windows);
    QTemporaryDir tmp;
    const QString src = tmp.path() + QStringLiteral("/src");
    const QString zipFile = tmp.path() + QLatin1Char('/') + archive;
    if (windows) {
        QStringList entries;
        for (const QString &e : tree)
            entries << QStringLiteral("win:") + e + QStringLiteral("=") + e;
        craft(zipFile, entries);
    } else {
        for (QString entry : tree) {
            QString mode;
            if (QRegularExpression(QStringLiteral(" 0[0-7]{3}$")).match(entry).hasMatch()) {
                mode = entry.right(4);
                entry.chop(5);
            }
            trees::make(src, { entry });
            if (!mode.isEmpty())
                QVERIFY(::chmod(QFile::encodeName(src + QLatin1Char('/') + entry).constData(),
                                mode.toUInt(nullptr, 8))
                        == 0);
        }
        run(QStringLiteral("zip"),
            { QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"), zipFile,
              QStringLiteral(".") },
            src);
    }

    const QString oracle = tmp.path() + QStringLiteral("/oracle");
    run(QStringLiteral("unzip"),
        { QStringLiteral("-q"), QStringLiteral("-o"), zipFile, QStringLiteral("-d"), oracle });
    const QString stem = archive.left(archive.size() - 4);
    const QFileInfo stemFolder(oracle + QLatin1Char('/') + stem);
    const QString cleanUp
        = stemFolder.isDir() && !stemFolder.isSymLink() ? stemFolder.filePath() : oracle;
    const QString mac = util::FolderListing::entryNamed(cleanUp, QStringLiteral("__MACOSX"));
    if (!mac.isEmpty() && util::FolderListing::isRealFolder(QFileInfo(mac)))
        QVERIFY(QDir(mac).removeRecursively());
    PurgeFileByName(cleanUp, QStringLiteral(".DS_Store"));

    const QString staged = tmp.path() + QStringLiteral("/staging");
    QVERIFY(QDir().mkpath(staged)); // the import's staging folder is there, empty
    QCOMPARE(UnZip(zipFile, staged), staged);
    QVERIFY2(!GetResult().contains(QLatin1String("error"), Qt::CaseInsensitive),
             qPrintable(GetResult()));
    const QStringList expected = fullSnapshot(oracle);
    QVERIFY(expected.size() > 3);
    QCOMPARE(fullSnapshot(staged), expected);
}

void TestZip::missingTools()
{
    QTemporaryDir tmp;
    trees::make(tmp.path() + QStringLiteral("/src"), { QStringLiteral("site/a.txt") });
    const QString archive = tmp.path() + QStringLiteral("/site.zip");
    packContents(tmp.path() + QStringLiteral("/src"), archive);
    const QByteArray before = testsupport::readFile(archive);

    // No stack, and no tools on the search path either.
    testsupport::TempDriveRoot root;
    PathGuard path;
    qputenv("PATH", QFile::encodeName(tmp.path() + QStringLiteral("/no-tools")));
    QVERIFY(ZipTool().isEmpty());

    try {
        Zip(tmp.path() + QStringLiteral("/src/site"), archive);
        QFAIL("no error raised");
    } catch (const platform::RuntimeError &e) {
        QCOMPARE(e.number(), 80801);
        QCOMPARE(e.message(), QStringLiteral("Missing zip.exe dependency file."));
    }
    // The tool is looked for before anything is touched.
    QCOMPARE(testsupport::readFile(archive), before);

    try {
        UnZip(archive, tmp.path() + QStringLiteral("/d"));
        QFAIL("no error raised");
    } catch (const platform::RuntimeError &e) {
        QCOMPARE(e.number(), 80803);
        QCOMPARE(e.message(), QStringLiteral("Missing unzip.exe dependency file."));
    }
    QVERIFY(!QFileInfo::exists(tmp.path() + QStringLiteral("/d")));
}

// The archive lies in a folder another account writes; while the inspection opens it, that
// account renames another archive over its name (as it may at any moment between the check and
// the unpack). What is unpacked is the archive checked, and its name now leads to the other.
void TestZip::archiveSwappedAfterItsCheck()
{
    if (::geteuid() != 0)
        QSKIP("needs root to swap as another account");
    QTemporaryDir tmp;
    QCOMPARE(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    const QString theirs = tmp.path() + QStringLiteral("/theirs");
    QVERIFY(QDir().mkpath(theirs + QStringLiteral("/a/site")));
    QVERIFY(QDir().mkpath(theirs + QStringLiteral("/b/site")));
    QVERIFY(testsupport::writeFile(theirs + QStringLiteral("/a/site/index.php"), "checked 1"));
    QVERIFY(testsupport::writeFile(theirs + QStringLiteral("/b/site/index.php"), "swapped 2"));
    const QString archive = theirs + QStringLiteral("/site.zip");
    const QString other = theirs + QStringLiteral("/other.zip");
    run(QStringLiteral("zip"),
        { QStringLiteral("-q"), QStringLiteral("-r"), archive, QStringLiteral("site") },
        theirs + QStringLiteral("/a"));
    run(QStringLiteral("zip"),
        { QStringLiteral("-q"), QStringLiteral("-r"), other, QStringLiteral("site") },
        theirs + QStringLiteral("/b"));
    QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    for (const QString &file : { archive, other })
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);

    bool swapped = false;
    trees::WhenOpened whenOpened(archive, [&] {
        // nobody, who may write the folder, swaps the archive.
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(2);
            ::_exit(::rename(QFile::encodeName(other).constData(),
                             QFile::encodeName(archive).constData())
                            == 0
                        ? 0
                        : 1);
        }
        int status = 0;
        swapped = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)
            && WEXITSTATUS(status) == 0;
    });
    if (!whenOpened.watching())
        QSKIP("fanotify is not open to this test");
    const QString dest = tmp.path() + QStringLiteral("/dest");
    QCOMPARE(UnZip(archive, dest), dest);
    QVERIFY(whenOpened.ran() && swapped);
    QCOMPARE(GetResult(), QString());
    QCOMPARE(testsupport::readFile(dest + QStringLiteral("/site/index.php")),
             QByteArray("checked 1"));
    // The name leads to the other archive now.
    QVERIFY(!QFileInfo::exists(other));
}

QTEST_GUILESS_MAIN(TestZip)
#include "TestZip.moc"
