#pragma once
// The loopback bridge: serves the page to a browser on 127.0.0.1, takes command
// calls as POST /invoke/<command> and streams events as server-sent events.
// Every request must carry the per-launch token, and Host and Origin must name
// the bridge itself, so neither another site in the browser nor another local
// user can drive the program. The page's own files may instead come with the
// cookie that loading the page sets; it opens nothing else.

#include <chrono>
#include <cstddef>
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
using CommandStarter = std::function<bool(std::string name, app::CommandArgs args, app::Responder responder)>;

// The header that carries the token on command calls.
inline constexpr std::string_view kTokenHeader = "X-Kerbonix-Token";

// Pages connected to /events at once; one more is refused, so open event
// streams can never take what command calls need.
inline constexpr std::size_t kMaxEventStreams = 8;

// What one connection may take. A connection costs no thread while it waits,
// but a stranger who opens many and sends slowly must still not crowd out the
// page: requests must arrive quickly, and the oldest connection that has not
// yet passed the checks makes room for a new one.
struct BridgeLimits {
  // From a request's first byte (a new connection's accept) to the end of its headers.
  std::chrono::milliseconds header_timeout{5'000};
  // From the end of a request's headers to the end of its body.
  std::chrono::milliseconds body_timeout{5'000};
  // A connection that passed the checks may wait this long for its next request.
  std::chrono::milliseconds idle_timeout{60'000};
  // An answer or event that the client does not take within this time ends the connection.
  std::chrono::milliseconds write_timeout{30'000};
  std::size_t max_connections = 256;
  // Connections that have not yet sent a request that passed the checks.
  std::size_t max_waiting_connections = 128;
  // Connections that passed the checks and wait for their next request.
  std::size_t max_idle_connections = 32;
  std::size_t max_event_streams = kMaxEventStreams;
};

// 32 random bytes from OpenSSL as 64 lower-case hex digits.
std::string random_token();

class BridgeServer {
 public:
  explicit BridgeServer(CommandStarter start_command, BridgeLimits limits = {});
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1:`port`, or a free port when `port` is 0; yields the port.
  Result<int> bind(int port);
  // Serves on the bound port until it has stopped, on the calling thread:
  // connections are served asynchronously and commands run as their own tasks.
  Result<void> run();

  // A bridge stops in two steps, so that every command it took is answered.
  // First it takes no more requests: new connections are refused, event
  // streams end and idle connections close, but a connection whose command
  // runs stays open until the command's answer is written. Any thread.
  void stop_taking_requests();
  // Then, once the commands had their time (the first step is taken here
  // if it was not yet): each one still running is answered that Kerbonix
  // stopped before it finished (status 503), answers still being written get
  // a moment more, and run() returns. Any thread.
  void stop();
  // On SIGINT or SIGTERM, as a server does (also on one that came before
  // run()): takes no more requests and then calls `on_stop` on the serving
  // thread, which must see to stop(). A second signal then ends the process
  // at once, as it would have without this.
  Result<void> stop_on_signals(std::function<void()> on_stop);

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
