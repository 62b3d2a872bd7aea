/*
 * Answers Discogs database requests from documents and failures that tests store by path.
 * Scripting calls fill the shared Impl and register a handler on the FakeCloud; the handler, run
 * on a server thread, looks its path up there and records the request. The same path text keys the
 * bodies, failures, counts and recordings, and one mutex guards them all.
 */
#include "support/fake_discogs_database.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace kerbonix::testing {

struct FakeDiscogsDatabase::Impl {
  mutable std::mutex mutex;
  std::map<std::string, Json, std::less<>> bodies;     // by path under "/discogs/"
  std::map<std::string, int, std::less<>> failures;    // by path
  std::map<std::string, std::size_t, std::less<>> counts;
  std::map<std::string, std::vector<FakeRequest>, std::less<>> seen;

  FakeResponse answer(const std::string& path, const FakeRequest& request) {
    std::lock_guard lock(mutex);
    // Counting comes before the outcome is chosen, so scripted failures count too. A failure hides
    // the stored body without removing it.
    ++counts[path];
    seen[path].push_back(request);
    if (auto failure = failures.find(path); failure != failures.end()) {
      return FakeResponse{failure->second, R"({"message": "scripted failure"})"};
    }
    auto body = bodies.find(path);
    if (body == bodies.end()) return FakeResponse{404, R"({"message": "Resource not found."})"};
    return FakeResponse{200, body->second.dump()};
  }
};

FakeDiscogsDatabase::FakeDiscogsDatabase(FakeCloud& cloud, std::string integrations)
    : impl_(std::make_shared<Impl>()), cloud_(cloud), prefix_(std::move(integrations) + "/discogs/") {}

FakeDiscogsDatabase::~FakeDiscogsDatabase() = default;

void FakeDiscogsDatabase::route(const std::string& path) {
  // The cloud may still hold this handler after the object is destroyed; the weak reference then
  // fails to lock and the request gets a 404.
  std::weak_ptr<Impl> weak = impl_;
  cloud_.on("GET", prefix_ + path, [weak, path](const FakeRequest& request) {
    auto impl = weak.lock();
    if (!impl) return FakeResponse{404, "{}"};
    return impl->answer(path, request);
  });
}

void FakeDiscogsDatabase::search(Json body) {
  {
    std::lock_guard lock(impl_->mutex);
    // Routes match without the query, so every search gets this same body whatever its terms. Use
    // requests() to check what was asked.
    impl_->bodies["database/search"] = std::move(body);
  }
  route("database/search");
}

void FakeDiscogsDatabase::document(std::string_view kind, std::int64_t id, Json body) {
  // Kind "masters" with id 42 gives "masters/42", the form that fail(), count() and requests()
  // expect.
  const std::string path = std::string(kind) + "/" + std::to_string(id);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->bodies[path] = std::move(body);
  }
  route(path);
}

void FakeDiscogsDatabase::releases_page(std::string_view kind, std::int64_t id, Json body) {
  // A separate key from the document itself, so failing "artists/7" leaves "artists/7/releases"
  // working.
  const std::string path = std::string(kind) + "/" + std::to_string(id) + "/releases";
  {
    std::lock_guard lock(impl_->mutex);
    impl_->bodies[path] = std::move(body);
  }
  route(path);
}

void FakeDiscogsDatabase::fail(std::string_view path, int status) {
  const std::string key(path);
  {
    std::lock_guard lock(impl_->mutex);
    if (status == 200) {
      impl_->failures.erase(key);
    } else {
      impl_->failures[key] = status;
    }
  }
  // Registering here lets a path fail that never had a document; after a later 200 it answers 404.
  route(key);
}

std::size_t FakeDiscogsDatabase::count(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->counts.find(path);
  return it == impl_->counts.end() ? 0 : it->second;
}

std::vector<FakeRequest> FakeDiscogsDatabase::requests(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->seen.find(path);
  return it == impl_->seen.end() ? std::vector<FakeRequest>{} : it->second;
}

std::size_t FakeDiscogsDatabase::total() const {
  std::lock_guard lock(impl_->mutex);
  std::size_t sum = 0;
  for (const auto& [path, n] : impl_->counts) sum += n;
  return sum;
}

Json FakeDiscogsDatabase::search_page(std::vector<Json> results) {
  Json page = Json::object();
  page["pagination"] = Json{{"page", 1}, {"pages", 1}, {"per_page", 25}, {"items", results.size()}};
  // Set up front so that an empty result list is sent as [] rather than left out. The page count
  // stays 1 however many results are given.
  page["results"] = Json::array();
  for (auto& result : results) page["results"].push_back(std::move(result));
  return page;
}

Json FakeDiscogsDatabase::result(std::string_view kind, std::int64_t id, std::string_view title) {
  return Json{{"id", id}, {"type", std::string(kind)}, {"title", std::string(title)}};
}

}  // namespace kerbonix::testing
