// The shared resolver rules: the shipped document, the decoding rules, the
// load-time checks and the two lookups every scorer relies on.

#include "resolution/scoring/rules.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/hashing.hpp"
#include "core/json.hpp"
#include "platform/assets.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/field_keys.hpp"
#include "support/source_dir.hpp"

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::HasSubstr;

// Pinned: stored score cohorts are keyed by this digest, so the shipped file
// must not change by a single byte unless scores are meant to start over.
constexpr std::string_view kShippedDigest = "6e11ff23d7055a39f452081c2a60e5adbbb498d55da5e4031537388c08e11c81";

// Parses the text afresh on each call, so a test may erase or overwrite members of its copy
// without touching what another test sees.
Json shipped_json() { return Json::parse(resolver_rules_document_text()); }

// Decodes a document written from a JSON value.
Result<ResolverPanelConfidenceRules> decode_json(const Json& doc) { return decode_resolver_rules_document(doc.dump(2)); }

// The shipped text with the first `from` replaced by `to`.
std::string replaced(std::string_view from, std::string_view to) {
  // Works on a copy of the raw text rather than on a parsed value, because parsing and dumping
  // would lose what some tests are about: a repeated member, or 18 written as 18.0.
  std::string text = resolver_rules_document_text();
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // When the pattern is absent the text comes back unchanged; the failed expectation above still
  // marks the test as failed, so a stale pattern cannot pass unnoticed.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// ---- the shipped document ----

TEST(ShippedResolverRules, BackendReadsTheSameBytesAsThePageAndTheCheckout) {
  // Binary mode keeps line endings as they are on disk; a text-mode read could translate them on
  // some platforms and spoil a byte-for-byte comparison.
  std::ifstream in(testing::source_dir() / "frontend" / "resolver_rules.json", std::ios::binary);
  const std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A stream that failed to open also yields an empty string, so this stops the test before a
  // missing file is compared as if it were content.
  ASSERT_FALSE(on_disk.empty());
  EXPECT_EQ(resolver_rules_document_text(), on_disk);
  // The page fetches the same file by its path.
  EXPECT_EQ(platform::asset_bytes(platform::find_asset("/resolver_rules.json")), on_disk);
}

// The digest fixes the exact bytes, while the layout checks after it say what kind of edit broke
// the form when the digest no longer matches.
TEST(ShippedResolverRules, KeepsItsWrittenFormAndPinnedDigest) {
  const std::string& text = resolver_rules_document_text();
  EXPECT_EQ(resolver_rules_digest(), kShippedDigest);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\t'), std::string::npos);
  // Two-space indentation, one member or element per line.
  std::size_t start = 0;
  // The walk relies on the text ending in a newline: each find then succeeds, and after the last
  // line start equals text.size(), which ends the loop.
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    const std::string_view line(text.data() + start, end - start);
    // For a blank line find_first_not_of gives npos, the largest size_t and therefore odd, so
    // blank lines fail the even-indent check as well.
    const auto indent = line.find_first_not_of(' ');
    EXPECT_EQ(indent % 2, 0U) << line;
    start = end + 1;
  }
  // The top-level members in their fixed order, the undecoded list sixth.
  std::vector<std::string> keys;
  // The document needs a name here because items() refers to the value it is called on; a
  // temporary would be gone before the loop body ran. The order check also needs Json to keep
  // members as written, since sorting by name would put "boosts" first.
  const Json doc = shipped_json();
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_THAT(keys, ::testing::ElementsAre("scoringVersion", "labels", "fieldGroups", "sourceFieldAliases",
                                           "sourceResultScoring", "selectionRequiredComparisonSources",
                                           "thresholds", "caps", "scoringPolicy", "boosts", "fieldWeights",
                                           "defaultSettings", "sourceScores", "identity", "messages"));
}

// Table sizes catch entries lost or added, and the single values show that members land in the
// right fields. The doubles can be compared exactly because the same decimal text gives the same
// double in the document and here.
TEST(ShippedResolverRules, DecodesToTheExpectedTables) {
  const auto& rules = load_resolver_rules();
  EXPECT_EQ(rules.scoring_version, 18U);
  EXPECT_EQ(rules.labels.backend_source_labels.size(), 12U);
  EXPECT_EQ(rules.labels.backend_source_labels.at("kerbo-ai"), "KerboAI");
  EXPECT_EQ(rules.labels.source_family_keys.size(), 10U);
  EXPECT_EQ(rules.labels.source_family_keys.at("wikidata"), "wikimedia");
  // A source without a family entry is legal. The pipeline's family test expects such a key to be
  // its own family.
  EXPECT_FALSE(rules.labels.source_family_keys.contains("discogs"));
  EXPECT_EQ(rules.field_groups.backend_provenance.identifier.size(), 15U);
  EXPECT_EQ(rules.field_groups.backend_provenance.high_priority_text.size(), 8U);
  EXPECT_EQ(rules.field_groups.backend_provenance.identity_mismatch_guard.size(), 4U);
  EXPECT_THAT(rules.source_field_aliases.at("discogs").at("release_title"),
              ::testing::ElementsAre("release_title", "album", "title"));
  EXPECT_EQ(rules.source_field_aliases.at("wikidata").size(), 10U);
  const auto& scoring = rules.source_result_scoring;
  EXPECT_EQ(scoring.aliases.size(), 11U);
  // The key must exist, since at() throws otherwise, but its alias list is empty. Canonical lookup
  // then has to return category_path itself.
  EXPECT_TRUE(scoring.aliases.at("category_path").empty());
  EXPECT_EQ(scoring.roles.identifier.size(), 20U);
  EXPECT_EQ(scoring.roles.identity_text.size(), 13U);
  EXPECT_EQ(scoring.roles.taxonomy.size(), 10U);
  EXPECT_EQ(scoring.roles.listing_state_excluded.size(), 22U);
  EXPECT_EQ(scoring.roles.metadata_only.size(), 6U);
  // Empty on purpose of the lookup: product_attribute is the role given to a key that no other
  // list claims, such as "color".
  EXPECT_TRUE(scoring.roles.product_attribute.empty());
  // The document carries this list twice, once as a role and once as the exclusions. An edit to
  // one copy has to be made to the other too.
  EXPECT_EQ(scoring.excluded_fields, scoring.roles.listing_state_excluded);
  EXPECT_EQ(scoring.item_specific_fill_denylist.size(), 10U);
  EXPECT_EQ(scoring.default_weights.identity_text, 2.5);
  EXPECT_EQ(scoring.default_weights.taxonomy, 1.25);
  EXPECT_EQ(rules.thresholds.title_mismatch_guard_max_overlap, 0.12);
  EXPECT_EQ(rules.caps.unverified_identifier_score, 35.0);
  EXPECT_EQ(rules.scoring_policy.guard_limits.format, 55.0);
  EXPECT_EQ(rules.boosts.identifier_conflict_score_multiplier, 0.1);
  EXPECT_EQ(rules.field_weights.settings_divisor, 10.0);
  // This setting is JSON kept inside a string, so decoding leaves it as text; whether it parses is
  // left to validate_resolver_rules.
  EXPECT_EQ(rules.default_settings.source_weights_json, R"({"global":{},"category_groups":{}})");
  EXPECT_THAT(rules.default_settings.structured_source_priority,
              ::testing::ElementsAre("bestbuy", "ebay", "wikidata", "discogs", "wikipedia", "kerboai"));
  EXPECT_EQ(rules.source_scores.backend_provenance.bestbuy.model, 92.0);
  EXPECT_EQ(rules.source_scores.backend_provenance.fallback, 50.0);
  EXPECT_EQ(rules.identity.profile_phrase_signals.size(), 147U);
  EXPECT_EQ(rules.identity.identity_signal_order.size(), 5U);
  EXPECT_EQ(rules.identity.format_signal_order.size(), 7U);
  EXPECT_EQ(rules.messages.unchecked_identifier_review, "This value hasn't been checked with other sources.");
}

// Both signals are optional, so a rule may carry one, two or none. A signal that is present has to
// appear in the matching order list, which is why each one is looked up there before anything is
// counted.
TEST(ShippedResolverRules, PhraseRulesCarryOnlyKnownSignalsAndNoRepeatedPhrase) {
  const auto& identity = load_resolver_rules().identity;
  std::vector<std::string> phrases;
  int without_signals = 0;
  for (const auto& rule : identity.profile_phrase_signals) {
    phrases.push_back(rule.phrase);
    if (rule.identity_signal) {
      EXPECT_THAT(identity.identity_signal_order, ::testing::Contains(*rule.identity_signal)) << rule.phrase;
    }
    if (rule.format_signal) {
      EXPECT_THAT(identity.format_signal_order, ::testing::Contains(*rule.format_signal)) << rule.phrase;
    }
    if (!rule.identity_signal && !rule.format_signal) {
      // Rules with neither signal still supply a label. The label check and the count of four
      // together expose a rule that loses its signals by accident, as well as a fifth such rule
      // being added.
      ++without_signals;
      EXPECT_EQ(rule.label, "card game");
    }
  }
  EXPECT_EQ(without_signals, 4);
  // Sorting brings equal phrases next to each other, so adjacent_find needs to compare neighbours
  // only; reaching the end means no phrase occurs twice.
  std::sort(phrases.begin(), phrases.end());
  EXPECT_EQ(std::adjacent_find(phrases.begin(), phrases.end()), phrases.end());
  const auto steam = std::find_if(identity.profile_phrase_signals.begin(), identity.profile_phrase_signals.end(),
                                  [](const auto& r) { return r.phrase == "steam key"; });
  ASSERT_NE(steam, identity.profile_phrase_signals.end());
  // Comparing the optional with a literal covers presence too, because an empty optional is
  // unequal to any text.
  EXPECT_EQ(steam->format_signal, "digital");
  EXPECT_FALSE(steam->identity_signal.has_value());
}

// ---- phrase order ----

TEST(ProfilePhraseOrder, LongerPhrasesComeFirstAndTiesKeepDocumentOrder) {
  // The order is a list of pointers to the loaded rules, not copies, so it must have as many
  // entries as the rules it ranks.
  const auto& order = profile_phrase_order();
  const auto& rules = load_resolver_rules().identity.profile_phrase_signals;
  ASSERT_EQ(order.size(), rules.size());
  // Turns a phrase into its index in the order. An absent phrase gets order.size(), which is past
  // every real index, so it cannot pass as the earlier side of a comparison.
  auto position = [&](std::string_view phrase) {
    return std::find_if(order.begin(), order.end(), [&](const auto* r) { return r->phrase == phrase; }) -
           order.begin();
  };
  // Four words, so it ranks above three-word phrases, and it is one letter longer than "trading
  // card game card". Further down, "video game console", "game console" and "console" have three,
  // two and one words and must come in that order.
  EXPECT_EQ(order.front()->phrase, "trading card game cards");
  EXPECT_LT(position("trading card game card"), position("card game card"));
  EXPECT_LT(position("video game console"), position("game console"));
  EXPECT_LT(position("game console"), position("console"));
  EXPECT_LT(position("video game console"), position("video game"));
  // "singer" and "author": one word of six letters each, document order kept.
  EXPECT_LT(position("singer"), position("author"));
  // The whole list: words and length never rise, and equal ranks keep the
  // document's order.
  for (std::size_t i = 1; i < order.size(); ++i) {
    // Ranks are compared on the normalized text, not on the phrase as written, so spacing or case
    // in the document cannot distort the word count or length.
    const auto a = records::normalize_match_text(order[i - 1]->phrase);
    const auto b = records::normalize_match_text(order[i]->phrase);
    // Counts spaces, which is one less than the number of words. The offset is the same on both
    // sides, so comparing spaces compares words: "game console" gives 1 and "console" gives 0.
    const auto words_a = std::count(a.begin(), a.end(), ' ');
    const auto words_b = std::count(b.begin(), b.end(), ' ');
    ASSERT_GE(words_a, words_b) << a << " / " << b;
    if (words_a == words_b) {
      // Length matters only between phrases with equally many words; a two-word phrase may well be
      // shorter than the one-word phrase placed after it.
      ASSERT_GE(a.size(), b.size()) << a << " / " << b;
      if (a.size() == b.size()) {
        // Both pointers refer to elements of the one loaded list, so a lower address means an
        // earlier place in the document. This would stop being a valid test of order if the
        // entries were copies.
        EXPECT_LT(order[i - 1], order[i]) << a << " / " << b;
      }
    }
  }
}

// If nothing in the process has asked for the rules before, these threads race for the first load.
// Comparing addresses rather than contents shows that they got the same record and not equal
// copies.
TEST(ResolverRulesLoading, ThreadsAskingAtOnceShareOneRecord) {
  // Sized before the threads start, so the vector never reallocates under them and each thread
  // writes a slot of its own without a lock.
  std::vector<const ResolverPanelConfidenceRules*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing i while the thread may not
    // have run yet; the vector is captured by reference so the result outlives the thread.
    threads.emplace_back([&seen, i] { seen[i] = &load_resolver_rules(); });
  }
  // Joining comes before reading: it makes the threads' writes visible here.
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, &load_resolver_rules());
}

// ---- decoding rules ----

TEST(ResolverRulesDecoding, EveryDeclaredMemberIsRequired) {
  // (parent pointer, member) pairs across every record of the document.
  const std::vector<std::pair<std::string, std::string>> members = {
      {"", "scoringVersion"},
      {"", "labels"},
      {"", "sourceFieldAliases"},
      {"", "identity"},
      {"", "messages"},
      {"/labels", "sourceFamilyKeys"},
      {"/fieldGroups", "backendProvenance"},
      {"/fieldGroups/backendProvenance", "identityMismatchGuard"},
      {"/sourceResultScoring", "itemSpecificFillDenylist"},
      {"/sourceResultScoring/roles", "productAttribute"},
      {"/sourceResultScoring/defaultWeights", "metadataOnly"},
      {"/thresholds", "listingTitlePartialOverlap"},
      {"/caps", "scoreCeiling"},
      {"/caps", "scoreFloor"},
      {"/scoringPolicy/componentWeights", "sourceFamily"},
      {"/scoringPolicy/guardLimits", "singleSource"},
      {"/boosts", "identifierConflictPenaltyMax"},
      {"/fieldWeights", "default"},
      {"/defaultSettings", "categoryGroupOverridesJson"},
      {"/sourceScores/backendProvenance", "fallback"},
      {"/sourceScores/backendProvenance/kerboai", "titleOrDescription"},
      {"/sourceScores/backendProvenance/wikidata", "fallback"},
      {"/identity", "profilePhraseSignals"},
      {"/identity/profilePhraseSignals/0", "label"},
      {"/identity/profilePhraseSignals/5", "phrase"},
      {"/messages", "uncheckedIdentifierReview"},
  };
  for (const auto& [parent, member] : members) {
    // Starts from a full document in each round, so the member under test is the only one missing
    // and the error cannot come from an earlier removal.
    Json doc = shipped_json();
    // An empty pointer means the whole document. The erase count of 1 proves the member was really
    // there; a misspelt name would otherwise leave the document intact and test nothing.
    ASSERT_EQ(doc[Json::json_pointer(parent)].erase(member), 1U) << parent << "/" << member;
    const auto decoded = decode_json(doc);
    ASSERT_FALSE(decoded) << parent << "/" << member;
    // The message gives just the member's name, not its path. Since "fallback" occurs under two
    // parents, the parent is printed to tell the cases apart.
    EXPECT_THAT(decoded.error().message, HasSubstr("missing field `" + member + "`")) << parent;
  }
}

// Signals are the exception to the required-member rule: rule 0 loses the member altogether, while
// rules 1 and 2 hold an explicit null, and both forms must decode to an empty optional.
TEST(ResolverRulesDecoding, AbsentOrNullSignalsMeanNone) {
  Json doc = shipped_json();
  auto& first = doc["identity"]["profilePhraseSignals"][0];
  first.erase("identitySignal");
  doc["identity"]["profilePhraseSignals"][1]["formatSignal"] = nullptr;
  doc["identity"]["profilePhraseSignals"][2]["identitySignal"] = nullptr;
  const auto decoded = decode_json(doc);
  // The streamed error is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(decoded) << decoded.error();
  const auto& rules = decoded->identity.profile_phrase_signals;
  EXPECT_FALSE(rules[0].identity_signal.has_value());
  EXPECT_EQ(rules[0].label, "list");
  EXPECT_FALSE(rules[1].format_signal.has_value());
  EXPECT_FALSE(rules[2].identity_signal.has_value());
}

// The version accepts unsigned 32-bit integers written as such: 4294967295 is the largest that
// fits and 4294967296 is one too many. 18.0 and 1e1 are whole in value but written as
// floating-point numbers, so they fail. The score fields are looser and take either form.
TEST(ResolverRulesDecoding, NumbersAndTheScoringVersion) {
  struct Case {
    std::string version;
    bool decodes;
  };
  const std::vector<Case> cases = {
      {"18", true}, {"4294967295", true}, {"18.0", false}, {"-1", false}, {"4294967296", false}, {"1e1", false},
      {"\"18\"", false}, {"null", false},
  };
  for (const auto& c : cases) {
    // The version is spliced in as text, which keeps the spelling under test and lets the quoted
    // and null cases share one path.
    const auto decoded = decode_resolver_rules_document(replaced("\"scoringVersion\": 18", "\"scoringVersion\": " + c.version));
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.version;
  }
  // A whole number and one written with a fraction are the same value.
  const auto with_fraction = decode_resolver_rules_document(
      replaced("\"strongComparisonSourceMinScore\": 70", "\"strongComparisonSourceMinScore\": 70.0"));
  ASSERT_TRUE(with_fraction) << with_fraction.error();
  EXPECT_EQ(with_fraction->thresholds.strong_comparison_source_min_score, 70.0);
}

// Records and maps treat a repeated key differently, and both cases must be built as text because
// a parsed Json object cannot hold the same key twice.
TEST(ResolverRulesDecoding, RepeatedMembersAndUnknownMembers) {
  // A record member given twice fails, inside a section and at the top.
  const auto twice_inside = decode_resolver_rules_document(
      replaced("\"thresholds\": {", "\"thresholds\": {\n    \"listingTitleStrongOverlap\": 0.5,"));
  ASSERT_FALSE(twice_inside);
  EXPECT_THAT(twice_inside.error().message, HasSubstr("duplicate field `listingTitleStrongOverlap`"));
  // The second "thresholds" is an empty object, which would also lack required members. The check
  // therefore asks only that the message name the top-level member.
  const auto twice_top = decode_resolver_rules_document(replaced("\"messages\": {", "\"thresholds\": {},\n  \"messages\": {"));
  ASSERT_FALSE(twice_top);
  EXPECT_THAT(twice_top.error().message, HasSubstr("`thresholds`"));

  // A key repeated inside a map keeps its later value.
  const auto map_twice =
      decode_resolver_rules_document(replaced("\"bestbuy\": \"Best Buy\",", "\"bestbuy\": \"Best Buy\",\n\"discogs\": \"Later\","));
  // The added entry sits right after "bestbuy", so it wins only as long as the regular "discogs"
  // label stands before that point in the document.
  ASSERT_TRUE(map_twice) << map_twice.error();
  EXPECT_EQ(map_twice->labels.backend_source_labels.at("discogs"), "Later");

  // Members the backend does not declare are skipped whatever they hold, and
  // dropping them changes nothing.
  Json doc = shipped_json();
  // The value is an array holding a null, so skipping has to pass over nested content of a type
  // that no member of this record uses.
  doc["caps"]["somethingNew"] = Json::array({1, nullptr});
  doc["fieldGroups"].erase("frontend");
  doc["labels"].erase("sourceFamilyLabels");
  doc.erase("selectionRequiredComparisonSources");
  const auto extra = decode_json(doc);
  ASSERT_TRUE(extra) << extra.error();
  EXPECT_EQ(extra->caps.score_ceiling, 100.0);
}

// Null is refused for a list and for a number: it stands neither for an empty list nor for zero.
// Only the optional phrase signals accept it.
TEST(ResolverRulesDecoding, WrongTypesAndTrailingText) {
  Json doc = shipped_json();
  doc["thresholds"] = Json::array();
  auto wrong_record = decode_json(doc);
  ASSERT_FALSE(wrong_record);
  // The message names the record type that was expected, so renaming that type in the decoder's
  // errors breaks this check.
  EXPECT_THAT(wrong_record.error().message, HasSubstr("struct ResolverRuleThresholds"));

  doc = shipped_json();
  doc["sourceResultScoring"]["excludedFields"] = nullptr;
  EXPECT_FALSE(decode_json(doc));
  doc = shipped_json();
  doc["caps"]["scoreFloor"] = nullptr;
  EXPECT_FALSE(decode_json(doc));
  doc = shipped_json();
  doc["labels"]["backendSourceLabels"]["ebay"] = 3;
  EXPECT_FALSE(decode_json(doc));

  // After the closing brace only white space may follow. A stray letter and a second complete JSON
  // value are both refused, so two joined documents do not pass as the first one.
  EXPECT_FALSE(decode_resolver_rules_document(resolver_rules_document_text() + "x"));
  EXPECT_FALSE(decode_resolver_rules_document(resolver_rules_document_text() + "{}"));
  EXPECT_TRUE(decode_resolver_rules_document(resolver_rules_document_text() + " \n\t "));
}

// Dumping without an indent removes the line breaks and indentation. The decoded values stay the
// same, but the digest is taken over the bytes, so even a harmless reformatting gives a new one.
TEST(ResolverRulesDecoding, WhiteSpaceAloneChangesOnlyTheDigest) {
  const std::string compact = shipped_json().dump();
  const auto decoded = decode_resolver_rules_document(compact);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->identity.profile_phrase_signals.size(), 147U);
  EXPECT_EQ(decoded->caps.type_mismatch_guard_score, load_resolver_rules().caps.type_mismatch_guard_score);
  EXPECT_NE(common::lower_hex(common::sha256_digest(compact)), resolver_rules_digest());
}

// ---- the load-time checks ----

TEST(ResolverRulesValidation, TheShippedDocumentPasses) {
  // Decoding and validation are separate steps: the first is about shape and types, the second
  // about values that make sense together. The record has to decode before it can be checked.
  const auto decoded = decode_resolver_rules_document(resolver_rules_document_text());
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(validate_resolver_rules(*decoded));
}

TEST(ResolverRulesValidation, EachCheckReportsItsMessage) {
  using Mutation = void (*)(ResolverPanelConfidenceRules&);
  // The mutation is a plain function pointer, so the lambdas below may not capture anything; what
  // a case needs has to be written inside its body.
  struct Case {
    const char* name;
    Mutation mutate;
    const char* message;  // empty: the check passes
  };
  // The settings need just one parsable JSON value, so "[]" and "0" pass while "{} {}" fails. The
  // ceiling must be above 0 and below 100, and the single-source limit above 0 and at most the
  // ceiling, here 99. NaN makes ordinary comparisons false, so a check has to be written to reject
  // it. The identifier limits must be exactly equal: the next double after 35 already fails. A
  // no-break space counts as blank in the copy.
  const std::vector<Case> cases = {
      {"version 0", [](auto& r) { r.scoring_version = 0; }, "must declare a scoring version"},
      {"no labels", [](auto& r) { r.labels.backend_source_labels.clear(); }, "must declare backend source labels"},
      {"no identifiers", [](auto& r) { r.field_groups.backend_provenance.identifier.clear(); },
       "must declare backend identifier fields"},
      {"no excluded", [](auto& r) { r.source_result_scoring.excluded_fields.clear(); },
       "must declare excluded source result fields"},
      {"no denylist", [](auto& r) { r.source_result_scoring.item_specific_fill_denylist.clear(); },
       "must declare the item-specific fill denylist"},
      {"no priority", [](auto& r) { r.default_settings.structured_source_priority.clear(); },
       "must declare default source priority"},
      {"source weights", [](auto& r) { r.default_settings.source_weights_json = "{"; },
       "must declare valid default source weights JSON"},
      {"field weights empty", [](auto& r) { r.default_settings.field_weights_json = ""; },
       "must declare valid default field weights JSON"},
      {"field weights list", [](auto& r) { r.default_settings.field_weights_json = "[]"; }, ""},
      {"field weights number", [](auto& r) { r.default_settings.field_weights_json = "0"; }, ""},
      {"field weights two values", [](auto& r) { r.default_settings.field_weights_json = "{} {}"; },
       "must declare valid default field weights JSON"},
      {"category overrides", [](auto& r) { r.default_settings.category_group_overrides_json = "nope"; },
       "must declare valid default category override JSON"},
      {"ceiling 100", [](auto& r) { r.scoring_policy.confidence_ceiling_percent = 100; },
       "must declare a visible confidence ceiling under 100"},
      {"ceiling 0", [](auto& r) { r.scoring_policy.confidence_ceiling_percent = 0; },
       "must declare a visible confidence ceiling under 100"},
      {"ceiling NaN", [](auto& r) { r.scoring_policy.confidence_ceiling_percent = std::nan(""); },
       "must declare a visible confidence ceiling under 100"},
      {"single equals ceiling", [](auto& r) { r.scoring_policy.single_source_max_percent = 99; }, ""},
      {"single above ceiling", [](auto& r) { r.scoring_policy.single_source_max_percent = 99.5; },
       "must declare a valid single-source limit"},
      {"single 0", [](auto& r) { r.scoring_policy.single_source_max_percent = 0; },
       "must declare a valid single-source limit"},
      {"single NaN", [](auto& r) { r.scoring_policy.single_source_max_percent = std::nan(""); },
       "must declare a valid single-source limit"},
      {"identifier limits apart", [](auto& r) { r.scoring_policy.guard_limits.identifier = 36; },
       "must keep unchecked identifier limits aligned"},
      {"identifier limits one ulp apart",
       [](auto& r) { r.caps.unverified_identifier_score = std::nextafter(35.0, 36.0); },
       "must keep unchecked identifier limits aligned"},
      {"blank copy", [](auto& r) { r.messages.unchecked_identifier_review = " \t\u00a0"; },
       "must declare unchecked identifier copy"},
  };
  const auto shipped = decode_resolver_rules_document(resolver_rules_document_text());
  ASSERT_TRUE(shipped);
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one mutation from leaking into the next, so a reported
    // message belongs to this case's change alone.
    auto rules = *shipped;
    c.mutate(rules);
    const auto checked = validate_resolver_rules(rules);
    if (std::string_view(c.message).empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.name;
      // The whole message is compared, with the shared prefix added here so that the table holds
      // just the part that differs.
      EXPECT_EQ(checked.error(), std::string("shared resolver confidence rules ") + c.message) << c.name;
    }
  }
}

// Three faults are planted in the reverse of the order in which they are checked. The denylist
// comes before the ceiling, and the ceiling before the copy, so only the denylist message may
// appear; moving a check changes which fault is reported.
TEST(ResolverRulesValidation, TheFirstFailedCheckWins) {
  // Takes a copy, since load_resolver_rules returns the record shared by the whole process.
  auto rules = load_resolver_rules();
  rules.messages.unchecked_identifier_review.clear();
  rules.scoring_policy.confidence_ceiling_percent = 120;
  rules.source_result_scoring.item_specific_fill_denylist.clear();
  const auto checked = validate_resolver_rules(rules);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "shared resolver confidence rules must declare the item-specific fill denylist");
}

// The two identifier limits are compared exactly, yet 35 and 35.0 decode to the same double, so a
// difference in spelling is no misalignment.
TEST(ResolverRulesValidation, AlignedIdentifierLimitsWrittenDifferentlyPass) {
  const auto decoded = decode_resolver_rules_document(replaced("\"unverifiedIdentifierScore\": 35", "\"unverifiedIdentifierScore\": 35.0"));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(validate_resolver_rules(*decoded));
}

// ---- lookups ----

TEST(ResolverRuleLookups, IdentifierFieldKeys) {
  // Keys are trimmed, including Unicode spaces, lower-cased, and have inner spaces turned into
  // underscores: "Model Number" matches as model_number. A tab or hyphen inside is not converted,
  // and a prefix such as "item_specifics." stays, so those keys miss. "catalog_number" is no
  // identifier here although its role below is identifier; the two lookups answer separately.
  const std::vector<std::pair<std::string, bool>> cases = {
      {" UPC ", true},       {"Model Number", true},         {"isbn_13", true},   {"upc-ean", false},
      {"item_specifics.upc", false}, {"Model\tNumber", false}, {"", false},         {"catalog_number", false},
      {"\u00a0gtin\u2003", true},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(is_identifier_field_key(key), expected) << key;
}

TEST(ResolverRuleLookups, SourceFieldRoles) {
  // Unlike the identifier lookup, this one sees through the "item_specifics." prefix, so Genre is
  // found as a taxonomy field. Keys that match no list, the empty key among them, fall back to
  // product_attribute.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"Condition", kRoleListingStateExcluded}, {"qid", kRoleMetadataOnly},
      {"catalog_number", kRoleIdentifier},      {"Catalog Number", kRoleIdentifier},
      {"short_description", kRoleIdentityText}, {"instance_of", kRoleTaxonomy},
      {"item_specifics.Genre", kRoleTaxonomy},  {"color", kRoleProductAttribute},
      {"", kRoleProductAttribute},
  };
  for (const auto& [key, role] : cases) EXPECT_EQ(classify_source_field_role(key), role) << key;
}

TEST(ResolverRuleLookups, NormalizedAndCanonicalFieldKeys) {
  // One known prefix is dropped, letters are lower-cased, and each run of other characters becomes
  // a single underscore, with none left at the ends. The two non-ASCII letters in the third key
  // form one run, giving "gr_e". Only one prefix goes: "item_specifics.item:Size" keeps "item" and
  // gives "item_size".
  const std::vector<std::pair<std::string, std::string>> normalized = {
      {"  Item Specifics: Brand Name  ", "brand_name"},
      {"item_specifics.Model No.", "model_no"},
      {"Gr\u00f6\u00dfe", "gr_e"},
      {"product_details:Color", "color"},
      {"item:Size", "size"},
      {"item_specifics.item:Size", "item_size"},
      {"__Weird  -- Key__", "weird_key"},
      {"", ""},
  };
  for (const auto& [key, expected] : normalized) EXPECT_EQ(normalize_field_key(key), expected) << key;

  // The key is normalized first and then looked up among the aliases: "EAN 13" becomes ean_13 and
  // then ean. A key without an alias keeps its normalized form, so "Colour" is not turned into
  // "color". A key that normalizes to nothing gives no value rather than an empty string.
  const std::vector<std::pair<std::string, std::optional<std::string>>> canonical = {
      {"Manufacturer", "brand"},   {"item_specifics.Label", "record_label"}, {"Product Name", "title"},
      {"model", "model_number"},   {"EAN 13", "ean"},                        {"Colour", "colour"},
      {"category_path", "category_path"}, {"  ", std::nullopt},
  };
  for (const auto& [key, expected] : canonical) EXPECT_EQ(canonical_source_field_key("ebay", key), expected) << key;
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
