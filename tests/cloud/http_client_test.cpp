#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "services/http_client.hpp"
#include "support/fake_cloud.hpp"

namespace kerbonix::services {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using kerbonix::testing::FakeCloud;
using kerbonix::testing::FakeRequest;
using kerbonix::testing::FakeResponse;

TEST(CheckCloudUrl, AllowsHttpsAndLoopbackHttpOnly) {
  const char* allowed[] = {
      "https://api.kerbonix.example/integrations",
      "HTTPS://API.EXAMPLE/x",
      "https://10.0.0.1/x",
      "http://127.0.0.1:8080/integrations",
      "http://127.255.0.9/",
      "http://localhost:3000/x",
      "http://LocalHost/x",
      "http://[::1]:9000/x",
      "http://[0:0:0:0:0:0:0:1]/x",
  };
  for (const char* url : allowed) EXPECT_TRUE(check_cloud_url(url)) << url;

  const char* refused[] = {
      "http://api.kerbonix.example/integrations",
      "http://10.0.0.1/x",
      "http://128.0.0.1/x",
      "http://0.0.0.0:8080/x",
      "http://localhost.evil.example/x",
      "http://127.0.0.1.evil.example/x",
      "http://[::ffff:127.0.0.1]/x",
      "http://[::2]/x",
      "ftp://127.0.0.1/x",
      "file:///etc/passwd",
      "api.kerbonix.example/integrations",
      "",
      "https://",
  };
  for (const char* url : refused) EXPECT_FALSE(check_cloud_url(url)) << url;
}

TEST(CheckCloudUrl, MessageNamesTheAddressWithoutCredentials) {
  auto r = check_cloud_url("http://user:hunter2@cloud.example:8080/integrations?token=abc#frag");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "The cloud address http://cloud.example:8080/integrations is not secure. Use an https address in "
            "Settings.");
}

TEST(ParseAbsoluteUrl, SaysWhetherAUserNameOrPasswordComesBeforeTheHost) {
  struct Case {
    const char* url;
    bool user_info;
  };
  const Case cases[] = {{"https://auth.example/a?next=x@y", false}, {"https://auth.example/a#u@h", false},
                        {"https://user@auth.example/", true},       {"https://user:pw@auth.example/", true},
                        {"https://:pw@auth.example/", true},         {"http://u@127.0.0.1:8/", true}};
  for (const auto& c : cases) {
    auto parts = parse_absolute_url(c.url);
    ASSERT_TRUE(parts) << c.url << ": " << parts.error();
    EXPECT_EQ(parts->has_user_info, c.user_info) << c.url;
  }
}

TEST(ParseAbsoluteUrl, GivesPortPathAndQueryAsWritten) {
  struct Case {
    const char* url;
    std::optional<int> port;
    const char* path;
    const char* query;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8974/oauth/discogs", 8974, "/oauth/discogs", ""},
      {"http://127.0.0.1:8974/oauth/discogs?oauth_token=t&oauth_verifier=v%20w", 8974, "/oauth/discogs",
       "oauth_token=t&oauth_verifier=v%20w"},
      {"https://auth.example", std::nullopt, "/", ""},
      {"http://localhost:80/cb", std::nullopt, "/cb", ""},
      {"https://auth.example/a%2Fb?", std::nullopt, "/a%2Fb", ""},
  };
  for (const auto& c : cases) {
    auto parts = parse_absolute_url(c.url);
    ASSERT_TRUE(parts) << c.url << ": " << parts.error();
    EXPECT_EQ(parts->port, c.port) << c.url;
    EXPECT_EQ(parts->path, c.path) << c.url;
    EXPECT_EQ(parts->query, c.query) << c.url;
  }
}

class HttpClientTest : public ::testing::Test {
 protected:
  FakeCloud cloud;
  std::shared_ptr<HttpClient> client = *HttpClient::create(HttpClientOptions{});
};

TEST_F(HttpClientTest, RequestArrivesWithIdentityTokenAndBody) {
  cloud.on("POST", "/integrations/ebay/items",
           FakeResponse{201, R"({"ok":true})", "application/json", {{"X-Request-Id", "r-1"}}});
  HttpRequest request;
  request.method = "POST";
  request.url = cloud.base_url() + "/integrations/ebay/items?marketplace=EBAY_US&q=a%20b";
  request.body = std::string("{\"title\":\"x\"}\0tail", 18);
  request.bearer_token = "tok-123";
  request.set_header("Content-Type", "application/json");
  add_client_headers(request);

  auto response = client->send(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, R"({"ok":true})");
  EXPECT_EQ(response->header("x-request-id"), "r-1");

  auto seen = cloud.requests_to("POST", "/integrations/ebay/items");
  ASSERT_EQ(seen.size(), 1u);
  const FakeRequest& r = seen[0];
  EXPECT_EQ(r.query, "marketplace=EBAY_US&q=a%20b");
  EXPECT_EQ(r.param("q"), "a b");
  EXPECT_EQ(r.body, request.body);
  EXPECT_EQ(r.header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(r.header("X-Kerbonix-Version"), KERBONIX_VERSION);
  EXPECT_EQ(r.header("X-Kerbonix-Client"), "desktop");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("Expect"), std::nullopt);
}

TEST_F(HttpClientTest, MethodsAndEmptyBodiesAreSentAsAsked) {
  for (const char* method : {"GET", "DELETE", "PUT", "PATCH", "POST"}) {
    cloud.on(method, "/m", FakeResponse{200, method});
    HttpRequest request;
    request.method = method;
    request.url = cloud.base_url() + "/m";
    add_client_headers(request);
    auto response = client->send(request);
    ASSERT_TRUE(response) << method << ": " << response.error();
    EXPECT_EQ(response->body, method);
  }
  auto seen = cloud.requests();
  ASSERT_EQ(seen.size(), 5u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.body, "");
    // No form content type that nobody asked for.
    EXPECT_EQ(r.header("Content-Type"), std::nullopt) << r.method;
  }
}

TEST_F(HttpClientTest, ErrorStatusIsAResponseNotAFailure) {
  HttpRequest request;
  request.url = cloud.base_url() + "/unscripted";
  auto response = client->send(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 404);
}

// An error reply only ever feeds a message, so the client stops reading it at
// its bound; a successful one is read whole.
TEST_F(HttpClientTest, AnErrorReplyIsReadOnlyUpToItsBound) {
  const std::string big(1024 * 1024, 'e');
  struct Case {
    int status;
    std::size_t kept;
  } cases[] = {{500, kErrorReplyMaxBytes}, {404, kErrorReplyMaxBytes}, {302, kErrorReplyMaxBytes}, {200, big.size()}};
  for (const auto& c : cases) {
    cloud.on("GET", "/big", FakeResponse{c.status, big, "text/plain"});
    HttpRequest request;
    request.url = cloud.base_url() + "/big";
    auto response = client->send(request);
    ASSERT_TRUE(response) << c.status << ": " << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, big.substr(0, c.kept)) << c.status;
  }
}

// No successful answer is read past the client's bound unless the request
// states one of its own; past it the send fails with a sentence and nothing
// of the answer is kept.
TEST_F(HttpClientTest, ASuccessfulAnswerIsReadOnlyUpToTheBoundInForce) {
  HttpClientOptions options;
  options.max_body_bytes = 64 * 1024;
  std::shared_ptr<HttpClient> bounded = *HttpClient::create(options);
  struct Case {
    const char* name;
    std::size_t answer_bytes;
    std::optional<std::size_t> request_bound;
    bool read;
  } cases[] = {
      {"at the client's bound", 64 * 1024, std::nullopt, true},
      {"one byte past the client's bound", 64 * 1024 + 1, std::nullopt, false},
      {"past it with a larger bound of the request's own", 200 * 1024, 256 * 1024, true},
      {"past a smaller bound of the request's own", 32 * 1024 + 1, 32 * 1024, false},
  };
  for (const Case& c : cases) {
    cloud.on("GET", "/answer", FakeResponse{200, std::string(c.answer_bytes, 'a'), "text/plain"});
    HttpRequest request;
    request.url = cloud.base_url() + "/answer";
    request.max_body_bytes = c.request_bound;
    auto response = bounded->send(request);
    if (c.read) {
      ASSERT_TRUE(response) << c.name << ": " << response.error();
      EXPECT_EQ(response->body.size(), c.answer_bytes) << c.name;
      continue;
    }
    ASSERT_FALSE(response) << c.name;
    EXPECT_EQ(response.error().kind, ErrorKind::invalid_input) << c.name;
    const std::size_t bound = c.request_bound.value_or(options.max_body_bytes);
    EXPECT_EQ(response.error().message,
              "The answer is larger than the " + std::to_string(bound) + " bytes allowed; the transfer was stopped.")
        << c.name;
  }
}

TEST_F(HttpClientTest, InsecureAddressSendsNothing) {
  // 0.0.0.0 reaches the fake on this machine, but it is not a loopback address
  // by name, so a token must not go there.
  std::string insecure = "http://0.0.0.0:" + std::to_string(cloud.port()) + "/integrations/x";

  HttpRequest plain;
  plain.url = insecure;
  ASSERT_TRUE(client->send(plain)) << "the address must be reachable for this test to mean anything";
  ASSERT_EQ(cloud.request_count(), 1u);
  cloud.clear_requests();

  HttpRequest with_token = plain;
  with_token.bearer_token = "tok-secret";
  HttpRequest with_identity = plain;
  add_client_headers(with_identity);
  HttpRequest with_auth_header = plain;
  with_auth_header.set_header("authorization", "Bearer tok-secret");
  for (const auto& request : {with_token, with_identity, with_auth_header}) {
    auto r = client->send(request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The cloud address " + insecure + " is not secure. Use an https address in Settings.");
    EXPECT_EQ(r.error().kind, ErrorKind::invalid_input);
    EXPECT_THAT(r.error().message, Not(HasSubstr("tok-secret")));
  }
  EXPECT_EQ(cloud.request_count(), 0u);
}

TEST_F(HttpClientTest, HeaderWithLineBreakIsRefusedBeforeSending) {
  HttpRequest request;
  request.url = cloud.base_url() + "/x";
  request.set_header("X-Note", "a\r\nX-Injected: 1");
  EXPECT_FALSE(client->send(request));
  HttpRequest bad_token;
  bad_token.url = cloud.base_url() + "/x";
  bad_token.bearer_token = "zq-secret\r\nX-Injected: 1";
  auto r = client->send(bad_token);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message, Not(HasSubstr("zq-secret")));
  EXPECT_EQ(cloud.request_count(), 0u);
}

TEST_F(HttpClientTest, HeaderNamesMustBeTokensAndValuesFreeOfNul) {
  cloud.on("GET", "/x", FakeResponse{200, "ok"});
  struct Case {
    std::string name;
    std::string value;
    bool sent;
  } cases[] = {
      {"X-Plain", "value with spaces", true},
      {"X!#$%&'*+-.^_`|~9", "v", true},
      {"X-Empty", "", true},
      {"", "v", false},
      {"X Space", "v", false},
      {"X:Colon", "v", false},
      {"X(Paren)", "v", false},
      {"X-Caf\xc3\xa9", "v", false},
      {std::string("X-Nul\0Name", 10), "v", false},
      {"X-Value", std::string("a\0b", 3), false},
      {"X-Value", "a\rb", false},
      {"X-Value", "a\nb", false},
  };
  for (const auto& c : cases) {
    cloud.clear_requests();
    HttpRequest request;
    request.url = cloud.base_url() + "/x";
    request.headers.emplace_back(c.name, c.value);
    auto r = client->send(request);
    EXPECT_EQ(r.has_value(), c.sent) << c.name;
    if (!c.sent) {
      EXPECT_EQ(r.error(), "A request header holds characters that can't be sent.");
      EXPECT_EQ(cloud.request_count(), 0u) << c.name;
    }
  }
  HttpRequest nul_token;
  nul_token.url = cloud.base_url() + "/x";
  nul_token.bearer_token = std::string("tok\0X", 5);
  EXPECT_FALSE(client->send(nul_token));
}

TEST_F(HttpClientTest, TransportFailureIsTheClientsDescription) {
  int closed_port;
  {
    FakeCloud gone;
    closed_port = gone.port();
  }
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/x";
  request.bearer_token = "tok-secret";
  auto r = client->send(request);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message.empty());
  EXPECT_THAT(r.error().message, Not(HasSubstr("tok-secret")));
  // Nobody answered: the far side's failure, with no status to tell.
  EXPECT_EQ(r.error().kind, ErrorKind::remote);
  EXPECT_EQ(r.error().code, std::nullopt);
}

// A handler that holds its answer until the test lets it go. Handlers hold it
// by shared pointer: one may still be returning on the server's thread after
// the test body has ended.
class Hold {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return open_; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

TEST_F(HttpClientTest, FailuresSayWhetherTimeRanOut) {
  auto hold = std::make_shared<Hold>();
  cloud.on("GET", "/slow", [hold](const FakeRequest&) {
    hold->wait();
    return FakeResponse{200, "late"};
  });
  HttpRequest slow;
  slow.url = cloud.base_url() + "/slow";
  slow.timeout = std::chrono::milliseconds(200);
  auto timed_out = client->send_request(slow);
  hold->release();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, ErrorKind::timed_out);

  int closed_port;
  {
    FakeCloud gone;
    closed_port = gone.port();
  }
  HttpRequest refused;
  refused.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/x";
  auto failed = client->send_request(refused);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().kind, ErrorKind::timed_out);
  EXPECT_FALSE(failed.error().message.empty());
}

// A request that may have arrived and been acted on, while its answer was not
// read whole, says so; one refused before sending, or stopped, does not.
TEST_F(HttpClientTest, AFailureSaysWhetherTheAnswerWasLostAfterTheRequestWentOut) {
  HttpClientOptions options;
  options.max_body_bytes = 1024;
  std::shared_ptr<HttpClient> bounded = *HttpClient::create(options);
  auto hold = std::make_shared<Hold>();
  cloud.on("GET", "/slow", [hold](const FakeRequest&) {
    hold->wait();
    return FakeResponse{200, "late"};
  });
  cloud.on("GET", "/broken", FakeResponse{200, "<", "text/xml", {{"Transfer-Encoding", "chunked"}}});
  cloud.on("GET", "/large", FakeResponse{200, std::string(2048, 'a'), "text/plain"});
  cloud.on("GET", "/status", FakeResponse{504, "gave up"});
  struct Case {
    const char* name;
    std::string path;
    bool lost;
  } cases[] = {
      {"time ran out", "/slow", true},
      {"the transfer broke", "/broken", true},
      {"the answer passed the bound", "/large", true},
      {"a line break in a header", "/status", false},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    request.url = cloud.base_url() + c.path;
    request.timeout = std::chrono::milliseconds(300);
    if (!c.lost) request.set_header("X-Note", "a\r\nb");
    auto r = bounded->send(request);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(answer_not_read_whole(r.error()), c.lost) << c.name << ": " << r.error();
  }
  hold->release();
  HttpRequest status;
  status.url = cloud.base_url() + "/status";
  ASSERT_TRUE(bounded->send(status)) << "an error status is an answer read whole";
  EXPECT_FALSE(answer_not_read_whole(remote_failure(504, "Trading API AddItem failed (504 Gateway Timeout): gave up")));
  EXPECT_FALSE(answer_not_read_whole(Error::cancelled(std::string(kRequestCancelledMessage))));
}

TEST_F(HttpClientTest, ACancelledRequestStopsOrIsNeverSent) {
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  HttpRequest request;
  request.url = cloud.base_url() + "/x";
  request.cancel = cancel;
  auto r = client->send(request);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kRequestCancelledMessage);
  EXPECT_EQ(r.error().kind, ErrorKind::cancelled);
  EXPECT_EQ(cloud.request_count(), 0u);

  auto hold = std::make_shared<Hold>();
  cloud.on("GET", "/slow", [hold](const FakeRequest&) {
    hold->wait();
    return FakeResponse{200, "late"};
  });
  cancel->store(false);
  request.url = cloud.base_url() + "/slow";
  std::thread canceller([&] {
    cloud.wait_for_requests(1);
    cancel->store(true);
  });
  auto stopped = client->send(request);
  canceller.join();
  hold->release();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kRequestCancelledMessage);
  EXPECT_EQ(stopped.error().kind, ErrorKind::cancelled);
}

TEST(HttpClientTimeouts, SharedClientUsesTenAndSixtySeconds) {
  auto client = shared_http_client();
  EXPECT_EQ(client->options().connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(client->options().timeout, std::chrono::seconds(60));
  EXPECT_EQ(client->options().max_body_bytes, std::size_t{16} * 1024 * 1024);
}

TEST(HttpClientTimeouts, WholeRequestTimeOutEndsAStalledRequest) {
  auto hold = std::make_shared<Hold>();
  FakeCloud cloud;
  cloud.on("GET", "/slow", [hold](const FakeRequest&) {
    hold->wait();
    return FakeResponse{200, "late"};
  });
  auto client = *HttpClient::create(HttpClientOptions{std::chrono::seconds(10), std::chrono::milliseconds(300)});
  HttpRequest request;
  request.url = cloud.base_url() + "/slow";
  auto r = client->send(request);
  // The per-request time-out overrides the client's.
  HttpRequest overriding = request;
  overriding.timeout = std::chrono::milliseconds(200);
  auto shared = shared_http_client()->send(overriding);
  hold->release();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message, HasSubstr("imed out"));
  ASSERT_FALSE(shared);
  EXPECT_THAT(shared.error().message, HasSubstr("imed out"));
}

TEST(SharedHttpClient, ConcurrentFirstCallsGetOneClient) {
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::set<const HttpClient*> seen;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto c = shared_http_client();
      std::lock_guard lock(mutex);
      seen.insert(c.get());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen.size(), 1u);
}

TEST(SharedHttpClient, ParallelRequestsFromManyThreadsAllArrive) {
  FakeCloud cloud;
  cloud.on("GET", "/ping", FakeResponse{200, "pong"});
  auto client = shared_http_client();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        HttpRequest request;
        request.url = cloud.base_url() + "/ping";
        request.bearer_token = "tok";
        auto r = client->send(request);
        if (r && r->body == "pong") ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 60);
  EXPECT_EQ(cloud.request_count(), 60u);
}

}  // namespace
}  // namespace kerbonix::services
