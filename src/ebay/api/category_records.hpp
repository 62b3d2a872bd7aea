#pragma once
// eBay category records: the nodes of a site's category tree as the cloud's
// category cache serves them (and as the `ebay_categories` table keeps them,
// one column per key), the cloud's replies around them, the warning shown when
// a refresh failed, the per-category counts of a Browse search page, and the
// outcome of a stored category suggestion. Keys are
// snake_case, fields in declared order; that order is also the array form's.
// A field that is optional but not defaulted must still have its element in
// the array form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::ebay::api {

// Whether a category inference is the listing's stored suggestion
// (`committed`) or was overtaken by a newer run (`superseded`).
enum class EbayCategoryInferenceOutcome : std::uint8_t { committed, superseded };

struct EbayCategoryNode {
  std::string category_id;
  std::string name;
  std::optional<std::string> parent_id;  // absent for a top-level category
  bool leaf = false;
  std::string path;  // the cloud's, never parsed
  std::int64_t level = 0;

  friend bool operator==(const EbayCategoryNode&, const EbayCategoryNode&) = default;
};

// The listings of one category among a page of Browse search results: the
// name and path as first found there, and how many items sat in it.
struct CategoryBrowseCount {
  std::optional<std::string> name;
  std::optional<std::string> path;
  std::uint64_t count = 0;

  friend bool operator==(const CategoryBrowseCount&, const CategoryBrowseCount&) = default;
};

// The categories offered may be out of date: a refresh failed.
struct EbayCategoryRefreshWarning {
  std::string message;
  std::optional<std::string> saved_at;
  std::optional<std::string> failed_at;

  friend bool operator==(const EbayCategoryRefreshWarning&, const EbayCategoryRefreshWarning&) = default;
};

// The cloud's description of its snapshot of one site's tree; every member is
// defaulted, so `{}` and `[]` read. Only read.
struct CloudCategoryMetaResponse {
  bool available = false;
  std::int64_t node_count = 0;
  std::optional<std::int64_t> total;  // stands in when `node_count` is below 1
  std::optional<std::string> category_tree_id;
  std::optional<std::string> category_tree_version;
  std::optional<std::string> checked_at;
  std::optional<std::string> refreshed_at;
  std::optional<std::string> updated_at;
  std::optional<EbayCategoryRefreshWarning> warning;
};

// One page of the cloud's snapshot. Only read.
struct CloudCategorySnapshotResponse {
  std::vector<EbayCategoryNode> categories;
  std::int64_t total = 0;  // nodes in the whole snapshot
  std::optional<std::string> category_tree_id;
  std::optional<std::string> category_tree_version;
  std::optional<EbayCategoryRefreshWarning> warning;
};

// The cloud's search and children replies, and the category commands' answer.
struct EbayCategoryListResponse {
  std::vector<EbayCategoryNode> categories;
  std::optional<EbayCategoryRefreshWarning> warning;

  friend bool operator==(const EbayCategoryListResponse&, const EbayCategoryListResponse&) = default;
};

// Whole reply bodies: exactly one JSON value, only white space after it.
Result<CloudCategoryMetaResponse> parse_cloud_category_meta_response(std::string_view body);
Result<CloudCategorySnapshotResponse> parse_cloud_category_snapshot_response(std::string_view body);
Result<EbayCategoryListResponse> parse_ebay_category_list_response(std::string_view body);

// Compact JSON, every key in declared order, absent members as null.
std::string serialize_ebay_category_node(const EbayCategoryNode& node);
std::string encode_ebay_category_list_response_json(const EbayCategoryListResponse& response);

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kEnumTexts<kerbonix::ebay::api::EbayCategoryInferenceOutcome> =
    records::enum_texts<ebay::api::EbayCategoryInferenceOutcome>("committed", "superseded");

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayCategoryNode> =
    records::fields("EbayCategoryNode", records::field("category_id", &ebay::api::EbayCategoryNode::category_id),
                    records::field("name", &ebay::api::EbayCategoryNode::name),
                    records::field("parent_id", &ebay::api::EbayCategoryNode::parent_id),
                    records::field("leaf", &ebay::api::EbayCategoryNode::leaf),
                    records::field("path", &ebay::api::EbayCategoryNode::path),
                    records::field("level", &ebay::api::EbayCategoryNode::level));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayCategoryRefreshWarning> =
    records::fields("EbayCategoryRefreshWarning",
                    records::field("message", &ebay::api::EbayCategoryRefreshWarning::message),
                    records::field("saved_at", &ebay::api::EbayCategoryRefreshWarning::saved_at),
                    records::field("failed_at", &ebay::api::EbayCategoryRefreshWarning::failed_at));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::CloudCategoryMetaResponse> = records::fields(
    "CloudCategoryMetaResponse",
    records::field("available", &ebay::api::CloudCategoryMetaResponse::available, records::default_value),
    records::field("node_count", &ebay::api::CloudCategoryMetaResponse::node_count, records::default_value),
    records::field("total", &ebay::api::CloudCategoryMetaResponse::total, records::default_value),
    records::field("category_tree_id", &ebay::api::CloudCategoryMetaResponse::category_tree_id,
                   records::default_value),
    records::field("category_tree_version", &ebay::api::CloudCategoryMetaResponse::category_tree_version,
                   records::default_value),
    records::field("checked_at", &ebay::api::CloudCategoryMetaResponse::checked_at, records::default_value),
    records::field("refreshed_at", &ebay::api::CloudCategoryMetaResponse::refreshed_at, records::default_value),
    records::field("updated_at", &ebay::api::CloudCategoryMetaResponse::updated_at, records::default_value),
    records::field("warning", &ebay::api::CloudCategoryMetaResponse::warning, records::default_value));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::CloudCategorySnapshotResponse> =
    records::fields(
        "CloudCategorySnapshotResponse",
        records::field("categories", &ebay::api::CloudCategorySnapshotResponse::categories),
        records::field("total", &ebay::api::CloudCategorySnapshotResponse::total),
        records::field("category_tree_id", &ebay::api::CloudCategorySnapshotResponse::category_tree_id,
                       records::default_value),
        records::field("category_tree_version", &ebay::api::CloudCategorySnapshotResponse::category_tree_version,
                       records::default_value),
        records::field("warning", &ebay::api::CloudCategorySnapshotResponse::warning, records::default_value));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayCategoryListResponse> =
    records::fields("EbayCategoryListResponse",
                    records::field("categories", &ebay::api::EbayCategoryListResponse::categories),
                    records::field("warning", &ebay::api::EbayCategoryListResponse::warning));
