// eBay's REST answers as the program reads them: Browse searches and items,
// Taxonomy, Metadata, the account's identity, the category lists and the
// catalog's refinements.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/browse_items.hpp"
#include "ebay/api/category_records.hpp"
#include "ebay/api/metadata_condition_records.hpp"
#include "ebay/api/metadata_policy_records.hpp"
#include "ebay/api/taxonomy_records.hpp"
#include "ebay/categories/catalog_refinements.hpp"
#include "item_specifics/category_requirements.hpp"
#include "records/decode.hpp"
#include "support/fuzz_support.hpp"

namespace api = kerbonix::ebay::api;

// Drives one of thirteen eBay reply readers with the text after the input's first byte. Most hand
// that text straight to a parser, while the first two parse the JSON themselves and pass on a
// value. Results are dropped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The size must match the entries: a missing one would leave a null pointer for the selector to
  // call. Byte 14 gives 14 % 13 = 1, the item details reader.
  static constexpr std::array<void (*)(std::string_view), 13> kReaders{
      [](std::string_view text) {
        auto reply = kerbonix::records::parse_json_text(text);
        // Valid JSON may also be an array or a number, which has no members to look up.
        if (!reply || !reply->is_object()) return;
        // A missing member yields end(), which must be ruled out before the iterator is
        // dereferenced.
        const auto it = reply->find("itemSummaries");
        if (it != reply->end() && it->is_array()) (void)api::parse_browse_item_summaries(*it);
      },
      [](std::string_view text) {
        // There is no object check here, so any JSON that parses reaches the item parser; the
        // first argument stays fixed.
        if (auto item = kerbonix::records::parse_json_text(text)) (void)api::parse_browse_item_details("1", *item);
      },
      [](std::string_view text) { (void)api::parse_taxonomy_aspects_response(text); },
      [](std::string_view text) { (void)api::parse_taxonomy_expired_categories_response(text); },
      [](std::string_view text) { (void)api::parse_default_category_tree_id_response(text); },
      [](std::string_view text) { (void)api::parse_category_policy_response(text); },
      [](std::string_view text) { (void)api::parse_item_condition_policies_response(text); },
      [](std::string_view text) { (void)kerbonix::records::decode_text<api::EbayIdentityResponse>(text); },
      [](std::string_view text) { (void)api::parse_cloud_category_meta_response(text); },
      [](std::string_view text) { (void)api::parse_cloud_category_snapshot_response(text); },
      [](std::string_view text) { (void)api::parse_ebay_category_list_response(text); },
      [](std::string_view text) { (void)kerbonix::ebay::categories::parse_catalog_aspect_refinements_reply(text); },
      [](std::string_view text) { (void)kerbonix::item_specifics::parse_ebay_category_requirements_bytes(text); },
  };
  kerbonix::fuzz::run_chosen_reader(data, size, kReaders);
  return 0;
}
