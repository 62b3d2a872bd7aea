/*
 * Takes a listing's photos from claiming the material lane and the job row, through image
 * preparation, schema and prompt building and the cloud request, to the commit, the final job
 * status and the follow-up category suggestion. analyze_images drives these steps in order, and
 * RunJob carries the job row and the cancel flag they share. The small functions between the two
 * work on plain values and know nothing of the job. Claiming a job and writing to its row take the
 * same lock in AnalysisState, so neither may be started by code that already holds it.
 */
#include "analysis/analyze_images.hpp"

#include <algorithm>
#include <filesystem>
#include <future>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

#include "analysis/analysis_payload.hpp"
#include "analysis/analysis_progress.hpp"
#include "analysis/analysis_snapshot.hpp"
#include "analysis/analysis_state.hpp"
#include "analysis/category_suggestion.hpp"
#include "analysis/listing_material.hpp"
#include "analysis/stored_analysis.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/schema/template_services.hpp"
#include "ebay/categories/category_requirements.hpp"
#include "jobs/cancel_registry.hpp"
#include "jobs/job.hpp"
#include "jobs/job_store.hpp"
#include "kerboai/analysis_request.hpp"
#include "common/setting_words.hpp"
#include "kerboai/fallbacks.hpp"
#include "kerboai/prepare_images.hpp"
#include "kerboai/prompt.hpp"
#include "kerboai/request_keys.hpp"
#include "kerboai/transport.hpp"
#include "listings/listing.hpp"
#include "listings/listing_reads.hpp"
#include "listings/photo.hpp"
#include "listings/template_record.hpp"
#include "platform/runtime.hpp"
#include "records/decode.hpp"
#include "services/settings_access.hpp"
#include "settings/automation_setting_reads.hpp"
#include "settings/source_automation_gates.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/listing_notifications.hpp"
#include "sources/pipeline/material_commit.hpp"

namespace kerbonix::analysis {
namespace {

// A run that was cancelled and one that a later run replaced both end with the canceled status;
// the stage is what tells them apart.
constexpr std::string_view kStageCanceled = "canceled";
constexpr std::string_view kStageSuperseded = "superseded";

// The job row of one run. Writes go through only while the run's cancel flag
// is the one registered for the job: once a later run took the job over, the
// row is that run's.
class RunJob {
 public:
  // The run keeps references to both, so they have to outlive it. No job belongs to it until claim
  // succeeds.
  RunJob(const AppState& state, platform::AppHandle& app) : state_(state), app_(app) {}
  // A copy would hold the same flag and take it out of the registry when the copy died, while the
  // run was still going on.
  RunJob(const RunJob&) = delete;
  RunJob& operator=(const RunJob&) = delete;
  // Covers a run that leaves without finish, so its flag doesn't stay registered. The flag is
  // still empty when claim failed or wasn't reached, and then there is nothing to remove.
  ~RunJob() {
    if (flag_) jobs::remove_own_job_cancel_flag(*state_.job_cancel_flags, id_, flag_);
  }

  // Continues the listing's active kerboai job or creates one, and registers
  // this run's cancel flag for it.
  Result<void> claim(std::string_view listing_id) {
    // Held over the search, the creation and the registration together. Two runs starting at once
    // could otherwise both find no active job and create two rows.
    std::lock_guard lock(analysis_state(state_).job_claims);
    auto found = TRY(jobs::find_active_job_id(*state_.db, "listing", listing_id, kKerboAiJobType));
    if (found) {
      // The row is reused with its id, and the registration below puts this run's flag in place of
      // the earlier run's, whose writes then fail the check in write.
      id_ = *found;
    } else {
      auto job = TRY(jobs::create_job(*state_.db, app_, kKerboAiJobType, "listing", listing_id, jobs::kJobRunning,
                                      "preparing", 0, std::nullopt));
      id_ = job.id;
    }
    flag_ = jobs::register_job_cancel_flag(*state_.job_cancel_flags, id_);
    return {};
  }

  const jobs::CancelFlag& flag() const { return flag_; }
  bool canceled() const { return jobs::is_canceled(flag_); }

  // Goes through write, so a late progress report from a run that has lost its job has no effect.
  void running(const std::string& stage, std::int64_t progress) {
    write(jobs::JobUpdate{.status = std::string(jobs::kJobRunning), .stage = stage, .progress = progress});
  }

  // The run's one terminal update; the run's flag goes with it.
  void finish(std::string_view status, std::string_view stage, std::optional<std::string> error) {
    // Progress is 100 for errors and cancels too; the status tells how the run ended.
    write(jobs::JobUpdate{.status = std::string(status),
                          .stage = std::string(stage),
                          .progress = 100,
                          .error = std::move(error),
                          .mark_finished = true});
    // Comes after the update, because write drops updates whose flag is no longer registered. For
    // the same reason a second finish would change nothing.
    jobs::remove_own_job_cancel_flag(*state_.job_cancel_flags, id_, flag_);
  }

  // Ends the run with `message` as the job's error and the run's answer.
  std::unexpected<Error> fail_with(std::string_view stage, Error error) {
    // The job gets a copy of the message, so the error is still whole when it is moved into the
    // answer.
    finish(jobs::kJobError, stage, error.message);
    return fail(std::move(error));
  }

  // Callers return this as soon as they see canceled(), so the row and the caller get the same
  // cancel text.
  std::unexpected<Error> cancel() {
    finish(jobs::kJobCanceled, kStageCanceled, std::string(jobs::kJobCanceledError));
    return fail(ErrorKind::cancelled, std::string(jobs::kJobCanceledError));
  }

 private:
  void write(const jobs::JobUpdate& update) {
    // The mutex isn't recursive, so write can't be called from claim or from other code that holds
    // it. Checking and updating under one lock keeps a newcomer from claiming the job between the
    // two.
    std::lock_guard lock(analysis_state(state_).job_claims);
    // A run whose flag was replaced returns here silently and goes on; it isn't told that it lost
    // the row.
    if (!jobs::is_current_job_cancel_flag(*state_.job_cancel_flags, id_, flag_)) return;
    // A failed job write never changes the run.
    (void)jobs::update_job(*state_.db, app_, id_, update);
  }

  const AppState& state_;
  platform::AppHandle& app_;
  std::string id_;
  jobs::CancelFlag flag_;
};

// The rows as they stood when the run began. Later steps don't see edits made to the listing
// meanwhile; the category suggestion loads the listing afresh.
struct LoadedListing {
  listings::Listing listing;
  listings::Template template_row;
  std::vector<listings::Photo> photos;
};

// Gives up at the first error, so a single photo row that can't be decoded fails the whole load.
// An empty photo list is not an error here; analyze_images turns it into one once a job exists to
// carry the message.
Result<LoadedListing> load_listing(db::Pool& pool, std::string_view listing_id) {
  LoadedListing loaded;
  loaded.listing = TRY(load_listing_row(pool, listing_id));
  loaded.template_row = TRY(load_listing_template(pool, loaded.listing));
  auto rows = TRY(
      db::pool_query(pool, "SELECT * FROM photos WHERE listing_id = ?1 ORDER BY order_index ASC", loaded.listing.id));
  for (const auto& photo_row : rows) loaded.photos.push_back(TRY(listings::decode_photo_row(photo_row)));
  return loaded;
}

// A listing-scoped setting: the listing's own key first, then the global one.
Result<std::optional<std::string>> read_listing_setting(db::Pool& pool, std::string_view listing_id,
                                                        std::string_view key) {
  auto conn = TRY(pool.acquire());
  return settings::read_listing_automation_setting_value(*conn, listing_id, key);
}

// A missing or unrecognised value counts as off.
bool switch_on(const std::optional<std::string>& value) { return common::is_true_setting(value).value_or(false); }

// The earlier answer stored on the listing goes along with the current fields. Designated
// initialisers have to follow the order in which PromptListing declares its members.
kerboai::PromptListing prompt_listing(const listings::Listing& listing) {
  return kerboai::PromptListing{.title = listing.title,
                                .description = listing.description,
                                .condition = listing.condition,
                                .category_id = listing.category_id,
                                .category_name = listing.category_name,
                                .category_path = listing.category_path,
                                .ai_raw_json = listing.ai_raw_json,
                                .ai_specifics_raw_json = listing.ai_specifics_raw_json};
}

// Object keys in ascending byte order, however the value was built.
std::vector<std::string> sorted_keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [name, value] : object.items()) keys.push_back(name);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

// Text that doesn't parse and valid JSON of another kind, such as [1, 2], give the same empty
// result, so callers can't tell them apart.
std::optional<Json> parse_json_object(std::string_view text) {
  auto parsed = records::parse_json_text(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return *std::move(parsed);
}

// A schema that isn't an object, or whose item_specifics is missing or of another kind, counts as
// asking for no names.
std::vector<std::string> schema_item_specific_names(const Json& schema) {
  if (!schema.is_object()) return {};
  auto specifics = schema.find("item_specifics");
  if (specifics == schema.end() || !specifics->is_object()) return {};
  return sorted_keys(*specifics);
}

// Sorting comes before trimming, so a stray space still affects a name's place: " Size" and
// "Brand" come out as "Size", "Brand", because a space sorts before letters. Names that become
// equal by trimming both stay; analyze_images dedupes its combined list later.
std::vector<std::string> current_item_specific_names(const std::optional<Json>& current) {
  std::vector<std::string> names;
  if (!current || !current->is_object()) return names;
  for (const auto& name : sorted_keys(*current)) {
    const std::string_view trimmed = trim_unicode_whitespace(name);
    if (!trimmed.empty()) names.emplace_back(trimmed);
  }
  return names;
}

// Compares the normalised key, while the aspects step in analyze_images compares the stored word
// itself, so the two can differ for the same template.
bool is_ebay_marketplace(std::string_view marketplace) {
  return db::schema::normalize_marketplace_key(marketplace) == "ebay";
}

kerboai::LotMode resolve_lot_mode(const std::optional<std::string>& listing_override,
                                  const std::optional<std::string>& default_mode) {
  // An override of nothing but spaces counts as not set. With content it is decisive, and the
  // default isn't consulted after it. With neither value the mode is automatic.
  if (listing_override && !trim_unicode_whitespace(*listing_override).empty()) {
    return kerboai::parse_lot_mode(*listing_override);
  }
  return default_mode ? kerboai::parse_lot_mode(*default_mode) : kerboai::LotMode::auto_mode;
}

std::vector<kerboai::AnalyzeLotItem> collect_found_lot_items(const kerboai::AnalyzeData& data) {
  // The found list wins as soon as it is present, even when empty; the plain lot list is read when
  // the found list is absent.
  const auto& raw = data.lot_items_found ? data.lot_items_found : data.lot_items;
  std::vector<kerboai::AnalyzeLotItem> items;
  if (!raw) return items;
  for (std::size_t i = 0; i < raw->size(); ++i) {
    // The index is the position in the raw list, so dropping an item doesn't renumber the later
    // ones: if the second of three is dropped, the last is still normalised with index 2.
    if (auto item = kerboai::normalize_lot_item((*raw)[i], i)) items.push_back(*std::move(item));
  }
  return items;
}

void apply_lot_consolidation(kerboai::AnalyzeResponse& analysis, bool multi_item_detection, kerboai::LotMode mode,
                             std::size_t max_items) {
  // Without data there is nowhere to store lists or mode, so the answer stays untouched.
  if (!analysis.data) return;
  kerboai::AnalyzeData& data = *analysis.data;
  // With detection off, or on an unsuccessful answer, the lists stay as the answer brought them
  // and just the mode text is written.
  if (multi_item_detection && analysis.success) {
    // Works on collected copies, so overwriting the three lists below can't disturb the input.
    auto lists = kerboai::consolidate_lot_items(collect_found_lot_items(data), mode, max_items);
    auto kept = [](std::vector<kerboai::AnalyzeLotItem>&& list) {
      return list.empty() ? std::nullopt : std::optional(std::move(list));
    };
    data.lot_items_found = kept(std::move(lists.found));
    data.lot_items_recommended = kept(std::move(lists.recommended));
    data.lot_items = kept(std::move(lists.lot_items));
  }
  data.lot_mode_effective = std::string(kerboai::lot_mode_text(mode));
}

std::uint64_t prepared_bytes(const std::vector<kerboai::PreparedAnalysisImage>& images) {
  std::uint64_t total = 0;
  for (const auto& image : images) {
    std::error_code ec;
    // On an error file_size returns the largest value, so ec has to be checked before the sum;
    // otherwise one missing file would push the total to its limit.
    const std::uintmax_t size = std::filesystem::file_size(image.path, ec);
    if (ec) continue;
    // Comparing with the room left avoids wrapping: with room for 10 more bytes, a 25-byte file
    // sets the total to the maximum, where a plain sum would wrap to 14.
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - total;
    total = size > room ? std::numeric_limits<std::uint64_t>::max() : total + size;
  }
  return total;
}

// After the claim, failing steps return through fail_with or cancel, which close the job row along
// with the call. A new step should do the same: a bare TRY would leave the row active, as the
// destructor of RunJob removes the flag and doesn't touch the row.
Result<kerboai::AnalyzeResponse> analyze_images(const AppState& state, platform::AppHandle& app,
                                                const ListingId& listing_id) {
  db::Pool& pool = *state.db;

  // Set-up. Claiming the lane first makes any earlier run on it stale.
  const SourceMaterialToken token = source_coordinator::begin_source_material_operation(
      *state.source_coordinator, listing_id, SourceId::kerboai, SourceMaterialLane::analysis());
  // Loaded before the job is claimed, so a listing or template that can't be read ends the run
  // without creating a job row.
  LoadedListing loaded = TRY(load_listing(pool, listing_id.view()));
  const listings::Listing& listing = loaded.listing;
  const listings::Template& template_row = loaded.template_row;
  const SteadyTime job_start = now_steady();

  RunJob job(state, app);
  TRY(job.claim(listing.id));
  if (job.canceled()) return job.cancel();
  if (loaded.photos.empty()) return job.fail_with("missing_photos", Error::internal(std::string(kMissingPhotosMessage)));

  // Preparation.
  const SteadyTime prep_start = now_steady();
  std::vector<kerboai::AnalysisPhoto> photos;
  photos.reserve(loaded.photos.size());
  for (const auto& photo : loaded.photos) photos.push_back({photo.file_path, photo.hash});
  auto cache_dir = kerboai::analysis_image_cache_dir();
  if (!cache_dir) return job.fail_with("prepare_failed", cache_dir.error());
  // The workers only queue their counts; the job row is written off the CPU pool.
  const RunningUpdate write_stage = [&job](const std::string& stage, std::int64_t progress) {
    // The callback refers to the local job, so the preparing progress and the ticker that use it
    // have to be done before this function returns.
    job.running(stage, progress);
  };
  PreparingProgress preparing(write_stage);
  auto prepared = kerboai::prepare_analysis_images(
      photos, *cache_dir, [&preparing](std::size_t done, std::size_t total) { preparing.report(done, total); });
  // Drained before the result is examined, so on the failure path too the queued counts are dealt
  // with before the job's last update.
  preparing.drain();
  if (!prepared) return job.fail_with("prepare_failed", prepared.error());
  const std::vector<kerboai::PreparedAnalysisImage> images = *std::move(prepared);
  if (job.canceled()) return job.cancel();

  AnalysisMeasures measures;
  measures.bytes = prepared_bytes(images);
  measures.files = images.size();
  measures.prep_ms = ms_since(prep_start);
  // The percentage is worked out from the time since job_start, not from the bytes sent.
  job.running(uploading_stage(measures), analysis_progress_percent(static_cast<std::int64_t>(ms_since(job_start))));

  // Response schema and the item specifics asked for.
  Json schema = Json::object();
  if (auto parsed = records::parse_json_text(template_row.ai_schema_json)) schema = *std::move(parsed);
  const std::optional<Json> current_specifics = parse_json_object(listing.item_specifics_json);
  std::vector<std::string> requested = schema_item_specific_names(schema);
  const std::vector<std::string> current_names = current_item_specific_names(current_specifics);
  if (!current_names.empty()) {
    // The names go into both the requested list and the schema. The schema is later cut down to
    // the requested list, so a name added to the schema alone would be lost again.
    requested.insert(requested.end(), current_names.begin(), current_names.end());
    kerboai::add_schema_item_specific_names(schema, current_names);
  }
  auto aspects_on_category = read_listing_setting(pool, listing.id, "auto_fill_item_specifics_on_category");
  // An error in reading the setting ends the run, while a setting that is absent counts as on in
  // the condition below.
  if (!aspects_on_category) return job.fail_with("settings_failed", aspects_on_category.error());
  std::vector<std::string> category_aspect_names;
  const std::string category_id(trim_unicode_whitespace(listing.category_id.value_or("")));
  // Only an eBay template (its marketplace word exactly as stored) asks eBay
  // for the category's aspects; a failed fetch leaves the run without them.
  if (common::is_true_setting(*aspects_on_category).value_or(true) && template_row.marketplace == "ebay" &&
      !category_id.empty()) {
    // An empty marketplace id is passed on as no value rather than as an empty text.
    const std::optional<std::string> marketplace_id =
        listing.terms.marketplace_id.empty() ? std::nullopt : std::optional<std::string>(listing.terms.marketplace_id);
    auto requirements = ebay::categories::get_ebay_category_requirements(pool, category_id, listing.terms.site_id,
                                                                         marketplace_id, false);
    if (requirements) {
      // Required aspects are put ahead of the optional ones.
      std::vector<std::string> aspect_names = requirements->required_specifics;
      aspect_names.insert(aspect_names.end(), requirements->optional_specifics.begin(),
                          requirements->optional_specifics.end());
      // Narrows the aspects to those the listing's own specifics lack; the names already there
      // were requested further up.
      category_aspect_names = kerboai::missing_item_specific_names(aspect_names, current_specifics.value_or(Json::object()));
      if (!category_aspect_names.empty()) {
        requested.insert(requested.end(), category_aspect_names.begin(), category_aspect_names.end());
        kerboai::add_schema_item_specific_names(schema, category_aspect_names);
      }
    } else {
      log_info("The aspects of category {} were not fetched for the analysis of listing {}: {}", category_id,
               listing.id, requirements.error().message);
    }
  }
  // The schema, the listing and the category can bring the same name, so the list is deduped
  // before it limits the schema and goes into the prompt.
  requested = kerboai::dedupe_item_specific_names(requested);
  // Restricting has to wait until the names from the listing and the category have been added. The
  // lot items are shaped afterwards, on the completed schema.
  kerboai::restrict_schema_item_specifics(schema, requested);
  schema = kerboai::complete_analysis_schema(schema);

  auto multi_item = read_listing_setting(pool, listing.id, "kerboai_multi_item_detection");
  if (!multi_item) return job.fail_with("settings_failed", multi_item.error());
  const bool multi_item_detection = switch_on(*multi_item);
  if (multi_item_detection) shape_lot_items_schema(schema);

  // Prompt and payload.
  const kerboai::PromptListing prompt_input = prompt_listing(listing);
  const Json options = build_analysis_options(kerboai::current_category_text(prompt_input), category_aspect_names);
  // Missing specifics become JSON null here, unlike the empty object used for the comparison with
  // the category's aspects.
  const Json current_json = current_specifics.value_or(Json());
  const std::string prompt = kerboai::build_analysis_prompt(prompt_input, current_json, requested);
  const Json payload = build_analysis_payload(template_row.name, prompt, schema, images, options);
  // Taken once the payload is final, since the digest covers it along with the images. It goes
  // into the source result later.
  const std::string request_digest = kerboai::compute_kerboai_request_digest("primary", listing_id, images, payload);

  // Access and request.
  auto access = kerboai::load_kerboai_access(pool);
  // Failing to read the access and having none share one stage; the message tells them apart.
  if (!access) return job.fail_with("cloud_auth_missing", access.error());
  if (!*access) return job.fail_with("cloud_auth_missing", Error::internal(std::string(kerboai::kConnectUsageMessage)));
  // The last look at the flag before the request. The exchange doesn't carry the flag, so a cancel
  // during the request is acted on after the answer has come back.
  if (job.canceled()) return job.cancel();

  const SteadyTime ai_start = now_steady();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The ticker task refers to these locals, so the function must not return until the task has
  // ended. That rules out an early return between the spawn and the wait below.
  std::promise<void> ticker_done;
  std::future<void> ticker_ended = ticker_done.get_future();
  AnalysisTicker ticker{.cancel = job.flag(),
                        .stop = stop,
                        .ai_start = ai_start,
                        .job_start = job_start,
                        .measures = measures,
                        .update = write_stage};
  platform::Runtime::global().spawn([&ticker, &ticker_done] {
    run_analysis_progress_ticker(ticker);
    ticker_done.set_value();
  });

  kerboai::AnalysisExchange exchange;
  exchange.base_url = (*access)->base_url;
  exchange.token = (*access)->token;
  exchange.listing_id = listing.id;
  exchange.images = images;
  exchange.payload = payload;
  // The key rests on the listing and its images and not on the payload, so a changed prompt or
  // schema alone doesn't change it. The digest above does take in the payload.
  exchange.idempotency_key = kerboai::compute_kerboai_idempotency_key(listing.id, images);
  auto answered = kerboai::request_kerboai_analysis(exchange);

  // Stopping and waiting come before the answer is checked, because the return on a failed request
  // would destroy what the ticker is still using.
  stop->store(true, std::memory_order_release);
  ticker_ended.wait();
  if (!answered) return job.fail_with("cloud_error", answered.error());
  kerboai::AnalyzeResponse analysis = *std::move(answered);
  measures.ai_ms = ms_since(ai_start);
  if (job.canceled()) return job.cancel();

  // Lot items and the values drawn from the answer.
  const std::string saved_at = now_rfc3339();
  auto max_items_text = services::read_setting_value(pool, "kerboai_multi_item_max_items");
  if (!max_items_text) return job.fail_with("settings_failed", max_items_text.error());
  const std::uint64_t max_items = kerboai::multi_item_max_items(*max_items_text);
  auto lot_default = services::read_setting_value(pool, "kerboai_lot_mode_default");
  if (!lot_default) return job.fail_with("settings_failed", lot_default.error());
  const kerboai::LotMode lot_mode = resolve_lot_mode(listing.kerboai_lot_mode_override, *lot_default);
  // Consolidation comes before the values are drawn and the JSON is built, so the stored text and
  // the source result carry the consolidated lists.
  apply_lot_consolidation(analysis, multi_item_detection, lot_mode, static_cast<std::size_t>(max_items));
  const kerboai::ValueMap field_values = kerboai::analysis_field_values(analysis);
  const kerboai::ValueMap item_specific_values = kerboai::analysis_item_specific_values(analysis);
  // These settings are read before the commit, so a failed read leaves the stored analysis as it
  // was.
  auto auto_category = read_listing_setting(pool, listing.id, "auto_fill_ebay_category");
  if (!auto_category) return job.fail_with("settings_failed", auto_category.error());
  auto query_template = read_listing_setting(pool, listing.id, "ebay_category_auto_query_template");
  if (!query_template) return job.fail_with("settings_failed", query_template.error());
  // The marketplace is asked last: only an eBay template gets a suggestion.
  const bool auto_apply = switch_on(*auto_category) &&
                          settings::is_source_available_for_listing(
                              template_row.services_json, listing.field_sources_override_json, SourceId::ebay) &&
                          analysis.success && is_ebay_marketplace(template_row.marketplace);
  // A barcode among the main fields is preferred to one among the item specifics.
  std::optional<std::string> identifier = kerboai::find_barcode_identifier(field_values);
  if (!identifier) identifier = kerboai::find_barcode_identifier(item_specific_values);
  // The last check before the commit; a cancel after this point no longer stops the saving.
  if (job.canceled()) return job.cancel();
  job.running(saving_stage(measures), 80);

  // Saving and finalising.
  const SteadyTime apply_start = now_steady();
  const std::string stored_text = build_stored_analysis_json(payload, analysis);
  sources::pipeline::MaterialCommit commit;
  commit.listing_id = listing_id;
  commit.source = SourceId::kerboai;
  // Just the address is handed over, so the token has to live through the commit call. It comes
  // from the lane claim at the start, which is how a later claim can show this run to be
  // superseded.
  commit.token = &token;
  commit.lane = SourceMaterialLane::analysis();
  commit.snapshot = build_kerboai_source_result(payload, analysis, field_values, item_specific_values, request_digest,
                                                saved_at);
  commit.options = sources::pipeline::new_source_finalize_options();
  commit.pre_finalize = [&](db::Connection& conn, sources::pipeline::SourceResultSnapshot&) -> db::DbResult<void> {
    // The new answer replaces ai_raw_json and the separate specifics text is cleared, so nothing
    // of an earlier answer stays beside it. If no row changed, the listing is gone, and the check
    // below turns that into an error.
    const std::int64_t changed = TRY(conn.execute(
        "UPDATE listings\n             SET ai_raw_json = ?1,\n                 ai_specifics_raw_json = NULL,\n"
        "                 updated_at = ?2\n             WHERE id = ?3",
        stored_text, saved_at, listing.id));
    return sources::pipeline::require_listing_row_changed(changed, listings::kListingNotFoundRefreshList);
  };
  auto committed = sources::pipeline::commit_source_material_operation(state, app, commit);
  if (!committed) {
    // The stage is read here because the error is moved from in the return below.
    const bool finalize = committed.error().stage == sources::pipeline::MaterialCommitStage::finalize;
    return job.fail_with(finalize ? "source_finalize_failed" : "save_failed",
                         sources::pipeline::to_error(std::move(committed.error())));
  }
  if (committed->superseded) {
    // A later run has claimed the lane, so the call returns the analysis stored on the listing and
    // not its own answer. If that run has also taken over the job, this finish changes nothing in
    // the row.
    job.finish(jobs::kJobCanceled, kStageSuperseded, std::nullopt);
    return load_stored_analysis(pool, listing.id);
  }
  measures.apply_ms = ms_since(apply_start);
  job.running(saved_stage(measures), 95);
  // Sent after the commit, so whoever reloads the listing on this notice reads the saved values.
  sources::pipeline::notify_listing_domains_changed(app, listing_id, SourceId::kerboai);

  // Completion. A cancel now keeps what was saved and suggests no category.
  CategorySuggestionInput suggestion{
      .query_template = query_template->value_or(""),
      .title = analysis.data ? analysis.data->title : std::nullopt,
      .description = analysis.data ? analysis.data->description : std::nullopt,
      .identifier = std::move(identifier),
      .field_values = field_values,
      .item_specific_values = item_specific_values,
      .success = analysis.success,
      .auto_apply = auto_apply,
      .has_tracklist = analysis.data && analysis.data->tracklist && !is_unicode_blank(*analysis.data->tracklist),
  };
  if (job.canceled()) return job.cancel();
  // An unsuccessful answer has been saved and is returned as a normal result. It is the job that
  // ends in error, with the first non-blank note or a standard text as its message.
  if (analysis.success) {
    job.finish(jobs::kJobDone, done_stage(measures), std::nullopt);
  } else {
    job.finish(jobs::kJobError, "kerboai_failed",
               kerboai::first_non_blank_note(analysis.notes).value_or(std::string(kerboai::kKerboAiFailedMessage)));
  }
  // Started after the job has ended, so a failing suggestion can't alter the job's outcome.
  start_category_suggestion(app, listing_id, std::move(suggestion), job.flag());
  return analysis;
}

}  // namespace kerbonix::analysis
