#pragma once
// Reads of the field decision ledger that tell Auto Fill's own picks from the
// user's edits, and the decisions key: a short text that changes whenever a
// decision is recorded for the listing or its Auto Fill switch row is written,
// so that a plan can tell whether the history it was built on still holds.

#include <optional>
#include <string>
#include <string_view>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::auto_fill::model {

// The order of a listing's field decision rows: newest first, by created_at,
// then id, both descending as text. Any row type with those two members.
template <class DecisionRow>
bool newest_field_decision_first(const DecisionRow& a, const DecisionRow& b) {
  if (a.created_at != b.created_at) return a.created_at > b.created_at;
  return a.id > b.id;
}

// A decision written by Auto Fill's own pick: actor "system", action
// "applied", workflow owner "auto_fill", decision kind "system_pick", each
// trimmed and compared without regard to ASCII case. An absent owner or kind
// never matches.
bool is_auto_fill_system_pick(std::string_view actor, std::string_view action,
                              std::optional<std::string_view> workflow_owner,
                              std::optional<std::string_view> decision_kind);

// The title Auto Fill picked, as stored, when the listing's newest title
// decision is that pick and its value is not blank; none otherwise.
Result<std::optional<std::string>> read_auto_fill_title_pick(db::Connection& conn, std::string_view listing_id);

// "latestDecision:<id>:<created_at>" of the listing's newest decision (newest
// by created_at, then id, both as text); "latestDecision::" without any.
Result<std::string> read_latest_decision_marker(db::Connection& conn, std::string_view listing_id);

// The marker, "|autoFill:", then the value and updated_at of the listing's own
// auto_fill_extraction row, or of the global one when the listing has none
// (both empty without either). The value is taken as stored, so every write of
// the switch changes the key. Runs on the caller's connection or transaction.
Result<std::string> read_auto_fill_decisions_key(db::Connection& conn, const ListingId& listing_id);

}  // namespace kerbonix::auto_fill::model
