#include "commands/portprocessor.h"

#include "commands/settingsvalue.h"

namespace {

const SettingsValue kPort(QStringLiteral("port"), DEVICE_CONFIGURATION_BRANCH);
const quint16 kDefaultPort = 161;

} // namespace

PortProcessor::PortProcessor(ISettings* settings, QObject* parent)
    : CommandInterface(parent), m_settings(settings)
{
}

PortProcessor::~PortProcessor() = default;

quint16 PortProcessor::currentPort() const
{
    int stored = 0;
    return kPort.readInt(m_settings, stored) && stored > 0 ? quint16(stored & 0xFFFF) : kDefaultPort;
}

CommandResult PortProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = QVariant::fromValue(currentPort());
    return COMMAND_OK;
}

CommandResult PortProcessor::setx(const QVariant& value)
{
    bool ok = false;
    const int port = value.isNull() ? 0 : value.toInt(&ok);
    // The whole number is compared, before it is cut to 16 bits.
    if (!ok || port == int(currentPort()))
        return COMMAND_ERROR;
    // A port the file cannot hold would be lost at the restart the stop leads to: the agent goes on.
    if (!kPort.write(m_settings, QString::number(port & 0xFFFF)))
        return COMMAND_ERROR;
    notify();
    return COMMAND_OK;
}

bool PortProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand PortProcessor::type() const
{
    return PORT_COMMAND;
}
