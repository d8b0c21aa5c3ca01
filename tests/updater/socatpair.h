#pragma once

#include "childprocess.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

// Two linked pseudo-terminals made by socat (raw, echo off): what one end writes, the other
// reads, as over a null-modem cable. socat ends when the test closes its standard input or dies
// (and after 600 s at the latest); the ends are given as their /dev/pts paths.
class SocatPair
{
public:
    ~SocatPair() { stop(); }

    bool start(int timeoutMs = 10000)
    {
        const QString a = m_dir.filePath(QStringLiteral("a"));
        const QString b = m_dir.filePath(QStringLiteral("b"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
                QStringLiteral("timeout 600 socat \"$0\" \"$1\" & read -r _; kill $! 2>/dev/null; wait"),
                QStringLiteral("pty,raw,echo=0,link=") + a, QStringLiteral("pty,raw,echo=0,link=") + b});
        if (!m_process.waitForStarted(timeoutMs))
            return false;
        QDeadlineTimer deadline(timeoutMs);
        while (!(QFileInfo::exists(a) && QFileInfo::exists(b)) && !deadline.hasExpired()
            && m_process.state() == QProcess::Running)
            QThread::msleep(10);
        m_ends = QStringList {QFileInfo(a).symLinkTarget(), QFileInfo(b).symLinkTarget()};
        return !m_ends.at(0).isEmpty() && !m_ends.at(1).isEmpty();
    }

    // The device path of end 0 or 1.
    QString end(int index) const { return m_ends.value(index); }

    void stop() { endChildProcess(m_process); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_ends;
};
