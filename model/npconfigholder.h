#pragma once

#include "model/npdescriptionfile.h"

#include <QList>

namespace np {
namespace network {

// Holder of the device descriptions.
class NpConfigHolder
{
public:
    virtual ~NpConfigHolder() = default;

    // True when the record serves at least one of the ids and at least one of the versions.
    static bool descriptionMatches(const NpDescriptionFile* record, const QList<int>& ids,
                                   const QList<int>& versions);
};

} // namespace network
} // namespace np
