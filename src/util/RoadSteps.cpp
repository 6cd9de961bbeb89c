/*
 * Keeps the process-wide step watcher in an atomic, so a step on any thread reads it whole; with
 * no watcher set, mark and tell do nothing.
 */
#include "RoadSteps.h"

#include <atomic>

Q_LOGGING_CATEGORY(lcRoadSteps, "wrenfieldmoor.roads", QtInfoMsg)

namespace util {

namespace {
std::atomic<RoadStep::Watcher> watcher { nullptr };
} // namespace

void RoadStep::setWatcher(Watcher w)
{
    watcher = w;
}

void RoadStep::mark(const char *name)
{
    if (const Watcher w = watcher.load()) {
        w(name, false);
        w(name, true);
    }
}

void RoadStep::tell(bool ending) const
{
    if (const Watcher w = watcher.load())
        w(m_name, ending);
}

} // namespace util
