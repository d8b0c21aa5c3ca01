#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QVariant>

#include "model/clientreasontype.h"

namespace np {
namespace network {

// Link settings of one NP device. A QObject for its change signal, yet copied and
// assigned like a value (copies have no parent).
class NpDeviceInfo : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultTimeout = 4;
    static constexpr int defaultPolling = 200;
    static constexpr int defaultTries = 3;
    static constexpr int defaultExchangeMode = 1;

    explicit NpDeviceInfo(QObject *parent = nullptr);
    NpDeviceInfo(const NpDeviceInfo &other);
    NpDeviceInfo &operator=(const NpDeviceInfo &other);
    ~NpDeviceInfo() override;

    int timeout() const;
    int polling() const;
    int tries() const;
    int exchangeMode() const;
    quint8 networkAddress() const;

    void setTimeout(int seconds);
    void setPolling(int milliseconds);
    void setTries(int tries);
    void setExchangeMode(int mode);
    void setNetworkAddress(quint8 address);

signals:
    void networkAddressChanged(quint8 oldAddress, quint8 newAddress);
    // Declared for the model's change reports; the settings themselves never emit it.
    void makeClientsReport(qel_core::network::ClientReasonType reason, QList<QVariant> values);

private:
    int m_timeout = defaultTimeout;
    int m_polling = defaultPolling;
    int m_tries = defaultTries;
    int m_exchangeMode = defaultExchangeMode;
    quint8 m_networkAddress = 0;
};

} // namespace network
} // namespace np

Q_DECLARE_METATYPE(np::network::NpDeviceInfo)
