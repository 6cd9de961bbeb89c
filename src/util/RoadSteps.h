#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>

// How long the steps of the site roads take: one debug message of the category
// "wrenfieldmoor.roads" per step, "<step> <seconds>". Off unless asked for (for instance
// QT_LOGGING_RULES="wrenfieldmoor.roads.debug=true"); the clock runs only then.
Q_DECLARE_LOGGING_CATEGORY(lcRoadSteps)

namespace util {

class RoadStep
{
public:
    // Called as each step begins (ending false) and ends (ending true), on the thread that runs
    // the step. None is set in the program; a test that stops a road inside or after a step
    // sets one before the road runs.
    using Watcher = void (*)(const char *name, bool ending);
    static void setWatcher(Watcher watcher);
    // A moment of a road rather than a step (a file written whole, about to replace its
    // target): told to the watcher as a step that begins and ends at once, and not timed.
    static void mark(const char *name);

    // name: a literal; the step runs until end() or the end of the scope.
    explicit RoadStep(const char *name)
        : m_name(name)
    {
        if (lcRoadSteps().isDebugEnabled())
            m_clock.start();
        tell(false);
    }
    ~RoadStep() { end(); }
    RoadStep(const RoadStep &) = delete;
    RoadStep &operator=(const RoadStep &) = delete;

    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        if (m_clock.isValid()) {
            qCDebug(lcRoadSteps, "%s %.3f", m_name, double(m_clock.nsecsElapsed()) / 1e9);
            m_clock.invalidate();
        }
        tell(true);
    }

private:
    void tell(bool ending) const;

    const char *m_name;
    bool m_ended = false;
    QElapsedTimer m_clock;
};

} // namespace util
