#pragma once

#include <QList>
#include <QString>

// One entry of the USB allow-list; a productId of -1 stands for any product of the vendor.
struct UsbDeviceId
{
    int vendorId = -1;
    int productId = -1;
};

inline bool operator==(const UsbDeviceId &a, const UsbDeviceId &b)
{
    return a.vendorId == b.vendorId && a.productId == b.productId;
}

// Station sets: a bitmap of 254 digits (position i stands for NP address i) or a list such as "1,5,17".
bool normalizeStationSet(const QString &text, QString &out);
bool parseStationSet(const QString &text, QList<quint8> &stations);
void stationsToBitmap(const QList<quint8> &stations, QString &out);

// USB allow-list text: "vendor:product" or "vendor" in hexadecimal, separated by ",".
void parseUsbIds(const QString &text, QList<UsbDeviceId> &ids);
void usbIdsToText(const QList<UsbDeviceId> &ids, QString &text);

int toIntOrDefault(const QString &text, int defaultValue, int base = 10);
double toDoubleOrDefault(const QString &text, double defaultValue);
