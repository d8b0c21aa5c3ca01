#include "agent/transportcontroller.h"

#include "link/np/nptransport.h"
#include "link/ports/comenumerator.h"
#include "link/ports/comportfactory.h"
#include "link/ports/ethernetenumerator.h"
#include "link/ports/ethernetfactory.h"
#include "link/ports/ip2comenumerator.h"
#include "link/ports/ip2comfactory.h"
#include "link/ports/serialportenumerator.h"
#include "link/ports/serialportunit.h"
#include "link/ports/usbenumerator.h"
#include "link/ports/usbfactory.h"
#include "link/transport_facade/transportsystemfacade.h"

#include <QCoreApplication>
#include <QDebug>

using qel_core::transport_facade::TransportSystemFacade;

namespace {

// Gives the enumerator its factory and makes both known to the registry under the kind.
template <typename Enumerator, typename Factory>
void registerKind(const char *console, const QString &kind, Enumerator *enumerator, Factory *factory)
{
    qDebug().noquote() << console;
    enumerator->setFactory(factory);
    SerialPortEnumerator *registry = SerialPortEnumerator::instance();
    registry->addEnumerator(enumerator);
    registry->addFactory(kind, factory);
}

template <typename Object> void releaseLater(Object *&object)
{
    if (!object)
        return;
    object->deleteLater();
    object = nullptr;
}

} // namespace

TransportController::TransportController(ISettings *settings, quint16 ip2ComServerPort)
    : m_settings(settings)
    , m_ip2ComServerPort(ip2ComServerPort)
{ }

TransportController::~TransportController() = default;

bool TransportController::init()
{
    m_usbEnumerator = new UsbEnumerator(m_settings);
    m_usbFactory = new UsbFactory;
    registerKind("Init USB...", QStringLiteral("USB"), m_usbEnumerator, m_usbFactory);
    m_comEnumerator = new ComEnumerator;
    m_comFactory = new ComPortFactory;
    registerKind("Init COM...", QStringLiteral("COM"), m_comEnumerator, m_comFactory);
    m_ethernetEnumerator = new EthernetEnumerator;
    m_ethernetFactory = new EthernetFactory;
    registerKind("Init ETHERNET...", QStringLiteral("ETHERNET"), m_ethernetEnumerator, m_ethernetFactory);
    m_ip2ComEnumerator = new Ip2ComEnumerator;
    m_ip2ComFactory = new Ip2ComFactory;
    registerKind("Init IP2COM...", QStringLiteral("IP2COM"), m_ip2ComEnumerator, m_ip2ComFactory);

    qDebug().noquote() << "Init transport...";
    auto *transport = new NpTransport(1);
    m_transport = transport;
    transport->setIp2ComServerPort(m_ip2ComServerPort);
    transport->startTransport();
    transport->setPortEnumerator(SerialPortEnumerator::instance());
    TransportSystemFacade *facade = TransportSystemFacade::instance();
    facade->start();
    facade->registerTransport(transport);
    return true;
}

void TransportController::clear()
{
    TransportSystemFacade *facade = TransportSystemFacade::instance();
    facade->removeTransport(NpTransport::transportTypeName);
    // Taken out of the facade, the transport would outlive it with its ports' threads: it ends in
    // the facade's thread, before that thread is asked to quit.
    if (m_transport)
        m_transport->deleteLater();
    facade->stop();
    TransportSystemFacade::releaseInstance();
    SerialPortEnumerator::deleteInstance();
    releaseLater(m_usbEnumerator);
    releaseLater(m_usbFactory);
    releaseLater(m_comEnumerator);
    releaseLater(m_comFactory);
    releaseLater(m_ethernetEnumerator);
    releaseLater(m_ethernetFactory);
    releaseLater(m_ip2ComEnumerator);
    releaseLater(m_ip2ComFactory);
    // The registry releases its units as it goes; every port's thread ends with its unit, before the
    // program's exit reaches what they use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SerialPortUnit::waitForWorkerThreads();
}
