#pragma once
// A listing's Auto Fill policy and its fingerprint, read from the settings with
// the listing's own rows in place of the global ones. Nothing is cached: every
// call reads the settings afresh.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/listing_id.hpp"
#include "auto_fill/model/policy.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::auto_fill::inputs {

// Also when Auto Fill is off for the listing.
Result<auto_fill::model::AutoFillPolicy> load_listing_auto_fill_policy(db::Pool& pool, const ListingId& listing_id);
Result<std::optional<auto_fill::model::AutoFillPolicy>> load_listing_auto_fill_policy_if_enabled(
    db::Pool& pool, const ListingId& listing_id);
Result<std::string> load_listing_auto_fill_policy_fingerprint(db::Pool& pool, const ListingId& listing_id);
// Both from one read on the caller's connection (its open transaction included).
Result<std::pair<std::optional<auto_fill::model::AutoFillPolicy>, std::string>> load_listing_auto_fill_policy_and_fingerprint(
    db::Connection& conn, const ListingId& listing_id);

}  // namespace kerbonix::auto_fill::inputs
