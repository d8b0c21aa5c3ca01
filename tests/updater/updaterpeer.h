#pragma once

#include "childprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

// The updater-protocol peer (tests/tools/updater_peer.py) on one serial device: ready once it
// printed "READY"; one command line in, one answer line ("ok ..." or "error ...") out. It ends
// with the test: when its standard input closes, or after its lifetime.
class UpdaterPeer
{
public:
    ~UpdaterPeer() { stop(); }

    bool start(const QString &tty, int timeoutMs = 15000)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(KAVRIX_TOOLS_DIR "/updater_peer.py"), QStringLiteral("--tty"), tty,
                QStringLiteral("--lifetime"), QStringLiteral("600")});
        return m_process.waitForStarted(timeoutMs) && readLine(timeoutMs) == "READY";
    }

    QByteArray command(const QByteArray &line, int timeoutMs = 30000)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(1000);
        return readLine(timeoutMs);
    }

    void stop() { endChildProcess(m_process); }

private:
    QByteArray readLine(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
            if (!m_process.waitForReadyRead(50))
                QCoreApplication::processEvents();
        }
        return m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray();
    }

    QProcess m_process;
};
