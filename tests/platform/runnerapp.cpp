// Starts a program through the program's own runner, writes its process id on standard output
// and waits for it to end; the process tests kill this program meanwhile.
//   wfm_runnerapp main|thread <program> [<argument>...]
// "thread" starts and waits for the program on a thread of its own, which lives on until then.
#include "platform/ProcessRunner.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fputs("usage: wfm_runnerapp main|thread <program> [<argument>...]\n", stderr);
        return 2;
    }
    int rc = 0;
    const auto run = [&] {
        platform::ProcessRunner runner(args.at(1), args.mid(2));
        if (!runner.start()) {
            rc = 1;
            return;
        }
        std::printf("%lld\n", runner.processId());
        std::fflush(stdout);
        runner.waitPolled();
    };
    if (args.first() == QLatin1String("thread")) {
        std::unique_ptr<QThread> thread(QThread::create(run));
        thread->start();
        thread->wait();
    } else {
        run();
    }
    return rc;
}
