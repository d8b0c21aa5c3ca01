/*
 * Turns raw NP parameter values into scaled numbers and display text, using the dynamic properties
 * "subtractor" and "multiplyer" read from the parameter object. It also builds bit masks and
 * default decimal counts for formats. All functions are static and keep no state.
 */
#include "model/npscaling.h"

#include "model/codec/basicdatatype.h"

namespace np {
namespace network {

namespace {

double applyScaling(const QObject* parameter, double x)
{
    // Each property applies only when set, so an unset one leaves x as is; e.g. raw 120 with
    // subtractor 20 and multiplyer 0.5 gives (120-20)*0.5 = 50.
    const QVariant subtractor = parameter->property("subtractor");
    const QVariant multiplyer = parameter->property("multiplyer");
    if (subtractor.isValid())
        x -= subtractor.toDouble();
    if (multiplyer.isValid())
        x *= multiplyer.toDouble();
    return x;
}

} // namespace

bool NpScaling::hasScaling(const QObject* parameter)
{
    return parameter->property("subtractor").isValid() || parameter->property("multiplyer").isValid();
}

QVariant NpScaling::scaled(const QObject* parameter, const QVariant& raw, int dataType)
{
    if (!raw.isValid())
        return raw;
    if (dataType == qel_core::network::FLOAT || hasScaling(parameter))
        return QVariant(applyScaling(parameter, raw.toDouble()));
    return raw;
}

QString NpScaling::display(const QObject* parameter, const QVariant& raw, bool exponent, int decimals)
{
    // Nothing read yet: no number to show.
    if (!raw.isValid())
        return QString();
    const double x = applyScaling(parameter, raw.toDouble());
    const char notation = exponent ? 'E' : 'f';
    const QString text = QString::number(x, notation, decimals);
    // Any value that rounds to zero in this notation shows as "0"; e.g. 0.004 with 2 decimals
    // prints "0.00", which matches.
    if (text.compare(QString::number(0.0, notation, decimals), Qt::CaseInsensitive) == 0)
        return QStringLiteral("0");
    return text;
}

quint32 NpScaling::maskFromText(const QString& text)
{
    // Example: "X1o" is padded with 29 'o' and sets bits 31 and 30, giving 0xC0000000.
    QString bits = text.left(32);
    while (bits.size() < 32)
        bits.append(QLatin1Char('o'));
    quint32 mask = 0;
    for (const QChar c : bits) {
        mask <<= 1;
        if (c == QLatin1Char('X') || c == QLatin1Char('x') || c == QLatin1Char('1'))
            mask |= 1u;
    }
    return mask;
}

int NpScaling::decimalsOfFormat(int format)
{
    switch (format) {
    case 5: case 6: case 7: case 8: case 22:
        return 2;
    case 23:
        return 4;
    case 24:
        return 6;
    default:
        return 1;
    }
}

} // namespace network
} // namespace np
