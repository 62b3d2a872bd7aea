#pragma once
// A listing's fields resolved on request, without writing anything, and its
// stored field provenance refreshed on request.

#include <map>
#include <optional>
#include <string>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "resolution/runs/resolve_fields_result.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::db {
class Pool;
}

namespace kerbonix::resolution::runs {

// The listing's fields resolved against `template_id` (one of the template
// list) or, without one, the listing's own template. The preview always
// reviews against the same threshold, whatever `options` says.
Result<ResolveFieldsResult> resolve_listing_fields(db::Pool& pool, const ListingId& listing_id,
                                                   const std::optional<std::string>& template_id,
                                                   inputs::ResolveFieldsOptions options);

// Writes the listing's field provenance anew and answers the stored text.
// Without gate settings the refresh runs as the program's own, under the
// listing's provenance lock; with them, the stored evidence is weighed under
// those gates instead, and a change to the listing's resolution inputs while
// it runs is refused. An empty listing id names no listing.
Result<std::string> refresh_listing_field_provenance(
    AppState& state, const ListingId& listing_id,
    const std::optional<std::map<std::string, std::string>>& gate_settings);

}  // namespace kerbonix::resolution::runs
