#pragma once
// Creating, saving, duplicating and deleting a listing. Each writes in one
// "BEGIN IMMEDIATE" transaction that is tried again while the database is
// locked, and announces the change after its commit. Saving holds the
// listing's write lock from before it reads the listing until after its
// announcement, so two saves of one listing follow one another.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "listings/listing_field_groups.hpp"
#include "listings/listing_views.hpp"
#include "records/fields.hpp"
#include "services/not_found.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::listings {

struct Listing;

inline constexpr std::string_view kTemplateNotFoundForCreate = services::kTemplateNotFound;

// The listing editor's whole form, as `save_listing` receives it.
struct SaveListingRequest {
  std::string id;
  std::string template_id;
  std::string status;
  std::string field_sources_override_json;
  ListingValueFields values;
  ListingEbayOffer<AsEdited> offer;
  std::string ebay_shipping_services_json;
  ListingEbayTerms<AsEdited> terms;
  ListingEbayPromotion<AsEdited> promotion;
  std::optional<bool> emit_changes;
  std::optional<std::string> if_updated_at;
  std::optional<bool> skip_value_fields;
};

// How the editor's form is written to the stored listing. Saving and revising
// a listing write it alike and differ in these choices.
struct ListingFormWrite {
  // The stored price, condition, condition id and descriptors stay, and no
  // value field is compared or written.
  bool skip_value_fields = false;
  // The stored status is written back (and is what the recorded edits carry),
  // whatever the form says.
  bool keep_stored_status = false;
  // When given and not blank, the write is refused unless it is the stored
  // `updated_at`.
  std::optional<std::string> if_updated_at;
  // Judges the stored row, as read under the lock, before anything is written.
  std::function<Result<void>(const Listing& stored)> check_stored;
};

struct ListingFormWritten {
  std::string updated_at;  // the listing's new one
  bool recorded_changes = false;  // some field change was recorded
  // Template, field sources, marketplace, site or a value that resolution reads.
  bool resolution_inputs_changed = false;
  // The category id or an item specific changed.
  bool item_specifics_changed = false;
};

// Writes the form in one "BEGIN IMMEDIATE" transaction tried again while the
// database is locked: the value fields through the field write path (each
// change recorded as the user's edit), every other column by one UPDATE, and
// the template's last use. The listing is read first, by the id exactly as
// given. The caller holds the listing's write lock and announces the change.
Result<ListingFormWritten> write_listing_form_locked(AppState& state, const ListingId& id,
                                                     const SaveListingRequest& form, const ListingFormWrite& how);

// Saves the form and answers the listing's new `updated_at`. A form loaded
// before the last save (`ifUpdatedAt` differs) is refused and nothing changes.
Result<std::string> save_listing(platform::AppHandle& app, AppState& state, const SaveListingRequest& request);

// A new draft from the template (looked up by the id exactly as given), with
// the template's defaults, the eBay defaults of its marketplace and its own
// copy of the automation settings.
Result<ListingSummary> create_listing(platform::AppHandle& app, AppState& state, std::string_view template_id);

struct DuplicateListingHooks {
  // Once the source listing and its photos are read, before the copy is written.
  std::function<void()> after_source_read;
};

// A new draft copying the listing's own values, photo rows (naming the same
// image files) and effective automation settings; nothing of its life on eBay.
Result<ListingSummary> duplicate_listing(platform::AppHandle& app, AppState& state, const ListingId& id,
                                         const DuplicateListingHooks& hooks = {});

// Removes the listing and its automation settings; its photos go back to the
// library. An id (trimmed by the caller) that names no listing changes nothing
// and is refused.
Result<void> delete_listing(platform::AppHandle& app, AppState& state, const ListingId& id);

// Writes the new listing's own rows of the per-listing automation settings:
// frozen from the global settings, or, given a source listing, copied from
// what is in effect for it. Runs on the caller's transaction.
db::DbResult<void> seed_listing_automation_settings(db::Connection& conn, const ListingId& listing_id,
                                                    const std::optional<ListingId>& source_listing_id,
                                                    std::string_view now);

}  // namespace kerbonix::listings

namespace kerbonix::records {
template <>
inline constexpr auto kFields<listings::SaveListingRequest> = fields(
    "SaveListingRequest",
    field("id", &listings::SaveListingRequest::id),
    field("templateId", &listings::SaveListingRequest::template_id),
    field("status", &listings::SaveListingRequest::status),
    field("fieldSourcesOverrideJson", &listings::SaveListingRequest::field_sources_override_json),
    flatten(&listings::SaveListingRequest::values, camel_case_keys),
    flatten(&listings::SaveListingRequest::offer, camel_case_keys),
    field("ebayShippingServicesJson", &listings::SaveListingRequest::ebay_shipping_services_json),
    flatten(&listings::SaveListingRequest::terms, camel_case_keys),
    flatten(&listings::SaveListingRequest::promotion, camel_case_keys),
    field("emitChanges", &listings::SaveListingRequest::emit_changes),
    field("ifUpdatedAt", &listings::SaveListingRequest::if_updated_at),
    field("skipValueFields", &listings::SaveListingRequest::skip_value_fields));
}  // namespace kerbonix::records
