#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include "link/transport_facade/pendingrequest.h"
#include "link/transport_facade/requestsender.h"
#include "link/transport_facade/transport.h"
#include "link/transport_facade/transportmessage.h"
#include "link/transport_facade/transportothereventhandler.h"

namespace qel_core {
namespace transport_facade {

// Routes requests to the transport of their type and answers back to their senders.
// Lives in its own thread "thread_TSF". The process normally uses instance(); tests may
// construct their own facades.
class TransportSystemFacade : public QObject
{
    Q_OBJECT
public:
    TransportSystemFacade();
    ~TransportSystemFacade() override;

    static TransportSystemFacade *instance();
    // Stops and deletes the process-wide facade; the next instance() creates a new one.
    static void releaseInstance();

    bool start();
    void registerTransport(QPointer<Transport> transport);
    bool removeTransport(const QString &type);
    bool stop();
    // Whether a transport of that type is registered (requests of another type get no answer).
    bool hasTransport(const QString &type) const;

    TransportMessageId submitRequest(TransportMessageSharedPointer message, RequestSenderPointer sender);

    QPointer<TransportOtherEventHandler> trapHandler(const QString &type) const;
    QPointer<TransportOtherEventHandler> errorHandler(const QString &type) const;

    // Requests in flight, read in "thread_TSF" (a caller in another thread waits for it there;
    // do not call while the facade is being stopped).
    Q_INVOKABLE int pendingRequestCount() const;
    QThread *workerThread() const;

signals:
    void requestRecieved(qel_core::transport_facade::TransportMessageSharedPointer message,
                         qel_core::transport_facade::TransportMessageId id,
                         qel_core::transport_facade::RequestSenderPointer sender);
    void responseRecieved(qel_core::transport_facade::TransportMessageSharedPointer message,
                          qel_core::transport_facade::TransportMessageId id);
    void traffic(qint64 gapMs, bool sent, QString address, QString text, QByteArray data,
                 QString portName);

public slots:
    void sendRequest(qel_core::transport_facade::TransportMessageSharedPointer message,
                     qel_core::transport_facade::TransportMessageId id,
                     qel_core::transport_facade::RequestSenderPointer sender);
    void processResponse(qel_core::transport_facade::TransportMessageSharedPointer message,
                         qel_core::transport_facade::TransportMessageId id);
    void activateMonitoring(bool on);
    void addMonitoringFilters(QStringList filters, QString portName);
    void addMonitoringFilters(QStringList filters);
    void removeMonitoringFilters(QStringList filters, QString portName);
    void removeMonitoringFilters(QStringList filters);

private:
    QList<QPointer<Transport>> registeredTransports() const;

    QHash<TransportMessageId, PendingRequest> m_pendingRequests;
    QHash<QString, QPointer<Transport>> m_transports;
    mutable QMutex m_mutex;
    QHash<QString, QPointer<TransportOtherEventHandler>> m_trapHandlers;
    QHash<QString, QPointer<TransportOtherEventHandler>> m_errorHandlers;
    QPointer<QThread> m_thread;
    bool m_monitoringActive = false;
    QList<QMetaObject::Connection> m_startConnections;
};

} // namespace transport_facade
} // namespace qel_core
