// The share page on the real wizard window: finding the addresses on entry, the list and its
// options, and Next, which stores the shares and regenerates the server configuration.
#include "FeatureWizard.h"

#include "support/ScriptedDialogs.h"
#include "wizard/ui/winWait.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QtTest>

using features::Sharing;

namespace {
const QString Refused
    = QStringLiteral("Error - We're sorry, we were unable to determine your external IP address.");
const QString Lan = QStringLiteral("192.168.50.7");
const QString Wan = QStringLiteral("203.0.113.80");
} // namespace

class TestSharing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void entryFindsAddressesOnce();
    void entryLeavesUnknownAddresses();
    void entryListsStoredShares();
    void selectionShowsTheOption_data();
    void selectionShowsTheOption();
    void optionsShareOneSiteAtATime();
    void unknownAddressSharesNothing_data();
    void unknownAddressSharesNothing();
    void nextStoresEveryShare();
    void refusedInstallKeepsTheShares_data();
    void refusedInstallKeepsTheShares();
    void supportFileThatCannotBeWrittenIsSaidOnce();
    void nextWithoutShareReturnsToMenu();
    void backLeavesTheRegistry();

private:
    void enter();
    QStringList shown() const;
    QString checkedOption() const;
    QString shareOf(const QString &site) const;

    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<FeatureDrive> m_drive;
    std::unique_ptr<FeatureWizard> m_w;
    int m_listings = 0;
    QString m_listing;
};

void TestSharing::init()
{
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_drive = std::make_unique<FeatureDrive>();
    m_drive->addSite(QStringLiteral("blog.test"));
    m_drive->addSite(QStringLiteral("shop.test"), OrderedJson { { "share", Wan.toStdString() } });
    m_drive->addSite(QStringLiteral("wiki.test"), OrderedJson { { "share", "my-box.lan" } });
    m_drive->addSite(QStringLiteral("old.test"), OrderedJson { { "share", "10.99.0.1" } });
    // No address service answers here: a port nothing listens on.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    m_drive->app->jPreferences[Sharing::AddressServiceHostKey] = closed.toStdString();
    m_listing = QStringLiteral("Windows IP Configuration\r\n\r\nEthernet adapter E:\r\n   IPv4 "
                               "Address. . . . : ")
        + Lan + QStringLiteral("\r\n   Default Gateway . . . : 192.168.50.1\r\n");
    m_listings = 0;
    Sharing::setIpconfigSource([this] {
        ++m_listings;
        return m_listing;
    });
    m_w = std::make_unique<FeatureWizard>();
    m_w->open();
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
}

void TestSharing::cleanup()
{
    Sharing::setIpconfigSource(nullptr);
    m_w.reset();
    m_drive.reset();
    m_dialogs.reset();
}

void TestSharing::enter()
{
    m_w->ppWiz()->setValue(16);
    m_w->ppWiz()->setValue(23);
}

QStringList TestSharing::shown() const
{
    QStringList out;
    ui::ListBox *list = m_w->listShareSites();
    for (int r = 0; r < list->rowCount(); ++r)
        out << list->cell(r, 0) + QLatin1Char('=') + list->cell(r, 1);
    return out;
}

QString TestSharing::checkedOption() const
{
    for (QRadioButton *b : { m_w->optNoShare(), m_w->optWAN(), m_w->optLAN() }) {
        if (b->isChecked())
            return b->objectName();
    }
    return QString();
}

QString TestSharing::shareOf(const QString &site) const
{
    const OrderedJson &record = m_drive->app->Sites[site.toStdString()];
    return record.contains("share") ? QString::fromStdString(record["share"].get<std::string>())
                                    : QStringLiteral("<no key>");
}

void TestSharing::entryFindsAddressesOnce()
{
    m_w->sWANIP = Wan; // known already: not asked for
    enter();
    QCOMPARE(m_w->sLANIP, Lan);
    QCOMPARE(m_listings, 1);
    QVERIFY(m_dialogs->entries().isEmpty());
    // The wait window has gone again.
    QTRY_VERIFY(!ui::winWait::instance()->isVisible());

    // Once both are known, neither is looked up again, whatever the listing now says.
    m_listing = QStringLiteral("Default Gateway . . : 1.1.1.1\r\nIPv4 Address. . : 10.0.0.9\r\n");
    enter();
    QCOMPARE(m_listings, 1);
    QVERIFY(m_dialogs->entries().isEmpty()); // the service (which does not answer) not asked
    QCOMPARE(m_w->sLANIP, Lan);
    QCOMPARE(m_w->sWANIP, Wan);
}

void TestSharing::entryLeavesUnknownAddresses()
{
    // A listing without a gateway line and a service that does not answer: both stay unknown,
    // only the external one says so, and both are tried again on the next entry.
    m_listing = QStringLiteral("Ethernet adapter E:\r\n   IPv4 Address. . : 10.1.1.1\r\n");
    enter();
    QCOMPARE(m_w->sLANIP, QString());
    QCOMPARE(m_w->sWANIP, QString());
    QCOMPARE(m_dialogs->messages(), QStringList({ Refused }));
    QCOMPARE(m_dialogs->entries().first().icon, platform::Dialogs::Icon::Stop);
    QCOMPARE(shown().size(), 4);

    m_listing = QStringLiteral("E:\r\n   IPv4 Address. . : not-an-address\r\n   Default Gateway "
                               ". . : 10.1.1.254\r\n");
    enter();
    QCOMPARE(m_listings, 2);
    QCOMPARE(m_w->sLANIP, QString());
    QCOMPARE(m_dialogs->messages().size(), 2);

    // An address-service host that is no host name is not asked at all.
    m_drive->app->jPreferences[Sharing::AddressServiceHostKey] = "evil.test/x?";
    enter();
    QCOMPARE(m_dialogs->messages().size(), 3);
    QCOMPARE(m_w->sWANIP, QString());
}

void TestSharing::entryListsStoredShares()
{
    m_w->sWANIP = Wan;
    m_w->optLAN()->setChecked(true);
    enter();
    QCOMPARE(shown(),
             QStringList({ "blog.test=", "shop.test=http://" + Wan, "wiki.test=my-box.lan",
                           "old.test=http://10.99.0.1" }));
    QCOMPARE(m_w->listShareSites()->headings(), QStringList({ "Site Name", "Share As" }));
    QCOMPARE(m_w->listShareSites()->columnWidths(), QStringLiteral("35%,65%"));
    QCOMPARE(m_w->listShareSites()->listIndex(), -1);
    QCOMPARE(checkedOption(), QStringLiteral("optNoShare"));
    QVERIFY(m_w->pbShareSitesAction()->isEnabled());
}

void TestSharing::selectionShowsTheOption_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("lan");
    QTest::addColumn<QString>("option");
    QTest::newRow("not shared") << 0 << Lan << "optNoShare";
    QTest::newRow("external address") << 1 << Lan << "optWAN";
    QTest::newRow("a host name") << 2 << Lan << "optNoShare";
    QTest::newRow("an address this computer no longer has") << 3 << Lan << "optNoShare";
    QTest::newRow("LAN address") << 3 << "10.99.0.1"
                                 << "optLAN";
    QTest::newRow("both addresses the same") << 1 << Wan << "optWAN";
}

void TestSharing::selectionShowsTheOption()
{
    QFETCH(int, row);
    QFETCH(QString, lan);
    m_w->sWANIP = Wan;
    m_w->sLANIP = lan;
    enter();
    const QStringList before = shown();
    clickRow(m_w->listShareSites(), row);
    QTEST(checkedOption(), "option");
    // Showing the option changes no row.
    QCOMPARE(shown(), before);
    QVERIFY(m_w->pbShareSitesAction()->isEnabled());
}

void TestSharing::optionsShareOneSiteAtATime()
{
    m_w->sWANIP = Wan;
    m_w->sLANIP = Lan;
    enter();
    // Without a selected row an option changes nothing.
    QTest::mouseClick(m_w->optLAN(), Qt::LeftButton);
    QCOMPARE(shown()[0], QStringLiteral("blog.test="));

    clickRow(m_w->listShareSites(), 0);
    QTest::mouseClick(m_w->optLAN(), Qt::LeftButton);
    // The other rows holding an address lose it; a host name is no address and stays.
    QCOMPARE(shown(),
             QStringList(
                 { "blog.test=http://" + Lan, "shop.test=", "wiki.test=my-box.lan", "old.test=" }));
    // Not without a word: the page names the sites that lose their share.
    const QString dropped = m_w->lblShareSites()->text();
    QVERIFY2(dropped.contains(QStringLiteral("shop.test and old.test will no longer be shared: "
                                             "one site is shared at a time.")),
             qPrintable(dropped));
    clickRow(m_w->listShareSites(), 2);
    QCOMPARE(checkedOption(), QStringLiteral("optNoShare"));
    QTest::mouseClick(m_w->optWAN(), Qt::LeftButton);
    QCOMPARE(shown(),
             QStringList({ "blog.test=", "shop.test=", "wiki.test=http://" + Wan, "old.test=" }));
    QTest::mouseClick(m_w->optNoShare(), Qt::LeftButton);
    QCOMPARE(shown()[2], QStringLiteral("wiki.test="));
    QVERIFY(m_dialogs->entries().isEmpty());
}

void TestSharing::unknownAddressSharesNothing_data()
{
    QTest::addColumn<bool>("wanKnown");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("reason");
    QTest::newRow("external address not found")
        << false << "optWAN"
        << "\"External IP\" cannot be chosen: the external IP address could not be found.";
    QTest::newRow("local address not found")
        << true << "optLAN"
        << "\"Local Area Network\" cannot be chosen: this computer's address on the local "
           "network could not be found.";
}

void TestSharing::unknownAddressSharesNothing()
{
    QFETCH(bool, wanKnown);
    QFETCH(QString, option);
    QFETCH(QString, reason);
    if (wanKnown) {
        m_listing.clear(); // LAN address unknown
        m_w->sWANIP = Wan;
    }
    m_drive->app->Sites["wiki.test"]["share"] = "";
    enter();
    QRadioButton *unknown = option == QLatin1String("optWAN") ? m_w->optWAN() : m_w->optLAN();
    QRadioButton *known = option == QLatin1String("optWAN") ? m_w->optLAN() : m_w->optWAN();
    // The option waits for its address, and the page says why.
    QVERIFY(!unknown->isEnabled());
    QVERIFY(known->isEnabled());
    QVERIFY2(m_w->lblShareSites()->text().contains(reason),
             qPrintable(m_w->lblShareSites()->text()));
    QCOMPARE(unknown->toolTip(), reason);

    // Choosing it shares nothing and takes no other site's share.
    clickRow(m_w->listShareSites(), 0);
    QTest::mouseClick(unknown, Qt::LeftButton);
    unknown->click();
    QCOMPARE(shown(),
             QStringList({ "blog.test=", "shop.test=http://" + Wan,
                           "wiki.test=", "old.test=http://10.99.0.1" }));
    QCOMPARE(checkedOption(), QStringLiteral("optNoShare"));
    QTest::mouseClick(m_w->pbShareSitesAction(), Qt::LeftButton);
    QCOMPARE(shareOf(QStringLiteral("blog.test")), QString());
    QCOMPARE(shareOf(QStringLiteral("shop.test")), Wan);
    QCOMPARE(shareOf(QStringLiteral("old.test")), QStringLiteral("10.99.0.1"));

    // Once the address is known the option is offered again, without the reason.
    m_w->sWANIP = Wan;
    m_w->sLANIP = Lan;
    enter();
    QVERIFY(unknown->isEnabled());
    QVERIFY(!m_w->lblShareSites()->text().contains(reason));
}

void TestSharing::nextStoresEveryShare()
{
    m_drive->app->Sites["wiki.test"]["share"] = "bad host\nInclude /etc/passwd";
    m_w->sWANIP = Wan;
    m_w->sLANIP = Lan;
    enter();
    clickRow(m_w->listShareSites(), 0);
    QTest::mouseClick(m_w->optLAN(), Qt::LeftButton);
    m_w->pagesEntered.clear();
    QTest::mouseClick(m_w->pbShareSitesAction(), Qt::LeftButton);

    // Every row is stored, "" included; an IPv4 address without "http://"; a stored value that
    // is no address or host name is not kept.
    QCOMPARE(shareOf(QStringLiteral("blog.test")), Lan);
    QCOMPARE(shareOf(QStringLiteral("shop.test")), QString());
    QCOMPARE(shareOf(QStringLiteral("wiki.test")), QString());
    QCOMPARE(shareOf(QStringLiteral("old.test")), QString());
    QCOMPARE(m_w->lblShare()->text(), QStringLiteral("http://") + Lan);
    QCOMPARE(m_w->updateNext, 25);
    QCOMPARE(m_drive->app->last_ui_event.dump(), std::string(R"({"action":"shares_edited"})"));
    QCOMPARE(m_w->pagesEntered, QStringList({ "7" }));

    const OrderedJson saved = m_drive->savedPrefs();
    QCOMPARE(QString::fromStdString(saved["sites"]["blog.test"]["share"].get<std::string>()), Lan);
    QCOMPARE(saved["sites"]["shop.test"]["share"].get<std::string>(), std::string());
    // The share is a ServerAlias right after the ServerName of both virtual hosts, and gets no
    // hosts-file line.
    const QStringList vhosts = m_drive->generated(QStringLiteral("httpd-vhosts.conf"));
    const qsizetype at = vhosts.indexOf(QStringLiteral("ServerName blog.test"));
    QCOMPARE(vhosts.value(at + 1), QStringLiteral("ServerAlias ") + Lan);
    QCOMPARE(vhosts.count(QStringLiteral("ServerAlias ") + Lan), 2);
    QCOMPARE(vhosts.filter(QStringLiteral("ServerAlias")).size(), 2);
    QVERIFY(!m_drive->generated(QStringLiteral("hosts")).join('\n').contains(Lan));
    // The PHP settings were written for the server files to install.
    QVERIFY(QFileInfo::exists(m_drive->app->tempFolder() + QStringLiteral("/prepend.php")));
}

void TestSharing::refusedInstallKeepsTheShares_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the helper's own rule")
        << QStringLiteral("Refused: the virtual hosts may not hold line 3.\n")
        << QStringLiteral("the virtual hosts may not hold line 3");
    // Apache's reason runs over two lines; the reload after the files went back answers too.
    const QString step
        = QStringLiteral("xcopy /ceiqy c:\\ProgramData\\.wrenfieldmoor\\temp\\httpd-vhosts.conf "
                         "c:\\xampplite\\apache\\conf\\extra\\httpd-vhosts.conf");
    const QString apache = QStringLiteral(
        "Apache does not accept the new virtual hosts, the old ones are kept (AH00526: Syntax "
        "error on line 2 of /c/xampplite/apache/conf/extra/httpd-vhosts.conf:\nInvalid command "
        "'NoSuchDirective', perhaps misspelled or defined by a module not included in the "
        "server configuration)");
    QTest::newRow("Apache's reason on two lines")
        << QStringLiteral("Refused: %1 (in \"%2\").\nApache reloaded.\n").arg(apache, step)
        << QString(apache).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

void TestSharing::refusedInstallKeepsTheShares()
{
    // A share the helper did not install is no share: the registry keeps the old ones, the page
    // stays for another choice, and one box says why, with the whole reason.
    QFETCH(QString, reply);
    QFETCH(QString, reason);
    m_drive->helper->reply = reply;
    m_w->sWANIP = Wan;
    m_w->sLANIP = Lan;
    enter();
    clickRow(m_w->listShareSites(), 0);
    QTest::mouseClick(m_w->optLAN(), Qt::LeftButton);
    m_w->pagesEntered.clear();
    QTest::mouseClick(m_w->pbShareSitesAction(), Qt::LeftButton);
    QCOMPARE(shareOf(QStringLiteral("blog.test")), QStringLiteral("<no key>"));
    QCOMPARE(shareOf(QStringLiteral("shop.test")), Wan);
    QVERIFY(!m_drive->savedPrefs()["sites"]["blog.test"].contains("share"));
    QCOMPARE(m_w->updateNext, 2);
    QVERIFY(m_drive->app->last_ui_event.is_null());
    QVERIFY(m_w->pagesEntered.isEmpty());
    QCOMPARE(m_dialogs->messages(),
             QStringList { QStringLiteral("Error - The web server configuration was not "
                                          "installed: ")
                           + reason + QLatin1Char('.') });
}

void TestSharing::supportFileThatCannotBeWrittenIsSaidOnce()
{
    // The share-support file cannot be made in the data folder's temp (a folder of that name
    // that cannot be removed stands there): one box says so, the prepend copy is written all the
    // same, and nothing is installed without it, so the shares stay as they were.
    const QString temp = m_drive->app->tempFolder();
    QVERIFY(testsupport::writeFile(temp + QStringLiteral("/shares_support.php/keep"), "x"));
    QFile::remove(temp + QStringLiteral("/prepend.php"));
    m_w->sWANIP = Wan;
    m_w->sLANIP = Lan;
    enter();
    clickRow(m_w->listShareSites(), 0);
    QTest::mouseClick(m_w->optLAN(), Qt::LeftButton);
    m_drive->helper->commands.clear();
    m_w->pagesEntered.clear();
    QTest::mouseClick(m_w->pbShareSitesAction(), Qt::LeftButton);
    QCOMPARE(m_dialogs->messages(),
             QStringList { QStringLiteral("Error - Unable to update shares_support.php") });
    const QString prepend
        = QString::fromUtf8(testsupport::readFile(temp + QStringLiteral("/prepend.php")));
    QVERIFY2(prepend.contains(QLatin1String("<?php require_once('qj_runtime.php'); ?>")),
             qPrintable(prepend));
    QVERIFY(m_drive->helper->commands.isEmpty());
    QCOMPARE(shareOf(QStringLiteral("blog.test")), QStringLiteral("<no key>"));
    QVERIFY(m_w->pagesEntered.isEmpty());
}

void TestSharing::nextWithoutShareReturnsToMenu()
{
    m_drive->app->Sites["shop.test"]["share"] = "";
    m_drive->app->Sites["old.test"]["share"] = "";
    m_drive->app->Sites["wiki.test"].erase("share");
    m_w->sWANIP = Wan;
    m_w->sLANIP = Lan;
    m_w->lblShare()->setText(QStringLiteral("http://"));
    enter();
    // Next with no selected row stores the rows as listed.
    QTest::mouseClick(m_w->pbShareSitesAction(), Qt::LeftButton);
    for (const char *site : { "blog.test", "shop.test", "wiki.test", "old.test" })
        QCOMPARE(shareOf(QString::fromLatin1(site)), QString());
    QCOMPARE(m_w->updateNext, 2);
    QCOMPARE(m_w->lblShare()->text(), QStringLiteral("http://"));
    QCOMPARE(m_w->ppWiz()->value(), 7);
}

void TestSharing::backLeavesTheRegistry()
{
    m_w->sWANIP = Wan;
    m_w->sLANIP = Lan;
    enter();
    clickRow(m_w->listShareSites(), 0);
    QTest::mouseClick(m_w->optLAN(), Qt::LeftButton);
    // Leaving the page some other way than Next stores nothing; the next entry lists the
    // registry again.
    enter();
    QCOMPARE(shown(),
             QStringList({ "blog.test=", "shop.test=http://" + Wan, "wiki.test=my-box.lan",
                           "old.test=http://10.99.0.1" }));
    QCOMPARE(shareOf(QStringLiteral("blog.test")), QStringLiteral("<no key>"));
    QVERIFY(!QFileInfo::exists(App::prefsFile()));
    // Emptying the list dropped its selection, and Next follows the selection.
    QVERIFY(!m_w->pbShareSitesAction()->isEnabled());
}

QTEST_MAIN(TestSharing)
#include "TestSharing.moc"
