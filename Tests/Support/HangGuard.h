#pragma once
// A guard for code that must not block (opening a FIFO, say): should it still
// be running after a generous grace period, the test process ends with a line
// naming it, instead of hanging until the test runner gives up. It measures
// nothing: the grace period is far beyond any honest run.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace TestSupport {

class HangGuard {
 public:
  explicit HangGuard(std::string what, std::chrono::seconds grace = std::chrono::seconds(120))
      : what(std::move(what)), watchdog([this, grace] { Watch(grace); }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> guard(lock);
      done = true;
    }
    finished.notify_one();
    watchdog.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  void Watch(std::chrono::seconds grace) {
    std::unique_lock<std::mutex> guard(lock);
    if (finished.wait_for(guard, grace, [this] { return done; })) return;
    std::fprintf(stderr, "HANG: %s did not return\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(97);
  }

  std::string what;
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog;  // last: starts once everything it uses exists
};

}  // namespace TestSupport
