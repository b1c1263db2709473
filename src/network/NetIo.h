// The one Asio completion thread of the game-server clients, and the gate
// between their completion handlers and the main thread. Included by the
// clients' .cpp files only (it brings in Asio).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>  // Boost 1.74 needs it before Asio under C++20
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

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
  // Completion thread: events from `from` on while the network manager's
  // queue holds at most `budget` bytes (0: no bound); the index of the first
  // one left. All count as handed over once the link is cut (they are dropped).
  size_t EventsWithin(std::vector<std::pair<int, std::string>>& events, size_t from, size_t budget);
  // Runs `action` on the main thread in queue order, only if the link is
  // still live then.
  void OnMain(std::function<void()> action);

 private:
  std::atomic<bool> live_{true};
};

// A connection's pause for room in the network manager's queue: the reader
// waits here, with no read outstanding, while the queue is over its budget,
// and the drain on the main thread wakes it. Completion thread only.
class RoomWait {
 public:
  RoomWait();
  // Returns at once when the queue holds at most `budget` bytes (or budget
  // is 0), else once delivery brought it there or Cancel() was called.
  boost::asio::awaitable<void> Wait(size_t budget);
  // Ends a wait under way (the connection is shutting down).
  void Cancel();

 private:
  std::shared_ptr<boost::asio::steady_timer> timer_;
};

// Completion thread: hands a read's messages to the queue in order through
// `link`, pausing on `room` whenever the queue is over `budget`. Returns
// once all went in, or when the link is cut.
boost::asio::awaitable<void> HandOver(Link& link, RoomWait& room, std::vector<std::pair<int, std::string>>& events,
                                      size_t budget);

// The steps of a client's connect (resolve, connect, handshakes), written as
// one coroutine on the completion thread. A step that fails throws
// StepFailed with the text the client logs; a step that ends after the main
// thread let go of the connection throws Abandoned. The coroutine catches
// both in one place.
struct StepFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct Abandoned {};

// After a step: Abandoned when `link` was cut meanwhile (whatever the
// outcome), StepFailed with the error's message when it failed.
void CheckStep(const Link& link, const boost::system::error_code& ec);

// A time limit on one step, for operations without one of their own (a
// resolve, a plain socket's connect). Made just before the step and settled
// just after it, on the completion thread: when the limit passes first,
// `cancel` cuts the step short and settle makes the step's outcome
// `timedOut`. A limit <= 0 ms sets none.
class StepDeadline {
 public:
  StepDeadline(int limitMs, std::function<void()> cancel);
  ~StepDeadline();
  StepDeadline(const StepDeadline&) = delete;
  StepDeadline& operator=(const StepDeadline&) = delete;

  void settle(boost::system::error_code& ec, const boost::system::error_code& timedOut);

 private:
  struct State {
    bool settled = false;  // the step is over: a late expiry cancels nothing
    bool expired = false;
  };
  boost::asio::steady_timer timer_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace netio
