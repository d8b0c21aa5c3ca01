#pragma once

#include "childprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

// A serial line between the tool (end 0) and the updater (end 1) that loses chosen answers
// (tests/tools/frame_relay.py): "COMMAND:N" drops the N-th frame with that command byte on its way
// from the updater to the tool. It ends with the test: when its standard input closes.
class FrameRelay
{
public:
    ~FrameRelay() { endChildProcess(m_process); }

    bool start(const QStringList &drops, int timeoutMs = 15000)
    {
        QStringList arguments {QStringLiteral(KAVRIX_TOOLS_DIR "/frame_relay.py")};
        for (const QString &drop : drops)
            arguments << QStringLiteral("--drop") << drop;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!m_process.waitForStarted(timeoutMs))
            return false;
        const QStringList ready = readLine(timeoutMs).split(QLatin1Char(' '));
        if (ready.size() != 3 || ready.at(0) != QLatin1String("READY"))
            return false;
        m_ends = ready.mid(1);
        return true;
    }

    // The device path of end 0 (the tool's) or 1 (the updater's).
    QString end(int index) const { return m_ends.value(index); }

    // The frames dropped so far, as hexadecimal text.
    QStringList dropped()
    {
        while (m_process.canReadLine() || m_process.waitForReadyRead(0)) {
            const QString line = readLine(0);
            if (line.isEmpty())
                break;
            if (line.startsWith(QLatin1String("dropped ")))
                m_dropped << line.mid(8);
        }
        return m_dropped;
    }

private:
    QString readLine(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
            if (!m_process.waitForReadyRead(50))
                QCoreApplication::processEvents();
        }
        return m_process.canReadLine() ? QString::fromLatin1(m_process.readLine().trimmed()) : QString();
    }

    QProcess m_process;
    QStringList m_ends;
    QStringList m_dropped;
};
