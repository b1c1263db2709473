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

// Reaches every member the instance side of class `c` has (its methods,
// fields and properties, inherited ones too), and a name it has not, through
// the destroyed object `obj`: each must fail naming the class, the member
// and the destruction. The failures, one a line.
const char* const kTouchDestroyed = R"LUA(
return function(c, obj)
  local bad = {}
  local function expect(name, what, f)
    local ok, err = pcall(f)
    local want = c.name .. "." .. name .. ": attempt to use a destroyed object (" .. c.name .. ")"
    if ok or type(err) ~= "string" or not err:find(want, 1, true) then
      bad[#bad + 1] = c.name .. " " .. what .. ": " .. (ok and "no error" or tostring(err))
    end
  end
  if not IsNil(obj) then bad[#bad + 1] = c.name .. ": IsNil is false" end
  for name in pairs(c.methods) do expect(name, ":" .. name .. "()", function() return obj[name](obj) end) end
  for name in pairs(c.getters) do expect(name, "." .. name, function() return obj[name] end) end
  for name in pairs(c.setters) do expect(name, "." .. name .. " = 0", function() obj[name] = 0 end) end
  expect("noSuchMember", ".noSuchMember", function() return obj.noSuchMember end)
  expect("noSuchMember", ".noSuchMember = 0", function() obj.noSuchMember = 0 end)
  return table.concat(bad, "\n")
end
)LUA";

// Pushes {name, meta, methods, getters, setters} of a class: its instance side.
void pushClass(lua_State* L, const lua::ClassInfo& c) {
  lua_createtable(L, 0, 5);
  lua_pushstring(L, c.name.c_str());
  lua_setfield(L, -2, "name");
  const std::pair<const char*, int> refs[] = {
      {"meta", c.metatableRef}, {"methods", c.methodsRef}, {"getters", c.gettersRef}, {"setters", c.settersRef}};
  for (const auto& [field, ref] : refs) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_setfield(L, -2, field);
  }
}

TEST_F(Handles, EveryMemberOfADestroyedObjectSaysSoWithItsOwnClass) {
  // Objects the engine destroyed, each seen as its most derived class: the
  // component's members come from Component and Object, and the error names
  // the class the script holds.
  engine::GameObject* other = engine::GameObject::Create("other");
  const std::pair<const engine::Object*, const char*> held[] = {
      {target, "GameObject"}, {&target->transform(), "Transform"}, {marker, "Marker"}, {other, "GameObject"}};
  ASSERT_TRUE(state->DoString(std::string("touch = (function() ") + kTouchDestroyed + " end)()", "=touch"));
  lua_State* L = state->L();
  lua_newtable(L);
  for (size_t i = 0; i < std::size(held); ++i) {
    lua::PushObject(L, held[i].first);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  lua_setglobal(L, "held");
  engine::DestroyImmediate(target);
  engine::Destroy(other);
  step();
  for (size_t i = 0; i < std::size(held); ++i) {
    SCOPED_TRACE(held[i].second);
    const lua::ClassInfo* cls = state->classes().findByName(held[i].second);
    ASSERT_NE(cls, nullptr);
    pushClass(L, *cls);
    lua_setglobal(L, "cls");
    auto bad = state->DoString("return touch(cls, held[" + std::to_string(i + 1) + "])", "=walk");
    ASSERT_TRUE(bad && bad->size() == 1);
    EXPECT_EQ((*bad)[0].text(), "");
  }
  // Through the class table a destroyed object is an argument like any, read as nil.
  run("Object.Destroy(held[1]); assert(GameObject.GetComponent(held[1], 'Marker') == nil)");
}

class EveryClass : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    lua::RegisterAll(*state);
  }
};

TEST_F(EveryClass, ADestroyedObjectOfAnyRegisteredClassSaysSoOnEveryMember) {
  // Every class of scene objects the host registers, walked from the registry.
  lua_State* L = state->L();
  ASSERT_TRUE(state->DoString(std::string("touch = (function() ") + kTouchDestroyed + " end)()", "=touch"));
  std::vector<engine::GameObject*> gone;
  lua_newtable(L);
  int count = 0;
  for (const lua::ClassInfo* c : state->classes().all()) {
    if (!c->sceneObject) continue;
    pushClass(L, *c);
    gone.push_back(engine::GameObject::Create("gone"));
    lua::PushObject(L, gone.back());
    lua_setfield(L, -2, "obj");
    lua_rawseti(L, -2, ++count);
  }
  lua_setglobal(L, "classes");
  for (engine::GameObject* g : gone) engine::DestroyImmediate(g);
  step();
  // Each becomes a destroyed object as scripts hold one of its class: a
  // proxy with the class's metatable whose object is gone.
  auto bad = state->DoString(R"(
    local bad, seen = {}, {}
    for _, c in ipairs(classes) do
      debug.setmetatable(c.obj, c.meta)
      local found = touch(c, c.obj)
      if found ~= "" then bad[#bad + 1] = found end
      seen[c.name] = true
    end
    -- The walk met the engine's classes, the host's components and its managers.
    for _, name in ipairs({"Object", "GameObject", "Transform", "RectTransform", "Text", "UIButton", "LuaBehaviour",
                           "LuaManager", "NetworkManager", "ResourceManager", "PanelManager", "SoundManager"}) do
      if not seen[name] then bad[#bad + 1] = "not walked: " .. name end
    end
    return table.concat(bad, "\n")
  )", "=walk");
  ASSERT_TRUE(bad && bad->size() == 1);
  EXPECT_EQ((*bad)[0].text(), "");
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
