/*
 * Hands control to the Qt event loop during long loops, throttled by one monotonic timestamp
 * shared by every caller.
 */
#include "scrub/ScrubYield.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <time.h>

namespace scrub {

namespace {
long long lastYieldUs = 0;

long long nowUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}
} // namespace

void yieldToUi()
{
    if (nowUs() - lastYieldUs <= 150000)
        return;
    // Without an application object no events run, but the timestamp still advances. Otherwise
    // processing stops after about 10 ms.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Stamped after processing, so time spent handling events does not count toward the next
    // interval.
    lastYieldUs = nowUs();
}

} // namespace scrub
