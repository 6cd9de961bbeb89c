// Fuzz target: the archive reader that judges an archive before it is unpacked
// (Extends_FolderItem::InspectZip, libzip in process), and the unpack it lets through
// (Extends_FolderItem::UnZip, as an import unpacks a site archive with unzip).
//
// Input, by its first byte: the raw bytes of an archive (mutated real archives, archives with
// several ends or directories), or entries (names, links and their targets, folders, contents)
// that the target packs into a zip archive of its own, names holding "..", slashes of both
// kinds, drive letters, line ends and the like. Oracles:
// - the reader reads what it reads without a fault the sanitizers see, and UnZip refuses what it
//   refuses, in the same words;
// - nothing is written outside the target folder: the archive's folder and the folders around
//   the target hold exactly what they held before;
// - every link unpacked points at a place inside the target folder, and is one the reader read
//   as a link, and none that leads out gets past the reader to be found by UnZip's check of
//   what unzip wrote: the reader and unzip see the same directory and the same targets;
// - an archive refused is refused whole: nothing is unpacked.
// unzip runs as a child program for each archive the reader lets through.

#include "FuzzSupport.h"

#include "util/Extends_FolderItem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// ---- A small zip writer: stored entries with Unix modes ---------------------------------------

std::uint32_t crc32(const std::string &data)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const unsigned char b : data)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put16(std::string &out, std::uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(std::string &out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

struct Entry
{
    std::string name;
    std::string content; // a link's target
    unsigned mode = 0100644;
};

std::string zipOf(const std::vector<Entry> &entries)
{
    std::string out;
    std::string central;
    for (const Entry &e : entries) {
        const std::uint32_t offset = std::uint32_t(out.size());
        const std::uint32_t crc = crc32(e.content);
        put32(out, 0x04034b50);
        put16(out, 10); // version needed
        put16(out, 0); // flags
        put16(out, 0); // stored
        put16(out, 0);
        put16(out, 0x21); // time, date
        put32(out, crc);
        put32(out, std::uint32_t(e.content.size()));
        put32(out, std::uint32_t(e.content.size()));
        put16(out, std::uint32_t(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += e.content;

        put32(central, 0x02014b50);
        put16(central, 0x0314); // made by Unix, version 2.0
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, std::uint32_t(e.content.size()));
        put32(central, std::uint32_t(e.content.size()));
        put16(central, std::uint32_t(e.name.size()));
        put16(central, 0); // extra
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, std::uint32_t(e.mode) << 16);
        put32(central, offset);
        central += e.name;
    }
    const std::uint32_t centralOffset = std::uint32_t(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, std::uint32_t(entries.size()));
    put16(out, std::uint32_t(entries.size()));
    put32(out, std::uint32_t(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// Pieces of names and link targets: the ones that matter to where an entry lands.
const char *const Pieces[]
    = { "site",      "wp-content", "/",   "\\", "..", ".",  "C:",     "c:\\",
        "\n",        " ",          "-",   "*",  "?",  "[",  "~",      "__MACOSX",
        ".DS_Store", "..\\",       "../", "a",  "b",  "\r", "%2e%2e", "\xc3\xa9" };

std::string piecewise(FuzzedDataProvider &in, int maxPieces)
{
    std::string out;
    const int n = in.ConsumeIntegralInRange(1, maxPieces);
    for (int i = 0; i < n; ++i) {
        if (in.ConsumeIntegralInRange(0, 7) == 0)
            out += in.ConsumeRandomLengthString(6);
        else
            out += Pieces[in.ConsumeIntegralInRange<std::size_t>(0, std::size(Pieces) - 1)];
    }
    return out;
}

std::vector<Entry> entriesOf(FuzzedDataProvider &in)
{
    std::vector<Entry> entries;
    const int count = in.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < count && in.remaining_bytes(); ++i) {
        Entry e;
        e.name = piecewise(in, 5);
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            e.mode = 0120777; // a link
            e.content = piecewise(in, 4);
            break;
        case 1:
            e.mode = 040755;
            if (e.name.empty() || e.name.back() != '/')
                e.name += '/';
            break;
        default:
            e.content = in.ConsumeRandomLengthString(16);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// ---- Checks ------------------------------------------------------------------------------------

QStringList listing(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(folder.size());
    out.sort();
    return out;
}

bool inside(const QString &path, const QString &folder)
{
    const QString p = QDir::cleanPath(path);
    return p == folder || p.startsWith(folder + QLatin1Char('/'));
}

QString g_root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::start(argc, argv);
    g_root = fuzz::scratchFolder();
    // No stack tools here: the system's unzip, as on a machine whose stack has none.
    qputenv("WRENFIELDMOOR_DRIVE_C", QFile::encodeName(g_root + QStringLiteral("/drive")));
    Extends_FolderItem::TimeOut = 30;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool raw = in.ConsumeBool();
    std::string archiveBytes;
    if (raw)
        archiveBytes = in.ConsumeRemainingBytesAsString();
    else
        archiveBytes = zipOf(entriesOf(in));

    // <root>/work/in/site.zip unpacked into <root>/work/out/dest; <root>/work/out/beside stays.
    const QString work = g_root + QStringLiteral("/work");
    // By bytes: QDir cannot remove names that are not UTF-8, which archives can hold.
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(work).toStdString(), ignored);
    FUZZ_CHECK(!QFileInfo::exists(work), "the work folder of the last input cannot be removed");
    QDir().mkpath(work + QStringLiteral("/in"));
    QDir().mkpath(work + QStringLiteral("/out/beside"));
    const QString archive = work + QStringLiteral("/in/site.zip");
    const QString dest = work + QStringLiteral("/out/dest");
    {
        QFile f(archive);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly), "cannot write the archive");
        f.write(archiveBytes.data(), qint64(archiveBytes.size()));
    }
    const QStringList before = listing(g_root);

    QHash<QString, QByteArray> links;
    const QString inspected = Extends_FolderItem::InspectZip(archive, &links);
    Extends_FolderItem::sResult.clear();
    Extends_FolderItem::UnZip(archive, dest);
    const QString result = Extends_FolderItem::sResult;
    if (!inspected.isEmpty())
        FUZZ_CHECK(result == inspected, "UnZip and the reader refuse in other words");
    // UnZip checks the links unzip wrote again: one leading out that the reader let through is
    // one it read otherwise than unzip.
    FUZZ_CHECK(!inspected.isEmpty()
                   || !result.endsWith(QLatin1String("points outside the target folder.")),
               "unzip wrote a link leading out that the reader let through");

    QStringList after = listing(g_root);
    // The unpack journals its own work folder while it runs (so that a kill leaves nothing):
    // the program's data folders may appear, but no journal may stay behind.
    const QString journal = QStringLiteral("/drive/ProgramData/.wrenfieldmoor/data/journal");
    FUZZ_CHECK(!QFileInfo::exists(g_root + journal) || listing(g_root + journal).isEmpty(),
               "unpacking left a journal behind");
    after.removeIf([&](const QString &p) {
        return p == QLatin1String("/work/out/dest")
            || p.startsWith(QLatin1String("/work/out/dest/"))
            || (!before.contains(p) && (p == journal || journal.startsWith(p + QLatin1Char('/'))));
    });
    FUZZ_CHECK(after == before, "unpacking wrote outside the target folder");

    const QString realDest = QFileInfo(dest).canonicalFilePath();
    if (result.startsWith(QLatin1String("Error - UnZip refused"))) {
        FUZZ_CHECK(!QFileInfo::exists(dest) || listing(dest).isEmpty(),
                   "a refused archive was unpacked in part");
        return 0;
    }
    if (realDest.isEmpty())
        return 0;
    // The links the reader read, by the names unzip writes them under: without control
    // characters, the byte 0xFF and a version ";1" at the end, a last part "." or ".." written
    // with "_" for each dot (the reader takes "." for no part, which judges the link from
    // higher up, as strictly), "\\" read as "/" (unzip parts a name with it only from MS-DOS).
    // What is not ASCII is left out on both sides: a byte that is no UTF-8 reads as U+FFFD here,
    // and two such bytes may make one character once unzip has left out what stood between.
    const auto written = [](QString name) {
        name.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() >= 0x7f; });
        name.remove(QRegularExpression(QStringLiteral(";[0-9]*$")));
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        name.replace(QRegularExpression(QStringLiteral("(^|/)\\.$")), QStringLiteral("\\1_"));
        name.replace(QRegularExpression(QStringLiteral("(^|/)\\.\\.$")), QStringLiteral("\\1__"));
        return QDir::cleanPath(name);
    };
    QSet<QString> read;
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        read.insert(written(it.key()));
    QDirIterator it(dest, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (!entry.isSymLink())
            continue;
        FUZZ_CHECK(read.contains(written(QDir(dest).relativeFilePath(entry.filePath()))),
                   "unzip wrote a link the reader did not read as one");
        // Where it leads: through every link when that place exists, else its own target.
        const QString resolved = entry.canonicalFilePath();
        const QString pointsAt = resolved.isEmpty() ? entry.symLinkTarget() : resolved;
        FUZZ_CHECK(inside(pointsAt, realDest) || inside(pointsAt, dest),
                   "an unpacked link points outside the target folder");
    }
    return 0;
}
