/*
 * Checks SecureData's string cipher against fixed vectors, the decoy members that Encrypt adds and
 * Decrypt drops, the wire text's missing opening, round trips of awkward text, the report on an
 * undecipherable reply and the key file reader. The helper's readWire, writeWire, joinKey and
 * loadKey are run on the same keys, so both ends must agree on the record and on the key text.
 * Each slot builds its own SecureData from a key string, and no state is shared between slots.
 */
#include "server/SecureData.h"

#include "../../stack/helper/HelperCipher.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QtTest>

// The channel's record and cipher, and a cross-check with the helper's own implementation, so a
// fault that cancels out within one side still shows.
class TestSecureData : public QObject
{
    Q_OBJECT

private slots:
    void cipher_data();
    void cipher();
    void decoysOnEncrypt_data();
    void decoysOnEncrypt();
    void decoyFilterOnDecrypt_data();
    void decoyFilterOnDecrypt();
    void wireTextStartsWithFirstName();
    void roundTripsAnyText();
    void undecipherableReplyIsReported();
    void crossCheckWithHelper();
    void keyFile();
};

void TestSecureData::cipher_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // Each plain character is added to the key character at the same position, and the key starts
    // over when it runs out: 'c' 99 + 'a' 97 = 196, less 127 gives 69, 'E'; 'm' 109 + 'b' 98 = 207
    // gives 80, 'P'; 'd' + 'a' gives 'F'.
    QTest::newRow("key repeats") << "cmd"
                                 << "ab"
                                 << "EPF";
    // Only as many key characters as the text needs are used, so a one-character text with a
    // six-character key still gives one character.
    QTest::newRow("key cut") << "c"
                             << "abcdef"
                             << "E";
    // 'c' (99) + 28 = 127 stays 127; 'c' + 29 wraps to 1.
    QTest::newRow("sum 127 stays") << "c" << QString(QChar(28)) << QString(QChar(127));
    QTest::newRow("sum 128 wraps") << "c" << QString(QChar(29)) << QString(QChar(1));
    // Both ends of the range: '~' 126 + '~' 126 = 252 wraps to 125, and '~' 126 + '!' 33 = 159
    // wraps to 32, a space.
    QTest::newRow("top codes") << "~~"
                               << "~!" << QString(QChar(125)) + QChar(32 + 126 - 127 + 1);
}

// Checks the exact cipher text, then that decryptString with the same key gives back the plain
// text.
void TestSecureData::cipher()
{
    QFETCH(QString, plain);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const QString c = SecureData::encryptString(plain, key);
    QCOMPARE(c, expected);
    QCOMPARE(SecureData::decryptString(c, key), plain);
}

void TestSecureData::decoysOnEncrypt_data()
{
    QTest::addColumn<bool>("quit");
    QTest::addColumn<int>("maxDecoys");
    QTest::addColumn<int>("maxLength");
    // maxDecoys and maxLength are the upper bounds for the decoy count and for a decoy name's
    // length; both are one higher when the quit member is present.
    QTest::newRow("three entries") << false << 14 << 23;
    QTest::newRow("with quit") << true << 15 << 24;
}

void TestSecureData::decoysOnEncrypt()
{
    QFETCH(bool, quit);
    QFETCH(int, maxDecoys);
    QFETCH(int, maxLength);
    const QString key = QStringLiteral("k3y!user");
    // Each round builds a fresh record, so the bounds are checked over 200 separate encryptions.
    for (int round = 0; round < 200; ++round) {
        SecureData d(key);
        d.SetData(QStringLiteral("exp"), QStringLiteral("1700000000"));
        d.SetData(QStringLiteral("cmd"), QStringLiteral("echo hello"));
        if (quit)
            d.SetData(QStringLiteral("quit"), QStringLiteral("true"));
        d.SetData(QStringLiteral("cbid"), QStringLiteral("1"));
        const QString wire = d.Encrypt();
        // The decrypted wire text lacks the record's opening brace and quote, so they are put back
        // before parsing.
        const QByteArray json
            = (QStringLiteral("{\"") + SecureData::decryptString(wire, key)).toUtf8();
        const auto parsed = OrderedJson::parse(json.constData(), json.constData() + json.size());
        int decoys = 0;
        for (auto it = parsed.begin(); it != parsed.end(); ++it) {
            const QString name = QString::fromStdString(it.key());
            // Decoys are told apart from the real members by a leading '~'; each must have a value
            // as long as its name, tilde included, and a name of 5 to maxLength characters.
            if (!name.startsWith(QLatin1Char('~')))
                continue;
            ++decoys;
            const QString value = QString::fromStdString(it.value().get<std::string>());
            QCOMPARE(name.size(), value.size());
            QVERIFY2(name.size() >= 5 && name.size() <= maxLength, qPrintable(name));
        }
        QVERIFY2(decoys >= 6 && decoys <= maxDecoys, qPrintable(QString::number(decoys)));
        // Every other member is one of the three or four set above, so nothing else may appear.
        QCOMPARE(int(parsed.size()), decoys + (quit ? 4 : 3));
    }
}

void TestSecureData::decoyFilterOnDecrypt_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("kept");
    // The rule Decrypt applies: a member is dropped only when its name starts with '~' and its
    // value has the same length; '~ab' and 'xyz' are both 3 long, '~abc' is 4, and 'rslt' with
    // 'four' lacks the tilde.
    QTest::newRow("same length dropped")
        << R"({"~ab":"xyz","rslt":"ok"})" << QStringList { "rslt" };
    QTest::newRow("longer name kept")
        << R"({"~abc":"xyz","rslt":"ok"})" << QStringList { "~abc", "rslt" };
    QTest::newRow("rslt of decoy form kept")
        << R"({"rslt":"four","other":"x"})" << QStringList { "rslt", "other" };
}

void TestSecureData::decoyFilterOnDecrypt()
{
    QFETCH(QString, json);
    QFETCH(QStringList, kept);
    const QString key = QStringLiteral("Zq9#owner");
    SecureData d(key);
    // mid(2) removes the opening brace and quote, giving the same shape as Encrypt's wire text.
    d.Decrypt(SecureData::encryptString(json.mid(2), key));
    QStringList names;
    for (auto it = d.jsonData.begin(); it != d.jsonData.end(); ++it)
        names << QString::fromStdString(it.key());
    // The order of the kept names is compared as well as the names themselves.
    QCOMPARE(names, kept);
}

void TestSecureData::wireTextStartsWithFirstName()
{
    const QString key = QStringLiteral("abcd");
    SecureData d(key);
    d.SetData(QStringLiteral("rslt"), QStringLiteral("x"));
    const QString plain = SecureData::decryptString(d.Encrypt(), key);
    QVERIFY(!plain.startsWith(QLatin1Char('{')));
    // The wire text leaves out the record's opening brace and quote, so the member may stand
    // at the very start.
    QVERIFY(QString(QLatin1Char('"') + plain).contains(QLatin1String("\"rslt\":\"x\"")));
    const QString first = plain.left(plain.indexOf(QLatin1Char('"')));
    // The first member may be the real one or a decoy, never anything else.
    QVERIFY(first == QLatin1String("rslt") || first.startsWith(QLatin1Char('~')));
}

void TestSecureData::roundTripsAnyText()
{
    // Control characters, quotes, DEL, accented letters and a long command: all come back.
    const QString key = SecureData::buildKey(
        { "aB3!", "0123456789abcdefg", "ABCDEFGHIJKLMN", "opqrstuvwxyz0123", "~~~~~~~~~~~~~~" },
        QStringLiteral("anna lee"));
    // The user name goes into the key with its space written as %20.
    QVERIFY(key.contains(QLatin1String("anna%20lee")));
    const QString nasty = QStringLiteral("copy \"c:\\Sites\\caf\u00e9\" & echo \t\r\n\x7f done ")
        + QString(500, QLatin1Char('x'));
    for (int i = 0; i < 50; ++i) {
        SecureData out(key);
        out.SetData(QStringLiteral("cmd"), nasty);
        out.SetData(QStringLiteral("cbid"), QString::number(i));
        const QString wire = out.Encrypt();
        // Whatever the input, every wire character stays in the range 1 to 127.
        for (QChar c : wire)
            QVERIFY(c.unicode() >= 1 && c.unicode() <= 127);
        SecureData in(key);
        in.Decrypt(wire);
        QCOMPARE(in.GetData(QStringLiteral("cmd")), nasty);
        QCOMPARE(in.GetData(QStringLiteral("cbid")), QString::number(i));
        // Only the two members that were set survive; every decoy was removed.
        QCOMPARE(int(in.jsonData.size()), 2);
    }
}

void TestSecureData::undecipherableReplyIsReported()
{
    // dialogs records the messages shown while it exists, so the report can be checked.
    testsupport::ScriptedDialogs dialogs;
    SecureData d(QStringLiteral("key"));
    d.Decrypt(QStringLiteral("garbage"));
    QVERIFY(dialogs.lastMessage().startsWith(QLatin1String("SecureData.Decrypt error. ")));
    QVERIFY(d.jsonData.empty());
    // With nothing decoded, asking for a member throws.
    QVERIFY_THROWS_EXCEPTION(std::exception, d.GetData(QStringLiteral("rslt")));
}

void TestSecureData::crossCheckWithHelper()
{
    const std::string key
        = "Kp2%someone_0123456789abcdefgABCDEFGHIJKLMNopqrstuvwxyz0123~~~~~~~~~~~~~~";
    const QString qkey = QString::fromStdString(key);
    for (int i = 0; i < 30; ++i) {
        // Program to helper.
        SecureData request(qkey);
        request.SetData(QStringLiteral("exp"), QStringLiteral("1700000000"));
        request.SetData(QStringLiteral("cmd"), QStringLiteral("echo \"h\u00e9llo\" & del x"));
        request.SetData(QStringLiteral("cbid"), QString::number(i + 1));
        // The helper must decode the program's record to exactly the three members, so it drops
        // the decoys by the same rule.
        const helper::Record seen = helper::readWire(request.Encrypt().toStdString(), key);
        QCOMPARE(seen.size(), size_t(3));
        QCOMPARE(QString::fromStdString(seen["cmd"].get<std::string>()),
                 QStringLiteral("echo \"h\u00e9llo\" & del x"));
        QCOMPARE(seen["cbid"].get<std::string>(), std::to_string(i + 1));

        // Helper to program.
        helper::Record reply = helper::Record::object();
        // DEL and a UTF-8 'é' in the reply exercise the top code of the range and multibyte text
        // on the way back.
        reply["rslt"] = "hello\n\x7f\xc3\xa9";
        SecureData answer(qkey);
        answer.Decrypt(QString::fromStdString(helper::writeWire(reply, key)));
        QCOMPARE(answer.GetData(QStringLiteral("rslt")), QStringLiteral("hello\n\x7f\u00e9"));
        QCOMPARE(int(answer.jsonData.size()), 1);
    }
    // Same key text from both sides.
    const std::string pieces[5]
        = { "aB3!", "0123456789abcdefg", "ABCDEFGHIJKLMN", "opqrstuvwxyz0123", "~~~~~~~~~~~~~~" };
    // The helper takes the user name as UTF-8 bytes and the program as a QString; both must build
    // the same key text.
    QCOMPARE(QString::fromStdString(helper::joinKey(pieces, "j\xc3\xb6rg")),
             SecureData::buildKey({ "aB3!", "0123456789abcdefg", "ABCDEFGHIJKLMN",
                                    "opqrstuvwxyz0123", "~~~~~~~~~~~~~~" },
                                  QStringLiteral("j\u00f6rg")));
}

void TestSecureData::keyFile()
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.key"));
    // The comment line is skipped, only the first '=' splits a line so piece1 keeps 'ab=d', and
    // piece3 ends in CR LF.
    QVERIFY(testsupport::writeFile(good,
                                   "# comment\npiece1=ab=d\npiece2=0123456789abcdefg\n"
                                   "piece3=ABCDEFGHIJKLMN\r\npiece4=opqrstuvwxyz0123\n"
                                   "piece5=~~~~~~~~~~~~~~\n"));
    const QStringList pieces = SecureData::readKeyFile(good);
    QCOMPARE(pieces.first(), QStringLiteral("ab=d"));
    // The helper reading the file itself and the program joining what readKeyFile returned must
    // give the same key.
    QCOMPARE(QString::fromStdString(helper::loadKey(good.toStdString(), "u")),
             SecureData::buildKey(pieces, QStringLiteral("u")));

    const QString shortPiece = dir.filePath(QStringLiteral("short.key"));
    // Identical to the good file except that piece1 has three characters where 'ab=d' had four;
    // both readers must refuse it.
    QVERIFY(testsupport::writeFile(shortPiece,
                                   "piece1=abc\npiece2=0123456789abcdefg\n"
                                   "piece3=ABCDEFGHIJKLMN\npiece4=opqrstuvwxyz0123\n"
                                   "piece5=~~~~~~~~~~~~~~\n"));
    QVERIFY_THROWS_EXCEPTION(std::exception, SecureData::readKeyFile(shortPiece));
    QVERIFY_THROWS_EXCEPTION(std::exception, helper::loadKey(shortPiece.toStdString(), "u"));
    // A file that does not exist throws as well.
    QVERIFY_THROWS_EXCEPTION(std::exception, SecureData::readKeyFile(dir.filePath("none")));
}

QTEST_GUILESS_MAIN(TestSecureData)
#include "TestSecureData.moc"
