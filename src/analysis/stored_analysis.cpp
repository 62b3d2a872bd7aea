/*
 * Finds the KerboAI answer a listing already holds, trying the stored source result first and the
 * listing's own JSON columns second. An unreadable summary only moves the search on, while
 * unreadable column text ends it with the unavailable message. Decoding a stored snapshot for
 * follow-up runs is stricter and fails at once.
 */
#include "analysis/stored_analysis.hpp"

#include <nlohmann/json.hpp>

#include "db/pool_statements.hpp"
#include "records/decode.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "services/not_found.hpp"

namespace kerbonix::analysis {
namespace {

Result<kerboai::AnalyzeResponse> unavailable() { return fail(std::string(kStoredAnalysisUnavailableMessage)); }

// The source result's summary is the whole answer; anything short of that
// sends the reader on to the listing's own columns.
std::optional<kerboai::AnalyzeResponse> summary_answer(const sources::pipeline::SourceResultStateRow& state) {
  if (!state.snapshot.is_object()) return std::nullopt;
  auto summary = state.snapshot.find("summary");
  if (summary == state.snapshot.end() || summary->is_null()) return std::nullopt;
  auto answer = kerboai::analyze_response_from_json_value(*summary);
  if (!answer) return std::nullopt;
  return *std::move(answer);
}

}  // namespace

Result<kerboai::AnalyzeResponse> load_stored_analysis(db::Pool& pool, std::string_view listing_id) {
  auto state = TRY(sources::pipeline::load_source_result_state(pool, listing_id, SourceId::kerboai));
  if (state) {
    if (auto answer = summary_answer(*state)) return *std::move(answer);
  }
  // COALESCE goes by null alone: if the specifics column holds text that doesn't parse, the
  // analysis column is not tried.
  auto row = TRY(db::pool_query_one(
      pool, "SELECT COALESCE(ai_specifics_raw_json, ai_raw_json) AS raw_json FROM listings WHERE id = ?1", listing_id));
  if (!row) return fail(ErrorKind::not_found, std::string(services::kSourceListingNotFound));
  auto text = TRY(row->nullable_text("raw_json"));
  if (!text) return unavailable();
  auto parsed = records::parse_json_text(*text);
  if (!parsed) return unavailable();
  // Points into parsed, which must stay alive until the answer is decoded. {"request": ...,
  // "response": X} moves it to X; an object without "response" is read as the answer itself.
  const Json* value = &*parsed;
  if (parsed->is_object()) {
    if (auto response = parsed->find("response"); response != parsed->end()) value = &*response;
  }
  auto answer = kerboai::analyze_response_from_json_value(*value);
  if (!answer) return unavailable();
  return *std::move(answer);
}

Result<std::optional<sources::pipeline::SourceResultSnapshot>> decode_stored_source_snapshot(
    const std::optional<sources::pipeline::SourceResultStateRow>& stored) {
  // Nothing stored is a success holding an empty optional, which callers can tell apart from a
  // stored result that fails to decode.
  if (!stored) return std::optional<sources::pipeline::SourceResultSnapshot>{};
  auto snapshot = sources::pipeline::decode_state_snapshot(*stored);
  if (!snapshot) return fail(std::string(kUnreadableSavedEvidenceMessage));
  return std::optional(*std::move(snapshot));
}

}  // namespace kerbonix::analysis
