#pragma once

#include <QByteArray>

namespace platform {

// A text file with a section the program owns between a begin and an end marker line, split as
// the program and its helper both read it: the text before the begin marker line, the section,
// the text after the end marker line. The section is the last begin marker line before the first
// end marker line that follows one; a stray end marker in front, or a begin marker left alone,
// is the user's text. Markers are compared without regard to the case of ASCII letters and end
// with LF or CR LF. Without both markers, before holds the whole text.
struct MarkedSection
{
    QByteArray before;
    QByteArray section;
    QByteArray after;
    bool found = false;
};

MarkedSection splitMarked(const QByteArray &text, const QByteArray &beginMarker,
                          const QByteArray &endMarker);

} // namespace platform
