#pragma once
// Change events to the page: a name and a JSON payload, sent after the change
// they announce has been committed. Payload objects keep their keys in the
// order declared here and write absent values as null.
//
// Field-confidence refreshes are coalesced per listing: while a refresh runs for
// a listing, any number of new requests for it cause exactly one more run.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/listing_id.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::services {

inline constexpr std::string_view kListingsChangedEvent = "listings:changed";
inline constexpr std::string_view kJobProgressEvent = "job:progress";
inline constexpr std::string_view kSettingsChangedEvent = "settings:changed";
inline constexpr std::string_view kPhotoImportProgressEvent = "photo_import:progress";
inline constexpr std::string_view kPhotoImportDebugEvent = "photo_import:debug";
inline constexpr std::string_view kSourceResultsChangedEvent = "source-results:changed";
inline constexpr std::string_view kListingFieldConfidenceChangedEvent = "listing-field-confidence:changed";
inline constexpr std::string_view kDiscogsOauthEvent = "discogs:oauth";

enum class ListingChangeDomain { Listing, Resolution, Decisions, Provenance, Photos };
// "listing", "resolution", "decisions", "provenance", "photos".
std::string_view listing_change_domain_name(ListingChangeDomain domain);

struct ListingsChangedPayload {
  std::string listing_id;
  std::vector<ListingChangeDomain> domains;
};

struct JobProgressPayload {
  std::string job_id;
  std::string job_type;
  std::string entity_type;
  std::string entity_id;
  std::string status;
  std::string stage;
  std::int64_t progress = 0;
  std::optional<std::string> error;
  std::string updated_at;
  std::optional<std::string> finished_at;
};

struct SettingsChangedPayload {
  bool affects_resolution = false;
};

struct PhotoImportProgressPayload {
  std::string job_id;
  std::string entity_type;
  std::string entity_id;
  std::string status;
  std::int64_t completed = 0;
  std::int64_t total = 0;
  std::optional<std::string> batch_id;
  std::optional<std::string> listing_id;
  std::optional<std::string> folder_id;
};

struct PhotoImportDebugPayload {
  std::string scope;
  std::string event;
  std::string message;
};

struct SourceResultsChangedPayload {
  std::string listing_id;
  std::string source_id;
  std::int64_t projection_revision = 0;
};

struct ListingFieldConfidenceChangedPayload {
  std::string listing_id;
  std::shared_ptr<const Json> table;  // null when not computed or failed
};

// What the Discogs sign-in listener brought back from the browser: a success
// has a verifier (and perhaps the token), a failure only an error.
struct DiscogsOauthCallbackPayload {
  bool success = false;
  std::optional<std::string> verifier;
  std::optional<std::string> oauth_token;
  std::optional<std::string> error;
};

Json encode_payload(const ListingsChangedPayload& payload);
Json encode_payload(const JobProgressPayload& payload);
Json encode_payload(const SettingsChangedPayload& payload);
Json encode_payload(const PhotoImportProgressPayload& payload);
Json encode_payload(const PhotoImportDebugPayload& payload);
Json encode_payload(const SourceResultsChangedPayload& payload);
Json encode_payload(const ListingFieldConfidenceChangedPayload& payload);
Json encode_payload(const DiscogsOauthCallbackPayload& payload);

// Each returns the shell's description of a failed emit.
Result<void> emit_listings_changed(platform::AppHandle& app);
Result<void> emit_listing_domains_changed(platform::AppHandle& app, std::string_view listing_id,
                                          const std::vector<ListingChangeDomain>& domains);
Result<void> emit_job_progress(platform::AppHandle& app, const JobProgressPayload& payload);
Result<void> emit_settings_changed(platform::AppHandle& app);
Result<void> emit_resolution_settings_changed(platform::AppHandle& app);
Result<void> emit_photo_import_progress(platform::AppHandle& app, const PhotoImportProgressPayload& payload);
Result<void> emit_photo_import_debug(platform::AppHandle& app, const PhotoImportDebugPayload& payload);
Result<void> emit_source_results_changed(platform::AppHandle& app, std::string_view listing_id,
                                         std::string_view source_id, std::int64_t projection_revision);
Result<void> emit_discogs_oauth(platform::AppHandle& app, const DiscogsOauthCallbackPayload& payload);

// Asks for a refresh of the listing's field-confidence table. Before the
// application state is registered, emits the event with a null table at once.
Result<void> schedule_field_confidence_refresh(platform::AppHandle& app, const ListingId& listing_id);

// Called with the map's lock held after a computation: true when the refresh is
// finished (the listing leaves the map), false when it must run again.
bool finish_field_confidence_refresh(std::unordered_map<std::string, bool>& pending, const std::string& listing_id);

// The digits after the first "code:" in a database error message.
std::optional<std::string> extract_sqlite_error_code(std::string_view message);

}  // namespace kerbonix::services
