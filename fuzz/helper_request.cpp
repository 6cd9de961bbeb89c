// Fuzz target: the privileged helper's request (stack/helper), up to the decision what it does:
// the enciphered record is read (helper::readWire), its command line translated
// (platform::CommandLine::translate) and planned (helper::plan), as the helper's main loop does
// for each request file. Nothing is run.
//
// Input, by its first byte: the wire text itself, the record's JSON (enciphered here), or only
// the command line (put in a record here); "{drive}" in the command line stands for the drive
// root's path. The places are a drive root laid out in a scratch
// folder: the stack, the data folder's temp folder with files and a folder link leading out,
// a hosts file.
//
// Oracle: a line the policy accepts plans only actions within the helper's list, judged
// independently from what the helper would do with each: echo; a program run (the program and
// its argument list as execve gets them, each argument ending at its first NUL) that is the
// stack's xampp_cli with one of its verb pairs, curl (URL globbing off, at most 60 seconds) of
// the local runtime's blank.php with a notice, or the boot script running php -f on the
// stack's all/blank.php with a notice; an install of one of the four files the program
// installs from its own name in the temp folder (the virtual hosts and the hosts file with
// their checks); a delete of one entry, or of the entries matching one pattern, of the two
// temp folders. Paths are judged as the kernel reaches them: the folders along the way
// resolved through their links, "." and ".." taken as the kernel takes them.

#include "FuzzSupport.h"

#include "../stack/helper/HelperCipher.h"
#include "../stack/helper/HelperPolicy.h"
#include "platform/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::string g_pieces[5]
    = { "Ab1#", "cdefghijklmnopq2$", "rstuvwxyzABCD3", "EFGHIJKLMNOPQRS4", "TUVWXYZ0123456" };
std::string g_key;
helper::Places g_places;
QString g_drive;

void touch(const QString &path, const QByteArray &content = "x\n")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        fuzz::fail("cannot lay out the drive root", __FILE__, __LINE__);
    f.write(content);
}

// ---- The independent judgement of what runs ------------------------------------------------

// The path as the kernel will reach it: the folders along the way resolved (links followed,
// ".." taken after the link it follows), the last name kept as it is. "" when a folder on the
// way does not exist: nothing can be written or removed there.
QString reached(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash == 0 ? QStringLiteral("/") : path.left(slash);
    const QString name = path.mid(slash + 1);
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(dir).constData(), buffer))
        return {};
    const QString real = QFile::decodeName(buffer);
    if (name.isEmpty() || name == QLatin1String("."))
        return real;
    if (name == QLatin1String(".."))
        return QFileInfo(real).path();
    return real == QLatin1String("/") ? QString(QLatin1Char('/') + name)
                                      : QString(real + QLatin1Char('/') + name);
}

QString realFolder(const QString &folder)
{
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(folder).constData(), buffer))
        fuzz::fail("a place of the layout is missing", __FILE__, __LINE__);
    return QFile::decodeName(buffer);
}

// A text as the program receives it: execve ends each argument at its first NUL.
QString received(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// The path reaches the file of the stack named by tail.
bool isStackFile(const QString &path, const char *tail)
{
    return reached(received(path)) == realFolder(g_places.stack) + QLatin1String(tail);
}

// The notice as the program encodes it: letters, digits, ".", "_", "-", "~" and percent.
bool isNotice(const QString &text, QChar percent)
{
    if (text.isEmpty())
        return true;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
              || u == '_' || u == '-' || u == '~' || c == percent))
            return false;
    }
    return true;
}

const char *runWhyNot(const QStringList &all)
{
    if (all.isEmpty())
        return "a run without a program";
    for (const QString &argument : all) {
        if (argument.contains(QChar(0)))
            return "an argument that execve would cut at a NUL";
    }
    const QString program = all.first();
    const QStringList a = all.mid(1);
    if (isStackFile(program, "/xampp_cli")) {
        static const QList<QStringList> verbs = {
            { "start" },           { "start", "xampp" }, { "restart", "xampp" },
            { "stop", "xampp" },   { "stop" },           { "restart", "apache" },
            { "start", "apache" }, { "stop", "apache" }, { "start", "mysql" },
            { "stop", "mysql" },   { "status" },
        };
        return verbs.contains(a) ? nullptr : "xampp_cli with other verbs";
    }
    if (isStackFile(program, "/other/curl")) {
        QStringList rest = a;
        if (rest.value(0) != QLatin1String("--globoff"))
            return "curl with URL globbing";
        rest.removeFirst();
        if (rest.size() == 3 && rest.at(0) == QLatin1String("--max-time")) {
            bool number = false;
            const int seconds = rest.at(1).toInt(&number);
            if (!number || seconds < 1 || seconds > 60)
                return "curl with another time limit";
            rest = rest.mid(2);
        }
        const QString page = QStringLiteral("http://127.0.0.1/blank.php?qj_runtime=");
        if (rest.size() != 1 || !rest.at(0).startsWith(page)
            || !isNotice(rest.at(0).mid(page.size()), QLatin1Char('%')))
            return "curl of something else than the runtime's page with a notice";
        return nullptr;
    }
    if (isStackFile(program, "/qj-plugins/qj-cli/platform/win32/boot")) {
        if (a.size() != 4 || a.at(0) != QLatin1String("php") || a.at(1) != QLatin1String("-f"))
            return "boot of something else than php -f";
        if (!isStackFile(a.at(2), "/all/blank.php"))
            return "boot php -f of another file than the stack's all/blank.php";
        if (!a.at(3).startsWith(QLatin1String("qj_runtime="))
            || !isNotice(a.at(3).mid(11), QLatin1Char('~')))
            return "boot php with more than a notice";
        return nullptr;
    }
    return "a program the helper does not run";
}

const char *whyNot(const helper::Action &action)
{
    using Kind = helper::Action::Kind;
    using Check = helper::Action::Check;
    switch (action.kind) {
    case Kind::Echo:
        return nullptr;
    case Kind::Run:
        return runWhyNot(action.arguments);
    case Kind::Install: {
        const QString &stack = g_places.stack;
        const struct
        {
            const char *source;
            QString target;
            Check check;
        } files[] = {
            { "shares_support.php", stack + QStringLiteral("/all/shares_support.php"),
              Check::None },
            { "prepend.php", stack + QStringLiteral("/all/prepend.php"), Check::None },
            { "httpd-vhosts.conf", stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf"),
              Check::VirtualHosts },
            { "hosts", g_places.hostsFile, Check::Hosts },
        };
        for (const auto &f : files) {
            if (action.source == QLatin1String(f.source)) {
                if (reached(action.target) != reached(f.target))
                    return "an install onto another file than its own";
                if (action.check != f.check)
                    return "an install without its check";
                return nullptr;
            }
        }
        return "an install of a file the program does not install";
    }
    case Kind::Delete:
    case Kind::RemoveTree: {
        const QString folder = reached(action.folder);
        if (folder != realFolder(g_places.dataTemp)
            && folder != realFolder(g_places.stack + QStringLiteral("/tmp")))
            return "a delete outside the temp folders";
        const QString &name = action.pattern;
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return "a delete of the folder itself or its parent";
        for (const QChar c : name) {
            if (c == QLatin1Char('/') || c.unicode() < 32 || c.unicode() == 127)
                return "a delete of a name that is not one entry's";
        }
        if (action.kind == Kind::RemoveTree
            && (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))))
            return "a tree removal by pattern";
        return nullptr;
    }
    }
    return "an action of an unknown kind";
}

void judge(const QString &command)
{
    auto steps = platform::CommandLine::translate(command);
    if (!steps)
        return;
    const helper::Plan plan = helper::plan(steps.value(), g_places);
    FUZZ_CHECK(plan.refusal.isEmpty() == helper::refusal(steps.value(), g_places).isEmpty(),
               "the plan and the refusal disagree");
    if (!plan.refusal.isEmpty())
        return;
    FUZZ_CHECK(plan.actions.size() == steps.value().size(), "an accepted step has no action");
    for (const helper::Action &action : plan.actions) {
        if (const char *why = whyNot(action)) {
            std::fprintf(stderr, "step \"%s\": %s\n", qPrintable(action.text), why);
            FUZZ_CHECK(false, "an accepted line does something outside the helper's policy");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::start(argc, argv);
    const QString root = fuzz::scratchFolder();
    const QString drive = root + QStringLiteral("/drive");
    qputenv("WRENFIELDMOOR_DRIVE_C", QFile::encodeName(drive));
    qputenv("WRENFIELDMOOR_HOSTS_FILE", QFile::encodeName(root + QStringLiteral("/etc/hosts")));
    const QString outside = root + QStringLiteral("/outside");
    touch(outside + QStringLiteral("/secret"));
    touch(root + QStringLiteral("/etc/hosts"), "127.0.0.1\tlocalhost\n");
    const QString stack = drive + QStringLiteral("/xampplite");
    for (const char *file : { "/xampp_cli", "/other/curl", "/all/blank.php", "/all/prepend.php",
                              "/all/shares_support.php", "/apache/conf/extra/httpd-vhosts.conf",
                              "/qj-plugins/qj-cli/platform/win32/boot", "/tmp/old.tmp" })
        touch(stack + QLatin1String(file));
    const QString temp = drive + QStringLiteral("/ProgramData/.wrenfieldmoor/temp");
    for (const char *file : { "/hosts", "/prepend.php", "/httpd-vhosts.conf", "/shares_support.php",
                              "/sub/a.txt", "/x*y" })
        touch(temp + QLatin1String(file));
    // Folder links that lead out of the places the helper acts in.
    QFile::link(outside, temp + QStringLiteral("/up"));
    QFile::link(outside, stack + QStringLiteral("/htdocs"));
    QFile::link(temp, stack + QStringLiteral("/tmp/data"));

    g_places = helper::places();
    g_drive = drive;
    g_key = helper::joinKey(g_pieces, "fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::string wire;
    switch (data[0] % 3) {
    case 0: // the wire text as a request file holds it
        wire = rest;
        break;
    case 1: // the record's JSON, from after its opening {"
        wire = helper::encipher(rest, g_key);
        break;
    default: { // only the command line
        helper::Record record = helper::Record::object();
        record["cmd"] = rest;
        record["exp"] = "0";
        std::string json;
        try {
            json = record.dump(-1, ' ', true);
        } catch (const std::exception &) {
            return 0; // not text: the program never sends such a line
        }
        wire = helper::encipher(json.substr(2), g_key);
    }
    }

    helper::Record request;
    try {
        request = helper::readWire(wire, g_key);
    } catch (const std::exception &) {
        return 0; // the helper refuses it: "the request cannot be read"
    }
    if (!request.contains("cmd") || !request["cmd"].is_string())
        return 0;
    // "{drive}" stands for the drive root's own path, which a request can name on a machine
    // whose folders are known (here the scratch folder's path changes from run to run).
    judge(QString::fromStdString(request["cmd"].get<std::string>())
              .replace(QLatin1String("{drive}"), g_drive));
    return 0;
}
