#pragma once

#include "commands/commandinterface.h"

#include <QMutex>
#include <QSharedPointer>

#include <functional>

namespace qel_core {
namespace network {
class ANetwork;
}
} // namespace qel_core

namespace np {
namespace network {
class NpManager;
class NpNetwork;
} // namespace network
} // namespace np

// Base of the processors that work on the NP network model: the network of the map "map", fixed at
// construction, and its manager, looked up again by every checkFields.
class ProcessorNetwork : public CommandInterface
{
    Q_OBJECT
public:
    explicit ProcessorNetwork(QSharedPointer<qel_core::network::ANetwork> network, QObject* parent = nullptr);
    ~ProcessorNetwork() override;

    // Takes the network's current manager under the processor's mutex (the caller must not hold
    // it): 0 when there is one; 2, with an error record, when the network or its manager is missing.
    CommandResult checkFields();

protected:
    // "Class::method" of the concrete processor.
    QString source(const char* method) const;
    // The processor's network as the NP network it is; null when it is none.
    QSharedPointer<np::network::NpNetwork> npNetwork() const;
    // checkFields for a get; when it fails, the error "Network is not specified!" under the
    // processor's "get" source follows its own record.
    bool networkSpecified();
    // The manager the last checkFields stored.
    QSharedPointer<np::network::NpManager> manager();

    // Runs the work in the network model's thread and waits for it (at once when the caller is in
    // that thread): the model's objects, their timers included, change only there. False when it
    // did not run (no network, or not done within the setter's time-out); the work keeps copies of
    // what it uses.
    bool runInModelThread(const std::function<void()>& work) const;

    // Held while the processor reads or changes the model.
    QMutex m_mutex;
    QSharedPointer<qel_core::network::ANetwork> m_network;
    QSharedPointer<np::network::NpManager> m_manager;
};
