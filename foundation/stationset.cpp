/*
 * Converts between settings text and lists: a station set as a 254-digit bitmap or a comma list,
 * USB vendor:product ids in hexadecimal, and numbers with a fallback. The parse functions append
 * to the list passed in rather than clearing it.
 */
#include "foundation/stationset.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

const int stationCount = 254;

bool isBitmap(const QString &text)
{
    // Exactly 254 ASCII digits with nothing before or after; any other text is read as a list.
    static const QRegularExpression bitmap(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{254}")));
    return bitmap.match(text).hasMatch();
}

} // namespace

bool normalizeStationSet(const QString &text, QString &out)
{
    // A bitmap is already normal, and out is left untouched.
    if (isBitmap(text))
        return true;
    QStringList accepted;
    bool lastIsNumber = false;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const int number = part.toInt(&lastIsNumber, 10);
        if (lastIsNumber && number >= 1 && number <= stationCount)
            accepted << QString::number(number);
    }
    // Success follows only the last comma part: "3,x,7" gives "3,7" and true, while "3,7,x" gives
    // false and leaves out unchanged. The range check does not count, so "300" yields an empty out
    // and true.
    if (lastIsNumber)
        out = accepted.join(QLatin1Char(','));
    return lastIsNumber;
}

bool parseStationSet(const QString &text, QList<quint8> &stations)
{
    bool ok = false;
    if (isBitmap(text)) {
        for (int i = 1; i <= stationCount; ++i) {
            const int digit = text.mid(i - 1, 1).toInt(&ok, 10);
            if (!ok)
                break;
            // Any nonzero digit at position i marks station i; stations already in the list are
            // not added twice.
            if (digit > 0 && !stations.contains(quint8(i)))
                stations.append(quint8(i));
        }
        return ok;
    }
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const int number = part.toInt(&ok, 10);
        if (ok && number >= 1 && number <= stationCount && !stations.contains(quint8(number)))
            stations.append(quint8(number));
    }
    // As in normalizeStationSet, the result reflects only the last part, so "5,5,300" adds 5 once
    // and returns true.
    return ok;
}

void stationsToBitmap(const QList<quint8> &stations, QString &out)
{
    out.clear();
    QList<quint8> sorted;
    for (const quint8 station : stations) {
        // Only addresses 1 to 254 have a position; 0 would otherwise mark station 1.
        if (station >= 1 && station <= stationCount && !sorted.contains(station))
            sorted.append(station);
    }
    std::sort(sorted.begin(), sorted.end());
    for (const quint8 station : qAsConst(sorted)) {
        // Sorted stations make each '1' land at index station-1: [3,1] gives "1", then a zero and
        // a '1' for "101", then 251 zeros.
        if (out.size() < station - 1)
            out += QString(station - 1 - out.size(), QLatin1Char('0'));
        out += QLatin1Char('1');
    }
    if (out.size() > stationCount)
        out.truncate(stationCount);
    else
        out += QString(stationCount - out.size(), QLatin1Char('0'));
}

void parseUsbIds(const QString &text, QList<UsbDeviceId> &ids)
{
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const QStringList pieces = part.split(QLatin1Char(':'));
        bool ok = false;
        UsbDeviceId id;
        // A part whose vendor is not hexadecimal is skipped, a missing or bad product gives -1,
        // and pieces after the second are ignored.
        id.vendorId = pieces.at(0).trimmed().toInt(&ok, 16);
        if (!ok)
            continue;
        if (pieces.size() > 1) {
            id.productId = pieces.at(1).trimmed().toInt(&ok, 16);
            if (!ok)
                id.productId = -1;
        }
        ids.append(id);
    }
}

void usbIdsToText(const QList<UsbDeviceId> &ids, QString &text)
{
    for (const UsbDeviceId &id : ids) {
        if (id.vendorId < 0)
            continue;
        if (!text.isEmpty())
            text += QLatin1Char(',');
        // Lower-case hex. A negative product writes the vendor alone, so {0x1a2b,-1},{0x10,0x20}
        // appended to empty text gives "1a2b,10:20".
        text += QString::number(id.vendorId, 16);
        if (id.productId >= 0)
            text += QLatin1Char(':') + QString::number(id.productId, 16);
    }
}

int toIntOrDefault(const QString &text, int defaultValue, int base)
{
    // Empty and unparsable text both fall back to defaultValue.
    if (text.isEmpty())
        return defaultValue;
    bool ok = false;
    const int value = text.toInt(&ok, base);
    return ok ? value : defaultValue;
}

double toDoubleOrDefault(const QString &text, double defaultValue)
{
    if (text.isEmpty())
        return defaultValue;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : defaultValue;
}
