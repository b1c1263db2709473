// The completion thread: one io_context run by one thread, created on first
// use and stopped by an exit handler registered then, so it ends before the
// log and the event queue (which exist earlier) are torn down.
#include "network/NetIo.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/Log.h"
#include "network/NetworkManager.h"

namespace netio {

namespace {

struct IoThread {
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::thread thread;

  IoThread() : work(io.get_executor()) {
    thread = std::thread([this] {
      for (;;) {
        try {
          io.run();
          return;
        } catch (const std::exception& e) {
          engine::Log::error(std::string("network: completion handler failed: ") + e.what());
        } catch (...) {
          engine::Log::error("network: completion handler failed");
        }
      }
    });
  }

  void stop() {
    work.reset();
    io.stop();
    if (thread.joinable()) thread.join();
  }
};

IoThread* g_io = nullptr;
std::once_flag g_once;

void stopAtExit() {
  if (!g_io) return;
  g_io->stop();
  // Pending handlers (and the connections they hold) go with the context.
  delete g_io;
  g_io = nullptr;
}

IoThread& io() {
  std::call_once(g_once, [] {
    g_io = new IoThread();
    std::atexit(stopAtExit);
  });
  return *g_io;
}

}  // namespace

boost::asio::io_context& Context() { return io().io; }

void Post(std::function<void()> work) { boost::asio::post(io().io, std::move(work)); }

bool Drain(int timeoutMs) {
  auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto done = std::make_shared<bool>(false);
  Post([state, done] {
    std::lock_guard lock(state->first);
    *done = true;
    state->second.notify_all();
  });
  std::unique_lock lock(state->first);
  return state->second.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return *done; });
}

void Link::Cut() {
  std::lock_guard lock(NetworkManager::LockObject());
  live_.store(false, std::memory_order_release);
}

void Link::Event(int event, std::string text) {
  std::lock_guard lock(NetworkManager::LockObject());
  if (live()) NetworkManager::AddEvent(event, std::move(text));
}

void Link::Events(std::vector<std::pair<int, std::string>>& events) {
  if (events.empty()) return;
  std::lock_guard lock(NetworkManager::LockObject());
  if (!live()) return;
  for (auto& [event, text] : events) NetworkManager::AddEvent(event, std::move(text));
}

size_t Link::EventsWithin(std::vector<std::pair<int, std::string>>& events, size_t from, size_t budget) {
  std::lock_guard lock(NetworkManager::LockObject());
  if (!live()) return events.size();
  return NetworkManager::AddEventsWithin(events, from, budget);
}

RoomWait::RoomWait() : timer_(std::make_shared<boost::asio::steady_timer>(Context())) {}

boost::asio::awaitable<void> RoomWait::Wait(size_t budget) {
  timer_->expires_at(boost::asio::steady_timer::time_point::max());
  // The drain runs on the main thread: it posts the wake-up here, where it
  // runs after this coroutine has suspended on the timer.
  std::weak_ptr<boost::asio::steady_timer> weak = timer_;
  const bool paused = NetworkManager::WhenRoom(budget, [weak] {
    Post([weak] {
      if (auto timer = weak.lock()) timer->cancel();
    });
  });
  if (!paused) co_return;
  boost::system::error_code ec;
  co_await timer_->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
}

void RoomWait::Cancel() { timer_->cancel(); }

boost::asio::awaitable<void> HandOver(Link& link, RoomWait& room, std::vector<std::pair<int, std::string>>& events,
                                      size_t budget) {
  size_t next = 0;
  for (;;) {
    next = link.EventsWithin(events, next, budget);
    if (next >= events.size() || !link.live()) co_return;
    co_await room.Wait(budget);
  }
}

void Link::OnMain(std::function<void()> action) {
  std::lock_guard lock(NetworkManager::LockObject());
  if (!live()) return;
  NetworkManager::QueueAction([self = shared_from_this(), action = std::move(action)] {
    if (self->live()) action();
  });
}

void CheckStep(const Link& link, const boost::system::error_code& ec) {
  if (!link.live()) throw Abandoned{};
  if (ec) throw StepFailed(ec.message());
}

StepDeadline::StepDeadline(int limitMs, std::function<void()> cancel) : timer_(Context()) {
  if (limitMs <= 0) return;
  timer_.expires_after(std::chrono::milliseconds(limitMs));
  // The handler may run after the step (and this object) are gone: it keeps
  // only the shared state and looks at it before cancelling anything.
  timer_.async_wait([state = state_, cancel = std::move(cancel)](const boost::system::error_code& ec) {
    if (ec || state->settled) return;
    state->expired = true;
    cancel();
  });
}

StepDeadline::~StepDeadline() {
  state_->settled = true;
  timer_.cancel();
}

void StepDeadline::settle(boost::system::error_code& ec, const boost::system::error_code& timedOut) {
  state_->settled = true;
  timer_.cancel();
  // Even a step that completed just as the limit passed: the cancel may have
  // closed what it opened.
  if (state_->expired) ec = timedOut;
}

}  // namespace netio
