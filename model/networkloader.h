#pragma once

#include <QDomDocument>
#include <QDomNode>
#include <QSharedPointer>
#include <QStringList>

namespace qel_core {
namespace network {

class ANetwork;
class NetworkBuilder;

// Turns the stored description of one network type into a live network and back; the map
// manager keeps one loader per type. The format version travels in the tags as
// "saver::" followed by the version.
class NetworkLoader
{
public:
    virtual ~NetworkLoader() = default;

    // A new network built with the builder from a stored element; null when nothing was built.
    virtual QSharedPointer<ANetwork> loadNetwork(
        QSharedPointer<NetworkBuilder> builder, const QDomNode &node, const QStringList &tags)
        = 0;
    // Appends the network's element, created in the document, to the parent.
    virtual void save(
        QSharedPointer<ANetwork> network, QSharedPointer<QDomDocument> document, QDomNode parent)
        = 0;
};

} // namespace network
} // namespace qel_core
