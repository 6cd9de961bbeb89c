// Fuzz target: the marked-block files (ConfigFile, as UpdateServer edits the hosts and vhosts
// files and PHPSettings the prepend file).
//
// The file is the input (after one byte that shapes the blocks written). It is read, given a
// block of program lines and written; then read again by a new ConfigFile, given another block
// and written again. Oracle: every byte outside the block is carried over unchanged, both
// times. The block is the last begin marker line before the first end marker line that follows
// one; without such a pair the block is appended (on a line of its own, unless the file ends
// with an end marker that a line end would make a marker line) and the second write must find
// and replace that very block, not one made of the user's own lines.

#include "FuzzSupport.h"

#include "util/ConfigFile.h"

#include <QFile>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

const QString BeginMarker
    = QStringLiteral("### Begin Wrenfieldmoor - do not edit this and proceeding lines ###");
const QString EndMarker
    = QStringLiteral("### End Wrenfieldmoor - do not edit this and preceeding lines ###");

constexpr std::size_t npos = std::string::npos;

bool sameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The first marker line at or after from: the marker (any ASCII letter case) followed by LF or
// CR LF. Sets end to just past its line end.
std::size_t findMarkerLine(std::string_view text, std::string_view marker, std::size_t from,
                           std::size_t &end)
{
    for (std::size_t at = from; at + marker.size() <= text.size(); ++at) {
        if (!sameLetters(text.substr(at, marker.size()), marker))
            continue;
        const std::size_t after = at + marker.size();
        // A marker not followed by a line end is passed over whole, as ConfigFile reads: a
        // marker overlapping its end ("###") does not count.
        const bool lineEnd = (after < text.size() && text[after] == '\n')
            || (after + 1 < text.size() && text[after] == '\r' && text[after + 1] == '\n');
        if (!lineEnd) {
            at = after - 1;
            continue;
        }
        if (after < text.size() && text[after] == '\n') {
            end = after + 1;
            return at;
        }
        if (after + 1 < text.size() && text[after] == '\r' && text[after + 1] == '\n') {
            end = after + 2;
            return at;
        }
    }
    return npos;
}

// Whether the text ends with the end marker (any letter case), or with it and a lone CR: a line
// end put there would make it a marker line.
bool endsWithEndMarker(std::string_view text, const std::string &end)
{
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return text.size() >= end.size() && sameLetters(text.substr(text.size() - end.size()), end);
}

std::string readAll(const QString &path)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly), "the written file cannot be read");
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

void writeAll(const QString &path, std::string_view bytes)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "the file cannot be written");
    f.write(bytes.data(), qint64(bytes.size()));
}

// Lines as the program writes into its block (host names and addresses only).
QStringList blockLines(int count, int seed)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("127.0.0.1\tsite%1.test").arg(seed * 10 + i);
    return lines;
}

std::string joined(const QStringList &lines)
{
    std::string out;
    for (const QString &l : lines)
        out += l.toStdString() + '\n';
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const QString path = fuzz::scratchFolder() + QStringLiteral("/hosts");
    const int firstCount = data[0] & 3;
    const int secondCount = (data[0] >> 2) & 3;
    const std::string original(reinterpret_cast<const char *>(data) + 1, size - 1);
    writeAll(path, original);

    const std::string begin = BeginMarker.toStdString();
    const std::string end = EndMarker.toStdString();

    // The first write.
    const QStringList first = blockLines(firstCount, 1);
    {
        ConfigFile file(path, BeginMarker, EndMarker);
        file.Data.clear();
        for (const QString &l : first)
            file.WriteLine(l);
        FUZZ_CHECK(file.Write(), "writing the block failed");
    }
    std::string expected;
    std::size_t dataStart = 0;
    std::size_t beginEnd = 0;
    std::size_t endEnd = 0;
    std::size_t b = findMarkerLine(original, begin, 0, beginEnd);
    std::size_t e = npos;
    while (b != npos) {
        e = findMarkerLine(original, end, beginEnd, endEnd);
        std::size_t nextEnd = 0;
        const std::size_t next = findMarkerLine(original, begin, beginEnd, nextEnd);
        if (e == npos || next == npos || next > e)
            break;
        b = next;
        beginEnd = nextEnd;
    }
    if (b != npos && e != npos) {
        expected = original.substr(0, b) + begin + '\n';
        dataStart = expected.size();
        expected += joined(first) + end + '\n' + original.substr(endEnd);
    } else {
        expected = original;
        if (!expected.empty() && expected.back() != '\n' && !endsWithEndMarker(expected, end))
            expected += '\n';
        expected += begin + '\n';
        dataStart = expected.size();
        expected += joined(first) + end + '\n';
    }
    const std::string written = readAll(path);
    FUZZ_CHECK(written == expected, "the first write changed bytes outside its block");

    // The second write replaces the block the first one wrote, and nothing else.
    const QStringList second = blockLines(secondCount, 2);
    {
        ConfigFile file(path, BeginMarker, EndMarker);
        file.Data.clear();
        for (const QString &l : second)
            file.WriteLine(l);
        FUZZ_CHECK(file.Write(), "writing the block again failed");
    }
    const std::string again = readAll(path);
    const std::string expectedAgain = written.substr(0, dataStart) + joined(second)
        + written.substr(dataStart + joined(first).size());
    FUZZ_CHECK(again == expectedAgain, "the second write changed bytes outside its block");
    return 0;
}
