#pragma once

#include <QString>

namespace operations {

// A local site's database and its MySQL user of the same name, dropped with the administrator
// account (App.dbUser, App.dbPass) over 127.0.0.1:3306.
class SiteDatabase
{
public:
    // Drops the user and the database named name. "" names nothing and drops nothing (true).
    // False with the server's or the name check's text in *error.
    static bool drop(const QString &name, QString *error = nullptr);
};

} // namespace operations
