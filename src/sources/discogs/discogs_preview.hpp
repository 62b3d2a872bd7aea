#pragma once
// Building the preview of a Discogs master or release that the front end shows
// before the seller applies it: the document's own texts copied unchanged,
// pictures, tracks, and the item-specific values the summary offers.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "sources/discogs/discogs_records.hpp"

namespace kerbonix::sources::discogs {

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
                                     const DiscogsSummaryFields& summary);

}  // namespace kerbonix::sources::discogs
