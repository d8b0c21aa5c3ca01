/*
 * Checks each of the four dot-separated parts and shifts its value into a 32-bit address.
 */
#include "foundation/ipv4address.h"

#include <QStringList>

bool parseIpv4Address(const QString& text, quint32* out)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 address = 0;
    for (const QString& part : parts) {
        // Rejects "", "1234" and "01"; a lone "0" passes.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.at(0) == QLatin1Char('0')))
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const int octet = part.toInt();
        if (octet > 255)
            return false;
        address = (address << 8) | quint32(octet);
    }
    if (out)
        *out = address;
    return true;
}
