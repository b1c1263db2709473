// The ports implemented by wiring the layers together.
#include "startup/InstallHost.h"

#include <vector>

#include "battle/BattleManager.h"
#include "battle/EffectComponents.h"
#include "core/Ports.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "framework/ErrorLog.h"
#include "lua/LuaBehaviour.h"
#include "startup/Commands.h"
#include "startup/ScriptBindings.h"

namespace {

// Small adapters implement the core port interfaces by forwarding to the start-up, Lua, battle and
// error-log code, so callers of a port need only its interface. InstallHost hands one instance of
// each to its port, and has to run before anything relies on those ports. The adapters hold no
// data of their own.
class HostStartUp final : public IStartUp {
 public:
  void StartUp(IMessage& message) override { StartUpCommand().Execute(message); }
};

class HostScriptBindings final : public IScriptBindings {
 public:
  // The lua:: qualifier matters: a bare RegisterAll would name this method itself, not the free
  // function.
  void RegisterAll(lua::State& state) override { lua::RegisterAll(state); }
};

class HostPanelBehaviours final : public IPanelBehaviours {
 public:
  void Attach(engine::GameObject& panel, const std::string& abName) override {
    // The name is assigned after AddComponent returns, so code run during that call does not see
    // it yet.
    if (auto* behaviour = panel.AddComponent<LuaBehaviour>()) behaviour->abName = abName;
  }
  // Handles first: a script's Destroy may destroy other panels of the walk.
  void DestroyAll(engine::Transform& root) override {
    // A handle tests false once its behaviour is gone, which lets the second loop skip it where a
    // raw pointer would dangle.
    std::vector<engine::Handle<LuaBehaviour>> behaviours;
    // The true argument includes behaviours on inactive objects, so hidden panels are destroyed
    // too.
    for (LuaBehaviour* behaviour : root.gameObject().GetComponentsInChildren<LuaBehaviour>(true))
      behaviours.emplace_back(behaviour);
    for (auto& behaviour : behaviours)
      if (behaviour) behaviour->Destroy();
  }
};

class HostBattleLayers final : public IBattleLayers {
 public:
  engine::Transform* ForwardParent() override { return BattleManager::ForwardParent(); }
};

class HostEffectObjects final : public IEffectObjects {
 public:
  bool HasAutoDestruction(const engine::GameObject& object) override {
    return object.GetComponent<ParticleAutoDestruction>() != nullptr;
  }
};

class HostErrorLog final : public IErrorLog {
 public:
  void Log(const std::vector<std::string>& objs) override { ErrorLog::Log(objs); }
};

}  // namespace

void InstallHost() {
  // The ports receive plain addresses, so the adapters are static to outlive this call. Calling
  // again installs the same objects.
  static HostStartUp startUp;
  static HostScriptBindings bindings;
  static HostPanelBehaviours behaviours;
  static HostBattleLayers layers;
  static HostEffectObjects effects;
  static HostErrorLog errorLog;
  Port<IStartUp>::install(&startUp);
  Port<IScriptBindings>::install(&bindings);
  Port<IPanelBehaviours>::install(&behaviours);
  Port<IBattleLayers>::install(&layers);
  Port<IEffectObjects>::install(&effects);
  Port<IErrorLog>::install(&errorLog);
}
