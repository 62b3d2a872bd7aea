#pragma once
// One Wikidata entity opened for the user: its labels, descriptions and claims
// (wbgetentities), then the labels of every property and entity the claims
// name, in batches of 50, all through the seven-day cache; the result is a
// WikidataSummary whose `fields` hold one readable text per property.

#include <optional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "sources/wikidata/wikidata_records.hpp"

namespace kerbonix::sources::wikidata {

// Public entity pages; the id is appended directly.
inline constexpr std::string_view kWikidataEntityPageBase = "https://www.wikidata.org/wiki/";
inline constexpr std::size_t kWikidataLabelBatchSize = 50;
inline constexpr std::string_view kWikidataEntityProps = "labels|descriptions|claims";

inline constexpr std::string_view kMissingWikidataEntityId = "Missing Wikidata entity id.";
inline constexpr std::string_view kMissingWikidataEntityData = "Missing Wikidata entity data.";

// Id or property to its label (Q5 → "human", P31 → "instance of").
using WikidataReferenceLabels = std::map<std::string, std::string>;

// ---- claim fields (pure; nothing here fails) ----

// The value of the entry for `language` (byte for byte), else of the map's
// first entry; none for an absent or empty map.
std::optional<std::string> pick_wikidata_label_text(const std::optional<WikidataLabelMap>& labels,
                                                    std::string_view language);
// Every property id, and the unit and entity ids the values name.
std::set<std::string> collect_wikidata_referenced_ids(const WikidataClaims& claims);
// The id after the last "/" of a unit, trimmed; none for absent, "1" or blank.
std::optional<std::string> wikidata_unit_entity_id(const std::optional<std::string>& unit);
bool wikidata_monolingual_matches_language(const WikidataClaim& claim, std::string_view language);
// The text of one value, by the datavalue's type; none for a shape it can't read.
std::optional<std::string> format_wikidata_claim_value(const WikidataDataValue& value,
                                                       const WikidataReferenceLabels& labels);
// One field per kept property (up to six distinct values joined with ", "),
// named by the property's label or id, plus a snake_case alias of each name.
WikidataFieldMap build_wikidata_claim_fields(const WikidataClaims& claims, const WikidataReferenceLabels& labels,
                                             std::string_view language);

// ---- fetching ----

// Trimmed and upper-cased by Unicode rules ("q42 " gives "Q42").
std::string normalize_wikidata_entity_id(std::string_view id);
// sha256_hex_parts of "entity", id, language, "labels|descriptions|claims".
std::string wikidata_entity_cache_key(std::string_view id, std::string_view language);
// sha256_hex_parts of "entity-labels", the ids joined with "|", language.
std::string wikidata_label_batch_cache_key(const std::vector<std::string>& ids, std::string_view language);
// The referenced ids sorted and cut into consecutive batches of 50.
std::vector<std::vector<std::string>> wikidata_label_batches(const std::set<std::string>& ids);

// The summary of one entity: "ready" with label, description, url, language
// and fields, or "not_found" when Wikidata says it does not exist; `notes`
// copied in unchanged. Failures are one message.
Result<WikidataSummary> fetch_wikidata_entity_summary(db::Pool& pool, std::string_view entity_id,
                                                      std::optional<std::string_view> language,
                                                      std::optional<std::vector<std::string>> notes);

}  // namespace kerbonix::sources::wikidata
