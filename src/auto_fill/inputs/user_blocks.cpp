/*
 * Works out which fields of a listing a user has emptied and keeps the result for reuse. A load
 * first reads the listing's decisions key and asks the cache; on a miss it reads the Auto Fill
 * switch and the full decision history, folds the rows into blocks and stores them under the
 * operation id and that key. The cache guards its entries with one mutex and hands out copies.
 * Each step is timed for the caller.
 */
#include "auto_fill/inputs/user_blocks.hpp"

#include <chrono>
#include <unordered_set>

#include "common/setting_words.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "settings/automation_setting_reads.hpp"

namespace kerbonix::auto_fill::inputs {

namespace {

// The fold lets the first row of a path decide, so newest first is essential; id settles rows with
// equal times. There is no limit, because an old clear can still be a path's latest decision.
constexpr std::string_view kDecisionRowsSql =
    "SELECT field_path, value, previous_value, actor, action, decision_kind, created_at, id\n"
    "         FROM field_decisions\n"
    "         WHERE listing_id = ?1\n"
    "         ORDER BY created_at DESC, id DESC";

std::string word_of(std::string_view text) { return ascii_lower(trim_unicode_whitespace(text)); }


std::uint64_t millis_since(SteadyTime started) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_steady() - started).count();
  // A negative difference cast to unsigned would become a huge duration.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Unreadable times become empty, which errs towards blocking: a bad switch time means no cutoff,
// and a bad decision time keeps the clear in force.
std::optional<UtcTime> instant_of(std::string_view text) {
  auto parsed = parse_timestamp_rfc3339(text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

}  // namespace

AutoFillUserBlocks fold_auto_fill_user_blocks(const std::vector<UserBlockDecisionRow>& newest_first,
                                              std::optional<std::string_view> reenabled_at) {
  const std::optional<UtcTime> cutoff = reenabled_at ? instant_of(*reenabled_at) : std::nullopt;
  AutoFillUserBlocks blocks;
  std::unordered_map<std::string, std::string> normalised_by_raw;
  std::unordered_set<std::string> decided;
  for (const UserBlockDecisionRow& row : newest_first) {
    const bool by_user = word_of(row.actor) == "user";
    const bool wrote_nothing = is_unicode_blank(row.value);
    // Must come before the path is marked as decided, or an empty system row would hide an older
    // user clear.
    if (!by_user && wrote_nothing) continue;
    // A path often recurs in a history, so each raw spelling is normalised once.
    auto cached = normalised_by_raw.find(row.field_path);
    if (cached == normalised_by_raw.end()) {
      cached = normalised_by_raw.emplace(row.field_path, normalize_auto_fill_field_path(row.field_path)).first;
    }
    const std::string& path = cached->second;
    // Spellings that normalise alike share one decision. If the newest row is a user's "Nikon" and
    // an older one a clear, the path stays open.
    if (path.empty() || !decided.insert(path).second) continue;
    // The path is already marked, so a forgiven clear also ends the search through its older rows.
    // A clear made at the very instant of the cutoff still blocks.
    if (cutoff) {
      // A clear from before Auto Fill was last switched on is forgiven.
      if (const auto made = instant_of(row.created_at); made && *made < *cutoff) continue;
    }
    const bool clearing =
        word_of(row.action) == "cleared" || word_of(row.decision_kind.value_or(std::string())) == "user_clear";
    // A row marked as a clear that carries a value does not block. A missing previous value is
    // kept as empty text and the path is blocked all the same.
    if (by_user && clearing && wrote_nothing) blocks.emplace(path, row.previous_value.value_or(std::string()));
  }
  return blocks;
}

std::optional<AutoFillUserBlocks> AutoFillUserBlocksCache::find(std::string_view operation_id,
                                                                const ListingId& listing_id,
                                                                std::string_view decisions_key) const {
  const auto matches = [&](const Entry& entry) {
    return entry.listing_id == listing_id && entry.decisions_key == decisions_key;
  };
  const std::string key(trim_unicode_whitespace(operation_id));
  // Held until the blocks are copied out, since the entry pointers are only good while no other
  // thread can change the cache.
  std::lock_guard lock(mutex_);
  if (!key.empty()) {
    // An entry under this id with an outdated key is passed over, not returned.
    if (const Entry* found = entries_.find(key); found != nullptr && matches(*found)) return found->blocks;
  }
  // Another operation's fold for the same listing and key is just as valid, so a new plan or a
  // blank id can still hit.
  const Entry* other = entries_.find_first([&](const std::string&, const Entry& entry) { return matches(entry); });
  if (other != nullptr) return other->blocks;
  return std::nullopt;
}

void AutoFillUserBlocksCache::store(std::string_view operation_id, const ListingId& listing_id,
                                    std::string_view decisions_key, const AutoFillUserBlocks& blocks) {
  std::string key(trim_unicode_whitespace(operation_id));
  if (key.empty()) return;
  // Built before locking, so the copying does not hold up other threads.
  Entry entry{listing_id, std::string(decisions_key), blocks};
  std::lock_guard lock(mutex_);
  entries_.put(std::move(key), std::move(entry));
}

std::size_t AutoFillUserBlocksCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

Result<AutoFillUserBlocksLoad> load_auto_fill_user_blocks(db::Connection& conn, const ListingId& listing_id,
                                                          std::string_view operation_id,
                                                          AutoFillUserBlocksCache& cache) {
  AutoFillUserBlocksLoad out;
  const auto load_started = now_steady();
  auto started = load_started;
  // Read before the rows on purpose: if a decision lands in between, the blocks are stored under
  // the older key, and a load that sees a changed key folds again.
  const AutoFillDecisionsKeyLoad key = TRY(load_auto_fill_decisions_key(conn, listing_id));
  out.signature_load_ms = millis_since(started);
  out.signature_decision_head_load_ms = key.marker_load_ms;
  out.signature_setting_load_ms = key.setting_load_ms;

  started = now_steady();
  auto cached = cache.find(operation_id, listing_id, key.key);
  out.cache_lookup_ms = millis_since(started);
  // On a hit the switch, row, fold and write timings stay 0, as does the decision row count.
  if (cached) {
    out.cache_hit = true;
    out.blocks = std::move(*cached);
    out.block_count = out.blocks.size();
    out.load_ms = millis_since(load_started);
    return out;
  }

  started = now_steady();
  const auto switch_row = TRY(settings::read_listing_automation_setting(conn, listing_id.view(), "auto_fill_extraction"));
  std::optional<std::string> reenabled_at;
  // If the switch is missing, off or unreadable there is no cutoff, and clears of any age count.
  if (switch_row && common::parse_setting_tristate(switch_row->value) == true) reenabled_at = switch_row->updated_at;
  out.reenabled_setting_load_ms = millis_since(started);

  started = now_steady();
  const auto rows = TRY(conn.query(kDecisionRowsSql, listing_id));
  std::vector<UserBlockDecisionRow> decisions;
  decisions.reserve(rows.size());
  for (const auto& row : rows) {
    UserBlockDecisionRow decision;
    decision.field_path = TRY(row.text("field_path"));
    decision.value = TRY(row.text("value"));
    decision.previous_value = TRY(row.nullable_text("previous_value"));
    decision.actor = TRY(row.text("actor"));
    decision.action = TRY(row.text("action"));
    decision.decision_kind = TRY(row.nullable_text("decision_kind"));
    decision.created_at = TRY(row.text("created_at"));
    decision.id = TRY(row.text("id"));
    decisions.push_back(std::move(decision));
  }
  out.decision_rows_load_ms = millis_since(started);
  out.decision_row_count = decisions.size();

  started = now_steady();
  out.blocks = fold_auto_fill_user_blocks(decisions, reenabled_at);
  out.fold_ms = millis_since(started);
  out.block_count = out.blocks.size();

  started = now_steady();
  // Empty blocks are stored too, so a listing without user clears also gets a hit next time.
  cache.store(operation_id, listing_id, key.key, out.blocks);
  out.cache_write_ms = millis_since(started);
  out.load_ms = millis_since(load_started);
  return out;
}

}  // namespace kerbonix::auto_fill::inputs
