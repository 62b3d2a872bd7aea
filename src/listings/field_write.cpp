#include "listings/field_write.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "listings/field_paths.hpp"
#include "listings/listing.hpp"
#include "listings/listing_reads.hpp"
#include "records/encode.hpp"

namespace kerbonix::listings {

namespace {

// A related value as it stands and as it would read once applied.
struct RelatedValueChange {
  std::string path;
  std::string current;
  std::string next;
};

db::DbError path_error(std::string message) { return db::layer_error(std::move(message)); }

// Parses a path and, for an item specific, swaps its key for the storage key
// the field set holds now.
Result<FieldPath> resolve_path(std::string_view text, const ListingFieldSet& fields) {
  FieldPath path = TRY(parse_field_path(text));
  if (path.kind == FieldPath::Kind::ItemSpecific) {
    path.key = resolve_item_specific_storage_key(fields.item_specifics, path.key);
  }
  return path;
}

Result<std::vector<RelatedValueChange>> related_value_changes(const ApplyFieldChange& change,
                                                              const std::string& canonical, const Json& meta,
                                                              const ListingFieldSet& fields) {
  std::vector<RelatedValueChange> out;
  if (!change.related_values) return out;
  for (const auto& [text, value] : *change.related_values) {
    const FieldPath path = TRY(resolve_path(text, fields));
    std::string related = path.canonical();
    if (related == canonical) continue;
    bool seen = false;
    for (const auto& entry : out) seen = seen || entry.path == related;
    if (seen) continue;
    out.push_back(RelatedValueChange{std::move(related), current_field_value(path, meta, fields),
                                     normalized_field_value(path, value, fields.price, fields.condition_id)});
  }
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return ascii_lower(a) == ascii_lower(b);
}

// A system clear of a field that is already empty: nothing to apply or record.
bool is_noop_system_clear(const ApplyFieldChange& change, const FieldPath& path, std::string_view current,
                          const ListingFieldSet& fields, const std::vector<RelatedValueChange>& related) {
  if (!trim_unicode_whitespace(change.value).empty()) return false;
  if (!equals_ignoring_ascii_case(trim_unicode_whitespace(change.action), "cleared") ||
      !equals_ignoring_ascii_case(trim_unicode_whitespace(change.actor), "system")) {
    return false;
  }
  if (path.kind == FieldPath::Kind::Column && path.column == FieldColumn::Condition) {
    if (!field_value_is_empty(path, current, fields)) return false;
  } else if (normalized_field_value(path, change.value, fields.price, fields.condition_id) != current) {
    return false;
  }
  for (const auto& entry : related) {
    if (entry.current != entry.next) return false;
  }
  return true;
}

std::string item_specifics_text(const std::map<std::string, Json>& item_specifics) {
  Json object = Json::object();
  for (const auto& [key, value] : item_specifics) object[key] = value;  // std::map: key order
  return records::json_text(object);
}

bool price_differs(double a, double b) { return std::fabs(a - b) > std::numeric_limits<double>::epsilon(); }

}  // namespace

db::DbResult<ApplyFieldValuesResult> apply_field_changes_to_listing(db::Connection& conn,
                                                                   std::string_view listing_id,
                                                                   const std::vector<ApplyFieldChange>& changes,
                                                                   const ApplyFieldOptions& options) {
  const std::string id(listing_id);
  auto row = TRY(conn.query_one("SELECT * FROM listings WHERE id = ?1", id));
  if (!row) return std::unexpected(db::layer_error(std::string(kListingNotFoundRefreshList)));
  auto decoded = decode_listing_row(*row);
  if (!decoded) return std::unexpected(db::layer_error(decoded.error()));
  const Listing& listing = *decoded;

  if (!options.force.value_or(false) && options.if_updated_at && *options.if_updated_at != listing.updated_at) {
    return std::unexpected(db::layer_error(std::string(kListingChangedSinceLoaded)));
  }

  const Json meta = listing_to_json_value(listing);
  ListingFieldSet fields = editable_fields_from_listing(listing);
  ApplyFieldValuesResult result;
  result.listing_id = id;

  for (const auto& change : changes) {
    auto path = resolve_path(change.field_path, fields);
    if (!path) return std::unexpected(path_error(path.error()));
    const std::string canonical = path->canonical();
    const std::string previous = current_field_value(*path, meta, fields);
    auto related = related_value_changes(change, canonical, meta, fields);
    if (!related) return std::unexpected(path_error(related.error()));

    if (options.only_empty.value_or(false) && !field_value_is_empty(*path, previous, fields)) {
      result.skipped_non_empty.push_back(canonical);
      continue;
    }
    if (is_noop_system_clear(change, *path, previous, fields, *related)) continue;

    apply_field_value(*path, change.value, fields);
    if (change.related_values) {
      for (const auto& [text, value] : *change.related_values) {
        auto related_path = resolve_path(text, fields);
        if (!related_path) return std::unexpected(path_error(related_path.error()));
        if (related_path->canonical() != canonical) apply_field_value(*related_path, value, fields);
      }
    }
    result.applied.push_back(canonical);
  }

  const std::string written_at = now_rfc3339();
  result.updated_at = listing.updated_at;
  result.operation_id = options.operation_id ? *options.operation_id : common::new_uuid_v4();
  if (options.dry_run.value_or(false) || result.applied.empty()) return result;

  const std::string specifics = item_specifics_text(fields.item_specifics);
  const bool differs = fields.title != listing.title || fields.description != listing.description ||
                       fields.condition != listing.condition || fields.condition_id != listing.ebay_condition_id ||
                       fields.descriptors != listing.ebay_condition_descriptors_json ||
                       specifics != listing.item_specifics_json || fields.category_id != listing.category_id ||
                       fields.category_name != listing.category_name ||
                       fields.category_path != listing.category_path || price_differs(fields.price, listing.price);
  if (differs) {
    TRY(conn.execute(
        "UPDATE listings\n"
        "   SET title = ?1, description = ?2, price = ?3, condition = ?4, ebay_condition_id = ?5,\n"
        "       ebay_condition_descriptors_json = ?6, category_id = ?7, category_name = ?8, category_path = ?9,\n"
        "       item_specifics_json = ?10, updated_at = ?11\n"
        " WHERE id = ?12",
        fields.title, fields.description, fields.price, fields.condition, fields.condition_id, fields.descriptors,
        fields.category_id, fields.category_name, fields.category_path, specifics, written_at, id));
    result.updated_at = written_at;
    result.listing_updated = true;
  }
  return result;
}

}  // namespace kerbonix::listings
