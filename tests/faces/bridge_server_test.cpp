#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/assets.hpp"
#include "app/faces/bridge/bridge_server.hpp"

namespace kerbonix::faces::bridge {
namespace {

using namespace platform;

// A bridge on a free port whose commands are recorded instead of run: "echo"
// answers with its arguments, "refuse" fails with a message, and any other
// name is unknown.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<BridgeServer>([this](std::string name, Json args, app::Responder respond) {
      if (name != "echo" && name != "refuse") return false;
      {
        std::lock_guard lock(mutex_);
        calls_.push_back(name);
      }
      if (name == "echo") {
        respond(true, std::move(args));
      } else {
        respond(false, Json("Listing not found."));
      }
      return true;
    });
    auto port = server_->bind(0);
    ASSERT_TRUE(port) << port.error();
    port_ = *port;
    serving_ = std::thread([this] { (void)server_->run(); });
  }

  void TearDown() override {
    server_->stop();
    serving_.join();
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  httplib::Headers invoke_headers() const { return {{"X-Kerbonix-Token", server_->token()}}; }

  std::unique_ptr<BridgeServer> server_;
  int port_ = 0;
  std::thread serving_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

TEST_F(BridgeTest, PrintsAnAddressWithAFreshLongToken) {
  EXPECT_EQ(server_->page_url(), "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + server_->token());
  EXPECT_EQ(server_->token().size(), 64u);
  EXPECT_EQ(server_->token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(random_token(), random_token());
}

TEST_F(BridgeTest, RefusesCommandCallsWithoutTheRightTokenHostAndOrigin) {
  std::string token = server_->token();
  std::string wrong = token;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  std::string port = std::to_string(port_);
  struct Case {
    const char* what;
    std::string path;
    httplib::Headers headers;
  } cases[] = {
      {"no token", "/invoke/echo", {}},
      {"wrong token", "/invoke/echo", {{"X-Kerbonix-Token", wrong}}},
      {"token cut short", "/invoke/echo", {{"X-Kerbonix-Token", token.substr(0, 32)}}},
      {"token in the query only", "/invoke/echo?token=" + token, {}},
      {"foreign host", "/invoke/echo", {{"X-Kerbonix-Token", token}, {"Host", "evil.example:" + port}}},
      {"our host on another port", "/invoke/echo", {{"X-Kerbonix-Token", token}, {"Host", "127.0.0.1:1"}}},
      {"foreign origin", "/invoke/echo", {{"X-Kerbonix-Token", token}, {"Origin", "http://evil.example"}}},
      {"origin on another port", "/invoke/echo", {{"X-Kerbonix-Token", token}, {"Origin", "http://127.0.0.1:1"}}},
      {"opaque origin", "/invoke/echo", {{"X-Kerbonix-Token", token}, {"Origin", "null"}}},
      {"https origin", "/invoke/echo", {{"X-Kerbonix-Token", token}, {"Origin", "https://127.0.0.1:" + port}}},
  };
  httplib::Client client("127.0.0.1", port_);
  for (const auto& c : cases) {
    auto res = client.Post(c.path.c_str(), c.headers, "{}", "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
  }
  EXPECT_TRUE(calls().empty()) << "a refused call reached a command";

  for (const char* origin : {"http://127.0.0.1:", "http://localhost:"}) {
    auto headers = invoke_headers();
    headers.emplace("Origin", origin + port);
    auto res = client.Post("/invoke/echo", headers, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << origin;
  }
  auto by_name = invoke_headers();
  by_name.emplace("Host", "localhost:" + port);
  auto res = client.Post("/invoke/echo", by_name, "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(calls().size(), 3u);
}

TEST_F(BridgeTest, AnswersCommandCallsAsOkValueOrError) {
  httplib::Client client("127.0.0.1", port_);
  struct Case {
    const char* path;
    const char* body;
    int status;
    const char* answer;
  } cases[] = {
      {"/invoke/echo", R"({"listingId":"a1","photoIds":[1,2]})", 200,
       R"({"ok":true,"value":{"listingId":"a1","photoIds":[1,2]}})"},
      {"/invoke/echo", "", 200, R"({"ok":true,"value":{}})"},
      {"/invoke/refuse", "{}", 200, R"({"ok":false,"error":"Listing not found."})"},
      {"/invoke/List_jobs", "{}", 200, R"({"ok":false,"error":"Command List_jobs not found"})"},
      {"/invoke/echo", "{not json", 400, nullptr},
      {"/invoke/echo", "[1,2]", 400, R"({"ok":false,"error":"The arguments must be a JSON object."})"},
  };
  for (const auto& c : cases) {
    auto res = client.Post(c.path, invoke_headers(), c.body, "application/json");
    ASSERT_TRUE(res) << c.path << " " << c.body;
    EXPECT_EQ(res->status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    if (c.answer) {
      EXPECT_EQ(res->body, c.answer) << c.path << " " << c.body;
    }
  }
  // The two bad bodies never reached the command.
  EXPECT_EQ(calls(), (std::vector<std::string>{"echo", "echo", "refuse"}));
}

TEST_F(BridgeTest, ThePageNeedsTheTokenAndHandsItOnAsACookie) {
  httplib::Client client("127.0.0.1", port_);
  EXPECT_EQ(client.Get("/")->status, 403);
  EXPECT_EQ(client.Get("/?token=0123")->status, 403);
  EXPECT_EQ(client.Get("/bridge.js")->status, 403);

  auto page = client.Get(("/?token=" + server_->token()).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  std::string cookie = page->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);

  // The page's own files come with the cookie the page load set.
  std::string pair = cookie.substr(0, cookie.find(';'));
  auto script = client.Get("/bridge.js", {{"Cookie", "other=1; " + pair}});
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->body, asset_bytes(find_asset("/bridge.js")));
  auto forged = client.Get("/bridge.js", {{"Cookie", pair.substr(0, pair.size() - 1) + "x"}});
  EXPECT_EQ(forged->status, 403);
}

TEST_F(BridgeTest, UnknownPathsGetThePageCompressedOnlyWhenAccepted) {
  httplib::Client client("127.0.0.1", port_);
  client.set_decompress(false);
  const EmbeddedAsset& page = find_asset("/index.html");
  std::string path = "/listings/42/photos?token=" + server_->token();

  auto plain = client.Get(path.c_str(), {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  EXPECT_EQ(plain->body, asset_bytes(page));
  EXPECT_EQ(plain->get_header_value("Content-Type"), page.mime);

  auto zipped = client.Get(path.c_str(), {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(zipped);
  EXPECT_EQ(zipped->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(zipped->get_header_value_count("Content-Encoding"), 1u) << "compressed twice";
  EXPECT_EQ(zipped->body, std::string(reinterpret_cast<const char*>(page.gzip_data), page.gzip_size));
}

TEST_F(BridgeTest, StreamsPublishedEventsToConnectedPages) {
  std::mutex m;
  std::condition_variable cv;
  std::string received;
  bool connected = false;
  std::thread reader([&] {
    httplib::Client client("127.0.0.1", port_);
    client.Get(("/events?token=" + server_->token()).c_str(), [&](const char* data, std::size_t size) {
      std::lock_guard lock(m);
      received.append(data, size);
      connected = true;
      cv.notify_all();
      return received.find("\"listings:changed\"") == std::string::npos;
    });
  });
  {
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return connected; }));
  }
  Json payload = Json::object();
  payload["listing_id"] = "a1";
  server_->publish("listings:changed", payload);
  reader.join();
  EXPECT_NE(received.find("data: {\"event\":\"listings:changed\",\"payload\":{\"listing_id\":\"a1\"}}\n\n"),
            std::string::npos)
      << received;

  httplib::Client client("127.0.0.1", port_);
  EXPECT_EQ(client.Get("/events")->status, 403);
}

}  // namespace
}  // namespace kerbonix::faces::bridge
