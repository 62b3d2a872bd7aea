/*
 * Computes and caches a listing's field confidence table. A signature over the resolution inputs,
 * the active score cohort and the cleared overrides decides whether the cached table still holds.
 * On a miss, callers wanting the same listing and signature share one build, which loads settings
 * and evidence, sweeps the thresholds and stores the table before handing it out. The cache and
 * the in-flight map each have their own mutex, and neither is held while a table is being built.
 */
#include "resolution/runs/confidence_table.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/row_columns.hpp"
#include "records/encode.hpp"
#include "resolution/runs/provenance_steps.hpp"
#include "resolution/runs/runs_state.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "settings/automation_setting_reads.hpp"
#include "sources/pipeline/authorizing_scores.hpp"

namespace kerbonix::resolution::runs {

namespace {

// The newest active score cohort of the listing, by the order the cohort
// readers use, summarised in one row.
const std::string& active_cohort_summary_sql() {
  // Built once and reused. GROUP BY matters when no cohort is active: the query then gives no row,
  // whereas a bare aggregate would give one with a count of zero.
  static const std::string sql =
      "SELECT request_signature, COUNT(*) AS member_count, MAX(request_sequence) AS newest_sequence,\n"
      "       MAX(updated_at) AS newest_updated_at\n"
      "  FROM resolver_panel_score_snapshots\n"
      " WHERE listing_id = ?1 AND score_authority_active = 1 AND request_signature = (" +
      std::string(sources::pipeline::kNewestActiveCohortSignatureSql) + ")\n GROUP BY request_signature";
  return sql;
}

// The fixed order matters because the rows are hashed in sequence; the same overrides in another
// order would give another signature.
constexpr std::string_view kClearedOverridesSql =
    "SELECT source_id, candidate_key FROM listing_source_match_overrides\n"
    " WHERE listing_id = ?1 AND action = 'cleared'\n"
    " ORDER BY source_id, candidate_key";

// Writes eight bytes, lowest first, whatever the machine's byte order: 258 becomes 02 01 and six
// zero bytes.
void append_u64(std::string& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The byte 0xFF does not occur in valid UTF-8, so it marks where a text ends. Without it "ab","c"
// and "a","bc" would both append "abc" and hash alike.
void append_text(std::string& bytes, std::string_view text) {
  bytes.append(text);
  bytes.push_back(static_cast<char>(0xFF));
}

// Fills from the right and keeps leading zeros, so the width is constant: 0x2f gives fourteen
// zeros followed by "2f".
std::string hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return out;
}

}  // namespace

Json field_confidence_build_timings_to_json(const FieldConfidenceBuildTimings& t) { return records::encode(t); }

Json field_confidence_table_to_json(const ListingFieldConfidenceTable& table) { return records::encode(table); }

Result<std::string> encode_field_confidence_table(const ListingFieldConfidenceTable& table) {
  try {
    return field_confidence_table_to_json(table).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

// Keeps the order of the levels. The threshold is set on the marked copy, so it comes from the
// level itself whatever the cut-off carried.
std::vector<resolution::scoring::FieldConfidenceCutOff> build_field_confidence_cut_offs(
    const std::vector<AutoUseThresholdLevel>& levels) {
  std::vector<resolution::scoring::FieldConfidenceCutOff> out;
  out.reserve(levels.size());
  for (const auto& level : levels) {
    out.push_back(resolution::scoring::mark_titles_repeating_identifiers(level.cut_off));
    out.back().threshold = level.level;
  }
  return out;
}

// Inactive automatic use gives an empty list even if thresholds are present. Sorting makes the
// output independent of the container's iteration order.
std::vector<std::string> sorted_auto_use_source_ids(const sources::pipeline::SourceAutoUseThresholds& thresholds) {
  std::vector<std::string> out;
  if (!thresholds.auto_use_active) return out;
  for (const auto& [source, _] : thresholds.source_thresholds) out.push_back(source);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<resolution::scoring::FieldConfidenceCutOff> clone_field_confidence_cut_offs(
    const std::vector<resolution::scoring::FieldConfidenceCutOff>& cut_offs) {
  return cut_offs;
}

ListingFieldConfidenceTable clone_listing_field_confidence_table(const ListingFieldConfidenceTable& table) {
  // Members are filled by position, so this list has to follow the declaration order of the
  // struct.
  return ListingFieldConfidenceTable{table.listing_id,
                                     table.signature,
                                     clone_field_confidence_cut_offs(table.cut_offs),
                                     table.auto_use_source_ids,
                                     table.counted_source_ids,
                                     table.build_timings};
}

// Shared by the real build and the switch preview, which differ in the signature and thresholds
// they pass. The signature is stored as given and not checked against the sweep.
ListingFieldConfidenceTable assemble_field_confidence_table(std::string listing_id, std::string signature,
                                                            const AutoUseThresholdSweep& sweep,
                                                            const sources::pipeline::SourceAutoUseThresholds& thresholds) {
  ListingFieldConfidenceTable table;
  table.listing_id = std::move(listing_id);
  table.signature = std::move(signature);
  table.cut_offs = build_field_confidence_cut_offs(sweep.levels);
  table.auto_use_source_ids = sorted_auto_use_source_ids(thresholds);
  table.counted_source_ids.assign(sweep.source_families.begin(), sweep.source_families.end());
  table.build_timings = FieldConfidenceBuildTimings{sweep.context_load_ms, sweep.evidence_load_ms, sweep.scoring_ms,
                                                    sweep.total_ms,        sweep.level_count,      sweep.field_count,
                                                    sweep.candidate_count};
  return table;
}

// The build and the preview both take their keys from here, so they read the same set of settings.
std::vector<std::string_view> field_confidence_setting_keys() { return settings::source_auto_use_setting_keys(); }

// The order and framing of the fields are part of the signature: changing either makes tables
// cached under the old form miss.
std::string hash_field_confidence_table_signature(const FieldConfidenceSignatureInputs& inputs) {
  std::string bytes;
  append_text(bytes, inputs.inputs_text);
  // The flag records whether cohort fields follow, which keeps an absent cohort distinct from one
  // with empty or zero values.
  append_u64(bytes, inputs.cohort ? 1 : 0);
  if (inputs.cohort) {
    append_text(bytes, inputs.cohort->request_signature);
    append_u64(bytes, static_cast<std::uint64_t>(inputs.cohort->member_count));
    append_u64(bytes, static_cast<std::uint64_t>(inputs.cohort->highest_sequence));
    append_text(bytes, inputs.cohort->latest_updated_at);
  }
  // The count comes first so that the number of pairs is itself part of the hashed bytes.
  append_u64(bytes, inputs.cleared_overrides.size());
  for (const auto& [source, key] : inputs.cleared_overrides) {
    append_text(bytes, source);
    append_text(bytes, key);
  }
  return hex16(common::siphash_1_3(0, 0, bytes));
}

Result<FieldConfidenceSignatureInputs> load_field_confidence_signature_inputs(resolution::inputs::SignatureHashMemo& memo,
                                                                              db::Pool& pool,
                                                                              std::string_view listing_id) {
  FieldConfidenceSignatureInputs inputs;
  // Done before this function takes its own connection, so it does not hold one while the loader
  // is using the pool.
  const auto signatures = TRY(resolution::inputs::load_resolution_input_signatures(memo, pool, listing_id));
  inputs.inputs_text = resolution::inputs::plan_snapshot_signature_text(signatures);
  {
    // The inner block returns the connection to the pool as soon as both reads are done.
    auto conn = TRY(pool.acquire());
    auto cohort = TRY(conn->query_one(active_cohort_summary_sql(), listing_id));
    if (cohort) {
      const db::RowColumns col(*cohort);
      inputs.cohort =
          ActiveScoreCohortSummary{TRY(col.text("request_signature")), TRY(col.get_int("member_count")),
                                   TRY(col.get_int("newest_sequence")), TRY(col.get_text("newest_updated_at"))};
    }
    const std::vector<db::Row> overrides = TRY(conn->query(kClearedOverridesSql, listing_id));
    for (const auto& row : overrides) {
      inputs.cleared_overrides.emplace_back(TRY(row.text("source_id")), TRY(row.text("candidate_key")));
    }
  }
  return inputs;
}

Result<std::string> compute_field_confidence_table_signature(resolution::inputs::SignatureHashMemo& memo,
                                                             db::Pool& pool, std::string_view listing_id) {
  return hash_field_confidence_table_signature(TRY(load_field_confidence_signature_inputs(memo, pool, listing_id)));
}

// The cache is asked by listing, and the signature is checked afterwards: a table with another
// signature counts as a miss but stays until a store replaces it. The shared pointer is copied
// under the lock, so the caller's table survives a later replacement.
SharedFieldConfidenceTable FieldConfidenceTableCache::lookup(std::string_view listing_id,
                                                             std::string_view signature) const {
  std::lock_guard lock(mutex_);
  const SharedFieldConfidenceTable* found = tables_.find(std::string(listing_id));
  if (found == nullptr || (*found)->signature != signature) return nullptr;
  return *found;
}

void FieldConfidenceTableCache::store(SharedFieldConfidenceTable table) {
  if (!table) return;
  std::lock_guard lock(mutex_);
  // The id is copied out first because the table pointer is moved in the next call, and argument
  // evaluation order would not guarantee that it could still be read there.
  std::string id = table->listing_id;
  tables_.put(std::move(id), std::move(table));
}

std::size_t FieldConfidenceTableCache::size() const {
  std::lock_guard lock(mutex_);
  return tables_.size();
}

// Lets callers with the same key share one build. If A, B and C arrive together, A builds while B
// and C wait on the cell's permit; when A succeeds they return its table. If A fails, its error
// goes to A alone, and the next waiter runs its own build.
Result<SharedFieldConfidenceTable> FieldConfidenceInFlight::share(const std::string& key, const Build& build) {
  std::shared_ptr<Cell> cell;
  {
    // The map's mutex covers only finding or adding the cell, so a long build does not hold up
    // callers with other keys.
    std::lock_guard lock(mutex_);
    auto& slot = cells_[key];
    if (!slot) slot = std::make_shared<Cell>();
    cell = slot;
  }
  // Whatever happens below, the entry leaves the map if it is still ours.
  struct Release {
    FieldConfidenceInFlight& self;
    const std::string& key;
    const std::shared_ptr<Cell>& cell;
    // Runs on every way out, including an exception from the build. The pointer comparison
    // protects a newer cell that another caller may have added under the same key after this one
    // was removed.
    ~Release() {
      std::lock_guard lock(self.mutex_);
      auto it = self.cells_.find(key);
      if (it != self.cells_.end() && it->second == cell) self.cells_.erase(it);
    }
  } release{*this, key, cell};

  // Declared after the release guard and so unlocked before it runs: the map's mutex is never
  // taken while this thread still holds the permit.
  std::lock_guard permit(cell->permit);
  if (cell->value) return cell->value;
  Result<SharedFieldConfidenceTable> built = build();
  // Only a table that exists is kept for the waiters; an error or a null pointer leaves the cell
  // empty, so the next one tries again.
  if (built && *built) cell->value = *built;
  return built;
}

std::size_t FieldConfidenceInFlight::size() const {
  std::lock_guard lock(mutex_);
  return cells_.size();
}

// Leaves out the map's own reference: with two callers inside share the use count is three and the
// answer two.
std::size_t FieldConfidenceInFlight::sharers(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = cells_.find(key);
  return it == cells_.end() ? 0 : static_cast<std::size_t>(it->second.use_count() - 1);
}

// The caller supplies the signature it computed before these loads. The table is filed under
// exactly that signature, even if the data moves on in the meantime.
Result<SharedFieldConfidenceTable> build_field_confidence_table(db::Pool& pool, FieldConfidenceTableCache& cache,
                                                                const ListingId& listing_id,
                                                                const std::string& signature) {
  const LoadedResolutionListing listing = TRY(load_resolution_listing(pool, listing_id.view()));
  const ResolutionTemplate tmpl = TRY(load_template_by_id(pool, listing.row.template_id.value_or(std::string())));
  const std::vector<std::string_view> keys = field_confidence_setting_keys();
  const settings::AutomationSettingValues values =
      TRY(settings::load_automation_setting_values(pool, listing_id, keys));
  ThresholdSweepOptions options;
  // The two empty arguments say that no source is being switched or stopped; the preview fills
  // them from its simulation.
  options.source_field_values =
      TRY(settings::load_source_field_values_for_confidence(pool, listing_id.view(), values, {}, {}));
  const auto thresholds = TRY(settings::load_source_auto_use_thresholds(pool, listing_id.view()));
  const AutoUseThresholdSweep sweep = TRY(
      generate_auto_use_thresholds(pool, listing, tmpl, ResolveFieldsOptions{}, stored_source_evidence_loader(), options));
  auto table = std::make_shared<const ListingFieldConfidenceTable>(
      assemble_field_confidence_table(listing_id.str(), signature, sweep, thresholds));
  // Stored before the waiters see it, so a later caller finds it here.
  cache.store(table);
  return table;
}

// The signature is recomputed on every call, even when the table turns out to be cached, since it
// is the only test of whether that table is current.
Result<SharedFieldConfidenceTable> compute_listing_field_confidence_table(resolution::inputs::SignatureHashMemo& memo,
                                                                          db::Pool& pool,
                                                                          FieldConfidenceTables& tables,
                                                                          const ListingId& listing_id) {
  if (listing_id.empty()) return fail(std::string(kFieldConfidenceListingNotFound));
  const std::string& id = listing_id.str();
  const std::string signature = TRY(compute_field_confidence_table_signature(memo, pool, id));
  if (auto cached = tables.cache.lookup(id, signature)) return cached;
  // The key includes the signature, so callers that saw different inputs do not share a build. The
  // build borrows local variables by reference, which holds because share runs it before
  // returning.
  return tables.in_flight.share(
      id + ":" + signature, [&]() { return build_field_confidence_table(pool, tables.cache, listing_id, signature); });
}

// The returned function captures nothing and finds the memo, pool and tables through the state
// passed on each call. A failed computation is passed on as the provider's own failure.
services::FieldConfidenceTableProvider field_confidence_table_provider() {
  return [](AppState& state, const ListingId& listing_id) -> Result<Json> {
    const SharedFieldConfidenceTable table = TRY(compute_listing_field_confidence_table(
        resolution::inputs::signature_hash_memo(state), *state.db, resolution_runs_state(state).confidence_tables,
        listing_id));
    return field_confidence_table_to_json(*table);
  };
}

}  // namespace kerbonix::resolution::runs
