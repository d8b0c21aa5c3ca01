/*
 * Base of a network: name and segment behind a mutex, plus forwarding of client reports with the
 * network id appended. The constructor ignores its third argument.
 */
#include "model/anetwork.h"

namespace qel_core {
namespace network {

ANetwork::ANetwork(qint32 id, QString name, int, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_id(id)
{
    registerClientReasonType();
}

ANetwork::~ANetwork() = default;

QString ANetwork::name() const
{
    QMutexLocker lock(&m_mutex);
    return m_name;
}

QList<quint8> ANetwork::segment() const
{
    QMutexLocker lock(&m_mutex);
    return m_segment;
}

void ANetwork::setSegment(const QList<quint8> &segment)
{
    QMutexLocker lock(&m_mutex);
    m_segment = segment;
}

void ANetwork::setName(const QString &name)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_name == name)
            return;
        m_name = name;
    }
    // Renaming emits both signals only when the name actually changes.
    emit updated();
    emit networkModified();
}

void ANetwork::objectClientReport(ClientReasonType reason, QList<QVariant> values)
{
    // Read without the lock. The network id is appended after the caller's values.
    values.append(QVariant(int(m_id)));
    emit makeClientsReport(reason, values);
}

} // namespace network
} // namespace qel_core
