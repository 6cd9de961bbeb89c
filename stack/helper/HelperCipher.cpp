/*
 * Implements the helper's record channel. loadKey builds the key from five pieces in a key file
 * and the user name. writeWire pads a record with decoy entries, shuffles its order, writes
 * compact ASCII JSON and enciphers it. readWire reverses this: it checks nesting depth before a
 * full parse and drops the decoys. The cipher adds each key byte to each text byte and wraps past
 * 127, so it relies on every text byte being 7-bit and every key byte lying between 33 and 126.
 */
#include "HelperCipher.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace helper {

namespace {

std::mt19937 &rng()
{
    // One engine for the whole process, seeded once from std::random_device; pick and randomText
    // both draw from it.
    static std::mt19937 engine { std::random_device {}() };
    return engine;
}

int pick(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(rng());
}

std::string randomText(int count)
{
    static const std::string alphabet
        = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string out;
    for (int i = 0; i < count; ++i)
        out += alphabet[size_t(pick(0, int(alphabet.size()) - 1))];
    return out;
}

std::string valueText(const Record &v)
{
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so "é" counts once although
// it is two bytes; decoy detection compares names and values by this count.
size_t characters(const std::string &utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Walks a JSON text without building it and stops at the first value nested deeper than the
// limit: a record is one object of texts, and a value nested many thousand times deep would
// exhaust the stack of anything that walks it whole.
class DepthLimit : public nlohmann::json_sax<Record>
{
public:
    explicit DepthLimit(int limit)
        : m_limit(limit)
    { }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    // The outermost object is depth 1, so with MaxDepth 8 a ninth nested object or array makes
    // this return false, which stops sax_parse there.
    bool start_object(std::size_t) override { return ++m_depth <= m_limit; }
    bool key(string_t &) override { return true; }
    bool end_object() override { return --m_depth >= 0; }
    bool start_array(std::size_t) override { return ++m_depth <= m_limit; }
    bool end_array() override { return --m_depth >= 0; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        return false;
    }

private:
    int m_limit;
    int m_depth = 0;
};

} // namespace

std::string joinKey(const std::string pieces[5], const std::string &userName)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string user;
    // Bytes outside 33..126 become %XX in upper-case hex, byte by byte, so "ann lee" joins as
    // "ann%20lee"; the key thus holds only bytes from 33 to 126.
    for (unsigned char c : userName) {
        if (c > 32 && c < 127) {
            user += char(c);
        } else {
            user += '%';
            user += hex[c >> 4];
            user += hex[c & 15];
        }
    }
    // The user name sits between the first and second piece; with the lengths loadKey checks, the
    // key is 65 characters plus the escaped name.
    return pieces[0] + user + pieces[1] + pieces[2] + pieces[3] + pieces[4];
}

std::string loadKey(const std::string &keyFile, const std::string &userName)
{
    std::ifstream in(keyFile);
    if (!in)
        throw std::runtime_error("cannot read the key file " + keyFile);
    static const size_t lengths[5] = { 4, 17, 14, 16, 14 };
    std::string pieces[5];
    std::string line;
    while (std::getline(in, line)) {
        // Trailing carriage returns and blanks are cut, so CRLF files read the same; a later line
        // for a piece replaces an earlier one, and lines naming no piece are ignored.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq);
        for (int i = 0; i < 5; ++i) {
            if (name == "piece" + std::to_string(i + 1))
                pieces[i] = line.substr(eq + 1);
        }
    }
    for (int i = 0; i < 5; ++i) {
        // Each piece must have exactly its length and only bytes 33..126; this also keeps the key
        // non-empty, which the modulo in encipher and decipher needs.
        bool ok = pieces[i].size() == lengths[i];
        for (unsigned char c : pieces[i])
            ok = ok && c > 32 && c < 127;
        if (!ok)
            throw std::runtime_error("the key file " + keyFile + " has no usable piece"
                                     + std::to_string(i + 1));
    }
    return joinKey(pieces, userName);
}

std::string encipher(const std::string &plain, const std::string &key)
{
    std::string out(plain.size(), '\0');
    for (size_t i = 0; i < plain.size(); ++i) {
        int sum = int(static_cast<unsigned char>(plain[i]))
            + int(static_cast<unsigned char>(key[i % key.size()]));
        // Plain 'a' (97) with key 'A' (65) sums to 162 and is written as 35; decipher turns 35 -
        // 65 = -30 back into 97. A plain byte 127 would come back as 0, so writeWire escapes it.
        out[i] = char(sum > 127 ? sum - 127 : sum);
    }
    return out;
}

std::string decipher(const std::string &cipher, const std::string &key)
{
    std::string out(cipher.size(), '\0');
    for (size_t i = 0; i < cipher.size(); ++i) {
        int plain = int(static_cast<unsigned char>(cipher[i]))
            - int(static_cast<unsigned char>(key[i % key.size()]));
        out[i] = char(plain < 0 ? plain + 127 : plain);
    }
    return out;
}

Record readWire(const std::string &wire, const std::string &key)
{
    // writeWire cut the leading "{\"" off the JSON, so it is put back before parsing.
    const std::string text = "{\"" + decipher(wire, key);
    DepthLimit limit(MaxDepth);
    // The SAX pass checks well-formedness and depth without building values, so Record::parse
    // below runs only on text already known to be a shallow object.
    if (!Record::sax_parse(text, &limit))
        throw std::runtime_error("the request is not a JSON object of at most "
                                 + std::to_string(MaxDepth) + " levels");
    const Record parsed = Record::parse(text);
    if (!parsed.is_object())
        throw std::runtime_error("the request is not a JSON object");
    Record kept = Record::object();
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        const std::string &name = it.key();
        // An entry counts as a decoy when its name starts with "~" and has as many characters as
        // its value's text (non-strings by their JSON dump); a real entry of that shape is dropped
        // too.
        if (!name.empty() && name[0] == '~'
            && characters(name) == characters(valueText(it.value())))
            continue;
        kept[name] = it.value();
    }
    return kept;
}

std::string writeWire(Record record, const std::string &key)
{
    // c + 1 decoys are added, with c between 5 and the entry count plus 10. For three entries and
    // c = 7 that is eight decoys, each with a name of "~" plus h - 1 characters and a value of h
    // characters, h between 5 and 17.
    const int c = pick(5, int(record.size()) + 10);
    for (int i = 0; i <= c; ++i) {
        const int h = pick(5, c + 10);
        record["~" + randomText(h - 1)] = randomText(h);
    }
    // Move randomly chosen entries to the end, as many times as there are entries.
    const int m = int(record.size());
    // ordered_json keeps insertion order, so erasing an entry and inserting it again moves it to
    // the end; the value is copied before the erase.
    for (int i = 0; i < m; ++i) {
        auto it = record.begin();
        std::advance(it, pick(0, m - 1));
        const std::string name = it.key();
        const Record value = it.value();
        record.erase(name);
        record[name] = value;
    }
    std::string json = record.dump(-1, ' ', true);
    std::ostringstream escaped;
    for (char ch : json) {
        if (ch == '\x7f')
            escaped << "\\u007f";
        else
            escaped << ch;
    }
    // The record always holds decoys, so its compact dump starts with "{\""; those two characters
    // are dropped before enciphering.
    return encipher(escaped.str().substr(2), key);
}

} // namespace helper
