#pragma once
// Rows of record cases for the table-driven record tests: each row names a
// declared record, gives a JSON text, and says what decoding it gives, from the
// text and from the JSON value the text denotes. An accepted row gives the
// record's compact encoding; a refused one the decoder's message, which from
// text carries the reader's " at line L column C" and from a value none.

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::record_rows_detail {

struct Codec {
  std::function<Result<std::string>(const Json&)> from_value;
  std::function<Result<std::string>(std::string_view)> from_text;
};

template <class T>
Codec codec_of() {
  return Codec{
      [](const Json& value) -> Result<std::string> { return records::encode_text(TRY(records::decode<T>(value))); },
      [](std::string_view text) -> Result<std::string> {
        return records::encode_text(TRY(records::decode_text<T>(text)));
      }};
}

// A record the program only reads: an accepted row expects the text "decoded".
template <class T>
Codec decoded_only_of() {
  return Codec{[](const Json& value) -> Result<std::string> {
                 TRY(records::decode<T>(value));
                 return std::string("decoded");
               },
               [](std::string_view text) -> Result<std::string> {
                 TRY(records::decode_text<T>(text));
                 return std::string("decoded");
               }};
}

using Codecs = std::map<std::string_view, Codec, std::less<>>;

enum class Via {
  both,        // the text and the value it denotes decode alike
  text_only,   // what only a text shows (a key given twice, a position)
  value_only,  // what only a value shows (a key and its alias)
};

struct Row {
  std::string_view record;
  std::string input;
  bool ok;
  // Accepted: the compact encoding. Refused: the message; for a text-only row
  // the whole message with its position, else the message without one.
  std::string expect;
  Via via = Via::both;
  // Accepted rows of large records: the encoding holds `expect` (members
  // named by the row) rather than equalling it.
  bool contains = false;
};

// A JSON value that is not a record, as the decoder's message describes it:
// {"\"x\"", "string \"x\""}, {"7", "integer `7`"}, {"true", "boolean `true`"}.
struct NonRecordValue {
  std::string_view text;
  std::string_view described;
};

// Rows in which every declaration of `codecs` refuses each value with its own
// record name; `skip` names declarations that read such values as they are.
inline std::vector<Row> rows_naming_the_expected_record(const Codecs& codecs, std::span<const NonRecordValue> values,
                                                        const std::function<bool(std::string_view)>& skip = {}) {
  std::vector<Row> rows;
  for (const auto& entry : codecs) {
    const std::string_view name = entry.first;
    if (skip && skip(name)) continue;
    for (const NonRecordValue& value : values) {
      rows.push_back(Row{name, std::string(value.text), false,
                         "invalid type: " + std::string(value.described) + ", expected struct " + std::string(name)});
    }
  }
  return rows;
}

// One decoding's outcome against the row: `where` says which input it came from.
inline void check_outcome(const Row& row, const Result<std::string>& got, std::string_view where,
                          bool with_position) {
  if (row.ok) {
    if (!got) {
      ADD_FAILURE() << where << ": " << got.error().message;
    } else if (row.contains) {
      EXPECT_NE(got->find(row.expect), std::string::npos) << where << ": " << *got;
    } else {
      EXPECT_EQ(*got, row.expect) << where;
    }
    return;
  }
  if (got) {
    ADD_FAILURE() << where << " accepted: " << *got;
  } else if (with_position && row.via != Via::text_only) {
    const std::string prefix = row.expect + " at line ";
    EXPECT_EQ(got.error().message.substr(0, prefix.size()), prefix) << where;
  } else {
    EXPECT_EQ(got.error().message, row.expect) << where;
  }
}

inline void check_rows(const Codecs& codecs, std::span<const Row> rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.record) + " " + row.input);
    auto codec = codecs.find(row.record);
    ASSERT_NE(codec, codecs.end()) << "no codec for " << row.record;
    if (row.via != Via::text_only) {
      Json value;
      if (row.via == Via::value_only) {
        value = Json::parse(row.input);  // keeps the last of a repeated key, as the program's values do
      } else {
        auto parsed = records::parse_json_text(row.input);
        ASSERT_TRUE(parsed) << parsed.error().message;
        value = std::move(*parsed);
      }
      check_outcome(row, codec->second.from_value(value), "from value", false);
    }
    if (row.via != Via::value_only) check_outcome(row, codec->second.from_text(row.input), "from text", true);
  }
}

}  // namespace kerbonix::record_rows_detail
