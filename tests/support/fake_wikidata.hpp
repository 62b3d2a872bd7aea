#pragma once
// The Wikidata proxy on the fake cloud: GET "/wikidata/w/api.php" under the
// integrations path. action=wbsearchentities answers the page scripted for
// the search text (or the default page); action=wbgetentities answers
// {"entities": …} with the scripted document of every requested id (the
// "ids" pair read as a set), a missing marker for an id never scripted, and
// only "labels" when props=labels. Each kind of request ("search", "entity",
// "labels") can be scripted to fail, is counted and keeps its requests.

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "support/fake_cloud.hpp"

namespace kerbonix::testing {

class FakeWikidata {
 public:
  static constexpr std::string_view kSearch = "search";
  static constexpr std::string_view kEntity = "entity";  // props other than "labels"
  static constexpr std::string_view kLabels = "labels";

  explicit FakeWikidata(FakeCloud& cloud, std::string integrations = "/integrations");
  ~FakeWikidata();

  // The page answered for a search text; the default page for any other.
  void search(std::string query, Json page);
  void default_search(Json page);
  // The document of one entity (labels, descriptions, claims, …).
  void entity(std::string id, Json document);
  // Ids left out of every wbgetentities answer (not even a missing marker).
  void omit(std::string id);
  // From now on the kind answers this status and body as they are; status 0
  // restores the scripted answers.
  void fail(std::string_view kind, int status, std::string body = R"({"error":"scripted failure"})");

  std::size_t count(std::string_view kind) const;
  std::size_t total() const;
  std::vector<FakeRequest> requests(std::string_view kind) const;
  // The "ids" of every wbgetentities request of that kind, split at "|", in order sent.
  std::vector<std::vector<std::string>> requested_ids(std::string_view kind) const;

  // {"search": [hits…]} with "search-continue" when given.
  static Json page(std::vector<Json> hits, std::optional<std::int64_t> next = std::nullopt);
  static Json hit(std::string_view id, std::optional<std::string_view> label,
                  std::optional<std::string_view> description = std::nullopt);
  // {"labels": {language: {"language": …, "value": …}}}.
  static Json labelled(std::string_view language, std::string_view label);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kerbonix::testing
