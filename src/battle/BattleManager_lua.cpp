// BattleManager as scripts see it: the static Instance, BattleParent and
// ForwardParent, and the operations of the battle scene. A function or
// table argument may be nil or left out.
#include <memory>
#include <optional>
#include <string>

#include "battle/BattleManager.h"
#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "lua/bind/Class.h"

namespace lua {

namespace {

// A damage number's move from scripts, whose target, scale, duration and ease may be nil.
template <class Move>
auto hurtTextMove(Move move) {
  // Both damage-number moves have the same signature, so one wrapper serves them. The member
  // pointer is captured by value because the lambda outlives this call. The optional parameters
  // give nil a meaning that a plain Vector3, float or int could not hold: a nil target becomes (0,
  // 0, 0), a nil scale (1, 1, 1), and a nil duration or ease 0.
  return [move](BattleManager& m, engine::GameObject* go, std::optional<engine::Vector3> target,
                std::optional<engine::Vector3> scale, std::optional<float> duration, std::optional<int> ease,
                LuaRef start, LuaRef update, LuaRef complete, LuaRef table) {
    (m.*move)(go, target.value_or(engine::Vector3{}), scale.value_or(engine::Vector3{1, 1, 1}), duration.value_or(0),
              ease.value_or(0), start, update, complete, table);
  };
}

}  // namespace

// Function and table arguments are passed on as they come, nil included, so a missing one is left
// for the manager's methods to deal with.
void RegisterBattleManager(State& state) {
  using BM = BattleManager;
  using engine::GameObject;
  using engine::Transform;
  using engine::Vector3;

  // Scripts can read the two names back, but luaF and luaTable are not bound as fields: they can
  // be given to New and not reached afterwards.
  Class<CharacaterLoadInfo>(state, "CharacaterLoadInfo")
      .method("New",
              [](const std::string& abName, const std::string& assetName, LuaRef luaF, LuaRef luaTable) {
                // Shared ownership matches StartLoadCharacter below, which takes the same
                // shared_ptr. abName is stored as given; nothing here lower-cases it, so the
                // script must pass it in that form.
                return std::make_shared<CharacaterLoadInfo>(CharacaterLoadInfo{abName, assetName, luaF, luaTable});
              })
      .field("abName", &CharacaterLoadInfo::abName)
      .field("assetName", &CharacaterLoadInfo::assetName);

  // Instance has a getter and a setter, while BattleParent and ForwardParent have a getter alone.
  // The two map creators each take a number or a string id: 12 and "12" both reach the manager as
  // "12".
  Class<BM>(state, "BattleManager")
      .base<engine::Component>()
      .property("Instance", [] { return BM::Instance.get(); }, [](BM* m) { BM::Instance = engine::Handle<BM>(m); })
      .property("BattleParent", [] { return BM::BattleParent(); })
      .property("ForwardParent", [] { return BM::ForwardParent(); })
      .method("GetBattleCamera", &BM::GetBattleCamera)
      .method("WorldToScreenPoint", &BM::WorldToScreenPoint)
      .method("ScreenToWorldPoint", &BM::ScreenToWorldPoint)
      .method("GetEffectLayer", &BM::GetEffectLayer)
      .method("DestroyEffect", &BM::DestroyEffect)
      .method("LoadCharacterAndCreate", [](BM& m, const std::string& name, LuaRef fn, LuaRef table) {
        m.LoadCharacterAndCreate(name, fn, table);
      })
      .method("LoadCharacter", [](BM& m, const std::string& name, LuaRef fn) { m.LoadCharacter(name, fn); })
      .method("StartLoadCharacter", [](BM& m, std::shared_ptr<CharacaterLoadInfo> info) {
        // A nil info arrives as an empty pointer and the call does nothing; without the check it
        // would be dereferenced.
        if (info) m.StartLoadCharacter(*info);
      })
      .method("CheckLoadCharacter", &BM::CheckLoadCharacter)
      .method("CreateCharacter", &BM::CreateCharacter)
      .method("DisposeCharacter", &BM::DisposeCharacter)
      .method("CreateFrontMap", [](BM& m, int id, LuaRef fn) { m.CreateFrontMap(std::to_string(id), fn); },
              [](BM& m, const std::string& id, LuaRef fn) { m.CreateFrontMap(id, fn); })
      .method("CreateCenterMap", [](BM& m, int id, LuaRef fn) { m.CreateCenterMap(std::to_string(id), fn); },
              [](BM& m, const std::string& id, LuaRef fn) { m.CreateCenterMap(id, fn); })
      .method("DisposeMap", &BM::DisposeMap)
      .method("CreateHurtTxt", [](BM& m, const std::string& content, int type, LuaRef fn, LuaRef table) {
        m.CreateHurtTxt(content, type, fn, table);
      })
      .method("CreateFightPrefab",
              [](BM& m, const std::string& asset, const std::string& bundle, LuaRef fn, LuaRef table) {
                // The asset name comes first here and the bundle second, the reverse of
                // CharacaterLoadInfo.New. Both are strings, so swapped arguments raise no type
                // error.
                m.CreateFightPrefab(asset, bundle, fn, table);
              })
      .method("DoMove",
              [](BM& m, Transform* t, Vector3 target, float duration, int ease, LuaRef start, LuaRef update,
                 LuaRef complete, LuaRef table) { m.DoMove(t, target, duration, ease, start, update, complete, table); })
      .method("ShootEffectMove",
              [](BM& m, Transform* t, Vector3 target, float duration, int ease, LuaRef complete, LuaRef source,
                 LuaRef targetTable) { m.ShootEffectMove(t, target, duration, ease, complete, source, targetTable); })
      // The motion is fixed: target, scale, duration and ease may be nil.
      .method("DoHurtTxtMove", hurtTextMove(&BM::DoHurtTxtMove))
      .method("DoHurtTxtMove2", hurtTextMove(&BM::DoHurtTxtMove2))
      .method("ClearChild", &BM::ClearChild);
}

}  // namespace lua
