/*
 * Turns Windows command-interpreter lines into steps that each run one program with an explicit
 * argument list, then runs those steps. translate cuts a line into steps with splitSteps, and
 * translateStep breaks each step into words, maps Windows paths through mapPath, and turns the
 * built-ins echo, copy/xcopy, del/erase and rd/rmdir into echo, cp or rm; any other first word
 * becomes the program itself. A translation error in any step fails the whole line before anything
 * runs. run then starts the steps in order through ProcessRunner, gathers their output and goes on
 * past a step that failed.
 */
#include "CommandLine.h"

#include "platform/Paths.h"
#include "platform/ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace platform::CommandLine {

namespace {

// "/Y", "/ceiqy", "/-Y": a switch of the interpreter's commands, never a path (a Linux path
// here has at least two components; the lines name Windows paths anyway).
bool isSwitch(const QString &word)
{
    // A slash and then 1 to 10 letters, hyphens or colons: "/Y" and "/-Y" match, while "/a/b"
    // fails because its second slash is outside the set.
    static const QRegularExpression rx(QStringLiteral("^/[-A-Za-z:]{1,10}$"));
    return rx.match(word).hasMatch();
}

QStringList withoutSwitches(const QStringList &words)
{
    QStringList out;
    // Starts at 1 so the command word is left out: "copy /Y a b" gives ["a", "b"].
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (!isSwitch(words.at(i)))
            out << words.at(i);
    }
    return out;
}

QString dropSuffix(const QString &program)
{
    for (const char *suffix : { ".exe", ".bat", ".cmd" }) {
        // All three suffixes are four characters, so cutting four strips exactly the one matched:
        // "Tool.EXE" gives "Tool".
        if (program.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return program.left(program.size() - 4);
    }
    return program;
}

bool hasWildcard(const QString &path)
{
    // Only the last path component is checked, so a '*' or '?' in a folder part is not treated as
    // a wildcard.
    return QFileInfo(path).fileName().contains(QLatin1Char('*'))
        || QFileInfo(path).fileName().contains(QLatin1Char('?'));
}

} // namespace

QStringList splitSteps(const QString &line)
{
    QStringList steps;
    QString current;
    bool quoted = false;
    // A quote only toggles the state and stays in the text, because words() removes it later; any
    // unquoted '&' splits, so `echo "a&b" & del x` gives [`echo "a&b"`, `del x`], and the empty
    // middle piece of "a && b" is dropped after trimming.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('&')) {
            steps << current;
            current.clear();
            continue;
        }
        current += c;
    }
    steps << current;
    QStringList out;
    for (const QString &s : steps) {
        const QString t = s.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

QStringList words(const QString &step)
{
    QStringList out;
    QString current;
    bool quoted = false;
    bool inWord = false;
    // A quote marks the word as started even when nothing follows it, so `""` yields an empty
    // word; `copy "C:\My Site\a" b` gives ["copy", "C:\My Site\a", "b"].
    for (const QChar c : step) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inWord = true;
            continue;
        }
        if (!quoted && c.isSpace()) {
            if (inWord)
                out << current;
            current.clear();
            inWord = false;
            continue;
        }
        current += c;
        inWord = true;
    }
    if (inWord)
        out << current;
    return out;
}

bool isWindowsPath(const QString &text)
{
    // The drive must be an ASCII letter (isLetter alone would also accept other letters); "C:" or
    // "C:file" are not paths.
    return text.size() >= 3 && text.at(0).isLetter() && text.at(0).unicode() < 128
        && text.at(1) == QLatin1Char(':')
        && (text.at(2) == QLatin1Char('\\') || text.at(2) == QLatin1Char('/'));
}

QString mapPath(const QString &path)
{
    if (!isWindowsPath(path))
        return path;
    QString norm = path;
    // Slashes become backslashes only for this comparison, so
    // "C:/Windows/System32/drivers/etc/hosts" in any case also maps to the hosts file; fromWindows
    // gets the path as written.
    norm.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (norm.compare(QLatin1String("c:\\Windows\\System32\\drivers\\etc\\hosts"),
                     Qt::CaseInsensitive)
        == 0)
        return Paths::hostsFile();
    return Paths::fromWindows(path);
}

Result<Step> translateStep(const QString &text)
{
    Step step;
    step.text = text;
    // A program gets each argument only up to a NUL: the path judged would not be the one used.
    if (text.contains(QChar(0)))
        return Error { 0, QStringLiteral("a command holding a NUL character") };
    step.words = words(text);
    if (step.words.isEmpty())
        return Error { 0, QStringLiteral("an empty command") };
    // Lowered so that "COPY" and "Copy" match the built-ins.
    const QString command = step.words.first().toLower();
    // args leaves out switches and is used only by the built-ins; a Program step keeps every word.
    const QStringList args = withoutSwitches(step.words);

    if (command == QLatin1String("echo")) {
        step.kind = Step::Kind::Echo;
        step.program = QStringLiteral("echo");
        step.arguments = step.words.mid(1);
        return step;
    }
    if (command == QLatin1String("copy") || command == QLatin1String("xcopy")) {
        // Exactly two non-switch words: "copy /Y a b" passes, "copy a" fails.
        if (args.size() != 2)
            return Error {
                0, QStringLiteral("%1 needs a source and a target: %2").arg(command, text)
            };
        const QString from = mapPath(args.at(0));
        const QString to = mapPath(args.at(1));
        step.kind = command == QLatin1String("copy") ? Step::Kind::Copy : Step::Kind::XCopy;
        step.program = QStringLiteral("cp");
        step.sources = { from };
        step.targets = { to };
        // The folder test runs at translation time. For a folder, -a copies recursively and
        // "from/." copies the folder's contents into the target instead of nesting the folder;
        // "--" stops a path beginning with '-' from being read as an option.
        if (step.kind == Step::Kind::XCopy && QFileInfo(from).isDir())
            step.arguments = { QStringLiteral("-a"), QStringLiteral("-f"), QStringLiteral("--"),
                               from + QStringLiteral("/."), to };
        else
            step.arguments = { QStringLiteral("-f"), QStringLiteral("--"), from, to };
        return step;
    }
    if (command == QLatin1String("del") || command == QLatin1String("erase")) {
        if (args.isEmpty())
            return Error { 0, QStringLiteral("del needs a file: %1").arg(text) };
        step.kind = Step::Kind::Delete;
        step.program = QStringLiteral("rm");
        QStringList files;
        // targets keeps each pattern as written, while files gets its expansion: regular, hidden
        // and system files in that folder, sorted without regard to case; folders never match.
        for (const QString &a : args) {
            const QString path = mapPath(a);
            step.targets << path;
            if (hasWildcard(path)) {
                const QFileInfo info(path);
                QDir dir(info.absolutePath());
                dir.setNameFilters({ info.fileName() });
                dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
                dir.setSorting(QDir::Name | QDir::IgnoreCase);
                for (const QString &name : dir.entryList())
                    files << dir.filePath(name);
            } else {
                files << path;
            }
        }
        step.arguments = QStringList { QStringLiteral("-f"), QStringLiteral("--") } + files;
        // With nothing matched the arguments are emptied, and run skips such a step instead of
        // starting rm with options only.
        if (files.isEmpty())
            step.arguments.clear();
        return step;
    }
    if (command == QLatin1String("rd") || command == QLatin1String("rmdir")) {
        if (args.size() != 1)
            return Error { 0, QStringLiteral("rd needs one folder: %1").arg(text) };
        // cleanPath resolves ".." and doubled slashes before the checks, so the checks see the
        // path rm will get; "/a/b" has two slashes and is refused, "/a/b/c" passes.
        const QString path = QDir::cleanPath(mapPath(args.at(0)));
        // Never the whole machine or a user's home, whatever a line says.
        if (!path.startsWith(QLatin1Char('/')) || path.count(QLatin1Char('/')) < 3
            || path == QDir::cleanPath(Paths::userHome()) || path == Paths::driveRoot())
            return Error { 0, QStringLiteral("rd refuses to remove %1").arg(path) };
        step.kind = Step::Kind::RemoveDir;
        step.program = QStringLiteral("rm");
        step.targets = { path };
        step.arguments = { QStringLiteral("-rf"), QStringLiteral("--"), path };
        return step;
    }

    step.kind = Step::Kind::Program;
    // The program word is mapped first and then its suffix dropped; every other word is mapped, so
    // Windows paths become local ones and switches pass unchanged.
    step.program = dropSuffix(mapPath(step.words.first()));
    for (qsizetype i = 1; i < step.words.size(); ++i)
        step.arguments << mapPath(step.words.at(i));
    return step;
}

Result<QList<Step>> translate(const QString &line)
{
    QList<Step> steps;
    for (const QString &text : splitSteps(line)) {
        Result<Step> step = translateStep(text);
        // The first failing step ends the translation with its error, and no steps are returned.
        if (!step)
            return step.error();
        steps << step.value();
    }
    return steps;
}

QString run(const QList<Step> &steps, int stepTimeoutMs, Wait wait)
{
    QString output;
    for (const Step &step : steps) {
        // Set up by translateStep when the wildcards matched no file.
        if (step.kind == Step::Kind::Delete && step.arguments.isEmpty())
            continue; // a wildcard that matched nothing
        ProcessRunner runner(step.program, step.arguments);
        runner.setTimeout(stepTimeoutMs);
        const bool ran = wait == Wait::Blocking ? runner.runBlocking() : runner.run();
        output += runner.output();
        // Output is added in every case; the error text is added only for a step that did not run
        // or did not finish normally, and only when it is not empty.
        if (!ran || runner.outcome() != ProcessRunner::Outcome::Finished) {
            const QString error = runner.errorText();
            if (!error.isEmpty())
                output += error + QLatin1Char('\n');
        }
    }
    return output;
}

} // namespace platform::CommandLine
