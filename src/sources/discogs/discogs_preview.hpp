#pragma once
// The preview of a Discogs master or release that the front end shows before
// the seller applies it: the document's own texts copied unchanged, pictures,
// tracks, and the item-specific values the summary offers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "records/fields.hpp"

namespace kerbonix::sources::discogs {

struct DiscogsPreviewTrack {
  std::string position;
  std::string title;
  std::optional<std::string> duration;
};

struct DiscogsPreview {
  std::int64_t id = 0;
  std::string kind;
  std::optional<std::string> artist;
  std::optional<std::string> title;
  std::optional<std::int64_t> year;
  std::optional<std::string> country;
  std::vector<std::string> formats;
  std::vector<std::string> labels;
  std::vector<std::string> genres;
  std::vector<std::string> styles;
  std::vector<DiscogsPreviewTrack> tracklist;
  std::optional<std::string> uri;
  std::optional<std::string> resource_url;
  std::optional<std::string> thumb;
  std::optional<std::string> cover_image;
  std::optional<std::string> notes;
  std::map<std::string, std::string> fields;
  std::optional<std::string> suggested_title;
};

// "Vinyl - LP, Album", or the name alone; none without a text name.
std::optional<std::string> format_discogs_format_entry(const Json& format);
// "Example Records (AB 123)", or the name alone; none without a text name.
std::optional<std::string> format_discogs_label_entry(const Json& label);
// None without a text title.
std::optional<DiscogsPreviewTrack> parse_discogs_track(const Json& track);
// The named link of the document's primary image (else its first image
// object), trimmed; none when that one image lacks it.
std::optional<std::string> primary_discogs_image_field(const Json& document, const char* link_name);

DiscogsPreview build_discogs_preview(std::int64_t id, std::string kind, const Json& document,
                                     const std::map<std::string, std::string>& summary);

}  // namespace kerbonix::sources::discogs

namespace kerbonix::records {
template <>
inline constexpr auto kFields<sources::discogs::DiscogsPreviewTrack> =
    fields("DiscogsPreviewTrack", field("position", &sources::discogs::DiscogsPreviewTrack::position),
           field("title", &sources::discogs::DiscogsPreviewTrack::title),
           field("duration", &sources::discogs::DiscogsPreviewTrack::duration));

template <>
inline constexpr auto kFields<sources::discogs::DiscogsPreview> =
    fields("DiscogsPreview", field("id", &sources::discogs::DiscogsPreview::id),
           field("kind", &sources::discogs::DiscogsPreview::kind),
           field("artist", &sources::discogs::DiscogsPreview::artist),
           field("title", &sources::discogs::DiscogsPreview::title),
           field("year", &sources::discogs::DiscogsPreview::year),
           field("country", &sources::discogs::DiscogsPreview::country),
           field("formats", &sources::discogs::DiscogsPreview::formats),
           field("labels", &sources::discogs::DiscogsPreview::labels),
           field("genres", &sources::discogs::DiscogsPreview::genres),
           field("styles", &sources::discogs::DiscogsPreview::styles),
           field("tracklist", &sources::discogs::DiscogsPreview::tracklist),
           field("uri", &sources::discogs::DiscogsPreview::uri),
           field("resource_url", &sources::discogs::DiscogsPreview::resource_url),
           field("thumb", &sources::discogs::DiscogsPreview::thumb),
           field("cover_image", &sources::discogs::DiscogsPreview::cover_image),
           field("notes", &sources::discogs::DiscogsPreview::notes),
           field("fields", &sources::discogs::DiscogsPreview::fields),
           field("suggested_title", &sources::discogs::DiscogsPreview::suggested_title));
}  // namespace kerbonix::records
