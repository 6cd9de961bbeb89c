#pragma once

#include <QString>

#include <memory>

// One rule of a site's scrub list: the text searched for, its replacement, and where it applies
// (0 the database dump only, 1 the site's text files only, 2 both). Any other scope is kept as
// given, applied like 0 and shown without a label.
struct ScrubItem
{
    QString from;
    QString to;
    qint64 within = 0;

    // "Database", "Files Only", "Database+Files", or "" for any other scope.
    static QString WithinLabel(qint64 within);
};

// The list holds shared items: what GetScrubItem hands out is the stored item itself, so an
// edit shows through every reference to it.
using ScrubItemRef = std::shared_ptr<ScrubItem>;
