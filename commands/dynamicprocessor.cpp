#include "commands/dynamicprocessor.h"

#include "foundation/logsystem.h"
#include "model/npnetwork.h"

DynamicProcessor::DynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network, QObject* parent)
    : ProcessorNetwork(network, parent)
{
}

DynamicProcessor::~DynamicProcessor() = default;

CommandResult DynamicProcessor::setx(const QVariant& value)
{
    Q_UNUSED(value)
    finish(COMMAND_ERROR);
    return COMMAND_ERROR;
}

bool DynamicProcessor::isBlocking() const
{
    return false;
}

bool DynamicProcessor::progress(quint8& percent)
{
    Q_UNUSED(percent)
    return true;
}

QString DynamicProcessor::source(const char* method) const
{
    return QString::fromLatin1(metaObject()->className()) + QStringLiteral("::") + QString::fromLatin1(method);
}

QSharedPointer<np::network::NpNetwork> DynamicProcessor::npNetwork() const
{
    return m_network.objectCast<np::network::NpNetwork>();
}

CommandResult DynamicProcessor::refuse(const QString& who, const QString& text)
{
    LogSystem::instance()->error(who, text);
    return COMMAND_ERROR;
}
