#pragma once

#include <QString>

// The three-column list the scrub page shows the scrub list in ("Search For", "Replace With",
// "Within"). The site model fills it without knowing the widget: the window adapts its list
// control to this.
class ScrubListBox
{
public:
    virtual ~ScrubListBox() = default;
    virtual void DeleteAllRows() = 0;
    virtual void AddRow(const QString &from, const QString &to, const QString &within) = 0;
};
