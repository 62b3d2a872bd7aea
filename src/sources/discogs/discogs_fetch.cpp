/*
 * Two cache-first paths, one for plain JSON and one for typed search answers, run the same steps:
 * read a fresh row, send a request when that row can't be used, store the reply under the same
 * key, and look for a stored payload after a retryable failure. A cache read or write that fails
 * ends the call with its own error, even when a reply is already in hand. The master and release
 * fetches are key and path pairs over the JSON path.
 */
#include "sources/discogs/discogs_fetch.hpp"

#include <optional>
#include <utility>

#include "core/log.hpp"
#include "records/encode.hpp"
#include "records/decode.hpp"
#include "sources/discogs/discogs_cache.hpp"
#include "sources/discogs/discogs_client.hpp"

namespace kerbonix::sources::discogs {

namespace {

using ::kerbonix::discogs::is_retryable_discogs_error;
using ::kerbonix::discogs::send_discogs_request;

Result<Json> parse_json_payload(std::string_view text) { return records::parse_json_text(text); }

// The reply read straight into the search records; a body that is not one
// search answer fails as an undecodable body does, which is final.
Result<DiscogsSearchResponse> send_discogs_search(const DiscogsAccess& access, const DiscogsQueryPairs& pairs) {
  const Json body = TRY(send_discogs_request(access, "database/search", pairs));
  auto decoded = parse_discogs_search_response_text(records::json_text(body));
  if (!decoded) return fail(ErrorKind::remote, std::string(services::kDecodeBodyError));
  return decoded;
}

void note_unreadable_row(std::string_view key, const Error& error) {
  log_warn("Discogs cache row " + std::string(key) + " does not decode (" + error.message + "); asking again.");
}

}  // namespace

// Nothing here ties `key` to `path` and `pairs`: two different requests under one key would answer
// each other, so the caller must build the key from what it requests.
Result<Json> fetch_discogs_cached_json(db::Pool& pool, const DiscogsAccess& access, std::string_view key,
                                       std::string_view path, const DiscogsQueryPairs& pairs) {
  if (auto fresh = TRY(read_discogs_cache_entry(pool, key))) {
    auto value = parse_json_payload(*fresh);
    if (value) return value;
    note_unreadable_row(key, value.error());
  }
  auto answer = send_discogs_request(access, path, pairs);
  if (answer) {
    TRY(write_discogs_cache_entry(pool, key, records::json_text(*answer)));
    return answer;
  }
  // A 404 returns here even when an old row exists; a 503 goes on to the stored payload.
  if (!is_retryable_discogs_error(answer.error())) return answer;
  auto stored = TRY(read_discogs_cache_payload(pool, key));
  if (!stored) return answer;
  // An unreadable stored payload returns its parse error in place of the request's.
  return parse_json_payload(*stored);
}

Result<Json> fetch_discogs_master(db::Pool& pool, const DiscogsAccess& access, std::int64_t id) {
  return fetch_discogs_cached_json(pool, access, "master:" + std::to_string(id), "masters/" + std::to_string(id));
}

Result<Json> fetch_discogs_release(db::Pool& pool, const DiscogsAccess& access, std::int64_t id) {
  return fetch_discogs_cached_json(pool, access, "release:" + std::to_string(id), "releases/" + std::to_string(id));
}

Result<DiscogsSearchResponse> fetch_discogs_search(db::Pool& pool, const DiscogsAccess& access,
                                                   std::string_view search_key, const DiscogsQueryPairs& pairs) {
  const std::string key = "v2|" + std::string(search_key);
  if (auto fresh = TRY(read_discogs_cache_entry(pool, key))) {
    auto stored = parse_discogs_search_response_text(*fresh);
    if (!stored) {
      note_unreadable_row(key, stored.error());
    } else if (!discogs_response_lacks_requested_type(pairs, *stored)) {
      // A row that decodes but lacks the requested type falls through without a log line and is
      // fetched again.
      return stored;
    }
  }
  auto answer = send_discogs_search(access, pairs);
  if (answer) {
    // The row holds the decoded answer encoded again, not the reply body.
    TRY(write_discogs_cache_entry(pool, key, encode_discogs_search_response_json(*answer)));
    return answer;
  }
  if (!is_retryable_discogs_error(answer.error())) return answer;
  auto payload = TRY(read_discogs_cache_payload(pool, key));
  if (!payload) return answer;
  auto stored = TRY(parse_discogs_search_response_text(*payload));
  // A stored page without the requested type can't stand in, so the caller gets the request's
  // error.
  if (discogs_response_lacks_requested_type(pairs, stored)) return answer;
  return stored;
}

}  // namespace kerbonix::sources::discogs
