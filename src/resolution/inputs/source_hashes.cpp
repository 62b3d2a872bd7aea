/*
 * Computes the hashes of a stored source result's material and selection authority, skipping the
 * costly canonical text when the memo already has the answer. A caller builds a key from the raw
 * stored texts, then passes it with those same texts to the hash function; a miss builds the
 * canonical text, hashes it and stores the result. Key and texts must belong together, or a hash
 * is filed under another input's key. The memo is the only shared state, and its map is touched
 * only under its mutex.
 */
#include "resolution/inputs/source_hashes.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "common/canonical_json.hpp"
#include "core/json.hpp"
#include "records/decode.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix::resolution::inputs {

namespace {

// Shifting puts the lowest byte first whatever the host's byte order: 258 becomes 02 01 followed
// by six zero bytes.
void append_u64_le(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The closing 0xFF is part of the hashed bytes, so "ab" is hashed as 61 62 FF and dropping it
// would change the hashes.
std::uint64_t hash_terminated(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + 1);
  bytes.append(text);
  bytes.push_back('\xff');
  return common::siphash_1_3(0, 0, bytes);
}

// The lock is held for the lookup and the store only, never while the
// canonical text is built: two tasks missing on one key both compute the same
// value, which is harmless.
template <class Compute>
std::uint64_t memoised(SignatureHashMemo& m, const SignatureMemoKey& key, Compute&& compute) {
  {
    // This block must end before the second lock below, because std::mutex cannot be locked twice
    // by one thread.
    std::lock_guard hold(m.mutex);
    if (auto found = m.entries.find(key); found != m.entries.end()) return found->second;
  }
  const std::uint64_t hash = hash_terminated(compute());
  // Another task may have stored the key since the lookup. With 2048 entries held, such a key
  // leaves them all in place, while a new key clears the map and ends up as its single entry.
  std::lock_guard hold(m.mutex);
  // Emptied wholesale when full: no recency bookkeeping on the hot path.
  if (m.entries.size() >= kSignatureHashMemoCapacity && !m.entries.contains(key)) m.entries.clear();
  m.entries.insert_or_assign(key, hash);
  return hash;
}

// The fallback covers a non-object and a missing name; a member that is present but null comes
// back as null.
Json member_or(const Json& value, std::string_view name, Json fallback) {
  if (!value.is_object()) return fallback;
  auto found = value.find(std::string(name));
  return found == value.end() ? std::move(fallback) : *found;
}

}  // namespace

SignatureMemoKey signature_memo_key(SignatureMemoKind kind, std::string_view raw_text,
                                    std::span<const std::int64_t> revisions) {
  std::string bytes;
  // The 9 is the separator plus the eight-byte count: "ab" with two revisions takes 2 + 9 + 16 =
  // 27 bytes.
  bytes.reserve(raw_text.size() + 9 + 8 * revisions.size());
  bytes.append(raw_text);
  bytes.push_back('\xff');
  append_u64_le(bytes, revisions.size());
  for (std::int64_t revision : revisions) append_u64_le(bytes, static_cast<std::uint64_t>(revision));
  return SignatureMemoKey{common::siphash_1_3(0, 0, bytes), raw_text.size(), kind};
}

SignatureMemoKey material_memo_key(std::string_view snapshot_json) {
  return signature_memo_key(SignatureMemoKind::material, snapshot_json, {});
}

// The key holds just what canonical_source_authority_json reads in each case. Without authority
// text the revisions play no part, so one snapshot shares an entry across revisions; with it the
// snapshot is not read and stays out of the key.
SignatureMemoKey authority_memo_key(std::string_view snapshot_json, const std::optional<std::string>& authority_json,
                                    std::int64_t material_revision,
                                    std::optional<std::int64_t> based_on_material_revision) {
  if (!authority_json) return signature_memo_key(SignatureMemoKind::snapshot_authority, snapshot_json, {});
  // A missing base counts as the current revision, as in the reconcile call: revision 7 without a
  // base gives {7, 7}, the same key as an explicit base of 7.
  const std::array<std::int64_t, 2> revisions{material_revision,
                                              based_on_material_revision.value_or(material_revision)};
  return signature_memo_key(SignatureMemoKind::authority, *authority_json, revisions);
}

std::string canonical_source_authority_json(std::string_view snapshot_json,
                                            const std::optional<std::string>& authority_json,
                                            std::int64_t material_revision,
                                            std::optional<std::int64_t> based_on_material_revision) {
  Json value;
  // Presence decides, not validity: authority text that fails to parse does not fall back to the
  // snapshot's selection.
  if (authority_json) {
    if (auto authority = sources::pipeline::parse_source_selection_authority_json(*authority_json)) {
      value = sources::pipeline::source_selection_authority_to_json_value(
          sources::pipeline::reconcile_source_selection_authority(
              std::move(*authority), material_revision, based_on_material_revision.value_or(material_revision)));
    } else if (auto parsed = records::parse_json_text(*authority_json)) {
      // JSON of another shape still counts with whatever selections it holds.
      value = std::move(*parsed);
    } else {
      // Keeping the raw text lets two different broken texts hash differently, and the prefix sets
      // them apart from canonical objects, which start with a brace.
      return "invalid:" + *authority_json;
    }
  } else if (auto parsed = records::parse_json_text(snapshot_json)) {
    // Older snapshots carry their selection inside.
    value = std::move(*parsed);
  } else {
    return "invalid:" + std::string(snapshot_json);
  }
  // Only these three members count, so changes elsewhere in the value leave the hash alone. A
  // missing selection and a null one give the same text.
  Json out = Json::object();
  out["selected_evidence"] =
      sources::pipeline::canonicalize_material_evidence(member_or(value, "selected_evidence", Json::array()));
  out["selection"] = member_or(value, "selection", nullptr);
  out["selections"] = sources::pipeline::canonicalize_material_evidence(member_or(value, "selections", Json::array()));
  return common::canonical_json_string(out);
}

std::uint64_t source_material_hash(SignatureHashMemo& memo, const SignatureMemoKey& key,
                                   std::string_view snapshot_json) {
  // The lambda runs before memoised returns, so its reference captures do not outlive the
  // arguments.
  return memoised(memo, key, [&] { return sources::pipeline::canonical_source_material_json(snapshot_json); });
}

std::uint64_t source_authority_hash(SignatureHashMemo& memo, const SignatureMemoKey& key, std::string_view snapshot_json,
                                    const std::optional<std::string>& authority_json, std::int64_t material_revision,
                                    std::optional<std::int64_t> based_on_material_revision) {
  return memoised(memo, key, [&] {
    return canonical_source_authority_json(snapshot_json, authority_json, material_revision,
                                           based_on_material_revision);
  });
}

std::size_t signature_hash_memo_size(SignatureHashMemo& memo) {
  std::lock_guard hold(memo.mutex);
  return memo.entries.size();
}

// Costs only recomputation. A task that is computing during the clear still stores its hash
// afterwards, so the memo may not stay empty.
void clear_signature_hash_memo(SignatureHashMemo& memo) {
  std::lock_guard hold(memo.mutex);
  memo.entries.clear();
}

}  // namespace kerbonix::resolution::inputs
