/*
 * Trims the listing id, asks for a confidence refresh and then announces the changed domains, in
 * that order. The two steps are independent: each failure is logged as a warning and neither stops
 * the other nor reaches the caller.
 */
#include "source_pipeline/provenance_refresh.hpp"

#include <string>

#include "core/log.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::source_pipeline {

void schedule_listing_provenance_refresh(platform::AppHandle& app, const AppState& /*state*/,
                                         std::string_view listing_id, bool /*force*/,
                                         const std::vector<ListingChangeDomain>& domains) {
  const std::string id(trim_unicode_whitespace(listing_id));
  if (id.empty()) return;
  if (auto scheduled = services::schedule_field_confidence_refresh(app, id); !scheduled) {
    log_warn("Could not schedule the field-confidence refresh of listing {}: {}", id, scheduled.error());
  }
  // Resolution is not recomputed here, so it is not announced.
  std::vector<ListingChangeDomain> remaining;
  // Keeps the caller's order and any duplicates: {Listing, Resolution, Decisions} becomes
  // {Listing, Decisions}, while {Resolution} alone leaves nothing to announce.
  for (const auto domain : domains) {
    if (domain != ListingChangeDomain::Resolution) remaining.push_back(domain);
  }
  if (remaining.empty()) return;
  if (auto emitted = services::emit_listing_domains_changed(app, id, remaining); !emitted) {
    log_warn("Could not announce the change of listing {}: {}", id, emitted.error());
  }
}

}  // namespace kerbonix::source_pipeline
