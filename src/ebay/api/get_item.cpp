#include "ebay/api/get_item.hpp"

#include <string>

#include "common/uuid.hpp"
#include "ebay/api/trading_answers.hpp"
#include "ebay/api/trading_request.hpp"
#include "ebay/api/trading_response_records.hpp"
#include "ebay/api/trading_xml.hpp"

namespace kerbonix::ebay::api {

Result<EbayItemSnapshot> fetch_ebay_item_snapshot(const services::HttpClientHandle& client,
                                                  const EbayProxyContext& context, std::string_view item_id,
                                                  std::int64_t site_id) {
  const std::string request = build_get_item_request(item_id, common::new_uuid_v4());
  const std::string reply = TRY(send_ebay_trading_request(client, context, kGetItemCallName, site_id, request));
  EbayItemSnapshot snapshot = TRY(parse_get_item_response(reply));
  // The reader takes any document that holds an Item: another call's answer
  // could read as an item that ended.
  if (auto checked = check_trading_answer_of(reply, kGetItemCallName); !checked) {
    return fail(unreadable_trading_answer(checked.error().message));
  }
  return snapshot;
}

}  // namespace kerbonix::ebay::api
