#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/SiteRoot.h"
#include "server/PHPSettings.h"
#include "server/ServerNames.h"
#include "util/ConfigFile.h"
#include "util/OwnFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

const QString BeginMarker
    = QStringLiteral("### Begin Wrenfieldmoor - do not edit this and proceeding lines ###");
const QString EndMarker
    = QStringLiteral("### End Wrenfieldmoor - do not edit this and preceeding lines ###");

QString quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString field(const OrderedJson &record, const char *name, const QString &site)
{
    if (!record.is_object() || !record.contains(name))
        throw std::runtime_error("the site record " + site.toStdString() + " has no \"" + name
                                 + "\"");
    const OrderedJson &v = record[name];
    return QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump());
}

void skipped(const QString &site, const QString &what)
{
    platform::showMessage(QStringLiteral("Error - %1 of the site %2 is not valid and was left out "
                                         "of the web server configuration.")
                              .arg(what, site));
}

// What went wrong in the install, from the helper's reply: its refusals and failures, one
// after another, each with its whole reason alone (the helper also quotes the command step, which
// is ours and no help to the user); "" when every step was done. A reason may run over several
// lines (Apache's own words on a virtual host it does not accept): its entry goes on to the line
// that quotes the step, unless another entry begins first.
QString installFailure(const QString &reply, bool answered)
{
    if (!answered)
        return QStringLiteral("the privileged helper did not answer");
    const auto prefixLength = [](const QString &line) -> qsizetype {
        for (const QLatin1String prefix : { QLatin1String("Refused: "), QLatin1String("Error - ") })
            if (line.startsWith(prefix))
                return prefix.size();
        return 0;
    };
    const auto quotesStep = [](const QString &line) {
        return line.contains(QLatin1String(" (in \""))
            && (line.endsWith(QLatin1String("\").")) || line.endsWith(QLatin1String("\")")));
    };
    QStringList lines = reply.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    QStringList failures;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype prefix = prefixLength(lines.at(i));
        if (prefix == 0)
            continue;
        qsizetype last = i;
        if (!quotesStep(lines.at(i))) {
            for (qsizetype j = i + 1; j < lines.size() && prefixLength(lines.at(j)) == 0; ++j) {
                if (quotesStep(lines.at(j))) {
                    last = j;
                    break;
                }
            }
        }
        QStringList parts = lines.mid(i, last - i + 1);
        parts.removeAll(QString());
        QString line = parts.join(QLatin1Char(' ')).mid(prefix);
        i = last;
        const qsizetype step = line.lastIndexOf(QLatin1String(" (in \""));
        if (step > 0 && quotesStep(line))
            line.truncate(step);
        if (line.endsWith(QLatin1Char('.')))
            line.chop(1);
        failures << line;
    }
    return failures.join(QStringLiteral("; "));
}

// The machine's hosts file as it was before the program first changed it, kept once in the data
// folder: made there only while the folder is this account's own, never through a link and never
// over a file that is already there.
void keepHostsBackup(const QString &dataFolder)
{
    const QString shown = dataFolder + QStringLiteral("/hosts.qj_backup");
    QString why;
    int fd = -1;
    const int data
        = util::OwnFiles::openChain(platform::Paths::sharedPreferences(),
                                    { { ".wrenfieldmoor", 0755 }, { "data", 0755 } }, false, &why);
    if (data >= 0) {
        fd = util::OwnFiles::openFile(data, "hosts.qj_backup", O_WRONLY | O_CREAT | O_EXCL, &why,
                                      shown, 0644);
        if (fd < 0 && errno == EEXIST) {
            ::close(data);
            return;
        }
    }
    QFile hosts(platform::Paths::hostsFile());
    bool written = false;
    if (fd >= 0 && hosts.open(QIODevice::ReadOnly)) {
        const QByteArray text = hosts.readAll();
        written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    }
    if (fd >= 0) {
        ::close(fd);
        if (!written)
            ::unlinkat(data, "hosts.qj_backup", 0);
    }
    if (data >= 0)
        ::close(data);
    if (!why.isEmpty())
        platform::showMessage(
            QStringLiteral("Error - The hosts file was not backed up: %1").arg(why));
}

} // namespace

bool App::UpdateServer()
{
    try {
        ConfigFile vhosts(platform::Paths::fromWindows(QStringLiteral(
                              "c:\\xampplite\\apache\\conf\\extra\\httpd-vhosts.conf")),
                          BeginMarker, EndMarker);
        ConfigFile hosts(platform::Paths::hostsFile(), BeginMarker, EndMarker);
        // A file we could not read would come back holding only our section: install nothing.
        if (vhosts.readFailed() || hosts.readFailed())
            return false;

        hosts.Before.replace(QStringLiteral("#\t127.0.0.1       localhost"),
                             QStringLiteral("\t127.0.0.1       localhost"), Qt::CaseInsensitive);
        vhosts.Data.clear();
        hosts.Data.clear();

        keepHostsBackup(dataFolder());

        // Every path with its links resolved: the web server keeps no link it could be led
        // through later, and the helper judges each folder where it really is.
        const QString plugins = platform::SiteRoot::canonical(
            platform::Paths::fromWindows(QStringLiteral("C:\\xampplite\\qj-plugins")));
        const QString certificate = platform::SiteRoot::canonical(platform::Paths::fromWindows(
            QStringLiteral("C:\\xampplite\\apache\\conf\\ssl.crt\\server.crt")));
        const QString certificateKey = platform::SiteRoot::canonical(platform::Paths::fromWindows(
            QStringLiteral("C:\\xampplite\\apache\\conf\\ssl.key\\server.key")));
        const platform::SiteRoot::Places places = platform::SiteRoot::here();
        const bool withPlugins = qjPlugins.is_object() && !qjPlugins.empty();

        for (auto it = Sites.begin(); it != Sites.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            const OrderedJson &record = it.value();
            QString path = field(record, "sitePath", key);
            path.replace(QStringLiteral("\\ "), QStringLiteral(" "));
            path.replace(QStringLiteral("\\'"), QStringLiteral("'"));
            if (!path.startsWith(QLatin1Char('/'))) {
                skipped(key, QStringLiteral("The folder"));
                continue;
            }
            if (!QFileInfo::exists(path))
                continue;
            path = platform::SiteRoot::canonical(path);
            const QString refused = platform::SiteRoot::refusal(path, places);
            if (!refused.isEmpty()) {
                platform::showMessage(QStringLiteral("Error - The folder \"%1\" of the site %2 "
                                                     "cannot be a site root: %3. The site was left "
                                                     "out of the web server configuration.")
                                          .arg(path, key, refused));
                continue;
            }
            const QString siteName = field(record, "siteName", key);
            const QString address = field(record, "ipAddress", key);
            if (!ServerNames::isHostName(siteName)) {
                skipped(key, QStringLiteral("The name"));
                continue;
            }
            if (!ServerNames::isAddress(address)) {
                skipped(key, QStringLiteral("The address"));
                continue;
            }
            QString share = record.contains("share") ? field(record, "share", key) : QString();
            if (!share.isEmpty() && !ServerNames::isShareAddress(share)) {
                skipped(key, QStringLiteral("The share address"));
                share.clear();
            }
            QStringList aliases;
            if (record.contains("aliases")) {
                if (!record["aliases"].is_array())
                    throw std::runtime_error("the aliases of " + key.toStdString()
                                             + " are not a list");
                for (const OrderedJson &a : record["aliases"]) {
                    const QString alias
                        = QString::fromStdString(a.is_string() ? a.get<std::string>() : a.dump());
                    if (ServerNames::isHostName(alias))
                        aliases << alias;
                    else
                        skipped(key, QStringLiteral("The alias %1").arg(alias.simplified()));
                }
            }

            for (const bool secure : { false, true }) {
                vhosts.WriteLine(secure ? QStringLiteral("<VirtualHost *:443 >")
                                        : QStringLiteral("<VirtualHost *:80 >"));
                vhosts.WriteLine(QStringLiteral("DocumentRoot ") + quoted(path));
                vhosts.WriteLine(QStringLiteral("ServerName ") + siteName);
                if (!share.isEmpty())
                    vhosts.WriteLine(QStringLiteral("ServerAlias ") + share);
                for (const QString &alias : aliases) {
                    vhosts.WriteLine(QStringLiteral("ServerAlias ") + alias);
                    if (!secure)
                        hosts.WriteLine(address + QLatin1Char('\t') + alias);
                }
                vhosts.WriteLine(QStringLiteral("   <Directory ") + quoted(path)
                                 + QLatin1Char('>'));
                vhosts.WriteLine(
                    QStringLiteral("      Options Indexes FollowSymLinks ExecCGI Includes"));
                vhosts.WriteLine(QStringLiteral("      AllowOverride All"));
                vhosts.WriteLine(QStringLiteral("      Order allow,deny"));
                vhosts.WriteLine(QStringLiteral("      Allow from all"));
                // Apache 2.4 denies a folder that names no Require of its own when the server's
                // root folder is denied, whatever the older Allow says.
                vhosts.WriteLine(QStringLiteral("      Require all granted"));
                vhosts.WriteLine(QStringLiteral("   </Directory>"));
                if (withPlugins) {
                    vhosts.WriteLine(QStringLiteral("Alias /qj-plugins ") + quoted(plugins));
                    vhosts.WriteLine(QStringLiteral("   <Directory ") + quoted(plugins)
                                     + QLatin1Char('>'));
                    vhosts.WriteLine(QStringLiteral("     Order allow,deny"));
                    vhosts.WriteLine(QStringLiteral("     allow from all"));
                    // The plug-ins run the program's own code: for this machine only, also
                    // when the site is shared on the network.
                    vhosts.WriteLine(QStringLiteral("     Require ip 127.0.0.1 ::1"));
                    vhosts.WriteLine(QStringLiteral("   </Directory>"));
                }
                if (secure) {
                    vhosts.WriteLine(QStringLiteral("   SSLEngine on"));
                    vhosts.WriteLine(QStringLiteral("   SSLCertificateFile ")
                                     + quoted(certificate));
                    vhosts.WriteLine(QStringLiteral("   SSLCertificateKeyFile ")
                                     + quoted(certificateKey));
                }
                vhosts.WriteLine(QStringLiteral("</VirtualHost>"));
            }
            hosts.WriteLine(address + QLatin1Char('\t') + siteName);
        }

        vhosts.fiFile = tempFolder() + QStringLiteral("/httpd-vhosts.conf");
        if (!vhosts.Write())
            return false;
        hosts.fiFile = tempFolder() + QStringLiteral("/hosts");
        if (!hosts.Write())
            return false;
        // The request copies the PHP files too: they are made here, from the registry as it is
        // now, whatever page ran before (a fresh data folder has none yet).
        if (!PHPSettings::WritePHPSettings(WindowTitle()))
            return false;

        bool answered = false;
        const QString reply = ShellElevated(installCommand(), nullptr, QString(), &answered);
        const QString failure = installFailure(reply, answered);
        if (failure.isEmpty())
            return true;
        platform::showMessage(QStringLiteral("Error - The web server configuration was not "
                                             "installed: ")
                                  + failure + QLatin1Char('.'),
                              platform::Dialogs::Icon::Stop);
        return false;
    } catch (const std::exception &e) {
        platform::showMessage(
            QStringLiteral("Error - Unable to update the web server configuration. ")
            + QString::fromUtf8(e.what()));
        return false;
    }
}

QString App::installCommand()
{
    const QByteArray notice
        = QByteArray::fromStdString(OrderedJson { { "action", "update_server" } }.dump());
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(notice)));
    encoded.replace(QLatin1Char('%'), QLatin1Char('~'));
    return QStringLiteral("copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\shares_support.php "
                          "c:\\xampplite\\all\\shares_support.php & "
                          "xcopy /ceiqy c:\\ProgramData\\.wrenfieldmoor\\temp\\prepend.php "
                          "c:\\xampplite\\all\\prepend.php & "
                          "xcopy /ceiqy c:\\ProgramData\\.wrenfieldmoor\\temp\\httpd-vhosts.conf "
                          "c:\\xampplite\\apache\\conf\\extra\\httpd-vhosts.conf & "
                          "copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\hosts "
                          "c:\\Windows\\System32\\drivers\\etc\\hosts & "
                          "c:\\xampplite\\qj-plugins\\qj-cli\\platform\\win32\\boot.bat php -f "
                          "\"c:\\xampplite\\all\\blank.php\" qj_runtime=")
        + encoded + QStringLiteral(" & ");
}
