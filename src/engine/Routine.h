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
//   EndOfFrame{}              at the end of this frame, after the GUI pass
//                             and before the destroy sweep; awaited at or
//                             after that point (or between frames): at the
//                             end of the next frame.
//   co_await routine          at once: the nested routine runs now and the
//                             caller continues the moment it finishes.
// Every wait but the last two takes at least one frame.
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

#include <coroutine>
#include <cstdint>
#include <functional>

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

// Also the building block for other waits (a web request: WaitUntil its done flag).
struct WaitUntil {
  explicit WaitUntil(std::function<bool()> predicate) : predicate(std::move(predicate)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Frame h);
  void await_resume() const noexcept {}
  std::function<bool()> predicate;
};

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
