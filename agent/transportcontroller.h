#pragma once

#include "foundation/icontroller.h"

#include <QPointer>
#include <QtGlobal>

class ComEnumerator;
class ComPortFactory;
class EthernetEnumerator;
class EthernetFactory;
class Ip2ComEnumerator;
class Ip2ComFactory;
class ISettings;
class NpTransport;
class UsbEnumerator;
class UsbFactory;

// Brings the link layer up and down: the USB, COM, ETHERNET and IP2COM port kinds in the port
// registry, and the NP transport (with its IP2COM server) in the transport facade's thread.
// Lives in the main thread; clear() is harmless whether or not init() ran.
class TransportController : public IController
{
public:
    static constexpr quint16 DEFAULT_IP2COM_SERVER_PORT = 1007;

    // The IP2COM server listens on ip2ComServerPort (the board's 1007; 0 picks a free port).
    explicit TransportController(ISettings *settings, quint16 ip2ComServerPort = DEFAULT_IP2COM_SERVER_PORT);
    ~TransportController() override;

    bool init() override;
    void clear() override;

private:
    ISettings *m_settings;
    quint16 m_ip2ComServerPort;
    ComEnumerator *m_comEnumerator = nullptr;
    ComPortFactory *m_comFactory = nullptr;
    EthernetEnumerator *m_ethernetEnumerator = nullptr;
    EthernetFactory *m_ethernetFactory = nullptr;
    UsbEnumerator *m_usbEnumerator = nullptr;
    UsbFactory *m_usbFactory = nullptr;
    Ip2ComEnumerator *m_ip2ComEnumerator = nullptr;
    Ip2ComFactory *m_ip2ComFactory = nullptr;
    // The transport handed to the facade; it lives in the facade's thread.
    QPointer<NpTransport> m_transport;
};
