// The interval timer (registered as "TimeManager"): calls its timer targets
// every `interval` seconds of scaled time, once at start and then on a fixed
// schedule. Started with AppConst::TimerInterval when the component starts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Routine.h"
#include "core/Manager.h"

// What a timer calls: the target's timer-update operation.
class ITimerTarget {
 public:
  virtual ~ITimerTarget() = default;
  virtual void TimerUpdate() = 0;
};

struct TimerInfo {
  TimerInfo(std::string className, std::shared_ptr<ITimerTarget> target)
      : target(std::move(target)), className(std::move(className)) {}
  int64_t tick = 0;  // calls made so far
  bool stop = false;
  bool delete_ = false;  // scripts see it as "delete"
  std::shared_ptr<ITimerTarget> target;
  std::string className;  // informational
};

class TimerManager : public Manager {
 public:
  using Info = std::shared_ptr<TimerInfo>;

  float Interval() const { return interval; }
  void SetInterval(float value) { interval = value; }

  // interval = value; (re)starts the calls, the first one now.
  void StartTimer(float value);
  void StopTimer();
  bool running() const;
  void AddTimerEvent(const Info& info);     // unless already present
  void RemoveTimerEvent(const Info& info);  // marks it; removed at the end of the next run
  void StopTimerEvent(const Info& info);
  void ResumeTimerEvent(const Info& info);
  // One timer pass (what the schedule calls).
  void Run();

  const std::vector<Info>& objects() const { return objects_; }

 protected:
  void Start() override;

 private:
  engine::Routine Repeat(uint64_t generation);
  Info* find(const Info& info);

  float interval = 1;
  std::vector<Info> objects_;
  engine::Coroutine schedule_;
  uint64_t generation_ = 0;
};
