// The per-listing resolution cache: its signature, when a stored result may be
// reused, and its 64-entry bound.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "resolution/runs/resolution_cache.hpp"

namespace kerbonix::resolution::runs {
namespace {

using resolution::inputs::ResolutionInputSignatures;
using resolution::inputs::ResolveFieldsOptions;

// Checks the cache through its public calls, with small factories supplying signatures, target
// options and stored results. A result is stored under a listing and a signature, and a lookup
// must repeat both and ask for the same set of fields before it gets the shared result back. Each
// listing's entry has two halves, a resolution and a set of timings, written by separate calls but
// counted together as one listing against the bound. Each test starts from its own empty cache, so
// the order of calls matters only inside a test.
ResolutionInputSignatures signatures(std::string assessed, std::string authority) {
  ResolutionInputSignatures s;
  s.assessed_inputs_signature = std::move(assessed);
  s.authority_signature = std::move(authority);
  s.listing_inputs_signature = "ignored-by-the-cache";
  return s;
}

// Sets the target keys and leaves the remaining options at their defaults, so two signatures built
// from this helper can differ only through the targets.
ResolveFieldsOptions targets(std::vector<std::string> keys) {
  ResolveFieldsOptions o;
  o.target_item_specific_keys = std::move(keys);
  return o;
}

// Builds one field per key and gives it the requested number of default candidates. The keys go in
// as written, not normalised, which lets a test store "Record Label" and look it up as
// record_label.
SharedResolvedFields resolved(std::string id, const std::vector<std::string>& keys, std::size_t candidates = 1) {
  auto r = std::make_shared<ResolvedListingFields>();
  r->listing_id = std::move(id);
  for (const auto& key : keys) {
    FieldResolution f;
    f.key = key;
    f.path = key;
    f.candidates.resize(candidates);
    r->fields.push_back(std::move(f));
  }
  return r;
}

TEST(ResolutionCacheSignature, TargetsNormalisedSortedUnique) {
  const auto sig = signatures("v15:a", "v15:b");
  // The \x01 separators work inside these literals because the next characters, v and t, are not
  // hex digits. A part starting with a to f would be swallowed by the escape and change the
  // expected text.
  EXPECT_EQ(resolution_cache_signature(sig, {}), std::string("v15:a\x01v15:b\x01targets:"));
  EXPECT_EQ(resolution_cache_signature(sig, targets({})), std::string("v15:a\x01v15:b\x01targets:"));
  // Four targets shrink to two: "Record Label" and "record_label" normalise to the same key, and
  // "!!" normalises to nothing and is dropped. Sorting then puts brand first, whatever the order
  // of the request.
  const std::string both = resolution_cache_signature(sig, targets({"Record Label", "brand", "record_label", "!!"}));
  // The NUL between targets is appended as a single char, since a string built from a literal
  // would end at it.
  EXPECT_EQ(both, std::string("v15:a\x01v15:b\x01targets:brand") + '\0' + "record_label");
  EXPECT_EQ(both, resolution_cache_signature(sig, targets({"record_label", "Brand"})));

  // Options other than the targets do not enter it; the listing part of the
  // signatures that Auto Fill's own title moves does not either.
  ResolveFieldsOptions other = targets({"brand", "record_label"});
  other.review_threshold = 10;
  other.include_explanation_payloads = false;
  auto moved = sig;
  moved.listing_inputs_signature = "another";
  EXPECT_EQ(resolution_cache_signature(moved, other), both);
  EXPECT_NE(resolution_cache_signature(signatures("v15:a", "v15:c"), other), both);
}

TEST(ResolutionCacheLookup, HitOnlyForSameSignatureAndSameFieldSet) {
  ResolutionCache cache;
  // The id is stored with blanks around it and looked up below as "L1", so reading an id must trim
  // it for the hit to happen.
  cache.store(ListingId::read(" L1 ").value(), "sig", resolved("L1", {"description", "title", "Record Label"}, 3));

  // Order and repetition do not count: the second "title" adds no fourth field, so the request
  // still equals the stored set of three.
  const auto hit = cache.lookup(ListingId::trusted("L1"), "sig", {"title", "description", "record_label", "title"});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->timings.field_count, 3u);
  // Three fields with three candidates each give 9. The counts describe the stored result, while
  // the durations below are zero because a hit resolves nothing.
  EXPECT_EQ(hit->timings.candidate_count, 9u);
  EXPECT_EQ(hit->timings.total, 0u);
  EXPECT_EQ(hit->timings.candidate_build, 0u);

  EXPECT_FALSE(cache.lookup(ListingId::trusted("L1"), "other", {"title", "description", "record_label"}));
  EXPECT_FALSE(cache.lookup(ListingId::trusted("L1"), "sig", {"title", "description"}));                   // fewer fields
  EXPECT_FALSE(cache.lookup(ListingId::trusted("L1"), "sig", {"title", "description", "record_label", "brand"}));  // more
  EXPECT_FALSE(cache.lookup(ListingId::trusted("L2"), "sig", {"title", "description", "record_label"}));
}

TEST(ResolutionCacheLookup, SharesTheStoredResultAndLaterStoreWins) {
  ResolutionCache cache;
  const auto first = resolved("L1", {"title"});
  cache.store(ListingId::trusted("L1"), "sig", first);
  // Compares addresses, not contents: a hit must hand out the stored object itself. The temporary
  // hit lives until the end of the statement, so it leaves no extra owner behind.
  EXPECT_EQ(cache.lookup(ListingId::trusted("L1"), "sig", {"title"})->resolution.get(), first.get());
  const auto second = resolved("L1", {"title"});
  cache.store(ListingId::trusted("L1"), "sig", second);
  EXPECT_EQ(cache.lookup(ListingId::trusted("L1"), "sig", {"title"})->resolution.get(), second.get());
  // The count is 1 only because no hit was kept in a local variable; a saved lookup would be
  // another owner and break this check.
  EXPECT_EQ(first.use_count(), 1);  // the replaced result is no longer held
}

TEST(ResolutionCacheBound, SixtyFourListingsAtMost) {
  ResolutionCache cache;
  // Fills the cache exactly to its bound with L0 to L63, so the next new listing is the first that
  // has to evict.
  for (int i = 0; i < 64; ++i) cache.store(ListingId::trusted("L" + std::to_string(i)), "sig", resolved("x", {"title"}));
  EXPECT_EQ(cache.size(), 64u);

  // A listing already cached replaces only its own entry, in either half.
  cache.store(ListingId::trusted("L7"), "sig2", resolved("x", {"title"}));
  cache.record_timings(ListingId::trusted("L8"), "key", ResolutionTimings{.total = 5});
  EXPECT_EQ(cache.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(cache.contains(ListingId::trusted("L" + std::to_string(i)))) << i;

  // The 65th removes exactly one other listing.
  cache.store(ListingId::trusted("L64"), "sig", resolved("x", {"title"}));
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_TRUE(cache.contains(ListingId::trusted("L64")));
  int kept = 0;
  // Counts the survivors instead of naming the evicted listing, so the test does not depend on
  // which one is chosen. 63 old listings plus L64 make 64.
  for (int i = 0; i < 64; ++i) kept += cache.contains(ListingId::trusted("L" + std::to_string(i))) ? 1 : 0;
  EXPECT_EQ(kept, 63);

  // Timings of a new listing evict just the same.
  cache.record_timings(ListingId::trusted("L65"), "key", ResolutionTimings{});
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_TRUE(cache.contains(ListingId::trusted("L65")));
}

TEST(ResolutionCacheBound, BlankIdsAndKeysAreNeverStored) {
  ResolutionCache cache;
  // Reading a blank id still yields a value here, so it is the cache that has to refuse it. The
  // next two calls cover a blank timings key and an empty id on the timings side.
  cache.store(ListingId::read("  ").value(), "sig", resolved("", {"title"}));
  cache.record_timings(ListingId::trusted("L1"), " ", ResolutionTimings{.total = 1});
  cache.record_timings(ListingId::read("").value(), "key", ResolutionTimings{.total = 1});
  EXPECT_EQ(cache.size(), 0u);
}

TEST(ResolutionCacheHalves, TimingsAndResolutionWrittenIndependently) {
  ResolutionCache cache;
  cache.store(ListingId::trusted("L1"), "sig", resolved("L1", {"title"}));
  // Writes the second half of an entry that already holds a resolution. The lookup after it shows
  // that the resolution survived.
  cache.record_timings(ListingId::trusted("L1"), "key-a", ResolutionTimings{.total = 12, .attempt_count = 2});
  ASSERT_TRUE(cache.lookup(ListingId::trusted("L1"), "sig", {"title"}));
  ASSERT_TRUE(cache.timings_for(ListingId::trusted("L1"), "key-a"));
  EXPECT_EQ(cache.timings_for(ListingId::trusted("L1"), "key-a")->total, 12u);
  // Timings are found by their own key, so a different key misses even though the listing is
  // cached.
  EXPECT_FALSE(cache.timings_for(ListingId::trusted("L1"), "key-b"));

  // Storing a resolution again must leave the timings half alone; the attempt count of 2 recorded
  // earlier has to be readable afterwards.
  cache.store(ListingId::trusted("L1"), "sig", resolved("L1", {"title"}));
  EXPECT_EQ(cache.timings_for(ListingId::trusted("L1"), "key-a")->attempt_count, 2u);
}

}  // namespace
}  // namespace kerbonix::resolution::runs
