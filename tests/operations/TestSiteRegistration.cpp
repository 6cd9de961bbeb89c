// The site record and the action notice that end the create, copy, move and import.
#include "operations/ProgressPage.h"
#include "operations/SiteRegistration.h"
#include "server/ElevatedChannel.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "wizard/ui/winWizard.h"

#include <QtTest>

using operations::SiteRegistration;

class TestSiteRegistration : public QObject
{
    Q_OBJECT

private slots:
    void recordKeysInOrder_data();
    void recordKeysInOrder();
    void registrationReplacesWholeAndSaves();
    void noticeReplacesTheLastEventAndReloads();
};

void TestSiteRegistration::recordKeysInOrder_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("sitePath");
    QTest::newRow("plain") << "/s/blog.test"
                           << "/s/blog.test";
    QTest::newRow("typed with separator") << "/s/blog.test/"
                                          << "/s/blog.test";
}

void TestSiteRegistration::recordKeysInOrder()
{
    QFETCH(QString, root);
    QFETCH(QString, sitePath);
    const OrderedJson r
        = SiteRegistration::siteRecord(QStringLiteral("blog.test"), root, QStringLiteral("wp_ab12"),
                                       QStringLiteral("wp_ab12"), QStringLiteral("secret"));
    QCOMPARE(QString::fromStdString(r.dump()),
             QStringLiteral("{\"siteName\":\"blog.test\",\"sitePath\":\"") + sitePath
                 + QStringLiteral("\",\"ipAddress\":\"127.0.0.1\",\"dbName\":\"wp_ab12\","
                                  "\"dbUser\":\"wp_ab12\",\"dbPass\":\"secret\"}"));
}

void TestSiteRegistration::registrationReplacesWholeAndSaves()
{
    testsupport::WizardTestEnv env;
    testsupport::ScriptedDialogs dialogs;
    ElevatedChannel::setPollLimit(1);
    OrderedJson old
        = testsupport::WizardTestEnv::record(QStringLiteral("blog.test"), QStringLiteral("/old"));
    old["share"] = "192.168.1.2";
    old["aliases"] = OrderedJson::array({ "www.blog.test" });
    env.app->Sites["first.test"] = testsupport::WizardTestEnv::record(QStringLiteral("first.test"),
                                                                      QStringLiteral("/first"));
    env.app->Sites["blog.test"] = old;

    const QString root = env.app->Documents + QStringLiteral("/new/blog.test");
    QVERIFY(QDir().mkpath(root));
    QVERIFY(testsupport::writeFile(
        env.app->XAMPPFolder + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf"),
        "### Begin Wrenfieldmoor - do not edit this and proceeding lines ###\n"
        "### End Wrenfieldmoor - do not edit this and preceeding lines ###\n"));

    // No helper answers here: an install is not done, and the registry keeps the old record.
    QVERIFY(!SiteRegistration::registerSite(QStringLiteral("blog.test"), root + QLatin1Char('/'),
                                            QStringLiteral("wp_x"), QStringLiteral("wp_x"),
                                            QStringLiteral("pw")));
    QVERIFY(env.app->Sites["blog.test"] == old);
    QVERIFY(!testsupport::readFile(App::prefsFile()).contains(root.toUtf8()));

    // A road that installs once itself registers first.
    QVERIFY(SiteRegistration::registerSite(QStringLiteral("blog.test"), root + QLatin1Char('/'),
                                           QStringLiteral("wp_x"), QStringLiteral("wp_x"),
                                           QStringLiteral("pw"), false));
    env.app->UpdateServer();
    const OrderedJson &r = env.app->Sites["blog.test"];
    QVERIFY(!r.contains("share"));
    QVERIFY(!r.contains("aliases"));
    QCOMPARE(QString::fromStdString(r["sitePath"].get<std::string>()), root);
    QCOMPARE(env.app->Sites.begin().key(), std::string("first.test"));
    // The server configuration names the new root, and the preferences hold it.
    const QByteArray vhosts
        = testsupport::readFile(env.app->tempFolder() + QStringLiteral("/httpd-vhosts.conf"));
    QVERIFY2(vhosts.contains(root.toUtf8()), vhosts.constData());
    QVERIFY(testsupport::readFile(App::prefsFile()).contains(root.toUtf8()));
}

void TestSiteRegistration::noticeReplacesTheLastEventAndReloads()
{
    testsupport::WizardTestEnv env;
    testsupport::FakeXAMPP *xampp = env.installFakeXAMPP();
    env.app->last_ui_event = OrderedJson { { "action", "shares_edited" } };
    ui::winWizard w;
    operations::ProgressPage progress(w, 14);
    QVERIFY(SiteRegistration::actionNotice(
        progress, QStringLiteral("site_copied"),
        { QStringLiteral("blog"), QStringLiteral("blog-copy.test") }));
    QCOMPARE(QString::fromStdString(env.app->last_ui_event.dump()),
             QStringLiteral("{\"action\":\"site_copied\",\"info\":[\"blog\",\"blog-copy.test\"]}"));
    QCOMPARE(xampp->reloads, 1);
    QCOMPARE(
        QString::fromStdString(
            SiteRegistration::runtimeAction(QStringLiteral("start_services"), {}, false).dump()),
        QStringLiteral("{\"action\":\"start_services\"}"));
}

QTEST_MAIN(TestSiteRegistration)
#include "TestSiteRegistration.moc"
