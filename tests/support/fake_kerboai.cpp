/*
 * Answers KerboAI routes on a FakeCloud from scripts the test sets per route. script() stores the
 * answers in Impl and registers a POST handler that asks next() for one on each call, while
 * sign_automatically() builds its reply from the request and registers a PUT route per requested
 * file. The test's calls and the handlers share the scripts and counters, so Impl's mutex guards
 * them. The FakeCloud is held by reference and has to outlive this object.
 */
#include "support/fake_kerboai.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <thread>

namespace kerbonix::testing {

namespace {

constexpr std::string_view kUploadPrefix = "/upload-target/";

}  // namespace

struct FakeKerboAi::Impl {
  FakeCloud& cloud;
  std::string prefix;
  std::mutex mutex;
  std::map<std::string, std::vector<ScriptedAnswer>> scripts;
  std::map<std::string, std::size_t> calls;
  std::vector<ScriptedAnswer> upload_answers{ScriptedAnswer{FakeResponse{200, "", "text/plain", {}}, {}}};
  std::size_t upload_calls = 0;
  // Numbers the signed URLs. script_uploads() restarts upload_calls but not this, so paths stay
  // distinct after uploads are scripted again.
  std::size_t next_upload = 0;

  Impl(FakeCloud& c, std::string p) : cloud(c), prefix(std::move(p)) {}

  // The call count picks the answer and sticks at the last one: with two answers, calls 1, 2 and 3
  // read indexes 0, 1 and 1. A route with an empty script gets a 404 and is not counted.
  ScriptedAnswer next(const std::string& route) {
    std::lock_guard lock(mutex);
    auto& answers = scripts[route];
    if (answers.empty()) return ScriptedAnswer{FakeResponse{404, R"({"error":"no route scripted"})"}, {}};
    std::size_t n = calls[route]++;
    return answers[std::min(n, answers.size() - 1)];
  }

  ScriptedAnswer next_upload_answer() {
    std::lock_guard lock(mutex);
    std::size_t n = upload_calls++;
    return upload_answers[std::min(n, upload_answers.size() - 1)];
  }
};

FakeKerboAi::FakeKerboAi(FakeCloud& cloud, std::string prefix)
    : impl_(std::make_shared<Impl>(cloud, std::move(prefix))) {}

FakeKerboAi::~FakeKerboAi() = default;

std::string FakeKerboAi::base_url() const { return impl_->cloud.base_url() + impl_->prefix; }

std::string FakeKerboAi::path(std::string_view route) const { return impl_->prefix + std::string(route); }

void FakeKerboAi::script(std::string_view route, std::vector<ScriptedAnswer> answers) {
  const std::string key(route);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[key] = std::move(answers);
    impl_->calls[key] = 0;
  }
  // The handler is handed to the cloud, so it keeps just a weak_ptr: once Impl is gone, lock()
  // gives null and the route answers 410.
  std::weak_ptr<Impl> weak = impl_;
  impl_->cloud.on("POST", path(route), [weak, key](const FakeRequest&) {
    auto impl = weak.lock();
    if (!impl) return FakeResponse{410, "{}"};
    ScriptedAnswer answer = impl->next(key);
    // next() has released the mutex by now, so a long delay does not hold up handlers of other
    // routes on it.
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    return answer.response;
  });
}

void FakeKerboAi::script(std::string_view route, FakeResponse answer) {
  script(route, std::vector<ScriptedAnswer>{ScriptedAnswer{std::move(answer), {}}});
}

void FakeKerboAi::script_uploads(std::vector<ScriptedAnswer> answers) {
  std::lock_guard lock(impl_->mutex);
  impl_->upload_answers = std::move(answers);
  impl_->upload_calls = 0;
}

void FakeKerboAi::sign_automatically() {
  std::weak_ptr<Impl> weak = impl_;
  impl_->cloud.on("POST", path("/uploads/sign"), [weak](const FakeRequest& request) {
    auto impl = weak.lock();
    if (!impl) return FakeResponse{410, "{}"};
    // With exceptions off, malformed JSON gives a discarded value, which fails is_object() below
    // and ends in a 200 with an empty uploads list.
    Json body = Json::parse(request.body, nullptr, false);
    Json uploads = Json::array();
    if (body.is_object() && body.contains("files") && body["files"].is_array()) {
      for (const auto& file : body["files"]) {
        std::string url_path;
        {
          std::lock_guard lock(impl->mutex);
          url_path = std::string(kUploadPrefix) + std::to_string(impl->next_upload++);
        }
        // The PUT route is registered before the reply is returned, so the URL already has its
        // handler when the client reads it.
        impl->cloud.on("PUT", url_path, [weak](const FakeRequest&) {
          auto inner = weak.lock();
          if (!inner) return FakeResponse{410, ""};
          ScriptedAnswer answer = inner->next_upload_answer();
          if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
          return answer.response;
        });
        uploads.push_back(Json{{"uploadUrl", impl->cloud.base_url() + url_path},
                               {"gcsUri", "gs://kerbonix-test/" + file.value("contentHash", std::string())},
                               {"contentType", file.value("contentType", std::string("image/jpeg"))}});
      }
    }
    return FakeResponse{200, Json{{"uploads", uploads}}.dump()};
  });
}

std::vector<FakeRequest> FakeKerboAi::requests(std::string_view route) const {
  return impl_->cloud.requests_to("POST", path(route));
}

std::vector<FakeRequest> FakeKerboAi::uploads() const {
  std::vector<FakeRequest> out;
  for (auto& r : impl_->cloud.requests()) {
    // Upload paths start at the cloud's root, outside the prefix, so this constant alone tells
    // them apart.
    if (r.method == "PUT" && r.path.starts_with(kUploadPrefix)) out.push_back(std::move(r));
  }
  return out;
}

FakeResponse FakeKerboAi::cached_answer(const Json& response) {
  return json_answer(Json{{"cached", true}, {"response", response}});
}

FakeResponse FakeKerboAi::json_answer(const Json& body, int status) { return FakeResponse{status, body.dump()}; }

Json FakeKerboAi::analysis(std::string_view title) {
  return Json{{"success", true}, {"data", Json{{"title", std::string(title)}}}};
}

}  // namespace kerbonix::testing
