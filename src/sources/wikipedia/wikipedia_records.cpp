/*
 * Converts between JSON and the Wikipedia records, for replies from the proxy as well as for
 * records the program stores itself. A search reply takes two steps: it is parsed into its raw
 * shape, then flattened by wikipedia_search_response_from_raw into the form that is encoded and
 * decoded elsewhere. Values that may arrive as text or number keep the form they came in and are
 * read as a number or text on demand. Everything parsed from text here uses the same strict
 * nesting limit.
 */
#include "sources/wikipedia/wikipedia_records.hpp"

#include <limits>

#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::records {

// Does not convert: "7" stays text and 7 becomes a number. On failure the output is left as it
// was.
Result<void> Decoder<sources::wikipedia::StringOrNumber>::decode(Node n, sources::wikipedia::StringOrNumber& out) {
  switch (n.kind()) {
    case Node::Kind::string:
      out.value = std::string(n.string());
      return {};
    case Node::Kind::negative_integer:
      out.value = n.negative_integer();
      return {};
    case Node::Kind::unsigned_integer:
      // Compared before the cast, while still unsigned: 9223372036854775807 is accepted, and
      // 9223372036854775808 falls through to the failure below.
      if (n.unsigned_integer() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out.value = static_cast<std::int64_t>(n.unsigned_integer());
        return {};
      }
      break;
    default:
      break;
  }
  return fail(detail::no_untagged_match(n, "StringOrNumber"));
}

}  // namespace kerbonix::records

namespace kerbonix::sources::wikipedia {

// Accepts one optional sign followed by digits and nothing else: "+12" gives 12, while " 12",
// "1.5" and "12a" give none. A value out of range gives none as well.
std::optional<std::int64_t> string_or_number_as_i64(const StringOrNumber& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value.value)) return *number;
  std::string_view text = std::get<std::string>(value.value);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Catches the empty text and a sign standing alone, which would otherwise read as 0.
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read as the negative magnitude so that the smallest value fits.
  std::int64_t parsed = 0;
  for (char c : text) {
    const int digit = c - '0';
    // Tests for overflow before it can happen. With -922337203685477580 read so far, a next digit
    // 8 gives the limit -922337203685477580 and passes, landing exactly on the minimum; a 9 gives
    // -922337203685477579 and is refused. The division rounds toward zero, which is what makes the
    // limit exact.
    if (parsed < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
    parsed = parsed * 10 - digit;
  }
  if (negative) return parsed;
  // 9223372036854775808 without a minus sign gets this far, but has no positive counterpart, and
  // negating it would overflow.
  if (parsed == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -parsed;
}

// Text comes back as received, so "+07" stays "+07" although it reads as the number 7.
std::string string_or_number_text(const StringOrNumber& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value.value)) return std::to_string(*number);
  return std::get<std::string>(value.value);
}

Result<WikipediaSearchResponseRaw> parse_wikipedia_search_response_raw(std::string_view body) {
  return records::decode_text<WikipediaSearchResponseRaw>(body, records::kMaxNestingStrict);
}

Result<WikipediaSummaryResponse> parse_wikipedia_summary_response(std::string_view body) {
  return records::decode_text<WikipediaSummaryResponse>(body, records::kMaxNestingStrict);
}

Result<WikipediaParseSectionsResponse> parse_wikipedia_sections_response(std::string_view body) {
  return records::decode_text<WikipediaParseSectionsResponse>(body, records::kMaxNestingStrict);
}

Result<WikipediaParseTextResponse> parse_wikipedia_section_text_response(std::string_view body) {
  return records::decode_text<WikipediaParseTextResponse>(body, records::kMaxNestingStrict);
}

// Blocks missing from the reply are no error: without a query block the result list is empty and
// the total keeps its default.
WikipediaSearchResponse wikipedia_search_response_from_raw(const WikipediaSearchResponseRaw& raw) {
  WikipediaSearchResponse response;
  if (raw.query) {
    response.results.reserve(raw.query->search.size());
    for (const WikipediaSearchResultRaw& hit : raw.query->search) {
      // The values are matched to the members by position, so this list must follow the member
      // order of WikipediaSearchResult.
      response.results.push_back(
          WikipediaSearchResult{hit.title, hit.pageid, hit.snippet, hit.wordcount, hit.timestamp});
    }
    if (raw.query->searchinfo) response.total_hits = raw.query->searchinfo->totalhits;
  }
  // Independent of the hits; a reply without this block leaves the next offset at its default.
  if (raw.continue_) response.next_offset = raw.continue_->sroffset;
  return response;
}

std::string encode_wikipedia_search_response(const WikipediaSearchResponse& response) {
  return records::encode_text(response);
}

Json serialize_wikipedia_search_response(const WikipediaSearchResponse& response) {
  return records::to_json_value(response);
}

Json serialize_wikipedia_search_result(const WikipediaSearchResult& result) { return records::to_json_value(result); }

// Reads the flattened form, not the proxy's raw reply. stored_wikipedia_search_page relies on this
// failing for a summary of another shape.
Result<WikipediaSearchResponse> decode_wikipedia_search_response(const Json& value) {
  return records::decode<WikipediaSearchResponse>(value);
}

Result<WikipediaSearchResult> decode_wikipedia_search_result(const Json& value) {
  return records::decode<WikipediaSearchResult>(value);
}

std::string encode_wikipedia_sections_json(const std::vector<WikipediaSection>& sections) {
  return records::encode_text(sections);
}

// Reads back the bare list written by encode_wikipedia_sections_json; the proxy's own reply goes
// through parse_wikipedia_sections_response.
Result<std::vector<WikipediaSection>> parse_wikipedia_sections_json(std::string_view text) {
  return records::decode_text<std::vector<WikipediaSection>>(text, records::kMaxNestingStrict);
}

// For a summary built and encoded here, with its status and field map; the proxy's page reply has
// a different shape and its own parser.
Result<WikipediaSummary> parse_wikipedia_summary_json(std::string_view text) {
  return records::decode_text<WikipediaSummary>(text, records::kMaxNestingStrict);
}

std::string encode_wikipedia_summary_json(const WikipediaSummary& summary) { return records::encode_text(summary); }

Json wikipedia_summary_to_json_value(const WikipediaSummary& summary) { return records::to_json_value(summary); }

// The input is already parsed JSON, so there is no nesting limit to pass.
Result<WikipediaSummary> decode_wikipedia_summary(const Json& value) {
  return records::decode<WikipediaSummary>(value);
}

}  // namespace kerbonix::sources::wikipedia
