// Resumable routines: C++20 coroutines started on a component.
//
//   Routine Fade(float seconds) {
//     co_await WaitForSeconds(seconds);
//     co_await Other();             // runs Other to its end, then continues
//   }
//   component.StartCoroutine(Fade(2));
//
// A routine runs at once up to its first wait; after that only the frame
// loop resumes it, on the main thread. When each wait resumes:
//   NextFrame{}               in the next frame, after Update.
//   WaitForSeconds(s)         after Update, in the first later frame where the
//                             scaled time has reached start + s (never while
//                             the time scale stays 0).
//   WaitForSecondsRealtime(s) the same with unscaled time.
//   WaitUntil(pred)           after Update, in the first later frame where
//                             pred() is true (checked once per frame).
//   co_await operation        after Update, in the first later frame where
//                             the operation (a web request, a bundle build,
//                             an asset load: anything with isDone(), as the
//                             object or a smart pointer to it) is done: the
//                             frame WaitUntil on its done flag resumes in.
//   WithTimeout(op, s)        the same, or once the scaled time has reached
//                             start + s, whichever comes first; true when the
//                             operation is done.
//   EndOfFrame{}              at the end of this frame, after the GUI pass
//                             and before the destroy sweep; awaited at or
//                             after that point (or between frames): at the
//                             end of the next frame.
//   co_await routine          at once: the nested routine runs now and the
//                             caller continues the moment it finishes.
// Every wait but the last two takes at least one frame. A wait on an
// operation does not own it: the routine keeps it until the wait is over.
//
// A routine belongs to its component: it is stopped and its frame destroyed
// (locals' destructors run) when the component or its object is destroyed,
// or by StopCoroutine/StopAllCoroutines. A routine that stops itself runs on
// to its next wait. While the object is inactive the routine is not resumed;
// its waits keep counting. An exception escaping a routine is logged and
// ends the routine.
//
// Start routines from member or free functions: a capturing lambda's
// captures live in the lambda object, not in the routine's frame.
#pragma once

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

namespace engine {

struct RoutineTask;

class Routine {
 public:
  struct promise_type {
    RoutineTask* task = nullptr;             // set when started or awaited
    std::coroutine_handle<> continuation;    // the awaiting routine, if nested

    Routine get_return_object() noexcept;
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept;
  };
  using Frame = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& other) noexcept : frame_(other.frame_) { other.frame_ = {}; }
  Routine& operator=(Routine&& other) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  bool valid() const { return static_cast<bool>(frame_); }
  // Gives up ownership of the frame (the scheduler takes it).
  Frame release() {
    Frame f = frame_;
    frame_ = {};
    return f;
  }

  struct Awaiter {
    Frame child;
    bool await_ready() const noexcept { return !child || child.done(); }
    std::coroutine_handle<> await_suspend(Frame parent) noexcept;
    void await_resume() const noexcept {}
  };
  Awaiter operator co_await() & noexcept { return {frame_}; }
  Awaiter operator co_await() && noexcept { return {frame_}; }

 private:
  explicit Routine(Frame frame) : frame_(frame) {}
  Frame frame_;  // owned; destroying it destroys any nested routine it awaits
};

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Frame h) const;
  void await_resume() const noexcept {}
};

struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Frame h) const;
  void await_resume() const noexcept {}
};

struct WaitForSeconds {
  explicit WaitForSeconds(double seconds) : seconds(seconds) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Frame h) const;
  void await_resume() const noexcept {}
  double seconds;
};

struct WaitForSecondsRealtime {
  explicit WaitForSecondsRealtime(double seconds) : seconds(seconds) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Frame h) const;
  void await_resume() const noexcept {}
  double seconds;
};

// The lambda is a temporary of the co_await expression, which GCC 12 may
// destroy twice (see OperationWait): capture references, plain pointers and
// numbers, nothing that owns.
struct WaitUntil {
  explicit WaitUntil(std::function<bool()> predicate) : predicate(std::move(predicate)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Frame h);
  void await_resume() const noexcept {}
  std::function<bool()> predicate;
};

// Something the frame loop completes and a routine can wait for.
template <class T>
concept Operation = requires(const T& operation) {
  { operation.isDone() } -> std::convertible_to<bool>;
};

namespace routine_detail {
// Suspends until isDone(operation) holds or, with seconds >= 0, the scaled
// time has reached now + seconds; checked once per frame like WaitUntil.
void suspendForOperation(Routine::Frame h, const void* operation, bool (*isDone)(const void*), double seconds);
}  // namespace routine_detail

// The wait behind `co_await operation` and WithTimeout. It holds a plain
// pointer and builds the scheduler's condition in await_suspend, never in
// the co_await expression: GCC 12 runs the member destructors of an
// aggregate temporary in a co_await expression twice (a lambda's closure is
// one), so `co_await WaitUntil([request] { ... })` with an owning capture
// (a shared_ptr) releases it twice. A null operation counts as done.
template <Operation Op>
struct OperationWait {
  const Op* operation = nullptr;
  double seconds = -1;  // < 0: no time-out

  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Frame h) const {
    routine_detail::suspendForOperation(h, operation, &done, seconds);
  }
  // True when the operation is done (false only when the time-out came first).
  bool await_resume() const noexcept { return done(operation); }

 private:
  static bool done(const void* operation) { return !operation || static_cast<const Op*>(operation)->isDone(); }
};

template <Operation Op>
OperationWait<Op> operator co_await(const Op& operation) noexcept {
  return {&operation};
}
template <Operation Op>
OperationWait<Op> operator co_await(const std::unique_ptr<Op>& operation) noexcept {
  return {operation.get()};
}
template <Operation Op>
OperationWait<Op> operator co_await(const std::shared_ptr<Op>& operation) noexcept {
  return {operation.get()};
}
// A temporary operation would be gone before anyone could read its result.
template <Operation Op>
void operator co_await(const Op&& operation) = delete;
template <Operation Op>
void operator co_await(std::unique_ptr<Op>&& operation) = delete;
template <Operation Op>
void operator co_await(std::shared_ptr<Op>&& operation) = delete;

template <Operation Op>
OperationWait<Op> WithTimeout(const Op& operation, double seconds) {
  return {&operation, seconds < 0 ? 0 : seconds};
}
template <Operation Op>
OperationWait<Op> WithTimeout(const std::unique_ptr<Op>& operation, double seconds) {
  return {operation.get(), seconds < 0 ? 0 : seconds};
}
template <Operation Op>
OperationWait<Op> WithTimeout(const std::shared_ptr<Op>& operation, double seconds) {
  return {operation.get(), seconds < 0 ? 0 : seconds};
}

// A started routine, for StopCoroutine and polling.
class Coroutine {
 public:
  Coroutine() = default;
  uint64_t id() const { return id_; }
  bool running() const;
  explicit operator bool() const { return id_ != 0; }

 private:
  friend class RoutineScheduler;
  explicit Coroutine(uint64_t id) : id_(id) {}
  uint64_t id_ = 0;
};

}  // namespace engine
