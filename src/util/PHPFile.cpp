#include "PHPFile.h"

#include "AtomicFile.h"
#include "Extends_FolderItem.h"
#include "HeldRoot.h"
#include "TreeWalker.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <string>

namespace {

// What each character of a PHP file is, so that statements are looked for in code only.
enum Region : char { Html, Code, String, Comment };

QByteArray regions(const QString &text)
{
    enum State { InHtml, InCode, InSingle, InDouble, InLine, InBlock };
    const qsizetype n = text.size();
    QByteArray mask(n, Html);
    State state = InHtml;
    auto at = [&](qsizetype i, QLatin1StringView s) {
        return QStringView(text).mid(i, s.size()).compare(s, Qt::CaseInsensitive) == 0;
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = text.at(i);
        switch (state) {
        case InHtml:
            // The stack's PHP runs with short tags off: code opens with "<?php" and a blank (or
            // the end of the text), or with "<?="; a "<?" alone ("<?xml") is text.
            if (at(i, QLatin1StringView("<?php"))
                && (i + 5 == n || QStringLiteral(" \t\r\n").contains(text.at(i + 5)))) {
                i += 5;
                state = InCode;
            } else if (at(i, QLatin1StringView("<?="))) {
                i += 3;
                state = InCode;
            } else {
                ++i;
            }
            break;
        case InCode:
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                mask[i++] = String;
                state = c == QLatin1Char('\'') ? InSingle : InDouble;
            } else if (at(i, QLatin1StringView("//")) || c == QLatin1Char('#')) {
                mask[i++] = Comment;
                state = InLine;
            } else if (at(i, QLatin1StringView("/*"))) {
                mask[i] = mask[i + 1] = Comment;
                i += 2;
                state = InBlock;
            } else if (at(i, QLatin1StringView("?>"))) {
                i += 2;
                state = InHtml;
            } else {
                mask[i++] = Code;
            }
            break;
        case InSingle:
        case InDouble:
            mask[i] = String;
            if (c == QLatin1Char('\\') && i + 1 < n) {
                mask[i + 1] = String;
                i += 2;
            } else {
                if (c == (state == InSingle ? QLatin1Char('\'') : QLatin1Char('"')))
                    state = InCode;
                ++i;
            }
            break;
        case InLine:
            if (c == QLatin1Char('\n')) {
                state = InCode;
                mask[i++] = Code;
            } else if (at(i, QLatin1StringView("?>"))) {
                i += 2;
                state = InHtml;
            } else {
                mask[i++] = Comment;
            }
            break;
        case InBlock:
            if (at(i, QLatin1StringView("*/"))) {
                mask[i] = mask[i + 1] = Comment;
                i += 2;
                state = InCode;
            } else {
                mask[i++] = Comment;
            }
            break;
        }
    }
    return mask;
}

bool isIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

QString escapeSingleQuoted(const QString &value)
{
    QString out = value;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return out;
}

// The text of a PHP string literal (with its quotes) as PHP reads it.
QString unquote(QStringView literal)
{
    const QChar quote = literal.front();
    const QStringView body = literal.mid(1, literal.size() - 2);
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= body.size()) {
            out += c;
            continue;
        }
        const QChar next = body.at(i + 1);
        if (next == QLatin1Char('\\') || next == quote) {
            out += next;
            ++i;
        } else if (quote == QLatin1Char('"')) {
            const QString map = QStringLiteral("n\nt\tr\r$$");
            const qsizetype k = map.indexOf(next);
            if (k >= 0 && k % 2 == 0) {
                out += map.at(k + 1);
                ++i;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

bool isBareValue(const QString &value)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?((0|[1-9][0-9]*)(\\.[0-9]+)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0
        || number.match(value).hasMatch();
}

qsizetype skipBlanks(const QString &text, qsizetype i)
{
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

// The end of the string literal whose opening quote stands at i (one past its closing quote).
qsizetype stringEnd(const QString &text, qsizetype i)
{
    const QChar quote = text.at(i);
    for (++i; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\'))
            ++i;
        else if (text.at(i) == quote)
            return i + 1;
    }
    return text.size();
}

// The first code character of stops at bracket depth 0 from i; -1 when none.
qsizetype expressionEnd(const QString &text, const QByteArray &mask, qsizetype i,
                        QLatin1StringView stops)
{
    int depth = 0;
    for (; i < text.size(); ++i) {
        if (mask.at(i) != Code)
            continue;
        const QChar c = text.at(i);
        if (depth == 0 && stops.contains(c))
            return i;
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}'))
            --depth;
        if (depth < 0)
            return -1;
    }
    return -1;
}

struct Statement
{
    qsizetype start = -1; // "define" or "$"
    qsizetype nameEnd = -1; // just past the name's closing quote (define) or the name ($)
    qsizetype valueStart = -1;
    qsizetype valueEnd = -1; // one past the value
    qsizetype close = -1; // define: its ")"; assignment: its ";"
    bool literal = false; // the value is one quoted string
    bool found() const { return start >= 0; }
};

bool precededByName(const QString &text, qsizetype at)
{
    if (at == 0)
        return false;
    const QChar c = text.at(at - 1);
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')
        || c == QLatin1Char('>') || c == QLatin1Char(':');
}

// Finds define('name', value) in code: the first, or the last when last is set.
Statement findDefine(const QString &text, const QByteArray &mask, const QString &name,
                     bool singleQuotedOnly, bool last = false)
{
    const QString quotes = singleQuotedOnly ? QStringLiteral("'") : QStringLiteral("'\"");
    const QRegularExpression re(QStringLiteral("define\\s*\\(\\s*([%1])%2\\1\\s*,")
                                    .arg(quotes, QRegularExpression::escape(name)),
                                QRegularExpression::CaseInsensitiveOption);
    Statement found;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype start = m.capturedStart();
        if (mask.at(start) != Code || precededByName(text, start))
            continue;
        // Names are compared exactly; the expression only ignores the case of "define".
        if (text.mid(m.capturedStart(1) + 1, name.size()) != name)
            continue;
        Statement s;
        s.start = start;
        s.nameEnd = m.capturedEnd(1) + name.size() + 1;
        s.valueStart = skipBlanks(text, m.capturedEnd());
        if (s.valueStart < text.size() && mask.at(s.valueStart) == String) {
            const qsizetype end = stringEnd(text, s.valueStart);
            const qsizetype next = skipBlanks(text, end);
            if (next < text.size()
                && (text.at(next) == QLatin1Char(')') || text.at(next) == QLatin1Char(','))) {
                s.literal = true;
                s.valueEnd = end;
            }
        }
        if (!s.literal) {
            s.valueEnd = expressionEnd(text, mask, s.valueStart, QLatin1StringView(",)"));
            if (s.valueEnd < 0)
                continue;
        }
        s.close = expressionEnd(text, mask, s.valueEnd, QLatin1StringView(")"));
        if (s.close < 0)
            continue;
        found = s;
        if (!last)
            break;
    }
    return found;
}

Statement findAssignment(const QString &text, const QByteArray &mask, const QString &name)
{
    const QRegularExpression re(
        QStringLiteral("\\$%1(?![A-Za-z0-9_])\\s*=(?![=>])").arg(QRegularExpression::escape(name)));
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype start = m.capturedStart();
        if (mask.at(start) != Code || (start > 0 && text.at(start - 1) == QLatin1Char('$')))
            continue;
        Statement s;
        s.start = start;
        s.nameEnd = start + 1 + name.size();
        s.valueStart = skipBlanks(text, m.capturedEnd());
        s.close = expressionEnd(text, mask, s.valueStart, QLatin1StringView(";"));
        if (s.close < 0)
            continue;
        if (s.valueStart < text.size() && mask.at(s.valueStart) == String) {
            const qsizetype end = stringEnd(text, s.valueStart);
            if (skipBlanks(text, end) == s.close) {
                s.literal = true;
                s.valueEnd = end;
            }
        }
        if (!s.literal)
            s.valueEnd = s.close;
        return s;
    }
    return {};
}

// Where the first "<?php" tag ends, or -1 when the text has none. PHP takes "<?php" for a tag
// only with a blank (or the end of the text) after it, and a "<?php" in a string or a comment
// of an earlier block (opened with "<?=") is text as well.
qsizetype afterOpenTag(const QString &text, const QByteArray &mask)
{
    for (qsizetype at = text.indexOf(QLatin1String("<?php"), 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(QLatin1String("<?php"), at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + 5;
        if (mask.at(at) == Html
            && (end == text.size() || QStringLiteral(" \t\r\n").contains(text.at(end))))
            return end;
    }
    return -1;
}

// head + line + (a line end when the rest of the anchor's line holds text) + rest.
QString insertAfter(const QString &text, qsizetype anchorEnd, const QString &line,
                    const QString &eol)
{
    const QString rest = text.mid(anchorEnd);
    const qsizetype lineEnd = rest.indexOf(QLatin1Char('\n'));
    const QString restOfLine = lineEnd < 0 ? rest : rest.left(lineEnd);
    QString out = text.left(anchorEnd) + eol + line;
    if (!restOfLine.trimmed().isEmpty())
        out += eol;
    return out + rest;
}

} // namespace

PHPFile::PHPFile(const QString &file)
    : fiFile(file)
    , sEOL(QStringLiteral("\r\n"))
{
    Read();
}

PHPFile::PHPFile(const QString &file, const QByteArray &text)
    : Data(QString::fromUtf8(text))
    , fiFile(file)
    , sEOL(Data.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n"))
    , m_readOnly(true)
{ }

std::unique_ptr<PHPFile> PHPFile::below(const QString &site, const QString &file)
{
    auto php = std::make_unique<PHPFile>(file, QByteArray());
    php->m_readOnly = false;
    php->m_site = QDir::cleanPath(QFileInfo(site).absoluteFilePath());
    php->Read();
    return php;
}

std::unique_ptr<PHPFile> PHPFile::below(std::shared_ptr<const util::HeldRoot> site,
                                        const QString &file)
{
    auto php = std::make_unique<PHPFile>(file, QByteArray());
    php->m_readOnly = false;
    php->m_site = site->path();
    php->m_held = std::move(site);
    php->Read();
    return php;
}

namespace {

// The site folder as given (its path is the user's choice, as for the search that found the
// file), held open; what lies below it is reached through it. A held root is taken as held.
int openSite(const QString &site, const util::HeldRoot *held)
{
    if (held)
        return ::fcntl(held->fd(), F_DUPFD_CLOEXEC, 0);
    return ::open(QFile::encodeName(site).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The file's path below the site folder; "" when it is not below it.
std::string relativeBelow(const QString &site, const QString &file)
{
    const QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    if (!platform::Paths::isInside(path, site) || path.size() <= site.size())
        return {};
    return QFile::encodeName(QDir(site).relativeFilePath(path)).toStdString();
}

} // namespace

void PHPFile::Read()
{
    Data.clear();
    m_unreadable = false;
    if (!m_site.isEmpty()) {
        const std::string relative = relativeBelow(m_site, fiFile);
        const util::HeldFd site(openSite(m_site, m_held.get()));
        std::string bytes;
        if (!relative.empty() && site.ok()
            && util::TreeWalker::readFileBelow(site.get(), relative, &bytes)) {
            Data = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        } else {
            // Unread, whatever stands there (a link, a folder on its way): never written over.
            m_unreadable = relative.empty() || !site.ok() || errno != ENOENT;
            platform::showMessage(QStringLiteral("Error - Unable to read PHP file: ") + fiFile);
        }
        sEOL = Data.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
        return;
    }
    QFile file(fiFile);
    bool ok = file.open(QIODevice::ReadOnly);
    if (ok) {
        const QByteArray bytes = file.readAll();
        ok = file.error() == QFileDevice::NoError;
        if (ok)
            Data = QString::fromUtf8(bytes);
    }
    if (!ok) {
        m_unreadable = QFileInfo::exists(fiFile);
        platform::showMessage(QStringLiteral("Error - Unable to read PHP file: ") + fiFile);
    }
    // Inserted lines follow the file's own line ends.
    sEOL = Data.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

QString PHPFile::GetDefine(const QString &name) const
{
    if (name.isEmpty())
        return {};
    const QByteArray mask = regions(Data);
    const Statement s = findDefine(Data, mask, name, true);
    if (!s.found())
        return {};
    const QStringView value = QStringView(Data).mid(s.valueStart, s.valueEnd - s.valueStart);
    return (s.literal ? unquote(value) : value.toString()).trimmed();
}

QString PHPFile::GetVariable(const QString &name) const
{
    if (name.isEmpty())
        return {};
    const Statement s = findAssignment(Data, regions(Data), name);
    if (!s.found() || !s.literal)
        return {};
    return unquote(QStringView(Data).mid(s.valueStart, s.valueEnd - s.valueStart));
}

bool PHPFile::SetDefine(const QString &name, const QString &value)
{
    if (!isIdentifier(name) || m_unreadable)
        return false;
    const QByteArray mask = regions(Data);
    const Statement s = findDefine(Data, mask, name, false);
    if (s.found()) {
        // Everything up to the name's closing quote stays (and what follows the ")"); the value
        // and any further argument become the one quoted value.
        const qsizetype comma = Data.indexOf(QLatin1Char(','), s.nameEnd);
        return replaceData(Data.left(comma) + QStringLiteral(", '") + escapeSingleQuoted(value)
                           + QStringLiteral("')") + Data.mid(s.close + 1));
    }

    const QString statement = isBareValue(value)
        ? QStringLiteral("define('%1', %2);").arg(name, value)
        : QStringLiteral("define('%1', '%2');").arg(name, escapeSingleQuoted(value));
    const Statement debug = findDefine(Data, mask, QStringLiteral("WP_DEBUG"), false, true);
    qsizetype anchor = -1;
    if (debug.found()) {
        anchor = expressionEnd(Data, mask, debug.close + 1, QLatin1StringView(";"));
        if (anchor >= 0)
            ++anchor;
    }
    if (anchor < 0)
        anchor = afterOpenTag(Data, mask);
    if (anchor < 0) {
        // Not a PHP file we can add to: a define outside "<?php" would be printed, not run.
        platform::showMessage(QStringLiteral("Error - Unable to write to and update \"") + fiFile
                              + QStringLiteral("\". "));
        return false;
    }
    return replaceData(insertAfter(Data, anchor, statement, sEOL));
}

bool PHPFile::SetVariable(const QString &name, const QString &value)
{
    if (!isIdentifier(name) || m_unreadable)
        return false;
    const QString quoted = QLatin1Char('\'') + escapeSingleQuoted(value) + QLatin1Char('\'');
    const QByteArray mask = regions(Data);
    const Statement s = findAssignment(Data, mask, name);
    if (s.found())
        return replaceData(Data.left(s.valueStart) + quoted + Data.mid(s.valueEnd));
    const qsizetype anchor = afterOpenTag(Data, mask);
    if (anchor < 0) {
        platform::showMessage(QStringLiteral("Error - Unable to write to and update \"") + fiFile
                              + QStringLiteral("\". "));
        return false;
    }
    return replaceData(insertAfter(
        Data, anchor, QLatin1Char('$') + name + QStringLiteral(" = ") + quoted + QLatin1Char(';'),
        sEOL));
}

bool PHPFile::replaceData(const QString &text)
{
    Data = text;
    return Write();
}

bool PHPFile::Write()
{
    if (fiFile.isEmpty()) {
        platform::showMessage(
            QStringLiteral("PHPFile cannot update a file that has not been queried."));
        return false;
    }
    // What we could not read is not in Data: writing would replace the file with a fragment.
    if (m_unreadable || m_readOnly)
        return false;
    bool ok = false;
    if (m_site.isEmpty()) {
        ok = util::AtomicFile::write(fiFile, Data.toUtf8(), util::AtomicFile::KeepExisting)
                 .isEmpty();
    } else {
        const std::string relative = relativeBelow(m_site, fiFile);
        const util::HeldFd site(openSite(m_site, m_held.get()));
        ok = !relative.empty() && site.ok()
            && util::TreeWalker::replaceFileBelow(site.get(), relative, Data.toUtf8().toStdString(),
                                                  0644);
    }
    if (!ok)
        platform::showMessage(QStringLiteral("Error - Unable to write to and update \"") + fiFile
                              + QStringLiteral("\". "));
    Extends_FolderItem::UpdatePermissions(fiFile, 493, 420, QString(), QStringLiteral("staff"));
    return ok;
}
