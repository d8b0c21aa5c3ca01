#include "link/transport_facade/requestsender.h"

#include "foundation/logsystem.h"
#include "link/transport_facade/transportsystemfacade.h"

namespace qel_core {
namespace transport_facade {

RequestSender::RequestSender(QObject *parent)
    : QObject(parent)
{
}

RequestSender::~RequestSender() = default;

TransportMessageId RequestSender::sendRequest(QPointer<TransportSystemFacade> facade,
                                              TransportMessageSharedPointer message)
{
    const QString who = QStringLiteral("RequestSender::sendRequest");
    if (facade.isNull())
        LogSystem::instance()->error(who, QStringLiteral("SOS facade is null"));
    if (message.isNull())
        LogSystem::instance()->error(who, QStringLiteral("SOS message is null"));
    if (facade.isNull() || message.isNull())
        return failedMessageId;
    return facade->submitRequest(message, RequestSenderPointer(this));
}

} // namespace transport_facade
} // namespace qel_core
