// The battle scene manager.
#include "battle/BattleManager.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "assets/AssetUtil.h"
#include "assets/PanelManager.h"
#include "assets/SceneUtil.h"
#include "battle/AnimationEvent.h"
#include "battle/PrefabLoads.h"
#include "core/AppConst.h"
#include "core/HostLog.h"
#include "core/Ports.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/Material.h"
#include "engine/MaterialRenderer.h"
#include "engine/Screen.h"
#include "engine/TagsAndLayers.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "engine/UIComponents.h"
#include "lua/Util.h"
#include "ui/LangUtil.h"

namespace {

using engine::GameObject;
using engine::Handle;
using engine::Transform;
using engine::Vector3;

using battle::lower;
using battle::templateOf;

// Runs the battle scene: it finds the tagged roots, sizes the canvas, loads characters and maps,
// shows damage numbers and drives moves. Scripts ask for a load, the resource loader answers
// through a callback, and the callback prepares or clones the template before calling the script
// back. Queued character loads run one at a time, guarded by a token and by a watchdog in Update.
// Awake must run first, since it publishes Instance and the camera hook that SceneUtil uses.
// Callbacks and tweens hold handles, because objects can disappear before they fire.
lua::Value objectValue(const engine::Object* object) { return lua::Value(object); }

// A function-local static shared by the static root lookups, so it outlives any one manager;
// findRoot searches again when the handle is dead.
Handle<Transform>& forwardCache() {
  static Handle<Transform> cache;
  return cache;
}
Handle<Transform>& battleCache() {
  static Handle<Transform> cache;
  return cache;
}

Transform* findRoot(Handle<Transform>& cache, const char* tag) {
  if (Transform* live = cache.get()) return live;
  GameObject* found = GameObject::FindWithTag(tag);
  // A failed search stores an empty handle, so a root that appears later is found by the next
  // call.
  cache = Handle<Transform>(found ? &found->transform() : nullptr);
  return cache.get();
}

// An operation that needs a root the scene does not have fails the calling script.
Transform& need(Transform* root, const char* what) {
  if (!root) throw std::runtime_error(std::string(what) + " is null: no object tagged " +
                                      (std::string(what) == "BattleParent" ? "BattleCamera" : "ForwardRoot"));
  return *root;
}

// A plain function that fits SceneUtil's function pointer. It goes through Instance on each call,
// so it yields null once the manager is gone.
engine::Camera* battleCameraHook() {
  BattleManager* m = BattleManager::Instance.get();
  return m ? m->GetBattleCamera() : nullptr;
}

}  // namespace

// ---- creation and the roots ----

void BattleManager::Awake() {
  Instance = Handle<BattleManager>(this);
  SceneUtil::BattleCamera = &battleCameraHook;
  Transform* forward = ForwardParent();
  engine::CanvasScaler* found = forward ? forward->gameObject().GetComponentInParent<engine::CanvasScaler>() : nullptr;
  scaler = Handle<engine::CanvasScaler>(found);
  if (engine::Canvas* canvas = forward ? forward->gameObject().GetComponentInParent<engine::Canvas>() : nullptr) {
    canvas->overrideSorting = true;
    canvas->sortingOrder = 1;
  }
  screenW = static_cast<float>(engine::Screen::width());
  screenH = static_cast<float>(engine::Screen::height());
  // Must come before match is read below. A 1024 x 768 screen gives a ratio of about 1.33, above
  // 1, so the canvas is fitted to the width and takes the second branch.
  if (found && SceneUtil::GetResolutionRatio() > 1) found->matchWidthOrHeight = 0;
  const engine::Vector2 reference =
      found ? found->referenceResolution : engine::Vector2(AppConst::GAME_WIDTH, AppConst::GAME_HEIGHT);
  const float match = found ? found->matchWidthOrHeight : 0;
  const float w = static_cast<float>(engine::Screen::width());
  const float h = static_cast<float>(engine::Screen::height());
  if (match != 0) {
    // Height is fixed and width follows the screen: a reference height of 750 on a 2000 x 1000
    // screen gives 750 * 2000 / 1000 = 1500. Any nonzero match counts as a height fit here.
    SceneUtil::CanvasWidth = reference.y * w / h;
    SceneUtil::CanvasHeight = reference.y;
  } else {
    SceneUtil::CanvasWidth = reference.x;
    // Width is fixed and height follows: a reference width of 1334 on a 1024 x 768 screen gives
    // 1334 * 768 / 1024 = 1000.5.
    SceneUtil::CanvasHeight = reference.x * h / w;
  }
}

void BattleManager::OnDestroy() {
  // Only the current instance unhooks itself; if a newer manager has already woken, its Instance
  // and camera hook stay in place.
  if (Instance.get() == this) {
    Instance.reset();
    SceneUtil::BattleCamera = nullptr;
  }
}

Transform* BattleManager::ForwardParent() { return findRoot(forwardCache(), kForwardRootTag); }
Transform* BattleManager::BattleParent() { return findRoot(battleCache(), kBattleRootTag); }

engine::Camera* BattleManager::GetBattleCamera() {
  if (engine::Camera* live = battle_camera.get()) return live;
  Transform* root = BattleParent();
  // Without a battle root or a camera below it the handle stays empty, and the next call looks
  // again.
  battle_camera = Handle<engine::Camera>(root ? root->gameObject().GetComponentInChildren<engine::Camera>() : nullptr);
  return battle_camera.get();
}

Vector3 BattleManager::WorldToScreenPoint(engine::RectTransform* rect) {
  engine::Camera* camera = SceneUtil::GetForwardCamera();
  if (!rect) throw std::runtime_error("WorldToScreenPoint: no rect transform");
  if (!camera) throw std::runtime_error("WorldToScreenPoint: no forward camera");
  return camera->WorldToScreenPoint(rect->position());
}

Vector3 BattleManager::ScreenToWorldPoint(Vector3 screen) {
  engine::Camera* camera = GetBattleCamera();
  if (!camera) throw std::runtime_error("ScreenToWorldPoint: no battle camera");
  // The caller's z is ignored; the fixed depth decides how far from the camera the point lies.
  return camera->ScreenToWorldPoint({screen.x, screen.y, kScreenDepth});
}

// Made on first use and again after it has been destroyed. The root is required before the object
// is created, so a missing root throws without leaving a stray layer behind.
Transform* BattleManager::GetEffectLayer() {
  if (Transform* live = effectLayer.get()) return live;
  Transform& root = need(BattleParent(), "BattleParent");
  GameObject* layer = GameObject::Create("effectLayer");
  if (const int battle = engine::LayerMask::NameToLayer("Battle"); battle >= 0) layer->setLayer(battle);
  layer->transform().SetParent(&root, false);
  effectLayer = Handle<Transform>(&layer->transform());
  return effectLayer.get();
}

void BattleManager::DestroyEffect() {
  // Reads the handle directly instead of calling GetEffectLayer, so clearing does not create a
  // layer just to empty it.
  Transform* layer = effectLayer.get();
  if (!layer) return;
  // Destroy is deferred to the end of the frame: the walk sees every child.
  for (int i = 0; i < layer->childCount(); ++i) engine::Destroy(&layer->GetChild(i)->gameObject());
}

// ---- the character queue ----

void BattleManager::LoadCharacterAndCreate(const std::string& name, lua::LuaRef func, lua::LuaRef table) {
  // The lowered name is the bundle and the original the asset: "Hero" loads "Hero" from "hero".
  // The entry is queued even when idle, and CheckLoadCharacter then takes it at once.
  loadList.push_back({lower(name), name, std::move(func), std::move(table)});
  if (!queueBusy()) CheckLoadCharacter();
}

void BattleManager::CheckLoadCharacter() {
  if (loadList.empty()) return;
  // Moved out before pop_front, which destroys the element that front refers to.
  CharacaterLoadInfo info = std::move(loadList.front());
  loadList.pop_front();
  startLoadTime = engine::Time::time();
  // Set before the load starts, so an answer that came inside the call would already match its
  // token.
  inFlight_ = ++nextToken_;
  startLoad(info, inFlight_);
}

// Loads beside the queue. Token 0 does not match a queued load in flight, so the answer leaves a
// busy queue alone.
void BattleManager::StartLoadCharacter(const CharacaterLoadInfo& info) { startLoad(info, 0); }

void BattleManager::startLoad(const CharacaterLoadInfo& info, uint64_t token) {
  Handle<BattleManager> self(this);
  // The handle guards against the manager being destroyed before the answer; the info is captured
  // by value because the caller's copy does not last until then.
  Port<IResourceLoader>::get().LoadPrefab(info.abName, info.assetName, [self, info, token](const ObjectArray* objects) {
    BattleManager* m = self.get();
    if (!m) return;
    // Only the answer of the load in flight (or of a load made while none
    // was) moves the queue on: a late answer after the watchdog skipped it
    // must not start a second load beside the one now running.
    if (token == m->inFlight_ || !m->queueBusy()) {
      // Cleared before CheckLoadCharacter, which writes the next load's token and start time;
      // clearing afterwards would wipe them.
      m->inFlight_ = 0;
      m->startLoadTime = 0;
      m->CheckLoadCharacter();  // the next load starts before this one is handed over
    }
    GameObject* prefab = templateOf(objects);
    // Tested after the queue has moved on, so a failed load does not block those waiting behind
    // it. The script is not called in that case.
    if (!prefab) return;
    // Added to the template, not to a clone, so copies made from it later already carry the
    // component.
    if (!prefab->GetComponent<AnimationEvent>()) prefab->AddComponent<AnimationEvent>();
    for (const char* point : {"HeadPoint", "WaistPoint", "OrigPoint"}) (void)Util::Child(prefab, point);
    if (info.luaF) info.luaF.call({objectValue(prefab), lua::Value(info.luaTable)});
  });
}

void BattleManager::Update() {
  // Gives up waiting but does not cancel the load. If load 5 times out and 6 starts, a late answer
  // for 5 matches neither the token nor an idle queue, so 6 stays in flight, yet the script that
  // asked for 5 still gets its template.
  if (queueBusy() && engine::Time::time() - startLoadTime > kLoadWatchdogSeconds) {
    HostLog::Log("CheckLoadCharacter by update");
    inFlight_ = 0;
    startLoadTime = 0;
    CheckLoadCharacter();
  }
}

// ---- the character cache ----

void BattleManager::LoadCharacter(const std::string& name, lua::LuaRef func) {
  Handle<BattleManager> self(this);
  Port<IResourceLoader>::get().LoadPrefab(lower(name), name, [self, name, func](const ObjectArray* objects) {
    BattleManager* m = self.get();
    if (!m || !objects || objects->empty()) return;
    // try_emplace keeps the first handle when the same name is loaded again. A first object that
    // is not a GameObject is stored as an empty handle, and CreateCharacter then returns null for
    // that name.
    m->characterCache.try_emplace(name, Handle<GameObject>(dynamic_cast<GameObject*>(objects->front())));
    if (func) func.call();
  });
}

GameObject* BattleManager::CreateCharacter(const std::string& name) {
  auto it = characterCache.find(name);
  // A name that was never cached is an error for the calling script, while a cached template that
  // no longer exists gives null below.
  if (it == characterCache.end()) throw std::out_of_range("CreateCharacter: the key '" + name + "' was not present in the character cache");
  GameObject* prefab = it->second.get();
  if (!prefab) return nullptr;
  // Resolved before the clone is made, so a missing root throws without leaving an unparented
  // character in the scene.
  Transform& root = need(BattleParent(), "BattleParent");
  GameObject* go = engine::Instantiate(*prefab);
  go->setName(name);
  go->transform().SetParent(&root, false);
  go->transform().setLocalPosition({0, 0, 100});
  Util::SetChildLayer(go, "Battle");
  AssetUtil::RefreshModelShader(go);
  return go;
}

void BattleManager::DisposeCharacter(const std::string&, GameObject* object) {
  if (object) engine::Destroy(object);
}

// ---- maps ----

void BattleManager::createMap(const std::string& assetName, Transform* parent, lua::LuaRef func) {
  // The parent can be destroyed while the load runs, so the callback keeps a handle and not the
  // raw pointer.
  Handle<Transform> to(parent);
  Port<IResourceLoader>::get().LoadPrefab(lower(assetName), assetName, [to, assetName, func](const ObjectArray* objects) {
    GameObject* prefab = templateOf(objects);
    if (!prefab) return;
    GameObject* go = engine::Instantiate(*prefab);
    go->setName(assetName);
    if (const int ui = engine::LayerMask::NameToLayer("UI"); ui >= 0) go->setLayer(ui);
    go->transform().SetParent(to.get(), false);
    go->transform().setLocalScale({1, 1, 1});
    go->transform().setLocalPosition({0, 0, 1});
    if (func) func.call({objectValue(go)});
  });
}

void BattleManager::CreateFrontMap(const std::string& mapId, lua::LuaRef func) {
  // Map id "12" loads asset "front12". The root is checked here, so its absence fails the calling
  // script before any load starts.
  createMap("front" + mapId, &need(ForwardParent(), "ForwardParent"), std::move(func));
}

void BattleManager::CreateCenterMap(const std::string& mapId, lua::LuaRef func) {
  ::PanelManager* panels = ::PanelManager::Instance.get();
  Transform* layer = panels ? panels->MapLayer() : nullptr;
  // Thrown in the caller's own call, before the load, for a missing panel manager as well as a
  // missing layer.
  if (!layer) throw std::runtime_error("CreateCenterMap: the panel manager has no map layer");
  createMap("center" + mapId, layer, std::move(func));
}

void BattleManager::DisposeMap(const std::string&, GameObject* object) {
  if (object) engine::Destroy(object);
}

// ---- damage numbers and overlays ----

std::string BattleManager::HurtTemplate(int type) {
  switch (type) {
    case 0: return "CommonHurtNum";
    case 1: return "AimedHurtNum";
    case 2: return "CritNum";
    case 3: return "AddHpNum";
    case 4: return "BuffTxt";
    default: return "";
  }
}

void BattleManager::CreateHurtTxt(const std::string& content, int type, lua::LuaRef func, lua::LuaRef table) {
  const std::string name = HurtTemplate(type);
  Port<IResourceLoader>::get().LoadPrefab("common", name, [name, content, func, table](const ObjectArray* objects) {
    GameObject* prefab = templateOf(objects);
    // The table is required although func is optional: without a table no number is created at
    // all.
    if (!prefab || !table) return;
    Transform* forward = ForwardParent();
    GameObject* go = engine::Instantiate(*prefab);
    go->setName(name);
    if (auto* text = go->GetComponentInChildren<engine::Text>(true)) text->text = content;
    if (const int layer = engine::LayerMask::NameToLayer("Forward"); layer >= 0) go->setLayer(layer);
    go->transform().SetParent(forward, false);
    go->transform().setLocalScale({1, 1, 1});
    if (func) func.call({objectValue(go), lua::Value(table)});
  });
}

void BattleManager::CreateFightPrefab(const std::string& assetName, const std::string& abName, lua::LuaRef func,
                                      lua::LuaRef table) {
  // The lambda is mutable because releasing func at the end changes its captured copy.
  Port<IResourceLoader>::get().LoadPrefab(abName, assetName, [assetName, func, table](const ObjectArray* objects) mutable {
    GameObject* prefab = templateOf(objects);
    if (!prefab) return;
    GameObject* go = engine::Instantiate(*prefab);
    go->setName(assetName);
    go->transform().SetParent(ForwardParent(), false);
    Util::SetChildLayer(go, "Forward");
    LangUtil::RefreshTextFont(go);
    go->transform().setLocalScale({1, 1, 1});
    // Only x and y are reset to the parent's origin; the depth that came with the template is
    // kept.
    const float z = go->transform().localPosition().z;
    go->transform().setLocalPosition({0, 0, z});
    if (func) func.call({objectValue(go), lua::Value(table)});
    func.release();  // once only
  });
}

// ---- motion ----

namespace {
// `transform`'s world position to `target`, eased, on unscaled time; it stops
// touching the transform once that is gone.
engine::TweenPtr moveTween(Transform* transform, Vector3 target, float duration, int ease) {
  // Both accessors go through the handle: once the transform is gone the getter reports zero and
  // the setter does nothing.
  Handle<Transform> t(transform);
  engine::TweenPtr tween = engine::TweenScheduler::instance().To(
      transform, [t] { return t ? t->position() : Vector3::zero(); },
      [t](Vector3 v) {
        if (Transform* live = t.get()) live->setPosition(v);
      },
      target, duration);
  tween->SetEase(ease).SetUpdate(true);
  return tween;
}
}  // namespace

void BattleManager::DoMove(Transform* transform, Vector3 target, float duration, int ease, lua::LuaRef start,
                           lua::LuaRef update, lua::LuaRef complete, lua::LuaRef table) {
  if (!transform) throw std::runtime_error("DoMove: no transform");
  Handle<Transform> t(transform);
  engine::TweenPtr tween = moveTween(transform, target, duration, ease);
  if (start) tween->OnStart([start, table] { start.call({lua::Value(table)}); });
  if (update) tween->OnUpdate([update, table] { update.call({lua::Value(table)}); });
  if (complete)
    tween->OnComplete([complete, table, t] {
      // The object is looked up when the move ends, so the script receives null in its place if it
      // was destroyed on the way. The table follows as the second argument.
      complete.call({objectValue(t ? &t->gameObject() : nullptr), lua::Value(table)});
    });
}

// The same move as DoMove without start and update callbacks; completion passes the moved object
// followed by both tables, the source first.
void BattleManager::ShootEffectMove(Transform* transform, Vector3 target, float duration, int ease,
                                    lua::LuaRef complete, lua::LuaRef source, lua::LuaRef targetTable) {
  if (!transform) throw std::runtime_error("ShootEffectMove: no transform");
  Handle<Transform> t(transform);
  engine::TweenPtr tween = moveTween(transform, target, duration, ease);
  if (complete)
    tween->OnComplete([complete, source, targetTable, t] {
      complete.call({objectValue(t ? &t->gameObject() : nullptr), lua::Value(source), lua::Value(targetTable)});
    });
}

// Shared by both DoHurtTxtMove variants; keep decides whether the object survives the animation
// and what the script receives.
void BattleManager::hurtMove(GameObject* object, lua::LuaRef complete, lua::LuaRef table, bool keep) {
  if (!object) throw std::runtime_error("DoHurtTxtMove: no object");
  auto& tweens = engine::TweenScheduler::instance();
  Handle<GameObject> go(object);
  Transform* t = &object->transform();
  Handle<Transform> th(t);

  // The number's own material, so fading it fades no other number.
  engine::Text* text = object->GetComponentInChildren<engine::Text>(true);
  std::shared_ptr<engine::Material> material;
  if (text) {
    std::shared_ptr<engine::Material> base = engine::GraphicMaterialShared(*text);
    if (!base) base = AssetUtil::DefaultMat();
    material = base ? std::make_shared<engine::Material>(*base) : nullptr;
    if (material) {
      // Takes the text's colour with alpha 0, so the number starts invisible and the first fade
      // brings it in.
      material->setColor({text->color.r, text->color.g, text->color.b, 0});
      engine::SetGraphicMaterial(*text, material);
    }
  }
  auto getColor = [material] { return material ? material->color() : engine::Color::clear(); };
  auto setColor = [material](engine::Color c) {
    if (material) material->setColor(c);
  };

  t->setLocalScale({3, 3, 3});
  tweens.To(
      object, [th] { return th ? th->localScale() : Vector3::one(); },
      [th](Vector3 v) {
        if (Transform* live = th.get()) live->setLocalScale(v);
      },
      Vector3{1, 1, 1}, 0.13f);
  if (material) {
    // Read once while alpha is still 0; both fades reuse its red, green and blue and differ only
    // in the target alpha.
    const engine::Color c = material->color();
    tweens.To(object, getColor, setColor, engine::Color{c.r, c.g, c.b, 1}, 0.13f);
    tweens.To(object, getColor, setColor, engine::Color{c.r, c.g, c.b, 0}, 0.23f)->SetDelay(0.53f);
  }
  // The rise is relative to the height at the time of the call: starting at y = 20 it ends at 90.
  const float y = t->localPosition().y;
  auto rise = tweens.To(
      object,
      [th] { return th ? th->localPosition().y : 0.0f; },
      [th](float v) {
        if (Transform* live = th.get()) {
          // The current position is read again on every step and only y is replaced, so x and z
          // changes made elsewhere during the rise survive.
          Vector3 p = live->localPosition();
          p.y = v;
          live->setLocalPosition(p);
        }
      },
      y + 70, 0.26f);
  // Timed to end with the fade-out: 0.5 + 0.26 = 0.76 seconds here and 0.53 + 0.23 = 0.76 there.
  // Change one and the number stops before it has faded or fades before it stops.
  rise->SetDelay(0.5f);
  rise->OnComplete([go, complete, table, keep] {
    // With keep the object stays and the script gets the table and the object, taking over its
    // disposal. Otherwise destruction is requested first and the script gets the table alone.
    if (keep) {
      if (complete) complete.call({lua::Value(table), objectValue(go.get())});
      return;
    }
    if (GameObject* live = go.get()) engine::Destroy(live);
    if (complete) complete.call({lua::Value(table)});
  });
}

// The unnamed arguments, both vectors, the duration, the ease and the start and update callbacks,
// have no effect; hurtMove uses its own fixed timing.
void BattleManager::DoHurtTxtMove(GameObject* object, Vector3, Vector3, float, int, lua::LuaRef, lua::LuaRef,
                                  lua::LuaRef complete, lua::LuaRef table) {
  hurtMove(object, std::move(complete), std::move(table), false);
}

// Ignores the same arguments as DoHurtTxtMove, but the number remains after the animation and is
// passed to the complete callback.
void BattleManager::DoHurtTxtMove2(GameObject* object, Vector3, Vector3, float, int, lua::LuaRef, lua::LuaRef,
                                   lua::LuaRef complete, lua::LuaRef table) {
  hurtMove(object, std::move(complete), std::move(table), true);
}

// ---- clearing ----

void BattleManager::ClearChild() {
  if (Transform* forward = ForwardParent()) {
    // Counts down so that the indexes still to be visited stay valid even if a child leaves the
    // list.
    for (int i = forward->childCount() - 1; i >= 0; --i) {
      GameObject& child = forward->GetChild(i)->gameObject();
      // These two objects live under the forward root but must outlast a clearing.
      if (child.name() != "Load" && child.name() != "SystemTips") engine::Destroy(&child);
    }
  }
  // A missing forward root is skipped, but a missing battle root throws, by which time the forward
  // children are already marked for destruction.
  Util::ClearChild(&need(BattleParent(), "BattleParent"), std::string("BattleCamera"));
}
