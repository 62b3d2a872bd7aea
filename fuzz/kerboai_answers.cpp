// KerboAI's answers: an analysis, the upload cache check, the upload
// verification, the signed upload URLs, and an error body turned into the
// message the user sees.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kerboai/analysis_records.hpp"
#include "kerboai/error_messages.hpp"
#include "support/fuzz_support.hpp"

namespace ai = kerbonix::kerboai;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<void (*)(std::string_view), 5> kReaders{
      [](std::string_view text) {
        if (auto answer = ai::parse_analyze_response_text(text)) (void)ai::analyze_response_to_json_value(*answer);
      },
      [](std::string_view text) { (void)ai::parse_cloud_kerboai_cache_check_response_text(text); },
      [](std::string_view text) { (void)ai::parse_verify_uploads_response_text(text); },
      [](std::string_view text) { (void)ai::parse_cloud_sign_response_text(text); },
      [](std::string_view text) {
        for (long status : {400L, 402L, 429L, 500L}) (void)ai::describe_ai_error_response(status, text);
      },
  };
  kerbonix::fuzz::run_chosen_reader(data, size, kReaders);
  return 0;
}
