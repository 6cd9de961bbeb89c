#include "site/DumpOutline.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>
#include <QtTest>

// The outline leaves rows out only where the client reads no command of its own before them:
// after a line or a statement the client takes for its command, the outline keeps the dump as
// it is; after statement text that merely begins with a command's name, it leaves rows out.
class TestDumpOutline : public QObject
{
    Q_OBJECT

private slots:
    void commandsAsTheClientReadsThem_data();
    void commandsAsTheClientReadsThem();

private:
    QTemporaryDir m_dir;
};

void TestDumpOutline::commandsAsTheClientReadsThem_data()
{
    // lines: between a table's first row and a later row of it; command: the mysql client
    // (MariaDB's, run on each) takes something in them for a command of its own (but for a
    // delimiter command, which the outline follows), or reads the later row under a delimiter
    // other than ";".
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("command");
    // A line that holds the delimiter is no command as it stands; the statement up to the
    // delimiter is judged, without the comments the client drops from it.
    QTest::newRow("use;") << QByteArray("use;\n") << true; // "USE must be followed by ..."
    QTest::newRow("source, its argument's quote closed on a later line") // no file "'a\nb'"
        << QByteArray("source 'a\nb';\n") << true;
    QTest::newRow("source, a ; in a comment") << QByteArray("source /* ; */ x;\n") << true;
    QTest::newRow("use t'x ;") << QByteArray("use t'x ;\n';\n") << false; // sent: syntax error
    // An argument the client cannot read makes no command: the quote opens a string.
    QTest::newRow("source 'a") << QByteArray("source 'a\nb;\n';\n") << false;
    QTest::newRow("use t'x") << QByteArray("use t'x\n") << true; // no database "t'x"
    // Under another delimiter, "use;" is a word that names nothing: the text goes to the server.
    QTest::newRow("use; under $$")
        << QByteArray("DELIMITER $$\nuse;\nSELECT 1$$\nDELIMITER ;\n") << false;
    // "use db" goes to the server by "\g", which is itself a command of the client.
    QTest::newRow("use db \\g") << QByteArray("use db \\g\n") << true;
    // Windows line ends: the client reads each line without the one CR before its line feed,
    // everywhere (in a string too); a CR anywhere else is a blank byte of the line.
    QTest::newRow("use e CR LF") << QByteArray("use e\r\n") << true; // into database "e"
    QTest::newRow("use;, CR LF") << QByteArray("use e;\r\n") << true;
    QTest::newRow("source x CR LF") << QByteArray("source x\r\n") << true; // sandbox refuses
    QTest::newRow("a line of a CR, then use e") << QByteArray("\r\nuse e\r\n") << true;
    QTest::newRow("use CR CR LF ;") << QByteArray("use\r\r\n;\n") << false; // "use\r": sent
    QTest::newRow("a CR ends no line: a comment goes on past it")
        << QByteArray("-- c\ruse e\nSELECT 1;\n") << false;
    QTest::newRow("delimiter $$ CR LF: $$")
        << QByteArray("DELIMITER $$\r\nSELECT 1$$\r\nDELIMITER ;\r\n") << false;
    // A line that ends in two CRs sets a delimiter that ends in the first: the client finds it
    // before another CR, never before a line end, where it reads no CR.
    QTest::newRow("delimiter $$ CR CR LF: $$ CR, found before a CR")
        << QByteArray("DELIMITER $$\r\r\nSELECT 1$$\r\r\nDELIMITER ;\r\n") << false;
    QTest::newRow("delimiter $$ CR CR LF: $$ CR, not found before a line end")
        << QByteArray("DELIMITER $$\r\r\nSELECT 1$$\r\nDELIMITER ;\r\n") << true;
    // The statement the client judges at that delimiter holds none of it: "use" with the
    // argument 'a LF b$$ LF' (the server: no such database).
    QTest::newRow("delimiter $$ CR CR LF: use 'a CR LF b$$ CR LF'")
        << QByteArray("DELIMITER $$\r\r\nuse 'a\r\nb$$\r\n'$$\r\r\nDELIMITER ;\r\n") << true;
}

void TestDumpOutline::commandsAsTheClientReadsThem()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, command);
    const QByteArray later = "INSERT INTO t VALUES (9,'z');\n";
    const QString dump = m_dir.filePath(QStringLiteral("dump.sql"));
    const QString outline = m_dir.filePath(QStringLiteral("outline.sql"));
    QVERIFY(testsupport::writeFile(dump,
                                   "CREATE TABLE t (id INT, s VARCHAR(3));\n"
                                   "INSERT INTO t VALUES (1,'a');\n"
                                       + lines + later));
    QVERIFY(DumpOutline::write(dump, outline));
    const QByteArray out = testsupport::readFile(outline);
    QVERIFY(out.contains(lines));
    QCOMPARE(out.contains(later), command);
}

QTEST_GUILESS_MAIN(TestDumpOutline)
#include "TestDumpOutline.moc"
