#pragma once

#include "support/FileMarks.h"
#include "util/RoadSteps.h"

#include <QDir>
#include <QDirIterator>
#include <QString>

#include <linux/fs.h>

namespace testsupport {

// A file of a site being staged that cannot be deleted for a while, as a file system may make
// one: marked immutable as one step of a road begins, in the first staging folder below parent
// (App.Temporary) that holds it, and the mark lifted when a later step begins (or when the test
// calls lift). One at a time; the road's steps are watched while it is armed.
class StagedMark
{
public:
    // relative: the file below the staged site; liftAt may be null.
    static void arm(const QString &parent, const QString &relative, const char *markAt,
                    const char *liftAt)
    {
        s_parent = parent;
        s_relative = relative;
        s_markAt = markAt;
        s_liftAt = liftAt;
        s_marked = false;
        util::RoadStep::setWatcher(&atStep);
    }
    static void disarm()
    {
        util::RoadStep::setWatcher(nullptr);
        lift();
    }
    static void lift() { s_mark.lift(); }
    // Whether the file was marked.
    static bool marked() { return s_marked; }

private:
    static void atStep(const char *name, bool ending)
    {
        if (!ending && !s_marked && qstrcmp(name, s_markAt) == 0) {
            QDirIterator staged(s_parent, { QStringLiteral("WrenfieldmoorTemp-*") },
                                QDir::Dirs | QDir::NoDotAndDotDot);
            while (staged.hasNext() && !s_marked) {
                QDirIterator files(staged.next(), QDir::Files | QDir::Hidden,
                                   QDirIterator::Subdirectories);
                while (files.hasNext() && !s_marked) {
                    const QString file = files.next();
                    if (file.endsWith(QLatin1Char('/') + s_relative))
                        s_marked = s_mark.set(file, FS_IMMUTABLE_FL);
                }
            }
        }
        if (!ending && s_liftAt && qstrcmp(name, s_liftAt) == 0)
            lift();
    }

    static inline QString s_parent;
    static inline QString s_relative;
    static inline const char *s_markAt = nullptr;
    static inline const char *s_liftAt = nullptr;
    static inline HeldMark s_mark;
    static inline bool s_marked = false;
};

} // namespace testsupport
