// The tween bridge: the operations and the callback rules around the engine
// tween scheduler.
#include "lua/TweenManager.h"

#include <memory>
#include <utility>

#include "engine/RectTransform.h"
#include "engine/Transform.h"
#include "engine/UIComponents.h"
#include "core/HostLog.h"

namespace {

using engine::Handle;
using engine::TweenPtr;
using engine::TweenScheduler;
using Func = TweenManager::Func;

// The script functions of one tween; shared by its three callbacks.
struct CallbackRecord {
  // The tween's callbacks share one record through a shared_ptr, so a function released in one
  // callback is seen as empty by the others.
  Func start, update, complete;
};

// Gives a freshly made tween the common settings and script callbacks, then returns the same
// tween. The tween must not be null, since it is dereferenced at once. Each script function may be
// empty.
TweenPtr Setup(TweenPtr tween, const engine::Object* target, int ease, Func startFunc, Func updateFunc,
               Func completeFunc) {
  tween->SetUpdate(true).SetEase(ease);
  // The functions are moved, not copied, so the record holds the references and release() in a
  // callback drops them even while the tween object still exists.
  auto rec = std::make_shared<CallbackRecord>(CallbackRecord{std::move(startFunc), std::move(updateFunc),
                                                             std::move(completeFunc)});
  // The callbacks capture a handle rather than the raw pointer, because the target may be
  // destroyed while the tween is still running.
  Handle<engine::Object> who(target);
  if (rec->start) {
    tween->OnStart([rec, who] {
      // A repeated start event finds the function already released and does nothing, which keeps
      // the script call to one.
      if (!rec->start) return;
      // The call has to come before release(), which empties the reference.
      rec->start.call({lua::Value(who)});
      rec->start.release();
      HostLog::Log("Kinora事件开始");
    });
  }
  // Without an update function no callback is attached, which spares the work on each update. The
  // inner test is still needed because completion empties the reference later.
  if (rec->update) {
    tween->OnUpdate([rec, who] {
      if (rec->update) rec->update.call({lua::Value(who)});
    });
  }
  // Always attached: completion releases the update function too.
  tween->OnComplete([rec, who] {
    // Released before the early return below, so a tween without a complete function still lets go
    // of its update function. It is also gone by the time the complete function runs.
    rec->update.release();
    if (!rec->complete) return;
    rec->complete.call({lua::Value(who)});
    rec->complete.release();
    HostLog::Log("Kinora事件完毕");
  });
  return tween;
}

// Guards the move, scale and rotate operations. On null it logs the operation, for example
// "TweenManager.DoMove: no target", and the caller then returns null without calling any of the
// script functions.
template <class T>
bool Present(T* target, const char* op) {
  if (target) return true;
  HostLog::LogWarning(std::string("TweenManager.") + op + ": no target");
  return false;
}

}  // namespace

// Sets the pattern the other operations follow: check the target, wrap it in a handle, build a
// tween from a getter, a setter, an end value and a duration, and pass it to Setup.
TweenPtr TweenManager::DoMoveAnchorPos3D(engine::RectTransform* rect, engine::Vector3 to, float duration, int ease,
                                         Func startFunc, Func updateFunc, Func completeFunc) {
  if (!Present(rect, "DoMoveAnchorPos3D")) return nullptr;
  Handle<engine::RectTransform> h(rect);
  // Getter and setter both go through the handle. If the target dies midway, the getter yields a
  // default value and the setter writes nothing, so the tween can run on harmlessly.
  auto tween = TweenScheduler::instance().To(
      rect, std::function<engine::Vector3()>([h] { return h ? h->anchoredPosition3D() : engine::Vector3(); }),
      std::function<void(engine::Vector3)>([h](engine::Vector3 v) {
        if (h) h->setAnchoredPosition3D(v);
      }),
      to, duration);
  return Setup(tween, rect, ease, std::move(startFunc), std::move(updateFunc), std::move(completeFunc));
}

TweenPtr TweenManager::DoMoveAnchorPosX(engine::RectTransform* rect, float to, float duration, int ease,
                                        Func startFunc, Func updateFunc, Func completeFunc) {
  if (!Present(rect, "DoMoveAnchorPosX")) return nullptr;
  Handle<engine::RectTransform> h(rect);
  auto tween = TweenScheduler::instance().To(
      rect, std::function<float()>([h] { return h ? h->anchoredPosition().x : 0.0f; }),
      std::function<void(float)>([h](float x) {
        // Reads y afresh at each step instead of storing it at the start, so an X and a Y tween
        // can run together on one rect. If x reaches 100 while another tween has brought y to 50,
        // this writes {100, 50}.
        if (h) h->setAnchoredPosition({x, h->anchoredPosition().y});
      }),
      to, duration);
  return Setup(tween, rect, ease, std::move(startFunc), std::move(updateFunc), std::move(completeFunc));
}

TweenPtr TweenManager::DoMoveAnchorPosY(engine::RectTransform* rect, float to, float duration, int ease,
                                        Func startFunc, Func updateFunc, Func completeFunc) {
  if (!Present(rect, "DoMoveAnchorPosY")) return nullptr;
  Handle<engine::RectTransform> h(rect);
  auto tween = TweenScheduler::instance().To(
      rect, std::function<float()>([h] { return h ? h->anchoredPosition().y : 0.0f; }),
      std::function<void(float)>([h](float y) {
        // The mirror case: x is taken from the current position, so only y is driven by this
        // tween.
        if (h) h->setAnchoredPosition({h->anchoredPosition().x, y});
      }),
      to, duration);
  return Setup(tween, rect, ease, std::move(startFunc), std::move(updateFunc), std::move(completeFunc));
}

TweenPtr TweenManager::DoMove(engine::Transform* transform, engine::Vector3 to, float duration, int ease,
                              Func startFunc, Func updateFunc, Func completeFunc) {
  if (!Present(transform, "DoMove")) return nullptr;
  Handle<engine::Transform> h(transform);
  auto tween = TweenScheduler::instance().To(
      transform, std::function<engine::Vector3()>([h] { return h ? h->position() : engine::Vector3(); }),
      std::function<void(engine::Vector3)>([h](engine::Vector3 v) {
        if (h) h->setPosition(v);
      }),
      to, duration);
  return Setup(tween, transform, ease, std::move(startFunc), std::move(updateFunc), std::move(completeFunc));
}

// Drives one component of position(), where DoMoveAnchorPosX drives anchoredPosition().
TweenPtr TweenManager::DoMoveX(engine::Transform* transform, float to, float duration, int ease, Func startFunc,
                               Func updateFunc, Func completeFunc) {
  if (!Present(transform, "DoMoveX")) return nullptr;
  Handle<engine::Transform> h(transform);
  auto tween = TweenScheduler::instance().To(
      transform, std::function<float()>([h] { return h ? h->position().x : 0.0f; }),
      std::function<void(float)>([h](float x) {
        // Leaves before the position is read, because both the read and the write below need a
        // live target.
        if (!h) return;
        engine::Vector3 p = h->position();
        // Only x comes from the tween. With the position at {1, 2, 3} and x at 5, the result is
        // {5, 2, 3}.
        h->setPosition({x, p.y, p.z});
      }),
      to, duration);
  return Setup(tween, transform, ease, std::move(startFunc), std::move(updateFunc), std::move(completeFunc));
}

TweenPtr TweenManager::DoMoveY(engine::Transform* transform, float to, float duration, int ease, Func startFunc,
                               Func updateFunc, Func completeFunc) {
  if (!Present(transform, "DoMoveY")) return nullptr;
  Handle<engine::Transform> h(transform);
  auto tween = TweenScheduler::instance().To(
      transform, std::function<float()>([h] { return h ? h->position().y : 0.0f; }),
      std::function<void(float)>([h](float y) {
        if (!h) return;
        // Fetched at each step, so changes made to x and z by other code during the tween are
        // kept.
        engine::Vector3 p = h->position();
        h->setPosition({p.x, y, p.z});
      }),
      to, duration);
  return Setup(tween, transform, ease, std::move(startFunc), std::move(updateFunc), std::move(completeFunc));
}

TweenPtr TweenManager::DoScale(engine::Transform* transform, engine::Vector3 to, float duration, int ease,
                               Func startFunc, Func updateFunc, Func completeFunc) {
  if (!Present(transform, "DoScale")) return nullptr;
  Handle<engine::Transform> h(transform);
  // The fallback for a dead target is a scale of one, the neutral value, rather than the zero
  // vector used for positions.
  auto tween = TweenScheduler::instance().To(
      transform, std::function<engine::Vector3()>([h] { return h ? h->localScale() : engine::Vector3::one(); }),
      std::function<void(engine::Vector3)>([h](engine::Vector3 v) {
        if (h) h->setLocalScale(v);
      }),
      to, duration);
  return Setup(tween, transform, ease, std::move(startFunc), std::move(updateFunc), std::move(completeFunc));
}

TweenPtr TweenManager::DoRotate(engine::Transform* transform, engine::Vector3 euler, float duration, int ease,
                                Func startFunc, Func updateFunc, Func completeFunc) {
  if (!Present(transform, "DoRotate")) return nullptr;
  Handle<engine::Transform> h(transform);
  // The angles are turned into one quaternion up front and the tween runs between rotations, not
  // angles. A full turn about an axis is the same rotation as none, so asking for one from an
  // unrotated start produces no visible spin.
  auto tween = TweenScheduler::instance().To(
      transform,
      std::function<engine::Quaternion()>([h] { return h ? h->rotation() : engine::Quaternion::identity(); }),
      std::function<void(engine::Quaternion)>([h](engine::Quaternion q) {
        if (h) h->setRotation(q);
      }),
      engine::Quaternion::Euler(euler), duration);
  return Setup(tween, transform, ease, std::move(startFunc), std::move(updateFunc), std::move(completeFunc));
}

namespace {

// Shared by the image and text fades. It makes no null check of its own, so callers must test
// first. The graphic itself is the tween's target, and it is also what the script functions
// receive, not its transform.
TweenPtr Fade(engine::Graphic* graphic, float alpha, float duration, int ease, Func startFunc, Func updateFunc,
              Func completeFunc) {
  Handle<engine::Graphic> h(graphic);
  auto tween = TweenScheduler::instance().To(
      graphic, std::function<float()>([h] { return h ? h->color.a : 0.0f; }),
      std::function<void(float)>([h](float a) {
        // Writes the alpha component alone, so a colour change made during the fade keeps its red,
        // green and blue.
        if (h) h->color.a = a;
      }),
      alpha, duration);
  return Setup(tween, graphic, ease, std::move(startFunc), std::move(updateFunc), std::move(completeFunc));
}

}  // namespace

TweenPtr TweenManager::DoImgFade(engine::Image* image, float alpha, float duration, int ease, Func startFunc,
                                 Func updateFunc, Func completeFunc) {
  if (!image) return nullptr;  // an empty image is no error: nothing to fade
  return Fade(image, alpha, duration, ease, std::move(startFunc), std::move(updateFunc), std::move(completeFunc));
}

TweenPtr TweenManager::DoTxtFade(engine::Text* text, float alpha, float duration, int ease, Func startFunc,
                                 Func updateFunc, Func completeFunc) {
  // As with images, a missing text returns null without the warning that Present would log, and no
  // script function is called.
  if (!text) return nullptr;
  return Fade(text, alpha, duration, ease, std::move(startFunc), std::move(updateFunc), std::move(completeFunc));
}

void TweenManager::DoKill(engine::Transform* transform) {
  // A null transform is ignored silently.
  if (!transform) return;
  // The true argument asks for completion before the kill. A DoMoveX from 0 to 100 killed at 30
  // therefore leaves x at 100, and its complete callback runs, releasing the script's update and
  // complete functions.
  TweenScheduler::instance().KillTarget(transform, true);
}
