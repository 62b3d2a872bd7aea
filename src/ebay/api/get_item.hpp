#pragma once
// GetItem: what state one item is in on eBay now, asked through the cloud's
// Trading proxy and read into the item snapshot. The item refresh asks this
// way, and so does the publishing worker when eBay refuses a publish as a
// repeat of the UUID the listing's item went under.

#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "ebay/api/item_snapshot.hpp"
#include "ebay/api/proxy_context.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {

inline constexpr std::string_view kGetItemCallName = "GetItem";

// GetItem for `item_id` on eBay site `site_id`, under a new message id.
// Fails with the Trading request's messages (send_ebay_trading_request) and
// the answer reader's (parse_get_item_response): eBay's first error, an
// answer that could not be read, no item in it; and, as an answer that could
// not be read (unreadable_trading_answer), a document that is not eBay's
// GetItem answer (check_trading_answer_of: another root, no Ack).
Result<EbayItemSnapshot> fetch_ebay_item_snapshot(const services::HttpClientHandle& client,
                                                  const EbayProxyContext& context, std::string_view item_id,
                                                  std::int64_t site_id);

}  // namespace kerbonix::ebay::api
