// Which folders a removal, a move or an overwrite may delete as a site root, and which it
// leaves whatever the registry or a root field says.
#include "operations/SiteFolders.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"

#include <QtTest>

using operations::SiteFolders;

class TestSiteFolders : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void protectedFolders_data();
    void protectedFolders();
    void deletesASiteRoot();
    void refusesWhatIsNoSiteRoot();
    void linkGoesAsALink();
    void missingFolderIsNothingToDo();

private:
    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    QByteArray m_home;
};

void TestSiteFolders::init()
{
    m_env = std::make_unique<testsupport::WizardTestEnv>();
    m_home = qgetenv("HOME");
    qputenv("HOME",
            (platform::Paths::driveRoot() + QStringLiteral("/Users/wfmtest")).toLocal8Bit());
}

void TestSiteFolders::cleanup()
{
    qputenv("HOME", m_home);
    m_env.reset();
}

void TestSiteFolders::protectedFolders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("reason");
    QTest::newRow("root") << "/"
                          << ""
                          << "it is a top-level folder";
    QTest::newRow("top level") << "/usr"
                               << ""
                               << "it is a top-level folder";
    QTest::newRow("home") << "{home}"
                          << ""
                          << "it holds the home folder";
    QTest::newRow("above home") << "{home}/.."
                                << ""
                                << "it holds the home folder";
    QTest::newRow("websites") << "{sites}"
                              << ""
                              << "it holds the websites folder";
    QTest::newRow("stack") << "{stack}"
                           << ""
                           << "it holds the stack folder";
    QTest::newRow("another site") << "{sites}/group"
                                  << ""
                                  << "it holds the website b.test";
    QTest::newRow("its own site") << "{sites}/group/b.test"
                                  << "b.test"
                                  << "";
    QTest::newRow("a site root") << "{sites}/a.test"
                                 << ""
                                 << "";
}

void TestSiteFolders::protectedFolders()
{
    QFETCH(QString, folder);
    QFETCH(QString, own);
    QFETCH(QString, reason);
    const QString sites = m_env->app->Documents;
    m_env->app->Sites["b.test"] = testsupport::WizardTestEnv::record(
        QStringLiteral("b.test"), sites + QStringLiteral("/group/b.test"));
    QVERIFY(QDir().mkpath(sites + QStringLiteral("/group/b.test")));
    folder.replace(QStringLiteral("{home}"), platform::Paths::userHome());
    folder.replace(QStringLiteral("{sites}"), sites);
    folder.replace(QStringLiteral("{stack}"), m_env->app->XAMPPFolder);
    QCOMPARE(SiteFolders::protectedReason(folder, own), reason);
}

void TestSiteFolders::deletesASiteRoot()
{
    const QString root = m_env->app->Documents + QStringLiteral("/a.test");
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/wp-config.php"), "<?php"));
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/wp-content/uploads/x.jpg"), "x"));
    QString why;
    QVERIFY(SiteFolders::deleteSiteRoot(root, QStringLiteral("a.test"), &why));
    QVERIFY(!QFileInfo::exists(root));
}

void TestSiteFolders::refusesWhatIsNoSiteRoot()
{
    // A record pointing at a folder of documents: nothing of it goes.
    const QString folder = m_env->app->Documents + QStringLiteral("/notes");
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/notes.txt"), "mine"));
    QString why;
    QVERIFY(!SiteFolders::deleteSiteRoot(folder, QStringLiteral("a.test"), &why));
    QCOMPARE(why, QStringLiteral("it does not look like a website's root folder"));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/notes.txt")));
    QVERIFY(!SiteFolders::deleteSiteRoot(m_env->app->Documents, QStringLiteral("a.test"), &why));
    QCOMPARE(why, QStringLiteral("it holds the websites folder"));
    // An empty folder left by an earlier failure is no loss.
    const QString empty = m_env->app->Documents + QStringLiteral("/empty.test");
    QVERIFY(QDir().mkpath(empty));
    QVERIFY(SiteFolders::deleteSiteRoot(empty, QStringLiteral("empty.test"), &why));
    QVERIFY(!QFileInfo::exists(empty));
}

void TestSiteFolders::linkGoesAsALink()
{
    const QString target = m_env->app->Documents + QStringLiteral("/real");
    QVERIFY(testsupport::writeFile(target + QStringLiteral("/index.php"), "<?php"));
    const QString link = m_env->app->Documents + QStringLiteral("/linked.test");
    QVERIFY(QFile::link(target, link));
    QString why;
    QVERIFY(SiteFolders::deleteSiteRoot(link, QStringLiteral("linked.test"), &why));
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo::exists(target + QStringLiteral("/index.php")));
}

void TestSiteFolders::missingFolderIsNothingToDo()
{
    QString why;
    QVERIFY(SiteFolders::deleteSiteRoot(m_env->app->Documents + QStringLiteral("/gone.test"),
                                        QStringLiteral("gone.test"), &why));
    QVERIFY(SiteFolders::deleteSiteRoot(QString(), QString(), &why));
}

QTEST_MAIN(TestSiteFolders)
#include "TestSiteFolders.moc"
