/*
 * Turns a Discogs JSON document and the summary map made beside it into one DiscogsPreview. The
 * small readers at the top answer "none" or an empty list for a member that is absent or of the
 * wrong type, so an incomplete document gives a thinner preview instead of an error. The entry
 * formatters and the image picker build on those readers, and build_discogs_preview calls them
 * all, turning to the summary where the document has no title, usable year or country. Nothing is
 * kept between calls.
 */
#include "sources/discogs/discogs_preview.hpp"

#include <charconv>
#include <string_view>

#include "core/utf8_text.hpp"

namespace kerbonix::sources::discogs {

namespace {

// The pointer aims into `object` and lives only as long as it. A member holding JSON null still
// yields a pointer, so callers check the type as well.
const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Json& object, const char* name) {
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A JSON integer written without fraction or exponent that fits 64 signed bits.
std::optional<std::int64_t> integer_member(const Json& object, const char* name) {
  const Json* value = member(object, name);
  if (value == nullptr) return std::nullopt;
  // Must come before the is_number_integer test, which is also true for unsigned numbers: a value
  // above INT64_MAX would then wrap to a negative one instead of being refused.
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

std::vector<std::string> text_elements(const Json& object, const char* name) {
  std::vector<std::string> out;
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_array()) return out;
  for (const Json& element : *value) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

// `each` returns an optional; elements it answers with none are dropped and the rest keep their
// order, so the result can be shorter than the array. T has to be named by the caller because it
// cannot be deduced from the arguments.
template <class T, class F>
std::vector<T> map_elements(const Json& object, const char* name, F&& each) {
  std::vector<T> out;
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_array()) return out;
  for (const Json& element : *value) {
    if (auto item = each(element)) out.push_back(std::move(*item));
  }
  return out;
}

std::optional<std::string> summary_value(const DiscogsSummaryFields& summary, const char* key) {
  auto it = summary.find(key);
  if (it == summary.end()) return std::nullopt;
  return it->second;
}

// Optional sign, then digits only; nothing else.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Refuses a second sign. Without this, "+-5" would lose its plus and then parse as -5.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::int64_t value = 0;
  // std::from_chars accepts a leading minus but no plus, so only the minus is put back. Parsing it
  // with the digits, rather than negating afterwards, lets the smallest 64-bit value through.
  std::string digits = negative ? "-" : "";
  digits.append(text);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check refuses trailing text such as "1975a"; `ec` reports overflow.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> format_discogs_format_entry(const Json& format) {
  auto name = text_member(format, "name");
  if (!name) return std::nullopt;
  std::string joined;
  for (const std::string& description : text_elements(format, "descriptions")) {
    // The separator depends on the text joined so far, so an empty leading description adds none:
    // ["", "LP"] gives "LP".
    if (!joined.empty()) joined += ", ";
    joined += description;
  }
  if (joined.empty()) return name;
  return *name + " - " + joined;
}

std::optional<std::string> format_discogs_label_entry(const Json& label) {
  auto name = text_member(label, "name");
  if (!name) return std::nullopt;
  auto catno = text_member(label, "catno");
  // An empty catalogue number counts as absent, which avoids "Name ()".
  if (catno && !catno->empty()) return *name + " (" + *catno + ")";
  return name;
}

std::optional<DiscogsPreviewTrack> parse_discogs_track(const Json& track) {
  auto title = text_member(track, "title");
  if (!title) return std::nullopt;
  DiscogsPreviewTrack out;
  // A missing position becomes an empty string, while a missing duration stays none.
  out.position = text_member(track, "position").value_or(std::string{});
  out.title = std::move(*title);
  out.duration = text_member(track, "duration");
  return out;
}

std::optional<std::string> primary_discogs_image_field(const Json& document, const char* link_name) {
  const Json* images = member(document, "images");
  if (images == nullptr || !images->is_array()) return std::nullopt;
  const Json* picked = nullptr;
  for (const Json& image : *images) {
    auto type = text_member(image, "type");
    if (type && type->size() == 7 && ascii_lower(*type) == "primary") {
      picked = &image;
      break;
    }
  }
  // No image is typed primary, so the first JSON object in the list stands in, whatever its type;
  // entries that are not objects are passed over.
  if (picked == nullptr) {
    for (const Json& image : *images) {
      if (image.is_object()) {
        picked = &image;
        break;
      }
    }
  }
  if (picked == nullptr) return std::nullopt;
  auto link = text_member(*picked, link_name);
  if (!link) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*link);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

DiscogsPreview build_discogs_preview(std::int64_t id, std::string kind, const Json& document,
                                     const DiscogsSummaryFields& summary) {
  DiscogsPreview out;
  out.id = id;
  out.kind = std::move(kind);
  out.title = text_member(document, "title");
  // Only an absent or non-text title falls back to the summary; an empty text is kept.
  if (!out.title) out.title = summary_value(summary, "release_title");

  // A year of 0 or below counts as unknown. With 0 in the document and " 1975 " in the summary the
  // year is 1975; a summary value of "1975-03" fails to parse and leaves it unset.
  if (auto year = integer_member(document, "year"); year && *year > 0) {
    out.year = year;
  } else if (auto text = summary_value(summary, "release_year")) {
    auto parsed = parse_signed_decimal(trim_unicode_whitespace(*text));
    if (parsed && *parsed > 0) out.year = parsed;
  }

  out.country = text_member(document, "country");
  if (!out.country) out.country = summary_value(summary, "country_of_origin");
  out.genres = text_elements(document, "genres");
  out.styles = text_elements(document, "styles");
  out.labels = map_elements<std::string>(document, "labels", format_discogs_label_entry);
  out.formats = map_elements<std::string>(document, "formats", format_discogs_format_entry);
  out.tracklist = map_elements<DiscogsPreviewTrack>(document, "tracklist", parse_discogs_track);
  out.uri = text_member(document, "uri");
  out.resource_url = text_member(document, "resource_url");
  out.notes = text_member(document, "notes");

  const auto thumb = text_member(document, "thumb");
  // Cover and thumbnail stand in for each other, so the order matters: the cover takes the image's
  // "uri", then the document's thumb; the thumbnail takes that thumb, then "uri150", and last the
  // cover, which must be settled by then.
  out.cover_image = primary_discogs_image_field(document, "uri");
  if (!out.cover_image) out.cover_image = thumb;
  out.thumb = thumb;
  if (!out.thumb) out.thumb = primary_discogs_image_field(document, "uri150");
  if (!out.thumb) out.thumb = out.cover_image;

  out.artist = summary_value(summary, "artist");
  const auto release_title = summary_value(summary, "release_title");
  // Uses the summary's artist and release title, not out.title, and needs both to be non-blank.
  // Trimming affects only the suggestion; out.artist keeps its own spacing.
  if (out.artist && release_title) {
    const std::string_view artist = trim_unicode_whitespace(*out.artist);
    const std::string_view title = trim_unicode_whitespace(*release_title);
    if (!artist.empty() && !title.empty()) out.suggested_title = std::string(artist) + " - " + std::string(title);
  }
  out.fields = summary;
  return out;
}

}  // namespace kerbonix::sources::discogs
