// The battle scene manager: what the battle scripts build the battle scene
// with. It finds the two roots (the battle root that carries the battle
// camera, the forward root that carries the overlay canvas), converts
// between the two cameras, loads and caches character templates through a
// one-at-a-time queue with a 3-second watchdog, makes maps, fight overlays
// and floating damage numbers, and runs the fixed motion of damage numbers
// and the movement tweens of units and projectiles. It holds no battle
// rules: every call comes from the scripts and every result goes back to
// them through a Lua function.
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Transform.h"
#include "core/Manager.h"
#include "lua/bind/LuaRef.h"

namespace engine {
class Camera;
class CanvasScaler;
class GameObject;
class RectTransform;
}  // namespace engine

// One queued character load.
struct CharacaterLoadInfo {
  std::string abName;     // the lower-cased asset name
  std::string assetName;  // as the script gave it
  lua::LuaRef luaF;
  lua::LuaRef luaTable;
};

class BattleManager : public Manager {
 public:
  static inline engine::Handle<BattleManager> Instance;

  // Scene contract.
  static constexpr const char* kForwardRootTag = "ForwardRoot";
  static constexpr const char* kBattleRootTag = "BattleCamera";
  static constexpr float kScreenDepth = 12.5f;
  static constexpr float kLoadWatchdogSeconds = 3;

  // The roots, found by tag on first use and cached (looked up again while
  // missing, or once the cached one was destroyed); null while absent.
  static engine::Transform* ForwardParent();
  static engine::Transform* BattleParent();
  // The first camera in the battle root's subtree, cached.
  engine::Camera* GetBattleCamera();

  // The element's world position through the forward camera, in screen pixels.
  engine::Vector3 WorldToScreenPoint(engine::RectTransform* rect);
  // A screen point (x, y) at depth 12.5 through the battle camera; z is ignored.
  engine::Vector3 ScreenToWorldPoint(engine::Vector3 screen);

  // "effectLayer" on layer "Battle" under the battle root, made on first use.
  engine::Transform* GetEffectLayer();
  void DestroyEffect();

  // The queue: func(template, table) once its turn's load answers.
  void LoadCharacterAndCreate(const std::string& name, lua::LuaRef func, lua::LuaRef table);
  void StartLoadCharacter(const CharacaterLoadInfo& info);
  void CheckLoadCharacter();
  // Into the cache (the first template stored for a name stays); func().
  void LoadCharacter(const std::string& name, lua::LuaRef func);
  // A copy of the cached template under the battle root; std::out_of_range
  // for a name never loaded, null for a name whose template was null.
  engine::GameObject* CreateCharacter(const std::string& name);
  void DisposeCharacter(const std::string& name, engine::GameObject* object);

  void CreateFrontMap(const std::string& mapId, lua::LuaRef func);
  void CreateCenterMap(const std::string& mapId, lua::LuaRef func);
  void DisposeMap(const std::string& name, engine::GameObject* object);

  // Damage number of a kind (0 common, 1 aimed, 2 crit, 3 heal, 4 buff).
  void CreateHurtTxt(const std::string& content, int type, lua::LuaRef func, lua::LuaRef table);
  static std::string HurtTemplate(int type);
  void CreateFightPrefab(const std::string& assetName, const std::string& abName, lua::LuaRef func, lua::LuaRef table);

  // World-position tweens on unscaled time.
  void DoMove(engine::Transform* transform, engine::Vector3 target, float duration, int ease, lua::LuaRef start,
              lua::LuaRef update, lua::LuaRef complete, lua::LuaRef table);
  void ShootEffectMove(engine::Transform* transform, engine::Vector3 target, float duration, int ease,
                       lua::LuaRef complete, lua::LuaRef source, lua::LuaRef targetTable);
  // The fixed damage-number motion on game time; target, scale, duration,
  // ease, start and update are accepted and not used. DoHurtTxtMove then
  // destroys the object and calls complete(table); DoHurtTxtMove2 keeps it
  // and calls complete(table, object).
  void DoHurtTxtMove(engine::GameObject* object, engine::Vector3 target, engine::Vector3 targetScale, float duration,
                     int ease, lua::LuaRef start, lua::LuaRef update, lua::LuaRef complete, lua::LuaRef table);
  void DoHurtTxtMove2(engine::GameObject* object, engine::Vector3 target, engine::Vector3 targetScale, float duration,
                      int ease, lua::LuaRef start, lua::LuaRef update, lua::LuaRef complete, lua::LuaRef table);

  // Both roots emptied but "Load" and "SystemTips" (forward) and "BattleCamera" (battle).
  void ClearChild();

  // State the scripts and tests read.
  std::deque<CharacaterLoadInfo> loadList;
  double startLoadTime = 0;  // game time the running queued load started
  float screenW = 0, screenH = 0;
  engine::Handle<engine::CanvasScaler> scaler;
  std::map<std::string, engine::Handle<engine::GameObject>> characterCache;
  // A queued load is in flight (its answer, or the watchdog, moves the queue on).
  bool queueBusy() const { return inFlight_ != 0; }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void startLoad(const CharacaterLoadInfo& info, uint64_t token);
  void createMap(const std::string& assetName, engine::Transform* parent, lua::LuaRef func);
  void hurtMove(engine::GameObject* object, lua::LuaRef complete, lua::LuaRef table, bool keep);

  engine::Handle<engine::Camera> battle_camera;
  engine::Handle<engine::Transform> effectLayer;
  uint64_t inFlight_ = 0;  // token of the queued load in flight; 0: none
  uint64_t nextToken_ = 0;
};
