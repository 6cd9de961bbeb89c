/*
 * Carries a road-killing test row from start to end on the shared stack. initTestCase skips the
 * class without the stack and reads the installed WordPress dump and config sample once, since
 * every plantSite needs both. init builds a fresh wizard environment, starts the helper and checks
 * that it answers, opens the admin database connection, draws a random id and makes a temporary
 * work folder; plantSite needs all of these. plantSite records each name and root it makes in
 * m_names and m_roots, and cleanup reads those two lists to undo the row's registry entries and
 * folders.
 */
#include "RoadFixture.h"

#include "RoadDriver.h"
#include "platform/Paths.h"
#include "server/XAMPP.h"
#include "support/TestEnv.h"
#include "support/stack/StackApp.h"
#include "util/Extends_MySQLCommunityServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

RoadFixture::RoadFixture(const QString &databasePrefix)
    : m_databasePrefix(databasePrefix)
{ }

void RoadFixture::initTestCase()
{
    // Every row plants WordPress sites, so a missing dump or sample fails the whole class here
    // rather than each row.
    if (!testsupport::haveStack())
        QSKIP("needs the shared stack");
    QVERIFY(roaddriver::readWordPress(m_dump, m_sample));
}

void RoadFixture::init()
{
    m_env = std::make_unique<testsupport::WizardTestEnv>(false);
    QVERIFY(testsupport::readyStack());
    // The roads run in child programs; the helper serves them as long as this one lives.
    QVERIFY(testsupport::startHelper(*m_env->app, m_ownHelper));
    QVERIFY(testsupport::helperAnswers(*m_env->app));
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
    // bounded's upper end is exclusive, so the id always has six digits, from 100000 to 999998.
    m_id = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
}

void RoadFixture::cleanup()
{
    if (m_env) {
        // The road's child programs may have written the prefs file after this process last did,
        // so the registry is reread first; writing back the in-memory copy would drop their sites.
        m_env->app->Sites = writtenSites();
        for (const QString &name : std::as_const(m_names)) {
            const std::string key = name.toStdString();
            // Names that the road already removed are skipped. A record without dbName passes an
            // empty name to dropAtEnd.
            if (!m_env->app->Sites.contains(key))
                continue;
            m_db->dropAtEnd(
                QString::fromStdString(m_env->app->Sites[key].value("dbName", std::string())));
            m_env->app->Sites.erase(key);
        }
        m_env->app->WritePrefs();
        m_env->app->UpdateServer();
        // Only roots below the websites folder are removed, and a root that is now a link is left,
        // so removeRecursively never runs through it.
        for (const QString &root : std::as_const(m_roots))
            if (root.startsWith(documents() + QLatin1Char('/')) && !QFileInfo(root).isSymLink())
                QDir(root).removeRecursively();
    }
    // The lists and owners are cleared even when init stopped before making m_env, so the next row
    // starts empty.
    m_names.clear();
    m_roots.clear();
    m_work.reset();
    m_db.reset();
    m_env.reset();
}

QStringList RoadFixture::rowsOf(const QString &database)
{
    return roaddriver::rowsOf(*m_db, database);
}

QStringList RoadFixture::serverState()
{
    return roaddriver::serverState(*m_db);
}

OrderedJson RoadFixture::writtenSites()
{
    // A missing or unparsable file, or one without an object "sites", gives an empty object; the
    // false argument keeps parse from throwing.
    const QByteArray text = testsupport::readFile(App::prefsFile());
    const OrderedJson prefs
        = OrderedJson::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    return prefs.is_object() && prefs.contains("sites") && prefs["sites"].is_object()
        ? prefs["sites"]
        : OrderedJson::object();
}

// Only the root's last name is kept and joined to the resolved websites folder: for the root
// <documents>/a.test, the file must hold DocumentRoot "<canonical documents>/a.test" with the
// quotes.
bool RoadFixture::servedFrom(const QString &root) const
{
    // The server names a site root with its links resolved.
    const QString real = QFileInfo(documents()).canonicalFilePath() + QLatin1Char('/')
        + QFileInfo(root).fileName();
    return testsupport::readFile(roaddriver::vhostsFile())
        .contains(QByteArray("DocumentRoot \"" + real.toUtf8() + '"'));
}

QString RoadFixture::plantSite(const QString &name, const QString &root, Serving serving,
                               const QMap<QString, QByteArray> &moreFiles)
{
    // dropAtEnd is called before the database exists, so it is dropped even when a later step
    // fails. The password is "pw" followed by the database name.
    const QString database = m_db->uniqueName(m_databasePrefix);
    const QString password = QStringLiteral("pw") + database;
    m_db->dropAtEnd(database);
    const QString dump = m_work->filePath(QStringLiteral("plant.sql"));
    // The dump file is removed on every return, whether the site was made or not.
    const auto dropDump = qScopeGuard([&dump] { QFile::remove(dump); });
    // The root is recorded before anything is written, so cleanup also removes a half-made root.
    m_roots << root;
    QByteArray config = m_sample;
    config.replace("database_name_here", database.toUtf8())
        .replace("username_here", database.toUtf8())
        .replace("password_here", password.toUtf8())
        .replace("'localhost'", "'127.0.0.1'");
    // The first failing step ends with an empty name. What earlier steps made stays in place for
    // cleanup to remove.
    if (!Extends_MySQLCommunityServer::CreateUserDB(m_db->adminSettings(), database, password)
        || !testsupport::writeFile(dump, m_dump)
        || !Extends_MySQLCommunityServer::ImportSQL(m_db->connection(database, password, database),
                                                    dump)
        || !testsupport::writeFile(root + QStringLiteral("/index.php"), "<?php echo 'front';")
        || !testsupport::writeFile(root + QStringLiteral("/wp-content/themes/t/style.css"),
                                   "/* http://wordpress.test */")
        || !testsupport::writeFile(root + QStringLiteral("/wp-config-sample.php"), m_sample)
        || !testsupport::writeFile(root + QStringLiteral("/wp-config.php"), config))
        return QString();
    // Keys are paths relative to the root, and a key can overwrite a default file, such as
    // wp-config.php.
    for (auto it = moreFiles.begin(); it != moreFiles.end(); ++it)
        if (!testsupport::writeFile(root + QLatin1Char('/') + it.key(), it.value()))
            return QString();
    // Other programs (the rows' roads) wrote the registry meanwhile.
    m_env->app->Sites = writtenSites();
    OrderedJson record = testsupport::WizardTestEnv::record(name, root, database);
    // The record gets the account's password, which the shared record helper does not set.
    record["dbPass"] = password.toStdString();
    m_env->app->Sites[name.toStdString()] = record;
    // Recording the name lets cleanup drop the database and remove the registry entry at the row's
    // end.
    m_names << name;
    m_env->app->WritePrefs();
    // Served as the road that made it leaves it.
    if (!m_env->app->UpdateServer() || (serving == Serving::Reloaded && !XAMPP().Reload().isEmpty())
        || rowsOf(database).isEmpty())
        return QString();
    // Reached only when the server configuration was rewritten, a Reloaded site's reload returned
    // no error text, and the imported database lists at least one table.
    return database;
}
