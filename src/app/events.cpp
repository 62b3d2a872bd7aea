/*
 * Encodes the events sent to the page and runs the background refresh of a listing's field
 * confidence table. The emit functions build a payload, encode it as JSON and pass it to the app
 * handle under the event's name. Refreshes share a map from listing id to a rerun flag: an entry
 * means a task is at work, and the flag asks it for another round. Scheduling and finishing both
 * change that map under its mutex, which keeps one task per listing without losing a request.
 */
#include "app/events.hpp"

#include <nlohmann/json.hpp>

#include "app/secure_setting.hpp"
#include "listings/job.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::app {

namespace {

// A missing value is sent as an explicit null, so the member is present in the payload either way.
Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// Guards g_provider, which can be replaced while refresh tasks are reading it.
std::mutex g_provider_mutex;
FieldConfidenceTableProvider g_provider;

// Gives null when there is no provider, when it has no table for the listing, or when it fails;
// the page is then sent a null table.
std::shared_ptr<const Json> compute_table(AppState& state, const std::string& listing_id) {
  FieldConfidenceTableProvider provider;
  {
    // The provider is copied under the lock and called outside it, so a slow computation doesn't
    // hold up other listings or a change of provider.
    std::lock_guard lock(g_provider_mutex);
    provider = g_provider;
  }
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
                                   const std::string& listing_id) {
  auto& pending = pending_field_confidence_refreshes();
  while (true) {
    auto table = compute_table(*state, listing_id);
    bool finished;
    {
      // The flag is settled after computing, so a request that came in during the computation
      // leads to another round. Because the entry is erased under the same lock that scheduling
      // takes, a new request either finds it and sets the flag, or finds none and starts a new
      // task.
      std::lock_guard lock(pending.mutex);
      finished = finish_field_confidence_refresh(pending.reruns, listing_id);
    }
    (void)emit_field_confidence_changed(app, listing_id, std::move(table));
    // Tested after the emit, so the table of an overtaken round is still sent before the next one
    // is computed.
    if (finished) return;
  }
}

}  // namespace

std::string_view listing_change_domain_name(ListingChangeDomain domain) {
  switch (domain) {
    case ListingChangeDomain::Listing:
      return "listing";
    case ListingChangeDomain::Resolution:
      return "resolution";
    case ListingChangeDomain::Decisions:
      return "decisions";
    case ListingChangeDomain::Provenance:
      return "provenance";
    case ListingChangeDomain::Photos:
      return "photos";
  }
  // Reached only by a value that is none of the enumerators. Leaving out a default label lets the
  // compiler warn when a new domain has no case.
  fatal("unknown listing change domain");
}

Json encode_payload(const ListingsChangedPayload& payload) {
  // Started as an array so that no domains encode as [] and not as null. Order and repeats stay as
  // given.
  Json domains = Json::array();
  for (auto d : payload.domains) domains.push_back(listing_change_domain_name(d));
  Json out = Json::object();
  out["listing_id"] = payload.listing_id;
  out["domains"] = std::move(domains);
  return out;
}

Json encode_payload(const JobProgressPayload& p) {
  Json out = Json::object();
  out["job_id"] = p.job_id;
  out["job_type"] = p.job_type;
  out["entity_type"] = p.entity_type;
  out["entity_id"] = p.entity_id;
  out["status"] = p.status;
  out["stage"] = p.stage;
  out["progress"] = p.progress;
  out["error"] = optional_text(p.error);
  out["updated_at"] = p.updated_at;
  out["finished_at"] = optional_text(p.finished_at);
  return out;
}

Json encode_payload(const SettingsChangedPayload& p) {
  Json out = Json::object();
  out["affects_resolution"] = p.affects_resolution;
  return out;
}

Json encode_payload(const PhotoImportProgressPayload& p) {
  Json out = Json::object();
  out["job_id"] = p.job_id;
  out["entity_type"] = p.entity_type;
  out["entity_id"] = p.entity_id;
  out["status"] = p.status;
  out["completed"] = p.completed;
  out["total"] = p.total;
  out["batch_id"] = optional_text(p.batch_id);
  out["listing_id"] = optional_text(p.listing_id);
  out["folder_id"] = optional_text(p.folder_id);
  return out;
}

Json encode_payload(const PhotoImportDebugPayload& p) {
  Json out = Json::object();
  out["scope"] = p.scope;
  out["event"] = p.event;
  out["message"] = p.message;
  return out;
}

Json encode_payload(const SourceResultsChangedPayload& p) {
  Json out = Json::object();
  out["listing_id"] = p.listing_id;
  out["source_id"] = p.source_id;
  out["projection_revision"] = p.projection_revision;
  return out;
}

Json encode_payload(const ListingFieldConfidenceChangedPayload& p) {
  Json out = Json::object();
  out["listing_id"] = p.listing_id;
  // The table is copied out of the shared pointer, which may be null.
  out["table"] = p.table ? *p.table : Json(nullptr);
  return out;
}

// The payload is null here, while emit_listing_domains_changed sends an object under the same
// event name, so a listener has to accept both.
Result<void> emit_listings_changed(platform::AppHandle& app) { return app.emit(kListingsChangedEvent, Json(nullptr)); }

Result<void> emit_listing_domains_changed(platform::AppHandle& app, std::string_view listing_id,
                                          const std::vector<ListingChangeDomain>& domains) {
  return app.emit(kListingsChangedEvent, encode_payload(ListingsChangedPayload{std::string(listing_id), domains}));
}

Result<void> emit_job_progress(platform::AppHandle& app, const JobProgressPayload& payload) {
  return app.emit(kJobProgressEvent, encode_payload(payload));
}

// Filled by position, so the order must match the payload's fields. Two swapped fields of the same
// type would still compile.
JobProgressPayload to_job_progress_payload(const listings::Job& job) {
  return JobProgressPayload{job.id,       job.job_type, job.entity_type, job.entity_id,  job.status,
                            job.stage,    job.progress, job.error,       job.updated_at, job.finished_at};
}

// Shares its event with emit_resolution_settings_changed; the affects_resolution flag, false here
// and true there, is what tells them apart.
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

PendingFieldConfidenceRefreshes& pending_field_confidence_refreshes() {
  // Never destroyed: refresh tasks may still finish while the process exits.
  static auto* pending = new PendingFieldConfidenceRefreshes();
  return *pending;
}

// Returns before the table is computed, so its result says nothing about how a started refresh
// ends. A blank id is a success that does nothing.
Result<void> schedule_field_confidence_refresh(platform::AppHandle& app, std::string_view listing_id) {
  // Trimmed first so that " a1 " and "a1" share one entry in the pending map.
  std::string id(trim_unicode_whitespace(listing_id));
  if (id.empty()) return {};
  auto state = app.shared_state();
  // Without the program's state nothing can be computed, so a null table is sent at once and no
  // entry is made.
  if (!state) return emit_field_confidence_changed(app, id, nullptr);
  {
    auto& pending = pending_field_confidence_refreshes();
    std::lock_guard lock(pending.mutex);
    // Inserting false claims the listing for a new task. If an entry exists, a task is already at
    // work and gets its flag set: five requests during one round lead to one further round, not
    // five.
    auto [it, inserted] = pending.reruns.try_emplace(id, false);
    if (!inserted) {
      it->second = true;
      return {};
    }
  }
  // Started after the lock is released and with the entry already in place, so the task finds it
  // when it settles the flag. The app is held by reference and must outlive the task.
  app.runtime().spawn([&app, state = std::move(state), id = std::move(id)] {
    field_confidence_refresh_task(app, state, id);
  });
  return {};
}

// The caller must hold the lock that guards the map. A set flag is cleared and gives false,
// meaning go again; otherwise the entry is erased and the task may end. An id that isn't in the
// map also counts as finished.
bool finish_field_confidence_refresh(std::unordered_map<std::string, bool>& pending, const std::string& listing_id) {
  auto it = pending.find(listing_id);
  if (it != pending.end() && it->second) {
    it->second = false;
    return false;
  }
  if (it != pending.end()) pending.erase(it);
  return true;
}

// A round already under way keeps the copy it took; the new provider is used from the next one.
// Setting an empty provider makes later tables null.
void set_field_confidence_table_provider(FieldConfidenceTableProvider provider) {
  std::lock_guard lock(g_provider_mutex);
  g_provider = std::move(provider);
}

// Reads the digits after the first "code:" as text: "error (code: 19) failed" gives "19".
std::optional<std::string> extract_sqlite_error_code(std::string_view message) {
  auto at = message.find("code:");
  if (at == std::string_view::npos) return std::nullopt;
  // Trimming the far end as well changes nothing: only the leading digits count.
  std::string_view rest = trim_unicode_whitespace(message.substr(at + 5));
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  // Covers a message that ends right after "code:" as well as one where something other than a
  // digit follows.
  if (n == 0) return std::nullopt;
  return std::string(rest.substr(0, n));
}

}  // namespace kerbonix::app
