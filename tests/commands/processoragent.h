#pragma once

// A test agent for the command processors: the board's settings controller with the real settings
// store on temporary folders, fake board programs for the processors' runner, and an SNMP agent on
// a free loopback port serving the MIB objects the test hands it. net-snmp's own tools ask it.

#include "tests/tools/fakeprograms.h"
#include "tests/tools/snmptoolrunner.h"

#include "foundation/armsettingscontroller.h"
#include "foundation/processrunner.h"
#include "snmp/snmpagent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>

#include <memory>

class ProcessorAgent
{
public:
    static QString oid(const QString& suffix) { return QStringLiteral("1.3.6.1.4.1.52814.8") + suffix; }

    ProcessorAgent()
    {
        root = m_dir.path();
        flash = root + QStringLiteral("/mnt/mtd1/kavrixagent");
        output = root + QStringLiteral("/home/ftp");
        memory = root + QStringLiteral("/home/kavrixagent");
        QDir().mkpath(flash);
        QDir().mkpath(root + QStringLiteral("/home"));
        settings = std::make_unique<ArmSettingsController>(flash + QStringLiteral("/settings.xml"), output, flash,
                                                           memory, flash);
        m_initialised = settings->init();
    }

    ~ProcessorAgent()
    {
        stop();
        settings->clear();
        settings.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool isValid() const { return m_dir.isValid() && m_initialised && programs.isValid() && tools.isValid(); }

    // The runner the processors under test get; a wait limit shortens every wait (time-out tests).
    ProcessRunner runner(int waitLimitMs = ProcessRunner::NO_TIME_OUT) const
    {
        return ProcessRunner(programs.folder(), waitLimitMs);
    }

    // Serves the entries (the agent owns them) on a free port of 127.0.0.1.
    bool start(const QList<SnmpMibEntry*>& entries)
    {
        m_agent = std::make_unique<SnmpAgent>();
        m_agent->setStateFolder(tools.folder() + QStringLiteral("/agent"));
        for (int attempt = 0; attempt < 5 && !m_agent->isStarted(); ++attempt) {
            m_port = SnmpToolRunner::freeUdpPort();
            m_agent->start(QHostAddress::LocalHost, m_port, QStringLiteral("KAVRIX+"), QStringLiteral("2.2.0"),
                           oid(QString()), attempt == 0 ? entries : QList<SnmpMibEntry*>(), 5,
                           QStringLiteral("public"), QStringLiteral("private"));
        }
        return m_agent->isStarted();
    }
    void stop()
    {
        if (m_agent)
            m_agent->stop();
        m_agent.reset();
    }

    // snmpget of base + suffix: the exit code and the value part of the answer (the error text when
    // it failed).
    SnmpToolRunner::Result get(const QString& suffix) const
    {
        return tool(QStringLiteral("snmpget"), {QStringLiteral("public"), oid(suffix)});
    }
    // snmpset without retries, so a blocking set reaches its processor once.
    SnmpToolRunner::Result set(const QString& suffix, const QString& type, const QString& value) const
    {
        return tool(QStringLiteral("snmpset"), {QStringLiteral("private"), oid(suffix), type, value});
    }
    // The value of a successful get, without the OID and the type.
    QString value(const QString& suffix) const
    {
        const SnmpToolRunner::Result result = get(suffix);
        if (result.exitCode != 0)
            return QStringLiteral("<error> ") + result.all().trimmed();
        const QString line = result.out.trimmed();
        const int colon = line.indexOf(QStringLiteral(": "), line.indexOf(QStringLiteral(" = ")));
        return colon < 0 ? line.mid(line.indexOf(QStringLiteral(" = ")) + 3) : line.mid(colon + 2);
    }

    // host:port of the agent for net-snmp's tools.
    QString target() const { return QStringLiteral("127.0.0.1:") + QString::number(m_port); }

    QString memoryFile(const QString& name) const { return memory + QLatin1Char('/') + name; }
    QByteArray readMemoryFile(const QString& name) const
    {
        QFile file(memoryFile(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void writeMemoryFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(memoryFile(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    QString root, flash, output, memory;
    std::unique_ptr<ArmSettingsController> settings;
    FakePrograms programs;
    SnmpToolRunner tools;

private:
    SnmpToolRunner::Result tool(const QString& program, QStringList arguments) const
    {
        const QString community = arguments.takeFirst();
        arguments = QStringList{QStringLiteral("-v2c"), QStringLiteral("-c"), community, QStringLiteral("-On"),
                                QStringLiteral("-m"), QString(), QStringLiteral("-t"), QStringLiteral("10"),
                                QStringLiteral("-r"), QStringLiteral("0"), target()}
            + arguments;
        return tools.run(program, arguments, 60000);
    }

    QTemporaryDir m_dir;
    bool m_initialised = false;
    std::unique_ptr<SnmpAgent> m_agent;
    quint16 m_port = 0;
};
