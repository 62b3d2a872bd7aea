// The page's diagnostic event batch text, an entry's text, and a stored
// payload's text; whatever reads back is written out again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diagnostic_log/event_record.hpp"
#include "diagnostic_log/payload.hpp"
#include "support/fuzz_support.hpp"

namespace dl = kerbonix::diagnostic_log;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [index, text] = kerbonix::fuzz::choose(kerbonix::fuzz::as_text(data, size), 3);
  std::string out;
  switch (index) {
    case 0:
      if (auto batch = dl::deserialize_diagnostic_log_entry_list(text)) dl::serialize_diagnostic_log_entry_list(*batch, out);
      break;
    case 1:
      if (auto entry = dl::deserialize_diagnostic_log_entry(text)) dl::serialize_diagnostic_log_entry(*entry, out);
      break;
    default:
      if (auto payload = dl::parse_diagnostic_payload(text)) out = dl::diagnostic_payload_text(*payload);
      break;
  }
  return 0;
}
