#pragma once
// Restores a listing's selection authority of all six sources from the
// database for the sources panel: which sources have material and authority,
// and each authoritative source's selections rebuilt under one canonical key
// with their aliases, scope, evidence and score. Reads only.

#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::sources::pipeline {

Result<SourceAuthorityHydration> hydrate_source_selection_authority(db::Pool& pool,
                                                                                      const ListingId& listing_id);

// One source's selections under their canonical keys, sorted by key; the
// message of the first selection that cannot be restored otherwise.
Result<std::vector<SourceAuthoritySelectionProjection>> rebuild_persisted_selection_authority(
    SourceId source, const SourceSelectionAuthority& authority);

// The other canonical keys a selection is known by, ascending.
std::vector<std::string> collect_selection_aliases(SourceId source, std::string_view key,
                                                   const SourceSelection& selection,
                                                   const std::vector<SourceEvidenceCandidate>& evidence);

}  // namespace kerbonix::sources::pipeline
