/*
 * Turns the source command replies into JSON and moves a result partition between its C++ value
 * and its tagged JSON object, in both directions. Most replies go through records::encode with the
 * field tables of the header. The partition and the hydration reply are written by hand, because
 * which members they carry depends on a tag or a status. Encoding a mutation response or an
 * authority selection reaches the partition encoder here through its partition member. The
 * functions keep no state between calls.
 */
#include "sources/pipeline/source_responses.hpp"

#include <array>

#include "common/canonical_json.hpp"
#include "sources/pipeline/source_result_keys.hpp"

namespace kerbonix::records {

// Writes kind first and then just the members its form uses, so a lot index left over in a
// candidate partition does not reach the JSON. Lot index 2 with key "abc" gives
// {"kind":"discogs_lot_candidate","lot_index":2,"candidate_key":"abc"}.
void Encoder<SourceResultPartition>::encode(Json& out, const SourceResultPartition& partition) {
  using Kind = SourceResultPartition::Kind;
  detail::make_object(out, 3);
  switch (partition.kind) {
    case Kind::results: detail::put_string(detail::append_member(out, "kind"), "results"); break;
    case Kind::candidate:
      detail::put_string(detail::append_member(out, "kind"), "candidate");
      detail::put_string(detail::append_member(out, "candidate_key"), partition.candidate_key);
      break;
    case Kind::discogs_lot:
      detail::put_string(detail::append_member(out, "kind"), "discogs_lot");
      detail::put_signed(detail::append_member(out, "lot_index"), partition.lot_index);
      break;
    case Kind::discogs_lot_candidate:
      detail::put_string(detail::append_member(out, "kind"), "discogs_lot_candidate");
      detail::put_signed(detail::append_member(out, "lot_index"), partition.lot_index);
      detail::put_string(detail::append_member(out, "candidate_key"), partition.candidate_key);
      break;
  }
}

namespace {
struct LotFields {
  std::int64_t lot_index = 0;
};
struct CandidateFields {
  std::string candidate_key;
};
struct LotCandidateFields {
  std::int64_t lot_index = 0;
  std::string candidate_key;
};
}  // namespace

// These tables stand before the decoder because a specialization must be declared before the code
// that first uses it.
template <>
inline constexpr auto kFields<LotFields> = fields("discogs_lot", field("lot_index", &LotFields::lot_index));
template <>
inline constexpr auto kFields<CandidateFields> =
    fields("candidate", field("candidate_key", &CandidateFields::candidate_key));
template <>
inline constexpr auto kFields<LotCandidateFields> =
    fields("discogs_lot_candidate", field("lot_index", &LotCandidateFields::lot_index),
           field("candidate_key", &LotCandidateFields::candidate_key));

// Reads the tag first, then the record that belongs to it. The result is assigned only once the
// members have been read, so a failed read leaves out as it was.
Status Decoder<SourceResultPartition>::decode(Node n, SourceResultPartition& out) {
  // The position of a text here is the case number in the switch below, so both must change
  // together.
  static constexpr std::array<std::string_view, 4> kTags{"results", "candidate", "discogs_lot",
                                                         "discogs_lot_candidate"};
  const std::size_t tag = TRY(detail::read_internal_tag(n, "SourceResultPartition", "kind", kTags));
  static constexpr std::string_view kKind = "kind";
  switch (tag) {
    case 0: out = SourceResultPartition::results(); return {};
    case 1: {
      CandidateFields f;
      TRY_VOID(detail::decode_record(detail::RecordTable<CandidateFields>::kRecord, &f, n, &kKind));
      out = SourceResultPartition::candidate(std::move(f.candidate_key));
      return {};
    }
    case 2: {
      LotFields f;
      TRY_VOID(detail::decode_record(detail::RecordTable<LotFields>::kRecord, &f, n, &kKind));
      out = SourceResultPartition::discogs_lot(f.lot_index);
      return {};
    }
    // Index 3, the last tag. As the default it would also take a tag appended to the list without
    // its own case.
    default: {
      LotCandidateFields f;
      TRY_VOID(detail::decode_record(detail::RecordTable<LotCandidateFields>::kRecord, &f, n, &kKind));
      out = SourceResultPartition::discogs_lot_candidate(f.lot_index, std::move(f.candidate_key));
      return {};
    }
  }
}

}  // namespace kerbonix::records

namespace kerbonix::sources::pipeline {

// The lot form puts the index into the id, so one candidate key under two lots yields two
// different ids.
std::optional<std::string> partition_result_id(const SourceResultPartition& partition) {
  using Kind = SourceResultPartition::Kind;
  switch (partition.kind) {
    case Kind::candidate: return partition.candidate_key;
    case Kind::discogs_lot_candidate:
      return discogs_lot_candidate_key_text(partition.lot_index, partition.candidate_key);
    case Kind::results:
    case Kind::discogs_lot: break;
  }
  return std::nullopt;
}

Json source_result_partition_to_json(const SourceResultPartition& partition) { return records::encode(partition); }

Json source_mutation_response_to_json(const SourceMutationResponse& response) { return records::encode(response); }

Json source_projection_response_to_json(const SourceProjectionResponse& response) {
  return records::encode(response);
}

// Keeps the order of the entries. Members foreign to the status are dropped even when filled: a
// missing entry with a diagnostic still writes just status, source_id and projection_revision.
Json source_authority_hydration_to_json(const SourceAuthorityHydration& hydration) {
  using Status = SourceAuthorityHydrationEntry::Status;
  Json sources = Json::array();
  for (const auto& entry : hydration.sources) {
    Json e = Json::object();
    switch (entry.status) {
      case Status::missing:
        e["status"] = "missing";
        e["source_id"] = entry.source_id;
        e["projection_revision"] = entry.projection_revision;
        break;
      case Status::authoritative:
        e["status"] = "authoritative";
        e["source_id"] = entry.source_id;
        // An authoritative entry writes a number here, 0 when none is set, whereas an invalid one
        // keeps the absence as null.
        e["authority_revision"] = entry.authority_revision.value_or(0);
        e["projection_revision"] = entry.projection_revision;
        e["selections"] = records::encode(entry.selections);
        break;
      case Status::invalid:
        e["status"] = "invalid";
        e["source_id"] = entry.source_id;
        e["authority_revision"] = records::encode(entry.authority_revision);
        e["projection_revision"] = entry.projection_revision;
        e["diagnostic"] = entry.diagnostic;
        break;
    }
    sources.push_back(std::move(e));
  }
  Json out = Json::object();
  out["listing_id"] = hydration.listing_id;
  out["sources"] = std::move(sources);
  return out;
}

Json source_result_selections_use_origin_response_to_json(const SourceResultSelectionsUseOriginResponse& response) {
  return records::encode(response);
}

Json source_authority_supersede_response_to_json(const SourceAuthoritySupersedeResponse& response) {
  return records::encode(response);
}

Json source_result_selection_use_origin_update_to_json(const SourceResultSelectionUseOriginUpdate& update) {
  return records::encode(update);
}

// Order counts: the same updates in another order give another text. An empty span gives [].
std::string canonical_selection_updates_json(std::span<const SourceResultSelectionUseOriginUpdate> updates) {
  Json list = Json::array();
  for (const auto& update : updates) list.push_back(source_result_selection_use_origin_update_to_json(update));
  return common::canonical_json_string(list);
}

}  // namespace kerbonix::sources::pipeline
