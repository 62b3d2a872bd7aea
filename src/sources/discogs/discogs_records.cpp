#include "sources/discogs/discogs_records.hpp"

#include <algorithm>

#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::sources::discogs {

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

std::string encode_discogs_oauth_event_json(const DiscogsOauthEvent& event) { return records::encode_text(event); }

std::vector<std::pair<std::int64_t, DiscogsCandidate>> keep_selected_discogs_result(
    const std::vector<std::int64_t>& ids, const std::vector<DiscogsCandidate>& candidates,
    const std::set<std::int64_t>& keep) {
  std::vector<std::pair<std::int64_t, DiscogsCandidate>> kept;
  const std::size_t pairs = std::min(ids.size(), candidates.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    if (keep.contains(ids[i])) kept.emplace_back(ids[i], candidates[i]);
  }
  return kept;
}

}  // namespace kerbonix::sources::discogs
