/*
 * Checks how App routes a client's replies and errors to registered receivers by identifier, using
 * two RecordingReceivers registered per test under "InputCredentials" and "WPDeploy". Each test
 * calls XMLRPC_Client_ResponseReceived and XMLRPC_Client_Error directly with an identifier and
 * reads which receiver recorded the line. Further tests cover the value an error call returns,
 * receivers supplied by an accessor, an unregistered or null receiver, and exceptions a receiver
 * throws.
 */
#include "RecordingReceiver.h"

#include "app/App.h"

#include <QtTest>

#include <memory>
#include <stdexcept>

// App hands each client's notices to the owner its identifier names: the credentials dialog
// for "InputCredentials" in any letter case, the deploy control for everything else.
class TestXmlRpcRouting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void routesByIdentifier_data();
    void routesByIdentifier();
    void errorAnswerPassesThrough();
    void accessorIsAskedAtEachNotice();
    void withoutReceiver();
    void receiverExceptionsAreNotSwallowed();

private:
    std::unique_ptr<App> m_app;
    RecordingReceiver m_credentials;
    RecordingReceiver m_deploy;
};

// Both receivers are registered anew for every test; cleanup removes them so a test that
// re-registers an identifier cannot leak into the next.
void TestXmlRpcRouting::init()
{
    m_app = std::make_unique<App>();
    m_credentials.clear();
    m_deploy.clear();
    App::registerReplyReceiver(QStringLiteral("InputCredentials"), &m_credentials);
    App::registerReplyReceiver(QStringLiteral("WPDeploy"), &m_deploy);
}

void TestXmlRpcRouting::cleanup()
{
    App::unregisterReplyReceiver(QStringLiteral("InputCredentials"));
    App::unregisterReplyReceiver(QStringLiteral("WPDeploy"));
    m_app.reset();
}

void TestXmlRpcRouting::routesByIdentifier_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("toCredentials");
    QTest::newRow("credentials") << "InputCredentials" << true;
    QTest::newRow("credentials in other case") << "inputCREDENTIALS" << true;
    QTest::newRow("deploy") << "WPDeploy" << false;
    // "0", a client's ID before one is set, goes to the deploy receiver, as does a name that
    // merely starts with "InputCredentials".
    QTest::newRow("identifier not yet set") << "0" << false;
    QTest::newRow("any other") << "InputCredentials2" << false;
}

void TestXmlRpcRouting::routesByIdentifier()
{
    QFETCH(QString, id);
    QFETCH(bool, toCredentials);
    m_app->XMLRPC_Client_ResponseReceived(id, QStringLiteral("demo.sayHello"),
                                          XMLRPC::Value(QStringLiteral("Hello!")));
    QCOMPARE(m_app->XMLRPC_Client_Error(id, 502, QStringLiteral("text")), false);
    // Both calls reach the same receiver, which records them in call order: reply first, then
    // error.
    const QStringList expected { QStringLiteral("reply demo.sayHello \"Hello!\""),
                                 QStringLiteral("error 502 text") };
    QCOMPARE(m_credentials.lines, toCredentials ? expected : QStringList());
    QCOMPARE(m_deploy.lines, toCredentials ? QStringList() : expected);
}

void TestXmlRpcRouting::errorAnswerPassesThrough()
{
    // The error call returns the routed receiver's claim: the claiming deploy receiver gives true,
    // while the credentials receiver gives false.
    m_deploy.claim = true;
    QCOMPARE(m_app->XMLRPC_Client_Error(QStringLiteral("WPDeploy"), 1, QString()), true);
    QCOMPARE(m_app->XMLRPC_Client_Error(QStringLiteral("InputCredentials"), 1, QString()), false);
}

// The credentials dialog may be gone by the time its reply comes; its accessor then makes a
// fresh one, which gets the notice.
void TestXmlRpcRouting::accessorIsAskedAtEachNotice()
{
    std::vector<std::unique_ptr<RecordingReceiver>> made;
    // Registering over an existing identifier replaces the receiver with an accessor that is
    // called at each notice, so two notices make two receivers and m_credentials gets nothing.
    App::registerReplyReceiver(QStringLiteral("InputCredentials"),
                               App::ReplyReceiverAccessor([&made]() -> XMLRPCReplyReceiver * {
                                   made.push_back(std::make_unique<RecordingReceiver>());
                                   return made.back().get();
                               }));
    m_app->XMLRPC_Client_Error(QStringLiteral("InputCredentials"), 403, QStringLiteral("no"));
    m_app->XMLRPC_Client_ResponseReceived(QStringLiteral("InputCredentials"), QStringLiteral("m"),
                                          XMLRPC::Value(true));
    QCOMPARE(made.size(), size_t(2));
    QCOMPARE(made[0]->lines, QStringList { "error 403 no" });
    QCOMPARE(made[1]->lines, QStringList { "reply m true" });
    QVERIFY(m_credentials.lines.isEmpty());
}

void TestXmlRpcRouting::withoutReceiver()
{
    // Setting claim shows that the false below comes from there being no receiver, not from a
    // receiver's answer; the reply is dropped silently.
    App::unregisterReplyReceiver(QStringLiteral("wpdeploy")); // identifiers ignore case
    m_deploy.claim = true;
    QCOMPARE(m_app->XMLRPC_Client_Error(QStringLiteral("WPDeploy"), 1, QString()), false);
    m_app->XMLRPC_Client_ResponseReceived(QStringLiteral("WPDeploy"), QStringLiteral("m"),
                                          XMLRPC::Value());
    QVERIFY(m_deploy.lines.isEmpty());
    // An accessor returning nullptr counts as no receiver, so the error call again gives false.
    App::registerReplyReceiver(QStringLiteral("WPDeploy"),
                               App::ReplyReceiverAccessor([] { return nullptr; }));
    QCOMPARE(m_app->XMLRPC_Client_Error(QStringLiteral("WPDeploy"), 1, QString()), false);
}

// The router stays out of the way: the client catches at its own event boundary.
void TestXmlRpcRouting::receiverExceptionsAreNotSwallowed()
{
    // App lets a receiver's exception propagate to the caller instead of catching it.
    m_deploy.onReply = [] { throw std::runtime_error("key not found"); };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             m_app->XMLRPC_Client_ResponseReceived(
                                 QStringLiteral("WPDeploy"), QStringLiteral("m"), XMLRPC::Value()));
    // Cleared so the throwing hook does not stay on m_deploy for later tests.
    m_deploy.onReply = nullptr;
}

QTEST_GUILESS_MAIN(TestXmlRpcRouting)
#include "TestXmlRpcRouting.moc"
