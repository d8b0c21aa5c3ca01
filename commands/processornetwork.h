#pragma once

#include "commands/commandinterface.h"

#include <QMutex>
#include <QSharedPointer>

namespace qel_core {
namespace network {
class ANetwork;
}
} // namespace qel_core

namespace np {
namespace network {
class NpManager;
}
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
    // Held while the processor reads or changes the model.
    QMutex m_mutex;
    QSharedPointer<qel_core::network::ANetwork> m_network;
    QSharedPointer<np::network::NpManager> m_manager;
};
