// Where an address leads, for literal addresses only (read without any name
// lookup), and the names of this machine that need no lookup to be known.
#include "common/ip_address.hpp"

#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

namespace kerbonix::common {
namespace {

// getaddrinfo hands back a linked list that must be released with freeaddrinfo, not delete; one
// call on the head frees every node.
struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// The reach of a literal address; AI_NUMERICHOST keeps the resolver off the network.
std::optional<AddressReach> reach_of(const std::string& literal) {
  // Zeroed hints leave the family as AF_UNSPEC, so one call reads IPv4 and IPv6 literals alike.
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  // ADD_FAILURE does not leave the function. On this path found stays null and the result is
  // nullopt, which equals no reach, so the caller's comparison fails as well.
  if (getaddrinfo(literal.c_str(), nullptr, &hints, &found) != 0) ADD_FAILURE() << "not a literal: " << literal;
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  if (!list) return std::nullopt;
  // Reading the first node is enough, since a numeric literal names a single address. The list
  // still owns that node during the call.
  return address_reach(*list->ai_addr);
}

TEST(AddressReach, SortsLiteralAddressesOfBothFamilies) {
  using enum AddressReach;
  struct Case {
    std::string literal;
    AddressReach reach;
  };
  const std::vector<Case> cases = {
      {"8.8.8.8", public_internet},
      {"1.1.1.1", public_internet},
      {"127.0.0.1", loopback},
      {"127.255.255.254", loopback},
      {"2130706433", loopback},  // 127.0.0.1 as one number
      {"0x7f.1", loopback},
      {"0.0.0.0", unspecified},
      {"0.1.2.3", unspecified},
      {"10.0.0.1", private_net},
      {"172.16.0.1", private_net},
      {"172.31.255.255", private_net},
      {"172.32.0.1", public_internet},
      {"172.15.255.255", public_internet},
      {"192.168.1.1", private_net},
      {"192.169.0.1", public_internet},
      {"100.64.0.1", private_net},
      {"100.127.255.255", private_net},
      {"100.128.0.1", public_internet},
      {"100.63.255.255", public_internet},
      {"169.254.169.254", link_local},
      {"224.0.0.1", multicast},
      {"239.255.255.250", multicast},
      {"240.0.0.1", reserved},
      {"255.255.255.255", reserved},
      {"::", unspecified},
      {"::1", loopback},
      {"::ffff:127.0.0.1", loopback},
      {"::ffff:10.1.2.3", private_net},
      {"::ffff:169.254.169.254", link_local},
      {"::ffff:8.8.8.8", public_internet},
      {"::127.0.0.1", loopback},
      {"64:ff9b::a9fe:a9fe", link_local},
      {"64:ff9b::808:808", public_internet},
      {"2002:7f00:1::", loopback},
      {"2002:0808:0808::1", public_internet},
      {"fc00::1", private_net},
      {"fd12:3456::1", private_net},
      {"fe80::1", link_local},
      {"febf::1", link_local},
      {"fec0::1", private_net},
      {"ff02::1", multicast},
      {"2606:4700:4700::1111", public_internet},
      {"2001:db8::2", public_internet},
  };
  for (const auto& c : cases) EXPECT_EQ(reach_of(c.literal), c.reach) << c.literal;
}

TEST(AddressReach, NamesThisMachineWithoutALookup) {
  // Letter case, one trailing dot and any labels in front make no difference.
  for (const char* name : {"localhost", "LOCALHOST", "localhost.", "images.localhost", "a.b.LocalHost."}) {
    EXPECT_TRUE(is_localhost_name(name)) << name;
  }
  // The word must be a whole last label, so "notlocalhost" fails. Loopback literals are not names
  // and fail here too.
  for (const char* name : {"", "localhost.example.com", "notlocalhost", "example.com", "127.0.0.1", "[::1]"}) {
    EXPECT_FALSE(is_localhost_name(name)) << name;
  }
}

}  // namespace
}  // namespace kerbonix::common
