// Raw bytes sent to the loopback bridge, as a browser or a stranger on the
// machine could: the request line, header fields, body framing and the
// command's argument text. "{token}" in the input becomes the launch token
// and "{host}" the bridge's own host and port, so inputs can pass the checks
// and reach the command call.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/faces/bridge/bridge_server.hpp"
#include "support/fuzz_support.hpp"

namespace bridge = kerbonix::faces::bridge;

namespace bridge_fuzz_detail {

struct Served {
  std::unique_ptr<bridge::BridgeServer> server;
  std::thread thread;
  int port = 0;
};

Served& served() {
  static Served* s = [] {
    auto* out = new Served;
    bridge::BridgeLimits limits;
    limits.header_timeout = std::chrono::milliseconds(300);
    limits.body_timeout = std::chrono::milliseconds(300);
    limits.idle_timeout = std::chrono::milliseconds(300);
    limits.write_timeout = std::chrono::milliseconds(1000);
    out->server = std::make_unique<bridge::BridgeServer>(
        [](std::string, kerbonix::app::CommandArgs args, kerbonix::app::Responder responder) {
          responder(true, kerbonix::app::CommandAnswer(args.to_json()));
          return true;
        },
        limits);
    auto port = out->server->bind(0);
    if (!port) std::abort();
    out->port = *port;
    out->thread = std::thread([server = out->server.get()] { (void)server->run(); });
    return out;
  }();
  return *s;
}

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace bridge_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace bridge_fuzz_detail;
  Served& s = served();
  std::string request(kerbonix::fuzz::as_text(data, size));
  replace_all(request, "{token}", s.server->token());
  replace_all(request, "{host}", "127.0.0.1:" + std::to_string(s.port));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) std::abort();
  timeval wait{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(s.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  char buffer[4096];
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
  return 0;
}
