#pragma once
// The one key per candidate that every comparison of source results uses, the
// partition a result id addresses, the Discogs lot key, and the loose reading of
// status words from stored data and the cloud.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::pipeline {

// The result key of `text` for `source`, or none for a blank text (and, for
// Wikipedia, a page number that is no positive number or a title that is blank).
std::optional<std::string> normalize_source_result_id(SourceId source, std::string_view text);
// The first key, as given, whose Wikipedia result id is a title key
// ("title:…"); none when no key is one.
std::optional<std::string> find_wikipedia_title_key(std::span<const std::string> keys);

struct DiscogsLotCandidateKey {
  std::int64_t lot_index = 0;
  std::string candidate_key;  // a normalised Discogs result id
};

// "lot:<index>:<id>" in any ASCII case, around white space: an index of an
// optional sign and digits that is not below zero, and an id that normalises
// for Discogs. Anything else is no lot key.
std::optional<DiscogsLotCandidateKey> parse_discogs_lot_candidate_key(std::string_view text);

// "lot:" + index + ":" + key.
std::string discogs_lot_candidate_key_text(std::int64_t lot_index, std::string_view candidate_key);

// A result id as the front end sends it or a selection stores it: the key text
// and the partition it addresses. Discogs lot keys give `discogs_lot_candidate`,
// every other id `candidate`; none when the id does not normalise.
std::optional<std::pair<std::string, SourceResultPartition>> parse_candidate_scope_key(SourceId source,
                                                                                        std::string_view text);

// Status words as stored listings and the cloud spell them ("ok", "error",
// "not_connected", ...); whole words only.
std::optional<SourceStatus> parse_source_status(std::string_view text);

}  // namespace kerbonix::sources::pipeline
