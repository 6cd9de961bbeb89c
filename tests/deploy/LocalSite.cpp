/*
 * Builds a WordPress site the way the create operation does, inside a randomly numbered folder
 * under the user's Sites folder. That folder is removed when the object ends. The site's database
 * is handed to the shared MariaDb helper to drop later. option() and setOption() reach that
 * database with the credentials read from the site's own wp-config.php.
 */
#include "LocalSite.h"

#include "platform/Paths.h"
#include "site/WPSite.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "util/PHPFile.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSqlQuery>

LocalSite::LocalSite(testsupport::MariaDb &db)
    : m_db(db)
{
    // The six-digit id, from [100000, 999999), is shared by folder, host and blog name. e.g.
    // 123456 gives wfm-deploy-123456/wfmlocal123456.test.
    const QString id = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    m_parent = platform::Paths::driveRoot() + QStringLiteral("/Users/")
        + platform::Paths::loginName() + QStringLiteral("/Sites/wfm-deploy-") + id;
    m_name = QStringLiteral("wfmlocal") + id + QStringLiteral(".test");
    m_root = m_parent + u'/' + m_name;
    m_blogName = QStringLiteral("WFM Local ") + id;
}

LocalSite::~LocalSite()
{
    // Removing the parent folder takes the site folder and anything beside it.
    QDir(m_parent).removeRecursively();
}

bool LocalSite::create()
{
    // This captures the dialogs the creator would show. Any captured message counts as a failure
    // below.
    testsupport::ScriptedDialogs quiet;
    QDir().mkpath(m_root);
    WPSite creator(testsupport::installedBlueprint(), m_name, m_root, false, false);
    // The database is registered before Failed() is checked, so one made by a half-finished create
    // is still dropped.
    if (!creator.DB_NAME().isEmpty())
        m_db.dropAtEnd(creator.DB_NAME());
    if (!creator.Failed())
        creator.Move(m_root);
    if (creator.Failed() || !quiet.messages().isEmpty()) {
        m_error = creator.Error + quiet.messages().join(u'\n');
        return false;
    }
    if (!setOption(QStringLiteral("blogname"), m_blogName)) {
        m_error = QStringLiteral("cannot set the blog name");
        return false;
    }
    for (const char *leftover :
         { ".git/HEAD", "nbproject/project.xml", "dreamweaver.ste", "wp-content/.DS_Store",
           "wp-content/themes/.gitignore", "qj-deploy/database_runner.php" })
        testsupport::writeFile(m_root + u'/' + QLatin1String(leftover), "leftover\n");
    // Not directly in the root: kept.
    testsupport::writeFile(m_root + QStringLiteral("/wp-content/nbproject/keep.txt"), "kept\n");
    return true;
}

QString LocalSite::option(const QString &name)
{
    const PHPFile config(m_root + QStringLiteral("/wp-config.php"));
    return m_db.wordPressOption(config.GetDefine(QStringLiteral("DB_USER")),
                                config.GetDefine(QStringLiteral("DB_PASSWORD")),
                                config.GetDefine(QStringLiteral("DB_NAME")), name);
}

bool LocalSite::setOption(const QString &name, const QString &value)
{
    const PHPFile config(m_root + QStringLiteral("/wp-config.php"));
    QSqlDatabase c = m_db.connection(config.GetDefine(QStringLiteral("DB_USER")),
                                     config.GetDefine(QStringLiteral("DB_PASSWORD")),
                                     config.GetDefine(QStringLiteral("DB_NAME")));
    if (!c.open())
        return false;
    QSqlQuery q(c);
    q.prepare(QStringLiteral("UPDATE wp_options SET option_value = ? WHERE option_name = ?"));
    q.addBindValue(value);
    q.addBindValue(name);
    // An option name with no row changes nothing, yet the call still returns true.
    return q.exec();
}
