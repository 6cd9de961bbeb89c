/*
 * Tests how RuntimeAction turns site events into notice records and into the two forms in which
 * they are passed on. Each factory builds an OrderedJson record, and Text renders it as compact
 * JSON with "action" first and an "info" array only when there are items. Encoded percent-encodes
 * that text. UrlForm appends the encoded text to a fixed local blank.php query. ScriptArgument
 * writes each "%" of the encoded text as "~". The records rows compare finished JSON; the
 * wireForms rows round-trip awkward item text through every form.
 */
#include "site/RuntimeAction.h"

#include <QUrl>
#include <QtTest>

// The notice records and their two wire forms.
class TestRuntimeAction : public QObject
{
    Q_OBJECT

private slots:
    void records_data();
    void records();
    void wireForms_data();
    void wireForms();
};

void TestRuntimeAction::records_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("json");
    QTest::newRow("no items, no info key") << RuntimeAction::Text(RuntimeAction::StartServices())
                                           << QStringLiteral(R"({"action":"start_services"})");
    QTest::newRow("removed sites in list order")
        << RuntimeAction::Text(RuntimeAction::SiteRemoved(
               { QStringLiteral("b.test"), QStringLiteral("a.test"), QStringLiteral("c.test") }))
        << QStringLiteral(R"({"action":"site_removed","info":["b.test","a.test","c.test"]})");
    // The trailing slash on the source root is dropped, so the record names "blog.test" rather
    // than an empty element.
    QTest::newRow("copy names the source root's last element")
        << RuntimeAction::Text(RuntimeAction::SiteCopied(QStringLiteral("/home/u/Sites/blog.test/"),
                                                         QStringLiteral("blog-copy.test")))
        << QStringLiteral(R"({"action":"site_copied","info":["blog.test","blog-copy.test"]})");
    QTest::newRow("pre-import: name and target root")
        << RuntimeAction::Text(RuntimeAction::SitePreimport(
               QStringLiteral("new.test"), QStringLiteral("/home/u/Sites/new.test")))
        << QStringLiteral(
               R"({"action":"site_preimport","info":["new.test","/home/u/Sites/new.test"]})");
    QTest::newRow("export: root element, domain, archive")
        << RuntimeAction::Text(RuntimeAction::SiteExported(QStringLiteral("/s/blog.test"),
                                                           QStringLiteral("blog.com"),
                                                           QStringLiteral("/d/blog.zip")))
        << QStringLiteral(
               R"({"action":"site_exported","info":["blog.test","blog.com","/d/blog.zip"]})");
    // An empty list drops the "info" key entirely instead of writing an empty array.
    QTest::newRow("empty item list is no info")
        << RuntimeAction::Text(RuntimeAction::SiteRemoved({}))
        << QStringLiteral(R"({"action":"site_removed"})");
}

void TestRuntimeAction::records()
{
    QFETCH(QString, made);
    QFETCH(QString, json);
    QCOMPARE(made, json);
}

void TestRuntimeAction::wireForms_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("plain") << QStringLiteral("blog.test");
    // Spaces, quotes, "&", "=", "?", "#", "%" and "~" would be read specially by a shell or a
    // query string, so all must come out encoded.
    QTest::newRow("shell and query characters") << QStringLiteral("a b&c=d?e#f%g~h'\"");
    QTest::newRow("non-ASCII") << QStringLiteral("Bücher ~ Ærø");
    // Input that already contains "%" and "~" checks that these are encoded again rather than
    // passed through.
    QTest::newRow("already encoded text") << QStringLiteral("%7E%25~25");
}

void TestRuntimeAction::wireForms()
{
    QFETCH(QString, item);
    const OrderedJson record = RuntimeAction::SiteCreated(item);
    const QString encoded = RuntimeAction::Encoded(record);
    static const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9%._-]*$"));
    QVERIFY2(urlSafe.match(encoded).hasMatch(), qPrintable(encoded));
    QCOMPARE(QUrl::fromPercentEncoding(encoded.toLatin1()), RuntimeAction::Text(record));
    QCOMPARE(RuntimeAction::UrlForm(record),
             QStringLiteral("http://127.0.0.1/blank.php?qj_runtime=") + encoded);

    // The script form: every "%" written as "~"; the runtime turns them back.
    const QString script = RuntimeAction::ScriptArgument(record);
    QVERIFY(!script.contains(QLatin1Char('%')));
    QCOMPARE(QUrl::fromPercentEncoding(
                 QString(script).replace(QLatin1Char('~'), QLatin1Char('%')).toLatin1()),
             RuntimeAction::Text(record));
    // Parsing the JSON back must give the item unchanged, non-ASCII text included.
    const OrderedJson back = OrderedJson::parse(RuntimeAction::Text(record).toStdString());
    QCOMPARE(QString::fromStdString(back["info"][0].get<std::string>()), item);
}

QTEST_GUILESS_MAIN(TestRuntimeAction)
#include "TestRuntimeAction.moc"
