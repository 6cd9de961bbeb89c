/*
 * Tests util::InsertBatches at two levels: single lines through splitRowInsert, and whole dump
 * files through write, with results compared byte for byte. splitRowInsert must accept only a
 * lone, complete, uppercase INSERT INTO ... VALUES line with nothing after its semicolon. It
 * splits such a line into the head up to VALUES and the row list without the semicolon. write must
 * merge runs of such lines that share a head, but only outside multi-line strings, comments and
 * client delimiters, and never past a given statement size. Files live in a QTemporaryDir and go
 * through the testsupport read and write helpers.
 */
#include "support/TestEnv.h"
#include "util/InsertBatches.h"

#include <QTemporaryDir>
#include <QtTest>

// The joining of one-row INSERTs before a load: which lines are whole row INSERTs, and a dump
// whose other statements, strings over several lines, comments and client delimiters pass as
// they were. (TestMySQL loads joined dumps into the server.)
class TestInsertBatches : public QObject
{
    Q_OBJECT

private slots:
    void rowInsertLines_data();
    void rowInsertLines();
    void joinsRunsAndLeavesTheRest();
    void statementsStayWithinTheirSize();
    void nothingJoinedWhereBackslashesEscapeNothing();
};

void TestInsertBatches::rowInsertLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("head"); // empty: not a row INSERT
    QTest::addColumn<QByteArray>("rows");
    // The head keeps its trailing blank, so the rows begin right at the first parenthesis.
    const QByteArray h = "INSERT INTO `t` VALUES ";
    QTest::newRow("one row") << QByteArray("INSERT INTO `t` VALUES (1,'a');") << h
                             << QByteArray("(1,'a')");
    // The blank before the semicolon stays in the rows, while the semicolon and the carriage
    // return are cut off.
    QTest::newRow("several rows, blanks, carriage return")
        << QByteArray("INSERT INTO `t` VALUES (1,'a'), (2,NULL) ;\r") << h
        << QByteArray("(1,'a'), (2,NULL) ");
    QTest::newRow("columns named")
        << QByteArray("INSERT INTO `t` (`a`,`b`) VALUES (1,2);")
        << QByteArray("INSERT INTO `t` (`a`,`b`) VALUES ") << QByteArray("(1,2)");
    // Semicolons, parentheses, doubled quotes and backslash escapes inside string literals must
    // not end the row list early.
    QTest::newRow("quotes, escapes and parentheses in values")
        << QByteArray(R"(INSERT INTO `t` VALUES (1,'it''s ); (2,',"\"),(",'\\'),(2,'x');)") << h
        << QByteArray(R"((1,'it''s ); (2,',"\"),(",'\\'),(2,'x'))");
    // "VALUES (" inside a backticked name must not be taken for the keyword.
    QTest::newRow("a table name that holds VALUES")
        << QByteArray("INSERT INTO `a VALUES (b` VALUES (1);")
        << QByteArray("INSERT INTO `a VALUES (b` VALUES ") << QByteArray("(1)");
    // Each line here must be refused: a trailing clause, two statements, a comment, an unclosed
    // string, a missing semicolon, a form without VALUES, another verb, lowercase keywords, or an
    // empty row after a comma.
    for (const char *other : {
             "INSERT INTO `t` VALUES (1) ON DUPLICATE KEY UPDATE a=VALUES(a);",
             "INSERT INTO `t` VALUES (1,'a'); INSERT INTO `t` VALUES (2,'b');",
             "INSERT INTO `t` VALUES (1,'a') -- note",
             "INSERT INTO `t` VALUES (1,'a'); -- note",
             "INSERT INTO `t` VALUES (1,/* a */ 2);",
             "INSERT INTO `t` VALUES (1,'open",
             "INSERT INTO `t` VALUES (1,'a')",
             "INSERT INTO `t` SELECT * FROM u;",
             "INSERT IGNORE INTO `t` VALUES (1);",
             "insert into `t` values (1);",
             "REPLACE INTO `t` VALUES (1);",
             "INSERT INTO `t` VALUES (1),;",
         })
        QTest::newRow(other) << QByteArray(other) << QByteArray() << QByteArray();
}

void TestInsertBatches::rowInsertLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, rows);
    std::string_view h;
    std::string_view r;
    // h and r are views into line's buffer and are read only when split is true.
    const bool split = util::InsertBatches::splitRowInsert(
        std::string_view(line.constData(), std::size_t(line.size())), h, r);
    QCOMPARE(split, !head.isEmpty());
    if (split) {
        QCOMPARE(QByteArray(h.data(), qsizetype(h.size())), head);
        QCOMPARE(QByteArray(r.data(), qsizetype(r.size())), rows);
    }
}

void TestInsertBatches::joinsRunsAndLeavesTheRest()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.sql"));
    const QString out = dir.filePath(QStringLiteral("out.sql"));
    // The dump mixes a run on `t`, a change of table that ends that run, a string and a comment
    // spanning lines that contain INSERT lines, a DELIMITER ;; block, and a last line with no
    // newline.
    QVERIFY(testsupport::writeFile(in,
                                   "CREATE TABLE `t` (a INT, b TEXT);\n"
                                   "INSERT INTO `t` VALUES (1,'a');\n"
                                   "INSERT INTO `t` VALUES (2,'b');\n"
                                   "INSERT INTO `u` VALUES (3,'c');\n"
                                   "INSERT INTO `u` VALUES (4,'a string over lines\n"
                                   "INSERT INTO `u` VALUES (5,'inside the string');\n"
                                   "INSERT INTO `u` VALUES (6,'still inside');\n"
                                   "ends here');\n"
                                   "INSERT INTO `u` VALUES (7,'g');\n"
                                   "/* a comment over lines\n"
                                   "INSERT INTO `u` VALUES (8,'in the comment');\n"
                                   "*/\n"
                                   "INSERT INTO `u` VALUES (9,'i');\n"
                                   "DELIMITER ;;\n"
                                   "INSERT INTO `u` VALUES (10,'j');;\n"
                                   "INSERT INTO `u` VALUES (11,'k');;\n"
                                   "DELIMITER ;\n"
                                   "INSERT INTO `u` VALUES (12,'l');\n"
                                   "INSERT INTO `u` VALUES (13,'m');"));
    QVERIFY(util::InsertBatches::write(in, out));
    // Only (1,2) and (12,13) are joined, with ",\n" between rows so that each row keeps its own
    // line. The last statement gains a newline in the copy.
    QCOMPARE(testsupport::readFile(out),
             QByteArray("CREATE TABLE `t` (a INT, b TEXT);\n"
                        "INSERT INTO `t` VALUES (1,'a'),\n(2,'b');\n"
                        "INSERT INTO `u` VALUES (3,'c');\n"
                        "INSERT INTO `u` VALUES (4,'a string over lines\n"
                        "INSERT INTO `u` VALUES (5,'inside the string');\n"
                        "INSERT INTO `u` VALUES (6,'still inside');\n"
                        "ends here');\n"
                        "INSERT INTO `u` VALUES (7,'g');\n"
                        "/* a comment over lines\n"
                        "INSERT INTO `u` VALUES (8,'in the comment');\n"
                        "*/\n"
                        "INSERT INTO `u` VALUES (9,'i');\n"
                        "DELIMITER ;;\n"
                        "INSERT INTO `u` VALUES (10,'j');;\n"
                        "INSERT INTO `u` VALUES (11,'k');;\n"
                        "DELIMITER ;\n"
                        "INSERT INTO `u` VALUES (12,'l'),\n(13,'m');\n"));

    // A dump that cannot be read gives no copy to load.
    QVERIFY(!util::InsertBatches::write(dir.filePath(QStringLiteral("none.sql")), out));
}

void TestInsertBatches::statementsStayWithinTheirSize()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.sql"));
    const QString out = dir.filePath(QStringLiteral("out.sql"));
    QByteArray dump;
    for (int i = 0; i < 10; ++i)
        dump += "INSERT INTO `t` VALUES (" + QByteArray::number(i) + ",'xxxxxxxxxx');\n";
    QVERIFY(testsupport::writeFile(in, dump));
    // Each line is 40 bytes: a 23-byte head, a 16-byte row and a semicolon. Two joined rows come
    // to 23+16+2+16+1 = 58 bytes, and a third would make 76, so a 64-byte cap gives five
    // statements of two rows each.
    QVERIFY(util::InsertBatches::write(in, out, 64));
    const QByteArray copy = testsupport::readFile(out);
    QCOMPARE(copy.count('\n'), dump.count('\n')); // every row on a line of its own
    const QList<QByteArray> statements = copy.split(';');
    QCOMPARE(statements.size(), 6); // five statements of two rows, and the end
    for (const QByteArray &statement : statements.mid(0, 5)) {
        QVERIFY(statement.trimmed().size() <= 64);
        // Exactly one join per statement confirms that the rows went in pairs.
        QCOMPARE(statement.count("),\n("), 1);
    }
}

void TestInsertBatches::nothingJoinedWhereBackslashesEscapeNothing()
{
    // With backslash escapes off, 'a\'b' ends after the backslash and opens a string over the
    // next line: the lines must reach the server as they are.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.sql"));
    const QString out = dir.filePath(QStringLiteral("out.sql"));
    // In the file, the C++ "\\" is a single backslash. The first two lines still join because they
    // come before the mode change, and every line after the SET line stays as written.
    const QByteArray dump = "INSERT INTO `t` VALUES (1);\nINSERT INTO `t` VALUES (2);\n"
                            "/*!40101 SET SQL_MODE='no_backslash_escapes' */;\n"
                            "INSERT INTO `t` VALUES ('a\\'b');\nINSERT INTO `t` VALUES ('c');\n";
    QVERIFY(testsupport::writeFile(in, dump));
    QVERIFY(util::InsertBatches::write(in, out));
    QCOMPARE(testsupport::readFile(out),
             QByteArray(dump).replace("(1);\nINSERT INTO `t` VALUES (2)", "(1),\n(2)"));
}

QTEST_GUILESS_MAIN(TestInsertBatches)
#include "TestInsertBatches.moc"
