/*
 * Classifies socket addresses by the network they lead to. An IPv4 address becomes one host-order
 * number tested against network prefixes. An IPv6 address stays as 16 bytes in network order, and
 * the forms that embed an IPv4 address are passed on to the IPv4 tests. The first match decides,
 * so the order of the IPv6 tests matters.
 */
#include "common/ip_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "core/utf8_text.hpp"

namespace kerbonix::common {
namespace {

AddressReach ipv4_reach(std::uint32_t a) {
  const auto in = [a](std::uint32_t network, int bits) {
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (a & mask) == network;
  };
  if (in(0x00000000, 8)) return AddressReach::unspecified;
  if (in(0x7F000000, 8)) return AddressReach::loopback;
  if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10)) {
    return AddressReach::private_net;
  }
  if (in(0xA9FE0000, 16)) return AddressReach::link_local;
  if (in(0xE0000000, 4)) return AddressReach::multicast;
  if (in(0xF0000000, 4)) return AddressReach::reserved;
  return AddressReach::public_internet;
}

std::uint32_t ipv4_at(const std::uint8_t* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

bool all_zero(const std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

AddressReach ipv6_reach(const std::array<std::uint8_t, 16>& b) {
  if (all_zero(b.data(), 16)) return AddressReach::unspecified;
  if (all_zero(b.data(), 15) && b[15] == 1) return AddressReach::loopback;
  // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (the old compatible form) reach the IPv4 address.
  if (all_zero(b.data(), 10) && ((b[10] == 0xFF && b[11] == 0xFF) || (b[10] == 0 && b[11] == 0))) {
    return ipv4_reach(ipv4_at(&b[12]));
  }
  // NAT64 (64:ff9b::/96) and 6to4 (2002::/16) gateways forward to the IPv4 address inside.
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B) {
    return all_zero(&b[4], 8) ? ipv4_reach(ipv4_at(&b[12])) : AddressReach::private_net;
  }
  if (b[0] == 0x20 && b[1] == 0x02) return ipv4_reach(ipv4_at(&b[2]));
  if ((b[0] & 0xFE) == 0xFC) return AddressReach::private_net;
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return AddressReach::link_local;
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return AddressReach::private_net;
  if (b[0] == 0xFF) return AddressReach::multicast;
  return AddressReach::public_internet;
}

}  // namespace

std::optional<AddressReach> address_reach(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, &address, sizeof v4);
    return ipv4_reach(ntohl(v4.sin_addr.s_addr));
  }
  if (address.sa_family == AF_INET6) {
    sockaddr_in6 v6{};
    // This reads more bytes than a plain sockaddr has, so the reference must be to storage that
    // holds a whole sockaddr_in6.
    std::memcpy(&v6, &address, sizeof v6);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
    return ipv6_reach(bytes);
  }
  return std::nullopt;
}

bool is_localhost_name(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  const std::string lower = ascii_lower(host);
  // The dot in the suffix keeps a name such as "notlocalhost" out.
  return lower == "localhost" || std::string_view(lower).ends_with(".localhost");
}

std::string address_text(const sockaddr& address) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address.sa_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, &address, sizeof v4);
    if (inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size())) return text.data();
  } else if (address.sa_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, &address, sizeof v6);
    if (inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size())) return text.data();
  }
  return "an unknown address";
}

}  // namespace kerbonix::common
