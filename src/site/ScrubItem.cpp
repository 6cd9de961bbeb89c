/*
 * Maps a scrub rule's scope number to its display label, empty when unknown.
 */
#include "ScrubItem.h"

QString ScrubItem::WithinLabel(qint64 within)
{
    switch (within) {
    case 0:
        return QStringLiteral("Database");
    case 1:
        return QStringLiteral("Files Only");
    case 2:
        return QStringLiteral("Database+Files");
    default:
        return QString();
    }
}
