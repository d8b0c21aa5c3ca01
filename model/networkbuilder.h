#pragma once

#include <QSharedPointer>
#include <QString>

class QObject;

namespace qel_core {
namespace network {

class ANetwork;

// Creates an empty network of one network type; the map manager keeps one builder per type.
class NetworkBuilder
{
public:
    virtual ~NetworkBuilder() = default;

    // The new network, owned by the returned pointer.
    virtual QSharedPointer<ANetwork> build(int id, const QString &name, int segment, QObject *parent) = 0;
};

} // namespace network
} // namespace qel_core
