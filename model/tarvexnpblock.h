#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include "model/ablock.h"
#include "model/reasontype.h"
#include "model/tarvexnpidentifier.h"

namespace np {
namespace network {

class TarvexNpDevice;

// One module of an NP station: its parameters by NP read header, the answers to the frames
// sent on its behalf, the acknowledgement of its pending writes, its alarm count and the
// list of its parameters whose autoupdate is on.
class TarvexNpBlock : public qel_core::network::ABlock
{
    Q_OBJECT
public:
    explicit TarvexNpBlock(QObject *parent = nullptr);
    ~TarvexNpBlock() override;

    int id() const override;
    int version() const override;
    int identifierField() const override;
    QString name() const override;
    bool avary() const override;
    QSharedPointer<qel_core::network::AParameter> parameterByName(const QString &name) const override;
    QList<QSharedPointer<qel_core::network::AParameter>> parameters() const override;

    QSharedPointer<TarvexNpIdentifier> identifier() const { return m_identifier; }
    void setIdentifier(const TarvexNpIdentifier &identifier);
    void addParameter(QSharedPointer<qel_core::network::AParameter> parameter);
    QList<QSharedPointer<qel_core::network::AParameter>> parametersForHeader(const QByteArray &header) const;
    QSharedPointer<qel_core::network::AParameter> findParameter(const QString &name) const;
    void addPendingWrite(const QByteArray &payload);
    QList<QByteArray> pendingWrites() const { return m_pendingWrites; }
    int alarmCount() const { return m_alarmCount; }
    // The device to which the block passes the state changes and answers of its parameters
    // (in place of connections from each parameter to the device).
    void setDevice(TarvexNpDevice *device);

    // The block hash of a module: MD5 of id and version as two big-endian 32-bit integers.
    static QByteArray hashOf(int moduleId, int version);

signals:
    void modified();

public:
    // Announces the change as the block's own.
    void onParameterModified() override;

public slots:
    // Counts alarms and keeps the autoupdate list, then passes the change to the device.
    void onParameterStateChanged(qel_core::network::ReasonType reason, const QVariant &value);
    // Takes the answer, then lets the device hear of it through its event queue.
    void onParameterResponsed(bool good) override;
    void onReceiveResponse(qel_core::transport_facade::TransportMessageSharedPointer message,
        qel_core::transport_facade::TransportMessageId id);

private:
    // The pending write that answer acknowledges (longest common prefix, at least one byte);
    // -1 when none shares its first byte.
    int acknowledgedWrite(const QByteArray &payload) const;
    void dispatch(const QByteArray &payload, bool decode);
    void takeParameterState(qel_core::network::AParameter *parameter, qel_core::network::ReasonType reason,
        const QVariant &value);

    QMultiHash<QByteArray, QSharedPointer<qel_core::network::AParameter>> m_headerTable;
    QHash<QString, QSharedPointer<qel_core::network::AParameter>> m_nameTable;
    QSharedPointer<TarvexNpIdentifier> m_identifier;
    QList<QByteArray> m_pendingWrites;
    int m_alarmCount = 0;
    QPointer<TarvexNpDevice> m_device;
};

} // namespace network
} // namespace np
