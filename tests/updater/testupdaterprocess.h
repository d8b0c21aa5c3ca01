#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

// The test build of the updater program (kavrix_updater_test) as a child process, with its
// overrides ("--port", "--output", "--start-window", "--packets-window", "--refusal-window"). Its
// output is the program's standard error; it ends by itself once its windows run out.
class TestUpdaterProcess
{
public:
    ~TestUpdaterProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    bool start(const QStringList &arguments, int timeoutMs = 10000)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(KAVRIX_TEST_UPDATER), arguments);
        return m_process.waitForStarted(timeoutMs);
    }

    // Waits until the output holds text (true) or the program ended or the time is up (false).
    bool waitForOutput(const QString &text, int timeoutMs = 15000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!output().contains(text) && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
            if (!m_process.waitForReadyRead(50))
                QCoreApplication::processEvents();
        }
        return output().contains(text);
    }

    // True once the program has ended, also when it ended before the call.
    bool waitForFinished(int timeoutMs = 30000)
    {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    }

    // The exit status as the start-up scripts see it (the exit code modulo 256).
    int exitStatus() const
    {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QString output()
    {
        m_output += QString::fromLocal8Bit(m_process.readAll());
        return m_output;
    }

private:
    QProcess m_process;
    QString m_output;
};
