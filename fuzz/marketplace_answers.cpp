// The listing registry's answers (a registration or reconciliation) and a page
// of the status sync's changes feed, each listing then read as a snapshot.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "marketplace/registry_client.hpp"
#include "marketplace/registry_records.hpp"
#include "records/decode.hpp"
#include "support/fuzz_support.hpp"

namespace mp = kerbonix::marketplace;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<void (*)(std::string_view), 2> kReaders{
      [](std::string_view text) {
        auto envelope = kerbonix::records::decode_text<mp::MarketplaceListingEnvelope>(text);
        if (envelope && envelope->listing) (void)mp::item_snapshot_from_marketplace_payload(*envelope->listing);
      },
      [](std::string_view text) {
        auto page = kerbonix::records::decode_text<mp::MarketplaceChangesEnvelope>(text);
        if (!page) return;
        for (const auto& item : page->items) (void)mp::item_snapshot_from_marketplace_payload(item);
      },
  };
  kerbonix::fuzz::run_chosen_reader(data, size, kReaders);
  return 0;
}
