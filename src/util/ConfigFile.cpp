#include "ConfigFile.h"

#include "AtomicFile.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Finds the marker as a marker line: the text (any letter case) followed by LF or CR LF.
// Returns its position and sets lineLength to the marker with its line end.
qsizetype findMarker(const QString &text, const QString &marker, qsizetype from,
                     qsizetype &lineLength)
{
    if (marker.isEmpty())
        return -1;
    qsizetype at = from;
    while ((at = text.indexOf(marker, at, Qt::CaseInsensitive)) >= 0) {
        const qsizetype after = at + marker.size();
        if (text.mid(after, 1) == QLatin1String("\n")) {
            lineLength = marker.size() + 1;
            return at;
        }
        if (text.mid(after, 2) == QLatin1String("\r\n")) {
            lineLength = marker.size() + 2;
            return at;
        }
        at = after;
    }
    return -1;
}

} // namespace

bool ConfigFile::endsWithEndMarker(const QString &text) const
{
    if (m_endText.isEmpty())
        return false;
    const QStringView rest
        = text.endsWith(QLatin1Char('\r')) ? QStringView(text).chopped(1) : QStringView(text);
    return rest.endsWith(m_endText, Qt::CaseInsensitive);
}

ConfigFile::ConfigFile(const QString &file, const QString &beginMarker, const QString &endMarker,
                       Missing missing)
    : fiFile(file)
    , sEOL(QStringLiteral("\n"))
    , m_beginText(beginMarker)
    , m_endText(endMarker)
    , m_missing(missing)
{
    sBegin = beginMarker + sEOL;
    sEnd = endMarker + sEOL;
    Read();
}

void ConfigFile::Read()
{
    QString text;
    m_unreadable = false;
    bool missing = false;
    QFile file(fiFile);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            text = QString::fromLatin1(bytes);
        else
            m_unreadable = true;
    } else {
        missing = !QFileInfo::exists(fiFile) && !QFileInfo(fiFile).isSymLink();
        m_unreadable = !missing;
    }
    if (m_unreadable || (missing && m_missing == Missing::IsError))
        platform::showMessage(QStringLiteral("Error - Unable to read configuration file: ")
                              + QDir::toNativeSeparators(fiFile));

    // The block is the last begin marker line before the first end marker line that follows
    // one; a stray end marker in front, or a begin marker left alone, is the user's text.
    qsizetype beginLength = 0;
    qsizetype endLength = 0;
    qsizetype begin = findMarker(text, m_beginText, 0, beginLength);
    qsizetype end = -1;
    while (begin >= 0) {
        end = findMarker(text, m_endText, begin + beginLength, endLength);
        qsizetype nextLength = 0;
        const qsizetype next = findMarker(text, m_beginText, begin + beginLength, nextLength);
        if (end < 0 || next < 0 || next > end)
            break;
        begin = next;
        beginLength = nextLength;
    }
    m_blockFound = begin >= 0 && end >= 0;
    if (m_blockFound) {
        Before = text.left(begin);
        Data = QString::fromUtf8(
            text.mid(begin + beginLength, end - begin - beginLength).toLatin1());
        After = text.mid(end + endLength);
    } else {
        // No block (or markers out of order): all of it stays in front of the block the next
        // write appends.
        Before = text;
    }
}

bool ConfigFile::Write()
{
    if (fiFile.isEmpty()) {
        platform::showMessage(
            QStringLiteral("ConfigFile cannot update a file that has not been queried."));
        return false;
    }
    // The text of a file we could not read is not in Before: writing it, or a copy that will be
    // installed in its place, would wipe it.
    if (m_unreadable)
        return false;
    // The text around the block goes back byte for byte; the block is UTF-8.
    QByteArray text = Before.toLatin1();
    // A block appended to a file puts its begin marker on a line of its own, except after an
    // end marker that ends the file without a line end (or with a lone CR): a line end there
    // would make it a marker line, and the next read would take the user's lines above it for
    // the block. The begin marker then follows on that line.
    if (!m_blockFound && !text.isEmpty() && !text.endsWith('\n') && !endsWithEndMarker(Before))
        text += sEOL.toUtf8();
    text += (sBegin + Data + sEnd).toUtf8() + After.toLatin1();
    if (!util::AtomicFile::write(fiFile, text, util::AtomicFile::KeepExisting).isEmpty()) {
        platform::showMessage(QStringLiteral("Error - Unable to write to and update \"") + fiFile
                              + QStringLiteral("\". "));
        return false;
    }
    return true;
}

void ConfigFile::WriteLine(const QString &line)
{
    Data += line + sEOL;
}
