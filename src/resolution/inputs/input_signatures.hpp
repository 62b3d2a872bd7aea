#pragma once
// Fingerprints of everything a listing's field resolution reads: its stored
// source results and their selection authority, its own columns, its template,
// the cached category requirements, the effective scoring settings, and two
// clocks over the other settings and the source tables. Equal inputs give equal
// texts in any process, so the texts may be stored and compared later; callers
// compute them before and after their work and treat any difference as a change
// under their feet.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "resolution/inputs/source_hashes.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::resolution::inputs {

// Opens every signature text; texts stored under another tag never compare equal.
inline constexpr std::string_view kSignatureVersion = "v15";

struct ResolutionInputSignatures {
  std::string listing_inputs_signature;
  std::string assessed_inputs_signature;  // the listing part without Auto Fill's own title
  std::string authority_signature;
  std::string evidence_signature;  // listing inputs + "|authority:" + authority
  std::string settings_clock;      // the other settings rows and the source timestamps
  bool authorities_current = false;
  // Callers compare all six; nothing less counts as unchanged.
  friend bool operator==(const ResolutionInputSignatures&, const ResolutionInputSignatures&) = default;
};

inline bool resolution_input_signatures_equal(const ResolutionInputSignatures& a,
                                              const ResolutionInputSignatures& b) {
  return a == b;
}

// A source result a caller is about to store, to sign in advance (only the
// proposed Auto Fill preparation passes any); the evidence loader lets it stand
// in for its stored row.
struct ProposedSourceResult {
  std::string source_id;
  sources::pipeline::SourceResultSnapshot snapshot;
  std::string updated_at;
  std::int64_t base_material_revision = 0;  // of the stored row it was prepared against
  std::int64_t authority_revision = 0;
  std::int64_t based_on_material_revision = 0;
};

// The 28 settings whose effective values for the listing enter the scoring
// fingerprint, in ascending byte order; the settings clock leaves them out.
std::span<const std::string_view> resolution_signature_setting_keys();

// Runs every statement on `conn`, which may be inside the caller's open write
// transaction (then the texts agree with what the caller is about to write);
// opens no transaction of its own. Errors are the SQL layer's text. `memo` is
// the app's (signature_hash_memo in inputs_state.hpp).
Result<ResolutionInputSignatures> compute_resolution_input_signatures(SignatureHashMemo& memo, db::Connection& conn,
                                                                      std::string_view listing_id,
                                                                      std::span<const ProposedSourceResult> proposals);
Result<ResolutionInputSignatures> load_resolution_input_signatures(SignatureHashMemo& memo, db::Pool& pool,
                                                                   std::string_view listing_id);
Result<ResolutionInputSignatures> load_resolution_input_signatures_on_connection(SignatureHashMemo& memo,
                                                                                 db::Connection& conn,
                                                                                 std::string_view listing_id);

// How a stored "<evidence>#<clock>" text stands against the current record.
enum class PlanSnapshotSignatureGrade : std::uint8_t {
  fresh = 0,
  clocks_moved = 1,     // evidence equal, only the settings clock differs
  inputs_changed = 2,   // the evidence part differs
};
PlanSnapshotSignatureGrade classify_plan_snapshot_signature(std::string_view stored,
                                                            const ResolutionInputSignatures& current);

// "<evidence_signature>#<settings_clock>", the stored form.
std::string plan_snapshot_signature_text(const ResolutionInputSignatures& signatures);

}  // namespace kerbonix::resolution::inputs
