/*
 * Builds the Russian event texts with QString::arg: station connection texts with the fixed type
 * 5, parameter texts from a title the caller gives, and bracketed range texts by shape.
 */
#include "agent/traptexts.h"

namespace traptexts {

namespace {
// The station type that every station event names.
const int STATION_TYPE = 5;
} // namespace

QString station(quint8 sid, bool online)
{
    const QString text = online ? QStringLiteral("Установлена связь с устройством (адрес=%1). Тип=%2")
                                : QStringLiteral("Потеряна связь с устройством (адрес=%1). Тип=%2");
    // E.g. sid 12 and online give the "Установлена связь" text with адрес=12 and Тип=5.
    return text.arg(QString::number(sid), QString::number(STATION_TYPE));
}

QString norm()
{
    return QStringLiteral("Норма");
}

QString parameter(const QString& title, quint8 sid, const QString& pname, const QString& cvalue,
                  const QString& range, quint8 type)
{
    const QString text = title + QStringLiteral(" (адрес=%1; %2=%3 %4). Тип=%5");
    // E.g. title "Авария", sid 3, pname "T", cvalue "25", range "[/20]" and type 4 give "Авария
    // (адрес=3; T=25 [/20]). Тип=4".
    return text.arg(QString::number(sid), pname, cvalue, range, QString::number(type));
}

QString range(RangeShape shape, const QString& norm, const QString& min, const QString& max)
{
    switch (shape) {
    case RangeShape::Norm:
        return QStringLiteral("[%1]").arg(norm);
    case RangeShape::MinOnly:
        return QStringLiteral("[%1/]").arg(min);
    case RangeShape::MaxOnly:
        return QStringLiteral("[/%1]").arg(max);
    case RangeShape::Both:
        break;
    }
    // Both falls through to here, e.g. min "5" and max "20" give "[5/20]".
    return QStringLiteral("[%1/%2]").arg(min, max);
}

} // namespace traptexts
