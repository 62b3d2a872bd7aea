// Best Buy's product answers and a stored Best Buy summary.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/decode.hpp"
#include "sources/bestbuy/bestbuy_records.hpp"
#include "support/fuzz_support.hpp"

namespace bb = kerbonix::sources::bestbuy;

// Feeds each input to one of three Best Buy readers, which run_chosen_reader() picks from the
// table. The parse results are dropped, so a refused input is an ordinary outcome.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<void (*)(std::string_view), 3> kReaders{
      [](std::string_view text) {
        // Text that isn't a JSON object, or has no "products" member, never reaches the product
        // parser.
        auto page = kerbonix::records::parse_json_text(text);
        if (!page || !page->is_object()) return;
        const auto it = page->find("products");
        if (it != page->end()) (void)bb::parse_bestbuy_products(*it);
      },
      [](std::string_view text) {
        if (auto product = kerbonix::records::parse_json_text(text)) (void)bb::parse_bestbuy_api_product(*product);
      },
      [](std::string_view text) { (void)bb::parse_bestbuy_summary_json(text); },
  };
  kerbonix::fuzz::run_chosen_reader(data, size, kReaders);
  return 0;
}
