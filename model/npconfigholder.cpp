/*
 * Matches an index record against wanted module type ids and versions: the record must share at
 * least one id and at least one version, and a null record or an empty list never matches.
 * Example: record ids {3,7}, versions {1} matches ids {7}, versions {1,2}.
 */
#include "model/npconfigholder.h"

#include <algorithm>

namespace np {
namespace network {

bool NpConfigHolder::descriptionMatches(const NpDescriptionFile* record, const QList<int>& ids,
                                        const QList<int>& versions)
{
    if (!record || ids.isEmpty() || versions.isEmpty())
        return false;
    const auto inIds = [&ids](int id) { return ids.contains(id); };
    if (std::none_of(record->ids.cbegin(), record->ids.cend(), inIds))
        return false;
    const auto inVersions = [&versions](int v) { return versions.contains(v); };
    return std::any_of(record->versions.cbegin(), record->versions.cend(), inVersions);
}

} // namespace network
} // namespace np
