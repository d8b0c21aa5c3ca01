#pragma once

#include <QtGlobal>

// What the program keeps about one USB device; cleared to zeros before each use.
struct UsbDeviceInfo
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint8 interfaceCount = 0; // of configuration 0
    quint8 manufacturerIndex = 0;
    quint8 productIndex = 0;
    quint8 serialNumberIndex = 0; // string indexes: 0 = no string
    quint8 inEndpoint = 0;
    quint8 outEndpoint = 0; // 0 = none found
    qint16 maxPacketSize = 0;

    void clear() { *this = UsbDeviceInfo(); }
};
