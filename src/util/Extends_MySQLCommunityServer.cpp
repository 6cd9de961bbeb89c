#include "Extends_MySQLCommunityServer.h"

#include "DumpClientCommands.h"
#include "SiteJournal.h"
#include "Sys.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "platform/RuntimeError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Extends_MySQLCommunityServer {

namespace {

const QString PasswordWarning
    = QStringLiteral("Warning: Using a password on the command line interface can be insecure.");

bool isSafeName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    static const QStringList system
        = { QStringLiteral("mysql"), QStringLiteral("information_schema"),
            QStringLiteral("performance_schema"), QStringLiteral("sys") };
    return re.match(name).hasMatch() && !system.contains(name, Qt::CaseInsensitive);
}

// The hosts a site user logs in from: the socket (localhost) and TCP on 127.0.0.1, whether or
// not the server resolves that address to a name.
const QStringList &siteHosts()
{
    static const QStringList hosts = { QStringLiteral("localhost"), QStringLiteral("127.0.0.1") };
    return hosts;
}

// A statement and the one that takes back what it made ("" when nothing is to take back).
using Step = std::pair<QString, QString>;

// Runs the statements one by one on a connection of its own to the "mysql" database, stopping
// at the first failure; then the undo statements of the steps that succeeded run, latest
// first, so a failure leaves nothing of what this call made. "" on success, else the failure
// text.
QString runSteps(const QSqlDatabase &c, const QString &operation,
                 const std::function<QList<Step>(const QSqlDatabase &)> &steps)
{
    const QString connection
        = QStringLiteral("wfm-accounts-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(c, connection);
        db.setDatabaseName(QStringLiteral("mysql"));
        if (!db.open()) {
            failure = QStringLiteral("Error - DB Connect: ") + db.lastError().text();
        } else {
            QStringList undo;
            for (const Step &step : steps(db)) {
                QSqlQuery query(db);
                if (!query.exec(step.first)) {
                    failure = QStringLiteral("Error - ") + operation + QStringLiteral(". ")
                        + query.lastError().text();
                    break;
                }
                if (!step.second.isEmpty())
                    undo.prepend(step.second);
            }
            if (!failure.isEmpty()) {
                for (const QString &sql : std::as_const(undo))
                    QSqlQuery(db).exec(sql);
            }
            db.commit();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return failure;
}

// The same, for statements that make nothing to take back.
QString runStatements(const QSqlDatabase &c, const QString &operation,
                      const std::function<QStringList(const QSqlDatabase &)> &statements)
{
    return runSteps(c, operation, [&](const QSqlDatabase &db) {
        QList<Step> steps;
        for (const QString &sql : statements(db))
            steps << Step(sql, QString());
        return steps;
    });
}

QString account(const QString &name, const QString &host)
{
    return QLatin1Char('\'') + name + QStringLiteral("'@'") + host + QLatin1Char('\'');
}

// A value for an option file: in double quotes, with the escapes the MySQL clients undo.
QString optionValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\') + c;
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

} // namespace

// The clients' only option file: the stack's own client options, then the connection's account,
// so no password stands on a command line. It is a file in memory (memfd), private to this
// user, never on a disk: the client opens it as /dev/fd/N through the descriptor it inherits, and
// it is gone with the last descriptor, so a program or client killed at any moment leaves no
// login behind.
class OptionFile
{
public:
    explicit OptionFile(const QSqlDatabase &c)
        : m_fd(::memfd_create("wfm-mysql-options", MFD_CLOEXEC | MFD_ALLOW_SEALING))
    {
        if (m_fd < 0)
            return;
        // The clients ignore an option file that every account may write, as a new memfd is.
        if (::fchmod(m_fd, 0600) != 0)
            return;
        QString text;
        const QString stackOptions
            = platform::Paths::fromWindows(QStringLiteral("C:\\xampplite\\mysql\\bin\\my.ini"));
        if (QFileInfo(stackOptions).isFile())
            text += QStringLiteral("!include ") + stackOptions + QLatin1Char('\n');
        text += QStringLiteral("[client]\nhost=127.0.0.1\n");
        if (c.port() > 0)
            text += QStringLiteral("port=%1\n").arg(c.port());
        text += QStringLiteral("user=") + optionValue(c.userName()) + QLatin1Char('\n');
        if (!c.password().isEmpty())
            text += QStringLiteral("password=") + optionValue(c.password()) + QLatin1Char('\n');
        const QByteArray bytes = text.toUtf8();
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n
                = ::write(m_fd, bytes.constData() + written, std::size_t(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            written += n;
        }
        // As written, for good: the client reads exactly this.
        m_ok = ::fcntl(m_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL)
            == 0;
    }
    ~OptionFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OptionFile(const OptionFile &) = delete;
    OptionFile &operator=(const OptionFile &) = delete;

    bool ok() const { return m_ok; }
    // The first argument of the client, which gets descriptor() under the same number.
    QString argument() const
    {
        return QStringLiteral("--defaults-file=/dev/fd/") + QString::number(m_fd);
    }
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

namespace {

// The client's authentication plug-ins come from a folder where none can ever be (nothing can be
// made below a device file): it logs in with its built-in native method only, and never hands
// the password over in clear text to a server that asks for that. No folder is made for it.
const QString NoPluginFolder = QStringLiteral("/dev/null");

// The dump wait: until the tool ends or its time-out ends it, at most an hour, processing
// events meanwhile.
void waitForTool(platform::ProcessRunner &runner)
{
    // Slices of 25 ms with events processed, each ending early when the tool does.
    QElapsedTimer clock;
    clock.start();
    while (runner.waitSlice(25) && clock.elapsed() < qint64(3600) * 1000) { }
    if (runner.isRunning())
        runner.stop();
}

// What the tool said, without the one line that only warns about a password on the command
// line (it is no failure).
QString toolOutput(const platform::ProcessRunner &runner)
{
    QStringList lines = runner.output().split(QLatin1Char('\n'));
    lines.removeIf([](const QString &line) {
        return line.trimmed().compare(PasswordWarning, Qt::CaseInsensitive) == 0;
    });
    return lines.join(QLatin1Char('\n')).trimmed();
}

QString toolFailure(const platform::ProcessRunner &runner)
{
    const QString said = toolOutput(runner);
    if (said.isEmpty())
        return runner.errorText();
    if (runner.outcome() != platform::ProcessRunner::Outcome::Finished)
        return runner.errorText() + QLatin1Char('\n') + said;
    return said;
}

QString tool(const QString &name, const QString &missing)
{
    const QString path = Sys::GetBinary(name);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw platform::RuntimeError(80805, missing);
    return path;
}

} // namespace

QString GetResult(const QSqlDatabase &)
{
    return sResult;
}

bool CreateUserDB(const QSqlDatabase &c, const QString &name, const QString &password)
{
    if (!isSafeName(name)) {
        sResult = QStringLiteral("Error - CreateUserDB. Refused the name \"") + name
            + QStringLiteral("\": a site database and user are named with letters, digits "
                             "and _ only.");
        return false;
    }
    // A later statement that fails takes back the accounts and the database made before it
    // (never ones that existed: those make their CREATE fail first).
    const QString failure
        = runSteps(c, QStringLiteral("CreateUserDB"), [&](const QSqlDatabase &db) {
              QSqlField field(QStringLiteral("password"), QMetaType(QMetaType::QString));
              field.setValue(password);
              const QString secret = db.driver()->formatValue(field);
              QList<Step> sql;
              for (const QString &host : siteHosts())
                  sql << Step(QStringLiteral("CREATE USER ") + account(name, host)
                                  + QStringLiteral(" IDENTIFIED BY ") + secret,
                              QStringLiteral("DROP USER IF EXISTS ") + account(name, host));
              sql << Step(QStringLiteral("CREATE DATABASE `") + name + QLatin1Char('`'),
                          QStringLiteral("DROP DATABASE IF EXISTS `") + name + QLatin1Char('`'));
              for (const QString &host : siteHosts())
                  sql << Step(QStringLiteral("GRANT ALL PRIVILEGES ON `") + name
                                  + QStringLiteral("`.* TO ") + account(name, host),
                              QString());
              sql << Step(QStringLiteral("FLUSH PRIVILEGES"), QString());
              return sql;
          });
    if (!failure.isEmpty())
        sResult = failure;
    return failure.isEmpty();
}

bool IsSiteDatabaseName(const QString &name)
{
    return isSafeName(name);
}

bool DestroyUserDB(const QSqlDatabase &c, const QString &name)
{
    const QString target = name.isEmpty() ? c.databaseName() : name;
    if (!isSafeName(target)) {
        sResult = QStringLiteral("Error - DestroyUserDB. Refused the name \"") + target
            + QStringLiteral("\": only a site's own database and user can be removed.");
        return false;
    }
    const QString failure
        = runStatements(c, QStringLiteral("DestroyUserDB"), [&](const QSqlDatabase &) {
              QStringList sql;
              for (const QString &host : siteHosts())
                  sql << QStringLiteral("DROP USER IF EXISTS ") + account(target, host);
              sql << QStringLiteral("DROP DATABASE IF EXISTS `") + target + QStringLiteral("` ");
              return sql;
          });
    if (!failure.isEmpty())
        sResult = failure;
    return failure.isEmpty();
}

struct Export::Running
{
    explicit Running(const QSqlDatabase &c)
        : options(c)
    { }

    ~Running()
    {
        if (runner.isRunning())
            runner.stop();
        if (!partial.isEmpty())
            QFile::remove(partial);
    }

    OptionFile options;
    QString file;
    QString partial; // "" once renamed into place
    SiteJournal::Claim partialClaim;
    platform::ProcessRunner runner;
    QString failure; // why it could not start
};

Export::Export(const QSqlDatabase &c, const QString &target)
{
    sResult.clear();
    QString file = target;
    if (QFileInfo(target).isDir())
        file = QDir(target).filePath(c.databaseName() + QStringLiteral(".sql"));
    const QString mysqldump
        = tool(QStringLiteral("mysqldump"), QStringLiteral("Missing mysqldump dependency file."));

    m_running = std::make_unique<Running>(c);
    Running &r = *m_running;
    r.file = file;
    // The dump goes to a file of its own beside the target and replaces it only when complete:
    // a failing mysqldump leaves an earlier good dump in place. The file is in the site journal
    // before it is made, for a program killed meanwhile.
    const QFileInfo targetInfo(file);
    int partialFd = -1;
    r.partial = r.options.ok()
        ? SiteJournal::makeFile(SiteJournal::Kind::Placed, targetInfo.absolutePath(),
                                QStringLiteral(".") + targetInfo.fileName() + QLatin1Char('.'),
                                QString(), 0600, &r.partialClaim, &partialFd)
        : QString();
    if (partialFd < 0) {
        r.failure = QStringLiteral("Unable to write the dump ") + file;
        return;
    }
    ::close(partialFd);

    r.runner.setProgram(mysqldump);
    r.runner.setArguments({ r.options.argument(), QStringLiteral("--routines"),
                            QStringLiteral("--skip-extended-insert"),
                            QStringLiteral("--lock-tables=false"), QStringLiteral("--"),
                            c.databaseName() });
    r.runner.addInheritedDescriptor(r.options.descriptor());
    r.runner.setStandardOutputFile(r.partial);
    r.runner.setTimeout(int(qMin<qint64>(TimeOut * 1000, INT_MAX)));
    r.runner.start();
}

Export::~Export() = default;

bool Export::finish()
{
    sResult.clear();
    if (!m_running)
        return false;
    const std::unique_ptr<Running> done = std::move(m_running);
    Running &r = *done;
    if (!r.failure.isEmpty()) {
        sResult = r.failure;
        return false;
    }
    waitForTool(r.runner);
    if (!r.runner.succeeded()) {
        sResult = toolFailure(r.runner);
        return false;
    }
    if (::rename(QFile::encodeName(r.partial).constData(),
                 QFile::encodeName(QFileInfo(r.file).absoluteFilePath()).constData())
        != 0) {
        sResult = QStringLiteral("Unable to write the dump ") + r.file;
        return false;
    }
    r.partial.clear();
    // The dump was private while it was written; it gets the mode of an ordinary new file.
    QFile::setPermissions(r.file,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther);
    return true;
}

bool ExportSQL(const QSqlDatabase &c, const QString &target)
{
    Export running(c, target);
    return running.finish();
}

QStringList ImportFlags()
{
    // Dumps may come from archives made anywhere: --sandbox refuses the client's own commands
    // (\! runs a shell command, source reads other files), leaving plain SQL only, and
    // --local-infile=0 refuses LOAD DATA LOCAL INFILE, with which the server would ask the
    // client for any file the program's account can read. A failing statement is reported by
    // its error line alone ("ERROR ... at line N: ..."), not echoed first: the statement can be
    // a megabyte long, and the road shows the output's start.
    // The client reads the dump in utf8mb4 whatever the locale or the stack's options say: in
    // GBK, Big5, SJIS, CP932 or GB18030 a quote or a backslash can be the second byte of a
    // character, and the client would end a string elsewhere than the check of its commands
    // does. A SET NAMES in the dump does not move it from utf8mb4 into one of those; a dump
    // without one is taken for UTF-8, as the dump tools write by default.
    return { QStringLiteral("--sandbox"), QStringLiteral("--local-infile=0"),
             QStringLiteral("--max_allowed_packet=128M"),
             QStringLiteral("--skip-print-query-on-error"),
             QStringLiteral("--default-character-set=utf8mb4") };
}

bool ImportSQL(const QSqlDatabase &c, const QString &dump)
{
    sResult.clear();
    const QString path = QFileInfo(dump).absoluteFilePath();
    const QString shown = QDir::toNativeSeparators(path);
    // The dump is opened once, never through a link, never blocking on a pipe put in its place:
    // the check below reads that open file, and the client reads that same open file as its
    // input. A file put under the name after the check is not what gets loaded. A dump that is
    // gone, or a folder in its place, is one that cannot be read: the caller found a dump to
    // load, and an empty database is not what it holds.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int openError = errno;
    const auto closeDump = qScopeGuard([fd] {
        if (fd >= 0)
            ::close(fd);
    });
    struct stat st;
    const bool opened = fd >= 0 && ::fstat(fd, &st) == 0;
    if ((fd < 0 && openError == ELOOP) || (opened && !S_ISREG(st.st_mode))) {
        sResult = QStringLiteral("The database dump was not loaded: ") + shown
            + QStringLiteral(" is not a plain file.");
        return false;
    }
    if (!opened) {
        sResult = QStringLiteral("The database dump was not loaded: ") + shown
            + QStringLiteral(" cannot be read (")
            + QString::fromLocal8Bit(std::strerror(fd < 0 ? openError : errno))
            + QStringLiteral(").");
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const QString mysql
        = tool(QStringLiteral("mysql"), QStringLiteral("Missing mysql dependency file."));
    // The client obeys the commands of its own it finds in the dump, --sandbox or not: one
    // that connects elsewhere would log in there with the site's password and send the rest.
    const QString refused = DumpClientCommands::refusal(fd, shown);
    if (!refused.isEmpty()) {
        sResult = refused;
        return false;
    }

    OptionFile options(c);
    if (!options.ok()) {
        sResult = QStringLiteral("Unable to write the client options for mysql.");
        return false;
    }
    QStringList arguments = QStringList { options.argument() } + ImportFlags()
        + QStringList { QStringLiteral("--plugin-dir=") + NoPluginFolder };
    if (!c.databaseName().isEmpty())
        arguments << QStringLiteral("--database=") + c.databaseName();
    // The client reads the dump itself, as it was written. (Joining its one-row INSERTs into
    // multi-row ones loads faster but not the same: a bad value in a later row of a MyISAM
    // table becomes a warning and a cut value, a failure names another line and takes back the
    // rows before it, LAST_INSERT_ID() and AUTO_INCREMENT counters differ, and a trigger or
    // routine whose body is the INSERT on the next line takes in the rows after it.)
    // What the dump's own queries print is of no use; the client's error text is the result.
    platform::ProcessRunner runner(mysql, arguments);
    runner.setStandardInputDescriptor(fd);
    runner.addInheritedDescriptor(options.descriptor());
    runner.setStandardOutputFile(QProcess::nullDevice());
    runner.setTimeout(int(qMin<qint64>(TimeOut * 1000, INT_MAX)));
    runner.start();
    waitForTool(runner);
    if (runner.outcome() == platform::ProcessRunner::Outcome::TimedOut)
        platform::showMessage(QStringLiteral("The SQL process timed out before completing. Not "
                                             "all data was imported."),
                              platform::Dialogs::Icon::Stop);
    if (!runner.succeeded()) {
        sResult = toolFailure(runner);
        return false;
    }
    return true;
}

} // namespace Extends_MySQLCommunityServer
