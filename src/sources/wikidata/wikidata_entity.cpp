/*
 * Fetches one Wikidata entity and turns its claims into readable text fields. The order in
 * fetch_wikidata_entity_summary matters: the entity comes first because its claims decide which
 * ids need labels, then the label batches, then the field building, which needs the complete label
 * map. Collecting ids and formatting values are separate passes over the same claims and must
 * agree on which value types name another entity. An id without a label is shown as the id itself.
 */
#include "sources/wikidata/wikidata_entity.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/hashing.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "sources/wikidata/wikidata_client.hpp"

namespace kerbonix::sources::wikidata {

namespace wikidata_entity_detail {

// Properties rendered whatever their data type (ISBN-13, ISBN-10, ISSN and
// GTIN): identifiers a listing wants even though Wikidata types them as
// external ids.
constexpr std::string_view kAlwaysKeptProperties[] = {"P212", "P957", "P236", "P3962"};
// These are data types of properties, a different vocabulary from the datavalue types tested in
// format_wikidata_claim_value: a "wikibase-item" property holds "wikibase-entityid" values.
// External ids, URLs and media files are left out by not being listed.
constexpr std::string_view kKeptDatatypes[] = {"time", "string", "quantity", "wikibase-item", "monolingualtext"};
constexpr std::size_t kMaxFieldValues = 6;

template <std::size_t N>
bool is_one_of(std::string_view text, const std::string_view (&list)[N]) {
  for (std::string_view item : list) {
    if (item == text) return true;
  }
  return false;
}

// The pointer refers into `value` and is valid only as long as that is. Anything but an object
// gives null, so callers can probe JSON of unknown shape without checking first.
const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(std::string(key));
  return it == value.end() ? nullptr : &*it;
}

// A member of another type, such as null or a number, counts as absent.
std::optional<std::string> string_member(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::string reference_label(const WikidataReferenceLabels& labels, const std::string& id) {
  const auto it = labels.find(id);
  return it == labels.end() ? id : it->second;
}

// A JSON integer that fits a signed 64-bit value; 11 (a full date) otherwise.
std::int64_t time_precision(const Json& value) {
  const Json* precision = member(value, "precision");
  // Unsigned values are handled first so that one above the signed maximum gives 11 instead of
  // wrapping to a negative precision.
  if (precision && precision->is_number_unsigned()) {
    const auto v = precision->get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(v);
    return 11;
  }
  if (precision && precision->is_number_integer()) return precision->get<std::int64_t>();
  return 11;
}

// With "+1952-03-11T00:00:00Z", precision 11 gives "1952-03-11", 10 gives "1952-03" and 9 or less
// gives "1952". The sign is taken off before the cut, so the lengths 4 and 7 count date characters
// only, and a minus is put back at the end: "-0044-03-15T00:00:00Z" with precision 9 gives
// "-0044".
std::optional<std::string> format_time(const Json& value) {
  const auto time = string_member(value, "time");
  if (!time) return std::nullopt;
  const std::int64_t precision = time_precision(value);
  const bool negative = time->starts_with('-');
  std::string_view rest = *time;
  while (rest.starts_with('+')) rest.remove_prefix(1);
  while (rest.starts_with('-')) rest.remove_prefix(1);
  // Without a "T", find returns npos and substr keeps the whole text.
  std::string_view date = rest.substr(0, rest.find('T'));
  if (date.empty()) return std::nullopt;
  const std::size_t cut = precision < 10 ? 4 : precision == 10 ? 7 : date.size();
  if (date.size() > cut) date = date.substr(0, cut);
  return negative ? "-" + std::string(date) : std::string(date);
}

// The largest double needs 309 digits before the point; with sign, point and four decimals that is
// 315 characters, so 400 always suffice and the error code needs no check. to_chars ignores the
// locale, so the decimal separator is always a point.
std::string fixed4(double value) {
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4).ptr;
  return std::string(buffer, end);
}

// The amount stays text throughout, so no digit is lost to floating point. "+12.5" with a unit
// labelled "metre" gives "12.5 metre", and with the unit "1" just "12.5"; a leading minus is kept.
std::optional<std::string> format_quantity(const Json& value, const WikidataReferenceLabels& labels) {
  auto amount = string_member(value, "amount");
  if (!amount) return std::nullopt;
  std::string_view text = *amount;
  while (text.starts_with('+')) text.remove_prefix(1);
  const auto unit = wikidata_unit_entity_id(string_member(value, "unit"));
  if (!unit) return std::string(text);
  return std::string(text) + " " + reference_label(labels, *unit);
}

// Whole numbers are accepted too: 52 and 13.4 give "52.0000, 13.4000".
std::optional<std::string> format_coordinate(const Json& value) {
  const Json* latitude = member(value, "latitude");
  const Json* longitude = member(value, "longitude");
  if (!latitude || !longitude || !latitude->is_number() || !longitude->is_number()) return std::nullopt;
  return fixed4(latitude->get<double>()) + ", " + fixed4(longitude->get<double>());
}

// True also means that datavalue is present, which is why callers dereference it after this test.
bool is_monolingual_text(const WikidataClaim& claim) {
  const auto& datavalue = claim.mainsnak.datavalue;
  return datavalue && datavalue->type == "monolingualtext";
}

}  // namespace wikidata_entity_detail

namespace detail = wikidata_entity_detail;

// Only the exact key matches: "pt-br" does not try "pt" but goes straight to the first entry.
std::optional<std::string> pick_wikidata_label_text(const std::optional<WikidataLabelMap>& labels,
                                                    std::string_view language) {
  if (!labels || labels->empty()) return std::nullopt;
  const auto it = labels->find(std::string(language));
  if (it != labels->end()) return it->second.value;
  return labels->begin()->second.value;
}

// A unit ending in "/entity/Q11573" gives "Q11573". Text without a slash is taken whole, and text
// ending in a slash gives none.
std::optional<std::string> wikidata_unit_entity_id(const std::optional<std::string>& unit) {
  if (!unit || *unit == "1") return std::nullopt;
  const std::size_t slash = unit->rfind('/');
  const std::string_view tail =
      slash == std::string::npos ? std::string_view(*unit) : std::string_view(*unit).substr(slash + 1);
  const std::string_view trimmed = trim_unicode_whitespace(tail);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A property id is added even when none of its claims has a value, because the id may still need a
// label as a field name. Ids that occur repeatedly are kept once: P31 with two claims of Q5 gives
// P31 and Q5.
std::set<std::string> collect_wikidata_referenced_ids(const WikidataClaims& claims) {
  std::set<std::string> ids;
  for (const auto& [property, list] : claims) {
    ids.insert(property);
    for (const WikidataClaim& claim : list) {
      const auto& snak = claim.mainsnak;
      if (snak.snaktype != "value" || !snak.datavalue) continue;
      const Json& value = snak.datavalue->value;
      if (snak.datavalue->type == "quantity") {
        if (auto unit = wikidata_unit_entity_id(detail::string_member(value, "unit"))) ids.insert(std::move(*unit));
      } else if (snak.datavalue->type == "wikibase-entityid") {
        if (auto id = detail::string_member(value, "id")) ids.insert(std::move(*id));
      }
    }
  }
  return ids;
}

// `language` must already be lower-case, since only the claim's code is folded. "en" matches "en"
// and "en-GB" but not "eng", and "pt-br" does not match a claim in plain "pt".
bool wikidata_monolingual_matches_language(const WikidataClaim& claim, std::string_view language) {
  if (!detail::is_monolingual_text(claim)) return false;
  const auto code = detail::string_member(claim.mainsnak.datavalue->value, "language");
  if (!code) return false;
  const std::string folded = ascii_lower(trim_unicode_whitespace(*code));
  if (folded == language) return true;
  // The size test comes first so that the index of the "-" is inside the text.
  return folded.size() > language.size() && folded.starts_with(language) && folded[language.size()] == '-';
}

// A result of none makes build_wikidata_claim_fields skip the claim without using up one of its
// places. Unknown types end there as well.
std::optional<std::string> format_wikidata_claim_value(const WikidataDataValue& datavalue,
                                                       const WikidataReferenceLabels& labels) {
  const Json& value = datavalue.value;
  const std::string& type = datavalue.type;
  if (type == "time") return detail::format_time(value);
  if (type == "string") {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
  }
  if (type == "quantity") return detail::format_quantity(value, labels);
  if (type == "monolingualtext") return detail::string_member(value, "text");
  if (type == "globecoordinate") return detail::format_coordinate(value);
  if (type == "wikibase-entityid") {
    const auto id = detail::string_member(value, "id");
    if (!id) return std::nullopt;
    return detail::reference_label(labels, *id);
  }
  return std::nullopt;
}

WikidataFieldMap build_wikidata_claim_fields(const WikidataClaims& claims, const WikidataReferenceLabels& labels,
                                             std::string_view language) {
  // Folded here because the language match compares against lower-case text and callers may pass
  // any spelling.
  const std::string lang = ascii_lower(trim_unicode_whitespace(language));
  WikidataFieldMap result;
  for (const auto& [property, list] : claims) {
    if (!detail::is_one_of(property, detail::kAlwaysKeptProperties)) {
      // The first claim that states a data type speaks for the whole property. When no claim
      // states one, the property is kept.
      const WikidataClaim* typed = nullptr;
      for (const WikidataClaim& claim : list) {
        if (claim.mainsnak.datatype) {
          typed = &claim;
          break;
        }
      }
      if (typed && !detail::is_one_of(*typed->mainsnak.datatype, detail::kKeptDatatypes)) continue;
    }
    const std::string name = detail::reference_label(labels, property);
    // Decided over the whole list before any value is taken. Other languages are dropped only if
    // at least one claim matches, so a property with nothing but French text still shows up for
    // "en".
    bool prefer_language = false;
    for (const WikidataClaim& claim : list) prefer_language = prefer_language || wikidata_monolingual_matches_language(claim, lang);

    std::vector<std::string> values;
    std::set<std::string> seen;
    for (const WikidataClaim& claim : list) {
      // Counts the values kept, not the claims read, so skipped claims and duplicates don't use up
      // the six places.
      if (values.size() >= detail::kMaxFieldValues) break;
      if (claim.rank && *claim.rank == "deprecated") continue;
      // A text without a language code is kept, since it can't be said to be in the wrong
      // language.
      if (prefer_language && detail::is_monolingual_text(claim) &&
          detail::string_member(claim.mainsnak.datavalue->value, "language") &&
          !wikidata_monolingual_matches_language(claim, lang)) {
        continue;
      }
      const auto& snak = claim.mainsnak;
      if (snak.snaktype != "value" || !snak.datavalue) continue;
      auto text = format_wikidata_claim_value(*snak.datavalue, labels);
      if (!text) continue;
      // Duplicates are compared without regard to case and the first spelling stays: "Red", "red",
      // "Blue" gives "Red, Blue".
      if (!seen.insert(unicode_lowercase(*text)).second) continue;
      values.push_back(std::move(*text));
    }
    if (values.empty()) continue;
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) joined += ", ";
      joined += values[i];
    }
    // When two properties share a label, the one visited later replaces the earlier text.
    result.insert_or_assign(name, std::move(joined));
  }

  // Aliases are gathered first because inserting into `result` while looping over it could make
  // the loop visit its own additions.
  std::vector<std::pair<std::string, std::string>> aliases;
  for (const auto& [name, text] : result) {
    std::string key = item_specifics::normalize_item_specific_key(name);
    if (!key.empty() && key != name) aliases.emplace_back(std::move(key), text);
  }
  // try_emplace never overwrites, so a real field wins over an alias with the same key, and of two
  // equal aliases the first one stays.
  for (auto& [key, text] : aliases) result.try_emplace(std::move(key), std::move(text));
  return result;
}

// The result is also the key looked up in the answer's entities, so a lower-case id would not be
// found there.
std::string normalize_wikidata_entity_id(std::string_view id) {
  return unicode_uppercase(trim_unicode_whitespace(id));
}

// Including the property list means that changing it leads to new entries instead of reading ones
// that lack the new parts. The leading "entity" keeps these keys apart from those of label
// batches.
std::string wikidata_entity_cache_key(std::string_view id, std::string_view language) {
  return common::sha256_hex_parts({std::string_view("entity"), id, language, kWikidataEntityProps});
}

namespace wikidata_entity_detail {

std::string join_ids(const std::vector<std::string>& ids) {
  std::string joined;
  for (const auto& id : ids) {
    if (!joined.empty()) joined += '|';
    joined += id;
  }
  return joined;
}

// Reads the compact id-to-label map that the label request stores, not a Wikidata reply.
Result<WikidataReferenceLabels> decode_label_map(std::string_view payload) {
  return records::decode_text<WikidataReferenceLabels>(payload, records::kMaxNestingStrict);
}

// Used for the entity and the label batches alike. With languagefallback, Wikidata itself may fill
// in a label from a related language.
WikidataQuery entity_query(std::string ids, std::string_view props, const std::string& language) {
  return {{"action", "wbgetentities"}, {"format", "json"},      {"ids", std::move(ids)},
          {"props", std::string(props)}, {"languages", language}, {"languagefallback", "1"}};
}

}  // namespace wikidata_entity_detail

// The order of the ids changes the key, so pass a batch as wikidata_label_batches made it.
std::string wikidata_label_batch_cache_key(const std::vector<std::string>& ids, std::string_view language) {
  const std::string joined = detail::join_ids(ids);
  return common::sha256_hex_parts({std::string_view("entity-labels"), std::string_view(joined), language});
}

std::vector<std::vector<std::string>> wikidata_label_batches(const std::set<std::string>& ids) {
  // A std::set yields its ids sorted, so a batch's members (and its cache
  // key) are the same on every run.
  std::vector<std::vector<std::string>> batches;
  // 120 ids give batches of 50, 50 and 20; an empty set gives no batch and so no request.
  for (const auto& id : ids) {
    if (batches.empty() || batches.back().size() == kWikidataLabelBatchSize) batches.emplace_back();
    batches.back().push_back(id);
  }
  return batches;
}

Result<WikidataSummary> fetch_wikidata_entity_summary(db::Pool& pool, std::string_view entity_id,
                                                      std::optional<std::string_view> language,
                                                      std::optional<std::vector<std::string>> notes) {
  const std::string id = normalize_wikidata_entity_id(entity_id);
  if (id.empty()) return fail(std::string(kMissingWikidataEntityId));
  const std::string lang = normalize_wikidata_language(language);
  // Read once and reused for every request below. It is required even when all the answers are
  // cached.
  const auto access = TRY(require_cloud_integrations_access(pool));
  // Holds `access` by reference, which works because every request finishes before this function
  // returns.
  const std::function<Result<services::CloudIntegrationsAccess>()> granted = [&access] {
    return Result<services::CloudIntegrationsAccess>(access);
  };

  WikidataCachedRequest<WikidataEntityResponse> entity_request;
  entity_request.cache_key = wikidata_entity_cache_key(id, lang);
  entity_request.query = detail::entity_query(id, kWikidataEntityProps, lang);
  entity_request.failure_prefix = "Wikidata lookup failed (";
  entity_request.decode = [](std::string_view payload) { return parse_wikidata_entity_response_json(payload); };
  // The body is parsed before it is stored, and stored unchanged, so the same parser reads it back
  // from the cache.
  entity_request.from_body = [](std::string_view body) -> Result<std::pair<WikidataEntityResponse, std::string>> {
    auto answer = TRY(parse_wikidata_entity_response_json(body));
    return std::pair{std::move(answer), std::string(body)};
  };
  WikidataEntityResponse answer = TRY(fetch_cached_wikidata(pool, granted, entity_request));

  // An answer without the id is an error, while an entry marked missing is a normal result with
  // the status "not_found".
  const auto found = answer.entities.find(id);
  if (found == answer.entities.end()) return fail(std::string(kMissingWikidataEntityData));
  const WikidataEntity& entity = found->second;

  WikidataSummary summary;
  summary.id = id;
  summary.url = std::string(kWikidataEntityPageBase) + id;
  summary.language = lang;
  summary.notes = std::move(notes);
  if (entity.missing) {
    summary.status = std::string(kWikidataStatusNotFound);
    // An empty map, not an absent one.
    summary.fields = WikidataFieldMap{};
    return summary;
  }

  summary.status = std::string(kWikidataStatusReady);
  summary.label = pick_wikidata_label_text(entity.labels, lang);
  summary.description = pick_wikidata_label_text(entity.descriptions, lang);
  // Gives the reference below something to bind to when the entity has no claims, so the claims
  // are never copied.
  const WikidataClaims no_claims;
  const WikidataClaims& claims = entity.claims ? *entity.claims : no_claims;

  WikidataReferenceLabels labels;
  for (auto& batch : wikidata_label_batches(collect_wikidata_referenced_ids(claims))) {
    WikidataCachedRequest<WikidataReferenceLabels> batch_request;
    batch_request.cache_key = wikidata_label_batch_cache_key(batch, lang);
    batch_request.query = detail::entity_query(detail::join_ids(batch), "labels", lang);
    batch_request.failure_prefix = "Wikidata labels failed (";
    batch_request.decode = detail::decode_label_map;
    batch_request.from_body = [&lang](std::string_view body) -> Result<std::pair<WikidataReferenceLabels, std::string>> {
      const auto reply = TRY(parse_wikidata_entity_response_json(body));
      WikidataReferenceLabels map;
      for (const auto& [key, found_entity] : reply.entities) {
        // Entities without a label are left out of the stored map too, so a cached batch falls
        // back to the raw id just as a new one does.
        if (found_entity.missing || !found_entity.labels || found_entity.labels->empty()) continue;
        if (auto text = pick_wikidata_label_text(found_entity.labels, lang)) map.insert_or_assign(key, std::move(*text));
      }
      // Encoded before the map is moved from; the other order could store an emptied map.
      std::string payload = records::encode_text(map);
      return std::pair{std::move(map), std::move(payload)};
    };
    // One failed batch fails the whole call, so no summary is returned with part of its labels
    // missing.
    for (auto& [key, text] : TRY(fetch_cached_wikidata(pool, granted, batch_request))) {
      labels.insert_or_assign(key, std::move(text));
    }
  }

  summary.fields = build_wikidata_claim_fields(claims, labels, lang);
  return summary;
}

}  // namespace kerbonix::sources::wikidata
