#pragma once

#include "commands/processornetwork.h"

#include <QMutex>

namespace np {
namespace network {
class TarvexNpDevice;
}
} // namespace np

// Command 23: has the NP manager reconfigure one station of the segment (a set of its address) or
// every station of the segment (any other value): rediscover its modules and rebuild its blocks and
// parameters. The command runs until the manager reports the end of the reconfiguration, reports
// the manager's progress meanwhile and can be stopped; it ends with 2 when the manager reports
// errors, 3 when it was stopped.
class UpdateNetworkConfigProcessor : public ProcessorNetwork
{
    Q_OBJECT
public:
    explicit UpdateNetworkConfigProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                          QObject* parent = nullptr);
    ~UpdateNetworkConfigProcessor() override;

    // Answers the integer 0.
    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    CommandResult stop() override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;
    bool progress(quint8& percent) override;

public slots:
    void onUpdateProgress(qint8 percent, QString text);

private:
    // Starts the run numbered run: of the station, or of the whole segment without one.
    void start(const QSharedPointer<np::network::NpManager>& manager,
               const QSharedPointer<np::network::TarvexNpDevice>& station, quint32 run);
    // In the manager's thread: has the manager start the run, or ends it when it was stopped before.
    void begin(const QSharedPointer<np::network::NpManager>& manager,
               const QSharedPointer<np::network::TarvexNpDevice>& station, quint32 run);
    // The end of the run numbered run, unless another run has begun since.
    void onRunFinished(quint32 run, QString errors);
    // Follows the manager's progress until the run's end has been handled.
    void watch(const QSharedPointer<np::network::NpManager>& manager);
    void unwatch();
    // Under the state mutex, which it releases: ends the run with the stored result.
    void endRun(QMutexLocker& state);
    // Ends a run that could not start: result 2, no manager involved.
    CommandResult endAtOnce();

    // Guards the fields below; taken after the processor's model mutex, never before it.
    QMutex m_stateMutex;
    quint8 m_progress = 0;
    CommandResult m_result = COMMAND_OK;
    QString m_processedStations;
    bool m_watching = false;
    QSharedPointer<np::network::NpManager> m_watched;
    // Number of the latest run, of the latest one the manager has started, and the connection
    // that brings the end of the latest run.
    quint32 m_run = 0;
    quint32 m_begunRun = 0;
    QMetaObject::Connection m_finishedConnection;
};
