/*
 * Runs snmptrapd in the foreground on a free loopback UDP port, with a configuration that turns
 * authorization off. Its standard output is kept in m_output, and each notification is printed as
 * one line of its bindings. start tries up to five ports and succeeds only once the version banner
 * shows. The runner is held by reference, so it must outlive this object.
 */
#pragma once

#include "tests/tools/snmptoolrunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <memory>

// snmptrapd in the foreground on a loopback port, with its own configuration; each received
// notification is one line of tab-separated bindings.
class TrapReceiver
{
public:
    // Only a reference is stored, so the runner must outlive the receiver.
    explicit TrapReceiver(const SnmpToolRunner& tools) : m_tools(tools) {}
    ~TrapReceiver()
    {
        if (m_process) {
            m_process->terminate();
            // Asks politely first and kills only if the process has not ended within five seconds.
            if (!m_process->waitForFinished(5000))
                m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

    bool start()
    {
        const QString config = m_tools.folder() + QStringLiteral("/snmptrapd.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("disableAuthorization yes\n");
        file.close();
        // A port found free can be taken before snmptrapd binds it, so a failed start is retried
        // on a new port.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = SnmpToolRunner::freeUdpPort();
            m_output.clear();
            m_process = m_tools.start(QStringLiteral("snmptrapd"),
                                      {QStringLiteral("-f"), QStringLiteral("-Lo"), QStringLiteral("-n"),
                                       QStringLiteral("-C"), QStringLiteral("-c"), config, QStringLiteral("-On"),
                                       QStringLiteral("-F"), QStringLiteral("%v\\n"),
                                       QStringLiteral("udp:127.0.0.1:") + QString::number(m_port)});
            if (waitFor(QStringLiteral("NET-SNMP version"), 10000))
                return true;
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        return false;
    }

    quint16 port() const { return m_port; }

    // Every received line so far.
    QStringList lines()
    {
        m_output += QString::fromUtf8(m_process->readAllStandardOutput());
        QStringList result;
        for (const QString& line : m_output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(QStringLiteral(".1.3.6.1.2.1.1.3.0")))
                result << line;
        return result;
    }

    bool waitFor(const QString& text, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            // Output is added to m_output rather than replaced, so text split across reads is
            // still found.
            m_output += QString::fromUtf8(m_process->readAllStandardOutput());
            if (m_output.contains(text))
                return true;
            if (m_process->state() == QProcess::NotRunning)
                return false;
            QTest::qWait(50);
        }
        return false;
    }

private:
    const SnmpToolRunner& m_tools;
    std::unique_ptr<QProcess> m_process;
    QString m_output;
    quint16 m_port = 0;
};
