// The Wikipedia summary as a source result: which summaries can be selected,
// the candidate, evidence and selections they give, the title keys a summary
// is recognised by, the history merge of an apply, the promotion by the latest
// claim, and the matching a clear does.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "records/encode.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/wikipedia/wikipedia_records.hpp"
#include "sources/wikipedia/wikipedia_snapshot.hpp"

namespace kerbonix::sources::wikipedia {
namespace wikipedia_snapshot_test_detail {

namespace sp = sources::pipeline;

// The starting point for most cases: a ready English summary with a title and an extract, which is
// selectable as it stands. The tests then change only the part they are about.
WikipediaSummary page(std::string title, std::optional<std::string> extract = "A page.") {
  WikipediaSummary summary;
  summary.status = "ready";
  summary.title = std::move(title);
  summary.extract = std::move(extract);
  summary.language = "en";
  return summary;
}

// Takes the summary by value and hands it back, so it can be wrapped around page in one expression
// without changing a summary that the caller still holds.
WikipediaSummary with_url(WikipediaSummary summary, std::string url) {
  summary.url = std::move(url);
  return summary;
}

std::vector<std::string> titles(const std::vector<WikipediaSummary>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.title.value_or("<none>"));
  return out;
}

// ---- selectability ----

TEST(WikipediaSummarySelectable, TheStatusTextAndFieldValuesDecide) {
  struct Case {
    const char* name;
    WikipediaSummary summary;
    std::string requested;
    bool selectable;
  };
  WikipediaSummary not_found = page("Pink Floyd");
  not_found.status = "not_found";
  WikipediaSummary matched = page("Pink Floyd");
  // The status is trimmed and compared without regard to case, so " Matched " counts as matched.
  matched.status = " Matched ";
  WikipediaSummary odd_word = page("Pink Floyd");
  // The status must be a known word as a whole. One that merely begins with "success" is not
  // accepted.
  odd_word.status = "success!";
  WikipediaSummary empty_reply;  // the proxy answered {}
  empty_reply.status = "ready";
  // The extract is present but blank. That is not the same as an absent extract: it still takes
  // the place of the description, so "A band" never becomes a field value.
  WikipediaSummary blank_extract_only_description = page("   ", "  ");
  blank_extract_only_description.description = "A band";
  WikipediaSummary described_by_fields = blank_extract_only_description;
  // With no usable title or text of its own, the summary depends on two things: a field that holds
  // a value and a requested title to be known by. The cases take away one at a time.
  described_by_fields.fields = WikipediaSummaryFields{{"genre", "Rock"}};
  WikipediaSummary blank_fields_only = blank_extract_only_description;
  // One entry has a blank value and the other a blank key. Either is enough to drop an entry, so
  // no field values remain.
  blank_fields_only.fields = WikipediaSummaryFields{{"genre", "  "}, {" ", "x"}};
  const Case cases[] = {
      {"ready with a title and extract", page("Pink Floyd"), "", true},
      {"not_found", not_found, "Pink Floyd", false},
      {"matched, spaced and capitalised", matched, "", true},
      {"a word nobody knows", odd_word, "", false},
      {"no title, extract or description", empty_reply, "Pink Floyd", false},
      // The blank extract hides the description, and a blank title gives no field.
      {"a description behind a blank extract", blank_extract_only_description, "Pink Floyd", false},
      {"the same with a field of its own", described_by_fields, "Pink Floyd", true},
      {"the same without a requested title", described_by_fields, "  ", false},
      {"only blank field entries", blank_fields_only, "Pink Floyd", false},
  };
  // The requested title alone never makes a summary selectable: the not_found page and the empty
  // reply are refused although "Pink Floyd" was asked for.
  for (const auto& c : cases) EXPECT_EQ(wikipedia_summary_is_selectable(c.summary, c.requested), c.selectable) << c.name;
}

TEST(WikipediaSummarySelectable, TheSummaryTextsReplaceTheFieldsOfTheSameKey) {
  WikipediaSummary summary = page("  Pink Floyd ", "  Rock band. ");
  summary.description = "English band";
  // Both "old" values must give way to the summary's own title and extract, while genre has no
  // counterpart there and passes through. The texts are trimmed on the way, so "  Rock band. "
  // becomes "Rock band.".
  summary.fields = WikipediaSummaryFields{{"title", "old"}, {"description", "old"}, {"genre", "Rock"}};
  EXPECT_EQ(wikipedia_entry_field_values(summary),
            (std::map<std::string, std::string>{{"description", "Rock band."}, {"genre", "Rock"}, {"title", "Pink Floyd"}}));
  // The description is used only once the extract is absent. While the extract was there, "English
  // band" did not appear anywhere in the values.
  summary.extract.reset();
  EXPECT_EQ(wikipedia_entry_field_values(summary).at("description"), "English band");
}

// ---- the snapshot ----

TEST(WikipediaResultSnapshot, ASummaryWithoutHistoryIsItsOwnCandidate) {
  // The title asked for differs from the page's title in case and blanks, so the expected JSON
  // shows where each of them is used. The query is the trimmed request, the metadata keeps the
  // request as it was typed, and the ids and the raw_ref use the page's own title.
  const WikipediaSummary summary = with_url(page("Pink Floyd", "English rock band."), "https://en.wikipedia.org/wiki/Pink_Floyd");
  const sp::SourceResultSnapshot snapshot =
      build_wikipedia_result_snapshot(summary, " pink floyd ", "en", "2026-01-01T00:00:00+00:00", sp::SourceSelectionUseOrigin::manual);

  const Json expected = Json::parse(R"({
    "status": "success",
    "notes": [],
    "request_context": {"request_id": null, "query": "pink floyd", "query_source": "wikipedia.title",
      "idempotency_key": null,
      "metadata": {"language": "en", "requested_title": " pink floyd ", "summary_url": "https://en.wikipedia.org/wiki/Pink_Floyd"}},
    "candidates": [{"id": "Pink Floyd", "label": "Pink Floyd", "description": null, "score": null,
      "reasons": ["Wikipedia summary match"]}],
    "evidence": [{"source_id": "wikipedia", "source_family": "wikimedia", "display_label": "Wikipedia",
      "result_id": "Pink Floyd", "result_status": null, "evidence_kind": "source_summary",
      "field_values": {"description": "English rock band.", "title": "Pink Floyd"}, "support_count": 1,
      "score": null, "raw_ref": "wikipedia.summary.Pink Floyd"}],
    "selection": {"candidate_id": "Pink Floyd", "score": null, "reasons": ["Summary page selected from requested title."],
      "metadata": {"language": "en", "requested_title": " pink floyd ", "resolved_title": "Pink Floyd",
        "url": "https://en.wikipedia.org/wiki/Pink_Floyd"}, "use_origin": "manual"},
    "run_id": null,
    "updated_at": "2026-01-01T00:00:00+00:00"
  })");
  // The full summary appears twice in the snapshot, as the candidate's payload and at the top
  // level. Both copies are checked against the summary's own JSON and then removed, so the
  // expected text above can stay short.
  Json written = records::encode(snapshot);
  EXPECT_EQ(written["candidates"][0]["payload"], wikipedia_summary_to_json_value(summary));
  EXPECT_EQ(written["summary"], wikipedia_summary_to_json_value(summary));
  written["candidates"][0].erase("payload");
  written.erase("summary");
  ASSERT_EQ(written["selections"].size(), 1u);
  // With a single candidate, the list of selections holds just the primary selection again. It is
  // compared and removed like the summary.
  EXPECT_EQ(written["selections"][0], written["selection"]);
  written.erase("selections");
  // Comparing the written texts and not the values makes the order of the members part of the
  // check.
  EXPECT_EQ(written.dump(), expected.dump()) << "members and their order";
}

TEST(WikipediaResultSnapshot, TheHistoryGivesTheCandidatesAndTheSummaryThePrimarySelection) {
  // The Wall is deliberately absent from its own history. That separates the two sources: the
  // candidates come from used_results, the primary selection from the summary itself.
  WikipediaSummary summary = page("The Wall");
  WikipediaSummary gone = page("Lost");
  gone.status = "not_found";
  summary.used_results = {page("Pink Floyd"), gone, page("Animals")};

  const auto observed = build_wikipedia_result_snapshot(summary, "", "de", "t", sp::SourceSelectionUseOrigin::observed);
  std::vector<std::string> ids;
  for (const auto& candidate : observed.candidates) ids.push_back(candidate.id.value_or(""));
  EXPECT_EQ(ids, (std::vector<std::string>{"Pink Floyd", "Animals"})) << "history order, unselectable left out";
  EXPECT_EQ(observed.evidence.size(), 2u);
  ASSERT_EQ(observed.selections.size(), 2u);
  // The origin passed in is carried by the selections made from the history too, not only by the
  // primary one.
  EXPECT_EQ(observed.selections[1].use_origin, sp::SourceSelectionUseOrigin::observed);
  ASSERT_TRUE(observed.selection);
  EXPECT_EQ(observed.selection->candidate_id, "The Wall") << "named even though no candidate carries it";

  // Without an origin nothing counts as selected. The candidates are still listed, so a result can
  // be shown before anything has been chosen from it.
  const auto unselected = build_wikipedia_result_snapshot(summary, "", "de", "t", std::nullopt);
  EXPECT_EQ(unselected.candidates.size(), 2u);
  EXPECT_FALSE(unselected.selection);
  EXPECT_TRUE(unselected.selections.empty());

  WikipediaSummary not_found = page("Nothing");
  not_found.status = "not_found";
  const auto none = build_wikipedia_result_snapshot(not_found, "Nothing", "en", "t", sp::SourceSelectionUseOrigin::manual);
  // A page that was not found yields no candidate and no selection, even with the manual origin
  // passed in. The summary itself stays in the snapshot, so its status can still be read from
  // there.
  EXPECT_EQ(none.status, sp::SourceStatus::no_match);
  EXPECT_TRUE(none.candidates.empty());
  EXPECT_FALSE(none.selection);
  EXPECT_TRUE(none.summary.has_value());
}

// ---- title keys ----

TEST(WikipediaTitleKeys, TrimmedSortedByBytesWithoutDuplicates) {
  struct Case {
    const char* name;
    WikipediaSummary summary;
    std::string requested;
    std::vector<std::string> keys;
  };
  // Keys are compared byte for byte after trimming. "  Pink Floyd " and "Pink Floyd" become one
  // key, but "Pink Floyd" and "pink floyd" stay two, with the upper-case P sorted first. The
  // address is one key as a whole and is not reduced to its page name.
  const Case cases[] = {
      {"a requested title that differs only by spaces", page("Pink Floyd"), "  Pink Floyd ", {"Pink Floyd"}},
      {"upper case sorts first", page("pink floyd"), "Pink Floyd", {"Pink Floyd", "pink floyd"}},
      {"the url whole", with_url(page("Pink Floyd"), " https://en.wikipedia.org/wiki/Pink_Floyd "), "",
       {"Pink Floyd", "https://en.wikipedia.org/wiki/Pink_Floyd"}},
      {"a blank title resolves to the requested one", page("  "), " Animals ", {"Animals"}},
      {"nothing at all", page(" "), "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_wikipedia_title_keys(c.summary, c.requested), c.keys) << c.name;

  // The scopes follow the keys through the result key; keys that fold
  // together stay twice, for the coordinator to fold.
  const auto scopes = wikipedia_title_key_set(page("pink floyd"), "Pink_Floyd");
  ASSERT_EQ(scopes.size(), 2u);
  EXPECT_EQ(scopes[0], SourceResultPartition::candidate("title:pink floyd"));
  EXPECT_EQ(scopes[1], scopes[0]);
}

TEST(WikipediaTitleKeys, TheIdentityKeyIsTheTitleElseTheUrl) {
  // The identity key is trimmed and put in lower case, so the same page written in another way is
  // recognised as the same entry.
  EXPECT_EQ(wikipedia_summary_key(page("  Pink FLOYD ")), "pink floyd");
  WikipediaSummary url_only = with_url(page("x"), " HTTPS://X/Y ");
  // The title must be absent for the address to be used. A title that is present but blank gives
  // no key at all, much as a blank extract hides the description.
  url_only.title.reset();
  EXPECT_EQ(wikipedia_summary_key(url_only), "https://x/y");
  EXPECT_EQ(wikipedia_summary_key(with_url(page("  "), "https://x/y")), std::nullopt) << "a blank title hides the url";
}

// ---- the apply's merge and promotion ----

TEST(WikipediaHistoryMerge, ASelectablePageReplacesItsEntryAndStandsLast) {
  WikipediaSummary stored = page("Animals");
  WikipediaSummary gone = page("Lost");
  gone.status = "not_found";
  // The history has one entry for each rule: one that equals the new page apart from case and a
  // blank, one that is not selectable, and one that has to stay.
  stored.used_results = {page("pink floyd "), gone, page("Animals")};

  const WikipediaMergedSummary merged = merge_wikipedia_used_results(stored, "Pink Floyd", page("Pink Floyd", "New."));
  EXPECT_TRUE(merged.selectable);
  EXPECT_EQ(merged.summary.title, "Pink Floyd");
  // "pink floyd " is taken out and the new page is added at the end, not put in the old place.
  // "Lost" goes as well, because only selectable entries are carried over.
  EXPECT_EQ(titles(merged.summary.used_results), (std::vector<std::string>{"Animals", "Pink Floyd"}));
  // An entry in the history has no history of its own; otherwise each apply would nest the earlier
  // ones one level deeper.
  EXPECT_TRUE(merged.summary.used_results.back().used_results.empty());

  WikipediaSummary not_found = page("Meddle");
  not_found.status = "not_found";
  // A page that is not selectable still becomes the current summary, so its status is visible, but
  // it does not enter the history. The stored entries stay in their order, with "Lost" removed
  // here too.
  const WikipediaMergedSummary kept = merge_wikipedia_used_results(stored, "Meddle", not_found);
  EXPECT_FALSE(kept.selectable);
  EXPECT_EQ(kept.summary.status, "not_found");
  EXPECT_EQ(titles(kept.summary.used_results), (std::vector<std::string>{"pink floyd ", "Animals"}));

  // A stored summary without history is a history of itself.
  const WikipediaMergedSummary first = merge_wikipedia_used_results(page("Animals"), "Meddle", page("Meddle"));
  EXPECT_EQ(titles(first.summary.used_results), (std::vector<std::string>{"Animals", "Meddle"}));
}

TEST(WikipediaHistoryPromotion, TheEntryClaimedLastBecomesTheSummary) {
  SourceCoordinator coordinator;
  const ListingId listing = ListingId::trusted("listing-1");
  WikipediaSummary summary = page("Meddle");
  summary.used_results = {page("Animals"), page("Meddle"), page("The Wall")};

  // Works on a copy, because the promotion rewrites both the summary and its history and the
  // claimed case below needs the original order.
  WikipediaSummary unclaimed = summary;
  promote_latest_claimed_wikipedia_result(coordinator, listing, unclaimed);
  EXPECT_EQ(unclaimed.title, "The Wall") << "without claims the stored order decides";
  EXPECT_EQ(titles(unclaimed.used_results), (std::vector<std::string>{"Animals", "Meddle", "The Wall"}));

  // Claims are made on the result key of an entry, the same "title:" form that the title keys lead
  // to. The coordinator remembers their order for the listing, and the promotion reads it from
  // there.
  auto claim = [&](const char* key) {
    (void)source_coordinator::claim_source_authority(coordinator, listing, SourceResultPartition::candidate(key),
                                                     SourceId::wikipedia);
  };
  claim("title:animals");
  claim("title:meddle");
  // The Wall was never claimed and moves to the front. Animals and Meddle follow in the order of
  // their claims, and the last entry becomes the summary.
  promote_latest_claimed_wikipedia_result(coordinator, listing, summary);
  EXPECT_EQ(summary.title, "Meddle");
  EXPECT_EQ(titles(summary.used_results), (std::vector<std::string>{"The Wall", "Animals", "Meddle"}))
      << "never claimed first, then by claim";
  // Claiming the same key again makes it the latest claim. Animals now stands after Meddle
  // although it was claimed first, and the summary changes with it.
  claim("title:animals");
  promote_latest_claimed_wikipedia_result(coordinator, listing, summary);
  EXPECT_EQ(summary.title, "Animals");
}

// ---- the clear's matching ----

TEST(WikipediaClearMatching, KeysMatchThroughTheWikipediaResultKey) {
  const WikipediaSummary entry = with_url(page("pink floyd"), "https://en.wikipedia.org/wiki/Pink_Floyd");
  // The key is spelled with a capital and an underscore, the title with neither. Both go through
  // the result key before they are compared, so they match.
  EXPECT_TRUE(wikipedia_summary_matches_keys(entry, {"Pink_Floyd"}));
  EXPECT_TRUE(wikipedia_summary_matches_keys(entry, {"https://en.wikipedia.org/wiki/Pink_Floyd"}));
  EXPECT_FALSE(wikipedia_summary_matches_keys(entry, {"Animals"}));
  // Blank keys are ignored, and a set with nothing else in it matches no titled entry.
  EXPECT_FALSE(wikipedia_summary_matches_keys(entry, {"  ", ""})) << "no usable key";

  WikipediaSummary nameless = page("x");
  // With neither a title nor an address, this entry has no key by which a clear could name it.
  nameless.title.reset();
  const std::vector<WikipediaSummary> history = {page("Animals"), nameless, entry};
  // The key may also be given in its finished "title:" form, as it is here. It takes out the named
  // page, and the nameless one goes with it because nothing could ever remove it by name.
  EXPECT_EQ(titles(remove_matched_wikipedia_entries(history, {"title:pink floyd"})),
            (std::vector<std::string>{"Animals"}))
      << "an entry without title keys goes with any clear";
  // A clear without keys removes nothing, not even the nameless entry.
  EXPECT_EQ(remove_matched_wikipedia_entries(history, {}).size(), 3u);
}

}  // namespace wikipedia_snapshot_test_detail
}  // namespace kerbonix::sources::wikipedia
