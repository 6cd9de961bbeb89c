// The removal of a tree others may write in (a site's wp-content): whole at any depth, in memory
// that grows with the depth and not with its square, with no more descriptors than the process
// may hold; and, when a folder of the tree is moved elsewhere while it goes, stopped there with
// one message, nothing outside the tree touched.
#include "Trees.h"
#include "support/Sanitizers.h"
#include "support/TestEnv.h"
#include "util/TreeRemoval.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

class TestTreeRemoval : public QObject
{
    Q_OBJECT

private slots:
    void deepTreeGoesWhole_data();
    void deepTreeGoesWhole();
    void movedAwayMidwayStopsThere();
};

namespace {

// The address space this process has mapped now.
rlim_t mappedNow()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return rlim_t(statm.readAll().split(' ').value(0).toULongLong())
        * rlim_t(::sysconf(_SC_PAGESIZE));
}

} // namespace

void TestTreeRemoval::deepTreeGoesWhole_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<int>("resource");
    QTest::addColumn<quint64>("limit"); // RLIMIT_AS: above what is mapped before the removal
    // 4,000 paths of up to 800 KB each would take 1.6 GB.
    QTest::newRow("4,000 levels of 200-byte names in 32 MB")
        << 4000 << 200 << int(RLIMIT_AS) << quint64(32);
    QTest::newRow("300 levels with 64 descriptors")
        << 300 << 8 << int(RLIMIT_NOFILE) << quint64(64);
}

void TestTreeRemoval::deepTreeGoesWhole()
{
    QFETCH(int, levels);
    QFETCH(int, nameLength);
    QFETCH(int, resource);
    QFETCH(quint64, limit);
    QTemporaryDir dir;
    const QString top = dir.path() + QStringLiteral("/top");
    const QString outside = dir.path() + QStringLiteral("/outside");
    QVERIFY(testsupport::writeFile(outside + QStringLiteral("/keep"), "keep"));
    QVERIFY(trees::makeDeep(top, levels, [&](int level) {
        return std::to_string(level)
            + std::string(size_t(nameLength), 'd').substr(std::to_string(level).size());
    }));
    // A link out of the tree goes as the link.
    QVERIFY(QFile::link(outside, top + QStringLiteral("/out")));
    rlim_t value = rlim_t(limit);
    if (resource == RLIMIT_AS) {
#ifdef WFM_UNDER_ASAN
        QSKIP("the address space is AddressSanitizer's");
#endif
        value = mappedNow() + value * 1024 * 1024;
    }
    const int code = trees::inChild({ { resource, value } }, [&](std::string *) {
        return TreeRemoval::removeItem(top) ? 0 : 1;
    });
    QCOMPARE(code, 0);
    QVERIFY(!QFileInfo::exists(top) && !QFileInfo(top).isSymLink());
    QCOMPARE(testsupport::readFile(outside + QStringLiteral("/keep")), QByteArray("keep"));
}

// Forty levels, of which a removal with 64 descriptors holds only the lowest few: while it opens
// the fortieth, the tenth is moved into another folder. Coming back up, the removal finds the
// tenth no longer in the ninth: it stops there, and takes nothing from the folder the tenth is
// in now, whose files bear the names the ninth's listing holds.
void TestTreeRemoval::movedAwayMidwayStopsThere()
{
    QTemporaryDir dir;
    const QString top = dir.path() + QStringLiteral("/top");
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
    QVERIFY(trees::makeDeep(top, 40, [](int level) { return 'd' + std::to_string(level); }));
    QVERIFY(testsupport::writeFile(elsewhere + QStringLiteral("/f"), "keep"));
    QVERIFY(testsupport::writeFile(elsewhere + QStringLiteral("/d10x"), "keep"));
    QString path = top;
    for (int level = 1; level <= 40; ++level)
        path += QStringLiteral("/d%1").arg(level);
    const QString tenth = path.section(QLatin1Char('/'), 0, -31);
    QVERIFY(tenth.endsWith(QLatin1String("/d10")));

    // The open of the fortieth waits for the move.
    bool moved = false;
    trees::WhenOpened whenOpened(path, [&] {
        moved = ::rename(QFile::encodeName(tenth).constData(),
                         QFile::encodeName(elsewhere + QStringLiteral("/d10")).constData())
            == 0;
    });
    if (!whenOpened.watching())
        QSKIP("fanotify is not open to this test");
    std::string said;
    const int code = trees::inChild(
        { { RLIMIT_NOFILE, 64 } },
        [&](std::string *why) {
            QString text;
            const bool gone = TreeRemoval::removeItem(top, &text);
            *why = text.toStdString();
            return gone ? 0 : 1;
        },
        &said);
    QVERIFY(whenOpened.ran() && moved);
    QCOMPARE(code, 1);
    QCOMPARE(QString::fromStdString(said),
             QStringLiteral("the folder d1/d2/d3/d4/d5/d6/d7/d8/d9/d10 in it was moved elsewhere "
                            "while it was being removed, so the removal stopped there; what is "
                            "left of it stays in place."));
    // Below the tenth all went; above it all stays; beside it nothing was touched.
    QCOMPARE(QDir(elsewhere + QStringLiteral("/d10"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(testsupport::readFile(elsewhere + QStringLiteral("/f")), QByteArray("keep"));
    QCOMPARE(testsupport::readFile(elsewhere + QStringLiteral("/d10x")), QByteArray("keep"));
    QVERIFY(QFileInfo(tenth.section(QLatin1Char('/'), 0, -2)).isDir());
}

QTEST_GUILESS_MAIN(TestTreeRemoval)
#include "TestTreeRemoval.moc"
