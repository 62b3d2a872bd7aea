// The Trading API's XML answers, each through the reader of its call.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ebay/api/trading_answers.hpp"
#include "ebay/api/trading_response_records.hpp"
#include "support/fuzz_support.hpp"

namespace api = kerbonix::ebay::api;

// Passes the XML after the input's first byte to one of fourteen Trading readers and ignores what
// it returns, so XML that a reader refuses still counts as a normal run. The reader table is
// constant and shared by all runs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Adding an entry also changes the divisor: byte 20 now gives 20 % 14 = 6,
  // parse_verify_add_item_response, but with 15 readers it would give 5, so saved inputs would
  // move to other readers.
  static constexpr std::array<void (*)(std::string_view), 14> kReaders{
      [](std::string_view xml) { (void)api::parse_add_item_response(xml); },
      [](std::string_view xml) { (void)api::parse_add_fixed_price_item_response(xml); },
      [](std::string_view xml) { (void)api::parse_revise_item_response(xml); },
      [](std::string_view xml) { (void)api::parse_revise_fixed_price_item_response(xml); },
      [](std::string_view xml) { (void)api::read_add_item_answer(xml); },
      [](std::string_view xml) { (void)api::read_add_items_answer(xml); },
      [](std::string_view xml) { (void)api::parse_verify_add_item_response(xml); },
      [](std::string_view xml) { (void)api::parse_verify_add_fixed_price_item_response(xml); },
      [](std::string_view xml) { (void)api::parse_end_item_response(xml); },
      [](std::string_view xml) { (void)api::parse_add_items_response(xml); },
      [](std::string_view xml) { (void)api::parse_get_item_response(xml); },
      [](std::string_view xml) { (void)api::parse_shipping_service_details_response(xml); },
      [](std::string_view xml) { (void)api::parse_shipping_package_details_response(xml); },
      [](std::string_view xml) { (void)api::parse_trading_get_user_response(xml); },
  };
  // An empty input still runs a reader: the first one, on empty text.
  kerbonix::fuzz::run_chosen_reader(data, size, kReaders);
  return 0;
}
