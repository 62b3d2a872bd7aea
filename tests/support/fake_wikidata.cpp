/*
 * Answers Wikidata API requests on a FakeCloud from pages and entity documents held in memory. The
 * constructor registers a single GET handler; Impl::answer() sorts each request into a kind,
 * records it, and then replies with a scripted failure, a search page or a set of entities. The
 * scripting methods and the counters work on the same Impl under its mutex, so a test can change
 * answers between requests. Scripts are read at request time, so they may be set after the fake is
 * constructed.
 */
#include "support/fake_wikidata.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <utility>

namespace kerbonix::testing {

namespace fake_wikidata_detail {

// Empty pieces are dropped, while order and duplicates are kept: "Q1||Q2" gives Q1 at 0 to 2,
// nothing between the two bars, then Q2 from 4. Empty text gives an empty list.
std::vector<std::string> split_ids(std::string_view text) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t bar = text.find('|', start);
    const std::size_t end = bar == std::string_view::npos ? text.size() : bar;
    if (end > start) ids.emplace_back(text.substr(start, end - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return ids;
}

}  // namespace fake_wikidata_detail

struct FakeWikidata::Impl {
  mutable std::mutex mutex;
  std::map<std::string, Json> pages;
  std::optional<Json> default_page;
  std::map<std::string, Json> entities;
  std::set<std::string> omitted;
  std::map<std::string, std::pair<int, std::string>, std::less<>> failures;
  // The transparent std::less<> lets count() and requests() look up a string_view without building
  // a string.
  std::map<std::string, std::vector<FakeRequest>, std::less<>> seen;

  // props has to be exactly "labels" to count as a labels request; a missing or longer list counts
  // as entity. Unknown actions become "other", which is recorded too and so shows up in total().
  static std::string kind_of(const FakeRequest& request) {
    const auto action = request.param("action").value_or("");
    if (action == "wbsearchentities") return std::string(kSearch);
    if (action == "wbgetentities") return std::string(request.param("props") == "labels" ? kLabels : kEntity);
    return "other";
  }

  FakeResponse answer(const FakeRequest& request) {
    std::lock_guard lock(mutex);
    const std::string kind = kind_of(request);
    // Recorded before the failure check, so requests that get a scripted failure are counted as
    // well.
    seen[kind].push_back(request);
    if (auto failure = failures.find(kind); failure != failures.end()) {
      return FakeResponse{failure->second.first, failure->second.second};
    }
    if (kind == kSearch) {
      const auto query = request.param("search").value_or("");
      // The search text alone picks the page, by exact match, so a follow-up request with the same
      // text gets the same page again.
      if (auto page = pages.find(query); page != pages.end()) return FakeResponse{200, page->second.dump()};
      if (default_page) return FakeResponse{200, default_page->dump()};
      return FakeResponse{200, R"({"search":[]})"};
    }
    if (kind == kEntity || kind == kLabels) {
      const auto ids = fake_wikidata_detail::split_ids(request.param("ids").value_or(""));
      // The set folds repeated ids into one, and the reply has one member per distinct id.
      const std::set<std::string> wanted(ids.begin(), ids.end());
      Json found = Json::object();
      for (const auto& id : wanted) {
        // Checked before the lookup, so omit() wins even over a document scripted for the id.
        if (omitted.contains(id)) continue;
        auto it = entities.find(id);
        if (it == entities.end()) {
          found[id] = Json{{"id", id}, {"missing", ""}};
        } else if (kind == kLabels) {
          // Reduced to the id and the labels, so a reader cannot pick up claims it did not ask
          // for; a document without labels leaves just the id.
          Json only = Json{{"id", id}};
          if (it->second.contains("labels")) only["labels"] = it->second["labels"];
          found[id] = std::move(only);
        } else {
          // Sent as scripted: no "id" is added, unlike in the other two branches.
          found[id] = it->second;
        }
      }
      return FakeResponse{200, Json{{"entities", std::move(found)}}.dump()};
    }
    return FakeResponse{400, R"({"error":"unknown action"})"};
  }
};

FakeWikidata::FakeWikidata(FakeCloud& cloud, std::string integrations) : impl_(std::make_shared<Impl>()) {
  // A weak_ptr, so the handler does not keep Impl alive; after the fake is destroyed the route
  // answers 404.
  std::weak_ptr<Impl> weak = impl_;
  cloud.on("GET", integrations + "/wikidata/w/api.php", [weak](const FakeRequest& request) {
    auto impl = weak.lock();
    if (!impl) return FakeResponse{404, "{}"};
    return impl->answer(request);
  });
}

FakeWikidata::~FakeWikidata() = default;

void FakeWikidata::search(std::string query, Json page) {
  std::lock_guard lock(impl_->mutex);
  impl_->pages[std::move(query)] = std::move(page);
}

void FakeWikidata::default_search(Json page) {
  std::lock_guard lock(impl_->mutex);
  impl_->default_page = std::move(page);
}

void FakeWikidata::entity(std::string id, Json document) {
  std::lock_guard lock(impl_->mutex);
  impl_->entities[std::move(id)] = std::move(document);
}

void FakeWikidata::omit(std::string id) {
  std::lock_guard lock(impl_->mutex);
  impl_->omitted.insert(std::move(id));
}

// The kind has to be one of the names kind_of() returns, as failures are looked up by that name.
// Failing "entity" leaves "labels" requests working, although both use the same action.
void FakeWikidata::fail(std::string_view kind, int status, std::string body) {
  std::lock_guard lock(impl_->mutex);
  if (status == 0) {
    impl_->failures.erase(std::string(kind));
  } else {
    impl_->failures[std::string(kind)] = {status, std::move(body)};
  }
}

std::size_t FakeWikidata::count(std::string_view kind) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->seen.find(kind);
  return it == impl_->seen.end() ? 0 : it->second.size();
}

std::size_t FakeWikidata::total() const {
  std::lock_guard lock(impl_->mutex);
  std::size_t sum = 0;
  for (const auto& [kind, list] : impl_->seen) sum += list.size();
  return sum;
}

std::vector<FakeRequest> FakeWikidata::requests(std::string_view kind) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->seen.find(kind);
  return it == impl_->seen.end() ? std::vector<FakeRequest>{} : it->second;
}

std::vector<std::vector<std::string>> FakeWikidata::requested_ids(std::string_view kind) const {
  std::vector<std::vector<std::string>> out;
  // requests() takes the mutex and returns a copy, so this method must not lock as well:
  // std::mutex is not recursive. A request without "ids" adds an empty list, which keeps positions
  // in step with requests().
  for (const auto& request : requests(kind)) out.push_back(fake_wikidata_detail::split_ids(request.param("ids").value_or("")));
  return out;
}

Json FakeWikidata::page(std::vector<Json> hits, std::optional<std::int64_t> next) {
  // "search" is present even with no hits, as an empty array.
  Json page = Json::object();
  page["search"] = Json::array();
  for (auto& hit : hits) page["search"].push_back(std::move(hit));
  if (next) page["search-continue"] = *next;
  return page;
}

Json FakeWikidata::hit(std::string_view id, std::optional<std::string_view> label,
                       std::optional<std::string_view> description) {
  Json hit = Json{{"id", std::string(id)}};
  if (label) hit["label"] = std::string(*label);
  if (description) hit["description"] = std::string(*description);
  return hit;
}

Json FakeWikidata::labelled(std::string_view language, std::string_view label) {
  return Json{{"labels", {{std::string(language), {{"language", std::string(language)}, {"value", std::string(label)}}}}}};
}

}  // namespace kerbonix::testing
