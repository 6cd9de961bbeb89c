// The check before every create, copy, move and import: its refusals in order with their exact
// texts, the overwrite question, the root it makes, and the folders it never empties.
#include "../util/Trees.h"
#include "operations/DestinationValidation.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "wizard/ui/winWait.h"

#include <QtTest>

#include <grp.h>
#include <sys/stat.h>

using operations::DestinationValidation;

// Each test builds a wizard over a fresh environment, with the site source.test registered at
// <sites>/source.test. Scripted dialogs record every message and question, and give the answers
// queued before the check runs.
class TestDestinationValidation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void refusals_data();
    void refusals();
    void moveKeepsItsOwnName();
    void newRootIsMade();
    void existingRootNoLeavesItYesEmptiesIt();
    void folderSwappedForALinkWhileAsked_data();
    void folderSwappedForALinkWhileAsked();
    void emptiedFolderMovedMidway();
    void rootsThatWouldTakeMoreThanASite_data();
    void rootsThatWouldTakeMoreThanASite();

private:
    // Fills the wizard's source, name and root fields, then runs the check. oldName is the site's
    // current name when the site is moved. Results show in the return value, in the wizard's
    // fiWPSite and in the dialogs.
    bool validate(const QString &source, const QString &name, const QString &root,
                  const QString &oldName = QString());
    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<ui::winWizard> m_w;
    QString m_sites;
    QString m_source;
};

void TestDestinationValidation::init()
{
    m_env = std::make_unique<testsupport::WizardTestEnv>();
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_w = std::make_unique<ui::winWizard>();
    m_sites = m_env->app->Documents;
    m_source = m_sites + QStringLiteral("/source.test");
    QVERIFY(testsupport::writeFile(m_source + QStringLiteral("/index.php"), "<?php"));
    // Registering source.test makes the name-taken rows refuse, and makes the moved site's own
    // name count as taken.
    m_env->app->Sites["source.test"]
        = testsupport::WizardTestEnv::record(QStringLiteral("source.test"), m_source);
}

void TestDestinationValidation::cleanup()
{
    // Released in reverse order of creation: the window first, then the dialogs, then the
    // environment.
    m_w.reset();
    m_dialogs.reset();
    m_env.reset();
}

bool TestDestinationValidation::validate(const QString &source, const QString &name,
                                         const QString &root, const QString &oldName)
{
    m_w->fiWPSource = source;
    m_w->sSiteName = name;
    m_w->sSiteRoot = root;
    return DestinationValidation(*m_w).ValidateSourceToDestination(oldName);
}

void TestDestinationValidation::refusals_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("message");
    const QString none;
    // Each row must produce exactly one refusal. {source} and {sites} are expanded in refusals. An
    // empty source is refused before the name or the root is looked at.
    QTest::newRow("no source") << ""
                               << "new.test"
                               << "/new.test/"
                               << "Error - Unable to validate source. Please select another "
                                  "source.";
    // The name is taken and the root is odd, yet the only message is about the source, so the
    // source is checked before the name.
    QTest::newRow("missing source") << "{sites}/gone"
                                    << "source.test"
                                    << "{sites}/.x/"
                                    << "Unable to locate source. Please try again.";
    QTest::newRow("name taken") << "{source}"
                                << "source.test"
                                << "{sites}/copy.test/"
                                << "A site definition for \"source.test\" already exists. Please "
                                   "select another name.";
    // Names are compared without case, and the message repeats the name as typed.
    QTest::newRow("name taken other case") << "{source}"
                                           << "SOURCE.test"
                                           << "{sites}/c.test/"
                                           << "A site definition for \"SOURCE.test\" already "
                                              "exists. Please select another name.";
    // The leading blank does not hide the leading period: this gets the period message, not the
    // general invalid-name one.
    QTest::newRow("leading period") << "{source}"
                                    << " .new.test"
                                    << "{sites}/n.test/"
                                    << "A domain name cannot begin with a period or dash. Please "
                                       "use a valid domain name.";
    QTest::newRow("leading dash") << "{source}"
                                  << "-new.test"
                                  << "{sites}/n.test/"
                                  << "A domain name cannot begin with a period or dash. Please "
                                     "use a valid domain name.";
    // Two periods in a row make an empty part between them, which the general domain-name message
    // refuses.
    QTest::newRow("empty label") << "{source}"
                                 << "new..test"
                                 << "{sites}/n.test/"
                                 << "\"new..test\" is not a valid domain name. Please use a valid "
                                    "domain name: letters, digits and dashes, with single "
                                    "periods between its parts.";
    // The missing parent is not created; refusals checks that <sites>/no still does not exist
    // afterward.
    QTest::newRow("missing parent") << "{source}"
                                    << "new.test"
                                    << "{sites}/no/such/new.test/"
                                    << "The parent folder does not exist. Please ensure that the "
                                       "parent folder exists.";
    // A relative root gets the same parent message rather than a message of its own.
    QTest::newRow("relative root") << "{source}"
                                   << "new.test"
                                   << "new.test/"
                                   << "The parent folder does not exist. Please ensure that the "
                                      "parent folder exists.";
    // The message quotes the root as typed, with its trailing slash.
    QTest::newRow("quote in root") << "{source}"
                                   << "new.test"
                                   << "{sites}/a\"b.test/"
                                   << "The folder at \"{sites}/a\"b.test/\" cannot be a site "
                                      "root: its path holds a double quote. Please choose another "
                                      "folder.";
    // The web server would read the folder's name as a pattern of many folders.
    QTest::newRow("wildcard in root") << "{source}"
                                      << "new.test"
                                      << "{sites}/[a]/new.test/"
                                      << "The folder at \"{sites}/[a]/new.test/\" cannot be a "
                                         "site root: its path holds \"[\", which the web server "
                                         "reads as a wildcard. Please choose another folder.";
    // A root equal to the source folder is refused with the same text as a root inside it.
    QTest::newRow("root is the source") << "{source}"
                                        << "new.test"
                                        << "{source}/"
                                        << "You cannot move or copy the site root to or within "
                                           "itself.";
    QTest::newRow("root inside the source")
        << "{source}"
        << "new.test"
        << "{source}/wp-content/new.test/"
        << "You cannot move or copy the site root to or within itself.";
    // Here the source is a file inside the root, so the root holds the source and is refused the
    // same way.
    QTest::newRow("root holds the source")
        << "{source}/index.php"
        << "new.test"
        << "{source}/"
        << "You cannot move or copy the site root to or within itself.";
}

void TestDestinationValidation::refusals()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(QString, root);
    QFETCH(QString, message);
    auto expand = [this](QString s) {
        s.replace(QStringLiteral("{source}"), m_source);
        s.replace(QStringLiteral("{sites}"), m_sites);
        return s;
    };
    // Both folders are made so that the "inside the source" and "wildcard" rows reach their own
    // refusals instead of the missing-parent one.
    QVERIFY(QDir().mkpath(m_source + QStringLiteral("/wp-content")));
    QVERIFY(QDir().mkpath(m_sites + QStringLiteral("/[a]")));
    // Beyond the single message, a refusal uses the Stop icon, asks nothing and creates no folder.
    QVERIFY(!validate(expand(source), name, expand(root)));
    QCOMPARE(m_dialogs->messages(), QStringList { expand(message) });
    QCOMPARE(m_dialogs->entries().last().icon, platform::Dialogs::Icon::Stop);
    QVERIFY(m_dialogs->questions().isEmpty());
    QVERIFY(!QFileInfo::exists(m_sites + QStringLiteral("/no")));
}

void TestDestinationValidation::moveKeepsItsOwnName()
{
    // The registered name is source.test and the old name differs only in case. The check passes,
    // so a site moved under its own name is not refused as taken.
    const QString root = m_sites + QStringLiteral("/moved/source.test/");
    QVERIFY(QDir().mkpath(m_sites + QStringLiteral("/moved")));
    QVERIFY(validate(m_source, QStringLiteral("source.test"), root, QStringLiteral("Source.test")));
    // fiWPSite is set to the root without its trailing slash.
    QCOMPARE(m_w->fiWPSite, m_sites + QStringLiteral("/moved/source.test"));
    QVERIFY(m_dialogs->entries().isEmpty());
}

void TestDestinationValidation::newRootIsMade()
{
    const QString root = m_sites + QStringLiteral("/new.test/");
    QVERIFY(validate(m_source, QStringLiteral("new.test"), root));
    const QString made = m_sites + QStringLiteral("/new.test");
    QCOMPARE(m_w->fiWPSite, made);
    struct stat st
    {
    };
    // The made folder has mode 0755. Its group is checked against staff only when that group
    // exists and the test runs as root, and its owner must be the environment's webOwner.
    QCOMPARE(::stat(QFile::encodeName(made).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0755));
    if (const group *staff = ::getgrnam("staff"); staff && ::geteuid() == 0)
        QCOMPARE(st.st_gid, staff->gr_gid);
    QCOMPARE(QFileInfo(made).owner(), m_env->app->webOwner);
}

void TestDestinationValidation::existingRootNoLeavesItYesEmptiesIt()
{
    const QString root = m_sites + QStringLiteral("/old.test");
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/keep.txt"), "mine"));
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/sub/.hidden"), "x"));
    // No leaves the folder and its content alone. The question quotes the root with its trailing
    // slash and shows the Caution icon.
    m_dialogs->answerNo();
    QVERIFY(!validate(m_source, QStringLiteral("old.test"), root + QLatin1Char('/')));
    QCOMPARE(m_dialogs->questions(),
             QStringList { QStringLiteral("The folder at \"") + root
                           + QStringLiteral("/\" already exists. Do you want to overwrite the "
                                            "folder?") });
    QCOMPARE(m_dialogs->entries().last().icon, platform::Dialogs::Icon::Caution);
    QCOMPARE(testsupport::readFile(root + QStringLiteral("/keep.txt")), QByteArray("mine"));

    // A link in it goes as a link.
    const QString outside = m_sites + QStringLiteral("/outside");
    QVERIFY(testsupport::writeFile(outside + QStringLiteral("/keep.txt"), "mine"));
    // The link points outside the root, at a folder whose file must survive the emptying.
    QVERIFY(QFile::link(outside, root + QStringLiteral("/link")));
    struct stat before
    {
    };
    // The inode and device are recorded now, so the check can prove the folder was emptied in
    // place rather than removed and made again.
    QCOMPARE(::stat(QFile::encodeName(root).constData(), &before), 0);
    m_dialogs->answerYes();
    QVERIFY(validate(m_source, QStringLiteral("old.test"), root + QLatin1Char('/')));
    QVERIFY(QFileInfo(root).isDir());
    QVERIFY(
        QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    // Emptied in place: the user's folder itself stays, and nothing outside it goes.
    struct stat after
    {
    };
    QCOMPARE(::stat(QFile::encodeName(root).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_dev, before.st_dev);
    QCOMPARE(testsupport::readFile(outside + QStringLiteral("/keep.txt")), QByteArray("mine"));
    // After the emptying, the wizard page is enabled again, the wait window is hidden, and no
    // error is shown.
    QVERIFY(m_w->ppWiz()->isEnabled());
    QVERIFY(!ui::winWait::instance()->isVisible());
    QVERIFY(m_dialogs->messages().isEmpty());
}

void TestDestinationValidation::folderSwappedForALinkWhileAsked_data()
{
    // An empty value swaps the root itself; "/sub" swaps a folder inside it.
    QTest::addColumn<QString>("swapped"); // below the root: "" for the root itself
    QTest::addColumn<bool>("emptied");
    QTest::newRow("the root") << QString() << false;
    QTest::newRow("a folder in it") << QStringLiteral("/sub") << true;
}

void TestDestinationValidation::folderSwappedForALinkWhileAsked()
{
    // While the question is on screen, another account puts a link to a folder of someone
    // else's where the folder was: nothing the link leads to goes.
    QFETCH(QString, swapped);
    QFETCH(bool, emptied);
    const QString root = m_sites + QStringLiteral("/old.test");
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/sub/keep.txt"), "mine"));
    QTemporaryDir decoyDir;
    QVERIFY(decoyDir.isValid());
    const QString decoy = decoyDir.filePath(QStringLiteral("decoy"));
    QVERIFY(testsupport::writeFile(decoy + QStringLiteral("/keep.txt"), "theirs"));
    QVERIFY(testsupport::writeFile(decoy + QStringLiteral("/sub/keep.txt"), "theirs"));
    const QString target = root + swapped;
    // The swap runs while the overwrite question is showing: the folder is renamed to <name>.aside
    // and a link to the decoy takes its place.
    m_dialogs->whileAsking([&] {
        QVERIFY(QDir().rename(target, target + QStringLiteral(".aside")));
        QVERIFY(QFile::link(decoy, target));
    });
    m_dialogs->answerYes();
    // A swapped root makes the check fail. A swapped subfolder is removed as a link, and the
    // emptying succeeds. The decoy's files stay in both cases.
    QCOMPARE(validate(m_source, QStringLiteral("old.test"), root), emptied);
    QCOMPARE(testsupport::readFile(decoy + QStringLiteral("/keep.txt")), QByteArray("theirs"));
    QCOMPARE(testsupport::readFile(decoy + QStringLiteral("/sub/keep.txt")), QByteArray("theirs"));
    if (emptied) {
        QVERIFY(QFileInfo(root).isDir() && !QFileInfo(root).isSymLink());
        QVERIFY(QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                   | QDir::NoDotAndDotDot));
        QVERIFY(m_dialogs->messages().isEmpty());
    } else {
        QCOMPARE(m_dialogs->messages(),
                 QStringList { QStringLiteral("Error - Unable to empty the folder at \"") + root
                               + QStringLiteral("\": it is no longer the folder that was "
                                                "there.") });
        // The root is still the link, and the real content now sits untouched under
        // old.test.aside.
        QVERIFY(QFileInfo(root).isSymLink());
        QCOMPARE(testsupport::readFile(root + QStringLiteral(".aside/sub/keep.txt")),
                 QByteArray("mine"));
    }
}

// A folder in the root 300 folders deep, more than one removal holds open: while the removal
// opens the bottom one, the tenth is moved out of the root. The removal stops there, and the
// refusal says what stayed and why.
void TestDestinationValidation::emptiedFolderMovedMidway()
{
    const QString root = m_sites + QStringLiteral("/old.test");
    const QString sub = root + QStringLiteral("/sub");
    // Builds sub/d1/d2/.../d300, each folder named d followed by its level.
    QVERIFY(trees::makeDeep(sub, 300, [](int level) { return 'd' + std::to_string(level); }));
    QString path = sub;
    for (int level = 1; level <= 300; ++level)
        path += QStringLiteral("/d%1").arg(level);
    // Dropping the last 290 parts leaves the path ending at d10: d300 is part -1, so d10 is part
    // -(300 - 10 + 1) = -291.
    const QString tenth = path.section(QLatin1Char('/'), 0, -291);
    QVERIFY(tenth.endsWith(QLatin1String("/d10")));
    bool moved = false;
    // The callback runs when the deepest folder is opened and moves d10, with everything below it,
    // to <sites>/aside.
    trees::WhenOpened whenOpened(path, [&] {
        moved = ::rename(QFile::encodeName(tenth).constData(),
                         QFile::encodeName(m_sites + QStringLiteral("/aside")).constData())
            == 0;
    });
    if (!whenOpened.watching())
        QSKIP("fanotify is not open to this test");
    m_dialogs->answerYes();
    // The refusal names sub and the moved folder's path relative to sub, d1 through d10.
    QVERIFY(!validate(m_source, QStringLiteral("old.test"), root));
    QVERIFY(whenOpened.ran() && moved);
    QCOMPARE(m_dialogs->messages(),
             QStringList { QStringLiteral("Error - Unable to empty the folder at \"") + root
                           + QStringLiteral("\": sub: the folder d1/d2/d3/d4/d5/d6/d7/d8/d9/d10 "
                                            "in it was moved elsewhere while it was being "
                                            "removed, so the removal stopped there; what is left "
                                            "of it stays in place.") });
    // The folders above the moved one, d1 to d9, stay in place.
    QVERIFY(QFileInfo(sub + QStringLiteral("/d1/d2/d3/d4/d5/d6/d7/d8/d9")).isDir());
}

void TestDestinationValidation::rootsThatWouldTakeMoreThanASite_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("reason");
    // Each row's root would take in more than one site or the program's own files. The reason text
    // is put between the fixed start and end of the message.
    QTest::newRow("the websites folder") << "{sites}/"
                                         << "it holds the websites folder";
    QTest::newRow("holds another site") << "{sites}/group/"
                                        << "it holds the website other.test";
    QTest::newRow("inside the stack: the database server's files")
        << "{stack}/mysql/"
        << "it lies inside the stack folder";
    QTest::newRow("inside the data folder") << "{data}/sites/"
                                            << "it lies inside the program's data folder";
    QTest::newRow("inside another site") << "{sites}/group/other.test/wp-content/"
                                         << "it lies inside the website other.test";
}

void TestDestinationValidation::rootsThatWouldTakeMoreThanASite()
{
    QFETCH(QString, root);
    QFETCH(QString, reason);
    // {sites}, {stack} and {data} stand for the websites folder, the stack folder and the data
    // folder.
    root.replace(QStringLiteral("{sites}"), m_sites);
    root.replace(QStringLiteral("{stack}"), m_env->app->XAMPPFolder);
    root.replace(QStringLiteral("{data}"), m_env->app->fiApp);
    const QString other = m_sites + QStringLiteral("/group/other.test");
    QVERIFY(testsupport::writeFile(other + QStringLiteral("/index.php"), "<?php"));
    // Whatever the root holds stays.
    const QString kept = root + QStringLiteral("kept.dat");
    QVERIFY(testsupport::writeFile(kept, "data"));
    m_env->app->Sites["other.test"]
        = testsupport::WizardTestEnv::record(QStringLiteral("other.test"), other);
    // The source sits at the drive root, outside every row's root, so no source-inside refusal
    // fires before the root's own.
    const QString elsewhere = platform::Paths::driveRoot() + QStringLiteral("/elsewhere");
    QVERIFY(testsupport::writeFile(elsewhere + QStringLiteral("/index.php"), "<?php"));
    // Yes is queued, yet no question may be asked: these roots are refused before the overwrite
    // question, so kept.dat and other.test stay.
    m_dialogs->answerYes();
    QVERIFY(!validate(elsewhere, QStringLiteral("new.test"), root));
    QCOMPARE(m_dialogs->messages(),
             QStringList { QStringLiteral("The folder at \"") + root
                           + QStringLiteral("\" cannot be a site root: ") + reason
                           + QStringLiteral(". Please choose another folder.") });
    QVERIFY(m_dialogs->questions().isEmpty());
    QVERIFY(QFileInfo::exists(other + QStringLiteral("/index.php")));
    QVERIFY(QFileInfo::exists(kept));
}

QTEST_MAIN(TestDestinationValidation)
#include "TestDestinationValidation.moc"
