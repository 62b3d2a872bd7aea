// The prepared projection bundle: its id, when it carries its core, the
// process-wide cache an apply finds it in, and the successor after a write.

#include "auto_fill/plan/bundle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "auto_fill/model/projection_ids.hpp"
#include "auto_fill/plan/core_builds.hpp"
#include "auto_fill/plan/foundation_key.hpp"
#include "auto_fill/plan/prepared_checks.hpp"
#include "overlay_fixture.hpp"
#include "auto_fill/inputs/decisions_id.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using testing::latest;

// Settings written as key=value and joined by '|'; several values are empty. The successor test
// gives the same text to the first build and to the capture, so a new bundle id there cannot come
// from changed rules.
constexpr std::string_view kFingerprint =
    "resolver_require_identifier=|auto_fill_create_custom_item_specifics=false|auto_fill_max_values_per_field=5|"
    "auto_fill_value_support_mode=|auto_fill_seller_listing_details=";

// The bundle cache and the core registry live as long as the process: each
// test takes core ids of its own, so a repeated run starts afresh.
std::string fresh_core_id(std::string_view name) {
  // One counter serves every name and only goes up. A full pass in declared order yields
  // registered-1, counted-2, reissue-3 and successor-4; repeated in the same process, the next
  // pass starts at registered-5.
  static int counter = 0;
  return "auto-fill-projection-core-v1-" + std::string(name) + "-" + std::to_string(++counter);
}

// Builds the resident form of the sample core: the core itself, its row index and the template
// row, under a fixed key. Nothing is registered here; a test that needs the core resident
// registers it itself.
std::shared_ptr<const ResidentProjectionCore> resident_core(std::string core_id) {
  auto resident = std::make_shared<ResidentProjectionCore>();
  resident->key = "foundation-key";
  resident->template_row = testing::sample_template();
  auto core = std::make_shared<auto_fill::inputs::AutoFillPreparedProjectionCore>(testing::sample_core(core_id));
  // The index is computed from the core, so it has to come before the move on the next line, which
  // leaves `core` null.
  resident->row_index = std::make_shared<const AutoFillPreparedCoreIndex>(testing::sample_index(*core));
  resident->core = std::move(core);
  return resident;
}

// Inputs over a new core object on each call. The resident wrapper dies on return, while the core
// and its index live on through the shared handles copied into `in`. Two calls with one id
// therefore give equal but separate cores.
PreparedBundleInputs sample_inputs(std::string core_id = "auto-fill-projection-core-v1-x") {
  const auto resident = resident_core(std::move(core_id));
  PreparedBundleInputs in;
  in.core = resident->core;
  in.core_index = resident->row_index;
  in.template_row = std::make_shared<const listings::Template>(testing::sample_template());
  in.aspect_index = std::make_shared<const item_specifics::CategoryAspectIndex>();
  in.policy.create_custom_item_specifics = false;
  in.listing = testing::sample_listing();
  // The one standing decision. The successor test swaps it for another, which is one of the two
  // components that change the successor's id.
  in.latest_decisions = {latest("title", "Old title")};
  // Carried as plain text: the record must hand it back unchanged, while the bundle id is computed
  // from `latest_decisions` and not from this key.
  in.decisions_key = "latestDecision:d1:2026-12-17T09:00:00.000Z|autoFill:true:2026-12-17T08:00:00.000Z";
  in.source_snapshot_hash = "evidence-1";
  in.rule_fingerprint = std::string(kFingerprint);
  in.foundation_key = "foundation-key";
  in.rules_enabled = true;
  return in;
}

// ---- bundle id ----

TEST(PreparedBundleId, IsTheProjectionIdOfTheSevenTrimmedComponents) {
  const std::string id = prepared_projection_bundle_id("core", "at", "hash", "key", true, "policy", "decisions");
  // Each component is written as its length, a colon and its text, joined by the byte 0x1f: `core`
  // becomes 4:core and the flag 4:true. The literals are split after each \x1f because a hex
  // escape swallows the hex digits that follow, so "\x1f2:at" would not mean 0x1f and then 2.
  EXPECT_EQ(id, auto_fill::model::make_projection_id("auto-fill-projection-bundle",
                                              "4:core\x1f" "2:at\x1f" "4:hash\x1f" "3:key\x1f" "4:true\x1f"
                                              "6:policy\x1f" "9:decisions"));
  // Blanks and tabs around the six text components do not count, and the lengths are those of the
  // trimmed text: " core" still gives 4:core, not 5.
  EXPECT_EQ(prepared_projection_bundle_id(" core", "at\t", " hash ", "key ", true, " policy", "decisions "), id);

  // Each entry differs from the base call in exactly one of the seven components, the flag
  // included.
  const std::vector<std::string> others = {
      prepared_projection_bundle_id("core2", "at", "hash", "key", true, "policy", "decisions"),
      prepared_projection_bundle_id("core", "at2", "hash", "key", true, "policy", "decisions"),
      prepared_projection_bundle_id("core", "at", "hash2", "key", true, "policy", "decisions"),
      prepared_projection_bundle_id("core", "at", "hash", "key2", true, "policy", "decisions"),
      prepared_projection_bundle_id("core", "at", "hash", "key", false, "policy", "decisions"),
      prepared_projection_bundle_id("core", "at", "hash", "key", true, "policy2", "decisions"),
      prepared_projection_bundle_id("core", "at", "hash", "key", true, "policy", "decisions2"),
  };
  // A set drops equal ids, so a final size of 8 shows at once that the seven variants differ from
  // each other and from the base id.
  std::set<std::string> distinct(others.begin(), others.end());
  distinct.insert(id);
  EXPECT_EQ(distinct.size(), others.size() + 1);
}

// ---- assembly ----

TEST(PreparedBundle, CarriesItsIdentityOverlayAndCoreUnlessTheFrontEndHoldsIt) {
  PreparedProjectionBundleCache bundles;
  PreparedBundleInputs in = sample_inputs();
  // `bundle` below is a reference into what `built` holds, so `built` has to stay alive for the
  // whole test. The last argument, false, keeps the bundle out of the cache.
  const PreparedBundleBuild built = build_prepared_projection_bundle(bundles, in, false);
  const auto& bundle = *built.bundle;
  const std::string core_id = in.core->core_id;

  // Policy and decisions enter the id as ids derived from their values, so the expected id can be
  // put together from the inputs alone.
  EXPECT_EQ(bundle.bundle_id,
            prepared_projection_bundle_id(core_id, in.listing.updated_at, "evidence-1", "foundation-key", true,
                                          auto_fill::model::auto_fill_overlay_policy_id(in.policy),
                                          auto_fill::inputs::auto_fill_decisions_id(in.latest_decisions)));
  EXPECT_EQ(bundle.core_id, core_id);
  EXPECT_EQ(bundle.listing_id, "listing-1");
  EXPECT_EQ(bundle.listing_updated_at, in.listing.updated_at);
  EXPECT_EQ(bundle.source_snapshot_hash, "evidence-1");
  EXPECT_TRUE(bundle.current_auto_fill_rules_enabled);
  // Fatal on a wrong size, because the next check reads the first variant. For this policy the
  // current variant is that first one.
  ASSERT_EQ(bundle.overlay.variants.size(), 4u);
  EXPECT_EQ(bundle.current_overlay_variant_id, bundle.overlay.variants[0].overlay_variant_id);
  ASSERT_TRUE(bundle.core);
  EXPECT_EQ(*bundle.core, *in.core);
  EXPECT_TRUE(built.core_delivered);

  // Both a front end that names no core and one that names a different core must be sent the core.
  for (const auto& known : std::vector<std::optional<std::string>>{std::nullopt, std::string("other-core")}) {
    in.known_core_id = known;
    EXPECT_TRUE(build_prepared_projection_bundle(bundles, in, false).bundle->core);
  }
  // With the matching core id the core stays out and `core_delivered` says so. The bundle id is
  // the same as before, because what the front end already holds is not one of its components.
  in.known_core_id = core_id;
  const PreparedBundleBuild without = build_prepared_projection_bundle(bundles, in, false);
  EXPECT_FALSE(without.bundle->core);
  EXPECT_FALSE(without.core_delivered);
  EXPECT_EQ(without.bundle->bundle_id, bundle.bundle_id);
}

TEST(PreparedBundle, RegisteredOnlyWhenAsked) {
  PreparedProjectionBundleCache bundles;
  const std::string registered_id = fresh_core_id("registered");
  PreparedBundleInputs in = sample_inputs(registered_id);
  // Built from the same inputs as the registered bundle below, so both have the same id. The
  // lookup that follows misses because of the false flag and not because of a different id.
  const auto kept_out = build_prepared_projection_bundle(bundles, in, false).bundle;
  EXPECT_FALSE(find_cached_prepared_projection_bundle(bundles, kept_out->bundle_id, "evidence-1", "listing-1"));

  const auto kept = build_prepared_projection_bundle(bundles, in, true).bundle;
  // The lookup takes the snapshot hash and the listing id along with the bundle id; a wrong one of
  // either finds nothing, as the cache tests below show.
  const auto found = find_cached_prepared_projection_bundle(bundles, kept->bundle_id, "evidence-1", "listing-1");
  ASSERT_TRUE(found);
  const PreparedProjectionBundleRecord& record = found->record;
  EXPECT_EQ(found->bundle_id, kept->bundle_id);
  EXPECT_EQ(record.current_overlay_variant_id, kept->current_overlay_variant_id);
  EXPECT_EQ(record.overlay, kept->overlay);
  // What an apply compares later.
  EXPECT_EQ(record.rule_settings_signature, foundation_settings_fingerprint(kFingerprint));
  // Policy and decisions are kept as the same derived ids that went into the bundle id, whereas
  // `decisions_key` is kept word for word.
  EXPECT_EQ(record.overlay_policy_signature, auto_fill::model::auto_fill_overlay_policy_id(in.policy));
  EXPECT_EQ(record.decisions_signature, auto_fill::inputs::auto_fill_decisions_id(in.latest_decisions));
  EXPECT_EQ(record.decisions_key, in.decisions_key);
  EXPECT_EQ(record.foundation_key, "foundation-key");
  // Comparing shared pointers compares addresses: the record must hold the very core and template
  // it was given, not equal copies.
  EXPECT_EQ(record.core, in.core);
  EXPECT_EQ(record.template_row, in.template_row);
}

TEST(PreparedBundle, CoreCountsComeFromTheBundleOrTheResidentRegistry) {
  PreparedProjectionBundleCache bundles;
  ProjectionCoreBuilds builds;
  const std::string counted_id = fresh_core_id("counted");
  // A second core object under the same id as the one in `in`. It is registered further down,
  // which shows that the registry is asked by core id and not by object.
  const auto resident = resident_core(counted_id);
  PreparedBundleInputs in = sample_inputs(counted_id);
  const auto with_core = build_prepared_projection_bundle(bundles, in, false).bundle;
  // The registry is still empty, so these counts can come from nowhere but the core inside the
  // bundle: four rows, two row sets and no variants in the sample.
  const auto counts = find_cached_lookup_fields(builds, *with_core);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->rows, 4u);
  EXPECT_EQ(counts->row_sets, 2u);
  EXPECT_EQ(counts->variants, 0u);

  // Naming the core as known makes the next bundle come without it, which leaves its core id as
  // the one way to the counts.
  in.known_core_id = resident->core->core_id;
  const auto by_id = build_prepared_projection_bundle(bundles, in, false).bundle;
  EXPECT_FALSE(find_cached_lookup_fields(builds, *by_id));  // not resident yet
  builds.register_resident_projection_core(resident);
  // The bundle is the same object as in the miss above; what changed in between is the
  // registration.
  const auto resident_counts = find_cached_lookup_fields(builds, *by_id);
  ASSERT_TRUE(resident_counts);
  EXPECT_EQ(resident_counts->rows, 4u);
}

// ---- the cache ----

PreparedProjectionBundleRecord cache_record(std::string listing_id, std::string hash) {
  // A minimal record for the cache tests. Everything else keeps its default, so the core and the
  // template are null unless a test sets them.
  PreparedProjectionBundleRecord record;
  record.listing_id = std::move(listing_id);
  record.source_snapshot_hash = std::move(hash);
  return record;
}

TEST(PreparedBundleCache, FindsABundleOnlyForItsListingAndSnapshotHash) {
  PreparedProjectionBundleCache cache;
  // Stored under a padded id and found below under the bare one, so ids are trimmed on storing as
  // well as on lookup.
  cache.store(" bundle-1 ", cache_record("listing-1", "hash-1"));
  struct Case {
    const char* id;
    const char* hash;
    const char* listing;
    bool found;
  };
  // Padding around the bundle id and the hash is ignored, but the listing id must match exactly: "
  // listing-1" is a miss. An empty id or a blank hash finds nothing.
  const Case cases[] = {
      {"bundle-1", "hash-1", "listing-1", true},  {"  bundle-1\t", " hash-1 ", "listing-1", true},
      {"bundle-1", "hash-2", "listing-1", false}, {"bundle-1", "hash-1", "listing-2", false},
      {"bundle-1", "hash-1", " listing-1", false}, {"bundle-2", "hash-1", "listing-1", false},
      {"", "hash-1", "listing-1", false},         {"bundle-1", "  ", "listing-1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cache.find(c.id, c.hash, c.listing).has_value(), c.found)
        << "'" << c.id << "' '" << c.hash << "' '" << c.listing << "'";
  }
}

TEST(PreparedBundleCache, BlankIdsAndHashesAreNotStored) {
  PreparedProjectionBundleCache cache;
  cache.store("  ", cache_record("listing-1", "hash-1"));
  cache.store("bundle-1", cache_record("listing-1", " "));
  // Checks the size and not `find`, since a lookup by a blank id or hash comes back empty anyway
  // and would not show whether an entry was kept.
  EXPECT_EQ(cache.size(), 0u);
}

TEST(PreparedBundleCache, HoldsTwelveAndReplacesAnEqualId) {
  PreparedProjectionBundleCache cache;
  for (int i = 0; i < 12; ++i) cache.store("bundle-" + std::to_string(i), cache_record("listing-1", "hash"));
  // The bundle id alone decides what is replaced: this record is for another listing, yet it takes
  // the place of the old bundle-3 and the size stays at twelve.
  cache.store("bundle-3", cache_record("listing-2", "hash"));
  EXPECT_EQ(cache.size(), 12u);
  EXPECT_TRUE(cache.find("bundle-3", "hash", "listing-2"));
  // A thirteenth id. The cache makes room by dropping one entry instead of refusing the new one.
  cache.store("bundle-new", cache_record("listing-1", "hash"));
  EXPECT_EQ(cache.size(), 12u);
  EXPECT_TRUE(cache.find("bundle-new", "hash", "listing-1"));
  int kept = 0;
  // bundle-3 now belongs to listing-2, so asking for it under listing-1 would miss and spoil the
  // count. Eleven survivors and the new entry make twelve; which of the old ones goes is left open
  // here.
  for (int i = 0; i < 12; ++i) kept += cache.find("bundle-" + std::to_string(i), "hash", i == 3 ? "listing-2" : "listing-1").has_value();
  EXPECT_EQ(kept, 11);
}

// A found bundle is the caller's own: its plain members are copies, its shared
// parts more handles on the cached ones, which outlive the cache's entry.
TEST(PreparedBundleCache, AFoundCopySharesItsPartsAndOutlivesTheEntry) {
  PreparedProjectionBundleCache cache;
  PreparedProjectionBundleRecord record = cache_record("listing-1", "hash-1");
  record.listing = testing::sample_listing();
  record.listing_id = record.listing.id;
  // The test keeps handles of its own so that it can compare addresses and count owners later.
  auto core = std::make_shared<const auto_fill::inputs::AutoFillPreparedProjectionCore>(testing::sample_core("kept"));
  auto template_row = std::make_shared<const listings::Template>(testing::sample_template());
  record.core = core;
  record.template_row = template_row;
  record.overlay.variants.push_back({.overlay_variant_id = "variant-1"});
  // Moving the record passes its core handle on. A handle left behind in `record` would be a
  // fourth owner in the count below, which expects three.
  cache.store("bundle-kept", std::move(record));

  auto copy = cache.find("bundle-kept", "hash-1", "listing-1");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->core.get(), core.get());
  EXPECT_EQ(copy->template_row.get(), template_row.get());
  EXPECT_EQ(core.use_count(), 3);  // ours, the cache's and the copy's

  // Writes to plain members of the copy. The second lookup must still see the sample's empty title
  // and the one variant, or callers could alter each other's bundles.
  copy->listing.title = "Changed in the copy";
  copy->overlay.variants.clear();
  const auto again = cache.find("bundle-kept", "hash-1", "listing-1");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->listing.title, "");
  ASSERT_EQ(again->overlay.variants.size(), 1u);

  // A weak pointer watches the core without owning it. Once the test's own handles are reset, the
  // owners left are the cache's entry, `copy` and `again`.
  const std::weak_ptr<const auto_fill::inputs::AutoFillPreparedProjectionCore> watched = core;
  core.reset();
  template_row.reset();
  // As many new ids as the cache can hold, which leaves no room for bundle-kept. Its entry goes,
  // but the copy must still reach the core and the template.
  for (int i = 0; i < static_cast<int>(PreparedProjectionBundleCache::kCapacity); ++i) {
    cache.store("bundle-crowd-" + std::to_string(i), cache_record("listing-1", "hash-1"));
  }
  EXPECT_FALSE(cache.find("bundle-kept", "hash-1", "listing-1"));
  ASSERT_FALSE(watched.expired());
  EXPECT_EQ(copy->core->core_id, "kept");
  EXPECT_EQ(copy->core->rows.size(), 4u);
  EXPECT_EQ(copy->template_row->id, testing::sample_template().id);
}

// Copies are taken under the cache's lock: one taken while the entry is being
// replaced is all of one version or all of the next.
TEST(PreparedBundleCache, ACopyTakenDuringAReplaceIsNeverAMixOfTwoVersions) {
  PreparedProjectionBundleCache cache;
  // Writes one text into four places: the record's time, the listing's time and title, and the
  // core's id. A copy put together from two versions would show up as a mismatch among them.
  auto version = [](int n) {
    PreparedProjectionBundleRecord record = cache_record("listing-1", "hash-1");
    const std::string text = "version-" + std::to_string(n);
    record.listing_updated_at = text;
    record.listing.updated_at = text;
    record.listing.title = text;
    record.core = std::make_shared<const auto_fill::inputs::AutoFillPreparedProjectionCore>(testing::sample_core(text));
    return record;
  };
  // Version 0 goes in before the writer starts, so every lookup has something to find and a miss
  // can be counted as a failure.
  cache.store("bundle-race", version(0));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int n = 1; n <= 400; ++n) cache.store("bundle-race", version(n));
    done = true;
  });
  int mixed = 0;
  int looks = 0;
  // The second condition guarantees one look even when the writer has finished all 400
  // replacements before this thread gets its turn.
  while (!done || looks == 0) {
    const auto copy = cache.find("bundle-race", "hash-1", "listing-1");
    ++looks;
    // Mishaps are counted, not asserted. A fatal assertion would return while the writer is still
    // joinable, and destroying a joinable std::thread terminates the program.
    if (!copy || !copy->core) {
      ++mixed;
      continue;
    }
    if (copy->listing.updated_at != copy->listing_updated_at || copy->listing.title != copy->listing_updated_at ||
        copy->core->core_id != copy->listing_updated_at) {
      ++mixed;
    }
  }
  writer.join();
  EXPECT_EQ(mixed, 0) << "of " << looks;
}

// ---- row sets of a projection ----

TEST(ProjectionRowSet, FoundForThePolicysStepAndLimitUnderItsExactId) {
  auto_fill::inputs::AutoFillPreparedProjectionCore core = testing::sample_core();
  // The columns are step name, support mode, least sources and consensus support. Two of the steps
  // share the mode agreeing_sources and differ in their numbers alone, so the lookup cannot go by
  // mode.
  for (const auto& [step, mode, min, consensus] :
       std::vector<std::tuple<std::string, std::string, std::uint64_t, std::optional<std::uint64_t>>>{
           {"one_source", "one_source", 1, std::nullopt},
           {"agreeing_sources", "agreeing_sources", 2, 2},
           {"three_agreeing_sources", "agreeing_sources", 3, 3}}) {
    auto_fill::inputs::AutoFillProjectionRuleVariant variant{
        .safety_step = step, .value_support_mode = mode, .min_sources = min, .consensus_min_support = consensus};
    // One projection id for each limit from 1 to 25, such as "one_source|max=3". The limits 1 to 6
    // point to row set 1.
    for (std::uint64_t max = 1; max <= 25; ++max) {
      variant.max_values_projection_ids.push_back(
          {.max_values_per_field = max,
           .projection_id = step + "|max=" + std::to_string(max),
           .row_set_id = static_cast<std::uint32_t>(max < 7 ? 1 : 2)});  // 7 to 25 share a row set
    }
    core.variants.push_back(std::move(variant));
  }
  auto_fill::model::AutoFillPolicy three;  // three agreeing sources
  three.min_sources = 3;
  three.consensus_min_support = 3;
  three.max_values_per_field = 7;
  EXPECT_EQ(find_projection_row_set(core, three, "three_agreeing_sources|max=7"), 2u);
  EXPECT_TRUE(has_projection_rows(core, three, "three_agreeing_sources|max=7"));
  // Another step's or another limit's id is not this policy's projection.
  EXPECT_FALSE(find_projection_row_set(core, three, "agreeing_sources|max=7"));
  // The core does have this id, and it even shares row set 2 with max=7, but the policy's limit is
  // 7. Equal rows are not enough; the id must be the policy's own.
  EXPECT_FALSE(find_projection_row_set(core, three, "three_agreeing_sources|max=8"));
  // Unlike bundle ids, projection ids are not trimmed: one leading blank makes it a different id.
  EXPECT_FALSE(has_projection_rows(core, three, " three_agreeing_sources|max=7"));

  // One source means no consensus number at all, so it is set to nullopt to match the step's own.
  // Limit 3 lies below 7 and leads to row set 1.
  auto_fill::model::AutoFillPolicy one;
  one.support_kind = auto_fill::model::AutoFillSupportKind::one_source;
  one.min_sources = 1;
  one.consensus_min_support = std::nullopt;
  one.max_values_per_field = 3;
  EXPECT_EQ(find_projection_row_set(core, one, "one_source|max=3"), 1u);
  // No step of the core has the matching-results rules.
  auto_fill::model::AutoFillPolicy matching;
  matching.support_kind = auto_fill::model::AutoFillSupportKind::matching_results;
  EXPECT_FALSE(find_projection_row_set(core, matching, "matching_results|max=5"));
}

// ---- successor ----

TEST(PreparedBundleSuccessor, AWriteThatChangedNothingGetsTheSameBundleBackWithoutCore) {
  PreparedProjectionBundleCache bundles;
  const std::string reissue_id = fresh_core_id("reissue");
  PreparedBundleInputs in = sample_inputs(reissue_id);
  const auto bundle = build_prepared_projection_bundle(bundles, in, true).bundle;
  const auto cached = find_cached_prepared_projection_bundle(bundles, bundle->bundle_id, "evidence-1", "listing-1");
  ASSERT_TRUE(cached);
  // Built from the cached id and record alone, without the original inputs.
  const auto reissued = reissue_prepared_projection_bundle(cached->bundle_id, cached->record);
  EXPECT_FALSE(reissued->core);
  // Compares whole bundles: apart from the core, every member of the reissued one must equal the
  // first bundle's.
  auto expected = *bundle;
  expected.core.reset();
  EXPECT_EQ(*reissued, expected);
}

TEST(PreparedBundleSuccessor, ACaptureThatFoundAChangeOrFailedDeclinesWithItsText) {
  struct Case {
    PostWriteCaptureStatus status;
    std::string text;
    std::optional<std::string> declined;
  };
  // A change passes its own text on as the reason, while a failure's text is replaced by the fixed
  // "capture_failed". A completed capture gives no reason.
  const Case cases[] = {
      {PostWriteCaptureStatus::changed, "template_changed", "template_changed"},
      {PostWriteCaptureStatus::changed, "foundation_settings", "foundation_settings"},
      {PostWriteCaptureStatus::failed, "database is locked", "capture_failed"},
      {PostWriteCaptureStatus::captured, "", std::nullopt},
  };
  for (const Case& c : cases) {
    PostWriteCaptureOutcome outcome{.status = c.status, .capture = std::nullopt, .text = c.text};
    if (c.status == PostWriteCaptureStatus::captured) outcome.capture = AutoFillPostWriteCapture{};
    // Starts empty in each round, so a reason from an earlier case cannot pass for this one's.
    // Capture and reason exclude each other.
    std::optional<std::string> declined;
    const auto capture = decline_successor_on_capture_failure(std::move(outcome), declined);
    EXPECT_EQ(declined, c.declined) << c.text;
    EXPECT_EQ(capture.has_value(), !c.declined.has_value()) << c.text;
  }
}

TEST(PreparedBundleSuccessor, ReflectsTheListingAfterTheWriteOnTheSameCoreAndIsCached) {
  PreparedProjectionBundleCache bundles;
  const std::string successor_id = fresh_core_id("successor");
  PreparedBundleInputs in = sample_inputs(successor_id);
  // Stored with the first bundle. The capture below is given no such blocks, so finding them in
  // the successor's record shows that they came from the old record.
  in.user_blocks = {{"item_specifics.glow_factor", "Low"}};
  const auto bundle = build_prepared_projection_bundle(bundles, in, true).bundle;
  const auto cached = find_cached_prepared_projection_bundle(bundles, bundle->bundle_id, "evidence-1", "listing-1");
  ASSERT_TRUE(cached);

  // Stands for what is read after the write: a later revision, a new title and the newer decision
  // d2. Evidence, rules and policy stay as they were, so the revision and the decisions are what
  // sets the new id apart.
  AutoFillPostWriteCapture capture;
  capture.listing = in.listing;
  capture.listing.updated_at = "2026-12-17T10:05:00.000Z";
  capture.listing.title = "Blue Lamp";
  capture.signatures.evidence_signature = "evidence-1";
  capture.latest_decisions = {latest("title", "Blue Lamp", true, "d2")};
  capture.decisions_key = "latestDecision:d2:...";
  capture.listing_id = "listing-1";
  capture.rule_fingerprint = std::string(kFingerprint);
  capture.policy = in.policy;
  capture.rules_enabled = true;

  // There is no flag for registering here: the successor goes into the cache by itself, where the
  // lookup further down finds it under its new id.
  const auto successor = build_successor_projection_bundle(bundles, cached->record, capture);
  EXPECT_NE(successor->bundle_id, bundle->bundle_id);
  EXPECT_EQ(successor->bundle_id,
            prepared_projection_bundle_id(bundle->core_id, "2026-12-17T10:05:00.000Z", "evidence-1",
                                          "foundation-key", true, auto_fill::model::auto_fill_overlay_policy_id(in.policy),
                                          auto_fill::inputs::auto_fill_decisions_id(capture.latest_decisions)));
  EXPECT_EQ(successor->core_id, bundle->core_id);
  EXPECT_FALSE(successor->core);
  EXPECT_EQ(successor->listing_updated_at, "2026-12-17T10:05:00.000Z");
  // The current overlay variant gets a new id as well, although the policy is the same, because
  // the listing and its latest decision are not.
  EXPECT_NE(successor->current_overlay_variant_id, bundle->current_overlay_variant_id);

  const auto found = find_cached_prepared_projection_bundle(bundles, successor->bundle_id, "evidence-1", "listing-1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->record.core, cached->record.core);  // the core is not rebuilt
  EXPECT_EQ(found->record.user_blocks, in.user_blocks);            // nor are the cleared fields read again
  EXPECT_EQ(found->record.decisions_key, "latestDecision:d2:...");
  EXPECT_EQ(found->record.overlay, successor->overlay);
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
