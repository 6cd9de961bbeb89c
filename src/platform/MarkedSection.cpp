/*
 * Splits a byte text into what comes before a begin marker line, the section, and what comes after
 * the end marker line. splitMarked lowers the text and both markers once and searches the lowered
 * copy with findMarker. The offsets it finds are used to cut the original, which works because
 * lowering ASCII letters keeps the length.
 */
#include "MarkedSection.h"

namespace platform {

namespace {

// Finds the marker as a marker line in the lowered text; sets lineLength to the marker with its
// line end.
qsizetype findMarker(const QByteArray &lower, const QByteArray &marker, qsizetype from,
                     qsizetype &lineLength)
{
    if (marker.isEmpty())
        return -1;
    qsizetype at = from;
    // A match not followed directly by LF or CR LF is skipped and the search goes on after it;
    // only what follows the marker is checked.
    while ((at = lower.indexOf(marker, at)) >= 0) {
        const qsizetype after = at + marker.size();
        if (lower.mid(after, 1) == "\n") {
            lineLength = marker.size() + 1;
            return at;
        }
        if (lower.mid(after, 2) == "\r\n") {
            lineLength = marker.size() + 2;
            return at;
        }
        at = after;
    }
    return -1;
}

} // namespace

MarkedSection splitMarked(const QByteArray &text, const QByteArray &beginMarker,
                          const QByteArray &endMarker)
{
    // QByteArray::toLower changes ASCII letters only.
    const QByteArray lower = text.toLower();
    const QByteArray begin = beginMarker.toLower();
    const QByteArray end = endMarker.toLower();
    MarkedSection m;
    qsizetype beginLength = 0;
    qsizetype endLength = 0;
    qsizetype b = findMarker(lower, begin, 0, beginLength);
    qsizetype e = -1;
    // b moves on to a later begin marker while one lies before the first end marker after the
    // current one: with begin B1, begin B2 and end E, the section is what lies between B2 and E.
    while (b >= 0) {
        e = findMarker(lower, end, b + beginLength, endLength);
        qsizetype nextLength = 0;
        const qsizetype next = findMarker(lower, begin, b + beginLength, nextLength);
        if (e < 0 || next < 0 || next > e)
            break;
        b = next;
        beginLength = nextLength;
    }
    // Both markers are needed; with either one missing, before holds the whole original text.
    m.found = b >= 0 && e >= 0;
    if (!m.found) {
        m.before = text;
        return m;
    }
    m.before = text.left(b);
    m.section = text.mid(b + beginLength, e - b - beginLength);
    m.after = text.mid(e + endLength);
    return m;
}

} // namespace platform
