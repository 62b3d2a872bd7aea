// Wikipedia's search, summary, sections and section text answers, and the
// stored Wikipedia summary and sections.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sources/wikipedia/wikipedia_records.hpp"
#include "sources/wikipedia/wikipedia_search.hpp"
#include "support/fuzz_support.hpp"

namespace wp = kerbonix::sources::wikipedia;

// The target keeps no result and checks none: it runs a parser on arbitrary bytes, and only a
// crash, a sanitizer report or an escaping exception makes an input a find.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The count must equal the number of lambdas: with 7 entries it would not compile, while with 5
  // the last slot would be a null function pointer.
  static constexpr std::array<void (*)(std::string_view), 6> kReaders{
      [](std::string_view text) { (void)wp::parse_wikipedia_search_response(text); },
      [](std::string_view text) { (void)wp::parse_wikipedia_summary_response(text); },
      [](std::string_view text) { (void)wp::parse_wikipedia_sections_response(text); },
      [](std::string_view text) { (void)wp::parse_wikipedia_section_text_response(text); },
      [](std::string_view text) { (void)wp::parse_wikipedia_sections_json(text); },
      [](std::string_view text) { (void)wp::parse_wikipedia_summary_json(text); },
  };
  kerbonix::fuzz::run_chosen_reader(data, size, kReaders);
  return 0;
}
