#pragma once

#include "loader_tool/tkbaseprocessor.h"
#include "updater/updaterpacket.h"

#include <QHostAddress>

// Writes the device's TCP/IP settings, static or DHCP, with one NetworkSettingsUpdate request and
// logs the updater's answer. In search mode (no software task before it) the request goes out
// every second until the device answers; otherwise it is sent up to three times, 1 s apart.
class NetworkSetterProcessor : public TKBaseProcessor
{
    Q_OBJECT
public:
    enum Mode
    {
        Idle = 0,
        DhcpSent = 1,
        StaticSent = 2
    };

    int type() const override;
    QString name() const override;

    // The request data: address, gateway (big-endian) and mask prefix, then 1 for a reset.
    static QByteArray staticData(
        const QHostAddress &ip, const QHostAddress &netmask, const QHostAddress &gateway, bool resetSettings);
    // The number of left shifts that turn the mask into 0 (its leading ones for a contiguous mask).
    static int prefixLength(const QHostAddress &netmask);

public slots:
    void sendDhcpNetworkSettings(bool resetSettings, bool search);
    void sendNetworkSettings(const QHostAddress &ip, const QHostAddress &netmask, const QHostAddress &gateway,
        bool resetSettings, bool search);
    void onReceivedNpPacket(const NpPacket &packet, bool answered) override;
    void stopProcess() override;

private:
    void send(const QByteArray &data, Mode mode, bool search);
    void onAnswer(const UpdaterPacket &answer);

    int m_mode = Idle;
    bool m_search = false;
};
