#pragma once

#include <QString>
#include <QtGlobal>

// The Russian texts of station and parameter events, shared by the log of trap production and
// the text form of the traps.
namespace traptexts {

// "Установлена связь с устройством (адрес=sid). Тип=5" or "Потеряна связь ...".
QString station(quint8 sid, bool online);

// The title of a cleared alarm.
QString norm();

// title followed by " (адрес=sid; pname=cvalue range). Тип=type". The values are put in with one
// pass, so a "%3" inside a name or value stays as it is.
QString parameter(const QString& title, quint8 sid, const QString& pname, const QString& cvalue,
                  const QString& range, quint8 type);

// Which limits a range text shows: "[norm]", "[min/]", "[/max]" or "[min/max]".
enum class RangeShape { Norm, MinOnly, MaxOnly, Both };
QString range(RangeShape shape, const QString& norm, const QString& min, const QString& max);

} // namespace traptexts
