// JSON text read as each record the program declares: the first byte picks
// the record (or, past the last one, the plain JSON value reader), the rest is
// the text. Whatever decodes is encoded again.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "records/decode.hpp"
#include "records/encode.hpp"
#include "record_headers.inc"
#include "support/fuzz_support.hpp"

namespace kerbonix::records::records_fuzz_detail {

template <class T>
void read_record(std::string_view text) {
  auto value = kerbonix::records::decode_text<T>(text);
  if (value) (void)kerbonix::records::encode_text(*value);
}

template <class T>
void decode_record(std::string_view text) {
  (void)kerbonix::records::decode_text<T>(text);
}

void read_json(std::string_view text) {
  auto value = kerbonix::records::parse_json_text(text);
  if (value) (void)kerbonix::records::json_text(*value);
}

constexpr void (*kReaders[])(std::string_view) = {
#include "record_readers.inc"
    &read_json,
};

}  // namespace kerbonix::records::records_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kerbonix::records::records_fuzz_detail;
  const std::string_view input = kerbonix::fuzz::as_text(data, size);
  // Two bytes pick the record: there are more than 256 of them.
  if (input.size() < 2) return 0;
  const std::size_t pick = (static_cast<unsigned char>(input[0]) << 8 | static_cast<unsigned char>(input[1]));
  kReaders[pick % std::size(kReaders)](input.substr(2));
  return 0;
}
