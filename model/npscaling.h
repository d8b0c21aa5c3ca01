#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace np {
namespace network {

// Scaling and display helpers shared by the NP telemetry and settable parameters.
class NpScaling
{
public:
    // (raw - "subtractor") * "multiplyer", each only when set; invalid raw stays invalid.
    static QVariant scaled(const QObject* parameter, const QVariant& raw, int dataType);
    // The display text of the current scaled value in the notation and decimals given.
    static QString display(const QObject* parameter, const QVariant& raw, bool exponent, int decimals);
    static bool hasScaling(const QObject* parameter);
    // The mask of the format "masked" from its text: the text is filled up with 'o' to 32
    // characters or cut to 32; 'X', 'x' and '1' give a 1 bit, the first character bit 31.
    static quint32 maskFromText(const QString& text);
    // Decimals by format when the parameter has no "precision".
    static int decimalsOfFormat(int format);
};

} // namespace network
} // namespace np
