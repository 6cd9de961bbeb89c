/*
 * Table-driven tests of ServerDetails covering two things: versionAccepted on plug-in version
 * strings, and fromReply on XML-RPC dictionaries. The dictionaries are built by complete(), which
 * holds every required member, and each test then adds, replaces or drops members. Each row names
 * the input and the exact field value expected, including how MAX_UPLOAD is defaulted, capped and
 * truncated. The tests also show how the document root is trimmed and how missing required members
 * are listed.
 */
#include "deploy/ServerDetails.h"
#include "xmlrpc/Dictionary.h"
#include "xmlrpc/Value.h"

#include <QtTest>

// Needed so XMLRPC::Value can serve as a QTest data column in uploadBudget_data.
Q_DECLARE_METATYPE(XMLRPC::Value)

using deploy::ServerDetails;

// The reading of the qj_get_server_details reply: which plug-in versions pass, the upload
// budget, the document root and the members a reply may leave out.
class TestServerDetails : public QObject
{
    Q_OBJECT

private slots:
    void versions_data();
    void versions();
    void uploadBudget_data();
    void uploadBudget();
    void fullReply();
    void missingMembers();
};

namespace {

XMLRPC::Dictionary reply(const QList<std::pair<QString, XMLRPC::Value>> &members)
{
    XMLRPC::Dictionary d;
    for (const auto &[name, value] : members)
        d.setValue(XMLRPC::Value(name), value);
    return d;
}

// MAX_UPLOAD and FS_METHOD are left out: they are optional, and missingMembers shows they are
// never reported. The doubled trailing slash and the quotes in the password exercise trimming and
// verbatim copying.
XMLRPC::Dictionary complete()
{
    return reply({ { "QJ_VERSION", "1.2.0" },
                   { "DB_HOST", "localhost:3307" },
                   { "DB_NAME", "live_db" },
                   { "DB_PASSWORD", "p'w\"d" },
                   { "DB_USER", "live_user" },
                   { "DOCUMENT_ROOT", "/srv/www/live//" },
                   { "session_id", "abc123" } });
}

} // namespace

void TestServerDetails::versions_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("accepted");
    // The rows fix the threshold at 1.2, compared part by part as numbers: 1.10.0 passes although
    // it sorts below 1.2 as text. A missing third part still passes, while "1" alone fails.
    QTest::newRow("1.2.0") << "1.2.0" << true;
    QTest::newRow("1.3.7") << "1.3.7" << true;
    QTest::newRow("1.9.9") << "1.9.9" << true;
    QTest::newRow("2.0.1") << "2.0.1" << true;
    QTest::newRow("two parts 1.2") << "1.2" << true;
    QTest::newRow("1.10.0 is newer than 1.2") << "1.10.0" << true;
    QTest::newRow("leading blank") << " 1.2.0" << true;
    QTest::newRow("1.1.9") << "1.1.9" << false;
    QTest::newRow("1") << "1" << false;
    QTest::newRow("0.9") << "0.9" << false;
    QTest::newRow("no number") << "beta" << false;
    QTest::newRow("empty") << "" << false;
}

void TestServerDetails::versions()
{
    QFETCH(QString, version);
    QFETCH(bool, accepted);
    QCOMPARE(ServerDetails::versionAccepted(version), accepted);
}

void TestServerDetails::uploadBudget_data()
{
    // A nil value marks rows where MAX_UPLOAD is left out of the reply.
    QTest::addColumn<XMLRPC::Value>("member"); // nil: absent
    QTest::addColumn<qint64>("budget");
    // 16384 is the default used when the member is absent.
    QTest::newRow("absent") << XMLRPC::Value() << qint64(16384);
    QTest::newRow("number as a double") << XMLRPC::Value(524288.0) << qint64(524288);
    QTest::newRow("fraction cut") << XMLRPC::Value(QStringLiteral("1500.7")) << qint64(1500);
    // 4194304 exceeds the cap, so the budget is clamped to 1250000.
    QTest::newRow("above the cap") << XMLRPC::Value(4194304.0) << qint64(1250000);
    // Text that is not a number gives 0, not the absent default.
    QTest::newRow("text that is no number") << XMLRPC::Value(QStringLiteral("big")) << qint64(0);
    QTest::newRow("small kept") << XMLRPC::Value(QStringLiteral("512")) << qint64(512);
}

void TestServerDetails::uploadBudget()
{
    QFETCH(XMLRPC::Value, member);
    QFETCH(qint64, budget);
    XMLRPC::Dictionary d = complete();
    // Only non-nil rows add the member, so the "absent" row tests the default.
    if (!member.isNil())
        d.setValue(XMLRPC::Value(QStringLiteral("MAX_UPLOAD")), member);
    QCOMPARE(ServerDetails::fromReply(d).maxUpload, budget);
}

void TestServerDetails::fullReply()
{
    XMLRPC::Dictionary d = complete();
    // The capitalised "Direct" still counts as direct, so FS_METHOD is compared without regard to
    // case.
    d.setValue(XMLRPC::Value(QStringLiteral("FS_METHOD")), XMLRPC::Value(QStringLiteral("Direct")));
    // An unknown member is ignored rather than treated as an error.
    d.setValue(XMLRPC::Value(QStringLiteral("unknown")), XMLRPC::Value(1.0));
    const ServerDetails s = ServerDetails::fromReply(d);
    QVERIFY(s.missing.isEmpty());
    QCOMPARE(s.version, QStringLiteral("1.2.0"));
    QCOMPARE(s.dbHost, QStringLiteral("localhost:3307"));
    QCOMPARE(s.dbName, QStringLiteral("live_db"));
    QCOMPARE(s.dbPassword, QStringLiteral("p'w\"d"));
    QCOMPARE(s.dbUser, QStringLiteral("live_user"));
    // One trailing separator goes, a second stays.
    QCOMPARE(s.documentRoot, QStringLiteral("/srv/www/live/"));
    QCOMPARE(s.sessionId, QStringLiteral("abc123"));
    QVERIFY(s.directFileSystem());

    // Without FS_METHOD the server does not allow direct deployment.
    QVERIFY(!ServerDetails::fromReply(complete()).directFileSystem());
    // A number member is read as its decimal text.
    d.setValue(XMLRPC::Value(QStringLiteral("DB_NAME")), XMLRPC::Value(42.0));
    // The number 42.0 becomes "42", with no fractional part.
    QCOMPARE(ServerDetails::fromReply(d).dbName, QStringLiteral("42"));
}

void TestServerDetails::missingMembers()
{
    const ServerDetails s
        = ServerDetails::fromReply(reply({ { "QJ_VERSION", "1.2.0" }, { "DB_NAME", "x" } }));
    // Missing members are listed in this fixed order; the two supplied members, QJ_VERSION and
    // DB_NAME, are absent from the list.
    QCOMPARE(s.missing,
             QStringList({ "DB_HOST", "DB_PASSWORD", "DB_USER", "DOCUMENT_ROOT", "session_id" }));
}

QTEST_GUILESS_MAIN(TestServerDetails)
#include "TestServerDetails.moc"
