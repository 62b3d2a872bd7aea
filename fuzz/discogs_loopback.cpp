// The browser's return to the Discogs sign-in listener: its request target
// read as a URL and the callback's query read for a verifier or an error; the
// redirect address the listener is asked to bind.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/http_client.hpp"
#include "sources/discogs/discogs_oauth_listener.hpp"
#include "sources/discogs/discogs_sign_in.hpp"
#include "support/fuzz_support.hpp"

namespace dg = kerbonix::discogs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<void (*)(std::string_view), 3> kReaders{
      [](std::string_view target) {
        auto parts = kerbonix::services::parse_absolute_url("http://localhost" + std::string(target));
        if (parts) (void)dg::read_discogs_oauth_callback_query(parts->query);
      },
      [](std::string_view query) { (void)dg::read_discogs_oauth_callback_query(query); },
      [](std::string_view url) { (void)dg::validate_discogs_loopback_redirect(url); },
  };
  kerbonix::fuzz::run_chosen_reader(data, size, kReaders);
  return 0;
}
