#pragma once
// One resolution run as its own task for callers that hold the context's
// parts already (the auto-use threshold sweep, the field confidence table):
// loads the evidence unless handed in, prepares the request and generates.
// It neither reads nor writes the resolution cache.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "resolution/runs/context_load.hpp"
#include "resolution/runs/resolved_fields.hpp"

namespace kerbonix::resolution::runs {

struct ResolutionTaskInputs {
  ResolutionListingRow listing;
  ResolutionTemplate template_row;
  ResolveFieldsOptions options;
  // Everything but the evidence, which comes from `evidence` or is loaded
  // under the context's thresholds.
  ResolutionContext context;
  std::optional<resolution::provenance::ListingSourceEvidence> evidence;
  std::vector<std::string> template_field_keys;
  std::vector<resolution::provenance::ProposedSourceResult> proposals;
  bool caller_flag = false;  // handed back unchanged
};

struct ResolutionTaskOutcome {
  SharedResolvedFields resolution;
  std::uint64_t evidence_entry_count = 0;
  bool caller_flag = false;
  std::uint64_t evidence_load_ms = 0;  // 0 when the evidence was handed in
  std::uint64_t resolution_ms = 0;
  std::uint64_t field_count = 0;
  std::uint64_t candidate_count = 0;
};

Result<ResolutionTaskOutcome> run_resolution_task(db::Pool& pool, ResolutionTaskInputs inputs,
                                                  const SourceEvidenceLoader& load_evidence);

}  // namespace kerbonix::resolution::runs
