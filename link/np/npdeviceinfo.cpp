/*
 * Holds one device's link settings behind plain getters and setters. Only the network address
 * reports changes, through networkAddressChanged. Copying and assignment both carry the five
 * settings over but not the parent.
 */
#include "link/np/npdeviceinfo.h"

namespace np {
namespace network {

NpDeviceInfo::NpDeviceInfo(QObject *parent)
    : QObject(parent)
{
}

// The copy takes the address directly, so it emits no signal.
NpDeviceInfo::NpDeviceInfo(const NpDeviceInfo &other)
    : QObject(nullptr),
      m_timeout(other.m_timeout),
      m_polling(other.m_polling),
      m_tries(other.m_tries),
      m_exchangeMode(other.m_exchangeMode),
      m_networkAddress(other.m_networkAddress)
{
}

NpDeviceInfo &NpDeviceInfo::operator=(const NpDeviceInfo &other)
{
    if (this == &other)
        return *this;
    m_timeout = other.m_timeout;
    m_polling = other.m_polling;
    m_tries = other.m_tries;
    m_exchangeMode = other.m_exchangeMode;
    // Assignment goes through the setter, so listeners of this object hear of an address change.
    setNetworkAddress(other.m_networkAddress);
    return *this;
}

NpDeviceInfo::~NpDeviceInfo() = default;

int NpDeviceInfo::timeout() const
{
    return m_timeout;
}

int NpDeviceInfo::polling() const
{
    return m_polling;
}

int NpDeviceInfo::tries() const
{
    return m_tries;
}

int NpDeviceInfo::exchangeMode() const
{
    return m_exchangeMode;
}

quint8 NpDeviceInfo::networkAddress() const
{
    return m_networkAddress;
}

void NpDeviceInfo::setTimeout(int seconds)
{
    m_timeout = seconds;
}

void NpDeviceInfo::setPolling(int milliseconds)
{
    m_polling = milliseconds;
}

void NpDeviceInfo::setTries(int tries)
{
    m_tries = tries;
}

void NpDeviceInfo::setExchangeMode(int mode)
{
    m_exchangeMode = mode;
}

void NpDeviceInfo::setNetworkAddress(quint8 address)
{
    // A first address is announced once stored; a later change is announced before it is stored.
    if (m_networkAddress == 0) {
        // While no address is set (0), every call emits, even one that stores 0 again, which emits
        // (0, 0).
        m_networkAddress = address;
        emit networkAddressChanged(0, address);
        return;
    }
    if (m_networkAddress != address) {
        emit networkAddressChanged(m_networkAddress, address);
        m_networkAddress = address;
    }
}

} // namespace network
} // namespace np
