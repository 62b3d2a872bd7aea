/*
 * Turns a listing title of more than 80 characters into at most three shorter ones by sending a
 * text-only prompt to the KerboAI analysis. suggest_short_titles collapses the title's whitespace,
 * and that collapsed form then feeds the length check, the prompt, the request key and the
 * comparison with the options that come back. The answer's title, description and item specifics
 * run through one TitleOptions, so the limit and the duplicate check span all three fields.
 * Nothing from the answer is taken on trust: lines are cleaned, measured and compared before they
 * count as options.
 */
#include "analysis/short_titles.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "common/hashing.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "kerboai/analysis_request.hpp"
#include "kerboai/prompt.hpp"
#include "kerboai/transport.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::analysis {

namespace {

// Here chars is a set, not a prefix: "-*" removes a run of both marks in whatever order. Text made
// of nothing else gives an empty view.
std::string_view strip_leading(std::string_view text, std::string_view chars) {
  const auto start = text.find_first_not_of(chars);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Removes the whole run of c at either end without pairing them, so an unmatched quote goes too.
// The early return matters because text made only of c has no first or last character to measure
// between.
std::string_view strip_both(std::string_view text, char c) {
  const auto start = text.find_first_not_of(c);
  if (start == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(c);
  return text.substr(start, end - start + 1);
}

// std::from_chars takes no plus sign, so one is removed first. The end check refuses text with
// something after the digits, such as "2a", and a number too big for 64 bits fails through ec.
bool is_unsigned_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Expects lower-case, trimmed text. A bare "option" passes as well as "option 2", and a plain
// number covers lists such as "1." or "2)".
bool is_option_label(std::string_view label) {
  return label == "title" || (label.size() > 5 && label.starts_with("option")) || is_unsigned_number(label);
}

// "Option 2: Short title" -> "Short title"; text with another label stays whole.
std::string_view strip_option_label(std::string_view candidate) {
  // The first separator in this order that occurs anywhere in the text decides alone. "1) Red mug"
  // has no colon, so ')' gives the label "1" and "Red mug" is left. "Mug: 2. edition" is judged at
  // the colon, where "mug" is no label, so it stays whole and the '.' is not tried.
  for (char separator : {':', ')', '.'}) {
    const auto at = candidate.find(separator);
    if (at == std::string_view::npos) continue;
    const std::string label = ascii_lower(trim_unicode_whitespace(candidate.substr(0, at)));
    if (is_option_label(label)) return trim_unicode_whitespace(candidate.substr(at + 1));
    return candidate;
  }
  return candidate;
}

std::optional<std::string> category_of_listing(const db::Row& row) {
  // Only context for the prompt: a column that can't be read just adds nothing.
  kerboai::PromptListing listing;
  listing.category_id = row.opt_text("category_id");
  listing.category_name = row.opt_text("category_name");
  listing.category_path = row.opt_text("category_path");
  return kerboai::current_category_text(listing);
}

}  // namespace

// The key depends on nothing but the listing part and the title, so asking again for the same pair
// repeats the key. Sixteen hex digits are the first 8 bytes of the digest.
std::string short_title_request_key(std::string_view listing_part, std::string_view collapsed_title) {
  const auto digest = common::sha256_digest(collapsed_title);
  const std::string hex = common::lower_hex(digest);
  return "short-title:" + std::string(listing_part) + ":" + hex.substr(0, 16);
}

std::string build_short_title_prompt(std::string_view collapsed_title, const std::optional<std::string>& category) {
  std::string prompt =
      "Create shorter eBay listing title options.\n"
      "Return exactly three options.\n"
      "Keep the most useful search words from the original title. Do not add facts that are not in the original "
      "title or listing context.\n"
      "\nOriginal title:\n";
  prompt += collapsed_title;
  prompt += '\n';
  // Without a category the heading is left out too, so the prompt has no empty section.
  if (category) {
    prompt += "\nCurrent category:\n";
    prompt += *category;
    prompt += '\n';
  }
  return prompt;
}

// The schema offers three string slots, the title, the description and option_3, one for each
// option the prompt asks for. They sit in the three fields that collect_title_options reads back,
// so a change here has to be matched there.
Json build_short_title_payload(std::string_view prompt) {
  Json schema = Json::object();
  schema["title"] = "string";
  schema["description"] = "string";
  schema["item_specifics"] = Json{{"option_3", "string"}};
  Json payload = Json::object();
  payload["template"] = Json{{"name", "short_title_suggestions"}, {"ai_prompt", prompt}, {"ai_schema", schema}};
  // Both image lists are present but empty, as the prompt holds all there is to analyze.
  payload["image_paths"] = Json::array();
  payload["images"] = Json::array();
  payload["options"] = Json{{"language", "en"}};
  return payload;
}

// Works through the text line by line and stops once the shared limit is reached, counting options
// from earlier calls. A refused line takes up no place, so later lines can still fill it.
void add_title_options(TitleOptions& options, std::string_view given_title, std::string_view text) {
  const std::string given_key = ascii_lower(given_title);
  std::size_t start = 0;
  // The bound is <= because start becomes size + 1 after the last line. For "a\nb" the lines start
  // at 0 and 2, and start is then 4, which ends the loop. A newline at the end yields one more
  // empty line, which is dropped below.
  while (options.options.size() < kShortTitleMaxOptions && start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;

    // The order follows how the wrappings nest: list mark outside, then quotes, then label. From -
    // "Option 2: Red mug" the steps leave "Option 2: Red mug" in quotes, then without them, then
    // Red mug. Trimming between steps is needed because a space would hide the next mark from the
    // strip functions.
    std::string_view candidate = trim_unicode_whitespace(line);
    candidate = trim_unicode_whitespace(strip_leading(candidate, "-*"));
    candidate = trim_unicode_whitespace(strip_both(strip_both(candidate, '"'), '\''));
    candidate = strip_option_label(candidate);

    std::string option = records::collapse_whitespace(candidate);
    // Length is counted in code points, not bytes, so accented letters don't use up the limit
    // faster. Exactly 80 still passes.
    if (option.empty() || count_code_points(option) > kShortTitleMaxCharacters) continue;
    std::string key = ascii_lower(option);
    // Drops the given title itself and repeats, ignoring the case of ASCII letters. The insert
    // both tests and records the key, so it must come after the length check or refused lines
    // would be recorded too.
    if (key == given_key || !options.seen.insert(key).second) continue;
    options.options.push_back(std::move(option));
  }
}

// Walks nested values depth first. Numbers, booleans and nulls add nothing, and member names serve
// for ordering but are never options themselves.
void collect_title_options_from_json(TitleOptions& options, std::string_view given_title, const Json& value) {
  if (value.is_string()) {
    add_title_options(options, given_title, value.get_ref<const std::string&>());
  } else if (value.is_array()) {
    for (const auto& element : value) collect_title_options_from_json(options, given_title, element);
  } else if (value.is_object()) {
    // Members in byte order of their names, however the answer ordered them.
    std::vector<std::string> names;
    for (const auto& [name, member] : value.items()) names.push_back(name);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) collect_title_options_from_json(options, given_title, value.at(name));
  }
}

// The order of the fields sets the order of the options: when there are more than three, the
// title's lines win over the description's, and those over the item specifics.
std::vector<std::string> collect_title_options(const kerboai::AnalyzeResponse& analysis, std::string_view given_title) {
  TitleOptions options;
  if (!analysis.data) return {};
  const auto& data = *analysis.data;
  if (data.title) add_title_options(options, given_title, *data.title);
  if (data.description) add_title_options(options, given_title, *data.description);
  if (data.item_specifics) collect_title_options_from_json(options, given_title, *data.item_specifics);
  // The move has to be spelled out, since a member of a local variable is not moved from by itself
  // on return.
  return std::move(options.options);
}

// The answer's notes are kept for all statuses. When the analysis failed, its data is not looked
// at, even if it holds some.
kerboai::ShortTitleSuggestions short_title_suggestions_from_analysis(const kerboai::AnalyzeResponse& analysis,
                                                                     std::string_view given_title) {
  kerboai::ShortTitleSuggestions result;
  result.notes = analysis.notes.value_or(std::vector<std::string>{});
  if (!analysis.success) {
    result.status = "error";
    return result;
  }
  result.suggestions = collect_title_options(analysis, given_title);
  if (result.suggestions.empty()) {
    result.status = "invalid";
    result.notes.emplace_back(kNoShorterTitleNote);
  } else {
    result.status = "ok";
  }
  return result;
}

Result<kerboai::ShortTitleSuggestions> suggest_short_titles(db::Pool& pool, const ListingId& listing_id,
                                                            std::string_view title) {
  const std::string given_title = records::collapse_whitespace(title);
  if (given_title.empty()) return kerboai::ShortTitleSuggestions{"empty", {}, {std::string(kNoTitleProvidedNote)}};
  // Measured after collapsing, so extra spaces alone don't cause a request: 80 code points is
  // "not_needed", 81 goes on.
  if (count_code_points(given_title) <= kShortTitleMaxCharacters) {
    return kerboai::ShortTitleSuggestions{"not_needed", {}, {}};
  }

  const std::string& listing_text = listing_id.str();
  std::optional<std::string> category;
  // An empty id means a title without a stored listing. Then, as when no row is found, the prompt
  // simply goes out without a category.
  if (!listing_text.empty()) {
    auto row = TRY(db::pool_query_one(pool, "SELECT * FROM listings WHERE id = ?1", listing_text));
    if (row) category = category_of_listing(*row);
  }

  const Json payload = build_short_title_payload(build_short_title_prompt(given_title, category));
  // Access is loaded after the early answers, so empty and short titles get theirs even when
  // KerboAI is not connected.
  auto access = TRY(kerboai::load_kerboai_access(pool));
  if (!access) return fail(std::string(kerboai::kConnectUsageMessage));

  // Stands in for an empty id, so the request and its key still have a listing part:
  // "short-title:listing:" and the digits.
  const std::string listing_part = listing_text.empty() ? std::string("listing") : listing_text;
  kerboai::AnalysisExchange exchange;
  exchange.base_url = access->base_url;
  exchange.token = access->token;
  exchange.listing_id = listing_part;
  exchange.payload = payload;
  exchange.idempotency_key = short_title_request_key(listing_part, given_title);
  const kerboai::AnalyzeResponse analysis = TRY(kerboai::request_cloud_ai_analysis(exchange));
  return short_title_suggestions_from_analysis(analysis, given_title);
}

}  // namespace kerbonix::analysis
