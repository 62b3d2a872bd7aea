#pragma once
// What a Discogs match gives a listing: the listing's effective field-source
// configuration (which source may fill which field), the selection that sorts
// every proposed field value into applied or conflicting, and the match
// object stored with the listing and shown to the user. None fails:
// unreadable JSON text counts as an empty object.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace kerbonix::listings {
struct Listing;
struct Template;
}  // namespace kerbonix::listings

namespace kerbonix::sources::discogs {

struct DiscogsListingSearchResult;

enum class FieldSourceKind { none, manual, kerboai, discogs, wikipedia };

struct DiscogsSourceSelection {
  std::vector<std::string> reasons;
  std::optional<std::string> new_title;  // only when the listing has no title
  std::optional<std::string> suggested_title;  // artist " - " release title
  std::map<std::string, std::string> applied;
  std::map<std::string, std::pair<std::string, std::string>> conflicts;  // key -> (current, suggested)
  Json item_specifics;  // the listing's, with the applied values added
  double score = 0;
};

// The template's field sources with the listing's override laid over them
// (top-level members, the override winning). A blank or absent override gives
// the parsed base unchanged, whatever its type.
Json merge_field_sources(std::string_view template_field_sources, const std::optional<std::string>& listing_override);

// The kind of one field ("title", "item:<key>") in the configuration.
FieldSourceKind field_source_kind(const Json& field_sources, std::string_view field_key);

// The configuration has "title", or the template's ai_schema_json has it.
bool discogs_title_available(const listings::Template& tmpl, const Json& field_sources);

bool is_discogs_available_for_listing(const listings::Template& tmpl, std::string_view listing_override);
// False for a text that names no source.
bool is_source_available_for_template(const listings::Template& tmpl, std::string_view listing_override,
                                      std::string_view source_id);

// Both trimmed and lower-cased (full Unicode), then byte for byte.
bool texts_equal_ignoring_case(std::string_view a, std::string_view b);

// Offers the match's title and field values to the listing; only fields whose
// kind is discogs or none are touched.
DiscogsSourceSelection build_discogs_source_selection(const listings::Listing& listing,
                                                      const DiscogsListingSearchResult& match,
                                                      const Json& field_sources, bool title_available);

// {"applied", "conflicts", "fields", "match", "notes", "status",
// "suggested_title"}: the match's status and notes unchanged.
Json build_discogs_match_outcome(const DiscogsListingSearchResult& match, const DiscogsSourceSelection& selection);

// Drops release, master and fields and match."selected"; status "ok".
void clear_discogs_search_selection(DiscogsListingSearchResult& match);

}  // namespace kerbonix::sources::discogs
