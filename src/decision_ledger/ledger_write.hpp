#pragma once
// The field decision ledger's writer: one `field_decisions` row per applied
// change, with its candidates and chain steps. It only inserts, on the
// caller's connection inside the caller's transaction.

#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "decision_ledger/field_change.hpp"

namespace kerbonix::decision_ledger {

// Keeps the three insert statements prepared across the decisions of one
// write. Lives no longer than the connection it was made for.
class FieldDecisionWriter {
 public:
  explicit FieldDecisionWriter(db::Connection& conn) : conn_(conn) {}

  db::DbResult<std::string> insert(const AppliedFieldChange& change, std::optional<std::string_view> workflow_owner,
                                   std::string_view listing_id, std::string_view operation_id,
                                   std::string_view created_at);

 private:
  db::Connection& conn_;
  std::optional<db::Statement> decision_;
  std::optional<db::Statement> candidate_;
  std::optional<db::Statement> chain_step_;
};

// Inserts the decision, then its candidates (ranks from 0; without a `won`
// the first one won), then its chain steps; gives the new decision id. A
// failed insert comes back as SQLite's error, code included.
db::DbResult<std::string> insert_field_decision(db::Connection& conn, const AppliedFieldChange& change,
                                                std::optional<std::string_view> workflow_owner,
                                                std::string_view listing_id, std::string_view operation_id,
                                                std::string_view created_at);

// A score as the ledger keeps it: below 0 gives 0, above 100 gives 100.
double clamp_score(double score);
std::optional<double> clamp_score(std::optional<double> score);

}  // namespace kerbonix::decision_ledger
