/*
 * Sends a caller's payload to KerboAI for one listing, with the photos taken from the listing and
 * not from the caller. The mode picks the lane, the request function and the way the answer is
 * stored: item specifics go through save_item_specifics_answer, while a primary answer is
 * committed here together with the listing's row. The lane token is taken before the listing is
 * read and goes into the save, so a run that a later one has overtaken can be told apart. Such a
 * run returns the stored analysis and not its own answer.
 */
#include "analysis/debug_rerun.hpp"

#include <nlohmann/json.hpp>

#include "analysis/analysis_payload.hpp"
#include "analysis/analysis_snapshot.hpp"
#include "analysis/analyze_images.hpp"
#include "analysis/item_specifics_save.hpp"
#include "analysis/item_specifics_scope.hpp"
#include "analysis/listing_material.hpp"
#include "analysis/stored_analysis.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "kerboai/analysis_request.hpp"
#include "kerboai/analysis_values.hpp"
#include "kerboai/request_keys.hpp"
#include "kerboai/transport.hpp"
#include "listings/listing.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/material_commit.hpp"
#include "services/not_found.hpp"

namespace kerbonix::analysis {

namespace {

struct ModeRow {
  std::string_view text;
  RerunMode mode;
};

// Matched exactly against text that parse_rerun_mode has already lower-cased, so an entry with a
// capital letter would never match.
constexpr ModeRow kModes[] = {
    {"kerboai", RerunMode::kerboai},     {"primary", RerunMode::kerboai},     {"call1", RerunMode::kerboai},
    {"specifics", RerunMode::specifics}, {"secondary", RerunMode::specifics}, {"item_specifics", RerunMode::specifics},
    {"call2", RerunMode::specifics},     {"ai", RerunMode::specifics},
};

// The prepared photos in the payload, as every analysis names them.
void put_prepared_images(Json& payload, const std::vector<kerboai::PreparedAnalysisImage>& images) {
  // The built payload serves only as a source for its two image members, so its empty name,
  // prompt, schema and options go nowhere. Assigning by key replaces what the caller sent under
  // these names and leaves the caller's other members as they are.
  const Json built = build_analysis_payload({}, {}, Json::object(), images, Json::object());
  payload["image_paths"] = built.at("image_paths");
  payload["images"] = built.at("images");
}

}  // namespace

std::optional<RerunMode> parse_rerun_mode(std::string_view mode) {
  const std::string key = ascii_lower(trim_unicode_whitespace(mode));
  for (const auto& row : kModes) {
    if (row.text == key) return row.mode;
  }
  return std::nullopt;
}

// Digest "ab12" at 1700000000123 gives "ab12:rerun:1700000000123". The time makes a repeat of an
// identical payload a new key, unless both fall in the same millisecond.
std::string debug_rerun_key(std::string_view request_digest, std::int64_t request_ms) {
  return std::string(request_digest) + ":rerun:" + std::to_string(request_ms);
}

Result<kerboai::AnalyzeResponse> rerun_ai_debug_payload(const AppState& state, platform::AppHandle& app,
                                                        const ListingId& listing_id, std::string_view mode_text,
                                                        const Json& request_payload) {
  // Checked before the lane is claimed, so an unknown mode does not disturb a run in progress.
  const auto mode = parse_rerun_mode(mode_text);
  if (!mode) return fail(std::string(kInvalidRerunModeMessage));
  const bool primary = *mode == RerunMode::kerboai;
  db::Pool& pool = *state.db;

  const SourceMaterialLane lane = primary ? SourceMaterialLane::analysis() : SourceMaterialLane::item_specifics();
  const SourceMaterialToken token = source_coordinator::begin_source_material_operation(
      *state.source_coordinator, listing_id, SourceId::kerboai, lane);
  const listings::Listing listing = TRY(load_listing_row(pool, listing_id.view()));
  // Taken before the request goes out, so that the item-specifics save can tell whether the
  // primary analysis was replaced while the answer was awaited.
  const std::optional<std::string> start_fingerprint = text_sha256_hex(listing.ai_raw_json);

  const std::vector<kerboai::AnalysisPhoto> photos = TRY(load_analysis_photos(pool, listing.id));
  if (photos.empty()) return fail(std::string(kMissingPhotosMessage));
  // Must come before put_prepared_images: nlohmann's operator[] with a string key throws on an
  // array, string or number.
  if (!request_payload.is_object()) return fail(std::string(kPayloadNotObjectMessage));
  const std::vector<kerboai::PreparedAnalysisImage> images = TRY(prepare_listing_photos(photos));
  Json payload = request_payload;
  put_prepared_images(payload, images);

  const auto access = TRY(kerboai::load_kerboai_access(pool));
  if (!access) return fail(std::string(kerboai::kConnectUsageMessage));

  // One request time: the stored timestamp and the key's milliseconds.
  const SystemTime request_time = now_utc();
  const std::string updated_at = format_timestamp_rfc3339(request_time);
  const auto request_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(request_time.time_since_epoch()).count();
  // The label differs by mode, so the same payload and photos do not share a digest input between
  // the two modes. The digest is taken after the photos were put in and covers the payload as
  // sent.
  const std::string digest = kerboai::compute_kerboai_request_digest(primary ? "debug-primary" : "debug-item-specifics",
                                                                     listing_id, images, payload);
  const std::string key = debug_rerun_key(digest, request_ms);

  kerboai::AnalysisExchange exchange;
  exchange.base_url = access->base_url;
  exchange.token = access->token;
  exchange.listing_id = listing_id.str();
  exchange.images = images;
  exchange.payload = payload;
  exchange.idempotency_key = key;
  kerboai::AnalyzeResponse answer =
      TRY(primary ? kerboai::request_kerboai_analysis(exchange) : kerboai::request_cloud_ai_analysis(exchange));

  if (!primary) {
    // The scope and skip_unchanged stay at their defaults here, unlike in analyze_item_specifics.
    // Moving the answer out is fine because this branch always returns.
    ItemSpecificsSave save;
    save.listing_id = listing_id;
    save.start_fingerprint = start_fingerprint;
    save.payload = payload;
    save.answer = std::move(answer);
    save.snapshot_key = key;
    save.updated_at = updated_at;
    ItemSpecificsSaved saved = TRY(save_item_specifics_answer(state, app, token, save));
    // Superseded, or the primary analysis changed meanwhile: what the listing holds now.
    if (saved.status == ItemSpecificsSaveStatus::superseded) return load_stored_analysis(pool, listing_id.view());
    return std::move(saved.merged);
  }

  // A primary rerun replaces the primary analysis and, like a real one,
  // discards the item-specifics answer laid over the old one.
  const std::string stored_text = build_stored_analysis_json(payload, answer);
  // Holds a pointer to the local token, and its callback captures locals by reference, so the
  // commit must not outlive this call.
  sources::pipeline::MaterialCommit commit;
  commit.listing_id = listing_id;
  commit.source = SourceId::kerboai;
  commit.token = &token;
  commit.lane = SourceMaterialLane::analysis();
  commit.snapshot = build_kerboai_source_result(payload, answer, kerboai::analysis_field_values(answer),
                                                kerboai::analysis_item_specific_values(answer), key, updated_at);
  commit.options = sources::pipeline::new_source_finalize_options();
  commit.options.announce_listings = true;
  commit.pre_finalize = [&](db::Connection& conn, sources::pipeline::SourceResultSnapshot&) -> db::DbResult<void> {
    // Both columns change in one statement, so no reader finds the new primary analysis beside the
    // old item specifics. The count of changed rows is checked because the listing may have been
    // deleted during the request.
    const std::int64_t changed = TRY(
        conn.execute("UPDATE listings\n     SET ai_raw_json = ?1,\n         ai_specifics_raw_json = NULL,\n"
                     "         updated_at = ?2\n     WHERE id = ?3",
                     stored_text, updated_at, listing_id));
    return sources::pipeline::require_listing_row_changed(changed, services::kSourceListingNotFound);
  };
  auto committed = sources::pipeline::commit_source_material_operation(state, app, commit);
  if (!committed) return fail(sources::pipeline::to_error(std::move(committed.error())));
  // Taken over by a later run on the lane: it answers with the stored analysis.
  if (committed->superseded) return load_stored_analysis(pool, listing_id.view());
  return answer;
}

}  // namespace kerbonix::analysis
