#pragma once

#include "commands/processornetwork.h"

#include <QMutex>
#include <QPointer>
#include <QThread>

class ExtNpRouter;

// Command 24: downloads the routing tables worked out from the network's links into the stations,
// through a routing writer that runs in a thread of its own. A set of any value starts it; the
// command ends with 0 when every station took its table, 2 when one did not, 3 when it was stopped.
// Progress is the share of stations written.
class RoutingProcessor : public ProcessorNetwork
{
    Q_OBJECT
public:
    explicit RoutingProcessor(QSharedPointer<qel_core::network::ANetwork> network, QObject* parent = nullptr);
    ~RoutingProcessor() override;

    // Answers the integer 0.
    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    // Cancels the running download; 2 when none runs.
    CommandResult stop() override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;
    bool progress(quint8& percent) override;

public slots:
    // In the router's thread, as it is deleted: forgets it unless a later set has started another.
    void onNpRouterDestroyed(QObject* router);
    void onRouterFinished(bool ok);

private:
    // In the router's thread, before it deletes itself: from now on the router is not reached.
    void forgetRouter();

    // Guards the router pointer and the cancelled flag: set, stop and progress run on request
    // threads, the end of the download on the router's and this processor's thread.
    QMutex m_routerMutex;
    ExtNpRouter* m_router = nullptr;
    // The thread of the latest router; it is deleted in the application's thread once it has ended.
    QPointer<QThread> m_routerThread;
    bool m_cancelled = false;
};
