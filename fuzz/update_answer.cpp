// The update endpoint's answer, as an update check reads it: the input is
// the answer's body, served on loopback to the real check, which reads the
// versions in it and picks this machine's archive.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "services/updates.hpp"
#include "support/fuzz_support.hpp"

namespace update_answer_fuzz_detail {

// A loopback server answering each request with the current body. The check
// sends one request at a time, so the body needs no lock beyond the order
// of the calls.
struct Endpoint {
  int listener = -1;
  int port = 0;
  std::string body;
};

Endpoint& endpoint() {
  static Endpoint* e = [] {
    auto* out = new Endpoint;
    out->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (out->listener < 0 || ::bind(out->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(out->listener, 16) != 0 ||
        ::getsockname(out->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    out->port = ntohs(address.sin_port);
    std::thread([out] {
      while (true) {
        const int fd = ::accept(out->listener, nullptr, nullptr);
        if (fd < 0) continue;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(out->body.size()) + "\r\nConnection: close\r\n\r\n" + out->body;
        std::size_t sent = 0;
        while (sent < answer.size()) {
          const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
        ::close(fd);
      }
    }).detach();
    return out;
  }();
  return *e;
}

}  // namespace update_answer_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace update_answer_fuzz_detail;
  Endpoint& e = endpoint();
  e.body.assign(kerbonix::fuzz::as_text(data, size));
  kerbonix::services::UpdaterConfig config;
  config.endpoint = "http://127.0.0.1:" + std::to_string(e.port) + "/api/downloads/updater";
  // Any well-formed key: the check reads the answer before anything is verified.
  config.public_key = "RWQBAgMEBQYHCAABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f";
  (void)kerbonix::services::check_for_update(config, "2.0.3");
  return 0;
}
