/*
 * Maps a customizer name to a new instance the caller owns; unknown names give null.
 */
#include "model/parametercustomizerfactory.h"

#include "model/maccustomizer.h"

namespace qel_core {
namespace network {

ParameterCustomizer* ParameterCustomizerFactory::create(const QString& name)
{
    if (name == QLatin1String("snmp_mac"))
        return new MacCustomizer();
    return nullptr;
}

} // namespace network
} // namespace qel_core
