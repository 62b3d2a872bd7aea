#pragma once
// The cloud's Discogs sign-in routes on the fake cloud: scripts the status,
// disconnect, start and finish answers under the integrations base and reads
// back what the program sent there.

#include <string>
#include <string_view>
#include <vector>

#include "support/fake_cloud.hpp"

namespace kerbonix::testing {

class FakeDiscogs {
 public:
  explicit FakeDiscogs(FakeCloud& cloud, std::string prefix = "/integrations");

  std::string integrations_base_url() const;
  std::string path(std::string_view route) const;  // prefix + route

  void on_status(FakeResponse response);
  void on_disconnect(FakeResponse response);
  void on_start(FakeResponse response);
  void on_start(FakeHandler handler);
  void on_finish(FakeResponse response);

  std::vector<FakeRequest> status_requests() const;
  std::vector<FakeRequest> disconnect_requests() const;
  std::vector<FakeRequest> start_requests() const;
  std::vector<FakeRequest> finish_requests() const;

  // {"connected": …, "username": …} (a blank name left out).
  static FakeResponse status_answer(bool connected, std::string_view username = "");
  // {"authorize_url": …} of the start call.
  static FakeResponse start_answer(std::string_view authorize_url);

 private:
  FakeCloud& cloud_;
  std::string prefix_;
};

}  // namespace kerbonix::testing
