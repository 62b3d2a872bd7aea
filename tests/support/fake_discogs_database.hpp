#pragma once
// The Discogs database proxy on the fake cloud: GET "/discogs/database/search",
// "/discogs/{releases,masters,artists,labels}/<id>" and the artists' and labels'
// "/releases" pages. Each route answers its scripted document (200), or a
// scripted failure status, and counts the requests that reached it. Routes not
// scripted answer 404 with a Discogs-like message.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "support/fake_cloud.hpp"

namespace kerbonix::testing {

class FakeDiscogsDatabase {
 public:
  // Routes live under `integrations` (the path the integrations base URL of
  // the temp app ends in).
  explicit FakeDiscogsDatabase(FakeCloud& cloud, std::string integrations = "/integrations");
  ~FakeDiscogsDatabase();

  // The search route answers this body (200) until scripted again.
  void search(Json body);
  // One document per resource: kind is "releases", "masters", "artists" or "labels".
  void document(std::string_view kind, std::int64_t id, Json body);
  // The release page of an artist or a label (kind "artists" or "labels").
  void releases_page(std::string_view kind, std::int64_t id, Json body);
  // From now on the path (as "database/search" or "masters/42") answers the
  // status with a short text body; 200 restores the scripted document.
  void fail(std::string_view path, int status);

  // Requests that reached the path ("database/search", "masters/42", ...).
  std::size_t count(std::string_view path) const;
  std::vector<FakeRequest> requests(std::string_view path) const;
  // Requests to every Discogs database route together.
  std::size_t total() const;

  // A search answer: one page of the given results.
  static Json search_page(std::vector<Json> results);
  // A search result of the kind ("release", "master", ...) with that id and title.
  static Json result(std::string_view kind, std::int64_t id, std::string_view title);

 private:
  void route(const std::string& path);

  struct Impl;
  std::shared_ptr<Impl> impl_;
  FakeCloud& cloud_;
  std::string prefix_;
};

}  // namespace kerbonix::testing
