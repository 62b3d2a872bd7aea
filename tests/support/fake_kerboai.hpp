#pragma once
// KerboAI on the fake cloud: the cache-check, analysis, verify and sign routes
// under a base path, each answering from a script (a sequence of answers, the
// last one repeated, each with an optional delay), and the PUT routes of the
// upload URLs that the sign route hands out. Requests are recorded by the
// fake cloud itself.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "support/fake_cloud.hpp"

namespace kerbonix::testing {

struct ScriptedAnswer {
  FakeResponse response;
  std::chrono::milliseconds delay{0};
};

class FakeKerboAi {
 public:
  // Routes live under `prefix` ("" when `cloud_kerboai_base_url` is the bare
  // fake cloud URL, as the temp app sets it).
  explicit FakeKerboAi(FakeCloud& cloud, std::string prefix = "");
  ~FakeKerboAi();

  std::string base_url() const;  // the value for `cloud_kerboai_base_url`
  std::string path(std::string_view route) const;

  // Scripts a POST route ("/cache-check", "/analyze", "/ai/cache-check",
  // "/ai/analyze", "/uploads/verify", "/uploads/sign").
  void script(std::string_view route, std::vector<ScriptedAnswer> answers);
  void script(std::string_view route, FakeResponse answer);

  // The answer of every PUT to a signed upload URL (200 unless scripted).
  void script_uploads(std::vector<ScriptedAnswer> answers);
  // The sign route answers with one upload per requested file (URL on the fake
  // cloud, gcsUri "gs://kerbonix-test/<contentHash>") unless scripted.
  void sign_automatically();

  std::vector<FakeRequest> requests(std::string_view route) const;  // POSTs to the route
  std::vector<FakeRequest> uploads() const;                         // PUTs to upload URLs

  // {"cached": true, "response": <response>}
  static FakeResponse cached_answer(const Json& response);
  static FakeResponse json_answer(const Json& body, int status = 200);
  // A successful analysis with the given title.
  static Json analysis(std::string_view title);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kerbonix::testing
