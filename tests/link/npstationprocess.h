#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The simulated NP station (tests/tools/np_station.py) as a child process: started with the
// given links and stations, ready once it printed its "READY {json}" line; commands go to its
// standard input, one line each, and the answer line is returned. Frames are logged to a file
// in a temporary folder (logText()). The station ends with this object, within half a second of
// the test process when that dies, and in any case after its lifetime (240 s unless set before
// start()).
class NpStationProcess
{
public:
    ~NpStationProcess() { stop(); }

    void setLifetime(int seconds) { m_lifetimeSeconds = seconds; }
    // Where the frame log goes instead of the temporary folder (a benchmark sends it to /dev/null).
    void setLogPath(const QString& path) { m_logPath = path; }

    bool start(const QStringList& arguments, int timeoutMs = 15000)
    {
        if (m_logPath.isEmpty())
            m_logPath = m_dir.path() + QStringLiteral("/station.log");
        QStringList args;
        args << QStringLiteral(KAVRIX_TOOLS_DIR "/np_station.py") << arguments << QStringLiteral("--log")
             << m_logPath << QStringLiteral("--lifetime") << QString::number(m_lifetimeSeconds);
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
    quint16 tcpPort() const { return static_cast<quint16>(m_ready.value(QStringLiteral("tcp")).toInt()); }
    QString ptyPath() const { return m_ready.value(QStringLiteral("pty")).toString(); }

    // One command line; its answer line ("ok ..." or "error ...").
    QByteArray command(const QByteArray& line, int timeoutMs = 5000)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(1000);
        return readLine(timeoutMs);
    }

    QJsonObject stats()
    {
        const QByteArray reply = command("stats");
        return reply.startsWith("ok ") ? QJsonDocument::fromJson(reply.mid(3)).object() : QJsonObject();
    }

    // One counter of the station's statistics; -1 when the station gives none.
    int counter(const QString& name)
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
    int m_lifetimeSeconds = 240;
};
