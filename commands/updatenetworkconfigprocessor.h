#pragma once

#include "commands/processornetwork.h"

#include <QMutex>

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

signals:
    // Asks the watched manager to stop the running reconfiguration.
    void stopReconfiguration();

public slots:
    void onUpdateProgress(qint8 percent, QString text);
    void onReconfigurationFinished(QString errors);

private:
    // Follows the manager's reports until the run's end has been handled.
    void watch(const QSharedPointer<np::network::NpManager>& manager);
    void unwatch();
    // Ends a run that could not start: result 2, no manager involved.
    CommandResult endAtOnce();

    // Guards the fields below; taken after the processor's model mutex, never before it.
    QMutex m_stateMutex;
    quint8 m_progress = 0;
    CommandResult m_result = COMMAND_OK;
    QString m_processedStations;
    bool m_watching = false;
    QSharedPointer<np::network::NpManager> m_watched;
};
