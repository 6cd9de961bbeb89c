#include "Trees.h"
#include "support/TestEnv.h"
#include "util/TreeWalker.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>
#include <utility>

using util::TreeWalker;

// The walker every walk of a site tree goes through: its order, and what it does with an entry
// that changes between the listing and the opening (the change made by the walk's own visitor,
// at the one moment it matters, where an account writing into the tree would race it).
class TestTreeWalker : public QObject
{
    Q_OBJECT

private slots:
    void fixedOrder();
    void changedAfterListing_data();
    void changedAfterListing();
    void onlyRegularFilesOpened();
    void fileBelowStaysBelow_data();
    void fileBelowStaysBelow();
    void deeperThanItHolds_data();
    void deeperThanItHolds();
};

namespace {

// Records what the walk meets, as "enter x", "leave x", "other x", "unopened x"; calls hook on
// every entry before it is handed on.
class Recorder : public TreeWalker::Visitor
{
public:
    QStringList met;
    std::function<void(const TreeWalker::Place &)> hook;

    TreeWalker::Go enter(const TreeWalker::Place &at, int) override
    {
        met << QStringLiteral("enter ") + below(at);
        return TreeWalker::Go::Into;
    }
    bool leave(const TreeWalker::Place &at, int) override
    {
        met << QStringLiteral("leave ") + below(at);
        return true;
    }
    bool other(const TreeWalker::Place &at) override
    {
        if (hook)
            hook(at);
        met << QStringLiteral("other ") + below(at);
        return true;
    }
    bool unopened(const TreeWalker::Place &at, TreeWalker::Unopened, int) override
    {
        met << QStringLiteral("unopened ") + below(at);
        return true;
    }

private:
    static QString below(const TreeWalker::Place &at) { return QString::fromStdString(at.below); }
};

} // namespace

void TestTreeWalker::fixedOrder()
{
    QTemporaryDir dir;
    for (const char *file : { "b", "A", "a", "C", "sub/z", "sub/Y" })
        QVERIFY(testsupport::writeFile(dir.path() + u'/' + QLatin1String(file), "x"));
    const util::HeldFd top(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY));
    Recorder recorder;
    QVERIFY(TreeWalker(TreeWalker::Order::Fixed).walk(top.get(), recorder));
    QCOMPARE(recorder.met,
             QStringList({ "other A", "other a", "other b", "other C", "enter sub", "other sub/Y",
                           "other sub/z", "leave sub" }));
}

// "a" is listed before "b", a folder: while the visitor is at "a", "b" changes.
void TestTreeWalker::changedAfterListing_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("met");
    QTest::newRow("swapped for a link to a folder elsewhere")
        << "link" << QStringList { "other a", "other b" };
    QTest::newRow("swapped for another folder")
        << "folder" << QStringList { "other a", "enter b", "other b/other-folder", "leave b" };
    QTest::newRow("swapped for a file") << "file" << QStringList { "other a", "other b" };
    QTest::newRow("gone") << "gone" << QStringList { "other a" };
}

void TestTreeWalker::changedAfterListing()
{
    QFETCH(QString, change);
    QFETCH(QStringList, met);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString tree = dir.path() + QStringLiteral("/tree");
    QVERIFY(testsupport::writeFile(tree + QStringLiteral("/a"), "x"));
    QVERIFY(testsupport::writeFile(tree + QStringLiteral("/b/own"), "x"));
    QVERIFY(testsupport::writeFile(elsewhere.path() + QStringLiteral("/secret"), "x"));
    QVERIFY(testsupport::writeFile(dir.path() + QStringLiteral("/other-folder/other-folder"), "x"));

    const util::HeldFd top(::open(QFile::encodeName(tree).constData(), O_RDONLY));
    Recorder recorder;
    bool changed = false;
    recorder.hook = [&](const TreeWalker::Place &at) {
        if (at.entry.name != "a")
            return;
        const QString b = tree + QStringLiteral("/b");
        changed = QDir().rename(b, dir.path() + QStringLiteral("/b-was"));
        if (change == QLatin1String("link"))
            changed = changed && QFile::link(elsewhere.path(), b);
        else if (change == QLatin1String("folder"))
            changed = changed && QDir().rename(dir.path() + QStringLiteral("/other-folder"), b);
        else if (change == QLatin1String("file"))
            changed = changed && testsupport::writeFile(b, "x");
    };
    QVERIFY(TreeWalker(TreeWalker::Order::Fixed).walk(top.get(), recorder));
    QVERIFY(changed);
    QCOMPARE(recorder.met, met);
}

void TestTreeWalker::onlyRegularFilesOpened()
{
    QTemporaryDir dir;
    QVERIFY(testsupport::writeFile(dir.path() + QStringLiteral("/file"), "x"));
    QVERIFY(::mkfifo(QFile::encodeName(dir.path() + QStringLiteral("/pipe")).constData(), 0644)
            == 0);
    QVERIFY(
        QFile::link(dir.path() + QStringLiteral("/file"), dir.path() + QStringLiteral("/link")));
    QVERIFY(QDir().mkdir(dir.path() + QStringLiteral("/folder")));
    const util::HeldFd top(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY));
    struct stat st;
    const util::HeldFd file(TreeWalker::openRegularFile(top.get(), "file", &st));
    QVERIFY(file.ok() && S_ISREG(st.st_mode));
    // A pipe is not waited on, a link not followed, a folder not taken for a file.
    const std::pair<const char *, int> refused[]
        = { { "pipe", EINVAL }, { "link", ELOOP }, { "folder", EINVAL } };
    for (const auto &[name, err] : refused) {
        const util::HeldFd fd(TreeWalker::openRegularFile(top.get(), name, &st));
        QVERIFY2(!fd.ok() && errno == err, name);
    }
}

// A file opened by its path below a held folder: links on the way are taken a part at a time
// from the folder they are in, and only while they stay below the folder held.
void TestTreeWalker::fileBelowStaysBelow_data()
{
    QTest::addColumn<QString>("path"); // below "top"
    QTest::addColumn<int>("err"); // 0: opened, and it is top/a/file
    QTest::newRow("plain") << "a/file" << 0;
    QTest::newRow("a folder link inside") << "toA/file" << 0;
    QTest::newRow("a file link climbing to a sibling") << "b/up" << 0;
    QTest::newRow("an absolute link") << "abs" << ELOOP;
    QTest::newRow("a link climbing out") << "b/out" << ELOOP;
    QTest::newRow("a path climbing out") << "../outside/file" << ELOOP;
    QTest::newRow("links in a loop") << "loop1" << ELOOP;
    QTest::newRow("a pipe") << "pipe" << EINVAL;
    QTest::newRow("a file on the way") << "a/file/x" << ENOTDIR;
    QTest::newRow("missing") << "a/none" << ENOENT;
}

void TestTreeWalker::fileBelowStaysBelow()
{
    QFETCH(QString, path);
    QFETCH(int, err);
    QTemporaryDir dir;
    const QString top = dir.path() + QStringLiteral("/top");
    QVERIFY(testsupport::writeFile(top + QStringLiteral("/a/file"), "inside"));
    QVERIFY(testsupport::writeFile(dir.path() + QStringLiteral("/outside/file"), "outside"));
    QVERIFY(QDir().mkpath(top + QStringLiteral("/b")));
    const std::pair<const char *, const char *> links[] = { { "toA", "a" },
                                                            { "b/up", "../a/file" },
                                                            { "abs", "/etc/hostname" },
                                                            { "b/out", "../../outside/file" },
                                                            { "loop1", "loop2" },
                                                            { "loop2", "loop1" } };
    for (const auto &[link, target] : links)
        QVERIFY(::symlink(target, QFile::encodeName(top + u'/' + QLatin1String(link)).constData())
                == 0);
    QVERIFY(::mkfifo(QFile::encodeName(top + QStringLiteral("/pipe")).constData(), 0644) == 0);

    const util::HeldFd held(::open(QFile::encodeName(top).constData(), TreeWalker::FolderFlags));
    struct stat st;
    util::HeldFd folder;
    std::string name;
    errno = 0;
    const util::HeldFd fd(
        TreeWalker::openFileBelow(held.get(), path.toStdString(), &st, &folder, &name));
    QCOMPARE(fd.ok() ? 0 : errno, err);
    if (err != 0)
        return;
    struct stat file;
    QVERIFY(::stat(QFile::encodeName(top + QStringLiteral("/a/file")).constData(), &file) == 0);
    QVERIFY(TreeWalker::same(st, file));
    QCOMPARE(name, std::string("file"));
    std::string bytes;
    QVERIFY(TreeWalker::readFileBelow(held.get(), path.toStdString(), &bytes));
    QCOMPARE(bytes, std::string("inside"));
}

namespace {

// Checks every place a walk hands on against the tree as made (trees::makeDeep, names "d<level>")
// and against the folder it names: its path, and the folder it is in, which must hold that very
// entry. Notes the first mismatch.
class DeepChecker : public TreeWalker::Visitor
{
public:
    std::string mismatch;
    int entered = 0;
    int files = 0;
    std::string lost;
    bool afterLost = false;
    std::function<void(const TreeWalker::Place &)> atFile;

    TreeWalker::Go enter(const TreeWalker::Place &at, int fd) override
    {
        check(at, fd);
        m_path += (m_path.empty() ? "" : "/") + at.entry.name;
        ++entered;
        return TreeWalker::Go::Into;
    }
    bool leave(const TreeWalker::Place &at, int fd) override
    {
        m_path.resize(m_path.size() - at.entry.name.size());
        if (!m_path.empty())
            m_path.pop_back();
        check(at, fd);
        return true;
    }
    bool other(const TreeWalker::Place &at) override
    {
        check(at, -1);
        ++files;
        if (atFile)
            atFile(at);
        return true;
    }
    void lostWayUp(const std::string &below, int err) override
    {
        lost = below + (err == ESTALE ? "" : " (not ESTALE)");
    }

private:
    void check(const TreeWalker::Place &at, int fd)
    {
        afterLost = afterLost || !lost.empty();
        const std::string expected = m_path.empty() ? at.entry.name : m_path + '/' + at.entry.name;
        struct stat there;
        struct stat held;
        if (!mismatch.empty())
            return;
        if (at.below != expected)
            mismatch = "path " + at.below + " where " + expected + " was due";
        else if (::fstatat(at.folder, at.entry.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0
                 || !TreeWalker::same(there, at.entry.st))
            mismatch = "not in the folder handed on: " + at.below;
        else if (fd >= 0 && (::fstat(fd, &held) != 0 || !TreeWalker::same(held, at.entry.st)))
            mismatch = "another folder held: " + at.below;
    }

    std::string m_path;
};

} // namespace

// 300 levels walked with 64 descriptors, of which the walk holds only a part: every place is
// right, the files met on the way back up included, whose folders the walk let go of on the way
// down; and when the tenth level is moved elsewhere meanwhile, the walk stops on its way up from
// it and hands on nothing more.
void TestTreeWalker::deeperThanItHolds_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("walked whole") << false;
    QTest::newRow("the tenth moved away") << true;
}

void TestTreeWalker::deeperThanItHolds()
{
    QFETCH(bool, move);
    QTemporaryDir dir;
    const QString top = dir.path() + QStringLiteral("/top");
    QVERIFY(trees::makeDeep(top, 300, [](int level) { return 'd' + std::to_string(level); }));
    QString tenth = top;
    for (int level = 1; level <= 10; ++level)
        tenth += QStringLiteral("/d%1").arg(level);
    const QString elsewhere = dir.path() + QStringLiteral("/d10");

    std::string said;
    const int code = trees::inChild(
        { { RLIMIT_NOFILE, 64 } },
        [&](std::string *report) {
            DeepChecker checker;
            if (move)
                checker.atFile = [&](const TreeWalker::Place &at) {
                    if (at.depth == 300
                        && ::rename(QFile::encodeName(tenth).constData(),
                                    QFile::encodeName(elsewhere).constData())
                            != 0)
                        checker.mismatch = "not moved";
                };
            const util::HeldFd held(
                ::open(QFile::encodeName(top).constData(), TreeWalker::FolderFlags));
            const bool whole
                = TreeWalker(TreeWalker::Order::Fixed, INT_MAX).walk(held.get(), checker);
            *report = checker.mismatch + '|' + std::to_string(checker.entered) + '|'
                + std::to_string(checker.files) + '|' + checker.lost + '|'
                + (checker.afterLost ? "more after" : "") + '|' + (whole ? "whole" : "stopped");
            return 0;
        },
        &said);
    QCOMPARE(code, 0);
    std::string lost;
    for (int level = 1; level <= 10; ++level)
        lost += (level > 1 ? "/d" : "d") + std::to_string(level);
    // The files of levels 300 down to 10 are met, those above the tenth no more.
    QCOMPARE(QString::fromStdString(said),
             QString::fromStdString(move ? "|300|291|" + lost + "||stopped" : "|300|301|||whole"));
}

QTEST_GUILESS_MAIN(TestTreeWalker)
#include "TestTreeWalker.moc"
