/*
 * Routes messages on the worker thread "thread_TSF". submitRequest, callable from any thread,
 * takes an id and emits requestRecieved, which start() connects to sendRequest. sendRequest
 * records a PendingRequest and hands the message to the transport of its type. The transport's
 * sendResponse comes back to processResponse, which delivers the answer to the recorded sender or
 * to the type's trap or error handler. m_mutex guards the transport and handler tables, while
 * m_pendingRequests is used in the facade's thread.
 */
#include "link/transport_facade/transportsystemfacade.h"

#include <QAtomicPointer>
#include <QDateTime>

namespace qel_core {
namespace transport_facade {

namespace {
// Read without the lock on the fast path of instance(); written only under facadeInstanceMutex.
QAtomicPointer<TransportSystemFacade> facadeInstance;
QMutex facadeInstanceMutex;
} // namespace

TransportSystemFacade::TransportSystemFacade()
    : QObject(nullptr)
{
    // Queued signals can carry these argument types only once they are registered, under both the
    // short and the qualified spelling used in the signatures.
    registerTransportMessageMetaTypes();
    qRegisterMetaType<RequestSenderPointer>("RequestSenderPointer");
    qRegisterMetaType<RequestSenderPointer>("qel_core::transport_facade::RequestSenderPointer");

    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("thread_TSF"));
    connect(m_thread.data(), &QThread::finished, m_thread.data(), &QObject::deleteLater);
    // From here on, every queued slot of the facade runs in m_thread.
    moveToThread(m_thread);
}

TransportSystemFacade::~TransportSystemFacade()
{
    // A thread cannot wait for itself, so the quit, wait and delete are skipped when the
    // destructor runs in the facade's own thread.
    if (m_thread && m_thread != QThread::currentThread()) {
        m_thread->quit();
        m_thread->wait();
        delete m_thread.data();
    }
}

TransportSystemFacade *TransportSystemFacade::instance()
{
    TransportSystemFacade *facade = facadeInstance.loadAcquire();
    if (facade)
        return facade;
    // The second check under the lock makes two racing first callers create only one facade.
    QMutexLocker locker(&facadeInstanceMutex);
    facade = facadeInstance.loadAcquire();
    if (!facade) {
        facade = new TransportSystemFacade();
        facadeInstance.storeRelease(facade);
    }
    return facade;
}

void TransportSystemFacade::releaseInstance()
{
    TransportSystemFacade *facade = nullptr;
    {
        QMutexLocker locker(&facadeInstanceMutex);
        // The pointer is taken out under the lock, so a second concurrent call sees null and
        // returns; stopping and deleting happen outside the lock.
        facade = facadeInstance.fetchAndStoreOrdered(nullptr);
    }
    if (!facade)
        return;
    facade->stop();
    delete facade;
}

bool TransportSystemFacade::start()
{
    // The connections are made once per start. stop() clears the list, so a later start() connects
    // again instead of doubling the connections.
    if (m_startConnections.isEmpty()) {
        m_startConnections << connect(this, &TransportSystemFacade::requestRecieved, this,
                                      &TransportSystemFacade::sendRequest, Qt::QueuedConnection);
        m_startConnections << connect(this, &TransportSystemFacade::responseRecieved, this,
                                      &TransportSystemFacade::processResponse, Qt::QueuedConnection);
    }
    if (m_thread && !m_thread->isRunning())
        m_thread->start(QThread::InheritPriority);
    return true;
}

void TransportSystemFacade::registerTransport(QPointer<Transport> transport)
{
    if (transport.isNull())
        return;
    // Moved even when its type is taken; must run in the thread the transport lives in.
    transport->moveToThread(m_thread);
    const QString type = transport->transportType();
    {
        QMutexLocker locker(&m_mutex);
        // A duplicate type keeps the first transport, and the second one gets no connections,
        // although it was already moved.
        if (m_transports.contains(type))
            return;
        m_transports.insert(type, transport);
        m_trapHandlers.insert(type, transport->trapHandler());
        m_errorHandlers.insert(type, transport->errorHandler());
    }
    // Answers are queued into the facade's thread, where m_pendingRequests lives; traffic is
    // forwarded signal to signal.
    connect(transport.data(), &Transport::sendResponse, this,
            &TransportSystemFacade::processResponse, Qt::QueuedConnection);
    connect(transport.data(), &Transport::traffic, this, &TransportSystemFacade::traffic);
}

// Returns true only when all three tables held the type. It neither disconnects nor deletes the
// transport and leaves its pending requests in place.
bool TransportSystemFacade::removeTransport(const QString &type)
{
    QMutexLocker locker(&m_mutex);
    if (m_transports.remove(type) == 0)
        return false;
    if (m_trapHandlers.remove(type) == 0)
        return false;
    return m_errorHandlers.remove(type) != 0;
}

bool TransportSystemFacade::hasTransport(const QString &type) const
{
    QMutexLocker locker(&m_mutex);
    // An unknown type gives a null QPointer, and so does a registered transport that has since
    // been destroyed.
    return !m_transports.value(type).isNull();
}

bool TransportSystemFacade::stop()
{
    // New requests stop being dispatched first; the transports are then collected under the lock
    // and scheduled for deletion outside it.
    for (const QMetaObject::Connection &connection : qAsConst(m_startConnections))
        disconnect(connection);
    m_startConnections.clear();

    QList<QPointer<Transport>> transports;
    {
        QMutexLocker locker(&m_mutex);
        m_trapHandlers.clear();
        m_errorHandlers.clear();
        transports = m_transports.values();
        m_transports.clear();
    }
    for (const QPointer<Transport> &transport : qAsConst(transports)) {
        if (transport)
            transport->deleteLater();
    }
    if (m_thread && m_thread->isRunning())
        m_thread->quit();
    return true;
}

TransportMessageId TransportSystemFacade::submitRequest(TransportMessageSharedPointer message,
                                                        RequestSenderPointer sender)
{
    // The id is taken before emitting, so the caller and the queued request carry the same value,
    // for example 1 for the first request of the run. Before start() no slot is connected, and the
    // request is dropped while its id is still returned.
    const TransportMessageId id = nextTransportMessageId();
    emit requestRecieved(message, id, sender);
    return id;
}

QPointer<TransportOtherEventHandler> TransportSystemFacade::trapHandler(const QString &type) const
{
    QMutexLocker locker(&m_mutex);
    return m_trapHandlers.value(type);
}

QPointer<TransportOtherEventHandler> TransportSystemFacade::errorHandler(const QString &type) const
{
    QMutexLocker locker(&m_mutex);
    return m_errorHandlers.value(type);
}

int TransportSystemFacade::pendingRequestCount() const
{
    // The table belongs to "thread_TSF"; other threads ask there while it runs.
    QThread *own = thread();
    // A blocking queued call issued from the facade's own thread, or to a thread with no running
    // loop, would never return, so in those cases the size is read directly.
    if (!own || own == QThread::currentThread() || !own->isRunning())
        return m_pendingRequests.size();
    int count = 0;
    QMetaObject::invokeMethod(
        const_cast<TransportSystemFacade *>(this), [this, &count] { count = m_pendingRequests.size(); },
        Qt::BlockingQueuedConnection);
    return count;
}

QThread *TransportSystemFacade::workerThread() const
{
    return m_thread;
}

void TransportSystemFacade::sendRequest(TransportMessageSharedPointer message, TransportMessageId id,
                                        RequestSenderPointer sender)
{
    QPointer<Transport> transport;
    if (message) {
        QMutexLocker locker(&m_mutex);
        transport = m_transports.value(message->transportType());
    }
    // A request that by design gets no answer would otherwise stay recorded for the whole run.
    if (transport && !transport->expectsAnswer(message)) {
        emit transport->messageRecieved(message, id);
        return;
    }
    // Recorded before the transport gets the message, so the answer arriving at processResponse
    // finds it. With no transport of that type, the record stays until a response with this id is
    // processed.
    m_pendingRequests.insert(id, PendingRequest{QDateTime::currentDateTime(), sender, message});
    if (transport)
        emit transport->messageRecieved(message, id);
}

void TransportSystemFacade::processResponse(TransportMessageSharedPointer message, TransportMessageId id)
{
    // A null message only clears the record for its id.
    if (!message) {
        m_pendingRequests.remove(id);
        return;
    }
    const auto pending = m_pendingRequests.constFind(id);
    // Only an exchange answer to a recorded id goes to the sender. The record is removed first,
    // and if the sender is gone, deliver drops the answer.
    if (pending != m_pendingRequests.constEnd() && message->type() == ExchangeMessageType) {
        const RequestSenderPointer sender = pending->sender;
        m_pendingRequests.remove(id);
        RequestSender::deliver(sender, message, id);
        return;
    }
    // Any other message also clears its id's record. An id of 0 was never issued, so removing it
    // changes nothing.
    m_pendingRequests.remove(id);

    const QString type = message->transportType();
    QPointer<TransportOtherEventHandler> handler;
    bool known = false;
    {
        QMutexLocker locker(&m_mutex);
        // An error message whose type has no error handler falls through to the trap handler; a
        // message of an unregistered type is dropped.
        if (message->type() == ErrorMessageType && m_errorHandlers.contains(type)) {
            handler = m_errorHandlers.value(type);
            known = true;
        } else if (m_trapHandlers.contains(type)) {
            handler = m_trapHandlers.value(type);
            known = true;
        }
    }
    // The handlers belong to the transports, which live in this thread.
    if (known)
        RequestSender::deliver(RequestSenderPointer(handler.data()), message, id);
}

QList<QPointer<Transport>> TransportSystemFacade::registeredTransports() const
{
    QMutexLocker locker(&m_mutex);
    // A snapshot, so callers iterate over the transports without holding m_mutex.
    return m_transports.values();
}

void TransportSystemFacade::activateMonitoring(bool on)
{
    // Turning monitoring off drops every transport's filters. Filters are added only while
    // monitoring is active, while removal always passes through.
    if (!on) {
        for (const QPointer<Transport> &transport : registeredTransports()) {
            if (transport)
                transport->dropMonitoringFilters();
        }
    }
    m_monitoringActive = on;
}

void TransportSystemFacade::addMonitoringFilters(QStringList filters, QString portName)
{
    if (!m_monitoringActive)
        return;
    for (const QPointer<Transport> &transport : registeredTransports()) {
        if (transport)
            transport->addMonitoringFilters(filters, portName);
    }
}

void TransportSystemFacade::addMonitoringFilters(QStringList filters)
{
    // An empty port name is passed on to the transports.
    addMonitoringFilters(filters, QString());
}

void TransportSystemFacade::removeMonitoringFilters(QStringList filters, QString portName)
{
    for (const QPointer<Transport> &transport : registeredTransports()) {
        if (transport)
            transport->removeMonitoringFilters(filters, portName);
    }
}

void TransportSystemFacade::removeMonitoringFilters(QStringList filters)
{
    removeMonitoringFilters(filters, QString());
}

} // namespace transport_facade
} // namespace qel_core
