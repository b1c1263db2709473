// The tween scheduler: values animated over time through getter/setter
// functions, with the 36 ease codes of the standard ease set.
//
// A tween belongs to a target object (or none). It waits out its delay,
// then fires onStart once, takes its start value from the getter, and on
// every update writes the eased value and fires onUpdate; on reaching its
// duration it writes the end value, fires onUpdate and onComplete and is
// removed. A tween whose target is destroyed is removed without callbacks.
// Scaled tweens follow Time.timeScale; unscaled ones run at real speed.
//
// The engine loop calls Update once per frame, before the frame services.
// Tweens made during an update (by a callback) first advance next frame.
// Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

// The standard ease set, by code.
enum class Ease : int {
  Unset = 0,  // behaves as the default ease (OutQuad)
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InElastic, OutElastic, InOutElastic,
  InBack, OutBack, InOutBack,
  InBounce, OutBounce, InOutBounce,
  Flash, InFlash, OutFlash, InOutFlash,
};

constexpr int kEaseCount = 36;
constexpr Ease kDefaultEase = Ease::OutQuad;
// Back overshoot and elastic amplitude; for the flash eases, the flash count.
constexpr float kDefaultOvershoot = 1.70158f;
// Elastic period as a fraction of the duration (0: 0.3, or 0.45 for InOut).
constexpr float kDefaultPeriod = 0.0f;

// The ease of a script's code; codes outside 0..35 give the default ease.
Ease EaseFromCode(int code);

// Eased progress for t in [0, 1]: 0 at t = 0 and 1 at t = 1 for every ease
// (back and elastic leave [0, 1] in between). Flash eases swing between the
// start and the end value an odd number of times (the overshoot rounded,
// made odd) and settle on the end.
float Evaluate(Ease ease, float t, float overshoot = kDefaultOvershoot, float period = kDefaultPeriod);

class TweenScheduler;

class Tween : public std::enable_shared_from_this<Tween> {
 public:
  using Callback = std::function<void()>;
  virtual ~Tween() = default;

  // Setters; meant right after creation (changing a running tween's delay or
  // ease takes effect from its next update).
  Tween& SetEase(Ease ease, float overshoot = kDefaultOvershoot, float period = kDefaultPeriod);
  Tween& SetEase(int code) { return SetEase(EaseFromCode(code)); }
  Tween& SetDelay(float seconds);
  // True: runs on unscaled time, independent of Time.timeScale.
  Tween& SetUpdate(bool unscaledTime);
  Tween& OnStart(Callback fn);
  Tween& OnUpdate(Callback fn);
  Tween& OnComplete(Callback fn);

  Ease ease() const { return ease_; }
  float duration() const { return duration_; }
  float delay() const { return delay_; }
  bool unscaled() const { return unscaled_; }
  const Handle<Object>& target() const { return target_; }
  bool hasTarget() const { return hasTarget_; }
  // Still scheduled: neither completed nor killed nor dropped with its target.
  bool IsActive() const { return active_; }
  bool IsStarted() const { return started_; }
  bool IsComplete() const { return completed_; }
  // Seconds run past the delay (0 until started).
  float Elapsed() const { return static_cast<float>(elapsed_); }

  // Same as TweenScheduler::Kill(this tween, complete).
  void Kill(bool complete = false);

 protected:
  Tween(Handle<Object> target, bool hasTarget, float duration);
  // Reads the start value (at start), writes the value at eased progress p,
  // and writes the exact end value.
  virtual void captureStart() = 0;
  virtual void apply(float p) = 0;
  virtual void applyEnd() = 0;

 private:
  friend class TweenScheduler;
  // Advances by dt; false once it is no longer active.
  bool advance(double dt);
  // End value, onUpdate (when withUpdate), onComplete.
  void finish(bool withUpdate);
  void dropCallbacks();
  bool targetGone() const { return hasTarget_ && !target_.alive(); }
  void fire(const Callback& fn);

  Handle<Object> target_;
  bool hasTarget_ = false;
  float duration_ = 0;
  float delay_ = 0;
  // Summed in double so ten 0.1 s frames make a whole second.
  double waited_ = 0;
  double elapsed_ = 0;
  Ease ease_ = kDefaultEase;
  float overshoot_ = kDefaultOvershoot;
  float period_ = kDefaultPeriod;
  bool unscaled_ = false;
  bool started_ = false;
  bool completed_ = false;
  bool active_ = true;
  Callback onStart_, onUpdate_, onComplete_;
};

using TweenPtr = std::shared_ptr<Tween>;

class TweenScheduler {
 public:
  static TweenScheduler& instance();

  template <class V>
  using Getter = std::function<V()>;
  template <class V>
  using Setter = std::function<void(V)>;

  // A tween of the value behind get/set to `end` over `duration` seconds.
  // A null target means "no target": it never dies with an object.
  TweenPtr To(const Object* target, Getter<float> get, Setter<float> set, float end, float duration);
  TweenPtr To(const Object* target, Getter<Vector3> get, Setter<Vector3> set, Vector3 end, float duration);
  TweenPtr To(const Object* target, Getter<Color> get, Setter<Color> set, Color end, float duration);
  // Rotations go the shortest way (spherical, never a full turn).
  TweenPtr To(const Object* target, Getter<Quaternion> get, Setter<Quaternion> set, Quaternion end, float duration);

  // Stops one tween. With complete: it jumps to its end value and runs
  // onComplete first. Nothing for a tween that is no longer active.
  void Kill(const TweenPtr& tween, bool complete = false);
  void Kill(Tween* tween, bool complete = false);
  // Stops every active tween of the target, in creation order; how many.
  int KillTarget(const Object* target, bool complete = false);
  // Active tweens of the target (0 for null).
  int CountTarget(const Object* target) const;
  size_t ActiveCount() const;

  // Advances every tween: scaled ones by deltaTime, unscaled by unscaledDeltaTime.
  void Update(float deltaTime, float unscaledDeltaTime);
  // Drops every tween without callbacks (engine reset).
  void Clear();

 private:
  TweenScheduler() = default;
  TweenPtr add(TweenPtr tween);
  void sweep();

  std::vector<TweenPtr> tweens_;
  std::vector<TweenPtr> gone_;  // the ended tweens of a sweep, kept for its storage
  int updating_ = 0;
};

}  // namespace engine
