/*
 * Captures, for each requested source, the resolved auto-score switch together with the settings
 * rows behind it, so that two captures can be compared for equality. The gates are resolved first;
 * then one query fetches the scope, master and per-source rows, and each source picks its own from
 * that result. Any failed step returns its error instead of a partial snapshot.
 */
#include "resolution/runs/score_authority.hpp"

#include <algorithm>
#include <array>

#include "core/utf8_text.hpp"
#include "settings/automation_settings.hpp"
#include "settings/source_automation_gates.hpp"

namespace kerbonix::resolution::runs {
namespace {

constexpr std::string_view kScopeKey = "source_panel_automation_scope_mode";
constexpr std::string_view kMasterKey = "source_panel_auto_score_enabled";
// The order is part of the snapshot, because peer rows are compared as a vector.
constexpr std::array<SourceId, 4> kKerboAiPeers = {SourceId::discogs, SourceId::bestbuy, SourceId::wikidata,
                                                   SourceId::ebay};

std::string gate_key(SourceId source) { return std::string(source_id_text(source)) + "_auto_score_enabled"; }

using RowMap = std::map<std::string, ScoreSettingRowRef, std::less<>>;

// The first key that has a row wins, whatever its value. The key is kept in the result, so a
// switch from a global row to a listing row shows even if value and time are equal.
std::optional<ScoreGateRowRef> find_gate_row(const RowMap& rows, std::string_view listing_key, SourceId source,
                                             bool per_source) {
  const auto scoped = [&](std::string_view key) {
    return std::string(settings::kListingAutomationPrefix) + std::string(listing_key) + ":" + std::string(key);
  };
  std::vector<std::string> order;
  if (per_source) {
    // Listing rows come before global ones, but among the global rows the master is tried before
    // the source's own.
    order = {scoped(gate_key(source)), scoped(kMasterKey), std::string(kMasterKey), gate_key(source)};
  } else {
    order = {scoped(kMasterKey), std::string(kMasterKey)};
  }
  for (const auto& key : order) {
    auto found = rows.find(key);
    if (found != rows.end()) return ScoreGateRowRef{key, found->second.value, found->second.updated_at};
  }
  return std::nullopt;
}

}  // namespace

Result<ScoreAuthoritySnapshot> load_score_authority_settings(db::Connection& conn, const ListingId& listing_id,
                                                             const std::set<SourceId>& sources) {
  ScoreAuthoritySnapshot snapshot;
  if (sources.empty()) return snapshot;
  const std::string& listing_key = listing_id.str();
  const auto gates = TRY(settings::load_source_automation_gates_on_connection(conn, listing_key));

  std::vector<std::string> keys;
  const auto add = [&](std::string key) {
    // The listing form must be built before the plain key is moved away.
    keys.push_back(std::string(settings::kListingAutomationPrefix) + listing_key + ":" + key);
    keys.push_back(std::move(key));
  };
  add(std::string(kScopeKey));
  add(std::string(kMasterKey));
  for (SourceId source : settings::kGateSourceOrder) add(gate_key(source));
  // std::unique drops only neighbouring duplicates, so the keys have to be sorted first.
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  std::string sql = "SELECT key, value, updated_at FROM settings WHERE key IN (";
  // One placeholder per key; the bind loop below walks the same list, with indexes starting at 1.
  for (std::size_t i = 0; i < keys.size(); ++i) sql += i == 0 ? "?" : ", ?";
  sql += ")";
  auto statement = TRY(conn.prepare(sql));
  int index = 1;
  for (const auto& key : keys) TRY_VOID(statement.bind(index++, key));
  RowMap rows;
  while (TRY(statement.step())) {
    db::Row row = statement.row();
    std::string key = TRY(row.text("key"));
    std::string value = TRY(row.text("value"));
    std::string updated_at = TRY(row.text("updated_at"));
    rows.insert_or_assign(std::move(key), ScoreSettingRowRef{std::move(value), std::move(updated_at)});
  }

  std::optional<ScoreSettingRowRef> scope_row;
  if (auto found = rows.find(std::string(settings::kListingAutomationPrefix) + listing_key + ":" +
                             std::string(kScopeKey));
      found != rows.end()) {
    scope_row = found->second;
  }

  for (SourceId source : sources) {
    ScoreAuthorityGate gate;
    gate.enabled = settings::automation_gate_enabled(gates, settings::AutomationGateKind::auto_score, source);
    gate.scope_row = scope_row;
    gate.gate_row = find_gate_row(rows, listing_key, source, gates.per_source_scope);
    if (source == SourceId::kerboai && gates.per_source_scope) {
      const auto own = gates.gates.find({settings::AutomationGateKind::auto_score, SourceId::kerboai});
      // A gate missing from the map counts as off, so the peers are recorded then too.
      const bool own_on = own != gates.gates.end() && own->second;
      if (!own_on) {
        for (SourceId peer : kKerboAiPeers) {
          // Unavailable peers are left out, so a change in availability alters the snapshot. An
          // available peer without a row is kept with an empty entry, which makes a row added
          // later visible.
          if (!gates.availability.contains(peer)) continue;
          gate.peer_rows.emplace_back(peer, find_gate_row(rows, listing_key, peer, true));
        }
      }
    }
    snapshot.emplace(source, std::move(gate));
  }
  return snapshot;
}

}  // namespace kerbonix::resolution::runs
