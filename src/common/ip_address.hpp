#pragma once
// Where an IP address leads: the public internet, or this machine and the
// networks around it (loopback, private and shared ranges, link-local,
// unspecified, multicast and reserved). Addresses that carry an IPv4 address
// inside an IPv6 one (mapped, compatible, NAT64, 6to4) are judged by the IPv4
// address they carry.

#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace kerbonix::common {

enum class AddressReach {
  public_internet,
  loopback,     // 127.0.0.0/8, ::1
  private_net,  // 10/8, 172.16/12, 192.168/16, CGNAT 100.64/10, unique-local fc00::/7, site-local fec0::/10
  link_local,   // 169.254/16, fe80::/10
  unspecified,  // 0.0.0.0/8, ::
  multicast,    // 224/4, ff00::/8
  reserved,     // 240/4 (with the broadcast address)
};

// The reach of an AF_INET or AF_INET6 socket address; none for other families.
std::optional<AddressReach> address_reach(const sockaddr& address);

// Whether a host name is one of this machine's own: "localhost" and names
// under ".localhost", in any letter case, with or without the final dot. Such
// a name can be refused without looking it up.
bool is_localhost_name(std::string_view host);

// The address as text ("10.0.0.1", "::1"), for messages.
std::string address_text(const sockaddr& address);

}  // namespace kerbonix::common
