#pragma once
// A gate that tasks wait at until the test opens it. Tasks hold the shared
// state, not the gate, and the gate opens when it goes: a failed assertion
// never leaves a pool waiting forever on its own tasks.

#include <future>

namespace kerbonix::testing {

class Gate {
 public:
  Gate() : passage_(opened_.get_future().share()) {}
  ~Gate() { open(); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  void open() {
    if (open_) return;
    open_ = true;
    opened_.set_value();
  }
  // What a task copies and waits on.
  std::shared_future<void> passage() const { return passage_; }

 private:
  std::promise<void> opened_;
  std::shared_future<void> passage_;
  bool open_ = false;
};

}  // namespace kerbonix::testing
