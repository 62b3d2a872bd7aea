/*
 * Reduces Discogs release and master JSON to flat key and text fields, and picks the pictures and
 * display texts for a match. Members are read through small helpers that turn a missing or wrongly
 * typed member into null or nullopt, so the callers only test for absence. Release extraction
 * stores its texts through put, where the first value for a key stays. The combined summary works
 * the other way round: it lays down the master's fields, then assigns the release's non-empty ones
 * over them. The functions share no mutable state and depend on no call order.
 */
#include "sources/discogs/discogs_summary.hpp"

#include <array>
#include <cstdint>
#include <limits>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::sources::discogs {

namespace {

// Compared whole with the trimmed description, so the inch mark must be a straight double quote:
// 12" matches, "12 inch" does not.
constexpr std::array<std::string_view, 4> kSizeTexts = {"7\"", "10\"", "12\"", "16\""};
// Kept in lower case because a description is lower-cased before it is compared whole: "Album"
// matches, "Album Sampler" does not.
constexpr std::array<std::string_view, 11> kReleaseTypeWords = {
    "ep", "lp", "album", "promo", "single", "box set", "sampler", "mini-album", "soundtrack", "compilation",
    "maxi-single"};
// Searched for as pieces inside a lower-cased description, so "collector" also catches
// "Collector's Edition".
constexpr std::array<std::string_view, 8> kEditionWords = {"reissue",         "repress",         "remastered",
                                                           "limited edition", "deluxe edition", "special edition",
                                                           "collector",       "numbered"};
// Only a format whose whole name is one of these may supply the record size and speed; other
// formats in the same release are passed over.
constexpr std::array<std::string_view, 4> kDiscFormats = {"vinyl", "shellac", "acetate", "lathe cut"};

// The word is the lower-case piece looked for in a credit's role, the label is the text put in the
// field; the two can differ in more than case, as with "keyboard" and "Keyboards".
struct InstrumentWord {
  std::string_view word;
  std::string_view label;
};
// Each row is tested against a role in this order, so a role of "Vocals, Guitar" yields Guitar
// before Vocals.
constexpr std::array<InstrumentWord, 13> kInstruments = {{{"guitar", "Guitar"},
                                                          {"bass", "Bass"},
                                                          {"drums", "Drums"},
                                                          {"piano", "Piano"},
                                                          {"keyboard", "Keyboards"},
                                                          {"synth", "Synthesizer"},
                                                          {"vocals", "Vocals"},
                                                          {"violin", "Violin"},
                                                          {"cello", "Cello"},
                                                          {"flute", "Flute"},
                                                          {"saxophone", "Saxophone"},
                                                          {"trumpet", "Trumpet"},
                                                          {"percussion", "Percussion"}}};

// The comparison is exact and case-sensitive, so callers trim, and where the table is in lower
// case also lower-case, the text first.
template <std::size_t N>
bool summary_is_one_of(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words) {
    if (text == word) return true;
  }
  return false;
}

// Lengths are compared first, so texts of different length are turned away without building
// lower-cased copies.
bool summary_same_ascii_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The pointer refers into the document and holds only while that document lives unchanged. A
// member that is JSON null still gives a pointer; the type tests of the helpers built on this one
// turn it into an absent value.
const Json* summary_member(const Json& document, std::string_view name) {
  if (!document.is_object()) return nullptr;
  auto it = document.find(name);
  return it == document.end() ? nullptr : &*it;
}

// The member's text, when it is a JSON string.
std::optional<std::string_view> summary_text(const Json& document, std::string_view name) {
  const Json* value = summary_member(document, name);
  if (!value || !value->is_string()) return std::nullopt;
  // get_ref exposes the stored string without copying it, so the view must not outlive the
  // document.
  return std::string_view(value->get_ref<const std::string&>());
}

// A JSON number written without fraction or exponent that fits 64 signed bits.
std::optional<std::int64_t> summary_integer(const Json& document, std::string_view name) {
  const Json* value = summary_member(document, name);
  if (!value) return std::nullopt;
  // The unsigned case has to come first: is_number_integer is also true for unsigned values, and
  // one above the signed maximum would not survive the conversion to int64.
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

const Json* summary_array(const Json& document, std::string_view name) {
  const Json* value = summary_member(document, name);
  return value && value->is_array() ? value : nullptr;
}

// A signed decimal: an optional sign, then digits only.
std::optional<std::int64_t> parse_signed_piece(std::string_view piece) {
  bool negative = false;
  if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
    negative = piece[0] == '-';
    piece.remove_prefix(1);
  }
  // An empty piece, as after the colon in "3:", or a lone sign is not a number.
  if (piece.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::int64_t digit = c - '0';
    if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
    // Digits are added with their sign rather than negating at the end, so the lowest 64-bit value
    // can be read although its positive counterpart would not fit.
    if (__builtin_add_overflow(value, negative ? -digit : digit, &value)) return std::nullopt;
  }
  return value;
}

// A track's seconds from "m:ss", "h:mm:ss" or bare seconds; 0 when a piece
// does not read (or the total does not fit).
std::int64_t duration_seconds(std::string_view duration) {
  std::int64_t total = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = duration.find(':', start);
    const std::string_view piece =
        duration.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    const auto value = parse_signed_piece(piece);
    if (!value) return 0;
    // Each further piece moves the total up by a factor of 60: "1:02:03" goes 1, then 1*60+2 = 62,
    // then 62*60+3 = 3723.
    if (__builtin_mul_overflow(total, 60, &total) || __builtin_add_overflow(total, *value, &total)) return 0;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return total;
}

// Pads the pieces after a colon, so 5 becomes "05" while 12 stays "12".
std::string two_digits(std::int64_t value) {
  std::string text = std::to_string(value);
  return value >= 0 && value < 10 ? "0" + text : text;
}

// Adds up the track durations. A track without a text duration is skipped and an unreadable one
// adds 0, so the result covers the readable tracks: "4:05" and "3:10" give 245 + 190 = 435
// seconds, shown as "7:15". A zero sum or an overflow gives no running time.
std::optional<std::string> run_time_of(const Json& release) {
  const Json* tracks = summary_array(release, "tracklist");
  if (!tracks) return std::nullopt;
  std::int64_t sum = 0;
  for (const Json& track : *tracks) {
    auto duration = summary_text(track, "duration");
    if (!duration) continue;
    std::int64_t seconds = duration_seconds(trim_unicode_whitespace(*duration));
    if (__builtin_add_overflow(sum, seconds, &sum)) return std::nullopt;
  }
  if (sum == 0) return std::nullopt;
  const std::int64_t hours = sum / 3600;
  const std::int64_t minutes = (sum % 3600) / 60;
  const std::int64_t seconds = sum % 60;
  // The hour piece appears from 3600 seconds on: 3599 reads "59:59" and 3600 reads "1:00:00". The
  // leading piece is not padded.
  if (sum <= 3599) return std::to_string(minutes) + ":" + two_digits(seconds);
  return std::to_string(hours) + ":" + two_digits(minutes) + ":" + two_digits(seconds);
}

// An absent value leaves the key out altogether. try_emplace does not replace an entry, so a
// second put for the same key has no effect; code that must overwrite has to assign instead.
void put(DiscogsSummaryFields& fields, std::string_view key, std::optional<std::string> value) {
  if (value) fields.try_emplace(std::string(key), std::move(*value));
}

// The trimmed, non-empty texts of an array's elements, in order.
std::vector<std::string> trimmed_texts_of(const Json* array) {
  std::vector<std::string> texts;
  if (!array) return texts;
  for (const Json& element : *array) {
    if (!element.is_string()) continue;
    if (auto text = records::trim_optional_text(std::string_view(element.get_ref<const std::string&>()))) {
      texts.push_back(std::move(*text));
    }
  }
  return texts;
}

// The year must be a JSON integer above zero. A year of 0, or one held as text, counts as unknown.
std::optional<std::string> year_text(const Json& document) {
  auto year = summary_integer(document, "year");
  if (!year || *year <= 0) return std::nullopt;
  return std::to_string(*year);
}

std::optional<std::string> image_link(const Json& image, std::string_view link_name) {
  if (!image.is_object()) return std::nullopt;
  return records::trim_optional_text(summary_text(image, link_name));
}

}  // namespace

// Keeps the spelling of the first occurrence: "Rock", "rock", "Jazz" become "Rock, Jazz". The
// lower-cased forms serve only for comparing and never reach the result.
std::optional<std::string> join_unique_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> lowered;
  std::string joined;
  for (const std::string& text : texts) {
    std::string lower = unicode_lowercase(text);
    bool seen = false;
    for (const std::string& earlier : lowered) seen = seen || earlier == lower;
    if (seen) continue;
    lowered.push_back(std::move(lower));
    // The count of kept texts decides about the separator too, because the joined text is still
    // empty after a first text that was itself empty.
    if (!joined.empty() || lowered.size() > 1) joined += ", ";
    joined += text;
  }
  if (lowered.empty()) return std::nullopt;
  return joined;
}

std::optional<std::string> join_discogs_string_array(const Json& document, std::string_view name) {
  return join_unique_texts(trimmed_texts_of(summary_array(document, name)));
}

std::optional<std::string> join_discogs_artist_names(const Json& document) {
  const Json* artists = summary_array(document, "artists");
  if (!artists) return std::nullopt;
  std::vector<std::string> names;
  for (const Json& artist : *artists) {
    if (auto name = records::trim_optional_text(summary_text(artist, "name"))) names.push_back(std::move(*name));
  }
  return join_unique_texts(names);
}

// Only the role is lower-cased here, so role_word must already be in lower case. The match is on a
// piece of the role: "Executive Producer" counts for "producer". A missing role reads as empty
// text and matches no non-empty word.
std::optional<std::string> join_discogs_credit_names(const Json& release, std::string_view role_word) {
  const Json* credits = summary_array(release, "extraartists");
  if (!credits) return std::nullopt;
  std::vector<std::string> names;
  for (const Json& credit : *credits) {
    const std::string role = unicode_lowercase(summary_text(credit, "role").value_or(std::string_view()));
    if (role.find(role_word) == std::string::npos) continue;
    if (auto name = records::trim_optional_text(summary_text(credit, "name"))) names.push_back(std::move(*name));
  }
  return join_unique_texts(names);
}

std::optional<std::string> parse_discogs_speed(std::string_view text) {
  const std::string lowered = ascii_lower(trim_unicode_whitespace(text));
  if (!lowered.ends_with("rpm")) return std::nullopt;
  std::size_t digits = 0;
  while (digits < lowered.size() && lowered[digits] >= '0' && lowered[digits] <= '9') ++digits;
  // Exactly two leading digits are required: "331 rpm" has three and a bare "rpm" has none, so
  // neither is a speed.
  if (digits != 2) return std::nullopt;
  const std::string_view speed = std::string_view(lowered).substr(0, 2);
  if (speed != "16" && speed != "33" && speed != "45" && speed != "78") return std::nullopt;
  // Rebuilding the text from the digits gives "45rpm" and "45 RPM" the same result.
  return std::string(speed) + " RPM";
}

// Runs in an order that later steps rely on: the barcode is settled before the catalogue numbers,
// which must not repeat it, and the format descriptions are gathered before they are sorted into
// type, edition and features.
DiscogsSummaryFields extract_discogs_release_fields(const Json& release) {
  DiscogsSummaryFields fields;
  put(fields, "artist", join_discogs_artist_names(release));
  if (auto title = summary_text(release, "title")) put(fields, "release_title", std::string(trim_unicode_whitespace(*title)));

  std::optional<std::string> upc;
  if (const Json* identifiers = summary_array(release, "identifiers")) {
    for (const Json& identifier : *identifiers) {
      auto type = summary_text(identifier, "type");
      auto value = summary_text(identifier, "value");
      if (!type || !value || !summary_same_ascii_text(*type, "barcode")) continue;
      std::string digits;
      // Barcodes may be written with spaces or dashes, so only the digits are kept: "0 12345-67890
      // 5" becomes "012345678905".
      for (char c : *value) {
        if (c >= '0' && c <= '9') digits += c;
      }
      // Fewer than 11 digits do not count as a barcode here; the search then goes on with the next
      // identifier, and the first long enough one ends it.
      if (digits.size() > 10) {
        upc = std::move(digits);
        break;
      }
    }
  }
  // Passed as a copy, since the catalogue number step below still needs the barcode.
  put(fields, "upc", upc);

  const Json* formats = summary_array(release, "formats");
  // Names and descriptions of all formats are pooled here, while size and speed are read format by
  // format further down because they depend on the format's name.
  std::vector<std::string> format_names;
  std::vector<std::string> descriptions;
  if (formats) {
    for (const Json& format : *formats) {
      if (auto name = records::trim_optional_text(summary_text(format, "name"))) format_names.push_back(std::move(*name));
      for (std::string& d : trimmed_texts_of(summary_array(format, "descriptions"))) descriptions.push_back(std::move(d));
    }
  }
  put(fields, "format", join_unique_texts(format_names));
  put(fields, "genre", join_discogs_string_array(release, "genres"));
  put(fields, "style", join_discogs_string_array(release, "styles"));

  if (const Json* labels = summary_array(release, "labels")) {
    for (const Json& label : *labels) {
      if (auto name = records::trim_optional_text(summary_text(label, "name"))) {
        put(fields, "record_label", std::move(name));
        // Only the first label with a usable name is stored, whereas catalogue numbers are
        // collected from every label.
        break;
      }
    }
    const std::string upc_form = upc ? item_specifics::normalize_identifier_value(*upc) : std::string();
    std::vector<std::string> taken_forms;
    std::vector<std::string> catalog_numbers;
    for (const Json& label : *labels) {
      auto catno = records::trim_optional_text(summary_text(label, "catno"));
      // Discogs writes "none" for a release without a catalogue number, so that word is not taken
      // as a number.
      if (!catno || summary_same_ascii_text(*catno, "none")) continue;
      std::string form = item_specifics::normalize_identifier_value(*catno);
      // A number that normalises to nothing is dropped, and so is one that is just the barcode
      // again; both sides go through the same normalisation, so differences it removes do not
      // matter.
      if (form.empty() || (upc && form == upc_form)) continue;
      bool repeated = false;
      for (const std::string& earlier : taken_forms) repeated = repeated || earlier == form;
      if (repeated) continue;
      // Repeats are judged by the normalised form, but the text as written on the first label is
      // what gets stored.
      taken_forms.push_back(std::move(form));
      catalog_numbers.push_back(std::move(*catno));
    }
    put(fields, "catalog_number", join_unique_texts(catalog_numbers));
  }

  put(fields, "country_of_origin", records::trim_optional_text(summary_text(release, "country")));
  put(fields, "release_year", year_text(release));

  const Json* first_format = formats && !formats->empty() ? &(*formats)[0] : nullptr;
  // The release's own count wins when it is a positive integer. Otherwise the first format's "qty"
  // is used, which is read as text and stored without a number check.
  if (auto quantity = summary_integer(release, "format_quantity"); quantity && *quantity > 0) {
    put(fields, "unit_quantity", std::to_string(*quantity));
  } else if (first_format) {
    put(fields, "unit_quantity", records::trim_optional_text(summary_text(*first_format, "qty")));
  }
  if (first_format) put(fields, "unit_type", records::trim_optional_text(summary_text(*first_format, "name")));

  std::optional<std::string> release_type;
  std::vector<std::string> editions;
  std::vector<std::string> features;
  for (const std::string& d : descriptions) {
    // Sizes and speeds have fields of their own, so they are kept out of type, edition and
    // features.
    if (summary_is_one_of(d, kSizeTexts) || parse_discogs_speed(d)) continue;
    const std::string lowered = unicode_lowercase(d);
    // The first type word becomes the release type and later, different ones fall through to the
    // sorting below. With "LP", "Album", "Reissue", "Stereo" the type is LP, the edition Reissue
    // and the features "Album, Stereo".
    if (!release_type && summary_is_one_of(lowered, kReleaseTypeWords)) {
      release_type = d;
      continue;
    }
    // A second format often repeats the same type word; without this skip it would show up again
    // among the features.
    if (release_type && summary_same_ascii_text(d, *release_type)) continue;
    bool edition = false;
    for (std::string_view word : kEditionWords) edition = edition || lowered.find(word) != std::string::npos;
    (edition ? editions : features).push_back(d);
  }

  std::optional<std::string> size;
  std::optional<std::string> speed;
  bool lp_seen = false;
  if (formats) {
    for (const Json& format : *formats) {
      const std::string name = ascii_lower(trim_unicode_whitespace(summary_text(format, "name").value_or("")));
      if (!summary_is_one_of(name, kDiscFormats)) continue;
      const Json* format_descriptions = summary_array(format, "descriptions");
      if (!format_descriptions) continue;
      for (const Json& element : *format_descriptions) {
        if (!element.is_string()) continue;
        const std::string_view trimmed = trim_unicode_whitespace(element.get_ref<const std::string&>());
        // The first size and the first speed found are kept independently, so they may come from
        // different formats of the release.
        if (!size && summary_is_one_of(trimmed, kSizeTexts)) size = std::string(trimmed);
        if (!speed) speed = parse_discogs_speed(trimmed);
        if (summary_same_ascii_text(trimmed, "lp")) lp_seen = true;
      }
    }
  }
  // The LP defaults wait until all formats are read, so a stated value wins wherever it stands: an
  // LP marked "45 RPM" keeps that speed and only gains the 12" size if none was given.
  if (lp_seen) {
    if (!size) size = "12\"";
    if (!speed) speed = "33 RPM";
  }
  put(fields, "record_size", size);
  put(fields, "speed", speed);
  put(fields, "type", release_type);
  put(fields, "edition", join_unique_texts(editions));
  put(fields, "features", join_unique_texts(features));

  // Each of these scans the credits again with its own word, so one person whose role names
  // several of them appears in several fields.
  put(fields, "producer", join_discogs_credit_names(release, "producer"));
  put(fields, "composer", join_discogs_credit_names(release, "composer"));
  put(fields, "conductor", join_discogs_credit_names(release, "conductor"));
  put(fields, "performer_orchestra", join_discogs_credit_names(release, "orchestra"));

  if (const Json* credits = summary_array(release, "extraartists")) {
    std::vector<std::string> instruments;
    for (const Json& credit : *credits) {
      const std::string role = unicode_lowercase(summary_text(credit, "role").value_or(std::string_view()));
      for (const InstrumentWord& row : kInstruments) {
        // There is no break, because one role can name several instruments; labels repeated across
        // credits are removed by the join.
        if (role.find(row.word) != std::string::npos) instruments.emplace_back(row.label);
      }
    }
    put(fields, "instrument", join_unique_texts(instruments));
  }
  put(fields, "run_time", run_time_of(release));
  return fields;
}

// With only one document present the result is that document's fields alone, and with neither it
// is empty.
DiscogsSummaryFields build_discogs_summary(const Json* release, const Json* master) {
  DiscogsSummaryFields fields;
  if (master) {
    put(fields, "artist", join_discogs_artist_names(*master));
    if (auto title = summary_text(*master, "title")) {
      put(fields, "release_title", std::string(trim_unicode_whitespace(*title)));
    }
    put(fields, "genre", join_discogs_string_array(*master, "genres"));
    put(fields, "style", join_discogs_string_array(*master, "styles"));
    put(fields, "release_year", year_text(*master));
    put(fields, "country_of_origin", records::trim_optional_text(summary_text(*master, "country")));
  }
  if (release) {
    for (auto& [key, value] : extract_discogs_release_fields(*release)) {
      // Assignment replaces the master's entry, which put would not do. The test for empty text
      // matters for the title, which is stored even when trimming leaves nothing; a blank release
      // title must not wipe out the master's.
      if (!value.empty()) fields[key] = std::move(value);
    }
  }
  return fields;
}

std::optional<std::string> find_discogs_image_field(const Json& document, std::string_view link_name) {
  const Json* images = summary_array(document, "images");
  if (!images) return std::nullopt;
  // The first pass looks at primary images only, whatever their position. A primary image without
  // the wanted link does not end the search.
  for (const Json& image : *images) {
    auto type = image.is_object() ? summary_text(image, "type") : std::nullopt;
    if (!type || !summary_same_ascii_text(trim_unicode_whitespace(*type), "primary")) continue;
    if (auto link = image_link(image, link_name)) return link;
  }
  // The second pass takes images in document order and ignores the type, so an image with no type
  // at all can still serve.
  for (const Json& image : *images) {
    if (auto link = image_link(image, link_name)) return link;
  }
  return std::nullopt;
}

// The cover is settled first because the thumb may fall back to it. Both can stay empty when no
// source has a picture.
DiscogsImageChoice choose_discogs_images(const std::optional<std::string>& candidate_thumb,
                                         const std::optional<std::string>& candidate_cover_image,
                                         const Json* release, const Json* master) {
  DiscogsImageChoice choice;
  choice.cover_image = records::trim_optional_text(candidate_cover_image);
  if (!choice.cover_image && release) choice.cover_image = find_discogs_image_field(*release, "uri");
  if (!choice.cover_image && master) choice.cover_image = find_discogs_image_field(*master, "uri");

  choice.thumb = records::trim_optional_text(candidate_thumb);
  if (!choice.thumb && release) choice.thumb = records::trim_optional_text(summary_text(*release, "thumb"));
  // The release's image list is tried before the master's own thumb, so a picture of the chosen
  // release goes ahead of one of the master.
  if (!choice.thumb && release) choice.thumb = find_discogs_image_field(*release, "uri150");
  if (!choice.thumb && master) choice.thumb = records::trim_optional_text(summary_text(*master, "thumb"));
  if (!choice.thumb && master) choice.thumb = find_discogs_image_field(*master, "uri150");
  // Works in one direction only: a cover is not filled from a thumb.
  if (!choice.thumb) choice.thumb = choice.cover_image;
  return choice;
}

std::optional<std::string> pick_discogs_display_value(const std::optional<std::string>& candidate_value,
                                                      const Json* release, const Json* master,
                                                      bool prefer_master, std::string_view key) {
  if (auto own = records::trim_optional_text(candidate_value)) return own;
  // The preference sets the order, not a restriction: if the preferred document is absent or its
  // text is blank, the other one still answers.
  const Json* first = prefer_master ? master : release;
  const Json* second = prefer_master ? release : master;
  if (first) {
    if (auto value = records::trim_optional_text(summary_text(*first, key))) return value;
  }
  if (second) {
    if (auto value = records::trim_optional_text(summary_text(*second, key))) return value;
  }
  return std::nullopt;
}

}  // namespace kerbonix::sources::discogs
