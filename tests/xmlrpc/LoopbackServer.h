#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

// loopback_server.py, started for a test on a free port of loopback and stopped with it. What
// it received is read back from its log.
class LoopbackServer
{
public:
    explicit LoopbackServer(const QStringList &options = {})
    {
        const QString script = qEnvironmentVariable("WFM_SOURCE_DIR")
            + QStringLiteral("/tests/xmlrpc/loopback_server.py");
        m_log = m_dir.path() + QStringLiteral("/requests.log");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"), QStringList { script, m_log } + options);
        if (m_process.waitForStarted(60000) && m_process.waitForReadyRead(60000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~LoopbackServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    QString url(const QString &path, const QString &scheme = QStringLiteral("http")) const
    {
        return scheme + QStringLiteral("://127.0.0.1:") + QString::number(m_port) + path;
    }

    // One object per logged line.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> out;
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                out << QJsonDocument::fromJson(line).object();
        }
        return out;
    }

    // Holds the calling thread, events and all, until the log has count lines or milliseconds
    // have passed: the busy main thread of a loaded machine, while the network thread goes on.
    void holdUntilLogged(qsizetype count, int milliseconds) const
    {
        QElapsedTimer clock;
        clock.start();
        while (requests().size() < count && clock.elapsed() < milliseconds)
            QThread::msleep(50);
    }

private:
    QTemporaryDir m_dir;
    QString m_log;
    QProcess m_process;
    int m_port = 0;
};
