/*
 * Writes a fixed key file with owner-only permissions into a stack folder. It also wraps a
 * QProcess that starts the helper with the current environment and merges its output channels, so
 * log() returns both; the helper is stopped on destruction.
 */
#include "HelperChannel.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>

namespace testsupport {

bool writeChannelKey(const QString &stackFolder)
{
    const QString path = stackFolder + QStringLiteral("/all/WrenfieldmoorHelper.key");
    if (!writeFile(path,
                   "piece1=t3St\npiece2=Abcdefghij0123456\npiece3=KLmnopqrstuvwx\n"
                   "piece4=Yz0123456789ab:;\npiece5=C!D@E+F*G%H.I,\n"))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

HelperProcess::HelperProcess(const QString &program)
    : m_program(program)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

HelperProcess::~HelperProcess()
{
    stop();
}

bool HelperProcess::start()
{
    // The environment is taken at each start, so changes the test makes before start() reach the
    // helper.
    m_process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_process.start(m_program, {});
    return m_process.waitForStarted(60000);
}

bool HelperProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool HelperProcess::waitForExit(int milliseconds)
{
    return !isRunning() || m_process.waitForFinished(milliseconds);
}

void HelperProcess::stop()
{
    if (!isRunning())
        return;
    // On Unix this sends SIGTERM; kill follows only when the helper has not exited within 3
    // seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString HelperProcess::log() const
{
    return QString::fromLocal8Bit(const_cast<QProcess &>(m_process).readAll());
}

} // namespace testsupport
