#include "link/transport_facade/requestsender.h"

#include "foundation/logsystem.h"
#include "link/transport_facade/transportsystemfacade.h"

#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QSet>

namespace qel_core {
namespace transport_facade {

namespace {

// Senders that are not being destroyed. A sender leaves it first thing in its destructor, while
// its QObject is still whole, and waits there for an answer that is being delivered to it.
// Recursive: a slot connected directly may end a sender in the delivering thread.
struct LiveSenders
{
    QRecursiveMutex mutex;
    QSet<const RequestSender *> senders;
};

LiveSenders &liveSenders()
{
    static LiveSenders live;
    return live;
}

} // namespace

RequestSender::RequestSender(QObject *parent)
    : QObject(parent)
{
    LiveSenders &live = liveSenders();
    QMutexLocker locker(&live.mutex);
    live.senders.insert(this);
}

RequestSender::~RequestSender()
{
    LiveSenders &live = liveSenders();
    QMutexLocker locker(&live.mutex);
    live.senders.remove(this);
}

bool RequestSender::deliver(const RequestSenderPointer &sender, TransportMessageSharedPointer message,
                            TransportMessageId id)
{
    LiveSenders &live = liveSenders();
    QMutexLocker locker(&live.mutex);
    // The guard is read once: it turns null when the object's QObject part goes, after it left
    // the set; an object made since at the same address has a guard of its own.
    RequestSender *const target = sender.data();
    if (!target || !live.senders.contains(target))
        return false;
    emit target->receiveResponseSignal(message, id);
    return true;
}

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
