// Makes a realistic WordPress dump of a given size for the scrubbing benchmark:
//   make_dump OUT SIZE_MB [--extended ROWS_PER_LINE | --line-kb KB] [--source DUMP]
// The source is a real dump of a WordPress installed in the stack's MariaDB (by default the
// stack's blueprint dump). It is written first, whole (schema and rows); then posts and post
// meta are replicated in the source's own row layout, with fresh ids, until the size is
// reached: post bodies with links and images at the site's address, attachment metadata and
// settings as serialized arrays that hold the address and the site folder (nested, with
// quotes, line breaks and multibyte text). One row per line by default, or many rows per
// INSERT line, as dumps made elsewhere have: a number of rows (--extended), or as many rows as
// make a line of about that many kilobytes (--line-kb; mysqldump's own extended inserts are
// lines of about 1 MB).
#include "platform/Paths.h"
#include "scrub/ScrubSQL.h"
#include "scrub/SqlText.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string esc(const std::string &raw)
{
    return scrub::sqltext::escape(raw, scrub::sqltext::QuoteStyle::Backslash);
}

std::string ps(const std::string &raw)
{
    return "s:" + std::to_string(raw.size()) + ":\"" + raw + "\";";
}

struct Rows
{
    std::string domain;
    std::string folder;
    long long nextPost = 100000;
    long long nextMeta = 1000000;

    std::string post(long long id) const
    {
        const std::string url = "http://" + domain;
        const std::string n = std::to_string(id);
        std::string content = "<!-- wp:paragraph -->\n<p>Entry " + n
            + " — Grüße, ça va? 日本語のテキスト. Read <a href=\"" + url + "/2023/05/entry-" + n
            + "/\">the earlier entry</a> and the \"quoted\" part; it's fine.</p>\n"
              "<!-- /wp:paragraph -->\n";
        for (int i = 0; i < 6; ++i) {
            content += "<!-- wp:image {\"id\":" + std::to_string(id * 10 + i)
                + "} -->\n<figure class=\"wp-block-image\"><img src=\"" + url
                + "/wp-content/uploads/2023/05/photo-" + n + "-" + std::to_string(i)
                + ".jpg\" alt=\"\"/></figure>\n<!-- /wp:image -->\n"
                  "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                  "tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, "
                  "quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo.</p>\n";
        }
        return "(" + n + ",1,'2023-05-01 10:00:00','2023-05-01 10:00:00','" + esc(content)
            + "','Entry " + n + "','','publish','open','open','','entry-" + n
            + "','','','2023-05-01 10:00:00','2023-05-01 10:00:00','',0,'" + url + "/?p=" + n
            + "',0,'post','',0)";
    }

    std::string meta(long long metaId, long long postId, int kind) const
    {
        const std::string url = "http://" + domain;
        const std::string n = std::to_string(postId);
        std::string key, value;
        switch (kind) {
        case 0:
            key = "_wp_attached_file";
            value = "2023/05/photo-" + n + ".jpg";
            break;
        case 1: {
            key = "_wp_attachment_metadata";
            std::string sizes;
            const char *names[] = { "thumbnail", "medium", "large" };
            for (const char *s : names) {
                sizes += ps(s) + "a:4:{" + ps("file") + ps("photo-" + n + "-" + s + ".jpg")
                    + ps("width") + "i:300;" + ps("height") + "i:200;" + ps("mime-type")
                    + ps("image/jpeg") + "}";
            }
            value = "a:5:{" + ps("width") + "i:1200;" + ps("height") + "i:800;" + ps("file")
                + ps("2023/05/photo-" + n + ".jpg") + ps("sizes") + "a:3:{" + sizes + "}"
                + ps("image_meta") + "a:2:{" + ps("caption") + ps("Caf\xc3\xa9 \"" + n + "\"")
                + ps("credit") + ps("") + "}}";
            break;
        }
        case 2: {
            key = "_wfm_settings";
            const std::string inner = "a:2:{" + ps("link") + ps(url + "/entry-" + n + "/")
                + ps("path") + ps(folder + "/wp-content/uploads/2023/05") + "}";
            value = "a:4:{" + ps("home") + ps(url) + ps("note") + ps("line one\nline \"two\"; ok")
                + ps("nested") + ps(inner) + ps("dir") + ps(folder + "/wp-content/cache/" + n)
                + "}";
            break;
        }
        default:
            key = "_edit_lock";
            value = "1683000000:1";
        }
        return "(" + std::to_string(metaId) + "," + n + ",'" + key + "','" + esc(value) + "')";
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    int extended = 1;
    std::size_t lineBytes = 0;
    QString source
        = platform::Paths::stackFolder() + QStringLiteral("/blueprints/WordPress-6.1/database.sql");
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--extended") && i + 1 < args.size()) {
            extended = std::max(1, args.at(i + 1).toInt());
            args.remove(i, 2);
            --i;
        } else if (args.at(i) == QLatin1String("--line-kb") && i + 1 < args.size()) {
            lineBytes = std::size_t(std::max(1LL, args.at(i + 1).toLongLong())) * 1000;
            extended = 1 << 30;
            args.remove(i, 2);
            --i;
        } else if (args.at(i) == QLatin1String("--source") && i + 1 < args.size()) {
            source = args.at(i + 1);
            args.remove(i, 2);
            --i;
        }
    }
    if (args.size() != 3) {
        std::fprintf(stderr,
                     "usage: make_dump OUT SIZE_MB [--extended ROWS_PER_LINE | --line-kb KB] "
                     "[--source DUMP]\n");
        return 2;
    }
    const long long target = args.at(2).toLongLong() * 1000 * 1000;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(source));
        return 1;
    }
    QByteArray base = in.readAll();
    const ScrubSQL scan(source, false);
    Rows rows;
    rows.domain = scan.OriginalDomain.toStdString();
    rows.folder = scan.OriginalBaseDir.toStdString();

    QFile out(args.at(1));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    // The schema and rows of the source, without its closing lines, which go last.
    const qsizetype tailAt = base.lastIndexOf("/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;");
    const QByteArray tail = tailAt >= 0 ? base.mid(tailAt) : QByteArray();
    if (tailAt >= 0)
        base.truncate(tailAt);
    out.write(base);
    long long written = base.size() + tail.size();
    long long lines = 0;
    std::string buf;
    while (written < target) {
        buf = "LOCK TABLES `wp_posts` WRITE;\n";
        std::string metaLines;
        std::string postLine, metaLine;
        int inLine = 0, metaInLine = 0;
        // A batch (one LOCK TABLES section per table) holds at least one whole INSERT line, so
        // that --extended gives lines of that many rows (several megabytes for a few thousand).
        // (The post meta of a post is about 1.3 kB: a batch of a post per kilobyte of line
        // holds at least one whole line of each table.)
        const int batch = lineBytes ? int(std::max<std::size_t>(200, lineBytes / 1000))
                                    : std::max(200, extended);
        for (int p = 0; p < batch; ++p) {
            const long long id = rows.nextPost++;
            postLine += (inLine ? "," : "INSERT INTO `wp_posts` VALUES ") + rows.post(id);
            if (++inLine == extended || (lineBytes && postLine.size() >= lineBytes)) {
                buf += postLine + ";\n";
                postLine.clear();
                inLine = 0;
                ++lines;
            }
            for (int k = 0; k < 4; ++k) {
                metaLine += (metaInLine ? "," : "INSERT INTO `wp_postmeta` VALUES ")
                    + rows.meta(rows.nextMeta++, id, k);
                if (++metaInLine == extended || (lineBytes && metaLine.size() >= lineBytes)) {
                    metaLines += metaLine + ";\n";
                    metaLine.clear();
                    metaInLine = 0;
                    ++lines;
                }
            }
        }
        if (!postLine.empty()) {
            buf += postLine + ";\n";
            ++lines;
        }
        if (!metaLine.empty()) {
            metaLines += metaLine + ";\n";
            ++lines;
        }
        buf += "UNLOCK TABLES;\nLOCK TABLES `wp_postmeta` WRITE;\n" + metaLines
            + "UNLOCK TABLES;\n";
        if (out.write(buf.data(), qint64(buf.size())) != qint64(buf.size())) {
            std::fprintf(stderr, "write failed\n");
            return 1;
        }
        written += qint64(buf.size());
    }
    out.write(tail);
    out.close();
    std::printf("domain: %s\n", rows.domain.c_str());
    std::printf("folder: %s\n", rows.folder.c_str());
    std::printf("bytes: %lld\n", written);
    std::printf("insert lines added: %lld\n", lines);
    return 0;
}
