#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include "link/np/nptransport.h"
#include "link/ports/portfactory.h"
#include "link/ports/serialportenumerator.h"
#include "link/transport_facade/transportsystemfacade.h"

// The NP transport as the agent brings it up: the factories registered with the port registry
// (which keeps them), NpTransport on the registry with its time-out checks started, and the
// process-wide transport facade started with the transport registered. The checks' timer
// belongs to the calling thread, whose event loop must run for requests to time out.
inline bool startNpTransport(const QList<QPair<QString, PortFactory *>> &factories)
{
    SerialPortEnumerator *registry = SerialPortEnumerator::instance();
    for (const QPair<QString, PortFactory *> &f : factories)
        registry->addFactory(f.first, f.second);
    auto *transport = new NpTransport(0);
    transport->setPortEnumerator(registry);
    transport->startTransport();
    auto *facade = qel_core::transport_facade::TransportSystemFacade::instance();
    if (!facade->start())
        return false;
    facade->registerTransport(transport);
    return true;
}
