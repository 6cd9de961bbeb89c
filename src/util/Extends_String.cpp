/*
 * Implements the case-insensitive delimiter helpers on top of QString's indexOf and lastIndexOf.
 * Each function that takes a delimiter returns early when it is empty, so no search ever runs with
 * an empty needle.
 */
#include "Extends_String.h"

#include <QList>

#include <algorithm>

namespace Extends_String {

void Append(QString &s, const QString &t)
{
    s += t;
}

int CountString(const QString &s, const QString &find)
{
    if (find.isEmpty())
        return 0;
    int count = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = s.indexOf(find, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        ++count;
        // Resuming after the whole match keeps counts non-overlapping: in "aaaa", "aa" is found at
        // 0 and then at 2, giving 2.
        from = at + find.size();
    }
    return count;
}

QString DelLeftMost(const QString &s, const QString &find)
{
    if (find.isEmpty())
        return s;
    const qsizetype at = s.indexOf(find, 0, Qt::CaseInsensitive);
    return at < 0 ? s : s.mid(at + find.size());
}

QString DelRightMost(const QString &s, const QString &find)
{
    if (find.isEmpty())
        return s;
    const qsizetype at = s.lastIndexOf(find, -1, Qt::CaseInsensitive);
    return at < 0 ? s : s.left(at);
}

QString GetLeftMost(const QString &s, const QString &find)
{
    if (find.isEmpty())
        return s;
    const qsizetype at = s.indexOf(find, 0, Qt::CaseInsensitive);
    return at < 0 ? s : s.left(at);
}

QString GetRightMost(const QString &s, const QString &find)
{
    if (find.isEmpty())
        return s;
    const qsizetype at = s.lastIndexOf(find, -1, Qt::CaseInsensitive);
    return at < 0 ? s : s.mid(at + find.size());
}

int InStrRev(const QString &s, int start, const QString &find)
{
    if (find.isEmpty() || s.isEmpty())
        return 0;
    const qsizetype n = s.size();
    // A start past the end of s is clamped to its length.
    qsizetype end = start == -1 ? n : qMin<qsizetype>(start, n);
    // The occurrence has to end at or before "end", so it begins at or before end - |find|.
    const qsizetype lastBegin = end - find.size();
    if (lastBegin < 0)
        return 0;
    // lastIndexOf finds only occurrences beginning at or before lastBegin. For s "abcabc", start 5
    // and find "bc": lastBegin is 3, the "bc" at index 4 would end at 6 and is skipped, and the
    // one at 1 gives 2.
    const qsizetype at = s.lastIndexOf(find, lastBegin, Qt::CaseInsensitive);
    return at < 0 ? 0 : int(at + 1);
}

QString Quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString Reverse(const QString &s)
{
    if (s.size() < 2)
        return s;
    // Code points are reversed rather than UTF-16 units, so a surrogate pair keeps its two halves
    // in order.
    QList<uint> chars = s.toUcs4();
    std::reverse(chars.begin(), chars.end());
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), chars.size());
}

QString StripLastSlash(const QString &s)
{
    if (s.endsWith(QLatin1Char('/')) || s.endsWith(QLatin1Char('\\')))
        return s.left(s.size() - 1);
    return s;
}

QString StripLastSlashKeepRoot(const QString &path)
{
    const QString p = StripLastSlash(path);
    // "/" strips to "", so the path itself is returned; an empty input stays empty.
    return p.isEmpty() && !path.isEmpty() ? path : p;
}

QString StripTags(const QString &s)
{
    // Without both brackets no tag can be closed, so s comes back unchanged.
    if (!s.contains(QLatin1Char('<')) || !s.contains(QLatin1Char('>')))
        return s;
    QString result;
    qsizetype pos = 0;
    while (true) {
        const qsizetype open = s.indexOf(QLatin1Char('<'), pos);
        // '>' is searched only after the '<', so an earlier '>' stays as text, and an unclosed '<'
        // keeps the rest verbatim: "a>b<i>c" gives "a>bc".
        const qsizetype close = open < 0 ? -1 : s.indexOf(QLatin1Char('>'), open + 1);
        if (open < 0 || close < 0) {
            result += QStringView(s).mid(pos);
            break;
        }
        result += QStringView(s).mid(pos, open - pos);
        pos = close + 1;
    }
    return result;
}

} // namespace Extends_String
