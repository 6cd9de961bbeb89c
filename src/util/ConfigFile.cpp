#include "ConfigFile.h"

#include "AtomicFile.h"
#include "platform/Dialogs.h"
#include "platform/MarkedSection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    QByteArray bytes;
    m_unreadable = false;
    bool missing = false;
    QFile file(fiFile);
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            bytes.clear();
            m_unreadable = true;
        }
    } else {
        missing = !QFileInfo::exists(fiFile) && !QFileInfo(fiFile).isSymLink();
        m_unreadable = !missing;
    }
    if (m_unreadable || (missing && m_missing == Missing::IsError))
        platform::showMessage(QStringLiteral("Error - Unable to read configuration file: ")
                              + QDir::toNativeSeparators(fiFile));

    // The user's text around the block stays byte for byte; the block is UTF-8.
    const platform::MarkedSection m
        = platform::splitMarked(bytes, m_beginText.toLatin1(), m_endText.toLatin1());
    m_blockFound = m.found;
    Before = QString::fromLatin1(m.before);
    Data = QString::fromUtf8(m.section);
    After = QString::fromLatin1(m.after);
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
