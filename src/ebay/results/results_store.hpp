#pragma once
// A listing's stored eBay results: the one write path of ebay_results_json
// (token checks, the stored match carried over when asked, the listing row,
// match overrides and the eBay source result in one BEGIN IMMEDIATE
// transaction, announcements after COMMIT) and the reads of what is stored
// with the source revisions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/ebay_results_records.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_records.hpp"
#include "services/not_found.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::results {

// What a read or a commit of the results answers when the listing row is gone.

// What is stored for a listing, with the (listing, ebay) revisions (0 when
// the source tables hold no row) and the status the caller answers with.
struct EbayResultsSourceState {
  api::EbayResultsPayload payload;
  std::int64_t material_revision = 0;
  std::int64_t projection_revision = 0;
  std::int64_t authority_revision = 0;
  std::int64_t based_on_material_revision = 0;
  sources::pipeline::SourceFinalizeStatus status = sources::pipeline::SourceFinalizeStatus::applied;
};

// The stored payload (the empty payload stamped now when the column is NULL or
// does not decode) with the revisions; kListingNotFound without a row.
Result<EbayResultsSourceState> load_ebay_results_source_state(db::Pool& pool, std::string_view listing_id,
                                                              sources::pipeline::SourceFinalizeStatus status);
// The decoded payload, or the empty payload stamped now.
api::EbayResultsPayload ebay_results_payload_or_empty(std::optional<api::EbayResultsPayload> payload);

struct EbayResultsCommitRequest {
  sources::pipeline::SourceFinalizeOptions options;
  sources::pipeline::SourceResultSnapshot snapshot;
  std::string listing_id;
  std::vector<sources::pipeline::SourceMatchOverrideMutation> override_changes;
  const SourceMaterialToken* material_token = nullptr;    // lane `results` of (listing, ebay)
  const SourceAuthorityToken* authority_token = nullptr;  // (listing, ebay)
  std::optional<api::EbayResultsPayload> payload;         // none clears the stored results
  std::optional<std::string> listing_updated_at;          // none keeps the listing's updated_at
  bool preserve_match = false;
};

struct EbayResultsCommitted {
  sources::pipeline::SourceResultRevisions revisions;
  std::optional<api::EbayResultsPayload> payload;  // as written (with a carried match)
};
struct EbayResultsSuperseded {};
// Committed, superseded (nothing written), or the failure, its kind kept.
using EbayResultsCommitOutcome = std::variant<EbayResultsCommitted, EbayResultsSuperseded, Error>;

// Without tokens the caller holds the (listing, ebay) commit boundary and the
// listing write lock; with a token the caller holds the listing write lock and
// the commit takes the token's commit lock itself.
EbayResultsCommitOutcome commit_ebay_results_json(const AppState& state, platform::AppHandle& app,
                                                  EbayResultsCommitRequest request);

}  // namespace kerbonix::ebay::results
