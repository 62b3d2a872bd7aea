#pragma once
// The searches behind a listing's eBay results: at most four queries, from
// the text the user typed or else from what the listing knows (a barcode among
// its item specifics or Discogs fields, the Discogs artist and release title,
// its own title).

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json.hpp"
#include "ebay/api/ebay_results_records.hpp"

namespace kerbonix::ebay::api {

// The members of a Discogs summary's "fields" object, then those of its
// "applied" object not yet taken; an empty object for anything else.
Json read_summary_field_values(const std::optional<std::string>& summary_json);

// The summary's "suggested_title" text trimmed; none when blank or missing.
std::optional<std::string> read_summary_suggested_title(const std::optional<std::string>& summary_json);

// The queries being planned, with the keys that keep them distinct.
struct EbayResultQueryList {
  std::vector<EbayResultQuery> queries;
  std::unordered_set<std::string> keys;  // source|collapsed text lower-cased|gtin
};

// Appends a query whose text (white space collapsed, none when blank) and
// barcode make a key not seen before; `category_id` is the request category.
void push_ebay_result_query(EbayResultQueryList& list, std::string source, std::optional<std::string> text,
                            std::optional<std::string> gtin, const std::optional<std::string>& category_id);

struct EbayResultQueryInputs {
  std::optional<std::string> query;                 // typed by the user
  std::string item_specifics_json;                  // the listing's item specifics
  std::optional<std::string> discogs_summary_json;  // the listing's Discogs summary
  std::string listing_title;                        // trimmed
  std::optional<std::string> category_id;           // the request category, trimmed
};

// A typed query decides alone ("barcode" when it is a valid GTIN, else
// "manual"); otherwise "barcode", "discogs" and "title" in that order. At most
// four; empty when there is nothing to search for.
std::vector<EbayResultQuery> build_ebay_result_queries(const EbayResultQueryInputs& inputs);

}  // namespace kerbonix::ebay::api
