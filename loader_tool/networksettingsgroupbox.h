#pragma once

#include <QGroupBox>
#include <QHash>
#include <QHostAddress>

class QCheckBox;
class QLineEdit;

// The device's TCP/IP settings: address, mask and gateway, or DHCP. The address and the mask start
// from the last run's ("ipsettings/ip", "ipsettings/netmask") when those parse; the gateway
// always starts at "0.0.0.0" and returns to it when cleared.
class NetworkSettingsGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit NetworkSettingsGroupBox(QWidget *parent = nullptr);

    // With DHCP the one key "dhcp" (a null address); otherwise "ip", "netmask" and "gateway",
    // each parsed from its field (null when the text is not an address).
    QHash<QString, QHostAddress> values() const;

public slots:
    void onDhcpCheckBoxToggled(bool checked);
    void onGatewayLineEditChanged(const QString &text);

private:
    QLineEdit *m_ip;
    QLineEdit *m_netmask;
    QLineEdit *m_gateway;
    QCheckBox *m_dhcp;
};
