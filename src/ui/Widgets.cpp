// The small widgets' behaviour.
#include "ui/Widgets.h"

#include <algorithm>
#include <cmath>

#include "core/Facade.h"
#include "core/HostLog.h"
#include "core/NotiConst.h"
#include "engine/Canvas.h"
#include "engine/CanvasGroup.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/MaterialRenderer.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "ui/SoundManager.h"

// ---- CustomImage ----

void CustomImage::Awake() {
  // Without an Image beside it img stays empty, which is why each later use tests img.get().
  img = GetComponent<engine::Image>();
  spriteDict.clear();
  for (const ImageState& entry : stateList) {
    // emplace does not overwrite: for ("on", "a") followed by ("on", "b") the table keeps "a".
    if (!spriteDict.emplace(entry.state, entry.sprite).second)
      HostLog::LogError("CustomImage " + gameObject().path() + ": the state \"" + entry.state +
                        "\" is listed twice; the first one stays");
  }
  // Comes last because setState looks the name up in the table filled above.
  if (!m_state.empty()) setState(m_state);
}

// The name is stored before the lookup, so state() returns an unknown name while the image keeps
// its previous sprite. A call before Awake finds an empty table and only stores the name, which
// Awake then applies.
void CustomImage::setState(const std::string& state) {
  m_state = state;
  auto it = spriteDict.find(state);
  if (it == spriteDict.end()) return;
  if (engine::Image* image = img.get()) image->sprite = it->second;
}

void CustomImage::OnEnable() {
  if (engine::Image* image = img.get()) image->setEnabled(true);
}

void CustomImage::OnDisable() {
  if (engine::Image* image = img.get()) image->setEnabled(false);
}

// ---- ElasticButton ----

void ElasticButton::OnPointerDown(engine::PointerEventData&) {
  // With no Button beside it, a press always counts. The button is looked up in OnEnable only, so
  // one added later is not noticed until the next enable.
  const engine::Button* b = button.get();
  if (!b || (b->isActiveAndEnabled() && b->interactable && engine::GroupsAllowInteraction(b->gameObject())))
    clickPower = -PowerMax;
}

void ElasticButton::OnPointerUp(engine::PointerEventData&) { clickPower = 0; }
void ElasticButton::OnPointerExit(engine::PointerEventData&) { clickPower = 0; }

// Clears a press that was cut short by disabling, so the object does not come back shrunk.
void ElasticButton::OnEnable() {
  clickPower = 0;
  speed = 0;
  scaleNum = NormalScale;
  ApplyScale();
  button = GetComponent<engine::Button>();
}

// A clickPower of 0 means "not pressed", so with PowerMax 0 a press changes nothing.
void ElasticButton::Update() {
  if (clickPower == 0) {
    scaleNum = NormalScale;
  } else {
    const float step = 10;
    // Jumps to the target once it is within one step, so it cannot overshoot. With PowerMax 25 and
    // a start at 0, scaleNum goes -10, -20, -25. The step is per frame, not per second.
    if (std::fabs(clickPower - scaleNum) <= step) scaleNum = clickPower;
    else scaleNum += clickPower > scaleNum ? step : -step;
  }
  ApplyScale();
}

void ElasticButton::ApplyScale() {
  const engine::Vector3 scale = transform().localScale();
  // scaleNum is in percent points: -25 gives a scale of 0.75. x and y are overwritten every
  // Update, so a scale set from elsewhere does not last; z is kept.
  const float s = 1 + scaleNum * 0.01f;
  transform().setLocalScale({s, s, scale.z});
}

// ---- CanvasGroupEffect ----

void CanvasGroupEffect::Awake() {
  engine::CanvasGroup* group = GetComponent<engine::CanvasGroup>();
  if (!group) group = gameObject().AddComponent<engine::CanvasGroup>();
  canvasGroup = group;
}

void CanvasGroupEffect::OpenAlphaEffect(AlphaEffType type, float time, bool doKill) {
  alphaSwitch = true;
  alphaType = type;
  // AlphaEffect divides by this value, so 0 must not get through.
  alphalifetime = time == 0 ? 1 : time;
  suicide = doKill;
  engine::CanvasGroup* group = canvasGroup.get();
  // UP and DOWN start from the opposite end of the fade, whatever the alpha was before. None turns
  // off the switch that was set above.
  switch (type) {
    case AlphaEffType::UP:
      if (group) group->setAlpha(0);
      break;
    case AlphaEffType::DOWN:
      if (group) group->setAlpha(1);
      break;
    case AlphaEffType::None:
      alphaSwitch = false;
      break;
  }
}

void CanvasGroupEffect::Update() {
  if (alphaSwitch) AlphaEffect();
}

void CanvasGroupEffect::AlphaEffect() {
  engine::CanvasGroup* group = canvasGroup.get();
  if (!group || alphaType == AlphaEffType::None) return;
  const float target = alphaType == AlphaEffType::UP ? 1.0f : 0.0f;
  // The step is the frame time's share of the lifetime: 0.02 s with a lifetime of 0.5 changes
  // alpha by 0.04. Every step returns, so the ending below runs on a later call, once alpha equals
  // the target.
  if (group->alpha() != target) {
    const float step = engine::Time::deltaTime() / alphalifetime;
    group->setAlpha(group->alpha() + (alphaType == AlphaEffType::UP ? step : -step));
    return;
  }
  if (suicide) engine::Destroy(&gameObject());
  else alphaSwitch = false;
}

// ---- TextOutLine, TextShadow ----

void TextOutLine::Awake() {
  // An outline already on the object is reused, but its distance is overwritten and it is switched
  // off as well.
  engine::Outline* outline = GetComponent<engine::Outline>();
  if (!outline) outline = gameObject().AddComponent<engine::Outline>();
  if (!outline) return;
  outline->effectDistance = {2, 2};
  outline->setEnabled(false);
}

void TextShadow::Awake() {
  // An outline is a kind of shadow: the switch takes a plain shadow only.
  engine::Shadow* shadow = nullptr;
  for (engine::Shadow* s : gameObject().GetComponents<engine::Shadow>())
    if (!dynamic_cast<engine::Outline*>(s) && !shadow) shadow = s;
  if (!shadow) shadow = gameObject().AddComponent<engine::Shadow>();
  if (!shadow) return;
  shadow->effectDistance = {2, -2};
  shadow->setEnabled(false);
}

// ---- Gradient ----

void Gradient::ModifyMesh(engine::VertexHelper& vh) {
  // Returning here leaves the mesh with its own colours.
  if (!isActiveAndEnabled()) return;
  vh.GetUIVertexStream(vertices_);
  // The bound skips an incomplete last group: of 14 vertices, the groups at 0 and 6 are coloured
  // and the last two keep their colour. The colours are replaced, not multiplied.
  for (size_t i = 0; i + 5 < vertices_.size(); i += 6) {
    vertices_[i].color = vertices_[i + 1].color = vertices_[i + 5].color = topColor;
    vertices_[i + 2].color = vertices_[i + 3].color = vertices_[i + 4].color = bottomColor;
  }
  // The vertices were read out above, so the recoloured stream can take the place of the old one.
  vh.Clear();
  vh.AddUIVertexTriangleStream(vertices_);
}

// ---- UIDepth ----

void UIDepth::Start() {
  if (isUI) {
    engine::Canvas* canvas = GetComponent<engine::Canvas>();
    if (!canvas) canvas = gameObject().AddComponent<engine::Canvas>();
    if (!canvas) return;
    canvas->overrideSorting = true;
    canvas->sortingOrder = order;
    return;
  }
  // Runs once, at Start: renderers added below later keep their own order.
  for (engine::Renderer* r : gameObject().GetComponentsInChildren<engine::Renderer>(true)) r->sortingOrder = order;
}

// ---- MyToggle ----

bool MyToggle::Click() {
  // The sound plays whatever the base click returns, and that result is passed on unchanged.
  // Without a sound manager the click is merely silent.
  const bool taken = engine::Toggle::Click();
  if (auto* sounds = AppFacade::Instance().GetManager<SoundManager>(ManagerName::Sound))
    sounds->PlayEffectSound("common/u_000_001-1", "common", 0);
  return taken;
}
