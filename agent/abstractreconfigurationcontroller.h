#pragma once

#include "agent/clock.h"
#include "commands/processorcommand.h"
#include "foundation/icontroller.h"
#include "model/clientreasontype.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QWeakPointer>

class ISettings;
class KavrixMapManager;

namespace np {
namespace network {
class NpManager;
}
} // namespace np

// Decides when the NP segment, or one station of it, is examined again and rebuilt: on the NP
// manager's reconfigure period, at start-up, and when a station comes online without blocks or
// marked for rebuilding. The rebuild itself is the deferred command 23.
//
// The agent moves the controller into the map manager's thread and calls init() from the main
// thread; from then on every slot and the timer run in the thread that owns the network model.
class AbstractReconfigurationController : public QObject, public IController
{
    Q_OBJECT
public:
    static const QString UPDATE_ON_STARTUP_KEY; // "update-network-on-startup"
    static const QString UPDATING_PERIOD_KEY; // "network-updating-period"
    static const QString LAST_RECONFIGURATION_KEY; // "last_network_reconfiguration_time"
    static const QString NEED_REBUILD_PROPERTY; // "need_rebuild_after_online"

    explicit AbstractReconfigurationController(Clock clock = systemClock());
    ~AbstractReconfigurationController() override;

    // Must be called from another thread than the controller's: runs safeInit (safeClear) there and
    // waits for it.
    bool init() override;
    void clear() override;

    void setMapManager(KavrixMapManager *manager);
    void setSettings(ISettings *settings);

    // The timer's interval, for tests and logs.
    int timerInterval() const;
    bool timerActive() const;

    Q_INVOKABLE void safeInit();
    Q_INVOKABLE void safeClear();

public slots:
    void onStartReconfigureTimer();
    void onStopReconfigureTimer();
    void onTimerTimeout();
    void onReconfigurationFinished(QString error);
    virtual void onMakeClientsReport(qel_core::network::ClientReasonType reason, QList<QVariant> values);

protected:
    virtual void processStartupInitialization() = 0;
    virtual void processReconfigurationResult(QString error) = 0;

    // Reconfigures the whole segment when the last reconfiguration is at least the network-updating
    // period old (or unknown).
    void executeStartupReconfigurationIfNeed();
    // Issues command 23 for the station, or for the whole segment with 0.
    static void reconfigure(int address);
    // Hands the command to the processor manager's deferred queue, in the manager's thread.
    static void issue(ProcessorCommand command, const QVariant &value);
    // An unsigned decimal setting of the settings' storage; 0 when it does not convert.
    uint unsignedSetting(const QString &key, const QString &branch) const;

    ISettings *settings() const { return m_settings; }
    QSharedPointer<np::network::NpManager> npManager() const { return m_npManager.toStrongRef(); }
    QDateTime now() const { return m_clock(); }

private:
    void startTimer(const np::network::NpManager &manager);

    KavrixMapManager *m_mapManager = nullptr;
    ISettings *m_settings = nullptr;
    QWeakPointer<np::network::NpManager> m_npManager;
    QTimer *m_timer;
    bool m_initResult = false;
    Clock m_clock;
};
