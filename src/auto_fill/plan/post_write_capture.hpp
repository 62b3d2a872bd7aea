#pragma once
// After a prepared projection write or an Auto Fill clear, inside the same
// transaction: whether nothing but that write changed the listing since the
// kept projection was built, and if so everything the successor bundle is built
// from. Otherwise the first thing found changed, as a fixed text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "auto_fill/model/policy.hpp"
#include "db/sqlite.hpp"
#include "listings/listing.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "resolution/inputs/input_signatures.hpp"

namespace kerbonix::resolution::inputs {
struct ResolvedFieldEntry;
}  // namespace kerbonix::resolution::inputs

namespace kerbonix::auto_fill::plan {

inline constexpr std::string_view kCaptureListingUpdatedAtChanged = "listing_updated_at_changed";
inline constexpr std::string_view kCaptureTemplateChanged = "template_changed";
// What a decline says when the capture itself failed.
inline constexpr std::string_view kCaptureFailed = "capture_failed";

// The listing as the write left it.
struct AutoFillPostWriteCapture {
  listings::Listing listing;
  resolution::inputs::ResolutionInputSignatures signatures;
  std::string decisions_key;
  std::vector<auto_fill::inputs::LatestFieldDecisionRow> latest_decisions;
  std::string listing_id;
  std::string rule_fingerprint;
  auto_fill::model::AutoFillPolicy policy;
  bool rules_enabled = false;
};

// What the kept projection was built from, as far as the capture compares it.
struct PostWriteCaptureBasis {
  std::string template_id;     // of the listing row the projection was built on
  std::string foundation_key;  // the projection's plan foundation key
  const std::vector<resolution::inputs::ResolvedFieldEntry>* resolved_fields = nullptr;  // null: the capture fails
};

enum class PostWriteCaptureStatus { captured, changed, failed };

struct PostWriteCaptureOutcome {
  PostWriteCaptureStatus status = PostWriteCaptureStatus::failed;
  std::optional<AutoFillPostWriteCapture> capture;  // when captured
  std::string text;  // the change text, or the failure's message
};

// Reads, in this order and stopping at the first difference: the resolution
// input signatures, the listing row (its `updated_at` against
// `expected_updated_at`, its template against the basis), the foundation key
// now against the kept one, the decisions key and the latest decisions.
PostWriteCaptureOutcome capture_post_write_listing_state(resolution::inputs::SignatureHashMemo& memo,
                                                         db::Connection& conn, const ListingId& listing_id,
                                                         std::string_view expected_updated_at,
                                                         const PostWriteCaptureBasis& basis,
                                                         const auto_fill::model::AutoFillPolicy& policy,
                                                         std::string_view rule_fingerprint, bool rules_enabled);

}  // namespace kerbonix::auto_fill::plan
