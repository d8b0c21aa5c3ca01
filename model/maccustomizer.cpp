/*
 * Converts MAC addresses between six stored bytes and colon-separated hexadecimal text, reversing
 * the byte order in both directions.
 */
#include "model/maccustomizer.h"

#include <QRegularExpression>
#include <QStringList>

namespace qel_core {
namespace network {

bool MacCustomizer::isValid(const QVariant& value)
{
    const QString text = value.toString();
    // The text must be exactly 17 characters, e.g. "00:1a:2b:3c:4d:5e", and ':' and '-' may be
    // mixed.
    if (text.size() != 17)
        return false;
    static const QRegularExpression separators(QStringLiteral("[:-]"));
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    if (parts.size() != 6)
        return false;
    // Each pair as fromDisplay reads it: two characters that convert as a hexadecimal number.
    for (const QString& part : parts) {
        bool ok = false;
        const int b = part.toInt(&ok, 16);
        if (part.size() != 2 || !ok || b >= 256)
            return false;
    }
    return true;
}

QString MacCustomizer::toDisplay(const QVariant& value)
{
    if (!value.isValid())
        return QString();
    const QByteArray bytes = value.toByteArray();
    if (bytes.size() != 6)
        return QString();
    QStringList parts;
    for (int i = 5; i >= 0; --i)
        parts << QString::number(quint8(bytes.at(i)), 16);
    return parts.join(QLatin1Char(':'));
}

QVariant MacCustomizer::fromDisplay(const QVariant& value)
{
    QString text = value.toString();
    text.remove(QLatin1Char(':'));
    text.remove(QLatin1Char('-'));
    // Any other length gives six NUL characters rather than an invalid value.
    if (text.size() != 12)
        return QVariant(QString(6, QChar(0)));
    QByteArray bytes;
    // Pairs are read from the end, so "01:02:03:04:05:06" gives bytes 06 05 04 03 02 01; a pair
    // that is not hexadecimal becomes 0.
    for (int pos = 10; pos >= 0; pos -= 2)
        bytes.append(char(text.mid(pos, 2).toInt(nullptr, 16) & 0xFF));
    // The stored text ends at the first zero byte.
    return QVariant(QString::fromLatin1(bytes.constData()));
}

} // namespace network
} // namespace qel_core
