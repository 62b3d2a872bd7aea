#include "sources/bestbuy/bestbuy_listing_store.hpp"

#include <utility>

#include "db/pool_statements.hpp"
#include "records/encode.hpp"
#include "sources/bestbuy/bestbuy_projection.hpp"
#include "sources/bestbuy/bestbuy_records.hpp"
#include "services/not_found.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix::sources::bestbuy {

namespace sp = sources::pipeline;

namespace bestbuy_listing_store_detail {


constexpr std::string_view kFullUpdateSql =
    "UPDATE listings\n"
    "   SET bestbuy_raw_json = ?1,\n"
    "       bestbuy_match_json = ?2,\n"
    "       bestbuy_summary_json = ?3,\n"
    "       bestbuy_updated_at = ?4,\n"
    "       updated_at = ?5\n"
    " WHERE id = ?6";

constexpr std::string_view kMatchUpdateSql =
    "UPDATE listings\n"
    "   SET bestbuy_match_json = ?1,\n"
    "       bestbuy_summary_json = ?2,\n"
    "       bestbuy_updated_at = ?3,\n"
    "       updated_at = ?4\n"
    " WHERE id = ?5";

// A stored summary text as a record; NULL and unreadable text are none.
std::optional<BestBuySummary> readable_summary(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = parse_bestbuy_summary_json(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace bestbuy_listing_store_detail

BestBuySummary idle_bestbuy_summary() {
  BestBuySummary summary;
  summary.status = "idle";
  return summary;
}

sp::SourceResultRevisions bestbuy_state_revisions(const BestBuySourceState& state) {
  return {state.material_revision, state.projection_revision, state.authority_revision,
          state.based_on_material_revision};
}

Result<BestBuySourceState> load_bestbuy_source_state(db::Pool& pool, std::string_view listing_id,
                                                     sp::SourceFinalizeStatus status) {
  using namespace bestbuy_listing_store_detail;
  const sp::ListingSourceColumnState stored =
      TRY(sp::load_listing_source_column(pool, listing_id, SourceId::bestbuy, sp::SourceSummaryColumn::bestbuy_summary));
  BestBuySourceState state;
  state.material_revision = stored.revisions.material_revision;
  state.projection_revision = stored.revisions.projection_revision;
  state.authority_revision = stored.revisions.authority_revision;
  state.based_on_material_revision = stored.revisions.based_on_material_revision;
  const BestBuySummary summary = readable_summary(stored.text).value_or(idle_bestbuy_summary());
  state.response.status = status;
  state.response.projection_revision = state.projection_revision;
  state.response.projection = records::encode(summary);
  return state;
}

db::DbResult<void> write_bestbuy_lookup_json(db::Connection& conn, std::string_view listing_id,
                                             BestBuySummary summary, const std::optional<std::string>& raw,
                                             std::string_view updated_at) {
  using namespace bestbuy_listing_store_detail;
  auto row = TRY(conn.query_one("SELECT bestbuy_summary_json FROM listings WHERE id = ?1", listing_id));
  if (row) {
    // A product the user chose earlier stays chosen over a fresh lookup.
    if (const std::optional<BestBuySummary> stored = readable_summary(row->opt_text(0))) {
      carry_over_bestbuy_selection(summary, *stored);
    }
  }
  std::optional<std::string> match_text;
  if (auto encoded = encode_bestbuy_match_json(summary.match_info)) match_text = std::move(*encoded);
  const std::optional<std::string> summary_text = encode_bestbuy_summary_json(summary);
  TRY(conn.execute(kFullUpdateSql, raw, match_text, summary_text, updated_at, updated_at, listing_id));
  return {};
}

db::DbResult<void> write_bestbuy_source_json(db::Connection& conn, std::string_view listing_id,
                                             const std::vector<sp::SourceMatchOverrideMutation>& override_changes,
                                             const std::optional<std::string>& raw,
                                             const std::optional<std::string>& match,
                                             const std::optional<std::string>& summary, std::string_view updated_at) {
  TRY_VOID(sp::set_source_match_override(conn, listing_id, SourceId::bestbuy, override_changes));
  TRY(conn.execute(bestbuy_listing_store_detail::kFullUpdateSql, raw, match, summary, updated_at, updated_at,
                   listing_id));
  return {};
}

db::DbResult<void> write_bestbuy_match_json(db::Connection& conn, std::string_view listing_id,
                                            const std::vector<sp::SourceMatchOverrideMutation>& override_changes,
                                            const std::optional<std::string>& match,
                                            const std::optional<std::string>& summary, std::string_view updated_at) {
  TRY_VOID(sp::set_source_match_override(conn, listing_id, SourceId::bestbuy, override_changes));
  TRY(conn.execute(bestbuy_listing_store_detail::kMatchUpdateSql, match, summary, updated_at, updated_at,
                   listing_id));
  return {};
}

}  // namespace kerbonix::sources::bestbuy
