#pragma once
// The loopback bridge: serves the page to a browser on 127.0.0.1, takes command
// calls as POST /invoke/<command> and streams events as server-sent events.
// Every request must carry the per-launch token, and Host and Origin must name
// the bridge itself, so neither another site in the browser nor another local
// user can drive the program.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/dispatch.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace kerbonix::faces::bridge {

// Starts one command that answers through the responder; false when no command
// has that name.
using CommandStarter = std::function<bool(std::string name, Json args, app::Responder responder)>;

// The header that carries the token on command calls.
inline constexpr std::string_view kTokenHeader = "X-Kerbonix-Token";

// 32 random bytes from OpenSSL as 64 lower-case hex digits.
std::string random_token();

class BridgeServer {
 public:
  explicit BridgeServer(CommandStarter start_command);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1:`port`, or a free port when `port` is 0; yields the port.
  Result<int> bind(int port);
  // Serves on the bound port until stop().
  Result<void> run();
  // Ends every event stream and stops serving; run() then returns.
  void stop();

  int port() const;
  const std::string& token() const;
  // The address to open in a browser: http://127.0.0.1:<port>/?token=<token>
  std::string page_url() const;

  // Sends the event to every page connected to /events.
  void publish(std::string_view event, const Json& payload);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kerbonix::faces::bridge
