/*
 * Defines the data that the source commands exchange with the front end and how it maps to JSON.
 * Plain structs are paired with kFields tables in the second half, which name each key and tell
 * when it is left out. Partitions get a hand-written encoder and decoder, and hydration entries
 * their own writing function, because their keys vary with the kind or status. Batch replies nest
 * the single ones, so a change to the mutation reply also shows in the batch reply.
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
#include "source_pipeline/source_records.hpp"

namespace kerbonix::source_pipeline {

// Why a selection or authority change was not carried out as asked.
enum class SourceAuthorityOutcomeReason : std::uint8_t {
  // The order of these values is tied to the text list in kEnumTexts below, which is matched by
  // position. A new reason needs its text at the same place in that list; inserting it in only one
  // of them would shift the texts of the values behind it.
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
  // Starts as `applied`, so code that ends in an unchanged or stale result has to set it
  // explicitly.
  SourceFinalizeStatus status = SourceFinalizeStatus::applied;
  // The same kind of counter as projection_revision in SourceResultRevisions, signed 64-bit in
  // both places.
  std::int64_t projection_revision = 0;
  Json projection;
};

// The reply of a command that changes a selection or a match.
struct SourceMutationResponse {
  std::string listing_id;
  std::string source_id;
  // Optional because a partition need not name a candidate. By partition_result_id, candidate
  // "abc" in lot 3 is "lot:3:abc", whereas lot 3 as a whole has none.
  std::optional<std::string> result_id;
  // Tells apart the cases that share an empty result id: the whole result and a whole lot both
  // have none.
  SourceResultPartition partition;
  // Separate from authority_revision: this number is unsigned and is not among the stored counters
  // of SourceResultRevisions, so the two must not be compared or swapped.
  std::uint64_t authority_generation = 0;
  std::int64_t authority_revision = 0;
  std::int64_t projection_revision = 0;
  SourceFinalizeStatus status = SourceFinalizeStatus::applied;
  // Set only when there is something to explain; its key is left out of the JSON when it is none.
  std::optional<SourceAuthorityOutcomeReason> reason;
  Json projection;  // null for the selection commands
};

// One selection of an authoritative source as the sources panel shows it.
struct SourceAuthoritySelectionProjection {
  // Not optional here, unlike in the mutation reply: a selection shown in the panel has to name
  // its result.
  std::string result_id;
  // Has no omission option in its table, so an empty list is still written as a list.
  std::vector<std::string> aliases;
  SourceResultPartition partition;
  std::uint64_t authority_generation = 0;
  SourceSelectionUseOrigin use_origin = SourceSelectionUseOrigin::manual;
  // None and a score of 0 differ in the JSON: none drops the key, 0 is written.
  std::optional<double> assessment_score;
  // An empty list drops the key, so a reader must treat a missing key as no supporting sources.
  std::vector<std::string> supporting_source_ids;
  std::vector<SourceEvidenceCandidate> evidence;
};

// One source's authority state in the hydration reply; which members are
// written depends on the status.
struct SourceAuthorityHydrationEntry {
  // The starting state is `missing`, so an entry that is never filled in does not pass for an
  // authoritative one. The status has to be set together with the members that belong to it.
  enum class Status : std::uint8_t { missing, authoritative, invalid };
  Status status = Status::missing;
  std::string source_id;
  // Optional so that an invalid entry without a revision can be told from one whose revision is 0.
  std::optional<std::int64_t> authority_revision;  // authoritative, invalid (null when none)
  std::int64_t projection_revision = 0;
  std::vector<SourceAuthoritySelectionProjection> selections;  // authoritative
  std::string diagnostic;                                      // invalid
};

// Holds the entries in the enumeration's order, which starts with kerboai and puts wikipedia
// before wikidata. That is not the text order used for commit locks, which starts with bestbuy, so
// a list sorted for locking cannot be reused here as it is.
struct SourceAuthorityHydration {
  std::string listing_id;
  std::vector<SourceAuthorityHydrationEntry> sources;  // in SourceId order
};

// Diagnostic measurements of one batch of selection changes, in milliseconds.
struct SourceSelectionUseOriginTimings {
  std::uint64_t backend_total = 0;
  std::uint64_t backend_unattributed = 0;
  // An epoch time and not a duration, as is the one below; it must not be added to the waits and
  // totals around it.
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
  // From here on an empty optional means that no value was recorded, which is different from a
  // measured 0. These keys have no omission option, so they keep their place in the reply either
  // way.
  std::optional<std::uint64_t> auto_fill_preparation_join_wait;
  std::optional<std::uint64_t> auto_fill_preparation_promotion;
  std::optional<std::uint64_t> auto_fill_preparation_queue_wait;
  std::optional<std::uint64_t> auto_fill_preparation_projection_override_build;
  std::optional<std::uint64_t> auto_fill_preparation_planner_wall;
  std::optional<std::uint64_t> auto_fill_preparation_task_total;
  std::optional<std::uint64_t> auto_fill_preparation_revision_validation;
  // Three states: true, false and not recorded. Testing the optional itself tells only whether a
  // value exists, so its content has to be read as well.
  std::optional<bool> auto_fill_preparation_ready;
  std::optional<bool> auto_fill_preparation_joined;
  std::optional<bool> auto_fill_preparation_revision_match;
  std::optional<bool> auto_fill_preparation_promoted;
  // Free text and not an enumeration, so no text table limits what may be put here.
  std::string auto_fill_preparation_status;
  // This and the plan timings below are the two members whose keys disappear when empty.
  std::optional<std::string> auto_fill_preparation_error;
  // Carried as ready-made JSON, so its shape can change without a change to this struct or its
  // table.
  std::optional<Json> auto_fill_preparation_plan_timings_ms;  // the Auto Fill plan's own record
};

// The three counts are plain members and are not derived from `outcomes`; whoever fills the reply
// has to keep the numbers and the list in step.
struct SourceResultSelectionsUseOriginResponse {
  std::uint64_t requested = 0;
  std::uint64_t applied = 0;
  std::uint64_t skipped = 0;
  std::vector<SourceMutationResponse> outcomes;
  // Not optional, so the batch reply has its timings object every time, in contrast to the
  // supersede reply.
  SourceSelectionUseOriginTimings diagnostic_timings_ms;
};

// The reply's counterpart of SourceAuthoritySupersedeClaimRequest: the same three values, but
// under the reply's keys, so `lotIndex` comes back as `lot_index`. Lot 0 is a value of its own and
// differs from no lot.
struct SourceAuthoritySupersedeClaimKey {
  std::string source_id;
  std::optional<std::string> result_id;
  std::optional<std::int64_t> lot_index;
};

// Related to the batch timings but not interchangeable with them: the commit lock wait is
// `source_commit_lock_wait` here and `authority_source_commit_lock_wait` there.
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
  // When none, the key is absent rather than null, so readers have to check that it exists.
  std::optional<SourceAuthoritySupersedeTimings> diagnostic_timings_ms;
};

// ---- arguments ----

struct SourceResultSelectionEvidenceUpdate {
  // A sorted map, so the order in which the fields arrived is not kept and equal contents give
  // equal sequences.
  std::map<std::string, std::string> fieldValues;  // NOLINT: the argument's own key
  std::optional<std::string> evidenceRef;          // NOLINT
};

// One element of the `selections` argument of the batch selection command.
struct SourceResultSelectionUseOriginUpdate {
  // Plain text and not yet a SourceId. An unknown name decodes as well as a known one, so it still
  // has to be resolved, for instance with parse_source_id, before it selects a source.
  std::string sourceId;                                   // NOLINT: the argument's own keys
  std::optional<std::string> resultId;                    // NOLINT
  std::optional<SourceSelectionUseOrigin> useOrigin;      // NOLINT
  // The type sets no range, so a number outside the accepted scores still decodes;
  // invalid_assessment_score is the reason kept for such a refusal.
  std::optional<double> assessmentScore;                  // NOLINT
  // No list and an empty list are two different values here, and code that uses the member must
  // choose what each means. In SourceSelection the member is a plain vector without that
  // distinction.
  std::optional<std::vector<std::string>> supportingSourceIds;  // NOLINT
  std::optional<bool> assessmentRefreshOnly;              // NOLINT
  // An optional flag: absent is not the same as false, so it should not be collapsed with value_or
  // before both cases have been considered.
  std::optional<bool> used;
  std::optional<SourceSelectionClearScope> clearScope;    // NOLINT
  std::optional<SourceResultSelectionEvidenceUpdate> evidence;
  // Signed 64-bit like the authority_revision in the replies, so a number taken from a reply can
  // be sent back unchanged.
  std::optional<std::int64_t> expectedAuthorityRevision;  // NOLINT
};

// One element of the `claims` argument of the supersede command.
struct SourceAuthoritySupersedeClaimRequest {
  std::string sourceId;                  // NOLINT
  std::optional<std::string> resultId;   // NOLINT
  std::optional<std::int64_t> lotIndex;  // NOLINT
};

// The compact reply texts and values.
Json source_result_partition_to_json(const SourceResultPartition& partition);
// The keys, including the nested partition object and the optional reason, are set in the kFields
// table for this type below.
Json source_mutation_response_to_json(const SourceMutationResponse& response);
Json source_projection_response_to_json(const SourceProjectionResponse& response);
// Chooses the members by each entry's status, so a new member of SourceAuthorityHydrationEntry has
// to be placed there; it has no kFields table to extend.
Json source_authority_hydration_to_json(const SourceAuthorityHydration& hydration);
Json source_result_selections_use_origin_response_to_json(const SourceResultSelectionsUseOriginResponse& response);
Json source_authority_supersede_response_to_json(const SourceAuthoritySupersedeResponse& response);
// The update with its ten camelCase keys, null for none.
Json source_result_selection_use_origin_update_to_json(const SourceResultSelectionUseOriginUpdate& update);
// The fingerprint of a batch request: the updates in their order, each with its
// ten keys, every object's keys sorted, compact. Equal requests, equal texts.
std::string canonical_selection_updates_json(std::span<const SourceResultSelectionUseOriginUpdate> updates);

}  // namespace kerbonix::source_pipeline

namespace kerbonix::records {

// Matched to the enumerators by position, not by name: the second text belongs to the second
// value, authority_superseded. These texts are what the front end reads, so renaming one changes
// the reply format.
template <>
inline constexpr auto kEnumTexts<source_pipeline::SourceAuthorityOutcomeReason> =
    enum_texts<source_pipeline::SourceAuthorityOutcomeReason>(
        "authority_revision_changed", "authority_superseded", "auto_use_disabled", "invalid_assessment_score",
        "invalid_supporting_sources", "missing_candidate", "missing_evidence", "missing_selection", "missing_snapshot",
        "source_disabled", "source_results_missing", "unsupported_source");

// {"kind":"results"}, {"kind":"candidate","candidate_key":…}, {"kind":"discogs_lot","lot_index":…},
// {"kind":"discogs_lot_candidate","lot_index":…,"candidate_key":…}.
template <>
struct Encoder<SourceResultPartition> {
  // Written by hand because a field table would list both lot_index and candidate_key for every
  // kind. Lot 2 as a whole has to become an object with its kind and the number 2 and no
  // candidate_key at all.
  static void encode(Json& out, const SourceResultPartition& partition);
};
// The specialisation has to be declared before anything causes the general template to be
// instantiated for partitions, so it stands ahead of the tables that contain one.
template <>
struct Decoder<SourceResultPartition> {
  // Delivers the partition through `out` and the success or failure as the returned Status, so the
  // Status has to be looked at before `out` is used.
  static Status decode(Node n, SourceResultPartition& out);
};

// The keys equal the member names exactly, which is why those names keep their camelCase.
template <>
inline constexpr auto kFields<source_pipeline::SourceResultSelectionEvidenceUpdate> =
    fields("SourceResultSelectionEvidenceUpdate",
           field("fieldValues", &source_pipeline::SourceResultSelectionEvidenceUpdate::fieldValues),
           field("evidenceRef", &source_pipeline::SourceResultSelectionEvidenceUpdate::evidenceRef));

// A member added to the struct also needs a line here, or its key is not carried between JSON and
// the struct. The count of ten keys is part of the batch fingerprint too, so an added or renamed
// key changes that text for the same request.
template <>
inline constexpr auto kFields<source_pipeline::SourceResultSelectionUseOriginUpdate> = fields(
    "SourceResultSelectionUseOriginUpdate",
    field("sourceId", &source_pipeline::SourceResultSelectionUseOriginUpdate::sourceId),
    field("resultId", &source_pipeline::SourceResultSelectionUseOriginUpdate::resultId),
    field("useOrigin", &source_pipeline::SourceResultSelectionUseOriginUpdate::useOrigin),
    field("assessmentScore", &source_pipeline::SourceResultSelectionUseOriginUpdate::assessmentScore),
    field("supportingSourceIds", &source_pipeline::SourceResultSelectionUseOriginUpdate::supportingSourceIds),
    field("assessmentRefreshOnly", &source_pipeline::SourceResultSelectionUseOriginUpdate::assessmentRefreshOnly),
    field("used", &source_pipeline::SourceResultSelectionUseOriginUpdate::used),
    field("clearScope", &source_pipeline::SourceResultSelectionUseOriginUpdate::clearScope),
    field("evidence", &source_pipeline::SourceResultSelectionUseOriginUpdate::evidence),
    field("expectedAuthorityRevision",
          &source_pipeline::SourceResultSelectionUseOriginUpdate::expectedAuthorityRevision));

template <>
inline constexpr auto kFields<source_pipeline::SourceAuthoritySupersedeClaimRequest> =
    fields("SourceAuthoritySupersedeClaimRequest",
           field("sourceId", &source_pipeline::SourceAuthoritySupersedeClaimRequest::sourceId),
           field("resultId", &source_pipeline::SourceAuthoritySupersedeClaimRequest::resultId),
           field("lotIndex", &source_pipeline::SourceAuthoritySupersedeClaimRequest::lotIndex));

// Only `reason` may be left out. `result_id` has no such option, so its key stays in the reply
// even when there is no result id.
template <>
inline constexpr auto kFields<source_pipeline::SourceMutationResponse> =
    fields("SourceMutationResponse", field("listing_id", &source_pipeline::SourceMutationResponse::listing_id),
           field("source_id", &source_pipeline::SourceMutationResponse::source_id),
           field("result_id", &source_pipeline::SourceMutationResponse::result_id),
           field("partition", &source_pipeline::SourceMutationResponse::partition),
           field("authority_generation", &source_pipeline::SourceMutationResponse::authority_generation),
           field("authority_revision", &source_pipeline::SourceMutationResponse::authority_revision),
           field("projection_revision", &source_pipeline::SourceMutationResponse::projection_revision),
           field("status", &source_pipeline::SourceMutationResponse::status),
           field("reason", &source_pipeline::SourceMutationResponse::reason, omit_if_none),
           field("projection", &source_pipeline::SourceMutationResponse::projection));

// No omission options: all three keys belong to each reply, whatever the status.
template <>
inline constexpr auto kFields<source_pipeline::SourceProjectionResponse> =
    fields("SourceProjectionResponse", field("status", &source_pipeline::SourceProjectionResponse::status),
           field("projection_revision", &source_pipeline::SourceProjectionResponse::projection_revision),
           field("projection", &source_pipeline::SourceProjectionResponse::projection));

// Two members can vanish, the score when none and the supporting ids when empty; the other keys
// are fixed.
template <>
inline constexpr auto kFields<source_pipeline::SourceAuthoritySelectionProjection> = fields(
    "SourceAuthoritySelectionProjection",
    field("result_id", &source_pipeline::SourceAuthoritySelectionProjection::result_id),
    field("aliases", &source_pipeline::SourceAuthoritySelectionProjection::aliases),
    field("partition", &source_pipeline::SourceAuthoritySelectionProjection::partition),
    field("authority_generation", &source_pipeline::SourceAuthoritySelectionProjection::authority_generation),
    field("use_origin", &source_pipeline::SourceAuthoritySelectionProjection::use_origin),
    field("assessment_score", &source_pipeline::SourceAuthoritySelectionProjection::assessment_score, omit_if_none),
    field("supporting_source_ids", &source_pipeline::SourceAuthoritySelectionProjection::supporting_source_ids,
          omit_if_empty),
    field("evidence", &source_pipeline::SourceAuthoritySelectionProjection::evidence));

// Repeats the members in the struct's order. Keys and members are paired by hand, so a new
// measurement needs both a member and a line here.
template <>
inline constexpr auto kFields<source_pipeline::SourceSelectionUseOriginTimings> = fields(
    "SourceSelectionUseOriginTimings",
    field("backend_total", &source_pipeline::SourceSelectionUseOriginTimings::backend_total),
    field("backend_unattributed", &source_pipeline::SourceSelectionUseOriginTimings::backend_unattributed),
    field("native_ingress_epoch_ms", &source_pipeline::SourceSelectionUseOriginTimings::native_ingress_epoch_ms),
    field("native_response_ready_epoch_ms",
          &source_pipeline::SourceSelectionUseOriginTimings::native_response_ready_epoch_ms),
    field("authority_claim_total", &source_pipeline::SourceSelectionUseOriginTimings::authority_claim_total),
    field("authority_claim_lock_wait", &source_pipeline::SourceSelectionUseOriginTimings::authority_claim_lock_wait),
    field("authority_source_commit_lock_wait",
          &source_pipeline::SourceSelectionUseOriginTimings::authority_source_commit_lock_wait),
    field("listing_write_lock_wait", &source_pipeline::SourceSelectionUseOriginTimings::listing_write_lock_wait),
    field("selection_commit_boundary_lock_wait",
          &source_pipeline::SourceSelectionUseOriginTimings::selection_commit_boundary_lock_wait),
    field("sqlite_retry_total", &source_pipeline::SourceSelectionUseOriginTimings::sqlite_retry_total),
    field("sqlite_successful_attempt", &source_pipeline::SourceSelectionUseOriginTimings::sqlite_successful_attempt),
    field("sqlite_begin_immediate_wait",
          &source_pipeline::SourceSelectionUseOriginTimings::sqlite_begin_immediate_wait),
    field("auto_fill_plan_prepare", &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_plan_prepare),
    field("auto_fill_preparation_lead", &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_lead),
    field("auto_fill_preparation_join_wait",
          &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_join_wait),
    field("auto_fill_preparation_promotion",
          &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_promotion),
    field("auto_fill_preparation_queue_wait",
          &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_queue_wait),
    field("auto_fill_preparation_projection_override_build",
          &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_projection_override_build),
    field("auto_fill_preparation_planner_wall",
          &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_planner_wall),
    field("auto_fill_preparation_task_total",
          &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_task_total),
    field("auto_fill_preparation_revision_validation",
          &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_revision_validation),
    field("auto_fill_preparation_ready", &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_ready),
    field("auto_fill_preparation_joined",
          &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_joined),
    field("auto_fill_preparation_revision_match",
          &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_revision_match),
    field("auto_fill_preparation_promoted",
          &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_promoted),
    field("auto_fill_preparation_status",
          &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_status),
    field("auto_fill_preparation_error", &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_error,
          omit_if_none),
    field("auto_fill_preparation_plan_timings_ms",
          &source_pipeline::SourceSelectionUseOriginTimings::auto_fill_preparation_plan_timings_ms, omit_if_none));

// `outcomes` and the timings are encoded through their own tables above, so their keys are changed
// there and not here.
template <>
inline constexpr auto kFields<source_pipeline::SourceResultSelectionsUseOriginResponse> =
    fields("SourceResultSelectionsUseOriginResponse",
           field("requested", &source_pipeline::SourceResultSelectionsUseOriginResponse::requested),
           field("applied", &source_pipeline::SourceResultSelectionsUseOriginResponse::applied),
           field("skipped", &source_pipeline::SourceResultSelectionsUseOriginResponse::skipped),
           field("outcomes", &source_pipeline::SourceResultSelectionsUseOriginResponse::outcomes),
           field("diagnostic_timings_ms",
                 &source_pipeline::SourceResultSelectionsUseOriginResponse::diagnostic_timings_ms));

template <>
inline constexpr auto kFields<source_pipeline::SourceAuthoritySupersedeClaimKey> =
    fields("SourceAuthoritySupersedeClaimKey",
           field("source_id", &source_pipeline::SourceAuthoritySupersedeClaimKey::source_id),
           field("result_id", &source_pipeline::SourceAuthoritySupersedeClaimKey::result_id),
           field("lot_index", &source_pipeline::SourceAuthoritySupersedeClaimKey::lot_index));

template <>
inline constexpr auto kFields<source_pipeline::SourceAuthoritySupersedeTimings> =
    fields("SourceAuthoritySupersedeTimings",
           field("backend_total", &source_pipeline::SourceAuthoritySupersedeTimings::backend_total),
           field("authority_claim_lock_wait", &source_pipeline::SourceAuthoritySupersedeTimings::authority_claim_lock_wait),
           field("source_commit_lock_wait", &source_pipeline::SourceAuthoritySupersedeTimings::source_commit_lock_wait),
           field("native_ingress_epoch_ms", &source_pipeline::SourceAuthoritySupersedeTimings::native_ingress_epoch_ms),
           field("native_response_ready_epoch_ms",
                 &source_pipeline::SourceAuthoritySupersedeTimings::native_response_ready_epoch_ms));

// Dropping the timings when none keeps the reply down to the listing and its claims, and `claims`
// is written even when it is empty.
template <>
inline constexpr auto kFields<source_pipeline::SourceAuthoritySupersedeResponse> =
    fields("SourceAuthoritySupersedeResponse",
           field("listing_id", &source_pipeline::SourceAuthoritySupersedeResponse::listing_id),
           field("claims", &source_pipeline::SourceAuthoritySupersedeResponse::claims),
           field("diagnostic_timings_ms", &source_pipeline::SourceAuthoritySupersedeResponse::diagnostic_timings_ms,
                 omit_if_none));

}  // namespace kerbonix::records
