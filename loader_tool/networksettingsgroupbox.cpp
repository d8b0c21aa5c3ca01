/*
 * Builds the TCP/IP form: three address fields in a form layout above a DHCP check box. The
 * address and the mask are prefilled from the settings file when a stored value parses. values()
 * reads the fields at call time, so nothing is checked earlier, and a field that does not parse
 * comes back as a null address. Both signal connections are queued, so each slot runs after the
 * edit or toggle that caused it has been handled.
 */
#include "loader_tool/networksettingsgroupbox.h"

#include "loader_tool/settingsfile.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString noGateway = QStringLiteral("0.0.0.0");

// A line edit showing the default as text and placeholder, or the stored address when it parses.
QLineEdit *addressEdit(const QString &objectName, const QString &defaultText, const QString &storedKey)
{
    auto *edit = new QLineEdit(defaultText);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(defaultText);
    if (!storedKey.isEmpty()) {
        const QString stored = readSetting(settingsFilePath(), storedKey);
        if (!QHostAddress(stored).isNull())
            edit->setText(stored);
    }
    return edit;
}

} // namespace

NetworkSettingsGroupBox::NetworkSettingsGroupBox(QWidget *parent)
    : QGroupBox(tr("Настройки параметров TCP/IP"), parent)
    , m_ip(addressEdit(
          QStringLiteral("ipLineEdit"), QStringLiteral("172.16.16.70"), QStringLiteral("ipsettings/ip")))
    , m_netmask(addressEdit(QStringLiteral("netmaskLineEdit"), QStringLiteral("255.255.0.0"),
          QStringLiteral("ipsettings/netmask")))
    , m_gateway(addressEdit(QStringLiteral("gatewayLineEdit"), noGateway, QString()))
    , m_dhcp(new QCheckBox(tr("Использовать DHCP для определения адреса")))
{
    m_dhcp->setObjectName(QStringLiteral("dhcpCheckBox"));
    auto *rows = new QFormLayout;
    // Fields keep their size hint instead of stretching with the group box.
    rows->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    rows->setFormAlignment(Qt::AlignRight | Qt::AlignTop);
    rows->addRow(tr("IP-адрес:"), m_ip);
    rows->addRow(tr("Маска:"), m_netmask);
    rows->addRow(tr("Шлюз:"), m_gateway);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addWidget(m_dhcp);

    connect(m_gateway, &QLineEdit::textChanged, this, &NetworkSettingsGroupBox::onGatewayLineEditChanged,
        Qt::QueuedConnection);
    connect(m_dhcp, &QCheckBox::toggled, this, &NetworkSettingsGroupBox::onDhcpCheckBoxToggled,
        Qt::QueuedConnection);
}

QHash<QString, QHostAddress> NetworkSettingsGroupBox::values() const
{
    // While DHCP is checked the address fields are not read at all, even when they hold valid
    // text.
    if (m_dhcp->isChecked())
        return {{QStringLiteral("dhcp"), QHostAddress()}};
    return {{QStringLiteral("ip"), QHostAddress(m_ip->text())},
        {QStringLiteral("netmask"), QHostAddress(m_netmask->text())},
        {QStringLiteral("gateway"), QHostAddress(m_gateway->text())}};
}

void NetworkSettingsGroupBox::onDhcpCheckBoxToggled(bool checked)
{
    // The box starts unchecked, so the fields start enabled without this slot having run.
    for (QLineEdit *edit : {m_ip, m_netmask, m_gateway})
        edit->setEnabled(!checked);
}

void NetworkSettingsGroupBox::onGatewayLineEditChanged(const QString &text)
{
    // Queued: the field may have been typed into since.
    if (!text.isEmpty() || !m_gateway->text().isEmpty())
        return;
    m_gateway->setText(noGateway);
    // Moving the cursor to 0 shows the restored text from its start.
    m_gateway->setCursorPosition(0);
}
