// Fuzz target: the PHP configuration file editor (PHPFile, as the site roads edit wp-config.php).
//
// Input: one byte choosing the edit and whether this input is sampled for `php -l`, the value
// (up to a NUL byte), then the file. The file is written, read by PHPFile and edited with
// SetDefine or SetVariable on one of the names the program edits. For files that PHP parses
// (asked of a PHP process kept running beside the target: token_get_all with TOKEN_PARSE, the
// parser `php -l` runs):
// - the file still parses after the edit;
// - the value reads back: GetVariable gives it exactly, GetDefine gives it trimmed (as the
//   program reads defines) when no define of the name is written with double quotes;
// - sampled (one input in sixteen, by the first byte): `php -l` itself accepts the file after
//   the edit when it accepted it before.
// Files PHP cannot parse only have to survive the edit without a crash.

#include "FuzzSupport.h"

#include "util/PHPFile.h"

#include <QFile>
#include <QProcess>

#include <cstdint>
#include <cstring>

namespace {

const char *const Names[] = { "DB_NAME", "DB_USER",    "DB_PASSWORD", "DB_HOST",
                              "WP_HOME", "WP_SITEURL", "WP_DEBUG",    "table_prefix" };

bool lints(const QString &path)
{
    QProcess php;
    php.setProcessChannelMode(QProcess::MergedChannels);
    php.start(QStringLiteral("php"), { QStringLiteral("-l"), path });
    FUZZ_CHECK(php.waitForStarted(30000), "php cannot be started");
    FUZZ_CHECK(php.waitForFinished(60000), "php -l did not end");
    return php.exitStatus() == QProcess::NormalExit && php.exitCode() == 0;
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "the file cannot be written");
    f.write(bytes);
}

// A PHP process that parses files on request: a path a line in, "1" (parses) or "0" out.
class Parser
{
public:
    Parser()
    {
        m_php.start(QStringLiteral("php"),
                    { QStringLiteral("-r"),
                      QStringLiteral("while (($f = fgets(STDIN)) !== false) {"
                                     " try { token_get_all(file_get_contents(rtrim($f, \"\\n\")),"
                                     " TOKEN_PARSE); echo \"1\\n\"; }"
                                     " catch (Throwable $e) { echo \"0\\n\"; } }") });
        FUZZ_CHECK(m_php.waitForStarted(30000), "php cannot be started");
        // Without its tokenizer PHP would call every file unparsable and the checks would rest.
        writeAll(QStringLiteral("%1/probe.php").arg(fuzz::scratchFolder()), "<?php echo 1;\n");
        FUZZ_CHECK(parses(QStringLiteral("%1/probe.php").arg(fuzz::scratchFolder())),
                   "PHP's parser cannot be asked (is the tokenizer missing?)");
    }
    bool parses(const QString &path)
    {
        m_php.write(QFile::encodeName(path) + '\n');
        while (!m_php.canReadLine()) {
            FUZZ_CHECK(m_php.state() == QProcess::Running, "the PHP parser process ended");
            m_php.waitForReadyRead(1000);
        }
        return m_php.readLine().startsWith('1');
    }

private:
    QProcess m_php;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const QString path = fuzz::scratchFolder() + QStringLiteral("/wp-config.php");
    const std::uint8_t control = data[0];
    const char *rest = reinterpret_cast<const char *>(data) + 1;
    const std::size_t restSize = size - 1;
    const void *nul = std::memchr(rest, 0, restSize);
    const std::size_t valueSize = nul ? std::size_t(static_cast<const char *>(nul) - rest) : 0;
    // Values come from the program's inputs: text, never unpaired halves of a character.
    const QString value = QString::fromUtf8(rest, qsizetype(valueSize));
    const QByteArray original = nul
        ? QByteArray(rest + valueSize + 1, qsizetype(restSize - valueSize - 1))
        : QByteArray(rest, qsizetype(restSize));
    const QString name = QString::fromLatin1(Names[control & 7]);
    const bool asDefine = !(control & 8) && name != QLatin1String("table_prefix");
    const bool sampled = (control & 0xF0) == 0xF0;

    static Parser parser;
    writeAll(path, original);
    const bool valid = parser.parses(path);
    const bool lintedBefore = valid && sampled && lints(path);

    bool written = false;
    {
        PHPFile file(path);
        written = asDefine ? file.SetDefine(name, value) : file.SetVariable(name, value);
    }
    if (!written)
        return 0; // not a file the program can add to (no "<?php"): it says so and writes nothing

    if (!valid)
        return 0;
    FUZZ_CHECK(parser.parses(path), "a file PHP parsed does not parse after the edit");
    const PHPFile again(path);
    if (asDefine) {
        const QByteArray doubleQuoted = QByteArray("\"") + name.toLatin1() + QByteArray("\"");
        if (!original.contains(doubleQuoted))
            FUZZ_CHECK(again.GetDefine(name) == value.trimmed(),
                       "a define written does not read back");
    } else {
        FUZZ_CHECK(again.GetVariable(name) == value, "a variable written does not read back");
    }
    if (lintedBefore)
        FUZZ_CHECK(lints(path), "php -l accepted the file before the edit and refuses it after");
    return 0;
}
