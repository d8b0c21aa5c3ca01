#pragma once

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

// Two linked pseudo-terminals made by socat (raw, echo off): what one end writes, the other
// reads, as over a null-modem cable. socat runs under timeout, so it ends by itself even when
// the test dies; the ends are given as their /dev/pts paths.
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
        m_process.start(QStringLiteral("/usr/bin/timeout"),
            {QStringLiteral("--kill-after=5"), QStringLiteral("600"), QStringLiteral("socat"),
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

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_ends;
};
