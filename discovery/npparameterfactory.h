#pragma once

#include <QSharedPointer>
#include <QString>

struct NpParameterInfoHolder;

namespace qel_core {
namespace network {
class AParameter;
class TParameter;
} // namespace network
} // namespace qel_core

namespace np {
namespace network {

// Makes the parameter object of one description record: an NpTParameter for a <param>, an
// NpMParameter for a <unit> with <read> or <write>, a UnitParam for another <unit> and an
// NpOParameter for an <operation>, with the settings, value names and control settings the
// description gives. Wiring to the device and block is NpDeviceWiring's.
class NpParameterFactory
{
public:
    // The parameter of the holder's filled record, its id the record's index; null when no
    // record is filled. Everything up to its entry into a block is set.
    static QSharedPointer<qel_core::network::AParameter> make(const NpParameterInfoHolder &holder);

    // What is set once the parameter is in its block: the control settings of a controllable
    // telemetry or settable parameter, and the input length of a settable text.
    static void finish(qel_core::network::AParameter *parameter, const NpParameterInfoHolder &holder);

    // Whether value control applies to the parameter (by its type and visible value names).
    static bool isControllable(const qel_core::network::TParameter *parameter);

    // The alarm severity of a description's severity word (1 for an unknown word).
    static int severityCode(const QString &word);
};

} // namespace network
} // namespace np
