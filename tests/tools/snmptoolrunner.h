#pragma once

// Runs net-snmp's command-line tools (snmpget, snmpset, snmpwalk, snmptrapd, ...) for tests, with
// their persistent folder, configuration path and MIB list inside a temporary folder of the test,
// so no machine configuration is read and nothing is written outside it. Runs keep the calling
// thread's event loop turning, so objects of that thread keep working while a tool waits.

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>

class SnmpToolRunner
{
public:
    struct Result
    {
        bool finished = false;
        int exitCode = -1;
        QString out;
        QString err;
        qint64 elapsedMs = 0;
        QString all() const { return out + err; }
    };

    SnmpToolRunner()
    {
        qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
        QDir(m_dir.path()).mkpath(QStringLiteral("persist"));
        QDir(m_dir.path()).mkpath(QStringLiteral("conf"));
        QDir(m_dir.path()).mkpath(QStringLiteral("mibs"));
    }

    bool isValid() const { return m_dir.isValid(); }
    QString folder() const { return m_dir.path(); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), m_dir.filePath(QStringLiteral("persist")));
        env.insert(QStringLiteral("SNMPCONFPATH"), m_dir.filePath(QStringLiteral("conf")));
        env.insert(QStringLiteral("MIBDIRS"), m_dir.filePath(QStringLiteral("mibs")));
        env.insert(QStringLiteral("MIBS"), QString());
        return env;
    }

    // Starts a tool; the caller owns the process.
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->start(program, arguments);
        return process;
    }

    // Waits for a started tool while the event loop turns.
    static Result finish(QProcess& process, QElapsedTimer started = QElapsedTimer(), int timeoutMs = 30000)
    {
        Result result;
        if (!started.isValid())
            started.start();
        if (process.state() != QProcess::NotRunning) {
            QSignalSpy spy(&process, static_cast<void (QProcess::*)(int, QProcess::ExitStatus)>(&QProcess::finished));
            if (process.state() != QProcess::NotRunning)
                spy.wait(timeoutMs);
        }
        result.finished = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit;
        if (!result.finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        result.elapsedMs = started.elapsed();
        return result;
    }

    Result run(const QString& program, const QStringList& arguments, int timeoutMs = 30000) const
    {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QProcess> process = start(program, arguments);
        return finish(*process, timer, timeoutMs);
    }

    // A UDP port on the address that is free at the moment of the call.
    static quint16 freeUdpPort(const QHostAddress& address = QHostAddress::LocalHost)
    {
        QUdpSocket socket;
        if (!socket.bind(address, 0))
            return 0;
        return socket.localPort();
    }

private:
    QTemporaryDir m_dir;
};
