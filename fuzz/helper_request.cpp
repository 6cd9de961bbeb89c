// Fuzz target: the privileged helper's request (stack/helper), up to the decision whether it
// runs: the enciphered record is read (helper::readWire), its command line translated
// (platform::CommandLine::translate) and judged (helper::refusal), as the helper's main loop
// does for each request file. Nothing is run.
//
// Input, by its first byte: the wire text itself, the record's JSON (enciphered here), or only
// the command line (put in a record here). The places are a drive root laid out in a scratch
// folder: the stack, the data folder's temp folder with files and a folder link leading out,
// a hosts file.
//
// Oracle: a line the policy accepts yields only steps the policy accepts on their own, and
// what each step would run (the program and its argument list, which is what the helper
// executes, each argument ending at its first NUL as execve reads it, not what the translation
// says it reads and writes) stays within what the helper
// allows: cp from the temp folder into the stack or onto the hosts file, rm inside the two
// temp folders, the stack's xampp_cli with its verbs, curl of one local page, boot php -f on
// a stack file, echo. Paths are judged independently: the folders along the way resolved
// through their links, "." and ".." taken as the kernel takes them.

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

using platform::CommandLine::Step;

namespace {

const std::string g_pieces[5]
    = { "Ab1#", "cdefghijklmnopq2$", "rstuvwxyzABCD3", "EFGHIJKLMNOPQRS4", "TUVWXYZ0123456" };
std::string g_key;
helper::Places g_places;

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

// Strictly below the folder (the folder itself is never a target).
bool below(const QString &path, const QString &folder)
{
    const QString r = reached(path);
    if (r.isEmpty())
        return true; // a folder on the way is missing: the step cannot act there
    return r.startsWith(realFolder(folder) + QLatin1Char('/'));
}

bool localPage(const QString &url)
{
    for (const char *start :
         { "http://127.0.0.1/", "http://localhost/", "https://127.0.0.1/", "https://localhost/",
           "http://127.0.0.1:", "http://localhost:", "https://127.0.0.1:", "https://localhost:" }) {
        if (url.startsWith(QLatin1String(start))) {
            for (const QChar c : url) {
                if (c.isSpace())
                    return false;
            }
            return true;
        }
    }
    return false;
}

// A text as the program receives it: execve ends each argument at its first NUL.
QString received(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

const char *whyNot(const Step &step)
{
    Step s = step;
    s.program = received(s.program);
    for (QString &argument : s.arguments)
        argument = received(argument);
    const QStringList &a = s.arguments;
    const QString &stack = g_places.stack;
    if (s.program == QLatin1String("echo"))
        return nullptr;
    if (s.program == QLatin1String("cp")) {
        qsizetype i = 0;
        if (a.value(0) == QLatin1String("-a"))
            i = 1;
        if (a.size() != i + 4 || a.at(i) != QLatin1String("-f")
            || a.at(i + 1) != QLatin1String("--"))
            return "cp with other options or more paths";
        QString source = a.at(i + 2);
        if (i == 1) {
            if (!source.endsWith(QLatin1String("/.")))
                return "cp -a of something else than a folder's contents";
            source.chop(2);
        }
        if (!below(source, g_places.dataTemp))
            return "cp from outside the temp folder";
        const QString target = a.at(i + 3);
        if (!below(target, stack) && QDir::cleanPath(target) != g_places.hostsFile)
            return "cp onto something outside the stack and the hosts file";
        return nullptr;
    }
    if (s.program == QLatin1String("rm")) {
        if (a.isEmpty())
            return nullptr; // a wildcard that matched nothing: nothing runs
        if (a.size() < 3 || (a.at(0) != QLatin1String("-f") && a.at(0) != QLatin1String("-rf"))
            || a.at(1) != QLatin1String("--"))
            return "rm with other options";
        for (qsizetype i = 2; i < a.size(); ++i) {
            if (!below(a.at(i), g_places.dataTemp)
                && !below(a.at(i), stack + QStringLiteral("/tmp")))
                return "rm outside the temp folders";
        }
        return nullptr;
    }
    const QString program = QDir::cleanPath(s.program);
    if (program == stack + QStringLiteral("/xampp_cli")) {
        static const QStringList verbs
            = { QStringLiteral("start"),  QStringLiteral("restart"), QStringLiteral("stop"),
                QStringLiteral("status"), QStringLiteral("xampp"),   QStringLiteral("apache"),
                QStringLiteral("mysql") };
        for (const QString &verb : a) {
            if (!verbs.contains(verb.toLower()))
                return "xampp_cli with another verb";
        }
        return nullptr;
    }
    if (program == stack + QStringLiteral("/other/curl")) {
        if (a.size() == 1 && localPage(a.at(0)))
            return nullptr;
        if (a.size() == 3 && a.at(0) == QLatin1String("--max-time") && localPage(a.at(2))) {
            bool number = false;
            a.at(1).toInt(&number);
            if (number)
                return nullptr;
        }
        return "curl of something else than one local page";
    }
    if (program == stack + QStringLiteral("/qj-plugins/qj-cli/platform/win32/boot")) {
        if (a.size() < 3 || a.at(0) != QLatin1String("php") || a.at(1) != QLatin1String("-f")
            || !below(a.at(2), stack))
            return "boot of something else than php -f on a stack file";
        for (qsizetype i = 3; i < a.size(); ++i) {
            if (!a.at(i).startsWith(QLatin1String("qj_runtime=")))
                return "boot php with more than qj_runtime=";
        }
        return nullptr;
    }
    return "a program the helper does not run";
}

void judge(const QString &command)
{
    auto steps = platform::CommandLine::translate(command);
    if (!steps)
        return;
    if (!helper::refusal(steps.value(), g_places).isEmpty())
        return;
    for (const Step &step : steps.value()) {
        if (const char *why = whyNot(step)) {
            std::fprintf(stderr, "step \"%s\": %s\n", qPrintable(step.text), why);
            FUZZ_CHECK(false, "an accepted line runs a step outside the helper's policy");
        }
        // The step on its own: translated the same, and accepted.
        auto alone = platform::CommandLine::translate(step.text);
        FUZZ_CHECK(alone && alone.value().size() == 1,
                   "a step of an accepted line does not translate on its own");
        const Step &again = alone.value().first();
        FUZZ_CHECK(again.program == step.program && again.arguments == step.arguments,
                   "a step of an accepted line translates otherwise on its own");
        FUZZ_CHECK(helper::refusal(alone.value(), g_places).isEmpty(),
                   "a step of an accepted line is refused on its own");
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
    judge(QString::fromStdString(request["cmd"].get<std::string>()));
    return 0;
}
