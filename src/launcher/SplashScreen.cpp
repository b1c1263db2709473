// The splash screen.
#include "launcher/SplashScreen.h"

#include <algorithm>

#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/TagsAndLayers.h"
#include "engine/Time.h"
#include "engine/UISprite.h"
#include "launcher/Main.h"
#include "core/HostLog.h"

using engine::GameObject;

// Plays packaged pictures one after another on a full-screen object and reports the end through a
// callback. Show prepares the node, the image and the canvas size, then starts Sequence, which
// launches one ReadImage per picture and waits for them in list order. The coroutines share
// sprites and loadingFinish by index: a finished flag beside a null sprite means the read failed,
// and that ends the show early.
float SplashScreen::CanvasWidth = 1334;
float SplashScreen::CanvasHeight = 750;

// Keys must ascend in time; before the first and after the last key the end value holds. Between
// (0, 0) and (0.3, 1), t = 0.075 gives s = 0.25 and h = 0.0625 * 2.5, an opacity of about 0.16.
float FadeCurve::Evaluate(float t) const {
  if (keys_.empty()) return 0;
  if (t <= keys_.front().time) return keys_.front().value;
  if (t >= keys_.back().time) return keys_.back().value;
  for (size_t i = 0; i + 1 < keys_.size(); ++i) {
    const Key& a = keys_[i];
    const Key& b = keys_[i + 1];
    if (t > b.time) continue;
    float span = b.time - a.time;
    float s = span > 0 ? (t - a.time) / span : 1;
    // Hermite with zero tangents.
    float h = s * s * (3 - 2 * s);
    return a.value + (b.value - a.value) * h;
  }
  return keys_.back().value;
}

void SplashScreen::Show(Callback callback, float animationTime, std::vector<std::string> images) {
  GameObject& self = gameObject();
  self.setTag("ForwardRoot");
  if (int forward = engine::LayerMask::NameToLayer("Forward"); forward >= 0) self.setLayer(forward);
  GameObject* forwardCanvas = GameObject::Find("ForwardCanvas");
  if (forwardCanvas) self.transform().SetParent(&forwardCanvas->transform(), false);
  if (engine::RectTransform* rt = self.rectTransform()) {
    rt->setAnchorMin({0, 0});
    rt->setAnchorMax({1, 1});
    rt->setSizeDelta({0, 0});
    rt->setAnchoredPosition({0, 0});
  } else {
    HostLog::LogWarning("SplashScreen: its object has no rect transform");
  }

  GameObject* imageObject = GameObject::Create("Image", engine::TransformKind::Rect);
  imageObject->transform().SetParent(&self.transform(), false);
  engine::Image* image = imageObject->AddComponent<engine::Image>();
  if (!image) {
    HostLog::LogError("创建图片组件失败");
    // The callback runs on this failure too, so a launch that waits for the splash can go on.
    if (callback) callback();
    return;
  }
  splashImg = image;

  forward_parent = forwardCanvas ? &forwardCanvas->transform() : nullptr;
  scaler = forwardCanvas ? forwardCanvas->GetComponent<engine::CanvasScaler>() : nullptr;
  const float screenW = static_cast<float>(engine::Screen::width());
  const float screenH = static_cast<float>(engine::Screen::height());
  const float screenAspect = screenW / screenH;
  if (engine::CanvasScaler* s = scaler.get()) s->matchWidthOrHeight = 1.7786666f / screenAspect > 1 ? 0 : 1;
  const engine::Vector2 reference = scaler ? scaler->referenceResolution : engine::Vector2(1334, 750);
  // A 2000 x 900 screen matches the height: 2000 * 750 / 900 gives a canvas about 1666.7 wide and
  // 750 high. A 1024 x 768 screen matches the width and gets 1334 x 1000.5.
  if (scaler && scaler->matchWidthOrHeight != 0) {
    CanvasWidth = screenW * reference.y / screenH;
    CanvasHeight = reference.y;
  } else {
    CanvasWidth = reference.x;
    CanvasHeight = screenH * reference.x / screenW;
  }
  if (engine::RectTransform* rt = imageObject->rectTransform()) {
    const engine::Rect r = rt->rect();
    const float imageAspect = r.height > 0 ? r.width / r.height : screenAspect;
    if (imageAspect > screenAspect) rt->setSizeDelta({screenAspect * CanvasHeight, CanvasHeight});
    else rt->setSizeDelta({CanvasWidth, CanvasWidth / screenAspect});
  }
  imageObject->SetActive(false);
  StartCoroutine(Sequence(std::move(callback), animationTime, std::move(images)));
}

void SplashScreen::CloseSplashScreen(const Callback& callback) {
  gameObject().SetActive(false);
  if (callback) callback();
}

engine::Routine SplashScreen::ReadImage(int index, std::string imgName) {
  engine::Handle<SplashScreen> self(this);
  co_await Main::ReadImg(imgName, [self, index](std::shared_ptr<engine::Sprite> picture) {
    if (SplashScreen* s = self.get(); s && index < static_cast<int>(s->sprites.size())) s->sprites[index] = picture;
  });
  // Set whether or not a picture came, because ReadImg skips its callback on failure and Sequence
  // would otherwise wait for this index forever.
  if (index < static_cast<int>(loadingFinish.size())) loadingFinish[index] = 1;
  HostLog::Log("ReadImg " + imgName + " finish");
}

engine::Routine SplashScreen::Sequence(Callback callback, float animationTime, std::vector<std::string> images) {
  if (images.empty()) {
    CloseSplashScreen(callback);
    co_return;
  }
  // Both lists are sized before the readers start, since these write by index and skip an index
  // outside the list.
  loadingFinish.assign(images.size(), 0);
  sprites.assign(images.size(), nullptr);
  for (size_t i = 0; i < images.size(); ++i) StartCoroutine(ReadImage(static_cast<int>(i), images[i]));

  for (size_t i = 0; i < images.size(); ++i) {
    while (loadingFinish[i] != 1) co_await engine::NextFrame{};
    engine::Image* image = splashImg.get();
    if (!sprites[i] || !image) {
      CloseSplashScreen(callback);
      co_return;
    }
    image->gameObject().SetActive(true);
    image->sprite = sprites[i]->name;
    m_timer = 0;
    // The timer advances before the curve is read, so the last step can pass 1, where the curve
    // holds its final 0. An animationTime of 0 skips the loop and with it the division.
    while (m_timer < animationTime) {
      m_timer += engine::Time::deltaTime();
      image->color = engine::Color(1, 1, 1, waveform.Evaluate(m_timer / animationTime));
      co_await engine::NextFrame{};
    }
  }
  // Nothing to release: the headless engine caches no unreferenced assets.
  CloseSplashScreen(callback);
}
