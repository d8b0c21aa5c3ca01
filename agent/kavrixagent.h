#pragma once

#include "agent/trapnotifierlink.h"
#include "commands/irestartobserver.h"
#include "commands/itrapaddressupdater.h"
#include "foundation/filelogsaver.h"
#include "foundation/icontroller.h"
#include "foundation/istopobserver.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <functional>

class AbstractReconfigurationController;
class ArmCommandInitializationController;
class IConnectionTypeProcessor;
class IResetStartTimeObserver;
class ISettings;
class MibBuilder;
class TarvexSnmpAgentx;
class TrapSenderStrategy;

// The agent program's start-up sequence and SNMP face: its init brings up the daily log file, the
// trap strategies, the description archive, the map manager with the network model, the command
// processors, the reconfiguration controller, the MIB objects and the SNMP agent; clear takes them
// down again. Stop and restart notifications may come from any thread and are carried out in the
// main thread; a stop ends the program through quitAgent().
class KavrixAgent : public QObject,
                    public IController,
                    public IStopObserver,
                    public IRestartObserver,
                    public ITrapAddressUpdater
{
    Q_OBJECT
public:
    static constexpr int DEFAULT_LOG_DAYS = 7;
    static constexpr qint64 DEFAULT_LOG_SIZE_PER_DAY = 3145728;

    KavrixAgent(ISettings *settings, IConnectionTypeProcessor *connectionTypeProcessor,
        const QString &logFolder, const QString &descriptionFolder, const QString &mapFolder);
    ~KavrixAgent() override;

    void setCommandInitializationController(ArmCommandInitializationController *controller);
    void setReconfigurationController(AbstractReconfigurationController *controller);
    void setResetStartTimeObserver(IResetStartTimeObserver *observer);
    void setStaticMibBuilder(MibBuilder *builder);

    bool init() override;
    void clear() override;
    void stop() override;
    void restart() override;
    void updateTrapAddresses() override;

    // The log limits the settings ask for (defaults when missing or not a number).
    int logDays() const;
    qint64 logSizePerDay() const;

signals:
    void quitAgent();

public slots:
    void stopSafe();
    void restartSafe();
    void updateTrapAddressesSafe();
    void onSettingsChanged(QString key, QString branch, QString storage);

private:
    void createTrapStrategies();
    void initMapManager();
    bool initCommands();
    bool startSnmpAgent();
    // Makes the running command end and stops the SNMP agent, which waits for its requests.
    void stopRequests();
    // The network model of the map "map" whose end clear waits for: the network's manager, devices,
    // blocks and parameters.
    static QList<QPointer<QObject>> modelObjects();
    // Delivers the model thread's queued deletions until every object of the model is gone.
    static void deleteModel(const QList<QPointer<QObject>> &objects);
    void clearMapManager();
    // Runs work in the map manager's thread and waits for it to end.
    static void runInModelThread(const std::function<void()> &work);
    // Runs slot in the agent's thread: directly there, queued from elsewhere.
    void runInOwnThread(const char *slot);

    TarvexSnmpAgentx *m_snmpAgent = nullptr;
    ArmCommandInitializationController *m_commandInitializationController = nullptr;
    AbstractReconfigurationController *m_reconfigurationController = nullptr;
    MibBuilder *m_staticMibBuilder = nullptr;
    ISettings *m_settings;
    IConnectionTypeProcessor *m_connectionTypeProcessor;
    FileLogSaver m_fileLogSaver;
    IResetStartTimeObserver *m_resetStartTimeObserver = nullptr;
    QString m_descriptionFolder;
    QString m_mapFolder;
    QSharedPointer<TrapSenderStrategy> m_stationTrapStrategy;
    QSharedPointer<TrapSenderStrategy> m_parameterTrapStrategy;
    // What the trap strategies and the map manager send through; emptied before the SNMP agent goes.
    TrapNotifierLink m_trapNotifier;
};
