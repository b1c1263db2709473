// Scene objects as scripts hold them: handles, one proxy per object, nil once
// destroyed (IsNil, the host hands out nil), and a clear error instead of a
// dangling pointer when a script uses a destroyed object.
#include "engine/Lifetime.h"
#include "lua_fixture.h"

namespace {

using luatest::LuaFixture;

class Marker final : public engine::Component {
 public:
  std::string typeName() const override { return "Marker"; }
};

class Handles : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    lua::RegisterEngineClasses(*state);
    lua::Class<Marker>(*state, "Marker").base<engine::Component>();
    target = engine::GameObject::Create("target");
    marker = target->AddComponent<Marker>();
  }

  void setGlobal(const char* name, const engine::Object* object) {
    lua::PushObject(state->L(), object);
    lua_setglobal(state->L(), name);
  }

  engine::GameObject* target = nullptr;
  Marker* marker = nullptr;
};

TEST_F(Handles, OneProxyPerObjectOfItsMostDerivedClass) {
  setGlobal("a", target);
  setGlobal("b", target);
  setGlobal("m", static_cast<engine::Component*>(marker));
  run(R"(
    assert(rawequal(a, b))
    assert(a == b)
    assert(tostring(m):find('^Marker: '))      -- pushed as a Component, seen as a Marker
    assert(m.gameObject == a)
    assert(not IsNil(a) and IsNil(nil))
  )");
}

TEST_F(Handles, ADestroyedObjectIsNilToScripts) {
  setGlobal("obj", target);
  setGlobal("comp", marker);
  const engine::Handle<engine::GameObject> held(target);
  run("other = GameObject.New('other'); Object.Destroy(other)");
  engine::Destroy(target);
  run("assert(not IsNil(obj) and obj.name == 'target')");  // destruction waits for the end of the frame
  step();
  run(R"(
    assert(IsNil(obj))
    assert(IsNil(comp))                  -- its components went with it
    assert(IsNil(other))
    assert(obj == other)                 -- both stand for nil
    assert(tostring(obj) == 'null')
    assert(GameObject.Find('target') == nil)
  )");
  // The host hands out nil for it from now on.
  lua::Push(state->L(), held);
  lua_setglobal(state->L(), "again");
  run("assert(again == nil)");
}

TEST_F(Handles, UsingADestroyedObjectIsAClearError) {
  setGlobal("obj", target);
  engine::DestroyImmediate(target);
  step();  // memory released: a pointer would dangle now
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"obj:SetActive(false)", "GameObject.SetActive: attempt to use a destroyed object (GameObject)"},
      {"local n = obj.name", "GameObject.name: attempt to use a destroyed object (GameObject)"},
      {"obj.name = 'x'", "GameObject.name: attempt to use a destroyed object (GameObject)"},
      {"local t = obj.transform", "attempt to use a destroyed object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string error = failure(c.code);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // As an argument a destroyed object reads as nil.
  run("local t = GameObject.New('t').transform; t:SetParent(obj); assert(t.parent == nil)");
}

TEST_F(Handles, ANewObjectInAReusedSlotIsNotTheOldOne) {
  setGlobal("old", target);
  const uint32_t slot = target->objectId().index;
  engine::DestroyImmediate(target);
  step();
  // Freed slots are handed out again: make objects until one takes it (bounded).
  engine::GameObject* fresh = nullptr;
  for (int i = 0; i < 256 && !fresh; ++i) {
    auto* g = engine::GameObject::Create("fresh");
    if (g->objectId().index == slot) fresh = g;
  }
  ASSERT_NE(fresh, nullptr);
  setGlobal("fresh", fresh);
  run("assert(IsNil(old) and not IsNil(fresh)); assert(old ~= fresh); assert(fresh.name == 'fresh')");
}

}  // namespace

TEST_F(Handles, GetComponentFindsTheNamedClassOrOneDerivedFromIt) {
  setGlobal("obj", target);
  setGlobal("comp", marker);
  run(R"(
    assert(obj:GetComponent('Marker') == comp)
    assert(comp:GetComponent('Marker') == comp)       -- from a component: its object's
    assert(obj:GetComponent('Component') == obj.transform)  -- a base class: the first derived one
    assert(obj:GetComponent('Transform') == obj.transform)
    assert(obj:GetComponent('NoSuchClass') == nil)
    assert(not pcall(function() return GameObject.GetComponent(42, 'Marker') end))
  )");
  engine::DestroyImmediate(marker);
  run("assert(obj:GetComponent('Marker') == nil)");
}
