/*
 * Decides how a listing is looked up on Discogs. A usable release or master id goes straight to
 * the resolver without a search. Otherwise search families are built from the request in the order
 * barcode, catalog number, artist with title, title alone, and run until one yields release or
 * master hits, which are returned scored for review. The searches share one state that gathers an
 * attempt record for each, so the result can show what was tried even when nothing matched.
 * Searching and resolving are passed in as functions; the last overload binds them to the pool and
 * the Discogs access.
 */
#include "sources/discogs/search_plan.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"
#include "sources/discogs/discogs_fetch.hpp"
#include "sources/discogs/discogs_ranking.hpp"
#include "sources/discogs/lookup_query.hpp"

namespace kerbonix::sources::discogs {

namespace {

// Sent as text because query parameters are name and text pairs.
constexpr std::string_view kPlanPerPage = "25";

// Only "master" marks the key: the family "catno" gives "search:catno-master" for masters and
// "search:catno" for any other type.
std::string plan_typed_key(std::string_view family, std::string_view type) {
  std::string key = "search:";
  key += family;
  if (type == "master") key += "-master";
  return key;
}

// Only the result's kind is lower-cased, so the kind passed in must already be lower case.
bool plan_kind_is(const DiscogsSearchResult& result, std::string_view kind) { return ascii_lower(result.kind) == kind; }

std::vector<DiscogsSearchResult> plan_results_of_kind(const std::vector<DiscogsSearchResult>& results,
                                                 std::string_view kind) {
  std::vector<DiscogsSearchResult> kept;
  for (const DiscogsSearchResult& result : results) {
    if (plan_kind_is(result, kind)) kept.push_back(result);
  }
  return kept;
}

bool plan_has_text(const std::optional<std::string>& text) { return text && !is_unicode_blank(*text); }

// The view borrows the caller's string and must not outlive it.
std::optional<std::string_view> plan_text_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

Json plan_candidates_json(const std::vector<DiscogsSearchResult>& candidates) {
  Json array = Json::array();
  for (const DiscogsSearchResult& candidate : candidates) array.push_back(discogs_search_result_to_json_value(candidate));
  return array;
}

// Takes the records by value so they can be moved into the array; callers hand over their list
// with std::move.
Json plan_attempts_json(std::vector<Json> attempts) {
  Json array = Json::array();
  for (Json& attempt : attempts) array.push_back(std::move(attempt));
  return array;
}

// One family of the plan: how it searches for a type and format, its step
// names, its fallback format and what the scoring is told.
struct DiscogsPlanFamily {
  // Also chooses the scoring rules, the step prefix and the "query_source" of the evidence. The
  // view refers to a string literal, so it outlives the family.
  std::string_view query_source;
  // Some of these functions capture the request or the planner's local texts by reference, so a
  // family must not outlive the planner call that built it.
  std::function<DiscogsSearchQuery(std::string_view type, const std::optional<std::string>& format)> query;
  std::optional<std::string> format;           // sent by the first search of each type
  std::optional<std::string> fallback_format;  // set when an empty first search is retried
  // Kept apart from fallback_format because an unset format is itself a valid retry, meaning the
  // same search without a format.
  bool has_fallback = false;
  std::string_view fallback_suffix;
  // What the hits are scored against. The barcode family sets both although its query sends
  // neither.
  std::optional<std::string> artist;
  std::optional<std::string> title;
};

// Shared by all families of one plan, so attempts of a family that found nothing still appear in
// the final evidence.
struct DiscogsPlanState {
  std::vector<Json> attempts;
  bool artist_only_seen = false;
};

// The search of one type, with its fallback; the hits of the given kind, scored.
Result<std::vector<DiscogsSearchResult>> plan_search_family_type(const DiscogsPlanFamily& family, std::string_view prefix,
                                                            std::string_view type, const DiscogsSearchStep& search,
                                                            DiscogsPlanState& state) {
  // For the prefix "catalog" and the type "release" the step is "catalog_release", and its retry
  // is recorded as "catalog_release_fallback_no_format".
  const std::string step = std::string(prefix) + "_" + std::string(type);
  DiscogsSearchResponse response = TRY(search(family.query(type, family.format)));
  // Recorded before hits of other kinds are dropped, so the counts describe the whole response.
  record_discogs_search_attempt(state.attempts, step, response.results);
  if (discogs_results_all_artists(response.results)) state.artist_only_seen = true;
  // The retry depends on an empty response, not on a lack of hits of this type: a response holding
  // only artists is not retried. The retry's response replaces the first one, while both attempts
  // stay recorded.
  if (response.results.empty() && family.has_fallback) {
    response = TRY(search(family.query(type, family.fallback_format)));
    record_discogs_search_attempt(state.attempts, step + std::string(family.fallback_suffix), response.results);
    if (discogs_results_all_artists(response.results)) state.artist_only_seen = true;
  }
  return score_discogs_search_result(plan_results_of_kind(response.results, type), family.query_source,
                                     plan_text_view(family.artist), plan_text_view(family.title), type);
}

// No title, link or picture is known for a bare id; the resolver fills those from the fetched
// documents. Score and reasons are the defaults of the query source.
DiscogsCandidate plan_direct_candidate(std::int64_t id, std::string_view kind, std::string_view query_source) {
  DiscogsCandidate candidate;
  candidate.id = id;
  candidate.kind = std::string(kind);
  candidate.score = default_discogs_match_score(query_source);
  candidate.reasons = default_discogs_match_reasons(query_source);
  return candidate;
}

}  // namespace

// Barcode "0123" with type "master" gets the key "search:barcode-master:0123". Type and barcode
// are the only parts that vary, so the key needs nothing more.
DiscogsSearchQuery discogs_barcode_search_query(std::string_view barcode, std::string_view type) {
  DiscogsSearchQuery query;
  push_discogs_query_params(query.params, barcode);
  query.params.emplace_back("barcode", std::string(barcode));
  query.params.emplace_back("type", std::string(type));
  query.params.emplace_back("per_page", std::string(kPlanPerPage));
  query.key = plan_typed_key("barcode", type) + ":" + std::string(barcode);
  return query;
}

// With number "AB 1", artist "X", no title, label "L" and no format, the free text is "AB 1 X L"
// and the key is "search:catno:AB 1:artist:X:label:L".
DiscogsSearchQuery discogs_catalog_number_search_query(std::string_view catalog_number, std::string_view type,
                                                       const std::optional<std::string>& artist,
                                                       const std::optional<std::string>& release_title,
                                                       const std::optional<std::string>& label,
                                                       const std::optional<std::string>& format) {
  DiscogsSearchQuery query;
  std::string text(catalog_number);
  // The format is left out of the free text; it is sent only as its own parameter below.
  for (const auto* part : {&artist, &release_title, &label}) {
    if (*part) text += " " + **part;
  }
  push_discogs_query_params(query.params, text);
  query.params.emplace_back("catno", std::string(catalog_number));
  query.params.emplace_back("type", std::string(type));
  query.params.emplace_back("per_page", std::string(kPlanPerPage));
  query.key = plan_typed_key("catno", type) + ":" + std::string(catalog_number);
  const std::pair<const char*, const std::optional<std::string>*> optional_pairs[] = {
      {"artist", &artist}, {"release_title", &release_title}, {"label", &label}, {"format", &format}};
  // Must keep the order and length of optional_pairs, as both are read by the same index. The
  // names in the key keep an artist "X" without a title apart from a title "X" without an artist.
  const char* key_parts[] = {":artist:", ":title:", ":label:", ":format:"};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& [name, value] = optional_pairs[i];
    if (!*value) continue;
    query.params.emplace_back(name, **value);
    query.key += key_parts[i] + **value;
  }
  return query;
}

// Artist "X", title "Y", type "release" and format "Vinyl" give the key "search:text:X:Y:Vinyl".
// Without a format the last part is missing, so the retry in another format or the search without
// one has a key of its own.
DiscogsSearchQuery discogs_text_search_query(std::string_view artist, std::string_view release_title,
                                             std::string_view type, const std::optional<std::string>& format) {
  DiscogsSearchQuery query;
  push_discogs_query_params(query.params, std::string(artist) + " " + std::string(release_title));
  query.params.emplace_back("artist", std::string(artist));
  query.params.emplace_back("release_title", std::string(release_title));
  query.params.emplace_back("type", std::string(type));
  query.params.emplace_back("per_page", std::string(kPlanPerPage));
  if (format) query.params.emplace_back("format", *format);
  query.key = plan_typed_key("text", type) + ":" + std::string(artist) + ":" + std::string(release_title);
  if (format) query.key += ":" + *format;
  return query;
}

// Searches by title without the artist, which can find entries whose artist is credited
// differently. The format again goes into both parameters and key, so a retry without it is a
// different search.
DiscogsSearchQuery discogs_title_search_query(std::string_view title, std::string_view type,
                                              const std::optional<std::string>& format) {
  DiscogsSearchQuery query;
  push_discogs_query_params(query.params, title);
  query.params.emplace_back("release_title", std::string(title));
  query.params.emplace_back("type", std::string(type));
  query.params.emplace_back("per_page", std::string(kPlanPerPage));
  if (format) query.params.emplace_back("format", *format);
  query.key = plan_typed_key("title", type) + ":" + std::string(title);
  if (format) query.key += ":" + *format;
  return query;
}

// Hits of kind "release", "Release" and "master" give the kinds {"master": 1, "release": 2} and a
// total of 3. The total counts hits with a blank kind too, so it can exceed the sum of the kinds.
void record_discogs_search_attempt(std::vector<Json>& attempts, std::string_view step,
                                   const std::vector<DiscogsSearchResult>& results) {
  // The map is sorted by name, which gives the JSON members their ascending order.
  std::map<std::string, std::int64_t> kinds;
  Json titles = Json::array();
  for (const DiscogsSearchResult& result : results) {
    const std::string_view kind = trim_unicode_whitespace(result.kind);
    if (!kind.empty()) ++kinds[unicode_lowercase(kind)];
    // Keeps the first five titles that are not blank, in response order; a missing or blank title
    // uses up no place.
    if (titles.size() < 5 && result.title) {
      const std::string_view title = trim_unicode_whitespace(*result.title);
      if (!title.empty()) titles.push_back(std::string(title));
    }
  }
  Json kinds_json = Json::object();
  for (const auto& [kind, count] : kinds) kinds_json[kind] = count;
  Json summary = Json::object();
  summary["kinds"] = std::move(kinds_json);
  summary["sample_titles"] = std::move(titles);
  summary["total"] = static_cast<std::int64_t>(results.size());
  Json attempt = Json::object();
  attempt["step"] = std::string(step);
  attempt["summary"] = std::move(summary);
  attempts.push_back(std::move(attempt));
}

// The empty check is needed because all_of is true for an empty list, which would make a search
// without hits look like one that found only artists.
bool discogs_results_all_artists(const std::vector<DiscogsSearchResult>& results) {
  return !results.empty() &&
         std::all_of(results.begin(), results.end(), [](const auto& r) { return plan_kind_is(r, "artist"); });
}

// Releases are placed first and the sort is stable, so a release stays ahead of a master when the
// ordering ranks neither before the other.
std::vector<DiscogsSearchResult> merge_discogs_scored_candidates(std::vector<DiscogsSearchResult> releases,
                                                                 std::vector<DiscogsSearchResult> masters) {
  std::vector<DiscogsSearchResult> merged = std::move(releases);
  merged.insert(merged.end(), std::make_move_iterator(masters.begin()), std::make_move_iterator(masters.end()));
  std::stable_sort(merged.begin(), merged.end(), discogs_search_result_before);
  return merged;
}

// The match has no "selected" member: these are proposals, and nothing is resolved or fetched for
// them. The "fields" are not set here either.
DiscogsListingSearchResult build_discogs_review_result(const DiscogsListingSearchRequest& request,
                                                       const std::optional<std::string>& query_source,
                                                       const std::vector<DiscogsSearchResult>& candidates,
                                                       std::vector<Json> attempts, std::vector<std::string> notes) {
  DiscogsListingSearchResult result;
  result.status = "needs_review";
  result.notes = std::move(notes);
  result.match = Json::object();
  result.match["candidates"] = plan_candidates_json(candidates);
  result.match["diagnostics"] = plan_attempts_json(std::move(attempts));
  result.match["query"] = build_discogs_query_json(request, plan_text_view(query_source));
  result.match["query_source"] = query_source ? Json(*query_source) : Json(nullptr);
  return result;
}

Result<DiscogsListingSearchResult> plan_discogs_listing_search(const DiscogsListingSearchRequest& request,
                                                               const DiscogsSearchStep& search,
                                                               const DiscogsResolveStep& resolve) {
  // A release id wins over a master id when both are given. Zero and negative ids are passed over,
  // and the plan goes on to the next way of looking up.
  if (request.release_id && *request.release_id > 0) {
    return resolve(plan_direct_candidate(*request.release_id, "release", "release_id"), "release_id", request);
  }
  if (request.master_id && *request.master_id > 0) {
    return resolve(plan_direct_candidate(*request.master_id, "master", "master_id"), "master_id", request);
  }

  const std::optional<std::string> search_format = records::trim_optional_text(request.format);
  // Set only for "record" or "records" in any ASCII case; the text family then retries with
  // "Vinyl". With a format such as "LP" it has no retry, whereas the catalog number and title
  // families retry without a format.
  std::optional<std::string> vinyl_format;
  if (search_format) {
    const std::string lower = ascii_lower(*search_format);
    if (lower == "record" || lower == "records") vinyl_format = "Vinyl";
  }
  // A missing or blank text becomes an empty string, which keeps the families that need it out of
  // the plan.
  const std::string search_title = records::trim_optional_text(request.release_title).value_or(std::string());
  const std::string search_artist = records::trim_optional_text(request.artist).value_or(std::string());

  // The order of insertion is the order of search, and the first family with hits ends the plan,
  // so narrower lookups have to be added before broader ones.
  std::vector<DiscogsPlanFamily> families;
  if (plan_has_text(request.barcode)) {
    const std::string barcode = *request.barcode;
    families.push_back({"barcode",
                        [barcode](std::string_view type, const std::optional<std::string>&) {
                          return discogs_barcode_search_query(barcode, type);
                        },
                        std::nullopt, std::nullopt, false, "", request.artist, request.release_title});
  }
  if (plan_has_text(request.catalog_number)) {
    families.push_back({"catalog_number",
                        [&request](std::string_view type, const std::optional<std::string>& format) {
                          return discogs_catalog_number_search_query(*request.catalog_number, type, request.artist,
                                                                     request.release_title, request.label, format);
                        },
                        search_format, std::nullopt, search_format.has_value(), "_fallback_no_format",
                        request.artist, request.release_title});
  }
  // Needs both texts; with a title alone only the family below is added.
  if (!search_title.empty() && !search_artist.empty()) {
    families.push_back({"text",
                        [&](std::string_view type, const std::optional<std::string>& format) {
                          return discogs_text_search_query(search_artist, search_title, type, format);
                        },
                        search_format, vinyl_format, vinyl_format.has_value(), "_format_fallback", search_artist,
                        search_title});
  }
  // Added along with the text family, so it serves as the last try when artist and title together
  // find nothing. The artist is not sent but still counts in the scoring.
  if (!search_title.empty()) {
    families.push_back({"title",
                        [&](std::string_view type, const std::optional<std::string>& format) {
                          return discogs_title_search_query(search_title, type, format);
                        },
                        search_format, std::nullopt, search_format.has_value(), "_fallback_no_format",
                        request.artist, search_title});
  }

  // The step names of each family begin with its prefix.
  auto prefix_of = [](std::string_view query_source) -> std::string_view {
    // Only the step names are shortened; the evidence keeps "catalog_number" as its query source.
    if (query_source == "catalog_number") return "catalog";
    return query_source;
  };

  DiscogsPlanState state;
  // Both types are searched before the family is judged, so a release hit does not hide masters.
  // With all four families and the format "record", an unsuccessful plan makes at most 2 + 4 + 4 +
  // 4 = 14 searches. A failed search ends the plan with its error and does not move on to the next
  // family.
  for (const DiscogsPlanFamily& family : families) {
    std::vector<DiscogsSearchResult> releases =
        TRY(plan_search_family_type(family, prefix_of(family.query_source), "release", search, state));
    std::vector<DiscogsSearchResult> masters =
        TRY(plan_search_family_type(family, prefix_of(family.query_source), "master", search, state));
    std::vector<DiscogsSearchResult> merged = merge_discogs_scored_candidates(std::move(releases), std::move(masters));
    if (!merged.empty()) {
      // The moved attempts include those of earlier families that found nothing. Moving them is
      // fine because the function returns here.
      return build_discogs_review_result(request, std::string(family.query_source), merged,
                                         std::move(state.attempts), {});
    }
  }

  DiscogsListingSearchResult result;
  result.status = "no_match";
  // Set if any one response held only artists, even when other searches came back empty.
  if (state.artist_only_seen) result.notes.emplace_back(kDiscogsArtistOnlyNote);
  result.match = Json::object();
  result.match["candidates"] = Json::array();
  result.match["diagnostics"] = plan_attempts_json(std::move(state.attempts));
  result.match["query"] = build_discogs_query_json(request, std::nullopt);
  result.match["query_source"] = nullptr;
  return result;
}

Result<DiscogsListingSearchResult> plan_discogs_listing_search(const DiscogsListingSearchRequest& request,
                                                               const DiscogsSearchStep& search,
                                                               const DiscogsDocumentFetchers& fetch) {
  // Direct ids reach the resolver with empty candidate and diagnostic lists, since no search has
  // run by then. The lambda borrows fetch, which is good for the duration of this call.
  const DiscogsResolveStep resolve = [&fetch](const DiscogsCandidate& candidate, std::string_view query_source,
                                              const DiscogsListingSearchRequest& named) {
    return resolve_discogs_candidate(candidate, fetch, {}, {}, query_source, &named);
  };
  return plan_discogs_listing_search(request, search, resolve);
}

Result<DiscogsListingSearchResult> plan_discogs_listing_search(const DiscogsListingSearchRequest& request,
                                                               db::Pool& pool, const DiscogsAccess& access) {
  // The key and the parameters were built together by the query functions, so they must be passed
  // on as a pair. The lambdas here borrow pool and access, and the plan uses them only before it
  // returns.
  const DiscogsSearchStep search = [&pool, &access](const DiscogsSearchQuery& query) {
    return fetch_discogs_search(pool, access, query.key, query.params);
  };
  DiscogsDocumentFetchers fetch;
  fetch.release = [&pool, &access](std::int64_t id) { return fetch_discogs_release(pool, access, id); };
  fetch.master = [&pool, &access](std::int64_t id) { return fetch_discogs_master(pool, access, id); };
  return plan_discogs_listing_search(request, search, fetch);
}

}  // namespace kerbonix::sources::discogs
