#pragma once

#include "app/App.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "support/MariaDb.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <memory>

// Small site trees, archives and an application object for the site model's tests.
namespace sitefix {

// The application object as the site model reads it: staging in temporary, the ".test" suffix,
// the stack's administrator account.
inline std::unique_ptr<App> makeApp(const QString &temporary)
{
    auto app = std::make_unique<App>();
    app->Temporary = temporary;
    app->XAMPPFolder = platform::Paths::stackFolder();
    app->webOwner = platform::Paths::loginName();
    app->dev = QStringLiteral(".test");
    app->dbUser = QStringLiteral("root");
    app->dbPass = testsupport::MariaDb::adminPassword();
    return app;
}

struct Ran
{
    int code = -1;
    QByteArray output;
};

inline Ran run(const QString &program, const QStringList &args,
               const QString &workingDir = QString(), const QString &stdinFile = QString(),
               const QString &stdoutFile = QString())
{
    platform::ProcessRunner r(program, args);
    if (!workingDir.isEmpty())
        r.setWorkingDirectory(workingDir);
    if (!stdinFile.isEmpty())
        r.setStandardInputFile(stdinFile);
    if (!stdoutFile.isEmpty())
        r.setStandardOutputFile(stdoutFile);
    r.setTimeout(300000);
    r.runBlocking();
    return { r.outcome() == platform::ProcessRunner::Outcome::Finished ? r.exitCode() : -1,
             r.outputBytes() };
}

// Writes files below root: relative path -> content.
inline bool writeTree(const QString &root, const QMap<QString, QByteArray> &files)
{
    for (auto it = files.begin(); it != files.end(); ++it)
        if (!testsupport::writeFile(root + QLatin1Char('/') + it.key(), it.value()))
            return false;
    return true;
}

// Packs the entries of folder (its contents, not the folder itself) into archive with zip.
inline bool zipContents(const QString &folder, const QString &archive)
{
    QFile::remove(archive);
    const Ran r = run(QStringLiteral("zip"),
                      { QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"), archive,
                        QStringLiteral(".") },
                      folder);
    return r.code == 0;
}

// Every file below root (relative path -> content), folders as "path/" -> "".
inline QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        const QFileInfo fi(path);
        if (fi.isDir() && !fi.isSymLink())
            out.insert(rel + QLatin1Char('/'), QByteArray());
        else
            out.insert(rel, testsupport::readFile(path));
    }
    return out;
}

// The wp-config sample every WordPress carries (Debian's copy).
inline QByteArray configSample()
{
    return testsupport::readFile(QStringLiteral("/usr/share/wordpress/wp-config-sample.php"));
}

// A tiny WordPress dump: addresses, home, a serialized path that names the site's folder.
inline QByteArray tinyDump(const QString &domain, const QString &folder)
{
    const QByteArray d = domain.toUtf8();
    const QByteArray f = folder.toUtf8();
    const QByteArray edited = f + "/wp-content/themes/x/style.css";
    return "CREATE TABLE `wp_options` (`option_id` int, `option_name` varchar(191), "
           "`option_value` longtext, `autoload` varchar(20));\n"
           "INSERT INTO `wp_options` VALUES (1,'siteurl','http://"
        + d + "','yes');\nINSERT INTO `wp_options` VALUES (2,'home','http://" + d
        + "','yes');\nINSERT INTO `wp_options` VALUES (3,'recently_edited','a:1:{i:0;s:"
        + QByteArray::number(edited.size()) + ":\\\"" + edited
        + "\\\";}','no');\nINSERT INTO `wp_options` VALUES (4,'blog_public','1','yes');\n";
}

} // namespace sitefix
