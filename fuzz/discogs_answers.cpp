// Discogs' database search answers (as bytes and as text) and the cloud's
// Discogs connection status.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sources/discogs/discogs_connection.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "support/fuzz_support.hpp"

namespace dg = kerbonix::sources::discogs;

// Runs one of three Discogs answer parsers on the input, less its first byte, and discards the
// result. Byte 4 gives 4 % 3 = 1, the text form of the search parser.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Reordering the entries changes which parser a saved input reaches.
  static constexpr std::array<void (*)(std::string_view), 3> kReaders{
      [](std::string_view bytes) { (void)dg::parse_discogs_search_response_bytes(bytes); },
      [](std::string_view text) { (void)dg::parse_discogs_search_response_text(text); },
      [](std::string_view text) { (void)kerbonix::discogs::decode_discogs_oauth_status(text); },
  };
  kerbonix::fuzz::run_chosen_reader(data, size, kReaders);
  return 0;
}
