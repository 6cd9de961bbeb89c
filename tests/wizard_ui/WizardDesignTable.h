#pragma once

#include <QList>
#include <QString>

// The wizard's design, row by row as its page tables give it: the control's page (-1 for the
// window itself), name, kind, window position and size, text, visibility and enabled state at
// creation, the properties that differ from the defaults and the bound events.
//
// other: ';'-separated marks: multiline, transparent, right, center, bold, italic, size0,
// readonly, default, cancel, checked, noauto, link, password, heading, noheading, requiresSel,
// hscroll, resizable, family=<f>, tip=<text>, headings=<a|b>, columns=<n>, widths=<w>,
// rows=<a|b>, tab=<n>.
// events: "Event -> handler" entries separated by ';'.
struct DesignRow
{
    int page;
    const char *name;
    const char *kind;
    int left, top, width, height;
    QString text;
    bool visible, enabled;
    QString other;
    QString events;
};

const QList<DesignRow> &wizardDesign();

// Per page, the controls that take the Tab key, in the order the Tab key visits them.
struct TabOrderRow
{
    int page;
    QStringList order;
};
const QList<TabOrderRow> &wizardTabOrder();
