// Fuzz target: the dump-line rewrite (scrub::DumpRewriter, as MigrateSQL runs it).
//
// Two kinds of input, chosen by the first byte:
// - a raw line and a raw translation table: whatever the bytes, the rewrite must not fail,
//   a line in which no search text occurs comes out as it went in, and every line as the
//   translations applied one at a time leave it;
// - a generated INSERT line whose literals hold PHP-serialized values (nested ones included),
//   written in either quoting style, with translations whose search texts can only stand in
//   the values' text. After the rewrite an independent walker reads every literal the way the
//   server does and every serialized value the way PHP's unserialize does: each value that was
//   well-formed before must still be, every string's length equal to the bytes it holds; and
//   the line must be as the translations applied one at a time leave it.
// Now and then the whole dump also goes through DumpRewriter::run (files, blocks, line ends;
// then with its lines mapped and cut into pieces for several threads) and must give the same
// bytes as the lines rewritten one by one, each in the quoting in force where it stands (now and
// then a statement turns backslash escapes off before the last line).

#include "FuzzSupport.h"

#include "scrub/DumpReader.h"
#include "scrub/DumpRewriter.h"
#include "scrub/DumpWriter.h"
#include "scrub/LineScrubber.h"
#include "scrub/SqlText.h"
#include "scrub/TranslationTable.h"

#include <QFile>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using scrub::sqltext::QuoteStyle;

namespace {

// ---- The independent reading of a line ---------------------------------------------------

struct Literal
{
    std::string value; // as the server reads it
};

// The literals of a line made by the generator: INSERT INTO `T` VALUES ('..','..'),('..');
// (tabs between its words)
// false when the line does not have that shape any more.
bool readLiterals(std::string_view line, std::vector<Literal> &out)
{
    out.clear();
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        const char c = line[i];
        if (c == '`') {
            const std::size_t close = line.find('`', i + 1);
            if (close == std::string_view::npos)
                return false;
            i = close + 1;
            continue;
        }
        if (c != '\'') {
            ++i;
            continue;
        }
        std::string value;
        ++i;
        bool closed = false;
        while (i < n) {
            const char d = line[i];
            if (d == '\\') {
                if (i + 1 >= n)
                    return false;
                const char e = line[i + 1];
                switch (e) {
                case '0':
                    value += '\0';
                    break;
                case 'b':
                    value += '\b';
                    break;
                case 'n':
                    value += '\n';
                    break;
                case 'r':
                    value += '\r';
                    break;
                case 't':
                    value += '\t';
                    break;
                case 'Z':
                    value += '\x1a';
                    break;
                case '%':
                case '_':
                    value += '\\';
                    value += e;
                    break;
                default:
                    value += e;
                }
                i += 2;
            } else if (d == '\'') {
                if (i + 1 < n && line[i + 1] == '\'') {
                    value += '\'';
                    i += 2;
                } else {
                    ++i;
                    closed = true;
                    break;
                }
            } else {
                value += d;
                ++i;
            }
        }
        if (!closed)
            return false;
        out.push_back({ std::move(value) });
    }
    return true;
}

// PHP's unserialize, strictly: every length and count must match. Returns the end of the value
// at p, or npos. nestedOk counts the string bodies that are themselves whole serialized values.
class Walker
{
public:
    static constexpr std::size_t npos = std::string_view::npos;

    std::size_t value(std::string_view s, std::size_t p, int depth)
    {
        if (depth > 40 || p + 1 >= s.size())
            return npos;
        const char t = s[p];
        if (t == 'N')
            return s[p + 1] == ';' ? p + 2 : npos;
        if (s[p + 1] != ':')
            return npos;
        p += 2;
        switch (t) {
        case 'b':
        case 'i':
        case 'd': {
            const std::size_t semi = s.find(';', p);
            if (semi == npos || semi == p)
                return npos;
            for (std::size_t k = p; k < semi; ++k) {
                const char c = s[k];
                if (!((c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'E' || c == 'e'
                      || c == '+' || (t == 'd' && (c == 'I' || c == 'N' || c == 'F' || c == 'A'))))
                    return npos;
            }
            return semi + 1;
        }
        case 's': {
            std::uint64_t len = 0;
            p = number(s, p, len);
            if (p == npos || p + 1 >= s.size() || s[p] != ':' || s[p + 1] != '"')
                return npos;
            p += 2;
            if (len > s.size() - p)
                return npos;
            const std::string_view body = s.substr(p, len);
            p += len;
            if (p + 1 >= s.size() + 0 || s[p] != '"' || s[p + 1] != ';')
                return npos;
            if (looksSerialized(body)) {
                Walker inner;
                if (inner.whole(body, depth + 1))
                    nested += 1 + inner.nested;
            }
            return p + 2;
        }
        case 'a':
        case 'O': {
            if (t == 'O') {
                std::uint64_t len = 0;
                p = number(s, p, len);
                if (p == npos || p + 1 >= s.size() || s[p] != ':' || s[p + 1] != '"')
                    return npos;
                p += 2;
                if (len > s.size() - p)
                    return npos;
                p += len;
                if (p + 1 >= s.size() || s[p] != '"' || s[p + 1] != ':')
                    return npos;
                p += 2;
            }
            std::uint64_t count = 0;
            p = number(s, p, count);
            if (p == npos || p + 1 >= s.size() || s[p] != ':' || s[p + 1] != '{')
                return npos;
            p += 2;
            for (std::uint64_t k = 0; k < count * 2; ++k) {
                p = value(s, p, depth + 1);
                if (p == npos)
                    return npos;
            }
            if (p >= s.size() || s[p] != '}')
                return npos;
            return p + 1;
        }
        default:
            return npos;
        }
    }

    bool whole(std::string_view s, int depth = 0)
    {
        return !s.empty() && value(s, 0, depth) == s.size();
    }

    static bool looksSerialized(std::string_view s)
    {
        return s.size() >= 2 && (s[1] == ':' || (s[0] == 'N' && s[1] == ';'));
    }

    int nested = 0;

private:
    static std::size_t number(std::string_view s, std::size_t p, std::uint64_t &out)
    {
        const std::size_t start = p;
        out = 0;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9' && p - start < 12)
            out = out * 10 + std::uint64_t(s[p++] - '0');
        return p == start ? npos : p;
    }
};

// ---- The generator -------------------------------------------------------------------------

// Search texts come from these bytes only: none of them can stand in the line outside a
// literal's text or in the syntax of a serialized value (its letters, digits, signs and marks,
// and the class names the generator writes).
constexpr std::string_view SearchAlphabet = "cefghjklmnopqtuvwxyz./-_% \xc3\xa9";
// Text inside values: anything, quotes, backslashes and line ends included.
constexpr std::string_view TextAlphabet
    = "cefghjklmnopqtuvwxyz./-_% \xc3\xa9\"'\\;:{}\n\r\t\0\x1aSsai0123456789";

std::string pick(FuzzedDataProvider &in, std::string_view alphabet, std::size_t maxLen)
{
    const std::size_t len = in.ConsumeIntegralInRange<std::size_t>(0, maxLen);
    std::string out;
    for (std::size_t i = 0; i < len && in.remaining_bytes(); ++i)
        out += alphabet[in.ConsumeIntegralInRange<std::size_t>(0, alphabet.size() - 1)];
    return out;
}

std::string serializedString(const std::string &body)
{
    return "s:" + std::to_string(body.size()) + ":\"" + body + "\";";
}

// A serialized value of PHP's kinds, with text from the search alphabet, quotes and the rest
// (so that the search texts occur in it), strings holding serialized values of their own.
std::string serializedValue(FuzzedDataProvider &in, const std::vector<std::string> &words,
                            int depth)
{
    auto text = [&] {
        std::string t = pick(in, TextAlphabet, 6);
        if (!words.empty() && in.ConsumeBool())
            t += words[in.ConsumeIntegralInRange<std::size_t>(0, words.size() - 1)];
        t += pick(in, TextAlphabet, 4);
        return t;
    };
    const int kind = depth > 4 ? in.ConsumeIntegralInRange(0, 2) : in.ConsumeIntegralInRange(0, 6);
    switch (kind) {
    case 0:
        return serializedString(text());
    case 1:
        return "i:" + std::to_string(in.ConsumeIntegral<uint16_t>()) + ";";
    case 2:
        return in.ConsumeBool() ? "b:1;" : "N;";
    case 3: // a string that holds a serialized value (WordPress stores some twice)
        return serializedString(serializedValue(in, words, depth + 1));
    case 4:
    case 5: {
        const int count = in.ConsumeIntegralInRange(0, 4);
        std::string out = kind == 5 ? "O:3:\"WPX\":" : "a:";
        out += std::to_string(count) + ":{";
        for (int k = 0; k < count; ++k) {
            out += in.ConsumeBool() ? "i:" + std::to_string(k) + ";" : serializedString(text());
            out += serializedValue(in, words, depth + 1);
        }
        return out + "}";
    }
    default:
        return "d:25;";
    }
}

std::string dumpEscape(std::string_view raw, QuoteStyle style)
{
    std::string out;
    for (const char c : raw) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\0':
            out += "\\0";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\x1a':
            out += "\\Z";
            break;
        case '\'':
            out += style == QuoteStyle::Backslash ? "\\'" : "''";
            break;
        case '"':
            out += style == QuoteStyle::Backslash ? "\\\"" : "\"";
            break;
        default:
            out += c;
        }
    }
    return out;
}

struct Generated
{
    std::string line;
    std::vector<bool> serialized; // per literal: a well-formed serialized value
};

Generated generate(FuzzedDataProvider &in, const std::vector<std::string> &words, QuoteStyle style)
{
    Generated g;
    // Tabs between the words: no search text holds one, so none can stand outside a literal.
    g.line = "INSERT\tINTO\t`T`\tVALUES\t";
    const int rows = in.ConsumeIntegralInRange(1, 3);
    for (int r = 0; r < rows; ++r) {
        g.line += r ? ",(" : "(";
        const int cols = in.ConsumeIntegralInRange(1, 3);
        for (int c = 0; c < cols; ++c) {
            if (c)
                g.line += ',';
            const bool serialized = in.ConsumeBool();
            std::string value;
            if (serialized) {
                value = serializedValue(in, words, 0);
            } else {
                value = pick(in, TextAlphabet, 8);
                if (!words.empty())
                    value += words[in.ConsumeIntegralInRange<std::size_t>(0, words.size() - 1)];
            }
            g.line += '\'' + dumpEscape(value, style) + '\'';
            g.serialized.push_back(serialized);
        }
        g.line += ')';
    }
    g.line += ';';
    return g;
}

// ---- Checks ----------------------------------------------------------------------------------

// The translations applied as the dump rewrite is specified, one at a time: each one whose
// search text the line holds (as the ones before it left it) walks the whole line, serialized
// lengths repaired, unless the row is one that is never rewritten. What every shortcut of the
// rewrite must give.
std::string oneAtATime(std::string line, const std::vector<scrub::BytePair> &pairs,
                       QuoteStyle style)
{
    scrub::LineScrubber scrubber;
    scrubber.setBackslashEscapes(scrub::sqltext::backslashEscapes(style));
    std::string out;
    for (const scrub::BytePair &p : pairs) {
        if (p.from.empty() || p.from.find_first_of("\r\n") != std::string::npos
            || line.find(p.from) == std::string::npos
            || (scrub::DumpRewriter::isProtectedRow(line) && !p.restoresToken))
            continue;
        scrubber.scrubLine(line, scrub::PreparedPair::make(p, style), out);
        line.swap(out);
    }
    return line;
}

bool anyOccurs(std::string_view line, const std::vector<scrub::BytePair> &pairs)
{
    for (const scrub::BytePair &p : pairs) {
        if (!p.from.empty() && p.from.find_first_of("\r\n") == std::string::npos
            && line.find(p.from) != std::string_view::npos)
            return true;
    }
    return false;
}

// With WFM_FUZZ_VERBOSE set, what a finding is about: the table and the line before and after.
void show(std::string_view in, std::string_view out, const std::vector<scrub::BytePair> &pairs)
{
    if (!qEnvironmentVariableIsSet("WFM_FUZZ_VERBOSE"))
        return;
    auto quoted = [](std::string_view s) {
        std::string q;
        for (const unsigned char c : s) {
            if (c < 32 || c > 126 || c == '|') {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                q += hex;
            } else {
                q += char(c);
            }
        }
        return q;
    };
    for (const scrub::BytePair &p : pairs)
        std::fprintf(stderr, "pair |%s| -> |%s|\n", quoted(p.from).c_str(), quoted(p.to).c_str());
    std::fprintf(stderr, "in  |%s|\nout |%s|\n", quoted(in).c_str(), quoted(out).c_str());
}

void checkUnchangedWithoutHit(std::string_view in, std::string_view out,
                              const std::vector<scrub::BytePair> &pairs)
{
    show(in, out, pairs);
    if (!anyOccurs(in, pairs))
        FUZZ_CHECK(in == out, "a line without any search text was changed");
    // The table's private tokens (bytes 0xF8 to 0xFF, which UTF-8 never holds: no replacement
    // of the table holds one) never reach the output.
    auto tokenByte = [](std::string_view s) {
        for (const char c : s) {
            if (static_cast<unsigned char>(c) >= 0xF8)
                return true;
        }
        return false;
    };
    if (!tokenByte(in))
        FUZZ_CHECK(!tokenByte(out),
                   "a private token of the translation table was left in the line");
}

void checkWalker(const Generated &g, std::string_view out)
{
    std::vector<Literal> before;
    std::vector<Literal> after;
    FUZZ_CHECK(readLiterals(g.line, before), "the generator wrote a line it cannot read");
    FUZZ_CHECK(readLiterals(out, after), "the rewritten line's literals cannot be read");
    FUZZ_CHECK(after.size() == before.size(), "the rewrite changed the number of literals");
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!g.serialized[i])
            continue;
        Walker was;
        FUZZ_CHECK(was.whole(before[i].value), "the generator wrote a broken serialized value");
        Walker now;
        FUZZ_CHECK(now.whole(after[i].value),
                   "a serialized value no longer reads back whole: a length does not match");
        FUZZ_CHECK(now.nested >= was.nested, "a nested serialized value was broken");
    }
}

// The dump through run(): the same bytes as the lines one by one; with switchLast, a statement
// before the last line turns backslash escapes off, and the last line is read without them.
void checkRun(const std::vector<scrub::BytePair> &pairs, QuoteStyle style,
              const std::vector<std::string> &lines, bool switchLast = false)
{
    static const QString folder = fuzz::scratchFolder();
    const QString source = folder + QStringLiteral("/dump.sql");
    const QString target = folder + QStringLiteral("/out.sql");
    std::string dump;
    std::string expected;
    scrub::DumpRewriter byLine(pairs, style);
    scrub::DumpRewriter plain(pairs, QuoteStyle::Plain);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (switchLast && i + 1 == lines.size()) {
            const std::string set = "/*!40101 SET SQL_MODE='NO_BACKSLASH_ESCAPES' */;";
            dump += set + '\n';
            expected += std::string(byLine.rewriteLine(set)) + '\n';
            dump += l + '\n';
            expected += std::string(plain.rewriteLine(l)) + '\n';
            break;
        }
        dump += l + '\n';
        expected += std::string(byLine.rewriteLine(l)) + '\n';
    }
    // A statement of the lines that turns backslash escapes off changes how the lines after it
    // are read: the lines rewritten one by one in one quoting are then no reference. Without the
    // mode's name none can (a dump that names the SQL mode otherwise is read in the quoting of
    // its lines).
    std::string lowered;
    for (const std::string &l : lines)
        lowered += l;
    for (char &c : lowered)
        c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    if (lowered.find("no_backslash_escapes") != std::string::npos)
        return;
    {
        QFile f(source);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the dump");
        f.write(dump.data(), qint64(dump.size()));
    }
    // As read, and with every line of more than 64 bytes mapped instead (what the rewrite does
    // with lines of megabytes), serialized strings of more than a few bytes walked twice.
    for (const bool mapped : { false, true }) {
        scrub::DumpRewriter whole(pairs, style);
        {
            scrub::DumpReader reader;
            scrub::DumpWriter writer;
            FUZZ_CHECK(reader.open(source), "cannot read the dump");
            const scrub::LineEnd lineEnd = reader.detectLineEnd();
            if (mapped) {
                reader.setBuffers(2, 64);
                whole.setLongLines(64);
                whole.setBodyLimit(32);
                whole.setSpillFolder(QFile::encodeName(folder).toStdString());
                // Several threads: the lines are cut at their row boundaries into pieces of
                // a few rows, and a piece of more than 64 bytes is mapped in turn.
                whole.setThreads(3);
                whole.setPieceSize(16);
            }
            FUZZ_CHECK(writer.create(target), "cannot create the output");
            FUZZ_CHECK(whole.run(reader, writer, lineEnd), "the rewrite of the dump failed");
            FUZZ_CHECK(writer.finish(), "the output could not be finished");
        }
        QFile f(target);
        FUZZ_CHECK(f.open(QIODevice::ReadOnly), "cannot read the output");
        const QByteArray got = f.readAll();
        FUZZ_CHECK(std::string_view(got.constData(), std::size_t(got.size())) == expected,
                   mapped ? "the dump rewritten with its lines mapped differs from its lines "
                            "rewritten one by one"
                          : "the dump rewritten whole differs from its lines rewritten one by one");
    }
}

std::vector<scrub::BytePair> table(const QList<std::pair<QString, QString>> &entries)
{
    scrub::TranslationTable t;
    for (const auto &[from, to] : entries)
        t.insert(from, to);
    return t.forRewrite();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::uint8_t mode = in.ConsumeIntegral<std::uint8_t>();
    const QuoteStyle style = (mode & 1) ? QuoteStyle::Doubled : QuoteStyle::Backslash;
    const bool throughRun = (mode & 0x70) == 0x70; // one input in eight: it costs files and threads

    if (mode & 8) {
        // Raw: the table and the line as the bytes give them. The translation table holds
        // QStrings, so its texts are UTF-8 (as the scrub list's are).
        QList<std::pair<QString, QString>> entries;
        const int count = in.ConsumeIntegralInRange(0, 4);
        for (int i = 0; i < count; ++i) {
            const std::string from = in.ConsumeRandomLengthString(24);
            const std::string to = in.ConsumeRandomLengthString(24);
            entries.append({ QString::fromStdString(from), QString::fromStdString(to) });
        }
        const std::vector<scrub::BytePair> pairs = table(entries);
        std::string line = in.ConsumeRemainingBytesAsString();
        // One line, without line ends of any kind (run() splits and normalises those).
        for (char &c : line) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        scrub::DumpRewriter rewriter(pairs, style);
        const std::string out(rewriter.rewriteLine(line));
        checkUnchangedWithoutHit(line, out, pairs);
        FUZZ_CHECK(out == oneAtATime(line, pairs, style),
                   "the rewrite differs from the translations applied one at a time");
        if (throughRun)
            checkRun(pairs, style, { line, line });
        return 0;
    }

    // Generated: search texts of the safe alphabet, replacements of any bytes.
    QList<std::pair<QString, QString>> entries;
    std::vector<std::string> words;
    const int count = in.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < count; ++i) {
        std::string from = pick(in, SearchAlphabet, 10);
        if (from.empty())
            from = "example";
        const std::string to
            = in.ConsumeBool() ? pick(in, TextAlphabet, 12) : in.ConsumeRandomLengthString(16);
        const QString f = QString::fromUtf8(from);
        // Only texts that survive the way through QString stand for themselves.
        if (f.toUtf8().toStdString() != from)
            continue;
        words.push_back(from);
        entries.append({ f, QString::fromStdString(to) });
    }
    const std::vector<scrub::BytePair> pairs = table(entries);
    std::vector<std::string> lines;
    scrub::DumpRewriter rewriter(pairs, style);
    const int lineCount = in.ConsumeIntegralInRange(1, 3);
    for (int l = 0; l < lineCount && in.remaining_bytes(); ++l) {
        const Generated g = generate(in, words, style);
        const std::string out(rewriter.rewriteLine(g.line));
        checkUnchangedWithoutHit(g.line, out, pairs);
        FUZZ_CHECK(out == oneAtATime(g.line, pairs, style),
                   "the rewrite differs from the translations applied one at a time");
        checkWalker(g, out);
        lines.push_back(g.line);
    }
    if (throughRun && !lines.empty())
        checkRun(pairs, style, lines, (mode & 4) != 0);
    return 0;
}
