#include "InsertBatches.h"

#include "Sys.h"

#include <QByteArray>
#include <QFile>

namespace util::InsertBatches {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// One byte of a quoted name or string at i: an escape or a doubled quote takes the next byte
// along (i is left on it), the closing quote ends the quote.
void stepInQuote(std::string_view line, std::size_t &i, char &quote)
{
    const char c = line[i];
    if (c == '\\' && quote != '`')
        ++i;
    else if (c == quote && i + 1 < line.size() && line[i + 1] == quote)
        ++i;
    else if (c == quote)
        quote = 0;
}

// Where the quotes and comments of the dump stand at the start of a line.
struct Context
{
    char quote = 0; // ', " or ` while inside one
    bool blockComment = false;

    bool outside() const { return quote == 0 && !blockComment; }

    // Follows one line (without its line feed) as the MySQL client reads it.
    void pass(std::string_view line)
    {
        const std::size_t n = line.size();
        for (std::size_t i = 0; i < n; ++i) {
            const char c = line[i];
            const char next = i + 1 < n ? line[i + 1] : '\0';
            if (blockComment) {
                if (c == '*' && next == '/') {
                    blockComment = false;
                    ++i;
                }
            } else if (quote) {
                // An escape at the end of the line takes its line feed along.
                stepInQuote(line, i, quote);
            } else if (c == '\'' || c == '"' || c == '`') {
                quote = c;
            } else if (c == '/' && next == '*') {
                blockComment = true;
                ++i;
            } else if (c == '#'
                       || (c == '-' && next == '-'
                           && (i + 2 >= n || static_cast<unsigned char>(line[i + 2]) <= ' '))) {
                return; // the rest of the line is a comment
            }
        }
    }
};

// "DELIMITER x" (a command of the client): the new delimiter, else nothing.
bool delimiterCommand(std::string_view line, std::string_view &delimiter)
{
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    static constexpr std::string_view word = "delimiter";
    if (line.size() - i <= word.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if ((line[i + k] | 0x20) != word[k])
            return false;
    i += word.size();
    if (!isBlank(line[i]))
        return false;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    std::size_t end = line.size();
    while (end > i && isBlank(line[end - 1]))
        --end;
    delimiter = line.substr(i, end - i);
    return true;
}

} // namespace

bool splitRowInsert(std::string_view line, std::string_view &head, std::string_view &rows)
{
    std::size_t n = line.size();
    while (n > 0 && isBlank(line[n - 1]))
        --n;
    line = line.substr(0, n);
    static constexpr std::string_view insert = "INSERT INTO ";
    static constexpr std::string_view values = " VALUES (";
    if (line.substr(0, insert.size()) != insert)
        return false;

    // The head: up to the first " VALUES (" outside quotes.
    std::size_t i = insert.size();
    char quote = 0;
    for (;; ++i) {
        if (i >= n)
            return false;
        const char c = line[i];
        if (quote) {
            stepInQuote(line, i, quote);
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == ';' || c == '#' || (c == '-' && i + 1 < n && line[i + 1] == '-')
                   || (c == '/' && i + 1 < n && line[i + 1] == '*')) {
            return false;
        } else if (line.substr(i, values.size()) == values) {
            break;
        }
    }
    const std::size_t rowsStart = i + values.size() - 1;
    head = line.substr(0, rowsStart);

    // The rows: tuples separated by commas, then the ";" that ends the line.
    i = rowsStart;
    int depth = 0;
    bool expectTuple = true;
    for (; i < n; ++i) {
        const char c = line[i];
        if (quote) {
            stepInQuote(line, i, quote);
            continue;
        }
        if (depth > 0) {
            if (c == '\'' || c == '"' || c == '`')
                quote = c;
            else if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            else if (c == '#' || (c == '-' && i + 1 < n && line[i + 1] == '-')
                     || (c == '/' && i + 1 < n && line[i + 1] == '*'))
                return false;
            continue;
        }
        if (isBlank(c))
            continue;
        if (expectTuple) {
            if (c != '(')
                return false;
            depth = 1;
            expectTuple = false;
        } else if (c == ',') {
            expectTuple = true;
        } else if (c == ';' && i == n - 1) {
            rows = line.substr(rowsStart, i - rowsStart);
            return true;
        } else {
            return false;
        }
    }
    return false;
}

bool write(const QString &dump, const QString &out, qsizetype maxStatement)
{
    QFile in(dump);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile target(out);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;

    bool ok = true;
    std::string pending; // a joined statement, without its ";"
    std::string pendingHead;
    const auto flush = [&] {
        if (pending.empty())
            return;
        pending += ";\n";
        ok = ok && target.write(pending.data(), qint64(pending.size())) == qint64(pending.size());
        pending.clear();
    };

    Context context;
    bool plainDelimiter = true;
    // Lines are read with backslash escapes, as the dumping tools write them; a dump that turns
    // them off (sql_mode NO_BACKSLASH_ESCAPES) is passed on unchanged from there.
    bool backslashEscapes = true;
    while (ok && !in.atEnd()) {
        const QByteArray raw = in.readLine();
        if (raw.isEmpty()) {
            ok = in.error() == QFileDevice::NoError;
            break;
        }
        const std::string_view line(raw.constData(),
                                    std::size_t(raw.size() - (raw.endsWith('\n') ? 1 : 0)));
        std::string_view head;
        std::string_view rows;
        if (context.outside() && plainDelimiter && backslashEscapes
            && splitRowInsert(line, head, rows)) {
            if (!pending.empty() && head == pendingHead
                && qsizetype(pending.size() + 2 + rows.size()) <= maxStatement) {
                // Each row keeps a line of its own, so that the client's "at line N" of a
                // failing statement is a line of the dump.
                pending += ",\n";
                pending += rows;
            } else {
                flush();
                pendingHead.assign(head);
                pending.assign(head);
                pending += rows;
            }
        } else {
            flush();
            std::string_view delimiter;
            if (context.outside() && delimiterCommand(line, delimiter))
                plainDelimiter = delimiter == ";";
            if (raw.toUpper().contains("NO_BACKSLASH_ESCAPES"))
                backslashEscapes = false;
            ok = ok && target.write(raw) == raw.size();
            context.pass(line);
        }
        Sys::Yield();
    }
    flush();
    ok = ok && target.flush();
    target.close();
    return ok && target.error() == QFileDevice::NoError;
}

} // namespace util::InsertBatches
