#pragma once
// The overlay of a prepared Auto Fill projection: what adapts the shared core
// to one listing as it stands. Per-row patches (an item-specific name as the
// listing spells it, a value Auto Fill wrote that the rules now cap), the
// values Auto Fill picked earlier that a setting hides, and four variants, one
// per enable policy and custom-item-specifics permission, each naming the core
// rows the front end leaves out and the hidden values each row set shows. One
// pass over the core, no database, no lock.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auto_fill/model/policy.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "listings/listing.hpp"
#include "listings/template_record.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "auto_fill/inputs/field_paths.hpp"
#include "auto_fill/inputs/hidden_values.hpp"
#include "auto_fill/inputs/records.hpp"

namespace kerbonix::auto_fill::plan {

struct AutoFillPreparedCoreIndex;
// Stands in for the foundation key in the ids of "next_enable" variants, and of
// "current" ones when no key is given.
inline constexpr std::string_view kNextEnableFoundationComponent = "next-enable";

// Everything the overlay is built from.
struct PreparedOverlayInputs {
  const auto_fill::inputs::AutoFillPreparedProjectionCore* core = nullptr;  // never null
  const AutoFillPreparedCoreIndex* index = nullptr;                         // never null
  auto_fill::inputs::AutoFillHideFlags hide_flags;
  const auto_fill::model::AutoFillPolicy* policy = nullptr;  // never null
  const listings::Listing* listing = nullptr;         // never null
  const listings::Template* template_row = nullptr;   // never null
  std::span<const std::string> aspect_names;
  // The fields the user emptied by hand (the manual-clear check).
  const auto_fill::inputs::AutoFillUserBlocks* user_blocks = nullptr;  // never null
  // Newest first, one per field, as order_latest_field_decisions gives them.
  std::span<const auto_fill::inputs::LatestFieldDecisionRow> latest_decisions;
  std::string_view source_snapshot_hash;
  std::optional<std::string_view> foundation_key;
  std::string_view decisions_id;
};

struct PreparedOverlay {
  auto_fill::inputs::AutoFillProjectionOverlay overlay;
  // The "current" variant under the listing's custom-item-specifics setting.
  std::string current_overlay_variant_id;
};

// The overlay's hidden values by field path, then field id, byte for byte.
bool overlay_hidden_value_before(const auto_fill::inputs::AutoFillProjectionHiddenValue& a,
                                 const auto_fill::inputs::AutoFillProjectionHiddenValue& b);

PreparedOverlay build_auto_fill_prepared_overlay(const PreparedOverlayInputs& inputs);

// "<row set id>:<id>,<id>" per entry, entries joined with ";".
std::string format_row_set_hidden_ids(std::span<const auto_fill::inputs::AutoFillRowSetHiddenValues> entries);

// The ids, in overlay order, of every variant equal to the one with the given
// id (itself included); empty when no variant has that id.
std::vector<std::string> matching_overlay_variant_ids(
    std::span<const auto_fill::inputs::AutoFillProjectionOverlayVariant> variants,
    std::string_view overlay_variant_id);

}  // namespace kerbonix::auto_fill::plan
