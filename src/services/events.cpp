/*
 * Turns change payloads into JSON and sends them to the page under fixed event names. Most
 * payloads are encoded through the field lists declared first, and the emit functions join
 * encoding and sending in one call. Field-confidence refreshes take a longer path: a request
 * enters the listing in a map held by the shared state and spawns a follow-up task, which computes
 * the table, settles whether to run again and emits. Requests and the running task meet only in
 * that map, so both sides touch it under its mutex.
 */
#include "services/events.hpp"

#include <nlohmann/json.hpp>

#include "services/app_state.hpp"
#include "services/secure_setting.hpp"
#include "records/encode.hpp"
#include "records/fields.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix {
// Payload members in the order the page reads them; absent values are null.
template <>
inline constexpr auto records::kEnumTexts<services::ListingChangeDomain> =
    records::enum_texts<services::ListingChangeDomain>("listing", "resolution", "decisions", "provenance", "photos");
// Each list pairs a JSON key with the member it is taken from, so a new payload member reaches the
// page only once it is added here too. The specializations have to stand before the encode calls
// further down, because a template must be specialized before its first use.
template <>
inline constexpr auto records::kFields<services::ListingsChangedPayload> = records::fields(
    "ListingsChangedPayload", records::field("listing_id", &services::ListingsChangedPayload::listing_id),
    records::field("domains", &services::ListingsChangedPayload::domains));
template <>
inline constexpr auto records::kFields<services::JobProgressPayload> = records::fields(
    "JobProgressPayload", records::field("job_id", &services::JobProgressPayload::job_id),
    records::field("job_type", &services::JobProgressPayload::job_type),
    records::field("entity_type", &services::JobProgressPayload::entity_type),
    records::field("entity_id", &services::JobProgressPayload::entity_id),
    records::field("status", &services::JobProgressPayload::status),
    records::field("stage", &services::JobProgressPayload::stage),
    records::field("progress", &services::JobProgressPayload::progress),
    records::field("error", &services::JobProgressPayload::error),
    records::field("updated_at", &services::JobProgressPayload::updated_at),
    records::field("finished_at", &services::JobProgressPayload::finished_at));
template <>
inline constexpr auto records::kFields<services::SettingsChangedPayload> = records::fields(
    "SettingsChangedPayload", records::field("affects_resolution", &services::SettingsChangedPayload::affects_resolution));
template <>
inline constexpr auto records::kFields<services::PhotoImportProgressPayload> = records::fields(
    "PhotoImportProgressPayload", records::field("job_id", &services::PhotoImportProgressPayload::job_id),
    records::field("entity_type", &services::PhotoImportProgressPayload::entity_type),
    records::field("entity_id", &services::PhotoImportProgressPayload::entity_id),
    records::field("status", &services::PhotoImportProgressPayload::status),
    records::field("completed", &services::PhotoImportProgressPayload::completed),
    records::field("total", &services::PhotoImportProgressPayload::total),
    records::field("batch_id", &services::PhotoImportProgressPayload::batch_id),
    records::field("listing_id", &services::PhotoImportProgressPayload::listing_id),
    records::field("folder_id", &services::PhotoImportProgressPayload::folder_id));
template <>
inline constexpr auto records::kFields<services::PhotoImportDebugPayload> = records::fields(
    "PhotoImportDebugPayload", records::field("scope", &services::PhotoImportDebugPayload::scope),
    records::field("event", &services::PhotoImportDebugPayload::event),
    records::field("message", &services::PhotoImportDebugPayload::message));
template <>
inline constexpr auto records::kFields<services::SourceResultsChangedPayload> = records::fields(
    "SourceResultsChangedPayload", records::field("listing_id", &services::SourceResultsChangedPayload::listing_id),
    records::field("source_id", &services::SourceResultsChangedPayload::source_id),
    records::field("projection_revision", &services::SourceResultsChangedPayload::projection_revision));
template <>
inline constexpr auto records::kFields<services::DiscogsOauthCallbackPayload> = records::fields(
    "DiscogsOauthCallbackPayload", records::field("success", &services::DiscogsOauthCallbackPayload::success),
    records::field("verifier", &services::DiscogsOauthCallbackPayload::verifier),
    records::field("oauth_token", &services::DiscogsOauthCallbackPayload::oauth_token),
    records::field("error", &services::DiscogsOauthCallbackPayload::error));

namespace services {

namespace {

// Gives null for every way of having no table: no provider set, a provider that answers with
// nothing, or one that throws a standard exception. The caller emits that null like a result, so
// the page still hears that the refresh ended.
std::shared_ptr<const Json> compute_table(AppState& state, const ListingId& listing_id) {
  const FieldConfidenceTableProvider& provider = state.ports->field_confidence_table_provider;
  if (!provider) return nullptr;
  // A throwing provider counts as a failed computation; letting it escape would
  // end the task with the listing still in the pending map, and no later request
  // for it would ever start a refresh again.
  try {
    auto table = provider(state, listing_id);
    if (!table) return nullptr;
    return std::make_shared<const Json>(std::move(*table));
  } catch (const std::exception&) {
    return nullptr;
  }
}

Result<void> emit_field_confidence_changed(platform::AppHandle& app, const std::string& listing_id,
                                           std::shared_ptr<const Json> table) {
  return app.emit(kListingFieldConfidenceChangedEvent,
                  encode_payload(ListingFieldConfidenceChangedPayload{listing_id, std::move(table)}));
}

// One refresh loop for one listing: compute, settle the rerun flag, emit, and go
// again when a request came in meanwhile. The state handle keeps AppState alive
// for the whole loop.
void field_confidence_refresh_task(platform::AppHandle& app, std::shared_ptr<AppState> state,
                                   const ListingId& listing_id) {
  auto& pending = *state->field_confidence_refreshes;
  while (true) {
    // Computed without the lock, so requests arriving in the meantime can mark a rerun instead of
    // waiting for the provider.
    auto table = compute_table(*state, listing_id);
    bool finished;
    {
      std::lock_guard lock(pending.mutex);
      // Settled after the computation, since a request that came in while it ran may have changed
      // data the provider had already read. For example, one request during the first pass makes
      // this false, the loop emits and computes again, and a quiet second pass makes it true: two
      // computations and two events.
      finished = finish_field_confidence_refresh(pending.reruns, listing_id.str());
    }
    (void)emit_field_confidence_changed(app, listing_id.str(), std::move(table));
    // Only the flag decides here. A failed emit neither repeats the pass nor ends the loop early,
    // and by now a finished listing has already left the map.
    if (finished) return;
  }
}

}  // namespace

// The texts are listed without their enumerators, so their order has to follow the enum's
// declaration.
std::string_view listing_change_domain_name(ListingChangeDomain domain) {
  return records::enum_text(domain);
}

Json encode_payload(const ListingsChangedPayload& payload) { return records::encode(payload); }
Json encode_payload(const JobProgressPayload& payload) { return records::encode(payload); }
Json encode_payload(const SettingsChangedPayload& payload) { return records::encode(payload); }
Json encode_payload(const PhotoImportProgressPayload& payload) { return records::encode(payload); }
Json encode_payload(const PhotoImportDebugPayload& payload) { return records::encode(payload); }
Json encode_payload(const SourceResultsChangedPayload& payload) { return records::encode(payload); }
Json encode_payload(const DiscogsOauthCallbackPayload& payload) { return records::encode(payload); }

// Written by hand because the table is already JSON behind a shared pointer; it is copied into the
// payload, and a null pointer becomes a JSON null.
Json encode_payload(const ListingFieldConfidenceChangedPayload& p) {
  Json out = Json::object();
  out["listing_id"] = p.listing_id;
  out["table"] = p.table ? *p.table : Json(nullptr);
  return out;
}

// Sends null in place of a payload, naming no listing. The per-listing variant below uses the same
// event name with an object, so a receiver has to accept both shapes.
Result<void> emit_listings_changed(platform::AppHandle& app) { return app.emit(kListingsChangedEvent, Json(nullptr)); }

Result<void> emit_listing_domains_changed(platform::AppHandle& app, std::string_view listing_id,
                                          const std::vector<ListingChangeDomain>& domains) {
  return app.emit(kListingsChangedEvent, encode_payload(ListingsChangedPayload{std::string(listing_id), domains}));
}

Result<void> emit_job_progress(platform::AppHandle& app, const JobProgressPayload& payload) {
  return app.emit(kJobProgressEvent, encode_payload(payload));
}

// Shares its event with the resolution variant below; only affects_resolution, false here and true
// there, tells them apart.
Result<void> emit_settings_changed(platform::AppHandle& app) {
  return app.emit(kSettingsChangedEvent, encode_payload(SettingsChangedPayload{false}));
}

Result<void> emit_resolution_settings_changed(platform::AppHandle& app) {
  return app.emit(kSettingsChangedEvent, encode_payload(SettingsChangedPayload{true}));
}

Result<void> emit_photo_import_progress(platform::AppHandle& app, const PhotoImportProgressPayload& payload) {
  return app.emit(kPhotoImportProgressEvent, encode_payload(payload));
}

Result<void> emit_photo_import_debug(platform::AppHandle& app, const PhotoImportDebugPayload& payload) {
  return app.emit(kPhotoImportDebugEvent, encode_payload(payload));
}

Result<void> emit_source_results_changed(platform::AppHandle& app, std::string_view listing_id,
                                         std::string_view source_id, std::int64_t projection_revision) {
  return app.emit(kSourceResultsChangedEvent,
                  encode_payload(SourceResultsChangedPayload{std::string(listing_id), std::string(source_id),
                                                             projection_revision}));
}

Result<void> emit_discogs_oauth(platform::AppHandle& app, const DiscogsOauthCallbackPayload& payload) {
  return app.emit(kDiscogsOauthEvent, encode_payload(payload));
}

// Starts a refresh task only when the listing has none under way; otherwise it leaves a mark for
// the running one. Success therefore means that the request was accepted, not that a table was
// computed. An empty id is accepted and does nothing.
Result<void> schedule_field_confidence_refresh(platform::AppHandle& app, const ListingId& listing_id) {
  if (listing_id.empty()) return {};
  const std::string& id = listing_id.str();
  auto state = app.shared_state();
  if (!state) return emit_field_confidence_changed(app, id, nullptr);
  {
    auto& pending = *state->field_confidence_refreshes;
    std::lock_guard lock(pending.mutex);
    // An entry in the map means that a refresh is under way, and its value tells whether another
    // run is wanted. Of three quick requests, the first inserts false and goes on to spawn the
    // task, while the second and third find the entry and set it to true, which together cost one
    // extra run. Testing and inserting under one lock keeps two callers from both starting a task.
    auto [it, inserted] = pending.reruns.try_emplace(id, false);
    if (!inserted) {
      it->second = true;
      return {};
    }
  }
  std::string what = "the field confidence refresh of listing " + id;
  // The lock is released before the task is spawned. The task owns its state handle and a copy of
  // the id, as the caller's reference may be gone when it runs, but it holds the app by reference,
  // so the app must outlive it.
  app.runtime().spawn_follow_up(std::move(what), [&app, state = std::move(state), listing_id] {
    field_confidence_refresh_task(app, state, listing_id);
  });
  return {};
}

bool finish_field_confidence_refresh(std::unordered_map<std::string, bool>& pending, const std::string& listing_id) {
  auto it = pending.find(listing_id);
  if (it != pending.end() && it->second) {
    // The entry stays, with its flag cleared, so that requests during the next run mark it again
    // rather than start a second task beside it.
    it->second = false;
    return false;
  }
  // Erasing lets the next request insert afresh and spawn a new task. An id that is not in the map
  // also counts as finished.
  if (it != pending.end()) pending.erase(it);
  return true;
}

// Takes "1555" from "(code: 1555) failed": the text after the colon is trimmed and its leading
// digits are kept. Only the first "code:" is looked at, so a later one does not help when the
// first has no number.
std::optional<std::string> extract_sqlite_error_code(std::string_view message) {
  auto at = message.find("code:");
  if (at == std::string_view::npos) return std::nullopt;
  // Trimming the far end as well changes nothing: only the leading digits count.
  std::string_view rest = trim_unicode_whitespace(message.substr(at + 5));
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  // Covers a message that ends right after the colon as well as one where something other than a
  // digit follows, such as "code: -1".
  if (n == 0) return std::nullopt;
  return std::string(rest.substr(0, n));
}

}  // namespace services
}  // namespace kerbonix
