// The one reader of command arguments that the command line and the bridge
// receive as text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "app/invoke_args.hpp"

namespace kerbonix::app {
namespace {

// Checks parse_invoke_args against a table in which each row gives the text and either the JSON it
// is read as or the exact message it is refused with. One loop takes every row, requires that no
// exception escapes, and compares the dumped value or the whole message. The helper here makes the
// depth cases by putting arrays inside one object: nested(2) is {"key":[[]]}, which is three
// levels deep.
std::string nested(std::size_t arrays) {
  return R"({"key":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

TEST(InvokeArgs, ReadsOneObjectAndRefusesEverythingElseWithAMessage) {
  // The text before the first array is 7 characters, so array n opens at column 7 + n. The object
  // is level 1, which makes array 128 level 129, at column 135.
  const std::string deep =
      "The arguments nest arrays and objects more than 128 levels deep (at line 1 column 135). Send them with at most "
      "128 levels of nesting.";
  // The column is that of the number's last digit: in {"x":1e400} the number runs from column 6 to
  // 10, and a minus sign moves the end to 11.
  const std::string huge =
      "The arguments hold a number too large to use (at line 1 column 10). Send numbers between -1.7e308 and 1.7e308.";
  const std::string after_14 =
      "The arguments have more text after the JSON object (at line 1 column 14). Send exactly one JSON object and "
      "nothing after it.";
  struct Case {
    std::string text;
    std::optional<std::string> read;  // the value as JSON text, or none when refused
    std::string error;
  };
  // Rows with a NUL append it to a std::string, because building one from a plain literal would
  // stop there. They show that text after a NUL is not silently dropped. Numbers too small become
  // 0.0, and 18446744073709551616, one past the largest unsigned 64-bit value, is read as a
  // floating-point number.
  const Case cases[] = {
      {"", "{}", ""},
      {" \r\n\t", "{}", ""},
      {R"({"listingId":"a1","photoIds":[1,2]})", R"({"listingId":"a1","photoIds":[1,2]})", ""},
      // The object counts as a level: 127 arrays inside it are the most there may be.
      {nested(127), nested(127), ""},
      {nested(128), std::nullopt, deep},
      {nested(100'000), std::nullopt, deep},
      {std::string(100'000, '['), std::nullopt,
       "The arguments nest arrays and objects more than 128 levels deep (at line 1 column 129). Send them with at "
       "most 128 levels of nesting."},
      {R"({"x":1e400})", std::nullopt, huge},
      {R"({"x":-1e400})", std::nullopt,
       "The arguments hold a number too large to use (at line 1 column 11). Send numbers between -1.7e308 and "
       "1.7e308."},
      {R"({"x":1e-400})", R"({"x":0.0})", ""},
      {R"({"x":18446744073709551616})", R"({"x":1.8446744073709552e+19})", ""},
      {std::string(R"({"query":"x"})") + '\0' + R"({"query":"y"})", std::nullopt, after_14},
      {std::string(R"({"query":"x"})") + '\0', std::nullopt, after_14},
      {std::string(R"({"query":"x)") + '\0' + R"("})", std::nullopt,
       "The arguments are not valid JSON: control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 12. Correct the text and send one JSON object."},
      {std::string(1, '\0'), std::nullopt,
       "The arguments are not valid JSON: expected value at line 1 column 1. Correct the text and send one JSON "
       "object."},
      {R"({"query":"x"} x)", std::nullopt,
       "The arguments have more text after the JSON object (at line 1 column 15). Send exactly one JSON object and "
       "nothing after it."},
      {R"({"listingId":)", std::nullopt,
       "The arguments are not valid JSON: EOF while parsing a value at line 1 column 13. Correct the text and send "
       "one JSON object."},
      {"{\n  \"a\": trux\n}", std::nullopt,
       "The arguments are not valid JSON: expected ident at line 2 column 11. Correct the text and send one JSON "
       "object."},
      {"[1,2]", std::nullopt, "The arguments must be a JSON object."},
      {"null", std::nullopt, "The arguments must be a JSON object."},
  };
  for (const auto& c : cases) {
    // The deepest rows are 100,000 characters or more, so the trace is cut to 200.
    SCOPED_TRACE(c.text.size() > 200 ? c.text.substr(0, 200) + "…" : c.text);
    Result<services::CommandArgs> args;
    EXPECT_NO_THROW(args = parse_invoke_args(c.text));
    if (c.read) {
      ASSERT_TRUE(args) << args.error();
      EXPECT_EQ(args->to_json().dump(), *c.read);
    } else {
      // Reached with a value only when a text was wrongly accepted; the value is then printed,
      // shortened.
      ASSERT_FALSE(args) << args->to_json().dump().substr(0, 200);
      EXPECT_EQ(args.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace kerbonix::app
