/*
 * Converts category requirements and taxonomy tree identities between text and records through the
 * shared encoder and decoder, with a failed decode handed back as the result's error.
 */
#include "item_specifics/category_requirements.hpp"

#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::item_specifics {

Result<EbayCategoryRequirements> parse_ebay_category_requirements(std::string_view text) {
  return records::decode_text<EbayCategoryRequirements>(text);
}

Result<EbayCategoryRequirements> parse_ebay_category_requirements_bytes(std::string_view body) {
  return records::decode_text<EbayCategoryRequirements>(body);
}

// The index's requirements signature hashes this text, so a change in how the record is encoded
// changes the signature of unchanged requirements.
std::string serialize_ebay_category_requirements(const EbayCategoryRequirements& requirements) {
  return records::encode_text(requirements);
}

Result<TaxonomyCategoryTreeIdentity> parse_taxonomy_category_tree_identity(std::string_view text) {
  return records::decode_text<TaxonomyCategoryTreeIdentity>(text);
}

std::string serialize_taxonomy_category_tree_identity(const TaxonomyCategoryTreeIdentity& identity) {
  return records::encode_text(identity);
}

}  // namespace kerbonix::item_specifics
