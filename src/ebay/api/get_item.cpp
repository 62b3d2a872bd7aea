#include "ebay/api/get_item.hpp"

#include <string>

#include "common/uuid.hpp"
#include "ebay/api/trading_answers.hpp"
#include "ebay/api/trading_request.hpp"
#include "ebay/api/trading_xml.hpp"

namespace kerbonix::ebay::api {

Result<EbayItemSnapshot> fetch_ebay_item_snapshot(const services::HttpClientHandle& client,
                                                  const EbayProxyContext& context, std::string_view item_id,
                                                  std::int64_t site_id) {
  const std::string request = build_get_item_request(item_id, common::new_uuid_v4());
  const std::string reply = TRY(send_ebay_trading_request(client, context, kGetItemCallName, site_id, request));
  return parse_get_item_response(reply);
}

}  // namespace kerbonix::ebay::api
