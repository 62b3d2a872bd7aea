// Wikidata's search and entity answers, and a stored Wikidata summary.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sources/wikidata/wikidata_entity.hpp"
#include "sources/wikidata/wikidata_records.hpp"
#include "support/fuzz_support.hpp"

namespace wd = kerbonix::sources::wikidata;

// Parsed values are dropped, so an input counts as a find only when a reader crashes, trips a
// sanitizer or lets an exception out; libFuzzer expects 0 after a normal run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A fourth reader needs the count raised with it.
  static constexpr std::array<void (*)(std::string_view), 3> kReaders{
      [](std::string_view text) { (void)wd::parse_wikidata_search_response(text); },
      [](std::string_view text) { (void)wd::parse_wikidata_entity_response_json(text); },
      [](std::string_view text) { (void)wd::parse_wikidata_summary_json(text); },
  };
  kerbonix::fuzz::run_chosen_reader(data, size, kReaders);
  return 0;
}
