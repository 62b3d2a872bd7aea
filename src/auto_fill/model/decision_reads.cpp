/*
 * Finds the newest field_decisions row for a listing and turns it into either a title or a piece
 * of key text. The title read fetches one row and tests it afterwards, so a newer user edit hides
 * an older pick. The decisions key joins the latest-decision marker to the switch row. A failed
 * query or column read leaves through TRY before anything partial is returned.
 */
#include "auto_fill/model/decision_reads.hpp"

#include "core/utf8_text.hpp"

namespace kerbonix::auto_fill::model {

namespace {

// `word` must come in already trimmed and in lower case, because normalising applies to `text`
// alone: " System " matches "system".
bool is_word(std::optional<std::string_view> text, std::string_view word) {
  return text && ascii_lower(trim_unicode_whitespace(*text)) == word;
}

// The id breaks ties between rows with one created_at; without it the marker could flip between
// them with no new decision.
constexpr std::string_view kLatestDecisionSql =
    "SELECT id, created_at\n"
    "FROM field_decisions\n"
    "WHERE listing_id = ?1\n"
    "ORDER BY created_at DESC, id DESC\n"
    "LIMIT 1";

constexpr std::string_view kSettingRowSql =
    "SELECT value, updated_at\n"
    "FROM settings\n"
    "WHERE key = ?1\n"
    "LIMIT 1";

constexpr std::string_view kAutoFillSwitchKey = "auto_fill_extraction";

}  // namespace

bool is_auto_fill_system_pick(std::string_view actor, std::string_view action,
                              std::optional<std::string_view> workflow_owner,
                              std::optional<std::string_view> decision_kind) {
  return is_word(actor, "system") && is_word(action, "applied") && is_word(workflow_owner, "auto_fill") &&
         is_word(decision_kind, "system_pick");
}

Result<std::optional<std::string>> read_auto_fill_title_pick(db::Connection& conn, std::string_view listing_id) {
  const auto row = TRY(conn.query_one(
      "SELECT value, actor, action, workflow_owner, decision_kind\n"
      "FROM field_decisions\n"
      "WHERE listing_id = ?1 AND field_path = 'title'\n"
      "ORDER BY created_at DESC, id DESC\n"
      "LIMIT 1",
      listing_id));
  if (!row) return std::optional<std::string>();
  std::string value = TRY(row->text("value"));
  const std::string actor = TRY(row->text("actor"));
  const std::string action = TRY(row->text("action"));
  const std::optional<std::string> owner = TRY(row->nullable_text("workflow_owner"));
  const std::optional<std::string> kind = TRY(row->nullable_text("decision_kind"));
  if (!is_auto_fill_system_pick(actor, action, owner, kind) || trim_unicode_whitespace(value).empty()) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(std::move(value));
}

Result<std::string> read_latest_decision_marker(db::Connection& conn, std::string_view listing_id) {
  const auto row = TRY(conn.query_one(kLatestDecisionSql, listing_id));
  if (!row) return std::string("latestDecision::");
  const std::string id = TRY(row->text("id"));
  const std::string created_at = TRY(row->text("created_at"));
  return "latestDecision:" + id + ":" + created_at;
}

Result<std::string> read_auto_fill_decisions_key(db::Connection& conn, const ListingId& listing_id) {
  std::string key = TRY(read_latest_decision_marker(conn, listing_id.view()));
  const std::string listing_key =
      "listing_automation:" + listing_id.str() + ":" + std::string(kAutoFillSwitchKey);
  auto row = TRY(conn.query_one(kSettingRowSql, listing_key));
  // The fallback goes by row, not by value: a listing row with an empty value still hides the
  // global one.
  if (!row) row = TRY(conn.query_one(kSettingRowSql, kAutoFillSwitchKey));
  key += "|autoFill:";
  if (row) {
    key += TRY(row->text("value"));
    key += ":";
    key += TRY(row->text("updated_at"));
  } else {
    // Keeps the separator in place, so a listing with no decisions and no switch row gives
    // "latestDecision::|autoFill::".
    key += ":";
  }
  return key;
}

}  // namespace kerbonix::auto_fill::model
