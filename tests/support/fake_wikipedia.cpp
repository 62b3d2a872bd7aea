/*
 * Answers Wikipedia requests on a FakeCloud from scripted bodies. The handlers turn a request into
 * a route name and a key, and Impl::answer() records it, applies the delay for section texts, then
 * looks for a failure and last for a body. The api.php routes are registered by the constructor,
 * one per language, but a summary route exists just for titles passed to summary(). Impl's mutex
 * guards the scripts and counters, and the handlers hold Impl weakly; the cloud has to outlive
 * this object.
 */
#include "support/fake_wikipedia.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace kerbonix::testing {

namespace {

// These names have to match the strings the handlers pass to Impl::answer(), since fail(), count()
// and requests() find their entries by them.
std::string route_key(FakeWikipedia::Route route) {
  switch (route) {
    case FakeWikipedia::Route::search:
      return "search";
    case FakeWikipedia::Route::sections:
      return "sections";
    case FakeWikipedia::Route::section_text:
      return "section_text";
    case FakeWikipedia::Route::summary:
      return "summary";
  }
  return "";
}

// The summary route's title as it travels in the path.
std::string encode_path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a UTF-8 byte of 0x80 or more could be negative as plain char and
  // index outside kHex. Byte 0xC3 gives 12 and 3, so "%C3"; a space (0x20) gives "%20".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

struct FakeWikipedia::Impl {
  mutable std::mutex mutex;
  std::map<std::string, std::string> bodies;  // by "<route>|<key>"
  // By "<route>|<section>" for one section text, or "<route>|" for the whole route.
  std::map<std::string, std::pair<int, std::string>> failures;
  std::map<std::string, std::vector<FakeRequest>> seen;  // by route
  std::chrono::milliseconds text_delay{0};
  std::size_t texts_running = 0;
  std::size_t texts_most = 0;

  // `fail_key` picks a failure scripted for one section text ("" for the others).
  FakeResponse answer(const std::string& route, const std::string& key, const FakeRequest& request,
                      const std::string& fail_key = "") {
    // A unique_lock, because the mutex has to be let go during the delay below.
    std::unique_lock lock(mutex);
    seen[route].push_back(request);
    const bool text = route == "section_text";
    if (text) {
      // Counted before the sleep, so requests whose delays overlap are seen together: if a second
      // arrives while the first sleeps, texts_running is 2 and the peak rises to 2.
      ++texts_running;
      texts_most = std::max(texts_most, texts_running);
      const auto delay = text_delay;
      // Sleeping with the mutex held would make section texts run one after another and keep the
      // peak at 1. The delay is copied first, as it may be changed once the lock is released.
      lock.unlock();
      std::this_thread::sleep_for(delay);
      lock.lock();
      --texts_running;
    }
    // The failure for the one section wins over the one for the whole route: section 3 tries
    // "section_text|3", then "section_text|". This runs after the delay, so a failure scripted
    // meanwhile still applies.
    for (const std::string& failure_key : {route + "|" + fail_key, route + "|"}) {
      if (auto failure = failures.find(failure_key); failure != failures.end()) {
        return FakeResponse{failure->second.first, failure->second.second};
      }
    }
    auto body = bodies.find(route + "|" + key);
    if (body == bodies.end()) return FakeResponse{404, R"({"error":"not scripted"})"};
    return FakeResponse{200, body->second};
  }
};

FakeWikipedia::FakeWikipedia(FakeCloud& cloud, std::string base_path, std::vector<std::string> languages)
    : impl_(std::make_shared<Impl>()), cloud_(cloud), base_path_(std::move(base_path)) {
  std::weak_ptr<Impl> weak = impl_;
  for (const std::string& language : languages) {
    cloud_.on("GET", base_path_ + "/wikipedia/" + language + "/w/api.php",
              [weak, language](const FakeRequest& request) {
                auto impl = weak.lock();
                if (!impl) return FakeResponse{404, "{}"};
                // Keys carry the language, so page=Mars with prop=text and section=3 on the "en"
                // route looks up "section_text|en:Mars#3".
                const std::string page = language + ":" + request.param("page").value_or("");
                // Searches share an empty key, so the one scripted body answers whatever the text
                // or language.
                if (request.param("action") == "query") return impl->answer("search", "", request);
                if (request.param("prop") == "sections") return impl->answer("sections", page, request);
                if (request.param("prop") == "text") {
                  const std::string section = request.param("section").value_or("");
                  return impl->answer("section_text", page + "#" + section, request, section);
                }
                return FakeResponse{400, R"({"error":"unknown request"})"};
              });
  }
}

FakeWikipedia::~FakeWikipedia() = default;

std::string FakeWikipedia::base_url() const { return cloud_.base_url() + base_path_; }

void FakeWikipedia::search(std::string body) {
  std::lock_guard lock(impl_->mutex);
  impl_->bodies["search|"] = std::move(body);
}

void FakeWikipedia::sections(std::string page, std::string body) {
  std::lock_guard lock(impl_->mutex);
  // Stored for both "en" and "de"; a page requested in another language passed to the constructor
  // gets the 404 for unscripted bodies.
  impl_->bodies["sections|en:" + page] = body;
  impl_->bodies["sections|de:" + page] = std::move(body);
}

void FakeWikipedia::section_text(std::string page, std::string section, std::string body) {
  std::lock_guard lock(impl_->mutex);
  impl_->bodies["section_text|en:" + page + "#" + section] = body;
  impl_->bodies["section_text|de:" + page + "#" + section] = std::move(body);
}

void FakeWikipedia::summary(std::string title, std::string body) {
  {
    // The lock covers just the body and is released before the routes are registered on the cloud.
    std::lock_guard lock(impl_->mutex);
    impl_->bodies["summary|" + title] = std::move(body);
  }
  std::weak_ptr<Impl> weak = impl_;
  // Both languages share the body stored under the title, so their summary answers are the same.
  for (const std::string language : {"en", "de"}) {
    // The server hands over the path decoded; both spellings reach the route.
    for (const std::string& path : {base_path_ + "/wikipedia/" + language + "/api/rest_v1/page/summary/" + title,
                                    base_path_ + "/wikipedia/" + language + "/api/rest_v1/page/summary/" +
                                        encode_path_segment(title)}) {
      // The title is captured because the key comes from the script and not from the request path,
      // so either spelling finds the same body.
      cloud_.on("GET", path, [weak, title](const FakeRequest& request) {
        auto impl = weak.lock();
        if (!impl) return FakeResponse{404, "{}"};
        return impl->answer("summary", title, request);
      });
    }
  }
}

void FakeWikipedia::fail(Route route, int status, std::string body, std::string key) {
  std::lock_guard lock(impl_->mutex);
  // An empty key for section texts fails the whole route. Status 200 erases just this one entry,
  // so clearing the route-wide failure leaves one set for section "3" in place.
  const std::string failure_key = route_key(route) + "|" + (route == Route::section_text ? key : "");
  if (status == 200) {
    impl_->failures.erase(failure_key);
  } else {
    impl_->failures[failure_key] = {status, std::move(body)};
  }
}

void FakeWikipedia::delay_section_texts(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->text_delay = delay;
}

// requests() does the locking; taking the mutex here too would deadlock.
std::size_t FakeWikipedia::count(Route route) const { return requests(route).size(); }

std::vector<FakeRequest> FakeWikipedia::requests(Route route) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->seen.find(route_key(route));
  if (it == impl_->seen.end()) return {};
  return it->second;
}

std::size_t FakeWikipedia::total() const {
  std::lock_guard lock(impl_->mutex);
  std::size_t n = 0;
  for (const auto& [route, list] : impl_->seen) n += list.size();
  return n;
}

std::size_t FakeWikipedia::most_section_texts_at_once() const {
  // The peak is kept for the life of the fake; changing the delay does not reset it.
  std::lock_guard lock(impl_->mutex);
  return impl_->texts_most;
}

std::string FakeWikipedia::search_body(const std::vector<std::string>& titles, std::int64_t total_hits) {
  Json hits = Json::array();
  // Page ids count up from 100, so two titles get 100 and 101. total_hits is written as given and
  // is not derived from the titles, which lets a test claim more hits than it lists.
  std::int64_t id = 100;
  for (const std::string& title : titles) {
    hits.push_back(Json{{"ns", 0}, {"title", title}, {"pageid", id++}, {"snippet", "<span>" + title + "</span>"},
                        {"wordcount", 1200}, {"timestamp", "2026-01-02T03:04:05Z"}});
  }
  return Json{{"batchcomplete", ""},
              {"query", Json{{"searchinfo", Json{{"totalhits", total_hits}}}, {"search", std::move(hits)}}}}
      .dump();
}

std::string FakeWikipedia::sections_body(const std::vector<Json>& sections) {
  return Json{{"parse", Json{{"title", "Page"}, {"pageid", 1}, {"sections", sections}}}}.dump();
}

std::string FakeWikipedia::text_body(std::string_view html) {
  // The HTML sits directly under "text" as a string, and dump() escapes its quotes.
  return Json{{"parse", Json{{"title", "Page"}, {"pageid", 1}, {"text", std::string(html)}}}}.dump();
}

}  // namespace kerbonix::testing
