#pragma once

#include <QProcess>
#include <QString>

namespace testsupport {

// Writes the privileged channel's key file into a stack folder (<stack>/all), as the stack's
// setup does, with fixed test pieces.
bool writeChannelKey(const QString &stackFolder);

// The real helper program (WrenfieldmoorHelper) running in the current drive root
// (WRENFIELDMOOR_DRIVE_C), for tests that talk to it. Stopped on destruction.
class HelperProcess
{
public:
    explicit HelperProcess(const QString &program);
    ~HelperProcess();
    bool start();
    bool isRunning() const;
    // Waits for the helper to end by itself (after a quit request).
    bool waitForExit(int milliseconds);
    void stop();
    QString log() const;

private:
    QString m_program;
    QProcess m_process;
};

} // namespace testsupport
