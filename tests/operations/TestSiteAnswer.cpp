// The last look of the site roads on the shared stack's Apache: "Done!" only for a site the web
// server answers from the site's own virtual host, never for its default pages.
#include "operations/ProgressPage.h"
#include "operations/SiteAnswer.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "wizard/ui/winWizard.h"

#include <QCheckBox>
#include <QLabel>
#include <QRandomGenerator>
#include <QtTest>

using operations::SiteAnswer;

class TestSiteAnswer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void finish_data();
    void finish();
};

void TestSiteAnswer::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the shared stack");
}

void TestSiteAnswer::finish_data()
{
    QTest::addColumn<QString>("siteName");
    QTest::addColumn<QString>("message"); // the start of the one message; "" for "Done!"
    // The stack's live test site has a virtual host of its own.
    QTest::newRow("a site with its virtual host") << "live.test"
                                                  << "";
    // A site whose virtual host was never installed: the default host answers its name.
    const QString missing = QStringLiteral("wfm-answer-")
        + QString::number(QRandomGenerator::global()->bounded(100000, 999999))
        + QStringLiteral(".test");
    QTest::newRow("a site without its virtual host")
        << missing
        << QStringLiteral("Error - The site http://") + missing
            + QStringLiteral("/ is not served: the web server answers its name with its default "
                             "pages");
}

void TestSiteAnswer::finish()
{
    QFETCH(QString, siteName);
    QFETCH(QString, message);
    testsupport::ScriptedDialogs dialogs;
    ui::winWizard w;
    w.ppWiz()->setValue(4);
    operations::ProgressPage progress(w, 4);
    progress.start();
    const QString root = testsupport::stackFolder() + QStringLiteral("/htdocs/live");
    SiteAnswer::finish(progress, siteName, root);
    // "Done!", or the reason in its place, which stays once its box is closed.
    QVERIFY(!w.infCreatingDone()->isHidden());
    QCOMPARE(w.chkCreating3()->isHidden(), !message.isEmpty());
    if (message.isEmpty()) {
        QCOMPARE(w.infCreatingDone()->text(), QStringLiteral("Done!"));
        QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join('\n')));
        return;
    }
    QCOMPARE(dialogs.messages().size(), 1);
    QVERIFY2(dialogs.messages().first().startsWith(message),
             qPrintable(dialogs.messages().first()));
    QVERIFY(dialogs.messages().first().contains(root));
    QCOMPARE(w.infCreatingDone()->text(), dialogs.messages().first());
    // The next run starts with "Done!" hidden and in its place again.
    progress.start();
    QVERIFY(w.infCreatingDone()->isHidden());
    QCOMPARE(w.infCreatingDone()->text(), QStringLiteral("Done!"));
}

QTEST_MAIN(TestSiteAnswer)
#include "TestSiteAnswer.moc"
