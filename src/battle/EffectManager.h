// The effect manager: particle effects for the scripts. Pooled battle
// effects live in typed object pools and release themselves into them when
// they end; plain battle effects destroy themselves; user-interface
// effects sit inside panels, sorted above the panel's canvas and sized to
// the canvas. Every instance is prepared (layer, shaders, end component,
// sorting, size) before a Lua function gets the array of them. Battle
// effects are made only while the battle effect layer is active.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "core/Manager.h"
#include "lua/bind/LuaRef.h"

namespace engine {
class GameObject;
}

class EffectManager : public Manager {
 public:
  static constexpr const char* kBattlePool = "Battle";
  static constexpr float kBattleDuration = 10;
  static constexpr int kPoolInitSize = 1;
  static constexpr int kPoolMaxSize = 2000;

  // func(instances, table) (func(instances) without a table).
  void CreateEffectWithType(const std::string& poolType, std::string abName, std::string assetName, lua::LuaRef func,
                            lua::LuaRef table, int count);
  // From the pool when it exists (then true); the instances are named assetName + "-pool".
  bool CreateEffectWithTypeFromPool(const std::string& poolType, const std::string& poolName,
                                    const std::string& assetName, const lua::LuaRef& func, const lua::LuaRef& table,
                                    int count);
  void CreateEffect(std::string abName, std::string assetName, lua::LuaRef func, lua::LuaRef table, int count);
  // func(instances, table), the table passed even when empty.
  void CreateUIEffect(const std::string& name, engine::GameObject* parent, lua::LuaRef func, lua::LuaRef table,
                      int count);

  void SetParticleSystemSortLayer(engine::GameObject* object, int order);
  // Every system of the subtree restarted and advanced t seconds (fixed steps), then playing.
  void ResetSpeed(engine::GameObject* object, float t);
  // Both start-size constants of every active system of the subtree times t.
  void ResetSize(engine::GameObject* object, float t);
  void DisposeEffect(const std::string& name, engine::GameObject* object);

  // Whether the battle's effect layer exists and is switched on.
  static bool EffectLayerActive();
};
