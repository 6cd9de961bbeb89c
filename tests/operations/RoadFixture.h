#pragma once

// What the tests that kill a road on the shared stack share. Each row starts on a fresh data
// folder with the real helper serving the road driver's child programs as long as the test
// lives; it plants the sites it needs as the program leaves one, and at its end what it
// registered goes from the registry (its database and account along) and what it made goes from
// the websites folder. The test classes derive from it: its initTestCase, init and cleanup are
// theirs.
#include "app/App.h"
#include "support/HelperChannel.h"
#include "support/MariaDb.h"
#include "support/WizardTesting.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class RoadFixture : public QObject
{
    Q_OBJECT

protected:
    // Databases of the planted sites are named with this prefix.
    explicit RoadFixture(const QString &databasePrefix);

    // Whether the running web server takes a planted site in, or only the server configuration
    // names it (the next reload serves it).
    enum class Serving { Configured, Reloaded };
    // A site with its database loaded under its own account, registered and served as the
    // program leaves one, with these files besides a WordPress's own; its database name, empty
    // when it could not be made.
    QString plantSite(const QString &name, const QString &root, Serving serving,
                      const QMap<QString, QByteArray> &moreFiles = {});
    // The registry as the program last wrote it.
    static OrderedJson writtenSites();
    QStringList rowsOf(const QString &database);
    QStringList serverState();
    QString documents() const { return m_env->app->Documents; }
    // Its virtual host serves this root.
    bool servedFrom(const QString &root) const;

    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::HelperProcess> m_ownHelper;
    std::unique_ptr<testsupport::MariaDb> m_db;
    std::unique_ptr<QTemporaryDir> m_work; // blueprints, archives, dumps of the planted sites
    QByteArray m_dump;
    QByteArray m_sample;
    QString m_id;
    QStringList m_names; // registered by a row: gone from the registry at its end
    QStringList m_roots; // made by a row (or by its road): removed at its end

private slots:
    void initTestCase();
    void init();
    void cleanup();

private:
    QString m_databasePrefix;
};
