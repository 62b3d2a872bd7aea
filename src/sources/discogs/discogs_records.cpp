/*
 * Turns Discogs JSON into typed records and back, and reads stored match candidates. The typed
 * functions hand over to the records layer, driven by the field tables in the header; the two
 * codecs named in those tables widen what a search hit may hold. The stored-candidate readers work
 * on the raw Json instead: in an object, a missing or mistyped member leaves its field empty
 * rather than failing the element, and the whole element is kept beside the extracted fields.
 */
#include "sources/discogs/discogs_records.hpp"

#include <algorithm>

#include "records/decode.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::sources::discogs {

// Only a bare text is handled here; arrays, null and the rest go to the standard decoder, which
// accepts or refuses them. So "Rock" becomes a list holding "Rock", and an empty text still makes
// a list of one.
records::Status DiscogsTextListCodec::decode(records::Node value, std::optional<std::vector<std::string>>& out) {
  if (value.kind() != records::Node::Kind::string)
    return records::Decoder<std::optional<std::vector<std::string>>>::decode(value, out);
  std::string text;
  // Decoding into a local first means a failure returns before out is touched.
  TRY_VOID(records::Decoder<std::string>::decode(value, text));
  out.emplace().push_back(std::move(text));
  return {};
}

void DiscogsTextListCodec::encode(Json& out, const std::optional<std::vector<std::string>>& list) {
  records::Encoder<std::optional<std::vector<std::string>>>::encode(out, list);
}

// Whole numbers become their decimal text, so 1994 reads as "1994". Anything else, a fractional
// number included, is left to the standard optional-text decoder.
records::Status DiscogsYearCodec::decode(records::Node value, std::optional<std::string>& out) {
  switch (value.kind()) {
    case records::Node::Kind::unsigned_integer:
      out = std::to_string(value.unsigned_integer());
      return {};
    case records::Node::Kind::negative_integer:
      out = std::to_string(value.negative_integer());
      return {};
    default:
      return records::Decoder<std::optional<std::string>>::decode(value, out);
  }
}

void DiscogsYearCodec::encode(Json& out, const std::optional<std::string>& year) {
  records::Encoder<std::optional<std::string>>::encode(out, year);
}

Result<DiscogsSearchResponse> parse_discogs_search_response_bytes(std::string_view bytes) {
  return records::decode_text<DiscogsSearchResponse>(bytes);
}

Result<DiscogsSearchResponse> parse_discogs_search_response_text(std::string_view text) {
  return records::decode_text<DiscogsSearchResponse>(text);
}

std::string encode_discogs_search_response_json(const DiscogsSearchResponse& response) {
  return records::encode_text(response);
}

Json discogs_search_response_to_json_value(const DiscogsSearchResponse& response) {
  return records::to_json_value(response);
}

Json discogs_search_result_to_json_value(const DiscogsSearchResult& result) {
  return records::to_json_value(result);
}

Json discogs_pagination_to_json_value(const DiscogsPagination& pagination) {
  return records::to_json_value(pagination);
}

Result<DiscogsSearchResult> decode_discogs_search_result(const Json& value) {
  return records::decode<DiscogsSearchResult>(value);
}

Result<std::vector<DiscogsSearchResult>> decode_discogs_search_results(const Json& value) {
  return records::decode<std::vector<DiscogsSearchResult>>(value);
}

Result<DiscogsMatchInput> deserialize_discogs_match_input_object(const Json& value) {
  return records::decode<DiscogsMatchInput>(value);
}

Json serialize_discogs_candidate_to_value(const DiscogsCandidate& candidate) {
  return records::to_json_value(candidate);
}

std::string encode_discogs_preview_json(const DiscogsPreview& preview) { return records::encode_text(preview); }

std::string encode_discogs_request_token_response_json(const DiscogsRequestTokenResponse& response) {
  return records::encode_text(response);
}

// Kind "release" with id 42 or "42" gives the same key, "release:42". A missing member, a kind
// that is not text, or an id that is neither text nor number gives none.
std::optional<std::string> discogs_candidate_key(const Json& candidate) {
  if (!candidate.is_object()) return std::nullopt;
  auto kind = candidate.find("kind");
  auto id = candidate.find("id");
  if (kind == candidate.end() || id == candidate.end() || !kind->is_string()) return std::nullopt;
  std::string id_text;
  if (id->is_string()) {
    id_text = id->get<std::string>();
  } else if (id->is_number()) {
    id_text = records::json_text(*id);
  } else {
    return std::nullopt;
  }
  // get_ref reads the text in place without a copy; it relies on the is_string check above, since
  // it throws on another type.
  return records::build_kind_id_key(kind->get_ref<const std::string&>(), id_text);
}

namespace {

// An integer score is widened to double, while a score stored as text gives none, not 0.
std::optional<double> stored_candidate_score(const Json& element) {
  auto score = element.find("score");
  if (score == element.end() || !score->is_number()) return std::nullopt;
  return score->get<double>();
}

// Entries that are not text are skipped and the rest keep their order: ["title", 3, null, "year"]
// gives "title" and "year".
std::vector<std::string> stored_candidate_reasons(const Json& element) {
  std::vector<std::string> reasons;
  auto list = element.find("reasons");
  if (list == element.end() || !list->is_array()) return reasons;
  for (const Json& reason : *list) {
    if (reason.is_string()) reasons.push_back(reason.get<std::string>());
  }
  return reasons;
}

std::optional<std::string> stored_candidate_text(const Json& element, std::string_view name) {
  auto value = element.find(name);
  if (value == element.end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

// An object without a usable kind and id still yields a candidate, with its id none, so callers
// must not take the id for granted.
std::optional<pipeline::SourceCandidate> read_candidate_summary_fields(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  pipeline::SourceCandidate candidate;
  candidate.id = discogs_candidate_key(element);
  candidate.label = stored_candidate_text(element, "title");
  candidate.description = stored_candidate_text(element, "kind");
  candidate.score = stored_candidate_score(element);
  candidate.reasons = stored_candidate_reasons(element);
  candidate.payload = element;
  return candidate;
}

// Uses the same key, score and reasons readers as read_candidate_summary_fields, so equal elements
// give a candidate_id equal to that candidate's id.
std::optional<pipeline::SourceSelection> read_candidate_score_and_reasons(const Json& element,
                                                                          pipeline::SourceSelectionUseOrigin origin) {
  if (!element.is_object()) return std::nullopt;
  pipeline::SourceSelection selection;
  selection.candidate_id = discogs_candidate_key(element);
  selection.score = stored_candidate_score(element);
  selection.reasons = stored_candidate_reasons(element);
  selection.metadata = element;
  selection.use_origin = origin;
  return selection;
}

std::vector<std::pair<std::int64_t, DiscogsCandidate>> keep_selected_discogs_result(
    const std::vector<std::int64_t>& ids, const std::vector<DiscogsCandidate>& candidates,
    const std::set<std::int64_t>& keep) {
  std::vector<std::pair<std::int64_t, DiscogsCandidate>> kept;
  // Stops at the shorter list so neither index runs past its end. With ids 5, 7, 5, 9, three
  // candidates and keep holding 5 and 9, positions 0 and 2 are kept: the repeated id stays twice
  // and 9 has no partner.
  const std::size_t pairs = std::min(ids.size(), candidates.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    if (keep.contains(ids[i])) kept.emplace_back(ids[i], candidates[i]);
  }
  return kept;
}

}  // namespace kerbonix::sources::discogs
