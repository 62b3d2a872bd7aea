/*
 * Declares the values that source commands take in and hand back, together with the rules that map
 * them to JSON. A command fills a reply struct and passes it to the matching to_json function,
 * which follows the field table at the end of the header; arguments are described by tables of the
 * same kind. Two types step outside that scheme: the partition has its own encoder and decoder,
 * and the hydration reply is assembled by hand. Keys are string literals in the tables, so
 * renaming a C++ member leaves the JSON alone, while a member without a table entry is not
 * written.
 */
#pragma once
// The replies of the source commands and the argument records the front end
// sends them. Replies use snake_case keys, arguments camelCase ones.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::pipeline {

// Why a selection or authority change was not carried out as asked.
enum class SourceAuthorityOutcomeReason : std::uint8_t {
  // The position of each value selects its text in the enum table below, so a new reason has to be
  // inserted at the same place in both lists.
  authority_revision_changed,
  authority_superseded,
  auto_use_disabled,
  invalid_assessment_score,
  invalid_supporting_sources,
  missing_candidate,
  missing_evidence,
  missing_selection,
  missing_snapshot,
  source_disabled,
  source_results_missing,
  unsupported_source,
};

// The result id a partition names: the candidate key, "lot:<n>:<key>" for a
// lot candidate, none for the whole result or a whole lot.
std::optional<std::string> partition_result_id(const SourceResultPartition& partition);

// The reply of a search or lookup command.
struct SourceProjectionResponse {
  // Starts as applied, so a command that ends unchanged or stale has to set it explicitly.
  SourceFinalizeStatus status = SourceFinalizeStatus::applied;
  std::int64_t projection_revision = 0;
  Json projection;
};

// The reply of a command that changes a selection or a match.
struct SourceMutationResponse {
  std::string listing_id;
  std::string source_id;
  // Written as null when there is none, as for a whole result or a whole lot; the key itself stays
  // in the reply.
  std::optional<std::string> result_id;
  // Stored beside result_id and encoded as it stands. Encoding does not derive one from the other,
  // so whoever fills the reply keeps them in step; partition_result_id gives the id that fits a
  // partition.
  SourceResultPartition partition;
  // Unsigned, unlike the two revisions below, and a separate number from authority_revision; the
  // two are not interchangeable.
  std::uint64_t authority_generation = 0;
  std::int64_t authority_revision = 0;
  std::int64_t projection_revision = 0;
  SourceFinalizeStatus status = SourceFinalizeStatus::applied;
  // The one member of this reply whose key disappears when it is empty, so a reader must expect it
  // to be absent rather than null.
  std::optional<SourceAuthorityOutcomeReason> reason;
  Json projection;  // null for the selection commands
};

// One selection of an authoritative source as the sources panel shows it.
struct SourceAuthoritySelectionProjection {
  std::string result_id;
  // An empty list is still written, as [].
  std::vector<std::string> aliases;
  SourceResultPartition partition;
  std::uint64_t authority_generation = 0;
  // Not optional here, unlike in SourceSelection: a projected selection has to name an origin, and
  // one left unset reads as manual.
  SourceSelectionUseOrigin use_origin = SourceSelectionUseOrigin::manual;
  // Left out of the JSON when there is none, so a missing score cannot be mistaken for a score of
  // 0.
  std::optional<double> assessment_score;
  std::vector<std::string> supporting_source_ids;
  std::vector<SourceEvidenceCandidate> evidence;
};

// One source's authority state in the hydration reply; which members are
// written depends on the status.
struct SourceAuthorityHydrationEntry {
  // Selects the branch in source_authority_hydration_to_json. A new status needs a branch there,
  // since this entry has no field table to fall back on.
  enum class Status : std::uint8_t { missing, authoritative, invalid };
  Status status = Status::missing;
  std::string source_id;
  // For an authoritative entry without a number the writer puts 0, so null appears under invalid
  // only.
  std::optional<std::int64_t> authority_revision;  // authoritative, invalid (null when none)
  // The one counter that is written under all three statuses.
  std::int64_t projection_revision = 0;
  std::vector<SourceAuthoritySelectionProjection> selections;  // authoritative
  std::string diagnostic;                                      // invalid
};

// Has no field table; source_authority_hydration_to_json writes it, keeping the order in which the
// sources were added. With no sources the reply still holds an empty array.
struct SourceAuthorityHydration {
  std::string listing_id;
  std::vector<SourceAuthorityHydrationEntry> sources;  // in SourceId order
};

// Diagnostic measurements of one batch of selection changes, in milliseconds.
struct SourceSelectionUseOriginTimings {
  // The plain counters in this record start at 0 and are written even when nothing was measured,
  // so 0 alone does not tell an unmeasured step from an instant one.
  std::uint64_t backend_total = 0;
  std::uint64_t backend_unattributed = 0;
  // Signed and a point in time, not a duration like its neighbours; the same holds for the
  // response-ready value below.
  std::int64_t native_ingress_epoch_ms = 0;
  std::int64_t native_response_ready_epoch_ms = 0;
  std::uint64_t authority_claim_total = 0;
  std::uint64_t authority_claim_lock_wait = 0;
  std::uint64_t authority_source_commit_lock_wait = 0;
  std::uint64_t listing_write_lock_wait = 0;
  std::uint64_t selection_commit_boundary_lock_wait = 0;
  std::uint64_t sqlite_retry_total = 0;
  std::uint64_t sqlite_successful_attempt = 0;
  std::uint64_t sqlite_begin_immediate_wait = 0;
  std::uint64_t auto_fill_plan_prepare = 0;
  std::uint64_t auto_fill_preparation_lead = 0;
  // From here on none means that no value was recorded. These optional numbers and the flags after
  // them keep their keys and show null, which stays distinct from a measured 0 or a false.
  std::optional<std::uint64_t> auto_fill_preparation_join_wait;
  std::optional<std::uint64_t> auto_fill_preparation_promotion;
  std::optional<std::uint64_t> auto_fill_preparation_queue_wait;
  std::optional<std::uint64_t> auto_fill_preparation_projection_override_build;
  std::optional<std::uint64_t> auto_fill_preparation_planner_wall;
  std::optional<std::uint64_t> auto_fill_preparation_task_total;
  std::optional<std::uint64_t> auto_fill_preparation_revision_validation;
  std::optional<bool> auto_fill_preparation_ready;
  std::optional<bool> auto_fill_preparation_joined;
  std::optional<bool> auto_fill_preparation_revision_match;
  std::optional<bool> auto_fill_preparation_promoted;
  // A plain string and so present in the reply at all times, as "" when it was not set.
  std::string auto_fill_preparation_status;
  // This member and the next are left out when empty, unlike the optional members above, which are
  // written as null.
  std::optional<std::string> auto_fill_preparation_error;
  std::optional<Json> auto_fill_preparation_plan_timings_ms;  // the Auto Fill plan's own record
};

// The counts and the outcomes are independent members: encoding neither computes the counts from
// the list nor checks them against it, so the command has to fill both.
struct SourceResultSelectionsUseOriginResponse {
  std::uint64_t requested = 0;
  std::uint64_t applied = 0;
  std::uint64_t skipped = 0;
  // Each outcome carries its own status, reason and revisions, so one batch can report different
  // results for different selections.
  std::vector<SourceMutationResponse> outcomes;
  // Not optional, so this reply contains the timings object every time, unlike the supersede
  // reply.
  SourceSelectionUseOriginTimings diagnostic_timings_ms;
};

// Has the same three members as SourceAuthoritySupersedeClaimRequest, but with the snake_case keys
// of a reply.
struct SourceAuthoritySupersedeClaimKey {
  std::string source_id;
  // Both this and lot_index may be none; each is then written as null, so a claim shows all three
  // keys whatever it covers.
  std::optional<std::string> result_id;
  std::optional<std::int64_t> lot_index;
};

// A separate, smaller record than the batch timings. Its source_commit_lock_wait is called
// authority_source_commit_lock_wait there, so the two key sets cannot be read with one list of
// names.
struct SourceAuthoritySupersedeTimings {
  std::uint64_t backend_total = 0;
  std::uint64_t authority_claim_lock_wait = 0;
  std::uint64_t source_commit_lock_wait = 0;
  std::int64_t native_ingress_epoch_ms = 0;
  std::int64_t native_response_ready_epoch_ms = 0;
};

struct SourceAuthoritySupersedeResponse {
  std::string listing_id;
  std::vector<SourceAuthoritySupersedeClaimKey> claims;
  // When none, the key is left out altogether rather than written as null.
  std::optional<SourceAuthoritySupersedeTimings> diagnostic_timings_ms;
};

// ---- arguments ----

struct SourceResultSelectionEvidenceUpdate {
  // An empty map is a value of its own: absence of evidence is expressed by the optional in the
  // enclosing update, not by an update with no fields.
  std::map<std::string, std::string> fieldValues;  // NOLINT: the argument's own key
  std::optional<std::string> evidenceRef;          // NOLINT
};

// One element of the `selections` argument of the batch selection command.
struct SourceResultSelectionUseOriginUpdate {
  // The only member of the update that is not optional, so every update names a source.
  std::string sourceId;                                   // NOLINT: the argument's own keys
  std::optional<std::string> resultId;                    // NOLINT
  // None here means the caller gave no origin. It is not filled in with manual, so code that reads
  // the update has to handle the third case.
  std::optional<SourceSelectionUseOrigin> useOrigin;      // NOLINT
  std::optional<double> assessmentScore;                  // NOLINT
  // Two levels of emptiness: none becomes null and an empty list becomes []. The fingerprint
  // therefore differs between a request that leaves the list out and one that sends it empty.
  std::optional<std::vector<std::string>> supportingSourceIds;  // NOLINT
  // The optional flags have three states. Testing only has_value() would take a given false for
  // true, and testing only the value would lose the difference between false and not given.
  std::optional<bool> assessmentRefreshOnly;              // NOLINT
  std::optional<bool> used;
  std::optional<SourceSelectionClearScope> clearScope;    // NOLINT
  std::optional<SourceResultSelectionEvidenceUpdate> evidence;
  // Part of the fingerprint like the other members, so two requests that differ only in the
  // revision they expect, say 4 and 5, have different texts.
  std::optional<std::int64_t> expectedAuthorityRevision;  // NOLINT
};

// One element of the `claims` argument of the supersede command.
struct SourceAuthoritySupersedeClaimRequest {
  // Required, while the two members below may be none and narrow the claim only when given.
  std::string sourceId;                  // NOLINT
  std::optional<std::string> resultId;   // NOLINT
  std::optional<std::int64_t> lotIndex;  // NOLINT
};

// The compact reply texts and values.
Json source_result_partition_to_json(const SourceResultPartition& partition);
// Nests the partition through its own encoder, so the partition appears as a tagged object, for
// example {"kind":"discogs_lot","lot_index":2}, and not as a record with every member.
Json source_mutation_response_to_json(const SourceMutationResponse& response);
Json source_projection_response_to_json(const SourceProjectionResponse& response);
// Writes one object per source with a set of members that follows its status: three for missing,
// and five for authoritative and for invalid.
Json source_authority_hydration_to_json(const SourceAuthorityHydration& hydration);
// Encodes the whole batch in one value, including the full mutation reply of each outcome and the
// timings.
Json source_result_selections_use_origin_response_to_json(const SourceResultSelectionsUseOriginResponse& response);
Json source_authority_supersede_response_to_json(const SourceAuthoritySupersedeResponse& response);
// The update with its ten camelCase keys, null for none.
Json source_result_selection_use_origin_update_to_json(const SourceResultSelectionUseOriginUpdate& update);
// The fingerprint of a batch request: the updates in their order, each with its
// ten keys, every object's keys sorted, compact. Equal requests, equal texts.
std::string canonical_selection_updates_json(std::span<const SourceResultSelectionUseOriginUpdate> updates);

}  // namespace kerbonix::sources::pipeline

namespace kerbonix::records {

// Listed in the order of the enumerators. Swapping two texts would still compile and would report
// the wrong reason.
template <>
inline constexpr auto kEnumTexts<sources::pipeline::SourceAuthorityOutcomeReason> =
    enum_texts<sources::pipeline::SourceAuthorityOutcomeReason>(
        "authority_revision_changed", "authority_superseded", "auto_use_disabled", "invalid_assessment_score",
        "invalid_supporting_sources", "missing_candidate", "missing_evidence", "missing_selection", "missing_snapshot",
        "source_disabled", "source_results_missing", "unsupported_source");

// {"kind":"results"}, {"kind":"candidate","candidate_key":…}, {"kind":"discogs_lot","lot_index":…},
// {"kind":"discogs_lot_candidate","lot_index":…,"candidate_key":…}.
template <>
struct Encoder<SourceResultPartition> {
  // Defined in the source file. The form is chosen by kind alone; members the form does not use
  // are ignored, whatever they hold.
  static void encode(Json& out, const SourceResultPartition& partition);
};
// Declared in the header so that records holding a partition can be decoded elsewhere with the
// same rules, the field machinery picking this specialization for the member.
template <>
struct Decoder<SourceResultPartition> {
  // Reports a wrong tag or member through the returned status, which has to be checked before out
  // is used.
  static Status decode(Node n, SourceResultPartition& out);
};

// The keys equal the C++ member names here, which is why those members are camelCase.
template <>
inline constexpr auto kFields<sources::pipeline::SourceResultSelectionEvidenceUpdate> =
    fields("SourceResultSelectionEvidenceUpdate",
           field("fieldValues", &sources::pipeline::SourceResultSelectionEvidenceUpdate::fieldValues),
           field("evidenceRef", &sources::pipeline::SourceResultSelectionEvidenceUpdate::evidenceRef));

// No entry has an omit rule, which is what gives each encoded update its full ten keys. The
// fingerprint rests on this: omitting empty members, or adding or renaming a key, changes the text
// for the same request.
template <>
inline constexpr auto kFields<sources::pipeline::SourceResultSelectionUseOriginUpdate> = fields(
    "SourceResultSelectionUseOriginUpdate",
    field("sourceId", &sources::pipeline::SourceResultSelectionUseOriginUpdate::sourceId),
    field("resultId", &sources::pipeline::SourceResultSelectionUseOriginUpdate::resultId),
    field("useOrigin", &sources::pipeline::SourceResultSelectionUseOriginUpdate::useOrigin),
    field("assessmentScore", &sources::pipeline::SourceResultSelectionUseOriginUpdate::assessmentScore),
    field("supportingSourceIds", &sources::pipeline::SourceResultSelectionUseOriginUpdate::supportingSourceIds),
    field("assessmentRefreshOnly", &sources::pipeline::SourceResultSelectionUseOriginUpdate::assessmentRefreshOnly),
    field("used", &sources::pipeline::SourceResultSelectionUseOriginUpdate::used),
    field("clearScope", &sources::pipeline::SourceResultSelectionUseOriginUpdate::clearScope),
    field("evidence", &sources::pipeline::SourceResultSelectionUseOriginUpdate::evidence),
    field("expectedAuthorityRevision",
          &sources::pipeline::SourceResultSelectionUseOriginUpdate::expectedAuthorityRevision));

// The decoded counterpart of the claim key used in the reply; a change to the members of one
// usually has to be made in both tables.
template <>
inline constexpr auto kFields<sources::pipeline::SourceAuthoritySupersedeClaimRequest> =
    fields("SourceAuthoritySupersedeClaimRequest",
           field("sourceId", &sources::pipeline::SourceAuthoritySupersedeClaimRequest::sourceId),
           field("resultId", &sources::pipeline::SourceAuthoritySupersedeClaimRequest::resultId),
           field("lotIndex", &sources::pipeline::SourceAuthoritySupersedeClaimRequest::lotIndex));

// Only reason may be left out. The projection has no omit rule, so its key stays in the reply with
// null as its value when a command supplies none.
template <>
inline constexpr auto kFields<sources::pipeline::SourceMutationResponse> =
    fields("SourceMutationResponse", field("listing_id", &sources::pipeline::SourceMutationResponse::listing_id),
           field("source_id", &sources::pipeline::SourceMutationResponse::source_id),
           field("result_id", &sources::pipeline::SourceMutationResponse::result_id),
           field("partition", &sources::pipeline::SourceMutationResponse::partition),
           field("authority_generation", &sources::pipeline::SourceMutationResponse::authority_generation),
           field("authority_revision", &sources::pipeline::SourceMutationResponse::authority_revision),
           field("projection_revision", &sources::pipeline::SourceMutationResponse::projection_revision),
           field("status", &sources::pipeline::SourceMutationResponse::status),
           field("reason", &sources::pipeline::SourceMutationResponse::reason, omit_if_none),
           field("projection", &sources::pipeline::SourceMutationResponse::projection));

// A reply without projection data still shows the projection key.
template <>
inline constexpr auto kFields<sources::pipeline::SourceProjectionResponse> =
    fields("SourceProjectionResponse", field("status", &sources::pipeline::SourceProjectionResponse::status),
           field("projection_revision", &sources::pipeline::SourceProjectionResponse::projection_revision),
           field("projection", &sources::pipeline::SourceProjectionResponse::projection));

// Used for each element of an authoritative entry's selections. An empty supporting_source_ids
// list and an absent score lose their keys, while empty aliases or evidence remain as [].
template <>
inline constexpr auto kFields<sources::pipeline::SourceAuthoritySelectionProjection> = fields(
    "SourceAuthoritySelectionProjection",
    field("result_id", &sources::pipeline::SourceAuthoritySelectionProjection::result_id),
    field("aliases", &sources::pipeline::SourceAuthoritySelectionProjection::aliases),
    field("partition", &sources::pipeline::SourceAuthoritySelectionProjection::partition),
    field("authority_generation", &sources::pipeline::SourceAuthoritySelectionProjection::authority_generation),
    field("use_origin", &sources::pipeline::SourceAuthoritySelectionProjection::use_origin),
    field("assessment_score", &sources::pipeline::SourceAuthoritySelectionProjection::assessment_score, omit_if_none),
    field("supporting_source_ids", &sources::pipeline::SourceAuthoritySelectionProjection::supporting_source_ids,
          omit_if_empty),
    field("evidence", &sources::pipeline::SourceAuthoritySelectionProjection::evidence));

// Each timing appears twice, as a member and as an entry here, and one without an entry is
// silently missing from the reply. Of the optional members only the error and the plan timings are
// omitted when empty.
template <>
inline constexpr auto kFields<sources::pipeline::SourceSelectionUseOriginTimings> = fields(
    "SourceSelectionUseOriginTimings",
    field("backend_total", &sources::pipeline::SourceSelectionUseOriginTimings::backend_total),
    field("backend_unattributed", &sources::pipeline::SourceSelectionUseOriginTimings::backend_unattributed),
    field("native_ingress_epoch_ms", &sources::pipeline::SourceSelectionUseOriginTimings::native_ingress_epoch_ms),
    field("native_response_ready_epoch_ms",
          &sources::pipeline::SourceSelectionUseOriginTimings::native_response_ready_epoch_ms),
    field("authority_claim_total", &sources::pipeline::SourceSelectionUseOriginTimings::authority_claim_total),
    field("authority_claim_lock_wait", &sources::pipeline::SourceSelectionUseOriginTimings::authority_claim_lock_wait),
    field("authority_source_commit_lock_wait",
          &sources::pipeline::SourceSelectionUseOriginTimings::authority_source_commit_lock_wait),
    field("listing_write_lock_wait", &sources::pipeline::SourceSelectionUseOriginTimings::listing_write_lock_wait),
    field("selection_commit_boundary_lock_wait",
          &sources::pipeline::SourceSelectionUseOriginTimings::selection_commit_boundary_lock_wait),
    field("sqlite_retry_total", &sources::pipeline::SourceSelectionUseOriginTimings::sqlite_retry_total),
    field("sqlite_successful_attempt", &sources::pipeline::SourceSelectionUseOriginTimings::sqlite_successful_attempt),
    field("sqlite_begin_immediate_wait",
          &sources::pipeline::SourceSelectionUseOriginTimings::sqlite_begin_immediate_wait),
    field("auto_fill_plan_prepare", &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_plan_prepare),
    field("auto_fill_preparation_lead", &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_lead),
    field("auto_fill_preparation_join_wait",
          &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_join_wait),
    field("auto_fill_preparation_promotion",
          &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_promotion),
    field("auto_fill_preparation_queue_wait",
          &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_queue_wait),
    field("auto_fill_preparation_projection_override_build",
          &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_projection_override_build),
    field("auto_fill_preparation_planner_wall",
          &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_planner_wall),
    field("auto_fill_preparation_task_total",
          &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_task_total),
    field("auto_fill_preparation_revision_validation",
          &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_revision_validation),
    field("auto_fill_preparation_ready", &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_ready),
    field("auto_fill_preparation_joined",
          &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_joined),
    field("auto_fill_preparation_revision_match",
          &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_revision_match),
    field("auto_fill_preparation_promoted",
          &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_promoted),
    field("auto_fill_preparation_status",
          &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_status),
    field("auto_fill_preparation_error", &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_error,
          omit_if_none),
    field("auto_fill_preparation_plan_timings_ms",
          &sources::pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_plan_timings_ms, omit_if_none));

// Encoding descends from here into the tables for the mutation reply and the timings, so a key
// changed in either of those changes this reply as well.
template <>
inline constexpr auto kFields<sources::pipeline::SourceResultSelectionsUseOriginResponse> =
    fields("SourceResultSelectionsUseOriginResponse",
           field("requested", &sources::pipeline::SourceResultSelectionsUseOriginResponse::requested),
           field("applied", &sources::pipeline::SourceResultSelectionsUseOriginResponse::applied),
           field("skipped", &sources::pipeline::SourceResultSelectionsUseOriginResponse::skipped),
           field("outcomes", &sources::pipeline::SourceResultSelectionsUseOriginResponse::outcomes),
           field("diagnostic_timings_ms",
                 &sources::pipeline::SourceResultSelectionsUseOriginResponse::diagnostic_timings_ms));

// Without omit rules, a claim on a source alone reads
// {"source_id":"s","result_id":null,"lot_index":null}.
template <>
inline constexpr auto kFields<sources::pipeline::SourceAuthoritySupersedeClaimKey> =
    fields("SourceAuthoritySupersedeClaimKey",
           field("source_id", &sources::pipeline::SourceAuthoritySupersedeClaimKey::source_id),
           field("result_id", &sources::pipeline::SourceAuthoritySupersedeClaimKey::result_id),
           field("lot_index", &sources::pipeline::SourceAuthoritySupersedeClaimKey::lot_index));

// All five members are plain numbers, so once the timings object is present it is complete.
template <>
inline constexpr auto kFields<sources::pipeline::SourceAuthoritySupersedeTimings> =
    fields("SourceAuthoritySupersedeTimings",
           field("backend_total", &sources::pipeline::SourceAuthoritySupersedeTimings::backend_total),
           field("authority_claim_lock_wait", &sources::pipeline::SourceAuthoritySupersedeTimings::authority_claim_lock_wait),
           field("source_commit_lock_wait", &sources::pipeline::SourceAuthoritySupersedeTimings::source_commit_lock_wait),
           field("native_ingress_epoch_ms", &sources::pipeline::SourceAuthoritySupersedeTimings::native_ingress_epoch_ms),
           field("native_response_ready_epoch_ms",
                 &sources::pipeline::SourceAuthoritySupersedeTimings::native_response_ready_epoch_ms));

// An empty claims list is written as [], whereas absent timings take their key with them.
template <>
inline constexpr auto kFields<sources::pipeline::SourceAuthoritySupersedeResponse> =
    fields("SourceAuthoritySupersedeResponse",
           field("listing_id", &sources::pipeline::SourceAuthoritySupersedeResponse::listing_id),
           field("claims", &sources::pipeline::SourceAuthoritySupersedeResponse::claims),
           field("diagnostic_timings_ms", &sources::pipeline::SourceAuthoritySupersedeResponse::diagnostic_timings_ms,
                 omit_if_none));

}  // namespace kerbonix::records
