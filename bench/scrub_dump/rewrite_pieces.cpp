// The rewrite of lines on one thread, without reading or writing a file: the processor time of
// the scan and the walk of serialized strings alone, steadier than a whole scrub on a shared
// machine.
//
//   rewrite_pieces DUMP SKIP_MB SIZE_MB ROUNDS FROM TO [FROM TO...]
//
// Takes SIZE_MB of DUMP from SKIP_MB on into memory, cuts it into its lines, and lines longer
// than 512 kB at the first row boundary ("),(") after each 512 kB (as the rewrite of long lines
// cuts its pieces), and rewrites each with DumpRewriter::rewriteLine() (the translations given,
// backslash-escaped quoting). Prints the best round's time, that of MultiFinder::scanLine()
// over the same pieces alone, and the size and a hash of what the rewrite made (to compare
// builds).
#include "scrub/DumpRewriter.h"
#include "scrub/MultiFinder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 7 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: rewrite_pieces DUMP SKIP_MB SIZE_MB ROUNDS FROM TO...\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::size_t skip = std::stoul(argv[2]) << 20;
    const std::size_t size = std::stoul(argv[3]) << 20;
    const int rounds = std::max(1, std::stoi(argv[4]));
    std::string data(size, '\0');
    file.seekg(std::streamoff(skip));
    file.read(data.data(), std::streamsize(size));
    data.resize(std::size_t(file.gcount()));
    std::vector<scrub::BytePair> pairs;
    std::vector<std::string> needles;
    for (int i = 5; i + 1 < argc; i += 2) {
        pairs.push_back({ argv[i], argv[i + 1], false });
        needles.push_back(argv[i]);
    }
    constexpr std::size_t PieceSize = std::size_t(512) << 10;
    std::vector<std::string_view> pieces;
    for (std::size_t pos = 0; pos < data.size();) {
        const void *sep = std::memchr(data.data() + pos, '\n', data.size() - pos);
        const std::size_t lineEnd
            = sep ? std::size_t(static_cast<const char *>(sep) - data.data()) : data.size();
        std::size_t end = lineEnd;
        if (lineEnd - pos > PieceSize) {
            const std::size_t row
                = std::string_view(data.data(), lineEnd).find("),(", pos + PieceSize);
            if (row != std::string_view::npos)
                end = row + 1;
        }
        pieces.emplace_back(data.data() + pos, end - pos);
        pos = end == lineEnd ? end + 1 : end;
    }
    scrub::DumpRewriter rewriter(pairs, scrub::sqltext::QuoteStyle::Backslash);
    const scrub::MultiFinder finder(needles);
    scrub::LineScan scan;
    double best = 1e9;
    double bestScan = 1e9;
    unsigned long long hash = 0;
    unsigned long long made = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        unsigned long long h = 1469598103934665603ull;
        unsigned long long n = 0;
        for (const std::string_view piece : pieces) {
            const std::string_view out = rewriter.rewriteLine(piece);
            n += out.size();
            h = (h ^ out.size()) * 1099511628211ull;
            for (std::size_t i = 0; i < out.size(); i += 61)
                h = (h ^ static_cast<unsigned char>(out[i])) * 1099511628211ull;
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (const std::string_view piece : pieces)
            finder.scanLine(piece, scan);
        const auto t2 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
        bestScan = std::min(bestScan, std::chrono::duration<double>(t2 - t1).count());
        hash = h;
        made = n;
    }
    std::printf("pieces: %zu\nrewrite seconds: %.4f (%.2f s per GB)\nscan seconds: %.4f\n"
                "rewritten bytes: %llu\nhash: %016llx\n",
                pieces.size(), best, best / (double(data.size()) / 1e9), bestScan, made, hash);
    return 0;
}
