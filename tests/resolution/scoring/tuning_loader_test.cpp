// The tuning read from stored settings: a listing's own rows over the global
// ones, and the stored fingerprint taken before the request's overrides.

#include "resolution/scoring/tuning_loader.hpp"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "db/schema/schema.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::resolution::scoring {
namespace {

// Runs load_resolver_tuning against a real SQLite file. SetUp gives each test its own temporary
// directory, pool and schema; the test stores rows through set, loads a tuning and compares its
// values and fingerprints. TearDown lets go of the pool before it removes the directory, so the
// fixture no longer holds the database when its files are deleted.
class TuningDb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kerbonix-tuning-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in place, so pattern must be writable, and it
    // names an existing directory only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    auto pool = db::Pool::open(dir_ / "kerbonix.db", db::OpenOptions{}, db::PoolOptions{});
    ASSERT_TRUE(pool) << pool.error().message;
    pool_ = *pool;
    auto made = db::schema::ensure_schema(*pool_);
    ASSERT_TRUE(made) << made.error();
  }
  void TearDown() override {
    pool_.reset();
    std::error_code ec;
    // The error_code form reports a failed removal without throwing.
    std::filesystem::remove_all(dir_, ec);
  }
  // A failed ASSERT in here leaves only this helper; the calling test goes on, though it is marked
  // as failed.
  void set(const std::string& key, const std::string& value) {
    auto conn = pool_->acquire();
    ASSERT_TRUE(conn) << conn.error().message;
    auto done = (*conn)->exec("INSERT OR REPLACE INTO settings(key, value, updated_at) VALUES('" + key + "', '" +
                              value + "', '2026-01-01T00:00:00Z')");
    ASSERT_TRUE(done) << done.error().message;
  }

  std::filesystem::path dir_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(TuningDb, ListingRowsWinOverGlobalRowsForStoredListingsOnly) {
  set("resolver_similarity_boost", "2");
  set("listing_automation:L1:resolver_similarity_boost", "7");
  auto own = load_resolver_tuning(*pool_, "L1", std::nullopt);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->similarity_boost, 7);
  // The pending- prefix makes this another id than L1, and the global 2 applies, not L1's own 7.
  auto pending = load_resolver_tuning(*pool_, "pending-L1", std::nullopt);
  ASSERT_TRUE(pending) << pending.error();
  EXPECT_EQ(pending->similarity_boost, 2);
  auto global = load_resolver_tuning(*pool_, std::nullopt, std::nullopt);
  ASSERT_TRUE(global);
  EXPECT_EQ(global->similarity_boost, 2);
  EXPECT_EQ(global->stored_settings_fingerprint, global->effective_settings_fingerprint);
}

TEST_F(TuningDb, OverridesChangeOnlyTheEffectiveFingerprint) {
  set("resolver_similarity_threshold", "0.3");
  ResolverTuningOverrides overrides;
  overrides.resolver_similarity_threshold = 0.5;
  auto tuning = load_resolver_tuning(*pool_, "L1", overrides);
  ASSERT_TRUE(tuning) << tuning.error();
  EXPECT_EQ(tuning->similarity_threshold, 0.5);
  // The stored fingerprint still stands for 0.3, although the tuning already works with 0.5.
  EXPECT_EQ(tuning->stored_settings_fingerprint,
            fingerprint_resolver_settings({{"resolver_similarity_threshold", "0.3"}}));
  EXPECT_EQ(tuning->effective_settings_fingerprint,
            fingerprint_resolver_settings({{"resolver_similarity_threshold", "0.5"}}));
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
