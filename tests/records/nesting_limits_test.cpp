// Each reader of JSON text holds its own nesting limit, through the one
// records reader: 128 open arrays and objects for the records reader and the
// command input, 127 for the stored panel confidence, the Wikimedia answers and
// the diagnostic batches and payloads. A text one level deeper is refused with
// the reader's recursion message; a text at the limit is read.

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/invoke_args.hpp"
#include "diagnostic_log/event_record.hpp"
#include "diagnostic_log/payload.hpp"
#include "records/decode.hpp"
#include "sources/pipeline/resolver_panel_result.hpp"
#include "sources/wikidata/wikidata_records.hpp"
#include "sources/wikipedia/wikipedia_records.hpp"

namespace kerbonix::nesting_limits_test_detail {

// `depth` arrays and objects open at once: `open` once, then arrays inside
// the member `key`.
std::string nested(int depth, std::string_view open, std::string_view close) {
  std::string text(open);
  for (int i = 1; i < depth; ++i) text += "[";
  for (int i = 1; i < depth; ++i) text += "]";
  text += close;
  return text;
}

// Read: the text's refusal, or empty when it was read (or refused for
// anything but its depth).
using Reader = std::function<std::string(std::string_view)>;

template <class R>
std::string message_of(const R& result) {
  return result ? std::string() : result.error().message;
}

struct Case {
  std::string_view reader;
  int limit;
  std::string_view refusal;  // what the reader says of a text too deep
  Reader read;
  std::string_view open;   // the outermost value up to where the arrays go
  std::string_view close;
};

}  // namespace kerbonix::nesting_limits_test_detail

namespace kerbonix {
namespace {

using namespace nesting_limits_test_detail;

TEST(NestingLimits, EachReaderRefusesOneLevelBeyondItsOwnLimit) {
  const Case cases[] = {
      {"records reader", records::kMaxNesting, "recursion limit exceeded",
       [](std::string_view t) { return message_of(records::parse_json_text(t)); }, "{\"x\":", "}"},
      {"command input", records::kMaxNesting, "more than 128 levels deep",
       [](std::string_view t) { return message_of(app::parse_invoke_args(t)); }, "{\"x\":", "}"},
      {"stored panel confidence", records::kMaxNestingStrict, "recursion limit exceeded",
       [](std::string_view t) { return message_of(sources::pipeline::parse_resolver_panel_confidence_json(t)); },
       "{\"extra\":", "}"},
      {"Wikipedia search answer", records::kMaxNestingStrict, "recursion limit exceeded",
       [](std::string_view t) { return message_of(sources::wikipedia::parse_wikipedia_search_response_raw(t)); },
       "{\"extra\":", "}"},
      {"Wikidata search answer", records::kMaxNestingStrict, "recursion limit exceeded",
       [](std::string_view t) { return message_of(sources::wikidata::read_wikidata_search_response_raw(t)); },
       "{\"extra\":", "}"},
      {"diagnostic batch", records::kMaxNestingStrict, "recursion limit exceeded",
       [](std::string_view t) { return message_of(diagnostic_log::deserialize_diagnostic_log_entry_list(t)); },
       "[{\"payload\":", "}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reader));
    // The open/close pair holds one level for the object, one more for a batch's array.
    const int outer = c.open.front() == '[' ? 2 : 1;
    const std::string at_limit = nested(c.limit - outer + 1, c.open, c.close);
    const std::string beyond = nested(c.limit - outer + 2, c.open, c.close);
    EXPECT_EQ(c.read(at_limit).find(c.refusal), std::string::npos) << c.read(at_limit);
    EXPECT_NE(c.read(beyond).find(c.refusal), std::string::npos) << c.read(beyond);
  }
}

TEST(NestingLimits, AStoredPayloadDeeperThanItsLimitReadsAsNoPayload) {
  auto payload = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(diagnostic_log::parse_diagnostic_payload(payload(diagnostic_log::kMaxPayloadNesting)));
  EXPECT_FALSE(diagnostic_log::parse_diagnostic_payload(payload(diagnostic_log::kMaxPayloadNesting + 1)));
  // The same reader as every record: one value, white space only after it, the
  // last of a repeated key.
  EXPECT_FALSE(diagnostic_log::parse_diagnostic_payload("{} {}"));
  auto repeated = diagnostic_log::parse_diagnostic_payload(R"({"a":1,"a":2})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->dump(), R"({"a":2})");
}

}  // namespace
}  // namespace kerbonix
