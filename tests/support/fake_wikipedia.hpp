#pragma once
// The Wikipedia proxy on the fake cloud: GET "<base>/wikipedia/<lang>/w/api.php"
// (the search, a page's section list and one section's text, told apart by
// their query) and "<base>/wikipedia/<lang>/api/rest_v1/page/summary/<title>".
// Each answers its scripted body (200) or a scripted failure status, counts
// the requests that reached it, and the section texts, answered concurrently,
// can be held back to show how many run at once. Usable on a second FakeCloud
// standing for a proxy override (base path "").

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "support/fake_cloud.hpp"

namespace kerbonix::testing {

class FakeWikipedia {
 public:
  enum class Route { search, sections, section_text, summary };

  explicit FakeWikipedia(FakeCloud& cloud, std::string base_path = "/integrations",
                         std::vector<std::string> languages = {"en", "de"});
  ~FakeWikipedia();

  // The base URL to use as a proxy override for this fake ("<server>/<base path>").
  std::string base_url() const;

  // Answers as text exactly as given (200), until scripted again.
  void search(std::string body);
  void sections(std::string page, std::string body);
  void section_text(std::string page, std::string section, std::string body);
  void summary(std::string title, std::string body);
  // From now on the route answers the status with `body`; 200 restores the
  // scripted answer. For section texts `key` is the section index text, for
  // the others it is ignored.
  void fail(Route route, int status, std::string body = R"({"error":"scripted failure"})", std::string key = "");
  // Each section text is answered only after this long.
  void delay_section_texts(std::chrono::milliseconds delay);

  std::size_t count(Route route) const;
  std::vector<FakeRequest> requests(Route route) const;
  std::size_t total() const;
  // The most section-text requests that were being answered at one time.
  std::size_t most_section_texts_at_once() const;

  // Bodies of the shapes the proxy sends.
  static std::string search_body(const std::vector<std::string>& titles, std::int64_t total_hits = 0);
  static std::string sections_body(const std::vector<Json>& sections);
  static std::string text_body(std::string_view html);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  FakeCloud& cloud_;
  std::string base_path_;
};

}  // namespace kerbonix::testing
