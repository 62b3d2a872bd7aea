// The decisions id: one digest of the newest decision of every field, blind to
// row order and stored white space, changed by anything that decides a field.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auto_fill/inputs/decisions_id.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

LatestFieldDecisionRow row(std::string path, std::string value, std::string created_at, std::string id) {
  return {std::move(path), std::move(value), "user", "set", std::nullopt, std::nullopt, std::move(created_at),
          std::move(id)};
}

std::vector<LatestFieldDecisionRow> fixture() {
  LatestFieldDecisionRow title = row("title", "Blue Lamp", "2026-01-01T00:00:00Z", "d1");
  title.actor = "auto_fill";
  title.action = "fill";
  title.decision_kind = "auto_fill";
  title.workflow_owner = "auto_fill";
  return {row("ebay_condition_id", "3000", "2026-01-02T00:00:00Z", "d2"), title};
}

TEST(AutoFillDecisionsId, GoldenDigests) {
  EXPECT_EQ(auto_fill_decisions_id({}), "auto-fill-decisions-v1-cbf29ce48422232584222325cbf29ce4");
  EXPECT_EQ(auto_fill_decisions_id(fixture()), "auto-fill-decisions-v1-38501dc0b7944c7fda666ba070a8abcf");
}

TEST(AutoFillDecisionsId, RowOrderAndStoredWhiteSpaceDoNotCount) {
  const std::string id = auto_fill_decisions_id(fixture());
  std::vector<LatestFieldDecisionRow> rows = fixture();
  std::swap(rows[0], rows[1]);
  EXPECT_EQ(auto_fill_decisions_id(rows), id);
  rows[0].value = " Blue Lamp\n";
  rows[0].id = "\u00a0d1";
  rows[1].field_path = " ebay_condition_id ";
  EXPECT_EQ(auto_fill_decisions_id(rows), id);
  // An absent kind and an empty one write the same entry.
  rows[1].decision_kind = "";
  rows[1].workflow_owner = "  ";
  EXPECT_EQ(auto_fill_decisions_id(rows), id);
}

TEST(AutoFillDecisionsId, EveryDecidingMemberChangesIt) {
  const std::string id = auto_fill_decisions_id(fixture());
  const std::vector<void (*)(LatestFieldDecisionRow&)> edits = {
      [](LatestFieldDecisionRow& r) { r.value = "Red Lamp"; },
      [](LatestFieldDecisionRow& r) { r.id = "d9"; },
      [](LatestFieldDecisionRow& r) { r.actor = "system"; },
      [](LatestFieldDecisionRow& r) { r.action = "clear"; },
      [](LatestFieldDecisionRow& r) { r.decision_kind = "manual"; },
      [](LatestFieldDecisionRow& r) { r.workflow_owner.reset(); },
      [](LatestFieldDecisionRow& r) { r.created_at = "2026-01-01T00:00:01Z"; },
      [](LatestFieldDecisionRow& r) { r.field_path = "TITLE"; },
  };
  for (std::size_t i = 0; i < edits.size(); ++i) {
    std::vector<LatestFieldDecisionRow> rows = fixture();
    edits[i](rows[1]);
    EXPECT_NE(auto_fill_decisions_id(rows), id) << "edit " << i;
  }
}

TEST(AutoFillDecisionsId, OnlyTheNewestDecisionOfAMergedFieldCounts) {
  // "condition" and "ebay_condition_id" are one field: after ordering, the
  // newer row alone enters the id, so the older one may change freely.
  std::vector<LatestFieldDecisionRow> rows = fixture();
  rows.push_back(row("condition", "1000", "2025-12-31T00:00:00Z", "d0"));
  const std::string id = auto_fill_decisions_id(order_latest_field_decisions(rows));
  EXPECT_EQ(id, auto_fill_decisions_id(fixture()));
  rows.back().value = "1500";
  EXPECT_EQ(auto_fill_decisions_id(order_latest_field_decisions(rows)), id);
  // Given unordered, the first row of the field is the one that counts.
  std::vector<LatestFieldDecisionRow> older_first = {rows.back(), rows[0], rows[1]};
  EXPECT_NE(auto_fill_decisions_id(older_first), id);
  // Rows with no field key are skipped.
  rows.push_back(row("   ", "x", "2027-01-01T00:00:00Z", "d5"));
  rows.push_back(row("item_specifics.", "x", "2027-01-01T00:00:00Z", "d6"));
  EXPECT_EQ(auto_fill_decisions_id(order_latest_field_decisions(rows)), id);
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
