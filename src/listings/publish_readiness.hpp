#pragma once
// What a listing still lacks before eBay can take it: the labels the seller
// sees, checked before any eBay call is spent on publishing or revising it.

#include <cstddef>
#include <string>
#include <vector>

#include "ebay/api/trading_records.hpp"
#include "listings/listing.hpp"

namespace kerbonix::listings {

// Every missing field, in the order of the checks, each label once; empty when
// nothing is missing. Only the number of the listing's photos matters. Never
// fails: shipping services JSON that does not read counts as no services.
std::vector<std::string> list_missing_publish_fields(const Listing& listing, std::size_t photo_count);

// None for no labels, else one "VALIDATION" error naming them all.
std::vector<ebay::api::EbayIssue> missing_fields_validation_issues(const std::vector<std::string>& labels);

}  // namespace kerbonix::listings
