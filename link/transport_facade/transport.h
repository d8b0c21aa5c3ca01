#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "link/transport_facade/transportmessage.h"
#include "link/transport_facade/transportothereventhandler.h"

namespace qel_core {
namespace transport_facade {

// Base of every transport registered with the facade under its transport type.
class Transport : public QObject
{
    Q_OBJECT
public:
    explicit Transport(QObject *parent = nullptr);
    ~Transport() override;

    virtual QString transportType() const = 0;
    virtual void dropMonitoringFilters() = 0;
    virtual void addMonitoringFilters(const QStringList &filters, const QString &portName) = 0;
    virtual void removeMonitoringFilters(const QStringList &filters, const QString &portName) = 0;

    // Whether the facade is to keep a pending record for this request. A transport returns
    // false for requests that by design are never answered (for the NP transport: a clear
    // request, command 100), so no record is left behind. Called in "thread_TSF".
    virtual bool expectsAnswer(const TransportMessageSharedPointer &message) const;

    QPointer<TransportOtherEventHandler> trapHandler() const;
    QPointer<TransportOtherEventHandler> errorHandler() const;

public slots:
    virtual void processMessageTemplate(qel_core::transport_facade::TransportMessageSharedPointer message,
                                        qel_core::transport_facade::TransportMessageId id) = 0;

signals:
    void messageRecieved(qel_core::transport_facade::TransportMessageSharedPointer message,
                         qel_core::transport_facade::TransportMessageId id);
    void sendResponse(qel_core::transport_facade::TransportMessageSharedPointer message,
                      qel_core::transport_facade::TransportMessageId id);
    void traffic(qint64 gapMs, bool sent, QString address, QString text, QByteArray data,
                 QString portName);

private:
    QPointer<TransportOtherEventHandler> m_trapHandler;
    QPointer<TransportOtherEventHandler> m_errorHandler;
};

} // namespace transport_facade
} // namespace qel_core
