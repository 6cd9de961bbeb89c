/*
 * Drives App::ShellElevated through its file channel in the App's temp folder. App writes an
 * encrypted SecureData request named as ten letters or digits plus ".in", carrying exp, cmd and
 * cbid (or quit), and polls for a ".out" reply whose cbid names that request and whose rslt is the
 * answer. QtTest runs the slots in their declared order, and the order matters. The first three
 * slots run with no helper, so requests time out and replies are planted by hand. helperRoundTrip
 * starts the real helper, which stays in m_helper for the later slots until helperQuits asks it to
 * stop.
 */
#include "app/App.h"
#include "platform/Paths.h"
#include "server/ElevatedChannel.h"
#include "server/SecureData.h"
#include "support/HelperChannel.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>
#include <unistd.h>

// App::ShellElevated against the real helper program, in a drive root of its own.
class TestElevatedChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void requestRecordsWithoutHelper();
    void onlyTheRepliesOwnRequestIsTaken();
    void replyWithoutResultIsReported();
    void helperRoundTrip();
    void helperRefusesWhatItMustNotRun();
    void helperRefusesForeignAndStaleRequests();
    void helperQuits();

private:
    QStringList files(const QString &suffix) const;
    void clearTemp();
    QString writeRequest(const QString &command, qint64 exp);

    std::unique_ptr<testsupport::TempDriveRoot> m_root;
    std::unique_ptr<App> m_app;
    std::unique_ptr<testsupport::HelperProcess> m_helper;
    QString m_temp;
};

void TestElevatedChannel::initTestCase()
{
    // Held for the whole run and released last in cleanupTestCase, after the helper and the App.
    m_root = std::make_unique<testsupport::TempDriveRoot>();
    const QString stack = platform::Paths::stackFolder();
    QVERIFY(QDir().mkpath(stack + QStringLiteral("/all")));
    QVERIFY(QDir().mkpath(stack + QStringLiteral("/tmp")));
    // The channel key is written before the App is built and LoadData runs.
    QVERIFY(testsupport::writeChannelKey(stack));
    m_app = std::make_unique<App>();
    QVERIFY(m_app->LoadData());
    // Every request and reply file these tests make or expect lives here; files() and clearTemp()
    // work only on this folder.
    m_temp = m_app->tempFolder();
    // A small poll limit makes calls with no reply end quickly by time-out instead of stalling the
    // slots that run without a helper.
    ElevatedChannel::setPollLimit(3);
}

void TestElevatedChannel::cleanupTestCase()
{
    // Released in reverse order of creation: helper, then App, then drive root.
    m_helper.reset();
    m_app.reset();
    m_root.reset();
}

QStringList TestElevatedChannel::files(const QString &suffix) const
{
    QStringList out;
    // QDir::Hidden also lists dot-files, and the case-insensitive match lets "Leftover12.OUT"
    // count as a ".out" file.
    for (const QString &name : QDir(m_temp).entryList(QDir::Files | QDir::Hidden)) {
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            out << name;
    }
    return out;
}

void TestElevatedChannel::clearTemp()
{
    // Removes files only, leaving any subfolders in place.
    for (const QString &name : QDir(m_temp).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(m_temp + QLatin1Char('/') + name);
}

// Builds a request like App's own, with cbid fixed at 99 and an expiry chosen by the caller, so
// stale requests can be made.
QString TestElevatedChannel::writeRequest(const QString &command, qint64 exp)
{
    SecureData request;
    request.SetData(QStringLiteral("exp"), QString::number(exp));
    request.SetData(QStringLiteral("cmd"), command);
    request.SetData(QStringLiteral("cbid"), QStringLiteral("99"));
    // The name fits the ten-character pattern that requestRecordsWithoutHelper checks on App's own
    // requests.
    const QString path = m_temp + QStringLiteral("/Zz09Zz09Zz.in");
    testsupport::writeFile(path, request.Encrypt().toUtf8());
    return path;
}

void TestElevatedChannel::requestRecordsWithoutHelper()
{
    testsupport::ScriptedDialogs dialogs;
    clearTemp();
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // No helper runs yet, so this call returns an empty string once the poll limit runs out.
    QCOMPARE(m_app->ShellElevated(QStringLiteral("echo one")), QString());
    QElapsedTimer clock;
    clock.start();
    // An empty command plus "TRUE" makes a quit request; it is recorded as lowercase "true".
    QCOMPARE(m_app->ShellElevated(QString(), nullptr, QStringLiteral("TRUE")), QString());
    QVERIFY(clock.elapsed() < 500); // a quit request is not waited for
    QVERIFY(dialogs.messages().isEmpty()); // a time-out is silent

    const QStringList requests = files(QStringLiteral(".in"));
    QCOMPARE(requests.size(), 2);
    for (const QString &name : requests) {
        QVERIFY(
            QRegularExpression(QStringLiteral("^[0-9A-Za-z]{10}\\.in$")).match(name).hasMatch());
        SecureData d;
        d.Decrypt(QString::fromUtf8(testsupport::readFile(m_temp + QLatin1Char('/') + name)));
        QVERIFY(qAbs(d.GetData(QStringLiteral("exp")).toLongLong() - before) <= 10);
        if (d.GetData(QStringLiteral("cmd")) == QLatin1String("echo one")) {
            // Ids 1 and 2 hold because this is the first slot to call ShellElevated on a fresh
            // App, so the counter goes from 1 to 2.
            QCOMPARE(d.GetData(QStringLiteral("cbid")), QStringLiteral("1"));
            QVERIFY(!d.jsonData.contains("quit"));
            // Exactly exp, cmd and cbid, with no quit key.
            QCOMPARE(int(d.jsonData.size()), 3);
        } else {
            QCOMPARE(d.GetData(QStringLiteral("cmd")), QString());
            QCOMPARE(d.GetData(QStringLiteral("cbid")), QStringLiteral("2"));
            QCOMPARE(d.GetData(QStringLiteral("quit")), QStringLiteral("true"));
        }
    }
    clearTemp();
}

void TestElevatedChannel::onlyTheRepliesOwnRequestIsTaken()
{
    // A late reply to an earlier request, or one without a request's name, is not the answer of
    // the request under way: it is dropped and the channel waits on.
    testsupport::ScriptedDialogs dialogs;
    clearTemp();
    // A null cbid leaves the key out altogether, which gives a nameless reply.
    auto reply = [](const QString &result, const QString &cbid) {
        SecureData r;
        r.SetData(QStringLiteral("rslt"), result);
        if (!cbid.isNull())
            r.SetData(QStringLiteral("cbid"), cbid);
        return r.Encrypt().toUtf8();
    };
    // The id the next call will use: after the two calls of the first slot it is "3".
    const QString mine = QString::number(m_app->elevatedRequestCounter + 1);
    // An empty reply file must still exist afterwards; only the two non-matching replies are
    // expected to be consumed.
    QVERIFY(testsupport::writeFile(m_temp + QStringLiteral("/empty.out"), QByteArray()));
    QVERIFY(testsupport::writeFile(m_temp + QStringLiteral("/Leftover12.OUT"),
                                   reply(QStringLiteral("from before"), QStringLiteral("7"))));
    QVERIFY(testsupport::writeFile(m_temp + QStringLiteral("/Nameless12.out"),
                                   reply(QStringLiteral("from nobody"), QString())));
    // Preset to true so the check below proves that ShellElevated cleared it.
    bool answered = true;
    QCOMPARE(m_app->ShellElevated(QStringLiteral("echo two"), nullptr, QString(), &answered),
             QString());
    QVERIFY(!answered);
    QVERIFY(!QFile::exists(m_temp + QStringLiteral("/Leftover12.OUT")));
    QVERIFY(!QFile::exists(m_temp + QStringLiteral("/Nameless12.out")));
    QVERIFY(QFile::exists(m_temp + QStringLiteral("/empty.out")));

    // Beside a late one, the reply that names the request is taken.
    const QString next = QString::number(m_app->elevatedRequestCounter + 1);
    QVERIFY(testsupport::writeFile(m_temp + QStringLiteral("/Leftover13.out"),
                                   reply(QStringLiteral("from before"), mine)));
    QVERIFY(testsupport::writeFile(m_temp + QStringLiteral("/Answer1234.out"),
                                   reply(QStringLiteral("mine"), next)));
    QCOMPARE(m_app->ShellElevated(QStringLiteral("echo three"), nullptr, QString(), &answered),
             QStringLiteral("mine"));
    QVERIFY(answered);
    QVERIFY(dialogs.messages().isEmpty());
    clearTemp();
}

void TestElevatedChannel::replyWithoutResultIsReported()
{
    testsupport::ScriptedDialogs dialogs;
    clearTemp();
    // The cbid matches the coming call but there is no rslt, which should give an empty result and
    // a Caution dialog.
    SecureData odd;
    odd.SetData(QStringLiteral("other"), QStringLiteral("x"));
    odd.SetData(QStringLiteral("cbid"), QString::number(m_app->elevatedRequestCounter + 1));
    QVERIFY(testsupport::writeFile(m_temp + QStringLiteral("/a.out"), odd.Encrypt().toUtf8()));
    QCOMPARE(m_app->ShellElevated(QStringLiteral("echo three")), QString());
    QVERIFY(dialogs.lastMessage().startsWith(QLatin1String("App.ShellElevated error. ")));
    QCOMPARE(dialogs.entries().last().icon, platform::Dialogs::Icon::Caution);
    clearTemp();
}

void TestElevatedChannel::helperRoundTrip()
{
    // HELPER_BIN is supplied at build time; the helper stays running in m_helper for the slots
    // that follow.
    m_helper = std::make_unique<testsupport::HelperProcess>(QStringLiteral(HELPER_BIN));
    QVERIFY(m_helper->start());
    const qint64 counter = m_app->elevatedRequestCounter;
    QCOMPARE(m_app->ShellElevated(QStringLiteral("echo hello")), QStringLiteral("hello\n"));
    // From the expected output: the line is split at "&", the trailing "& " adds nothing, and the
    // doubled space inside quotes survives.
    QCOMPARE(m_app->ShellElevated(QStringLiteral("echo a & echo \"b  c\" & ")),
             QStringLiteral("a\nb  c\n"));
    // Each call takes exactly one new id.
    QCOMPARE(m_app->elevatedRequestCounter, counter + 2);
    // Requests are gone once handled; the replies were taken.
    QVERIFY(files(QStringLiteral(".in")).isEmpty());
    QVERIFY(files(QStringLiteral(".out")).isEmpty());

    // A copy from the program's temp folder into the stack, as the server install does.
    QVERIFY(testsupport::writeFile(m_temp + QStringLiteral("/prepend.php"), "copied"));
    // The test expects the Windows-style temp path to read from m_temp and the c:\xampplite\all
    // path to land in the stack folder's "all"; xcopy with these flags prints nothing.
    QCOMPARE(m_app->ShellElevated(
                 QStringLiteral("xcopy /ceiqy c:\\ProgramData\\.wrenfieldmoor\\temp\\prepend.php "
                                "c:\\xampplite\\all\\prepend.php & ")),
             QString());
    QCOMPARE(
        testsupport::readFile(platform::Paths::stackFolder() + QStringLiteral("/all/prepend.php")),
        QByteArray("copied"));
}

void TestElevatedChannel::helperRefusesWhatItMustNotRun()
{
    QVERIFY(m_helper && m_helper->isRunning());
    // Each line reaches outside the stack or temp folders; the second shows that a harmless first
    // part does not save the whole line.
    const QStringList lines = {
        QStringLiteral("rm -rf /tmp/x"),
        QStringLiteral("echo ok & copy /Y /etc/shadow c:\\xampplite\\tmp\\shadow"),
        QStringLiteral("copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\marker /etc/marker"),
        QStringLiteral("c:\\xampplite\\other\\curl.exe -o /etc/x http://127.0.0.1/"),
    };
    for (const QString &line : lines) {
        const QString answer = m_app->ShellElevated(line);
        QVERIFY2(answer.startsWith(QLatin1String("Refused: ")), qPrintable(line + " -> " + answer));
    }
    // Beyond the "Refused" answers, nothing may have been written.
    QVERIFY(!QFile::exists(platform::Paths::stackFolder() + QStringLiteral("/tmp/shadow")));
    QVERIFY(!QFile::exists(QStringLiteral("/etc/marker")));
}

void TestElevatedChannel::helperRefusesForeignAndStaleRequests()
{
    QVERIFY(m_helper && m_helper->isRunning());
    const QString target
        = platform::Paths::stackFolder() + QStringLiteral("/all/shares_support.php");
    QVERIFY(testsupport::writeFile(m_temp + QStringLiteral("/shares_support.php"), "refused"));
    const QString line
        = QStringLiteral("copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\shares_support.php "
                         "c:\\xampplite\\all\\shares_support.php");
    // age is subtracted from now to form exp; foreign gives the request file to another owner.
    struct Case
    {
        const char *name;
        qint64 age;
        bool foreign;
    };
    for (const Case &c : { Case { "stale", 120, false }, Case { "foreign", 0, true } }) {
        // Changing a file's owner needs root, so without it only the stale case runs.
        if (c.foreign && ::geteuid() != 0) {
            qInfo("skipping the foreign-owner case: it needs root to give the file away");
            continue;
        }
        const QString path = writeRequest(line, QDateTime::currentSecsSinceEpoch() - c.age);
        if (c.foreign)
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        // Waits up to a minute for the helper to remove the request, then one second more so any
        // late copy or reply would show up.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path), 60000);
        QTest::qWait(1000);
        QVERIFY2(!QFile::exists(target), c.name);
        QVERIFY2(files(QStringLiteral(".out")).isEmpty(), c.name);
    }
}

void TestElevatedChannel::helperQuits()
{
    QVERIFY(m_helper && m_helper->isRunning());
    QCOMPARE(m_app->ShellElevated(QString(), nullptr, QStringLiteral("true")), QString());
    // On failure the helper's log is printed to show why it did not exit.
    QVERIFY2(m_helper->waitForExit(5000), qPrintable(m_helper->log()));
}

QTEST_GUILESS_MAIN(TestElevatedChannel)
#include "TestElevatedChannel.moc"
