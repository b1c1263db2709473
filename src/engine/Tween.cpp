// The tween scheduler and the ease functions (Penner's forms on progress 0..1).
#include "engine/Tween.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <string>

#include "engine/Log.h"

namespace engine {

namespace {

// Runs timed changes of a value from where it stands to a given end. The scheduler's To creates a
// ValueTween and lists it; each Update passes every active tween a time step, advance turns
// elapsed time into progress, Evaluate bends that progress, and the tween's setter receives the
// mixed value. Callbacks may add, kill or clear tweens in the middle of a walk, so ending a tween
// only clears active_, and sweep removes it once the shared depth counter is back to zero.
constexpr float kPi = std::numbers::pi_v<float>;

// Four arcs of one parabola, shifted so that they meet at 1. At t = 1/d the first gives n / d² =
// 1; at t = 2/d the second gives 0.25 + 0.75 = 1.
float outBounce(float t) {
  constexpr float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) {
    t -= 1.5f / d;
    return n * t * t + 0.75f;
  }
  if (t < 2.5f / d) {
    t -= 2.25f / d;
    return n * t * t + 0.9375f;
  }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

// Amplitude below 1 cannot reach the end value: clamp it, as the classic form does.
void elasticShape(float amplitude, float period, float& a, float& s) {
  a = amplitude;
  if (a < 1) {
    a = 1;
    s = period / 4;
  } else {
    // Picks the phase shift for which a * sin(s * 2π / period) is 1, so the wave meets its end
    // value. With a = 1 the arcsine is a quarter turn, hence the period / 4 above.
    s = period / (2 * kPi) * std::asin(1 / a);
  }
}

float inElastic(float t, float amplitude, float period) {
  // The ends are pinned because the decaying factor is still 2^-10, not zero, at the far end.
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // A period of 0 selects the default.
  const float p = period != 0 ? period : 0.3f;
  float a, s;
  elasticShape(amplitude, p, a, s);
  t -= 1;
  return -(a * std::pow(2.0f, 10 * t) * std::sin((t - s) * (2 * kPi) / p));
}

float outElastic(float t, float amplitude, float period) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  const float p = period != 0 ? period : 0.3f;
  float a, s;
  elasticShape(amplitude, p, a, s);
  return a * std::pow(2.0f, -10 * t) * std::sin((t - s) * (2 * kPi) / p) + 1;
}

float inOutElastic(float t, float amplitude, float period) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  const float p = period != 0 ? period : 0.3f * 1.5f;
  float a, s;
  elasticShape(amplitude, p, a, s);
  // Maps progress to -1..1: the negative half swells like inElastic, the other half dies away like
  // outElastic.
  t = t * 2 - 1;
  if (t < 0) return -0.5f * (a * std::pow(2.0f, 10 * t) * std::sin((t - s) * (2 * kPi) / p));
  return a * std::pow(2.0f, -10 * t) * std::sin((t - s) * (2 * kPi) / p) * 0.5f + 1;
}

// Flashes: an odd number of swings (up, down, up, ...) so the tween ends on
// its end value; each swing shaped by the flash kind.
float flash(Ease ease, float t, float count) {
  // A count of 4 becomes 5 swings, 3 stays 3, and anything below 1 becomes 1.
  int n = std::max(1, static_cast<int>(std::lround(count)));
  if (n % 2 == 0) ++n;
  const float seg = t * static_cast<float>(n);
  // At t = 1, seg equals n. The cap keeps k on the last swing with u = 1, and as n is odd that
  // swing goes up and returns 1.
  const int k = std::min(static_cast<int>(seg), n - 1);
  float u = seg - static_cast<float>(k);
  switch (ease) {
    case Ease::InFlash: u = u * u; break;
    case Ease::OutFlash: u = -u * (u - 2); break;
    case Ease::InOutFlash: u = u < 0.5f ? 2 * u * u : -1 + (4 - 2 * u) * u; break;
    default: break;
  }
  // Odd swings run backwards. With n = 3 and t = 0.4, seg is 1.2, so k = 1, u = 0.2 and a linear
  // flash gives 0.8.
  return k % 2 == 0 ? u : 1 - u;
}

Quaternion slerp(Quaternion a, Quaternion b, float t) {
  float dot = Quaternion::Dot(a, b);
  if (dot < 0) {  // the shortest way round
    // A quaternion and its negation are the same rotation, so flipping one changes only the path
    // taken.
    b = {-b.x, -b.y, -b.z, -b.w};
    dot = -dot;
  }
  // For nearly equal rotations sinTheta approaches zero and the division below would break down,
  // so a straight mix is normalized instead.
  if (dot > 0.9995f) {
    Quaternion q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    return q.normalized();
  }
  const float theta = std::acos(std::min(dot, 1.0f));
  const float sinTheta = std::sin(theta);
  // The sine form stays valid for t outside [0, 1] (back and elastic overshoot).
  const float wa = std::sin((1 - t) * theta) / sinTheta;
  const float wb = std::sin(t * theta) / sinTheta;
  Quaternion q{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
  return q.normalized();
}

// One overload for each value type of To, so that ValueTween::apply can be written once.
float lerp(float a, float b, float t) { return a + (b - a) * t; }
Vector3 lerp(Vector3 a, Vector3 b, float t) { return Vector3::Lerp(a, b, t); }
Color lerp(Color a, Color b, float t) { return Color::Lerp(a, b, t); }
Quaternion lerp(Quaternion a, Quaternion b, float t) { return slerp(a, b, t); }

// Ties the timing in Tween to one value type. The start is read through the getter only when
// captureStart is called, not at construction, and applyEnd writes end_ itself, so the final value
// carries no rounding from lerp.
template <class V>
class ValueTween final : public Tween {
 public:
  // A null target is recorded as having none; KillTarget and CountTarget pass over such a tween.
  ValueTween(const Object* target, TweenScheduler::Getter<V> get, TweenScheduler::Setter<V> set, V end,
             float duration)
      : Tween(Handle<Object>(target), target != nullptr, duration),
        get_(std::move(get)),
        set_(std::move(set)),
        end_(end) {}

 protected:
  void captureStart() override { start_ = get_(); }
  void apply(float p) override { set_(lerp(start_, end_, p)); }
  void applyEnd() override { set_(end_); }

 private:
  TweenScheduler::Getter<V> get_;
  TweenScheduler::Setter<V> set_;
  V start_{};
  V end_;
};

// Marks a scheduler walk, so removals wait until the outermost one ends.
struct Busy {
  // A depth count and not a flag, because a callback inside Update may call Kill, which opens
  // another walk. The destructor restores the count even when an exception leaves the scope.
  explicit Busy(int& depth) : depth_(depth) { ++depth_; }
  ~Busy() { --depth_; }
  int& depth_;
};

}  // namespace

Ease EaseFromCode(int code) {
  // A code outside the enum's range falls back to the default before the cast.
  if (code < 0 || code >= kEaseCount) return kDefaultEase;
  return static_cast<Ease>(code);
}

float Evaluate(Ease ease, float t, float overshoot, float period) {
  // Only the input is limited: the back and elastic curves still return values outside 0..1.
  t = std::clamp(t, 0.0f, 1.0f);
  const float s = overshoot;
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine: return std::sin(t * kPi / 2);
    case Ease::InOutSine: return -0.5f * (std::cos(kPi * t) - 1);
    case Ease::InQuad: return t * t;
    // Unset shares the OutQuad curve.
    case Ease::Unset:
    case Ease::OutQuad: return -t * (t - 2);
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: {
      const float u = t - 1;
      return u * u * u + 1;
    }
    case Ease::InOutCubic: {
      if (t < 0.5f) return 4 * t * t * t;
      const float u = 2 * t - 2;
      return 0.5f * u * u * u + 1;
    }
    case Ease::InQuart: return t * t * t * t;
    case Ease::OutQuart: {
      const float u = t - 1;
      return 1 - u * u * u * u;
    }
    case Ease::InOutQuart: {
      if (t < 0.5f) return 8 * t * t * t * t;
      const float u = 2 * t - 2;
      return 1 - 0.5f * u * u * u * u;
    }
    case Ease::InQuint: return t * t * t * t * t;
    case Ease::OutQuint: {
      const float u = t - 1;
      return u * u * u * u * u + 1;
    }
    case Ease::InOutQuint: {
      if (t < 0.5f) return 16 * t * t * t * t * t;
      const float u = 2 * t - 2;
      return 0.5f * u * u * u * u * u + 1;
    }
    // Without the test, t = 0 would give 2^-10 and the tween would start with a small jump.
    case Ease::InExpo: return t <= 0 ? 0 : std::pow(2.0f, 10 * (t - 1));
    case Ease::OutExpo: return t >= 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
    case Ease::InOutExpo:
      if (t <= 0) return 0;
      if (t >= 1) return 1;
      if (t < 0.5f) return 0.5f * std::pow(2.0f, 10 * (2 * t - 1));
      return 0.5f * (2 - std::pow(2.0f, -10 * (2 * t - 1)));
    case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc: {
      const float u = t - 1;
      return std::sqrt(1 - u * u);
    }
    case Ease::InOutCirc: {
      if (t < 0.5f) return 0.5f * (1 - std::sqrt(1 - 4 * t * t));
      const float u = 2 * t - 2;
      return 0.5f * (std::sqrt(1 - u * u) + 1);
    }
    // The elastic eases take `overshoot` as their amplitude.
    case Ease::InElastic: return inElastic(t, overshoot, period);
    case Ease::OutElastic: return outElastic(t, overshoot, period);
    case Ease::InOutElastic: return inOutElastic(t, overshoot, period);
    // Dips below zero before rising: with s = 1 and t = 0.25 it gives 0.0625 * (0.5 - 1) =
    // -0.03125.
    case Ease::InBack: return t * t * ((s + 1) * t - s);
    case Ease::OutBack: {
      const float u = t - 1;
      return u * u * ((s + 1) * u + s) + 1;
    }
    case Ease::InOutBack: {
      // The larger factor strengthens the overshoot, since each half is scaled by 0.5.
      const float s2 = s * 1.525f;
      float u = t * 2;
      if (u < 1) return 0.5f * (u * u * ((s2 + 1) * u - s2));
      u -= 2;
      return 0.5f * (u * u * ((s2 + 1) * u + s2) + 2);
    }
    // The In form is the Out form mirrored in time and value; InOut joins the two at half size.
    case Ease::InBounce: return 1 - outBounce(1 - t);
    case Ease::OutBounce: return outBounce(t);
    case Ease::InOutBounce: return t < 0.5f ? (1 - outBounce(1 - 2 * t)) * 0.5f : outBounce(2 * t - 1) * 0.5f + 0.5f;
    case Ease::Flash:
    case Ease::InFlash:
    case Ease::OutFlash:
    // Here `overshoot` is the number of swings.
    case Ease::InOutFlash: return flash(ease, t, overshoot);
  }
  return Evaluate(kDefaultEase, t);
}

// ---- Tween ----

Tween::Tween(Handle<Object> target, bool hasTarget, float duration)
    : target_(target), hasTarget_(hasTarget), duration_(std::max(0.0f, duration)) {}

Tween& Tween::SetEase(Ease ease, float overshoot, float period) {
  ease_ = ease;
  overshoot_ = overshoot;
  period_ = period;
  return *this;
}

Tween& Tween::SetDelay(float seconds) {
  delay_ = std::max(0.0f, seconds);
  return *this;
}

Tween& Tween::SetUpdate(bool unscaledTime) {
  unscaled_ = unscaledTime;
  return *this;
}

Tween& Tween::OnStart(Callback fn) {
  onStart_ = std::move(fn);
  return *this;
}

Tween& Tween::OnUpdate(Callback fn) {
  onUpdate_ = std::move(fn);
  return *this;
}

Tween& Tween::OnComplete(Callback fn) {
  onComplete_ = std::move(fn);
  return *this;
}

void Tween::Kill(bool complete) { TweenScheduler::instance().Kill(this, complete); }

void Tween::fire(const Callback& fn) {
  if (!fn) return;
  // A copy: the callback may kill this tween, and its removal drops the original.
  Callback call = fn;
  // A failing callback is logged and the tween goes on. Exceptions from the getter or setter are
  // not caught here; they reach the scheduler, which ends the tween.
  try {
    call();
  } catch (const std::exception& e) {
    Log::error(std::string("tween callback failed: ") + e.what());
  } catch (...) {
    Log::error("tween callback failed");
  }
}

// Moves the tween on by dt seconds and returns whether it is still active. Each check after a
// callback is needed because the callback may have killed the tween or destroyed its target.
bool Tween::advance(double dt) {
  if (!active_) return false;
  if (targetGone()) {
    active_ = false;
    return false;
  }
  if (!started_) {
    waited_ += dt;
    if (waited_ < delay_) return true;
    // With a delay of 0.5 and frames of 0.2, waited_ reaches 0.6 on the third frame and the tween
    // starts with 0.1.
    dt = waited_ - delay_;  // what the frame had beyond the delay runs the tween
    started_ = true;
    // Read after the delay, so changes made to the value while waiting are taken as the start.
    captureStart();
    fire(onStart_);
    if (!active_) return false;
    if (targetGone()) {
      active_ = false;
      return false;
    }
  }
  elapsed_ += dt;
  // A duration of 0 ends here at once and never reaches the division below.
  if (elapsed_ >= duration_) {
    finish(true);
    return false;
  }
  apply(Evaluate(ease_, static_cast<float>(elapsed_ / duration_), overshoot_, period_));
  fire(onUpdate_);
  return active_;
}

void Tween::finish(bool withUpdate) {
  // Cleared before any callback runs, so a Kill from inside one returns early and completion
  // cannot happen twice.
  active_ = false;
  completed_ = true;
  elapsed_ = duration_;
  applyEnd();
  if (withUpdate) {
    fire(onUpdate_);
    // OnUpdate may have destroyed the target, in which case OnComplete is not called.
    if (targetGone()) return;
  }
  fire(onComplete_);
}

void Tween::dropCallbacks() {
  onStart_ = nullptr;
  onUpdate_ = nullptr;
  onComplete_ = nullptr;
}

// ---- TweenScheduler ----

TweenScheduler& TweenScheduler::instance() {
  static TweenScheduler* s = new TweenScheduler;  // lives as long as the Engine
  return *s;
}

TweenPtr TweenScheduler::add(TweenPtr tween) {
  tweens_.push_back(tween);
  return tween;
}

TweenPtr TweenScheduler::To(const Object* target, Getter<float> get, Setter<float> set, float end, float duration) {
  return add(std::make_shared<ValueTween<float>>(target, std::move(get), std::move(set), end, duration));
}

TweenPtr TweenScheduler::To(const Object* target, Getter<Vector3> get, Setter<Vector3> set, Vector3 end,
                            float duration) {
  return add(std::make_shared<ValueTween<Vector3>>(target, std::move(get), std::move(set), end, duration));
}

TweenPtr TweenScheduler::To(const Object* target, Getter<Color> get, Setter<Color> set, Color end, float duration) {
  return add(std::make_shared<ValueTween<Color>>(target, std::move(get), std::move(set), end, duration));
}

TweenPtr TweenScheduler::To(const Object* target, Getter<Quaternion> get, Setter<Quaternion> set, Quaternion end,
                            float duration) {
  return add(std::make_shared<ValueTween<Quaternion>>(target, std::move(get), std::move(set), end, duration));
}

void TweenScheduler::Kill(const TweenPtr& tween, bool complete) { Kill(tween.get(), complete); }

void TweenScheduler::Kill(Tween* tween, bool complete) {
  if (!tween || !tween->active_) return;
  // Keeps the tween alive to the end of this function, even if a callback clears the scheduler's
  // list.
  TweenPtr keep = tween->shared_from_this();
  {
    Busy busy(updating_);
    // Completing jumps to the end value and fires OnComplete but not OnUpdate. With the target
    // gone, the tween just stops without callbacks.
    if (complete && !tween->targetGone()) {
      try {
        tween->finish(false);
      } catch (const std::exception& e) {
        tween->active_ = false;
        Log::error(std::string("tween failed: ") + e.what());
      }
    } else {
      tween->active_ = false;
    }
  }
  // Has no effect inside an Update or KillTarget walk; the outer one sweeps when it ends.
  sweep();
}

int TweenScheduler::KillTarget(const Object* target, bool complete) {
  if (!target) return 0;
  const ObjectId id = target->objectId();
  // Collected first, because completion callbacks may add tweens and so invalidate iterators into
  // tweens_. Tweens they add for this target are not killed.
  std::vector<TweenPtr> hit;
  for (const auto& t : tweens_)
    if (t->active_ && t->hasTarget_ && t->target_.id() == id) hit.push_back(t);
  int killed = 0;
  {
    Busy busy(updating_);
    for (const auto& t : hit) {
      if (!t->active_) continue;  // an earlier completion may have killed it
      Kill(t, complete);
      ++killed;
    }
  }
  sweep();
  return killed;
}

int TweenScheduler::CountTarget(const Object* target) const {
  if (!target) return 0;
  const ObjectId id = target->objectId();
  int n = 0;
  for (const auto& t : tweens_)
    if (t->active_ && t->hasTarget_ && t->target_.id() == id) ++n;
  return n;
}

size_t TweenScheduler::ActiveCount() const {
  size_t n = 0;
  // Ended tweens can stay listed until the next sweep, so the size of the list is not the answer.
  for (const auto& t : tweens_)
    if (t->active_) ++n;
  return n;
}

void TweenScheduler::Update(float deltaTime, float unscaledDeltaTime) {
  {
    Busy busy(updating_);
    // Tweens added by callbacks lie beyond n: they first run next frame.
    const size_t n = tweens_.size();
    // The second bound covers a callback that calls Clear and empties the list during the walk.
    for (size_t i = 0; i < n && i < tweens_.size(); ++i) {
      // A copy, not a reference: a callback that adds a tween may reallocate the vector.
      TweenPtr t = tweens_[i];
      if (!t->active_) continue;
      try {
        t->advance(t->unscaled_ ? unscaledDeltaTime : deltaTime);
      } catch (const std::exception& e) {
        t->active_ = false;
        Log::error(std::string("tween failed: ") + e.what());
      } catch (...) {
        t->active_ = false;
        Log::error("tween failed");
      }
    }
  }
  sweep();
}

void TweenScheduler::sweep() {
  // Moving entries during a walk would shift the indexes that Update is using.
  if (updating_ > 0) return;
  // Compacts in place, keeping the order, into storage kept between frames:
  // a frame where tweens run and end allocates nothing here.
  size_t kept = 0;
  for (size_t i = 0; i < tweens_.size(); ++i) {
    if (tweens_[i]->active_) {
      // Fills the gaps left by ended tweens: from A, ended, B, the third entry moves to slot 1 and
      // kept ends at 2.
      if (kept != i) tweens_[kept] = std::move(tweens_[i]);
      ++kept;
    } else {
      gone_.push_back(std::move(tweens_[i]));
    }
  }
  tweens_.resize(kept);
  // Callbacks hold script references: let them go with the tween.
  for (auto& t : gone_) t->dropCallbacks();
  gone_.clear();
}

void TweenScheduler::Clear() {
  std::vector<TweenPtr> all;
  // Empties the list before the tweens are touched, so an Update under way stops at its size
  // check. No completion callbacks run, and the values stay where they were.
  all.swap(tweens_);
  for (auto& t : all) {
    t->active_ = false;
    t->dropCallbacks();
  }
}

}  // namespace engine
