// The site roads against their floor, on the stand-in stack, run by hand (bench/site_roads/run):
//   site_roads FILES_MB DB_MB [ROUNDS=3]
// SITE_ROADS (for instance "export,import") times only the roads it names and those they start
// from: create always runs, copy before move, export before import.
// A blueprint of the given size is made (the stack's WordPress blueprint, FILES_MB of uploads in
// files of 20 kB to 2 MB, and a dump of DB_MB from make_dump). Then, every round, each road runs
// through the wizard's own pages and buttons, as a user drives it, beside the floor of the same
// raw steps, the two in turn first. The floor's steps are the roads' own command lines: a dump is
// written to a file (mysqldump --routines --skip-extended-insert --lock-tables=false > file), one
// row per INSERT, and loaded from that file as a road must load a dump that may come from
// anywhere: the loader's own check of the client's commands in it (load_dump --check), then
// mysql with the loader's flags, logged in with the database's own account, < file; then
// deleted; an archive is packed with the fastest compression (zip -q -1 -r); and every floor
// that makes a site ends as the roads do, with one graceful reload through xampp_cli and one
// request for the new site's home page:
//   create  from the blueprint          | cp -a of the blueprint, mysql < its dump
//   copy    the created site            | cp -a of the folder, mysqldump > database.sql in the
//                                       | copy, mysql < database.sql, rm database.sql
//   move    the copy to a new name      | the same as copy, rm -rf, DROP DATABASE
//   export  the created site to a zip   | mysqldump > database.sql, zip -q -1 -r (no reload, no
//                                       | request)
//   import  that zip as a new site      | unzip, mysql < database.sql
// The floor's sites are WordPress sites as the roads' are: each floor folder has a virtual host of
// its own (written once at the start, outside the program's section) and a wp-config.php that
// names the floor's database and that the web server's group may read, so the floor's request
// gets the WordPress home page rendered from the database it has just loaded, as the road's
// request does (checked: status and size of both are printed).
// Figures and their splits are in README.md beside this file.
// Prints per road the medians, their ratio (target: at most 1.15) and the machine's load, and the
// time splits of road and floor: the median of each step (the road's as the roads log them,
// category "wrenfieldmoor.roads"), and what the steps leave of the median ("other"; steps that
// run side by side make it smaller).
#include "app/App.h"
#include "app/Common.h"
#include "deploy/Deployment.h"
#include "operations/CurrentSite.h"
#include "platform/Paths.h"
#include "server/XAMPP.h"
#include "support/HelperChannel.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "wizard/WizardWindow.h"
#include "wizard/ui/ListBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalBlocker>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

bool sh(const QString &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("bash"), { QStringLiteral("-c"), QStringLiteral("set -e; ") + command });
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(command));
        return false;
    }
    return true;
}

QString load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The stack's command-line clients over TCP as its administrator, with the option file the
// stack's set-up keeps its login in.
QString adminClient(const char *tool)
{
    return QStringLiteral("%1 '--defaults-file=%2' -h127.0.0.1")
        .arg(QLatin1String(tool), testsupport::MariaDb::adminOptionFile());
}
QString My()
{
    return adminClient("mysql");
}
// mysqldump as it writes a dump to a file.
QString Dump()
{
    return adminClient("mysqldump")
        + QStringLiteral(" --routines --skip-extended-insert --lock-tables=false");
}

// The steps the road that runs now has logged, in the order first logged, and their seconds.
QString s_road;
std::vector<std::pair<QString, double>> s_steps;
// Where the time outside the steps lies: each stretch that no step covers is named after the
// step that ends it ("before <step>"), or "after <last step>" (a step's log line comes at its
// end, with its length).
QElapsedTimer s_clock;
double s_covered = 0;
std::vector<std::pair<QString, double>> s_gaps;
QString s_lastStep;

void addTo(std::vector<std::pair<QString, double>> &list, const QString &name, double seconds)
{
    for (auto &[n, total] : list) {
        if (n == name) {
            total += seconds;
            return;
        }
    }
    list.emplace_back(name, seconds);
}
QtMessageHandler s_previousHandler = nullptr;

void stepLogged(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "wrenfieldmoor.roads") == 0) {
        if (s_road.isEmpty())
            return;
        const QString step = message.section(QLatin1Char(' '), 0, -2);
        const double seconds = message.section(QLatin1Char(' '), -1).toDouble();
        addTo(s_steps, step, seconds);
        const double now = s_clock.nsecsElapsed() / 1e9;
        if (now - seconds > s_covered)
            addTo(s_gaps, QStringLiteral("before ") + step, now - seconds - s_covered);
        s_covered = std::max(s_covered, now);
        s_lastStep = step;
        return;
    }
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

class Bench
{
public:
    Bench(int filesMb, int dbMb)
        : m_filesMb(filesMb)
        , m_dbMb(dbMb)
    { }
    bool setUp();
    void tearDown();
    bool round(int r);
    void report();

private:
    QString root(const QString &name) const { return m_env->app->Documents + u'/' + name; }
    QString dbOf(const QString &name) const
    {
        const std::string key = name.toStdString();
        const OrderedJson &sites = m_env->app->Sites;
        return sites.contains(key) ? QString::fromStdString(sites[key].value("dbName", ""))
                                   : QString();
    }
    void toMainMenu()
    {
        QDir().mkpath(App::prefsFolder());
        m_w->showPage(3);
        m_w->showPage(2);
    }
    bool ok(const char *road, int page);
    // Timed steps: the road through the wizard, the floor as raw commands.
    bool create(const QString &name);
    bool copy(const QString &from, const QString &to, bool move);
    bool exportSite(const QString &name, const QString &archive);
    bool import(const QString &archive, const QString &name);
    void removeSite(const QString &full);

    int m_filesMb, m_dbMb;
    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<testsupport::HelperProcess> m_helper;
    std::unique_ptr<wizard::WizardWindow> m_w;
    QString m_id, m_blueprint, m_work;
    // Starts and ends the timing of a road through the wizard, with its steps.
    void begin(const QString &road);
    void end(const QString &road, double seconds);

    using Steps = std::vector<std::pair<QString, QString>>;
    // The floor of a road: its named commands, one after the other, each timed.
    bool floor(const QString &road, const Steps &steps);
    // The steps every floor that makes a site ends with.
    Steps served(const QString &name) const;
    // The floor's step that points a copied site's wp-config.php at the floor's database.
    Steps configured(const QString &folder, const QString &db) const;
    // The floor's virtual hosts and database account, made once before the rounds.
    bool floorSites();
    // A dump loaded into a database as the roads must load it: its client commands checked by
    // the loader's own check (a dump may come from anywhere), then the client with the loader's
    // flags, logged in with the database's own account (the floor's), reading the file.
    QString loaded(const QString &db, const QString &dump) const;
    // Where the status and size of the home pages are noted ("floor": each timed request;
    // "road": one request after each round, for the road's sites).
    QString answersFile(const QString &who) const { return m_work + u'/' + who + u"-answers"; }
    void noteAnswer(const QString &who, const QString &name) const;
    QString m_floorUser, m_floorPass;

    std::map<QString, std::vector<double>> m_road, m_floor;
    std::map<QString, QStringList> m_loads;
    // Per road: its steps in the order first logged, and each step's seconds per round.
    std::map<QString, std::vector<QString>> m_stepOrder;
    std::map<QString, std::map<QString, std::vector<double>>> m_steps;
    // Per road: the stretches outside the steps, as the steps'.
    std::map<QString, std::vector<QString>> m_gapOrder;
    std::map<QString, std::map<QString, std::vector<double>>> m_gaps;
    std::map<QString, std::vector<QString>> m_floorStepOrder;
    std::map<QString, std::map<QString, std::vector<double>>> m_floorSteps;
};

Bench::Steps Bench::served(const QString &name) const
{
    return { { QStringLiteral("reload"),
               QStringLiteral("'%1/xampp_cli' reload apache").arg(platform::Paths::stackFolder()) },
             { QStringLiteral("answer"),
               QStringLiteral("curl -s -o /dev/null --max-time 20 -w '%{http_code} "
                              "%{size_download} %1\\n' -H 'Host: %1' http://127.0.0.1/ >> '%2'")
                   .arg(name, answersFile(QStringLiteral("floor"))) } };
}

Bench::Steps Bench::configured(const QString &folder, const QString &db) const
{
    // What the roads write in a new site's wp-config.php for its database, nothing else.
    QString edits;
    for (const auto &[name, value] : { std::pair { QStringLiteral("DB_NAME"), db },
                                       { QStringLiteral("DB_USER"), m_floorUser },
                                       { QStringLiteral("DB_PASSWORD"), m_floorPass },
                                       { QStringLiteral("DB_HOST"), QStringLiteral("127.0.0.1") } })
        edits += QStringLiteral(" -e \"s/define( *'%1', *'[^']*' *);/define( '%1', '%2' );/\"")
                     .arg(name, value);
    // The web server reads it through its group, as the roads' permissions step leaves it (an
    // archive's own wp-config.php comes out of unzip as root's alone).
    return { { QStringLiteral("config"),
               QStringLiteral("sed -i%1 '%2/wp-config.php' && chgrp www-data '%2/wp-config.php'")
                   .arg(edits, folder) } };
}

void Bench::noteAnswer(const QString &who, const QString &name) const
{
    sh(QStringLiteral("curl -s -o /dev/null --max-time 20 -w '%{http_code} %{size_download} "
                      "%1\\n' -H 'Host: %1' http://127.0.0.1/ >> '%2'")
           .arg(name, answersFile(who)));
}

QString Bench::loaded(const QString &db, const QString &dump) const
{
    const QStringList flags = Extends_MySQLCommunityServer::ImportFlags();
    return QStringLiteral("'%1' --check '%2' && mysql '--defaults-file=%3' -h127.0.0.1 %4 "
                          "--plugin-dir=/dev/null %5 < '%2'")
        .arg(QStringLiteral(LOAD_DUMP_BIN), dump, m_work + QStringLiteral("/floor.cnf"),
             flags.join(u' '), db);
}

bool Bench::floorSites()
{
    // One account for every floor database (the roads make one per site, outside the timed
    // load as well).
    m_floorUser = QStringLiteral("floor") + m_id;
    m_floorPass = QString::number(QRandomGenerator::global()->generate64(), 36);
    if (!sh(My()
            + QStringLiteral(" -e \"CREATE USER '%1'@'localhost' IDENTIFIED BY '%2'; CREATE USER "
                             "'%1'@'127.0.0.1' IDENTIFIED BY '%2'; GRANT ALL ON \\`%1%\\`.* TO "
                             "'%1'@'localhost'; GRANT ALL ON \\`%1%\\`.* TO '%1'@'127.0.0.1'\"")
                  .arg(m_floorUser, m_floorPass)))
        return false;
    // Its login for the client, as the loader writes one: an option file only this user reads.
    QFile login(m_work + QStringLiteral("/floor.cnf"));
    if (!login.open(QIODevice::WriteOnly)
        || !login.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || login.write(QStringLiteral("[client]\nuser=%1\npassword=%2\n")
                           .arg(m_floorUser, m_floorPass)
                           .toUtf8())
            <= 0)
        return false;
    login.close();
    // The floor's folders served under their own names, as a user's own virtual hosts beside
    // the program's section.
    QFile vhosts(platform::Paths::stackFolder()
                 + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf"));
    if (!vhosts.open(QIODevice::Append))
        return false;
    for (const QChar which : { u'a', u'b', u'c', u'd' }) {
        const QString folder = m_work + QStringLiteral("/floor/") + which;
        vhosts.write(
            QStringLiteral("<VirtualHost *:80>\nDocumentRoot \"%1\"\nServerName floor%2%3.test\n"
                           "<Directory \"%1\">\nAllowOverride All\nRequire all "
                           "granted\n</Directory>\n</VirtualHost>\n")
                .arg(folder, m_id, which)
                .toUtf8());
    }
    vhosts.close();
    return sh(QStringLiteral("'%1/xampp_cli' reload apache").arg(platform::Paths::stackFolder()));
}

bool Bench::floor(const QString &road, const Steps &steps)
{
    QElapsedTimer whole;
    whole.start();
    std::vector<QString> &order = m_floorStepOrder[road];
    bool done = true;
    for (const auto &[step, command] : steps) {
        QElapsedTimer t;
        t.start();
        done = done && sh(command);
        if (std::find(order.begin(), order.end(), step) == order.end())
            order.push_back(step);
        m_floorSteps[road][step].push_back(t.nsecsElapsed() / 1e9);
    }
    m_floor[road].push_back(whole.nsecsElapsed() / 1e9);
    return done;
}

bool Bench::ok(const char *road, int page)
{
    const QStringList messages = m_dialogs->messages();
    if (!messages.isEmpty() || m_w->currentPage() != page) {
        std::fprintf(stderr, "%s: page %d, messages: %s\n", road, m_w->currentPage(),
                     qPrintable(messages.join(QLatin1Char('\n'))));
        return false;
    }
    return true;
}

void Bench::begin(const QString &road)
{
    s_road = road;
    s_steps.clear();
    s_gaps.clear();
    s_covered = 0;
    s_lastStep.clear();
    s_clock.start();
}

void Bench::end(const QString &road, double seconds)
{
    m_road[road].push_back(seconds);
    const std::size_t round = m_road[road].size();
    std::vector<QString> &order = m_stepOrder[road];
    for (const auto &[step, total] : s_steps) {
        if (std::find(order.begin(), order.end(), step) == order.end())
            order.push_back(step);
        std::vector<double> &values = m_steps[road][step];
        values.resize(round - 1, 0.0);
        values.push_back(total);
    }
    for (auto &[step, values] : m_steps[road])
        values.resize(round, 0.0);
    if (seconds > s_covered)
        addTo(s_gaps,
              s_lastStep.isEmpty() ? QStringLiteral("no step")
                                   : QStringLiteral("after ") + s_lastStep,
              seconds - s_covered);
    std::vector<QString> &gapOrder = m_gapOrder[road];
    for (const auto &[gap, total] : s_gaps) {
        if (std::find(gapOrder.begin(), gapOrder.end(), gap) == gapOrder.end())
            gapOrder.push_back(gap);
        std::vector<double> &values = m_gaps[road][gap];
        values.resize(round - 1, 0.0);
        values.push_back(total);
    }
    for (auto &[gap, values] : m_gaps[road])
        values.resize(round, 0.0);
    s_road.clear();
    s_steps.clear();
    s_gaps.clear();
}

bool Bench::setUp()
{
    // The stack as its set-up leaves it (the channel key is its set-up's): nothing is put in
    // place here that the program would not make itself.
    const QString stack = platform::Paths::stackFolder();
    m_env = std::make_unique<testsupport::WizardTestEnv>(false);
    Common::myXAMPP = std::make_shared<XAMPP>();
    if (m_env->app->GetProcessID(QStringLiteral("WrenfieldmoorHelper")) == 0) {
        m_helper = std::make_unique<testsupport::HelperProcess>(QStringLiteral(HELPER_BIN));
        if (!m_helper->start())
            return false;
    }
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_id = QString::number(QRandomGenerator::global()->bounded(10000, 99999));
    m_work = m_env->app->Documents + QStringLiteral("/roads-") + m_id;
    QDir().mkpath(m_work);

    // The blueprint: the installed WordPress of the tests' fixture (the shipped blueprint has no
    // database), uploads of the given size, a dump of the given size.
    const QString wp = testsupport::installedBlueprint();
    m_blueprint = stack + QStringLiteral("/blueprints/Bench") + m_id;
    std::fprintf(stderr, "making the blueprint %s\n", qPrintable(m_blueprint));
    if (!sh(QStringLiteral("cp -a '%1' '%2'").arg(wp, m_blueprint)))
        return false;
    const QString up = m_blueprint + QStringLiteral("/wp-content/uploads/bench");
    // A third in files of 20 kB, the rest in files of 2 MB: many small files and a few large,
    // every small one the same random bytes, every large one too. Written here: a process or
    // two per file took minutes on a busy machine.
    const int small = m_filesMb * 1000 / 3 / 20;
    const int large = (m_filesMb - m_filesMb / 3) / 2;
    const auto randomBytes = [](qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        return bytes;
    };
    const auto put = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const QByteArray smallBytes = randomBytes(20000), largeBytes = randomBytes(2000000);
    for (int i = 1; i <= small; ++i) {
        const QString folder = up + u'/' + QString::number(i / 500);
        if (!QDir().mkpath(folder)
            || !put(folder + QStringLiteral("/img-%1.jpg").arg(i), smallBytes))
            return false;
    }
    for (int i = 1; i <= large; ++i)
        if (!put(up + QStringLiteral("/large-%1.jpg").arg(i), largeBytes))
            return false;
    if (!sh(QStringLiteral("'%1' '%2/database.sql' %3 --source '%4/database.sql' >/dev/null")
                .arg(QStringLiteral(MAKE_DUMP_BIN), m_blueprint)
                .arg(m_dbMb)
                .arg(wp)))
        return false;
    if (!floorSites())
        return false;
    deploy::Deployment::install();
    m_w = std::make_unique<wizard::WizardWindow>();
    m_w->open();
    m_w->show();
    return true;
}

void Bench::removeSite(const QString &full)
{
    App *app = m_env->app.get();
    const std::string key = full.toStdString();
    if (app->Sites.contains(key)) {
        const QString db = dbOf(full);
        if (!db.isEmpty())
            sh(My()
               + QStringLiteral(" -e 'DROP DATABASE IF EXISTS `%1`; DROP USER IF EXISTS "
                                "`%1`@`localhost`; DROP USER IF EXISTS `%1`@`127.0.0.1`'")
                     .arg(db));
        app->Sites.erase(key);
    }
    QDir(root(full)).removeRecursively();
}

void Bench::tearDown()
{
    if (!m_env)
        return;
    m_w.reset();
    for (auto it = m_env->app->Sites.begin(); it != m_env->app->Sites.end();) {
        const QString name = QString::fromStdString(it.key());
        ++it;
        if (name.startsWith(QStringLiteral("roads") + m_id))
            removeSite(name);
    }
    m_env->app->WritePrefs();
    m_env->app->UpdateServer();
    m_env->app->last_ui_event = OrderedJson();
    XAMPP().Reload();
    sh(My()
       + QStringLiteral(" -e 'DROP DATABASE IF EXISTS floor%1a; DROP DATABASE IF EXISTS "
                        "floor%1b; DROP DATABASE IF EXISTS floor%1c; DROP DATABASE IF "
                        "EXISTS floor%1d'")
             .arg(m_id));
    sh(My()
       + QStringLiteral(" -e \"DROP USER IF EXISTS '%1'@'localhost'; DROP USER IF EXISTS "
                        "'%1'@'127.0.0.1'\"")
             .arg(m_floorUser));
    QDir(m_work).removeRecursively();
    QDir(m_blueprint).removeRecursively();
    m_dialogs.reset();
    m_helper.reset();
    m_env.reset();
}

bool Bench::create(const QString &name)
{
    wizard::WizardWindow &w = *m_w;
    toMainMenu();
    w.radioCreate()->setChecked(true);
    w.pbSimplyNext()->click();
    w.cmbVersions()->setEditText(QFileInfo(m_blueprint).fileName());
    w.txtCreateSiteName()->setText(name);
    QElapsedTimer t;
    begin(QStringLiteral("create"));
    t.start();
    w.pbCreateSite()->click();
    end(QStringLiteral("create"), t.nsecsElapsed() / 1e9);
    return ok("create", 4);
}

bool Bench::copy(const QString &from, const QString &to, bool move)
{
    wizard::WizardWindow &w = *m_w;
    toMainMenu();
    w.radioRemove()->setChecked(true);
    w.pbSimplyNext()->click();
    for (int r = 0; r < w.listListSites()->rowCount(); ++r)
        if (w.listListSites()->cell(r, 0) == from)
            w.listListSites()->setListIndex(r);
    if (move)
        w.optMove()->setChecked(true);
    w.pbListSitesAction()->click();
    w.txtCopySiteName()->setText(to);
    w.chkCopyScrubOptions()->setChecked(false);
    const QString road = move ? QStringLiteral("move") : QStringLiteral("copy");
    QElapsedTimer t;
    begin(road);
    t.start();
    w.pbCopyNext()->click();
    end(road, t.nsecsElapsed() / 1e9);
    return ok(move ? "move" : "copy", 14);
}

bool Bench::exportSite(const QString &name, const QString &archive)
{
    wizard::WizardWindow &w = *m_w;
    toMainMenu();
    w.cmbExportWebsites()->setCurrentText(name);
    {
        const QSignalBlocker raw(w.txtExportSiteName());
        w.txtExportSiteName()->setText(QStringLiteral("roads-live.example"));
    }
    w.showPage(17);
    w.pbExportNext()->click();
    w.txtDocRoot()->setText(QStringLiteral("/srv/www/roads-live.example"));
    w.pbExportDetailNext()->click();
    w.txtExportFolder()->setPlainText(QFileInfo(archive).absolutePath() + u'/');
    w.txtExportFile()->setText(QFileInfo(archive).completeBaseName());
    w.chkExportScrubOptions()->setChecked(false);
    QElapsedTimer t;
    begin(QStringLiteral("export"));
    t.start();
    w.pbExport()->click();
    end(QStringLiteral("export"), t.nsecsElapsed() / 1e9);
    return ok("export", 19) && QFileInfo::exists(archive);
}

bool Bench::import(const QString &archive, const QString &name)
{
    wizard::WizardWindow &w = *m_w;
    toMainMenu();
    testsupport::chooseImport(w, *m_dialogs, archive, name);
    QElapsedTimer t;
    begin(QStringLiteral("import"));
    t.start();
    w.pbImportNext()->click();
    end(QStringLiteral("import"), t.nsecsElapsed() / 1e9);
    return ok("import", 21);
}

// The roads SITE_ROADS names; all of them when it is not set.
bool wanted(const char *road)
{
    const QString only = qEnvironmentVariable("SITE_ROADS");
    return only.isEmpty()
        || only.split(QLatin1Char(','), Qt::SkipEmptyParts).contains(QLatin1String(road));
}

bool Bench::round(int r)
{
    const QString base = QStringLiteral("roads") + m_id + QStringLiteral("r") + QString::number(r);
    const QString site = base + QStringLiteral(".test");
    const QString f = m_work + QStringLiteral("/floor");
    const QString db = QStringLiteral("floor") + m_id;
    const bool floorFirst = r % 2;
    auto both = [&](const QString &road, const std::function<bool()> &wizard, const Steps &raw) {
        m_loads[road] << load();
        if (floorFirst)
            return floor(road, raw) && wizard();
        return wizard() && floor(road, raw);
    };
    auto plus = [](Steps a, const Steps &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto made = [&](QChar which) { return served(db + which + QStringLiteral(".test")); };
    // A copy's database: dumped into the copied folder, loaded from there, the dump deleted.
    auto carried = [&](QChar from, QChar to) -> Steps {
        const QString dump = f + u'/' + to + QStringLiteral("/database.sql");
        return { { QStringLiteral("dump"),
                   QStringLiteral("%1 %2 > '%3'").arg(Dump(), db + from, dump) },
                 { QStringLiteral("load"),
                   QStringLiteral("%1 -e 'CREATE DATABASE %2'; %3; rm '%4'")
                       .arg(My(), db + to, loaded(db + to, dump), dump) } };
    };
    sh(QStringLiteral("rm -rf '%1'; mkdir -p '%1'").arg(f));
    sh(My()
       + QStringLiteral(" -e 'DROP DATABASE IF EXISTS %1a; DROP DATABASE IF EXISTS %1b; DROP "
                        "DATABASE IF EXISTS %1c; DROP DATABASE IF EXISTS %1d'")
             .arg(db));
    bool good = both(
        QStringLiteral("create"), [&] { return create(base); },
        plus(plus(plus({ { QStringLiteral("files"),
                           QStringLiteral("cp -a '%1' '%2/a'").arg(m_blueprint, f) } },
                       configured(f + QStringLiteral("/a"), db + u'a')),
                  { { QStringLiteral("load"),
                      QStringLiteral("%1 -e 'CREATE DATABASE %2'; %3")
                          .arg(My(), db + u'a',
                               loaded(db + u'a',
                                      m_blueprint + QStringLiteral("/database.sql"))) } }),
             made(u'a')));
    const bool moving = wanted("move");
    const bool importing = wanted("import");
    good = good
        && (!(wanted("copy") || moving)
            || both(
                QStringLiteral("copy"),
                [&] { return copy(site, base + QStringLiteral("-c"), false); },
                plus(plus(plus({ { QStringLiteral("files"),
                                   QStringLiteral("cp -a '%1' '%2/b'").arg(root(site), f) } },
                               configured(f + QStringLiteral("/b"), db + u'b')),
                          carried(u'a', u'b')),
                     made(u'b'))));
    good = good
        && (!moving
            || both(
                QStringLiteral("move"),
                [&] {
                    return copy(base + QStringLiteral("-c.test"), base + QStringLiteral("-m"),
                                true);
                },
                plus(plus(plus(plus({ { QStringLiteral("files"),
                                        QStringLiteral("cp -a '%1/b' '%1/c'").arg(f) } },
                                    configured(f + QStringLiteral("/c"), db + u'c')),
                               carried(u'b', u'c')),
                          { { QStringLiteral("remove"),
                              QStringLiteral("rm -rf '%1/b'; %2 -e 'DROP DATABASE %3b'")
                                  .arg(f, My(), db) } }),
                     made(u'c'))));
    const QString archive
        = m_work + QStringLiteral("/export-") + QString::number(r) + QStringLiteral(".zip");
    good = good
        && (!(wanted("export") || importing)
            || both(QStringLiteral("export"), [&] { return exportSite(site, archive); },
                    { { QStringLiteral("dump"),
                        QStringLiteral("mkdir -p '%1/e'; %2 %3a > '%1/e/database.sql'")
                            .arg(f, Dump(), db) },
                      { QStringLiteral("zip"),
                        QStringLiteral("cd '%1' && zip -q -1 -r '%2/e.zip' . && cd '%2/e' && zip "
                                       "-q -1 -r '%2/e.zip' database.sql")
                            .arg(root(site), f) } }));
    good = good
        && (!importing
            || both(
                QStringLiteral("import"),
                [&] { return import(archive, base + QStringLiteral("-i")); },
                plus(plus(plus({ { QStringLiteral("unzip"),
                                   QStringLiteral("unzip -q '%1/e.zip' -d '%1/d'").arg(f) } },
                               configured(f + QStringLiteral("/d"), db + u'd')),
                          { { QStringLiteral("load"),
                              QStringLiteral("%1 -e 'CREATE DATABASE %2'; %3")
                                  .arg(My(), db + u'd',
                                       loaded(db + u'd',
                                              f + QStringLiteral("/d/database.sql"))) } }),
                     made(u'd'))));
    for (const QString &s :
         QStringList { site, base + QStringLiteral("-m.test"), base + QStringLiteral("-i.test") })
        if (m_env->app->Sites.contains(s.toStdString()))
            noteAnswer(QStringLiteral("road"), s);
    for (const QString &s :
         QStringList { site, base + QStringLiteral("-c.test"), base + QStringLiteral("-m.test"),
                       base + QStringLiteral("-i.test") })
        removeSite(s);
    m_env->app->WritePrefs();
    m_dialogs->clear();
    QFile::remove(archive);
    return good;
}

void Bench::report()
{
    std::printf("site of %d MB of files and a %d MB dump\n", m_filesMb, m_dbMb);
    for (const char *road : { "create", "copy", "move", "export", "import" }) {
        const QString k = QLatin1String(road);
        if (m_road[k].empty())
            continue;
        const double a = median(m_road[k]), b = median(m_floor[k]);
        std::printf("%-7s road %7.2f s  floor %7.2f s  road/floor %.2f  (rounds %zu, load %s)\n",
                    road, a, b, b > 0 ? a / b : 0.0, m_road[k].size(),
                    qPrintable(m_loads[k].join(QStringLiteral(" | "))));
        QStringList r, f;
        for (double v : m_road[k])
            r << QString::number(v, 'f', 2);
        for (double v : m_floor[k])
            f << QString::number(v, 'f', 2);
        std::printf("        road %s | floor %s\n", qPrintable(r.join(u' ')),
                    qPrintable(f.join(u' ')));
        QStringList split;
        double steps = 0;
        for (const QString &step : m_stepOrder[k]) {
            const double m = median(m_steps[k][step]);
            steps += m;
            split << QStringLiteral("%1 %2").arg(step).arg(m, 0, 'f', 2);
        }
        split << QStringLiteral("other %1").arg(a - steps, 0, 'f', 2);
        std::printf("        road split (s): %s\n", qPrintable(split.join(QStringLiteral(" | "))));
        QStringList gaps;
        for (const QString &gap : m_gapOrder[k]) {
            const double m = median(m_gaps[k][gap]);
            if (m >= 0.01)
                gaps << QStringLiteral("%1 %2").arg(gap).arg(m, 0, 'f', 2);
        }
        std::printf("        outside the steps (s): %s\n",
                    qPrintable(gaps.join(QStringLiteral(" | "))));
        QStringList floorSplit;
        for (const QString &step : m_floorStepOrder[k])
            floorSplit << QStringLiteral("%1 %2").arg(step).arg(median(m_floorSteps[k][step]), 0,
                                                                'f', 2);
        std::printf("        floor split (s): %s\n",
                    qPrintable(floorSplit.join(QStringLiteral(" | "))));
    }
    // What the requests got: the floor's, timed, and the road's sites', asked again after each
    // round (status, bytes, name).
    for (const char *who : { "road", "floor" }) {
        QFile answers(answersFile(QLatin1String(who)));
        answers.open(QIODevice::ReadOnly);
        std::printf("%s home pages: %s\n", who,
                    qPrintable(QString::fromUtf8(answers.readAll())
                                   .trimmed()
                                   .replace(u'\n', QStringLiteral(" | "))));
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("wrenfieldmoor.roads.debug=true"));
    s_previousHandler = qInstallMessageHandler(stepLogged);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: site_roads FILES_MB DB_MB [ROUNDS]\n");
        return 2;
    }
    const int rounds = args.size() > 3 ? args.at(3).toInt() : 3;
    Bench bench(args.at(1).toInt(), args.at(2).toInt());
    int status = 0;
    if (!bench.setUp()) {
        status = 1;
    } else {
        for (int r = 0; r < rounds; ++r) {
            std::fprintf(stderr, "round %d\n", r + 1);
            if (!bench.round(r)) {
                status = 1;
                break;
            }
        }
        bench.report();
    }
    bench.tearDown();
    return status;
}
