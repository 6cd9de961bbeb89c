/*
 * Checks WPDeploy's transfer rules without a server. compresses decides from a path and a size
 * whether a piece travels zipped. runnerUrl and runnerForm turn an endpoint and a session into the
 * runner page's address and form body. Each test slot reads its rows from the matching _data slot
 * through QFETCH.
 */
#include "deploy/WPDeploy.h"

#include <QtTest>

using deploy::WPDeploy;

// The rules of the transfer that need no server: which pieces travel zipped and where the
// runner page is asked.
class TestDeployProtocol : public QObject
{
    Q_OBJECT

private slots:
    void compresses_data();
    void compresses();
    void runnerUrl_data();
    void runnerUrl();
};

void TestDeployProtocol::compresses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("zipped");
    // The expected cut-off lies between 3072 and 3073 bytes: a file of exactly 3072 bytes goes
    // plain, and one byte more is zipped.
    QTest::newRow("php at the limit") << "/s/index.php" << qint64(3072) << false;
    QTest::newRow("php above it") << "/s/index.php" << qint64(3073) << true;
    // Already compressed kinds stay plain however large they are, and their suffix is matched
    // without regard to case.
    QTest::newRow("JPG in capitals") << "/s/photo.JPG" << qint64(900000) << false;
    QTest::newRow("gz") << "/s/a.tar.gz" << qint64(90000) << false;
    QTest::newRow("7z") << "/s/a.7z" << qint64(90000) << false;
    // The kind comes from the file name alone, so a dot or a compressed-kind suffix in a folder
    // name changes nothing.
    QTest::newRow("no dot in the path") << "/s/LICENSE" << qint64(4000) << true;
    QTest::newRow("dot only in a folder") << "/s.d/LICENSE" << qint64(4000) << true;
    QTest::newRow("jpg as a folder name") << "/s.jpg/LICENSE" << qint64(4000) << true;
    // An empty file is expected to go plain.
    QTest::newRow("empty") << "/s/empty.txt" << qint64(0) << false;
    // A suffix must match a kind in full before zipping is skipped.
    QTest::newRow("partial name of a kind") << "/s/a.pn" << qint64(5000) << true;
}

void TestDeployProtocol::compresses()
{
    QFETCH(QString, path);
    QFETCH(qint64, size);
    QFETCH(bool, zipped);
    QCOMPARE(WPDeploy::compresses(path, size), zipped);
}

void TestDeployProtocol::runnerUrl_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("form");
    // The endpoint's file name is replaced by the runner's path in the same folder, and the host,
    // port and sub-folder are kept.
    QTest::newRow("site root") << "https://live.example/xmlrpc.php"
                               << "ab12"
                               << "https://live.example/qj-deploy/database_runner.php"
                               << QByteArray("session_id=ab12&operation=cleanup");
    QTest::newRow("sub-folder and port")
        << "http://live.example:8080/blog/xmlrpc.php"
        << "ab12"
        << "http://live.example:8080/blog/qj-deploy/database_runner.php"
        << QByteArray("session_id=ab12&operation=cleanup");
    // The scheme is expected back in lower case.
    QTest::newRow("scheme in capitals") << "HTTPS://live.example/xmlrpc.php"
                                        << "x"
                                        << "https://live.example/qj-deploy/database_runner.php"
                                        << QByteArray("session_id=x&operation=cleanup");
    // The session travels in the body only, and its text can add no field of its own.
    QTest::newRow("session encoded")
        << "http://live.example/xmlrpc.php?x=1#f"
        << "a&operation=move_files"
        << "http://live.example/qj-deploy/database_runner.php"
        << QByteArray("session_id=a%26operation%3Dmove_files&operation=cleanup");
}

// runnerUrl must also drop the endpoint's query and fragment, and runnerForm is asked here only
// for the cleanup operation.
void TestDeployProtocol::runnerUrl()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, session);
    QFETCH(QString, url);
    QFETCH(QByteArray, form);
    QCOMPARE(WPDeploy::runnerUrl(endpoint), url);
    QCOMPARE(WPDeploy::runnerForm(session, QStringLiteral("cleanup")), form);
}

// The tests open no window, so they run with a GUI-less application.
QTEST_GUILESS_MAIN(TestDeployProtocol)
#include "TestDeployProtocol.moc"
