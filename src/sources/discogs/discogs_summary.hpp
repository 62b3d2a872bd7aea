#pragma once
// The item-specific values a Discogs master and release offer a listing
// (artist, title, barcode, label, catalogue number, format details, credits,
// running time), and which title, links and pictures stand for a chosen
// match. Pure reads of documents already fetched: a member of another JSON
// type than expected counts as absent, array elements of the wrong type are
// skipped, and nothing fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "sources/discogs/discogs_records.hpp"

namespace kerbonix::sources::discogs {

// The texts in order, a later one dropped when it equals a kept one after
// lower-casing, joined with ", "; none when nothing is left.
std::optional<std::string> join_unique_texts(const std::vector<std::string>& texts);
// The trimmed, non-empty texts of the array member `name`, joined unique.
std::optional<std::string> join_discogs_string_array(const Json& document, std::string_view name);
// The trimmed names of `artists`, joined unique.
std::optional<std::string> join_discogs_artist_names(const Json& document);
// The names of `extraartists` whose lower-cased role contains `role_word`.
std::optional<std::string> join_discogs_credit_names(const Json& release, std::string_view role_word);
// "33 RPM" for "33 ⅓ RPM" or "33rpm": two leading digits (16, 33, 45 or 78)
// and an "rpm" ending; none otherwise.
std::optional<std::string> parse_discogs_speed(std::string_view text);

// Everything one release document yields.
DiscogsSummaryFields extract_discogs_release_fields(const Json& release);
// The master's artist, title, genre, style, year and country, then the
// release's non-empty values over them. Either document may be absent.
DiscogsSummaryFields build_discogs_summary(const Json* release, const Json* master);

struct DiscogsImageChoice {
  std::optional<std::string> thumb;
  std::optional<std::string> cover_image;

  friend bool operator==(const DiscogsImageChoice&, const DiscogsImageChoice&) = default;
};

// The trimmed `link_name` of the first primary image that has one, else of
// the first image that has one.
std::optional<std::string> find_discogs_image_field(const Json& document, std::string_view link_name);
// The candidate's own pictures when not blank, else the release's, then the
// master's; a missing thumb falls back to the cover image.
DiscogsImageChoice choose_discogs_images(const std::optional<std::string>& candidate_thumb,
                                         const std::optional<std::string>& candidate_cover_image,
                                         const Json* release, const Json* master);
// The first non-blank trimmed text of: the candidate's own value, the `key`
// member of the preferred document (the master when `prefer_master`), then of
// the other one.
std::optional<std::string> pick_discogs_display_value(const std::optional<std::string>& candidate_value,
                                                      const Json* release, const Json* master,
                                                      bool prefer_master, std::string_view key);

}  // namespace kerbonix::sources::discogs
