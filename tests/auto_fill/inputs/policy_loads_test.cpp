/*
 * Runs the Auto Fill policy loaders against a settings table holding global rows and rows keyed by
 * listing id. A listing's own row overrides the global one for that setting alone, and the rest
 * still come from the global rows. The fingerprint has to reflect the values that result. An id
 * beginning with "pending-" stands for a draft, whose own rows are ignored.
 */
#include "auto_fill/inputs/policy_loads.hpp"

#include <gtest/gtest.h>

#include "resolution/inputs/signature_db.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

TEST(AutoFillPolicyLoads, ListingRowsWinOverGlobalOnesExceptForDrafts) {
  kerbonix::testing::SignatureDb db;
  db.exec(R"sql(INSERT INTO settings (key, value, updated_at) VALUES
      ('auto_fill_extraction', 'true', 'x'),
      ('auto_fill_max_values_per_field', '8', 'x'),
      ('listing_automation:L1:auto_fill_extraction', 'off', 'x'),
      ('listing_automation:L2:auto_fill_max_values_per_field', '3', 'x'),
      ('listing_automation:pending-1:auto_fill_extraction', 'off', 'x'))sql");

  // The outer result reports a failed load and the inner optional a disabled policy, so "off" is a
  // success holding nothing.
  auto off = load_listing_auto_fill_policy_if_enabled(db.pool(), ListingId::trusted("L1"));
  ASSERT_TRUE(off) << off.error();
  EXPECT_FALSE(*off);
  auto whole = load_listing_auto_fill_policy(db.pool(), ListingId::trusted("L1"));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->max_values_per_field, 8u);

  auto own = load_listing_auto_fill_policy_if_enabled(db.pool(), ListingId::read(" L2 ").value());
  ASSERT_TRUE(own && *own);
  EXPECT_EQ((*own)->max_values_per_field, 3u);
  auto fingerprint = load_listing_auto_fill_policy_fingerprint(db.pool(), ListingId::trusted("L2"));
  ASSERT_TRUE(fingerprint);
  EXPECT_NE(fingerprint->find("|auto_fill_max_values_per_field=3|"), std::string::npos);

  // The draft's own "off" row is skipped and the global "true" applies, so a policy comes back.
  auto draft = load_listing_auto_fill_policy_if_enabled(db.pool(), ListingId::trusted("pending-1"));
  ASSERT_TRUE(draft && *draft);

  auto conn = db.pool().acquire();
  auto both = load_listing_auto_fill_policy_and_fingerprint(**conn, ListingId::trusted("L1"));
  ASSERT_TRUE(both);
  EXPECT_FALSE(both->first);
  // The fingerprint is still produced when the policy is disabled.
  EXPECT_NE(both->second.find("|auto_fill_max_values_per_field=8|"), std::string::npos);
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
