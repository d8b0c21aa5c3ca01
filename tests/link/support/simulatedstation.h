#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The simulated NP station (tests/tools/np_station.py) as a child process. start() waits for
// its "READY {json}" line; command() sends one control line on its standard input and returns
// the answer line. The station writes its frame log into a temporary folder and ends by itself
// after the given lifetime even when the test dies.
class SimulatedStation
{
public:
    ~SimulatedStation() { stop(); }

    bool start(const QStringList &arguments, int lifetimeSeconds = 300, int timeoutMs = 15000)
    {
        m_logPath = m_dir.path() + QStringLiteral("/station.log");
        QStringList args;
        args << QStringLiteral(KAVRIX_TOOLS_DIR "/np_station.py") << arguments << QStringLiteral("--log")
             << m_logPath << QStringLiteral("--lifetime") << QString::number(lifetimeSeconds);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
        if (!m_process.waitForStarted(timeoutMs))
            return false;
        const QByteArray line = readLine(timeoutMs);
        if (!line.startsWith("READY "))
            return false;
        m_ready = QJsonDocument::fromJson(line.mid(6)).object();
        return true;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    QJsonObject ready() const { return m_ready; }
    QString ptyPath() const { return m_ready.value(QStringLiteral("pty")).toString(); }

    QByteArray command(const QByteArray &line, int timeoutMs = 5000)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(1000);
        return readLine(timeoutMs);
    }

    int counter(const QString &name)
    {
        const QByteArray reply = command("stats");
        if (!reply.startsWith("ok "))
            return -1;
        return QJsonDocument::fromJson(reply.mid(3)).object().value(name).toInt();
    }

    QString logText() const
    {
        QFile file(m_logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QByteArray readLine(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine() && !deadline.hasExpired()) {
            if (!m_process.waitForReadyRead(50))
                QCoreApplication::processEvents();
        }
        return m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_logPath;
    QProcess m_process;
    QJsonObject m_ready;
};
