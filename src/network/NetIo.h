// The one Asio completion thread of the game-server clients, and the gate
// between their completion handlers and the main thread. Included by the
// clients' .cpp files only (it brings in Asio).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>  // Boost 1.74 needs it before Asio under C++20
#include <vector>

#include <boost/asio/io_context.hpp>

namespace netio {

// Started on first use; stopped (and joined) at process exit.
boost::asio::io_context& Context();

// Runs `work` on the completion thread.
void Post(std::function<void()> work);

// Waits until everything posted before this call has run (at most
// `timeoutMs`); false on time-out. Never call it from the completion thread.
bool Drain(int timeoutMs = 5000);

// One connection's link to the network manager's queue. The main thread
// cuts it (under the queue's lock) when it closes or replaces the
// connection; whatever the handlers hand over afterwards is dropped, so a
// late completion of an old connection never reaches the scripts.
class Link : public std::enable_shared_from_this<Link> {
 public:
  bool live() const { return live_.load(std::memory_order_acquire); }
  // Main thread.
  void Cut();
  // Completion thread: queue an event / main-thread work while live.
  void Event(int event, std::string text);
  void Events(std::vector<std::pair<int, std::string>>& events);
  // Runs `action` on the main thread in queue order, only if the link is
  // still live then.
  void OnMain(std::function<void()> action);

 private:
  std::atomic<bool> live_{true};
};

}  // namespace netio
