/*
 * Reads the listing's state again on the given connection, compares it with the kept basis and
 * returns a captured, changed or failed outcome. A difference gives changed and a read that can't
 * be completed gives failed, so callers can tell the two apart. The capture is assembled only
 * after the last read has succeeded, so a partial one is never returned.
 */
#include "auto_fill/plan/post_write_capture.hpp"

#include <span>
#include <utility>

#include "auto_fill/model/decision_reads.hpp"
#include "auto_fill/plan/foundation_key.hpp"
#include "resolution/inputs/resolved_field_entry.hpp"
#include "services/not_found.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

PostWriteCaptureOutcome changed(std::string_view text) {
  return PostWriteCaptureOutcome{.status = PostWriteCaptureStatus::changed, .capture = std::nullopt,
                                 .text = std::string(text)};
}

PostWriteCaptureOutcome failed(std::string message) {
  return PostWriteCaptureOutcome{.status = PostWriteCaptureStatus::failed, .capture = std::nullopt,
                                 .text = std::move(message)};
}

}  // namespace

// All reads go through `conn`, so they see what its open transaction has written.
// `expected_updated_at` has to be the timestamp the write left behind; an earlier one ends in
// changed.
PostWriteCaptureOutcome capture_post_write_listing_state(resolution::inputs::SignatureHashMemo& memo,
                                                         db::Connection& conn, const ListingId& listing_id,
                                                         std::string_view expected_updated_at,
                                                         const PostWriteCaptureBasis& basis,
                                                         const auto_fill::model::AutoFillPolicy& policy,
                                                         std::string_view rule_fingerprint, bool rules_enabled) {
  // Checked before any database work, because the pointer is dereferenced for the foundation key
  // below.
  if (basis.resolved_fields == nullptr) return failed("The prepared projection kept no resolved fields.");
  auto signatures = resolution::inputs::load_resolution_input_signatures_on_connection(memo, conn, listing_id.view());
  if (!signatures) return failed(std::move(signatures.error().message));

  auto row = conn.query_one("SELECT * FROM listings WHERE id = ?1", listing_id);
  if (!row) return failed(std::move(row.error().message));
  // The outer result reports a failed query, the inner one an absent row. A missing listing counts
  // as failed, not as changed.
  if (!*row) return failed(std::string(services::kListingNotFound));
  auto listing = listings::decode_listing_row(**row);
  if (!listing) return failed(std::move(listing.error().message));

  if (listing->updated_at != expected_updated_at) return changed(kCaptureListingUpdatedAtChanged);
  if (listing->template_id != basis.template_id) return changed(kCaptureTemplateChanged);

  // The resolved fields are the kept ones, not resolved again. What is fresh in this key is the
  // signatures and the caller's rule fingerprint.
  const std::string key_now =
      auto_fill_plan_foundation_key(listing->id, *signatures, rule_fingerprint,
                                    std::span<const resolution::inputs::ResolvedFieldEntry>(*basis.resolved_fields));
  if (key_now != basis.foundation_key) return changed(foundation_key_change_reason(basis.foundation_key, key_now));

  // The decisions are not compared with anything: they go into the capture as they stand now.
  auto decisions_key = auto_fill::model::read_auto_fill_decisions_key(conn, listing_id);
  if (!decisions_key) return failed(std::move(decisions_key.error().message));
  auto latest = auto_fill::inputs::load_latest_field_decisions(conn, listing_id);
  if (!latest) return failed(std::move(latest.error().message));

  // The signatures can be moved only here, after the key computation has used them. Policy,
  // fingerprint and `rules_enabled` are the caller's arguments, passed on unchecked.
  return PostWriteCaptureOutcome{
      .status = PostWriteCaptureStatus::captured,
      .capture =
          AutoFillPostWriteCapture{
              .listing = std::move(*listing),
              .signatures = std::move(*signatures),
              .decisions_key = std::move(*decisions_key),
              .latest_decisions = std::move(*latest),
              .listing_id = listing_id.str(),
              .rule_fingerprint = std::string(rule_fingerprint),
              .policy = policy,
              .rules_enabled = rules_enabled,
          },
      .text = {},
  };
}

}  // namespace kerbonix::auto_fill::plan
