#include "HelperPolicy.h"

#include "platform/Paths.h"
#include "platform/SiteRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace helper {

using platform::CommandLine::Step;

namespace {

QString clean(const QString &path)
{
    return QDir::cleanPath(path);
}

QString parentOf(const QString &path)
{
    const QString c = clean(path);
    const qsizetype slash = c.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : c.left(slash);
}

QString nameOf(const QString &path)
{
    const QString c = clean(path);
    return c.mid(c.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 32 || c.unicode() == 127 || c == QLatin1Char('/'))
            return false;
    }
    return true;
}

// The files the program installs: the name it writes in its temp folder, and where it goes.
struct Installed
{
    const char *source;
    QString target;
    Action::Check check;
};

QList<Installed> installed(const Places &where)
{
    return {
        { "shares_support.php", where.stack + QStringLiteral("/all/shares_support.php"),
          Action::Check::None },
        { "prepend.php", where.stack + QStringLiteral("/all/prepend.php"), Action::Check::None },
        { "httpd-vhosts.conf", where.stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf"),
          Action::Check::VirtualHosts },
        { "hosts", clean(where.hostsFile), Action::Check::Hosts },
    };
}

// The notice as the program sends it to the runtime: percent-encoded JSON, in a URL or (with
// "~" for "%") on the boot script's command line.
bool isEncodedNotice(const QString &text, QChar percent)
{
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.')
            && c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('~')
            && c != percent)
            return false;
    }
    return true;
}

QString runRefusal(const Step &step, const Places &where, Action &action)
{
    const QString program = clean(step.program);
    const QStringList &a = step.arguments;
    if (program == where.stack + QStringLiteral("/xampp_cli")) {
        static const QList<QStringList> verbs = {
            { "start" },           { "start", "xampp" }, { "restart", "xampp" },
            { "stop", "xampp" },   { "stop" },           { "restart", "apache" },
            { "start", "apache" }, { "stop", "apache" }, { "start", "mysql" },
            { "stop", "mysql" },   { "status" },         { "reload", "apache" },
        };
        if (!verbs.contains(a))
            return QStringLiteral("xampp_cli does not take \"%1\"").arg(a.join(QLatin1Char(' ')));
        action.arguments = QStringList { program } + a;
        return {};
    }
    if (program == where.stack + QStringLiteral("/other/curl")) {
        static const QRegularExpression page(
            QStringLiteral("^http://127\\.0\\.0\\.1/blank\\.php\\?qj_runtime=(.*)$"));
        QStringList rest = a;
        QStringList limit;
        if (rest.size() == 3 && rest.at(0) == QLatin1String("--max-time")) {
            bool ok = false;
            const int seconds = rest.at(1).toInt(&ok);
            if (!ok || seconds < 1 || seconds > 60)
                return QStringLiteral("curl --max-time takes 1 to 60 seconds");
            limit = rest.mid(0, 2);
            rest = rest.mid(2);
        }
        const auto m = rest.size() == 1 ? page.match(rest.at(0)) : QRegularExpressionMatch();
        if (!m.hasMatch() || !isEncodedNotice(m.captured(1), QLatin1Char('%')))
            return QStringLiteral("curl may only send a notice to the local runtime");
        action.arguments = QStringList { program, QStringLiteral("--globoff") } + limit + rest;
        return {};
    }
    if (program == where.stack + QStringLiteral("/qj-plugins/qj-cli/platform/win32/boot")) {
        if (a.size() != 4 || a.at(0) != QLatin1String("php") || a.at(1) != QLatin1String("-f")
            || clean(a.at(2)) != where.stack + QStringLiteral("/all/blank.php")
            || !a.at(3).startsWith(QLatin1String("qj_runtime="))
            || !isEncodedNotice(a.at(3).mid(11), QLatin1Char('~')))
            return QStringLiteral("boot may only run php -f on all/blank.php with a notice");
        // php gets the file that was checked, not the path as written: through a folder link
        // along it, ".." would lead elsewhere.
        action.arguments = QStringList { program, a.at(0), a.at(1),
                                         where.stack + QStringLiteral("/all/blank.php"), a.at(3) };
        return {};
    }
    return QStringLiteral("%1 is not a program the helper runs").arg(step.words.value(0));
}

QString stepRefusal(const Step &step, const Places &where, Action &action)
{
    action.text = step.text;
    const QString tmp = where.stack + QStringLiteral("/tmp");
    switch (step.kind) {
    case Step::Kind::Echo:
        action.kind = Action::Kind::Echo;
        action.arguments = step.words.mid(1);
        return {};
    case Step::Kind::Copy:
    case Step::Kind::XCopy: {
        const QString source = clean(step.sources.value(0));
        const QString target = clean(step.targets.value(0));
        for (const Installed &i : installed(where)) {
            if (target == i.target
                && source == where.dataTemp + QLatin1Char('/') + QLatin1String(i.source)) {
                action.kind = Action::Kind::Install;
                action.source = QLatin1String(i.source);
                action.target = i.target;
                action.check = i.check;
                return {};
            }
        }
        return QStringLiteral("copies go only from the program's temp folder onto the files it "
                              "installs, not from %1 to %2")
            .arg(source, target);
    }
    case Step::Kind::Delete:
        // One target only: each is checked and deleted as named.
        if (step.targets.size() != 1)
            return QStringLiteral("del takes one name");
        [[fallthrough]];
    case Step::Kind::RemoveDir: {
        const QString target = clean(step.targets.value(0));
        const QString folder = parentOf(target);
        const QString name = nameOf(target);
        if ((folder != where.dataTemp && folder != tmp) || !isPlainName(name))
            return QStringLiteral("deletes only entries of the program's temp folders, not %1")
                .arg(target);
        if (step.kind == Step::Kind::RemoveDir
            && (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))))
            return QStringLiteral("rd takes no wildcards");
        action.kind
            = step.kind == Step::Kind::Delete ? Action::Kind::Delete : Action::Kind::RemoveTree;
        action.folder = folder;
        action.pattern = name;
        return {};
    }
    case Step::Kind::Program:
        action.kind = Action::Kind::Run;
        return runRefusal(step, where, action);
    }
    return QStringLiteral("an unknown step");
}

// --- Texts -----------------------------------------------------------------------------------

bool isHostName(const QString &name)
{
    static const QRegularExpression rx(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,"
                       "61}[A-Za-z0-9])?)*$"));
    return name.size() <= 253 && rx.match(name).hasMatch();
}

bool isAddress(const QString &text)
{
    QHostAddress a;
    return !text.contains(QLatin1Char('%')) && !text.contains(QLatin1Char('/'))
        && a.setAddress(text);
}

// A name with an optional port, as a share address: "host", "host:8080", "1.2.3.4:80",
// "[::1]:80".
bool isAliasName(const QString &text)
{
    static const QRegularExpression withPort(QStringLiteral("^(.*):([0-9]{1,5})$"));
    if (text.startsWith(QLatin1Char('['))) {
        static const QRegularExpression v6(QStringLiteral("^\\[([^\\]]+)\\](:[0-9]{1,5})?$"));
        const auto m = v6.match(text);
        return m.hasMatch() && isAddress(m.captured(1));
    }
    QString host = text;
    const auto m = withPort.match(text);
    if (m.hasMatch() && !m.captured(1).contains(QLatin1Char(':')))
        host = m.captured(1);
    return isHostName(host) || isAddress(host);
}

// A value between double quotes, and nothing after it; "" when the text is not one.
QString quotedValue(const QString &text)
{
    if (text.size() < 2 || !text.startsWith(QLatin1Char('"')) || !text.endsWith(QLatin1Char('"')))
        return {};
    const QString inner = text.mid(1, text.size() - 2);
    return inner.contains(QLatin1Char('"')) ? QString() : inner;
}

// An address, or a network as address/prefix length ("127.0.0.0/8", "::1/128").
bool isNetwork(const QString &text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return isAddress(text);
    bool ok = false;
    const int bits = text.mid(slash + 1).toInt(&ok);
    return ok && bits >= 0 && bits <= 128 && isAddress(text.left(slash));
}

bool isAccessLine(const QString &directive, const QStringList &values)
{
    const QString d = directive.toLower();
    auto addresses = [&values](qsizetype from) {
        if (values.size() <= from)
            return false;
        for (qsizetype i = from; i < values.size(); ++i) {
            if (!isNetwork(values.at(i)))
                return false;
        }
        return true;
    };
    if (d == QLatin1String("options")) {
        // Only the options the program writes for a site's folder. Its AllowOverride All lets
        // the site's own .htaccess set any of them anyway.
        static const QStringList allowed = { "indexes", "followsymlinks", "execcgi", "includes" };
        if (values.isEmpty())
            return false;
        for (const QString &v : values) {
            if (!allowed.contains(v.toLower()))
                return false;
        }
        return true;
    }
    if (d == QLatin1String("allowoverride"))
        return values.size() == 1
            && (values.at(0).compare(QLatin1String("All"), Qt::CaseInsensitive) == 0
                || values.at(0).compare(QLatin1String("None"), Qt::CaseInsensitive) == 0);
    if (d == QLatin1String("order"))
        return values.size() == 1
            && (values.at(0).compare(QLatin1String("allow,deny"), Qt::CaseInsensitive) == 0
                || values.at(0).compare(QLatin1String("deny,allow"), Qt::CaseInsensitive) == 0);
    if (d == QLatin1String("allow") || d == QLatin1String("deny")) {
        if (values.size() < 2 || values.at(0).compare(QLatin1String("from"), Qt::CaseInsensitive))
            return false;
        if (values.size() == 2
            && values.at(1).compare(QLatin1String("all"), Qt::CaseInsensitive) == 0)
            return true;
        for (qsizetype i = 1; i < values.size(); ++i) {
            if (!isNetwork(values.at(i)) && !isHostName(values.at(i)))
                return false;
        }
        return true;
    }
    if (d == QLatin1String("require")) {
        if (values.size() == 2
            && values.at(0).compare(QLatin1String("all"), Qt::CaseInsensitive) == 0)
            return values.at(1).compare(QLatin1String("granted"), Qt::CaseInsensitive) == 0
                || values.at(1).compare(QLatin1String("denied"), Qt::CaseInsensitive) == 0;
        if (values.size() == 1)
            return values.at(0).compare(QLatin1String("local"), Qt::CaseInsensitive) == 0;
        if (values.size() >= 2
            && values.at(0).compare(QLatin1String("host"), Qt::CaseInsensitive) == 0) {
            for (qsizetype i = 1; i < values.size(); ++i) {
                if (!isHostName(values.at(i)))
                    return false;
            }
            return true;
        }
        return values.size() >= 2
            && values.at(0).compare(QLatin1String("ip"), Qt::CaseInsensitive) == 0 && addresses(1);
    }
    return false;
}

QString lineText(int number, const QString &line)
{
    return QStringLiteral("line %1 (\"%2\")").arg(number).arg(line.left(80));
}

} // namespace

Places places()
{
    Places p;
    p.stack = clean(platform::Paths::stackFolder());
    p.dataTemp
        = clean(platform::Paths::sharedPreferences() + QStringLiteral("/.wrenfieldmoor/temp"));
    p.hostsFile = clean(platform::Paths::hostsFile());
    return p;
}

Plan plan(const QList<Step> &steps, const Places &where)
{
    Plan out;
    for (const Step &step : steps) {
        Action action;
        const QString why = stepRefusal(step, where, action);
        if (!why.isEmpty()) {
            out.actions.clear();
            out.refusal = QStringLiteral("Refused: ") + why + QStringLiteral(" (in \"") + step.text
                + QStringLiteral("\").");
            return out;
        }
        out.actions << action;
    }
    return out;
}

QString refusal(const QList<Step> &steps, const Places &where)
{
    return plan(steps, where).refusal;
}

namespace {

// Every folder from "/" down to folder (links resolved already) belongs to root, and no one
// else can add, remove or rename its entries (a sticky folder keeps root's own entries root's).
bool rootsAlone(const QString &folder)
{
    QString at;
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = -1; i < parts.size(); ++i) {
        if (i >= 0)
            at += QLatin1Char('/') + parts.at(i);
        struct stat st
        {
        };
        if (::lstat(QFile::encodeName(at.isEmpty() ? QStringLiteral("/") : at).constData(), &st)
                != 0
            || !S_ISDIR(st.st_mode) || st.st_uid != 0
            || ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)))
            return false;
    }
    return true;
}

QString sectionText(const QByteArray &bytes, bool &ok)
{
    const QString text = QString::fromUtf8(bytes);
    ok = text.toUtf8() == bytes && !text.contains(QChar(0));
    return text;
}

// The program opens the hosts file's tab-commented localhost line; nothing else outside its
// section changes.
QByteArray localhostOpened(const QByteArray &before)
{
    return QString::fromLatin1(before)
        .replace(QStringLiteral("#\t127.0.0.1       localhost"),
                 QStringLiteral("\t127.0.0.1       localhost"), Qt::CaseInsensitive)
        .toLatin1();
}

} // namespace

Marked splitMarked(const QByteArray &text)
{
    return platform::splitMarked(
        text, "### Begin Wrenfieldmoor - do not edit this and proceeding lines ###",
        "### End Wrenfieldmoor - do not edit this and preceeding lines ###");
}

QString resolvedThroughRootsLinks(const QString &path, QString &why)
{
    if (!path.startsWith(QLatin1Char('/'))) {
        why = QStringLiteral("%1 is not an absolute path").arg(path);
        return {};
    }
    QStringList todo = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString done; // "" is "/"
    int links = 0;
    while (!todo.isEmpty()) {
        const QString part = todo.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            done = done.left(qMax<qsizetype>(0, done.lastIndexOf(QLatin1Char('/'))));
            continue;
        }
        const QString next = done + QLatin1Char('/') + part;
        const QByteArray encoded = QFile::encodeName(next);
        struct stat st
        {
        };
        if (::lstat(encoded.constData(), &st) != 0) {
            why = QStringLiteral("%1 cannot be found").arg(next);
            return {};
        }
        if (!S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        // A link the web server would follow later: only one that nobody but root can point
        // elsewhere is as good as the folder it leads to now.
        if (st.st_uid != 0 || !rootsAlone(done.isEmpty() ? QStringLiteral("/") : done)) {
            why = QStringLiteral("%1 is a link that others than root can change").arg(next);
            return {};
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(encoded.constData(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target || ++links > 40) {
            why = QStringLiteral("%1 cannot be followed").arg(next);
            return {};
        }
        const QString to = QFile::decodeName(QByteArray(target, n));
        if (to.startsWith(QLatin1Char('/')))
            done.clear();
        todo = to.split(QLatin1Char('/'), Qt::SkipEmptyParts) + todo;
    }
    return done.isEmpty() ? QStringLiteral("/") : done;
}

QString virtualHostsRefusal(const QByteArray &bytes, const Places &where)
{
    bool plain = false;
    const QString text = sectionText(bytes, plain);
    if (!plain)
        return QStringLiteral("the virtual hosts are not plain text");
    // The stack's own files as the program names them, wherever links lead.
    auto real = [](const QString &path) {
        const QString r = QFileInfo(path).canonicalFilePath();
        return r.isEmpty() ? clean(path) : r;
    };
    const QString plugins = real(where.stack + QStringLiteral("/qj-plugins"));
    const QString certificate
        = real(where.stack + QStringLiteral("/apache/conf/ssl.crt/server.crt"));
    const QString key = real(where.stack + QStringLiteral("/apache/conf/ssl.key/server.key"));
    const platform::SiteRoot::Places roots = platform::SiteRoot::ofStack(real(where.stack));
    QString why;
    auto isStacks = [&why](const QString &written, const QString &file) {
        if (written.isEmpty())
            return false;
        const QString r = resolvedThroughRootsLinks(written, why);
        if (!r.isEmpty() && r != file)
            why = QStringLiteral("%1 is not %2").arg(written, file);
        return r == file;
    };
    // A site's folder, written as the web server will match it: a plain path with no character
    // the configuration reads as more than a name, that leads only through root's links to a
    // folder that may be a site's root.
    auto isSiteRoot = [&why, &roots](const QString &written) {
        if (written.isEmpty() || written != clean(written)) {
            why = QStringLiteral("the path is not written plainly");
            return false;
        }
        why = platform::SiteRoot::refusal(written, roots);
        if (!why.isEmpty())
            return false;
        const QString r = resolvedThroughRootsLinks(written, why);
        if (r.isEmpty())
            return false;
        why = platform::SiteRoot::refusal(r, roots);
        if (!why.isEmpty())
            why = QStringLiteral("it leads to %1: %2").arg(r, why);
        return why.isEmpty();
    };

    enum class In { Top, Host, Folder } in = In::Top;
    bool secure = false;
    QString documentRoot;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char('#')))
            continue;
        for (const QChar c : t) {
            if (c.unicode() < 32 && c != QLatin1Char('\t'))
                return QStringLiteral("the virtual hosts hold a control character at %1")
                    .arg(lineText(n + 1, t));
        }
        if (t.endsWith(QLatin1Char('\\')))
            return QStringLiteral("the virtual hosts continue %1").arg(lineText(n + 1, t));
        static const QRegularExpression split(QStringLiteral("^(\\S+)\\s*(.*)$"));
        const auto m = split.match(t);
        const QString directive = m.captured(1);
        const QString rest = m.captured(2).trimmed();
        const QStringList values
            = rest.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        bool ok = false;
        why.clear();
        switch (in) {
        case In::Top: {
            static const QRegularExpression open(
                QStringLiteral("^<VirtualHost\\s+\\*:(80|443)\\s*>$"),
                QRegularExpression::CaseInsensitiveOption);
            const auto o = open.match(t);
            if (o.hasMatch()) {
                in = In::Host;
                secure = o.captured(1) == QLatin1String("443");
                documentRoot.clear();
                ok = true;
            }
            break;
        }
        case In::Host: {
            const QString d = directive.toLower();
            if (t.compare(QLatin1String("</VirtualHost>"), Qt::CaseInsensitive) == 0) {
                in = In::Top;
                ok = true;
            } else if (d == QLatin1String("servername")) {
                ok = values.size() == 1 && isHostName(values.at(0));
            } else if (d == QLatin1String("serveralias")) {
                ok = !values.isEmpty();
                for (const QString &v : values)
                    ok = ok && isAliasName(v);
            } else if (d == QLatin1String("documentroot")) {
                ok = documentRoot.isEmpty() && isSiteRoot(quotedValue(rest));
                if (ok)
                    documentRoot = quotedValue(rest);
            } else if (d.startsWith(QLatin1String("<directory"))) {
                static const QRegularExpression group(
                    QStringLiteral("^<Directory\\s+(\"[^\"]*\")\\s*>$"),
                    QRegularExpression::CaseInsensitiveOption);
                const auto g = group.match(t);
                const QString path = g.hasMatch() ? quotedValue(g.captured(1)) : QString();
                // The document root's own group, or the plug-ins'.
                ok = !path.isEmpty()
                    && (path == documentRoot ? isSiteRoot(path) : isStacks(path, plugins));
                if (ok)
                    in = In::Folder;
            } else if (d == QLatin1String("alias")) {
                ok = values.size() == 2 && values.at(0) == QLatin1String("/qj-plugins")
                    && isStacks(quotedValue(values.at(1)), plugins);
            } else if (d == QLatin1String("sslengine")) {
                ok = secure && values.size() == 1
                    && values.at(0).compare(QLatin1String("on"), Qt::CaseInsensitive) == 0;
            } else if (d == QLatin1String("sslcertificatefile")) {
                ok = secure && isStacks(quotedValue(rest), certificate);
            } else if (d == QLatin1String("sslcertificatekeyfile")) {
                ok = secure && isStacks(quotedValue(rest), key);
            }
            break;
        }
        case In::Folder:
            if (t.compare(QLatin1String("</Directory>"), Qt::CaseInsensitive) == 0) {
                in = In::Host;
                ok = true;
            } else {
                ok = isAccessLine(directive, values);
            }
            break;
        }
        if (!ok)
            return QStringLiteral("the virtual hosts may not hold %1%2")
                .arg(lineText(n + 1, t), why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    }
    if (in != In::Top)
        return QStringLiteral("the virtual hosts end inside a group");
    return {};
}

QString hostsRefusal(const QByteArray &bytes)
{
    bool plain = false;
    const QString text = sectionText(bytes, plain);
    if (!plain)
        return QStringLiteral("the hosts section is not plain text");
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        const QString content = (hash < 0 ? line : line.left(hash)).trimmed();
        if (content.isEmpty())
            continue;
        const QStringList words
            = content.split(QRegularExpression(QStringLiteral("[ \\t]+")), Qt::SkipEmptyParts);
        bool ok = words.size() >= 2 && isAddress(words.at(0));
        for (qsizetype i = 1; ok && i < words.size(); ++i)
            ok = isHostName(words.at(i));
        for (const QChar c : content)
            ok = ok && (c.unicode() >= 32 || c == QLatin1Char('\t'));
        if (!ok)
            return QStringLiteral("the hosts section may not hold %1").arg(lineText(n + 1, line));
    }
    return {};
}

QString installRefusal(Action::Check check, const QByteArray &text, const QByteArray &live,
                       bool liveExists, const Places &where)
{
    if (check == Action::Check::None)
        return {};
    const QString file = check == Action::Check::VirtualHosts ? QStringLiteral("virtual hosts file")
                                                              : QStringLiteral("hosts file");
    const Marked made = splitMarked(text);
    if (!made.found)
        return QStringLiteral("the new %1 holds no section of the program's").arg(file);
    const Marked now = splitMarked(liveExists ? live : QByteArray());
    QList<QByteArray> before = { now.before };
    if (check == Action::Check::Hosts)
        before << localhostOpened(now.before);
    bool kept = made.after == now.after;
    bool keptBefore = false;
    for (const QByteArray &b : before) {
        // A file without a section gets it on a line of its own.
        keptBefore = keptBefore || made.before == b || (!now.found && made.before == b + '\n');
    }
    if (!kept || !keptBefore)
        return QStringLiteral("the new %1 changes text outside the program's section, which "
                              "stays as the file holds it now")
            .arg(file);
    return check == Action::Check::VirtualHosts ? virtualHostsRefusal(made.section, where)
                                                : hostsRefusal(made.section);
}

} // namespace helper
