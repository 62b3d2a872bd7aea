#pragma once
// The per-source hashes behind the resolution input signatures: one over a
// stored result's material, one over its selection authority. Both are taken
// over canonical texts, so key order, the order of selections and evidence, and
// cached versus scored copies of a result do not move them. Canonicalising a
// snapshot is the expensive part, so both are memoised in the app under a
// cheap hash of the raw stored texts.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kerbonix::resolution::inputs {

enum class SignatureMemoKind : std::uint8_t {
  material = 0,            // over the snapshot text
  authority = 1,           // over the stored authority text and its revisions
  snapshot_authority = 2,  // no authority row: the selection inside the snapshot
};

struct SignatureMemoKey {
  std::uint64_t hash = 0;  // over the raw text, 0xFF, the revision count and the revisions
  std::size_t length = 0;  // of the raw text in bytes
  SignatureMemoKind kind = SignatureMemoKind::material;
  friend bool operator==(const SignatureMemoKey&, const SignatureMemoKey&) = default;
};

// The memo holds at most this many entries; the next new key empties it first.
inline constexpr std::size_t kSignatureHashMemoCapacity = 2048;

struct SignatureMemoKeyHash {
  std::size_t operator()(const SignatureMemoKey& key) const noexcept {
    return static_cast<std::size_t>(key.hash ^ (key.length * 0x9e3779b97f4a7c15ULL) ^
                                    static_cast<std::uint64_t>(key.kind));
  }
};

// Memo key -> hash. One per app (resolution_inputs_state), shared by its tasks.
struct SignatureHashMemo {
  std::mutex mutex;
  std::unordered_map<SignatureMemoKey, std::uint64_t, SignatureMemoKeyHash> entries;
};

SignatureMemoKey signature_memo_key(SignatureMemoKind kind, std::string_view raw_text,
                                    std::span<const std::int64_t> revisions);

// The memo key for each kind as the signatures build it.
SignatureMemoKey material_memo_key(std::string_view snapshot_json);
SignatureMemoKey authority_memo_key(std::string_view snapshot_json, const std::optional<std::string>& authority_json,
                                    std::int64_t material_revision,
                                    std::optional<std::int64_t> based_on_material_revision);

// {"selected_evidence":…,"selection":…,"selections":…} of the authority as it
// holds for `material_revision` (pruned; the automation's selections dropped
// when it was based on other material), or of the selection the snapshot
// carries when there is no authority text; "invalid:" + the text that did not
// parse.
std::string canonical_source_authority_json(std::string_view snapshot_json,
                                            const std::optional<std::string>& authority_json,
                                            std::int64_t material_revision,
                                            std::optional<std::int64_t> based_on_material_revision);

// SipHash-1-3 (zero key) of the canonical text followed by 0xFF, memoised.
// Neither fails: every input has a hash.
std::uint64_t source_material_hash(SignatureHashMemo& memo, const SignatureMemoKey& key,
                                   std::string_view snapshot_json);
std::uint64_t source_authority_hash(SignatureHashMemo& memo, const SignatureMemoKey& key, std::string_view snapshot_json,
                                    const std::optional<std::string>& authority_json, std::int64_t material_revision,
                                    std::optional<std::int64_t> based_on_material_revision);

// The entries the memo holds now, and emptying it.
std::size_t signature_hash_memo_size(SignatureHashMemo& memo);
void clear_signature_hash_memo(SignatureHashMemo& memo);

}  // namespace kerbonix::resolution::inputs
