/*
 * Turns the bodies of three eBay Taxonomy replies into records: each function hands the whole text
 * to the shared decoder, steered by the header's field tables, and passes its success or failure
 * on unchanged.
 */
#include "ebay/api/taxonomy_records.hpp"

#include "records/decode.hpp"

namespace kerbonix::ebay::api {

Result<TaxonomyAspectsResponse> parse_taxonomy_aspects_response(std::string_view body) {
  return records::decode_text<TaxonomyAspectsResponse>(body);
}

Result<TaxonomyExpiredCategoriesResponse> parse_taxonomy_expired_categories_response(std::string_view body) {
  return records::decode_text<TaxonomyExpiredCategoriesResponse>(body);
}

Result<TaxonomyDefaultCategoryTreeIdResponse> parse_default_category_tree_id_response(std::string_view body) {
  return records::decode_text<TaxonomyDefaultCategoryTreeIdResponse>(body);
}

}  // namespace kerbonix::ebay::api
