#pragma once

#include <QString>

#include <memory>

namespace testsupport {
class MariaDb;
}

// A local WordPress site made from the stack's folder blueprint as the create operation makes
// one (staged, placed, its own database and account), in a folder of the test's own. Its folder,
// database and account go when the object goes. Development leftovers are added that an export
// or deployment must not carry.
class LocalSite
{
public:
    explicit LocalSite(testsupport::MariaDb &db);
    ~LocalSite();
    LocalSite(const LocalSite &) = delete;
    LocalSite &operator=(const LocalSite &) = delete;

    // Makes the site; false with errorText() on failure.
    bool create();
    QString errorText() const { return m_error; }

    QString name() const { return m_name; } // "wfmlocal<n>.test"
    QString root() const { return m_root; }
    QString blogName() const { return m_blogName; }

    QString option(const QString &name);
    bool setOption(const QString &name, const QString &value);

private:
    testsupport::MariaDb &m_db;
    QString m_parent;
    QString m_name;
    QString m_root;
    QString m_blogName;
    QString m_error;
};
