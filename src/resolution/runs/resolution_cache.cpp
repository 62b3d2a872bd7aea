/*
 * Keeps finished resolutions per listing and hands one back only when both the input signature and
 * the set of requested fields match. Callers build the signature, try a look-up, and store the new
 * result under the same signature after a miss. Each entry has two independent halves, a
 * resolution with its signature and timings with their key, written by separate methods. One mutex
 * guards the entries, and the comparison of field keys is done after it is released.
 */
#include "resolution/runs/resolution_cache.hpp"

#include <algorithm>
#include <utility>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"

namespace kerbonix::resolution::runs {

std::string canonical_resolution_field_key(std::string_view key) {
  if (key == "title" || key == "description") return std::string(key);
  return item_specifics::normalize_item_specific_key(key);
}

std::string resolution_cache_signature(const resolution::inputs::ResolutionInputSignatures& signatures,
                                       const resolution::inputs::ResolveFieldsOptions& options) {
  std::string out = signatures.assessed_inputs_signature;
  out += '\x01';
  out += signatures.authority_signature;
  out += '\x01';
  // An absent target list and one holding only blank keys both end at "targets:", so they share a
  // signature. Sorting through the set makes the order and repetition of targets irrelevant.
  out += "targets:";
  if (options.target_item_specific_keys) {
    std::set<std::string> keys;
    for (const auto& key : *options.target_item_specific_keys) {
      std::string normalized = item_specifics::normalize_item_specific_key(key);
      if (!normalized.empty()) keys.insert(std::move(normalized));
    }
    bool first = true;
    for (const auto& key : keys) {
      // Appended as a single character; as a string literal it would end at once and add no
      // separator, so "ab" plus "c" would read the same as "a" plus "bc".
      if (!first) out += '\0';
      first = false;
      out += key;
    }
  }
  return out;
}

// The resolution must not be null, since it is read straight away. Two fields with 3 and 0
// candidates give a field count of 2 and a candidate count of 3. The counts are taken before the
// pointer is moved into the run.
ResolutionRun cached_resolution_run(SharedResolvedFields resolution) {
  ResolutionRun run;
  run.timings.field_count = resolution->fields.size();
  for (const auto& field : resolution->fields) {
    run.timings.candidate_count = saturating_add(run.timings.candidate_count, field.candidates.size());
  }
  run.resolution = std::move(resolution);
  return run;
}

std::optional<ResolutionRun> ResolutionCache::lookup(const ListingId& listing_id, std::string_view signature,
                                                     const std::vector<std::string>& requested_keys) const {
  SharedResolvedFields stored;
  {
    std::lock_guard guard(lock_);
    const ResolutionCacheEntry* entry = entries_.find(listing_id);
    // An entry created by record_timings alone has no resolution or signature, so it has to count
    // as a miss here.
    if (entry == nullptr || !entry->resolution || entry->resolution_signature != signature) return std::nullopt;
    stored = entry->resolution;
  }
  // Comparing sets ignores order and repeats but demands equality: a stored result with more
  // fields than requested is refused just like one with fewer.
  std::set<std::string> cached_keys;
  for (const auto& field : stored->fields) cached_keys.insert(canonical_resolution_field_key(field.key));
  std::set<std::string> wanted_keys;
  for (const auto& key : requested_keys) wanted_keys.insert(canonical_resolution_field_key(key));
  if (cached_keys != wanted_keys) return std::nullopt;
  return cached_resolution_run(std::move(stored));
}

void ResolutionCache::store(const ListingId& listing_id, std::string signature, SharedResolvedFields resolution) {
  if (listing_id.empty()) return;
  SharedResolvedFields released;  // the replaced result is freed outside the lock
  // Declared after the holder of the old result, so it is destroyed first and the mutex is already
  // free when that result is released.
  std::lock_guard guard(lock_);
  ResolutionCacheEntry& entry = entries_.entry(listing_id);
  entry.resolution_signature = std::move(signature);
  released = std::exchange(entry.resolution, std::move(resolution));
}

void ResolutionCache::record_timings(const ListingId& listing_id, std::string_view timing_key,
                                     const ResolutionTimings& timings) {
  const std::string_view key = trim_unicode_whitespace(timing_key);
  if (listing_id.empty() || key.empty()) return;
  std::lock_guard guard(lock_);
  ResolutionCacheEntry& entry = entries_.entry(listing_id);
  entry.timing_key = std::string(key);
  entry.timings = timings;
}

std::optional<ResolutionTimings> ResolutionCache::timings_for(const ListingId& listing_id,
                                                              std::string_view timing_key) const {
  std::lock_guard guard(lock_);
  const ResolutionCacheEntry* entry = entries_.peek(listing_id);
  // An empty stored key marks an entry that only store has written; without this test an empty
  // argument would match it and return default timings.
  if (entry == nullptr || entry->timing_key.empty() || entry->timing_key != timing_key) return std::nullopt;
  return entry->timings;
}

std::size_t ResolutionCache::size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

bool ResolutionCache::contains(const ListingId& listing_id) const {
  std::lock_guard guard(lock_);
  return entries_.contains(listing_id);
}

// A look-up can count here and still return nothing, when the entry was found but its signature or
// fields differ.
std::uint64_t ResolutionCache::hits() const {
  std::lock_guard guard(lock_);
  return entries_.hits();
}

std::uint64_t ResolutionCache::misses() const {
  std::lock_guard guard(lock_);
  return entries_.misses();
}

}  // namespace kerbonix::resolution::runs
