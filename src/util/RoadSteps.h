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
    // name: a literal; the step runs until end() or the end of the scope.
    explicit RoadStep(const char *name)
        : m_name(name)
    {
        if (lcRoadSteps().isDebugEnabled())
            m_clock.start();
    }
    ~RoadStep() { end(); }
    RoadStep(const RoadStep &) = delete;
    RoadStep &operator=(const RoadStep &) = delete;

    void end()
    {
        if (!m_clock.isValid())
            return;
        qCDebug(lcRoadSteps, "%s %.3f", m_name, double(m_clock.nsecsElapsed()) / 1e9);
        m_clock.invalidate();
    }

private:
    const char *m_name;
    QElapsedTimer m_clock;
};

} // namespace util
