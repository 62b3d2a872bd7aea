/*
 * Reads the members of a listing's newest active score cohort and turns them into JSON. The
 * signature is found first, then that cohort's rows are read on the same connection, their persist
 * keys parsed, and the filter applied to each row. Nothing is written.
 */
#include "resolution/runs/cohort_members.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"
#include "resolution/runs/score_cohort_output.hpp"
#include "sources/pipeline/authorizing_scores.hpp"

namespace kerbonix::resolution::runs {

namespace {

// The candidate key breaks ties between rows updated at the same time, which keeps the output
// order stable.
constexpr std::string_view kCohortMembers = R"sql(SELECT candidate_key, persist_keys_json
         FROM resolver_panel_score_snapshots
         WHERE listing_id = ?1
           AND request_signature = ?2
           AND score_authority_active = 1
         ORDER BY updated_at ASC, candidate_key ASC)sql";

}  // namespace

std::set<std::string> collect_trimmed_key_set(const std::optional<std::vector<std::string>>& texts) {
  std::set<std::string> keys;
  if (!texts) return keys;
  for (const auto& text : *texts) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    if (!trimmed.empty()) keys.emplace(trimmed);
  }
  return keys;
}

// A match on either side is enough: the candidate key or any one persist key. Only the candidate
// key is trimmed here; the row's persist keys are expected to come trimmed from
// parse_stored_persist_keys, and the filter's sets from collect_trimmed_key_set.
bool ScoreKeyFilter::passes(std::string_view candidate_key, const std::vector<std::string>& row_persist_keys) const {
  if (!active()) return true;
  if (candidate_keys.contains(std::string(trim_unicode_whitespace(candidate_key)))) return true;
  return std::ranges::any_of(row_persist_keys, [&](const std::string& key) { return persist_keys.contains(key); });
}

std::vector<std::string> parse_stored_persist_keys(std::string_view text) {
  std::vector<std::string> keys;
  // With exceptions turned off, malformed text gives a discarded value, which is not an array and
  // so ends as an empty list. A stored [" a ", "a", 3, ""] gives just "a".
  const Json parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_array()) return keys;
  std::unordered_set<std::string> seen;
  for (const auto& element : parsed) {
    if (!element.is_string()) continue;
    if (auto key = records::take_unique_trimmed_text(seen, element.get_ref<const std::string&>())) {
      keys.push_back(std::move(*key));
    }
  }
  return keys;
}

Result<Json> list_score_cohort_members(db::Pool& pool, const ListingId& listing_id, const ScoreKeyFilter& filter) {
  Json members = Json::array();
  const std::string& id = listing_id.str();
  if (id.empty()) return members;
  auto conn = TRY(pool.acquire());
  const auto cohort = TRY(conn->query_one(sources::pipeline::kNewestActiveCohortSignatureSql, id));
  if (!cohort) return members;
  const std::string signature = TRY(cohort->text("request_signature"));
  const auto rows = TRY(conn->query(kCohortMembers, id, signature));
  for (const auto& row : rows) {
    std::string candidate_key = TRY(row.text("candidate_key"));
    const std::vector<std::string> persist_keys = parse_stored_persist_keys(TRY(row.text("persist_keys_json")));
    // The filter runs before the key is moved into the output, since it still needs to read it.
    if (!filter.passes(candidate_key, persist_keys)) continue;
    members.push_back(score_cohort_member_to_json({signature, std::move(candidate_key), persist_keys}));
  }
  return members;
}

}  // namespace kerbonix::resolution::runs
