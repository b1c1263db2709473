// No script can crash the host through its bindings: with the host started
// as the application starts it (the managers of the start-up command on
// "GameManager", the scripts in the Lua manager's own state), every function,
// getter and setter of every class table the registry made is called under
// pcall with a table of hostile argument lists, on no object, on objects of
// the right class (managers, the objects and components of a small scene,
// records the walk itself obtains) and on destroyed ones. Every failure must
// come back as a Lua error string; the process must survive and the state
// must still run scripts afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/BundleObjects.h"
#include "engine/Animator.h"
#include "engine/Audio.h"
#include "engine/Bundle.h"
#include "engine/BundleFormat.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/EventTrigger.h"
#include "engine/Lifetime.h"
#include "engine/Prefs.h"
#include "engine/ProtectedStorage.h"
#include "engine/RectTransform.h"
#include "engine/UIButton.h"
#include "engine/UIComponents.h"
#include "engine/UIControls.h"
#include "engine/UISlider.h"
#include "engine/WebRequest.h"
#include "engine/WebTransport.h"
#include "core/Facade.h"
#include "lua/LuaBehaviour.h"
#include "lua/LuaManager.h"
#include "lua/UIEventManager.h"
#include "lua/bind/LuaApi.h"
#include "lua/bind/Stack.h"
#include "lua_fixture.h"
#include "engine/MetaData.h"
#include "ui/ArabicLabel.h"
#include "support/TempFolder.h"

namespace {

// Calls that end the process or the run on purpose, or block the frame:
// never made, each with its reason.
const char* const kSkipped = R"LUA(
return {
  ["Util.Exit"] = "quits the application on purpose",
  ["Application.Quit"] = "quits the application on purpose",
  ["LuaManager.Close"] = "disposes the state the walk runs in, on purpose",
  ["Util.GetHostAddresses"] = "resolves names synchronously (blocks on DNS for unknown hosts)",
}
)LUA";

// The walk, run in the host's state. The host fills __robust with the class
// entries, the managers (protected from destruction), the scene of the
// current round and the decoys; walk(i) calls everything of class i.
const char* const kWalker = R"LUA(
local R = __robust
local unpack = unpack or table.unpack
R.calls, R.errors, R.bad, R.walked, R.pool = 0, 0, {}, {}, {}
R.skipped = R.skipped or {}

local function pack(...) return {n = select("#", ...), ...} end

local function harvest(res)
  for i = 2, res.n do
    local v = res[i]
    if type(v) == "userdata" and not R.protected[v] then
      local mt = getmetatable(v)
      if mt and R.metaClass[mt] then
        local list = R.pool[mt] or {}
        R.pool[mt] = list
        local seen = #list >= 3
        for _, x in ipairs(list) do seen = seen or rawequal(x, v) end
        if not seen then list[#list + 1] = v end
      end
    end
  end
end

local function bad(what, shape, detail)
  if #R.bad < 40 then R.bad[#R.bad + 1] = what .. shape .. ": " .. detail end
end

-- One protected call; a failure must be a Lua error string, never an
-- exception that escaped the boundary (LuaJIT reports those as "C++ exception").
local function try(what, shape, f, args)
  R.calls = R.calls + 1
  local res = pack(pcall(f, unpack(args, 1, args.n)))
  if res[1] then
    harvest(res)
    return
  end
  R.errors = R.errors + 1
  local e = res[2]
  if type(e) ~= "string" then
    bad(what, shape, "non-string error (" .. type(e) .. ")")
  elseif e == "C++ exception" or e:sub(-15) == ": C++ exception" then
    bad(what, shape, "a C++ exception crossed the script boundary")
  end
end

-- Nested far deeper than any C stack could follow by recursion.
local deep = {}
do
  local t = deep
  for _ = 1, 200000 do
    local n = {}
    t[1], t.x = n, n
    t = n
  end
end
local cycle = {}
cycle[1], cycle.x, cycle.n = cycle, cycle, cycle

local function hostile()
  return {
    {"nil", nil}, {"0", 0}, {"-1", -1}, {"1.5", 1.5}, {"intmax", 2147483647}, {"intmin", -2147483648},
    {"2^31", 2^31}, {"2^53", 2^53}, {"1e300", 1e300}, {"-1e300", -1e300}, {"inf", math.huge},
    {"-inf", -math.huge}, {"nan", 0/0}, {"''", ""}, {"'x'", "x"}, {"'123'", "123"}, {"'-5'", "-5"},
    {"long", R.long}, {"nul", "a\0b\255"}, {"true", true}, {"false", false}, {"{}", {}},
    {"array", {1, "two", {}, n = 1e9}}, {"holes", {[1] = 1, [3] = 3, [100000] = 5}},
    {"n=inf", {"x", n = math.huge}}, {"n=2^70", {"x", n = 2^70}}, {"n=-1", {"x", n = -1}}, {"n=nan", {"x", n = 0/0}},
    {"strings", {"a", "b", n = 3}},
    {"nanvec", {x = 0/0, y = 1e300, z = -math.huge, w = 0/0, r = 0/0, g = 0/0, b = 0/0, a = 0/0}},
    {"deep", deep}, {"cycle", cycle},
    {"trapindex", setmetatable({}, {__index = function() error("trap index") end})},
    {"badtostring", setmetatable({}, {__tostring = function() return {} end})},
    {"func", function() error("hostile callback") end},
    {"thread", coroutine.create(function() end)}, {"proxy", newproxy(true)},
    {"light", R.light}, {"classtable", Util},
    {"otherobject", R.decoyObject}, {"othertransform", R.decoyTransform},
    {"otherrecord", R.decoyRecord}, {"destroyed", R.destroyed},
  }
end

-- A callback that strikes back: it calls the member that called it again,
-- calls the class's removing members with the same arguments, and (while
-- armed) destroys the object it runs for and every object it is given.
local function removing(name)
  return name:find("Remove") or name:find("Clear") or name:find("Close") or name:find("Unload") or
      name:find("Dispose") or name:find("Stop") or name:find("Kill")
end
local depth = 0
local function killer(...)
  if depth >= 2 then return end
  depth = depth + 1
  R.strikes = (R.strikes or 0) + 1
  local cur = R.current
  if cur then
    pcall(cur.f, unpack(cur.args, 1, cur.args.n))
    for name, g in pairs(cur.class.methods) do
      if type(name) == "string" and removing(name) and not R.skipped[cur.class.name .. "." .. name] then
        pcall(g, unpack(cur.args, 1, cur.args.n))
      end
    end
  end
  if R.armed then
    local victims = pack(cur and cur.self, ...)
    for i = 1, victims.n do
      local v = victims[i]
      if type(v) == "userdata" and not R.protected[v] and not IsNil(v) and pcall(Object.DestroyImmediate, v) then
        R.kills = (R.kills or 0) + 1
      end
    end
  end
  depth = depth - 1
  return ...
end
R.killer = killer

local function sortedKeys(t)
  local out = {}
  for k in pairs(t) do if type(k) == "string" then out[#out + 1] = k end end
  table.sort(out)
  return out
end

-- Every argument list of the table, after `self` when one is given.
local function callAll(what, f, H, hasSelf, selfv)
  local function go(shape, ...)
    if hasSelf then try(what, shape, f, pack(selfv, ...)) else try(what, shape, f, pack(...)) end
  end
  go("()")
  for _, h in ipairs(H) do
    local v, n = h[2], h[1]
    go("(" .. n .. ")", v)
    go("(" .. n .. "," .. n .. ")", v, v)
    go("('x'," .. n .. ")", "x", v)
    go("(1," .. n .. ")", 1, v)
    go("('x','x'," .. n .. ")", "x", "x", v)
    go("(" .. n .. " x5)", v, v, v, v, v)
  end
  if hasSelf then
    go("(self)", selfv)
    go("(self,self)", selfv, selfv)
  end
end

local ODD_KEYS = {0, 0/0, true, "", "x", "__index", "__gc", "New"}

-- Reads and writes through the lookup functions, and the metamethods.
local function poke(what, target, H)
  for _, k in ipairs(ODD_KEYS) do
    try(what, "[" .. tostring(k) .. "]", function() return target[k] end, pack())
    for _, h in ipairs(H) do
      try(what, "[" .. tostring(k) .. "]=" .. h[1], function() target[k] = h[2] end, pack())
    end
  end
  try(what, " tostring", tostring, pack(target))
  try(what, " ==", function() return target == R.decoyObject, target == R.decoyRecord end, pack())
  try(what, " call", target, pack())
  try(what, " #", function() return #target end, pack())
  try(what, " ..", function() return target .. "x" end, pack())
end

function R.walk(index)
  local c = R.classes[index]
  local H = hostile()
  local selves = {}
  local function addSelves(list)
    for _, x in ipairs(list) do
      if getmetatable(x) == c.meta and not IsNil(x) then selves[#selves + 1] = x end
    end
  end
  addSelves(R.scene)
  addSelves(R.managers)
  addSelves(R.extras)
  addSelves(R.pool[c.meta] or {})
  -- A destroyed object of this class, when there is one to take.
  local destroyedSelf
  for _, list in ipairs({R.oldScene or {}, R.pool[c.meta] or {}}) do
    for _, x in ipairs(list) do
      if getmetatable(x) == c.meta and IsNil(x) then destroyedSelf = x end
    end
  end

  local names = sortedKeys(c.methods)
  -- Destruction last, so the other members meet live objects.
  local ending = {}
  for i = #names, 1, -1 do
    if names[i] == "Destroy" or names[i] == "DestroyImmediate" then ending[#ending + 1] = table.remove(names, i) end
  end
  local walked = {functions = 0, selves = #selves}
  local function each(name, isEnding)
    local full = c.name .. "." .. name
    if R.skipped[full] then return end
    local f = c.methods[name]
    walked.functions = walked.functions + 1
    callAll(full, f, H, false)
    for _, s in ipairs(selves) do
      if not (isEnding and R.protected[s]) then callAll(full, f, H, true, s) end
    end
    if destroyedSelf then callAll(full, f, H, true, destroyedSelf) end
  end
  for _, name in ipairs(names) do each(name, false) end

  for _, name in ipairs(sortedKeys(c.getters)) do
    local g = c.getters[name]
    walked.functions = walked.functions + 1
    try(c.name .. "." .. name, " get()", g, pack())
    for _, s in ipairs(selves) do try(c.name .. "." .. name, " get(self)", g, pack(s)) end
    for _, h in ipairs(H) do try(c.name .. "." .. name, " get(" .. h[1] .. ")", g, pack(h[2])) end
  end
  for _, name in ipairs(sortedKeys(c.setters)) do
    local s = c.setters[name]
    walked.functions = walked.functions + 1
    try(c.name .. "." .. name, " set()", s, pack())
    for _, h in ipairs(H) do
      try(c.name .. "." .. name, " set(" .. h[1] .. "," .. h[1] .. ")", s, pack(h[2], h[2]))
      for _, self in ipairs(selves) do try(c.name .. "." .. name, " set(self," .. h[1] .. ")", s, pack(self, h[2])) end
    end
  end
  for _, name in ipairs(sortedKeys(c.sgetters)) do
    local g = c.sgetters[name]
    walked.functions = walked.functions + 1
    try(c.name .. "." .. name, " get()", g, pack())
    for _, h in ipairs(H) do try(c.name .. "." .. name, " get(" .. h[1] .. ")", g, pack(h[2])) end
  end
  for _, name in ipairs(sortedKeys(c.ssetters)) do
    local s = c.ssetters[name]
    walked.functions = walked.functions + 1
    try(c.name .. "." .. name, " set()", s, pack())
    for _, h in ipairs(H) do try(c.name .. "." .. name, " set(" .. h[1] .. ")", s, pack(h[2])) end
  end

  poke(c.name, c.tbl, H)
  for _, s in ipairs(selves) do poke(c.name .. " instance", s, H) end
  if destroyedSelf then poke(c.name .. " destroyed", destroyedSelf, H) end

  -- Callbacks that strike back, left on the scene's objects, then the
  -- scene used as a player would use it while they are armed.
  for _, name in ipairs(names) do
    local full = c.name .. "." .. name
    local f = c.methods[name]
    -- Removing members run from inside the callbacks instead, so the
    -- callbacks are still there when the scene is used.
    if not R.skipped[full] and not removing(name) then
      local function strike(selfv, ...)
        local args = selfv ~= nil and pack(selfv, ...) or pack(...)
        R.current = {f = f, args = args, class = c, self = selfv}
        try(full, " (striking callback)", f, args)
        R.current = nil
      end
      for _, s in ipairs(selves) do
        strike(s, killer)
        strike(s, "x", killer)
        strike(s, "x", killer, killer)
        strike(s, "x", 0, killer)
        strike(s, "x", 0, 0, killer)
        for _, o in ipairs(R.scene) do
          strike(s, o, killer)
          strike(s, o, "x", killer)
          strike(s, o, 4, killer)
          strike(s, o, killer, {})
        end
      end
      strike(nil, killer)
      strike(nil, "x", killer)
      strike(nil, "x", 0, killer)
      for _, o in ipairs(R.scene) do
        strike(nil, o, killer)
        strike(nil, o, "x", killer)
      end
    end
  end
  R.armed = true
  for _, x in ipairs(R.scene) do
    local uses = {
      function() x:Click() end, function() x.value = 1 end, function() x.value = 0 end,
      function() x.isOn = not x.isOn end, function() x.text = "typed" end, function() x.normalizedPosition = {x = 1, y = 1} end,
    }
    for _, use in ipairs(uses) do
      R.current = {f = use, args = pack(), class = c, self = x}
      try(c.name, " (using the scene)", use, pack())
      R.current = nil
    end
  end
  R.armed = false

  for _, name in ipairs(ending) do each(name, true) end
  R.walked[c.name] = walked
  return walked.functions
end

local GATHER_ARGS = {pack(), pack("x"), pack("\0\1\2\3\4\5\6\7\8\9"), pack(1)}

-- Gathers records and objects before the walk: every function and getter of
-- class i once with nothing and once on each live object of its class.
function R.gather(index)
  local c = R.classes[index]
  local selves = {}
  for _, list in ipairs({R.scene, R.managers, R.extras}) do
    for _, x in ipairs(list) do if getmetatable(x) == c.meta then selves[#selves + 1] = x end end
  end
  for _, t in ipairs({c.methods, c.getters, c.sgetters}) do
    for _, name in ipairs(sortedKeys(t)) do
      local full = c.name .. "." .. name
      if not R.skipped[full] and name ~= "Destroy" and name ~= "DestroyImmediate" then
        for _, args in ipairs(GATHER_ARGS) do try(full, "(gather)", t[name], args) end
        for _, s in ipairs(selves) do try(full, "(self)", t[name], pack(s)) end
        -- Records made from other records (a reader over a stream).
        if name == "New" then
          for _, list in pairs(R.pool) do
            for _, x in ipairs(list) do try(full, "(record)", t[name], pack(x)) end
          end
        end
      end
    end
  end
end

-- The findings so far, one a line.
function R.report()
  return table.concat(R.bad, "\n")
end
)LUA";

// The fixture starts the host and passes everything the Lua walk needs through one global table,
// __robust: classes, managers, extras, the current scene and the decoys. The C++ side owns the
// objects, and the Lua side makes the calls and counts the findings.
class BindingsRobustness : public luatest::LuaFixture {
 protected:
  // The order matters: folders, then the stores and the scripted transport, and the managers last,
  // so that nothing started by StartUp can reach real files or the network.
  void SetUp() override {
    LuaFixture::SetUp();
    // The folders are made first because the working directory and the stores below are opened
    // inside them.
    std::filesystem::create_directories(root + "/pkg/StreamingAssets");
    std::filesystem::create_directories(root + "/data");
    // Scripts may name files by relative paths: those land in the test's folder.
    std::filesystem::create_directories(root + "/cwd");
    // The working directory belongs to the whole process, so it is remembered here and put back in
    // TearDown.
    previousCwd = std::filesystem::current_path();
    std::filesystem::current_path(root + "/cwd");
    engine::Application::setPlatform(engine::Platform::Desktop);
    engine::Application::setDataPath(root + "/pkg");
    engine::Application::setPersistentDataPath(root + "/data");
    engine::Application::setVersion("1.2.0");
    // Scripts will write preferences and protected values under hostile keys; with both stores in
    // the test's folder nothing outside it is changed.
    engine::ProtectedStorage::open(root + "/data/protected");
    engine::PlayerPrefs::open(root + "/data/prefs.sqlite");
    // No web request leaves the process: every one is answered here.
    web = std::make_shared<engine::ScriptedWebTransport>();
    // Set before StartUp, so that even a request made while the managers start meets the scripted
    // transport.
    engine::WebRequest::setTransportForTests(web);
    MetaData::set("update_close", 1);

    // The start-up: every manager on "GameManager", as the application has them.
    engine::GameObject* scene = engine::GameObject::Create("Scene");
    // The managers are placed on the object with this name, so it must exist before StartUp runs.
    engine::GameObject* managers = engine::GameObject::Create("GameManager");
    managers->transform().SetParent(&scene->transform(), false);
    AppFacade::Instance().StartUp();
    luaManager = AppFacade::Instance().GetManager<LuaManager>("LuaManager");
    // Everything that follows goes through this manager's Lua state, so a missing manager or state
    // ends the test here instead of crashing in host().
    ASSERT_NE(luaManager, nullptr);
    ASSERT_TRUE(luaManager->lua);
    ASSERT_TRUE(luaManager->lua->Start());
  }

  void TearDown() override {
    // The bundle and the clip are let go while the engine still runs, before the base class takes
    // it down.
    objectBundle.reset();
    clip.reset();
    LuaFixture::TearDown();
    // The scripted transport stays until the base teardown is over, so an object that is being
    // destroyed cannot send a request over real sockets.
    engine::WebRequest::setTransportForTests(nullptr);
    // The stores are closed only after the objects that might still write to them are gone.
    engine::PlayerPrefs::close();
    engine::ProtectedStorage::close();
    std::error_code ec;
    // The path is empty when SetUp ended before saving it. The error code form does not throw, and
    // the process leaves the test's folder before the folder member is destroyed.
    if (!previousCwd.empty()) std::filesystem::current_path(previousCwd, ec);
  }

  // Valid only after SetUp has checked the manager and its state; both pointers are followed
  // without a test.
  lua::State& host() { return *luaManager->lua; }
  lua_State* L() { return host().L(); }

  // __robust.<field> = the value on top of the stack (popped).
  void setField(const char* field) {
    // The table lands above the value, the insert swaps the two, and setfield takes the value off
    // again. After the last pop the stack is one lower than on entry. The global __robust must
    // already exist.
    lua_getglobal(L(), "__robust");
    lua_insert(L(), -2);
    lua_setfield(L(), -2, field);
    lua_pop(L(), 1);
  }

  // Leaves one new array on the stack, which the caller stores with setField.
  void pushObjects(const std::vector<const engine::Object*>& objects) {
    lua_createtable(L(), static_cast<int>(objects.size()), 0);
    int k = 0;
    for (const engine::Object* o : objects) {
      lua::PushObject(L(), o);
      // An object that is pushed as nil is left out and takes no index. With the second of three
      // missing, the others get 1 and 2; a hole would stop ipairs early and hide the rest from the
      // walk.
      if (lua_isnil(L(), -1)) lua_pop(L(), 1);
      else lua_rawseti(L(), -2, ++k);
    }
  }

  // The class entries of every global class table, sorted by name.
  std::vector<std::string> publishClasses() {
    // The local pointer hides the method of the same name for the rest of the function.
    lua_State* L = this->L();
    lua::ClassRegistry& reg = host().classes();
    std::vector<std::string> names;
    lua_newtable(L);  // classes
    // From here the stack holds the class array and, above it, the map from metatable to entry.
    // Inside the loop the key and the value of the current global lie on top of these two.
    lua_newtable(L);  // metatable -> entry
    // A nil key tells lua_next to start with the first global.
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX)) {
      // The key's type is checked before lua_tostring, which would turn a number key into a string
      // in place and confuse the following lua_next.
      if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
        const std::string name = lua_tostring(L, -2);
        // A global table whose name the registry does not know is an ordinary library or script
        // table and is passed over.
        if (lua::ClassInfo* c = reg.findByName(name)) {
          lua_rawgeti(L, LUA_REGISTRYINDEX, c->tableRef);
          // The name alone is not enough: the global must be the very table the registry made, not
          // another one stored under the same name.
          const bool same = lua_rawequal(L, -1, -2);
          lua_pop(L, 1);
          if (same) {
            names.push_back(name);
            lua_createtable(L, 0, 10);
            lua_pushstring(L, name.c_str());
            lua_setfield(L, -2, "name");
            // The separate tables for methods, getters and setters let the walk call each function
            // directly, without going through the lookup of the metatable.
            const std::pair<const char*, int> refs[] = {
                {"tbl", c->tableRef},           {"methods", c->methodsRef},   {"getters", c->gettersRef},
                {"setters", c->settersRef},     {"sgetters", c->staticGettersRef},
                {"ssetters", c->staticSettersRef}, {"meta", c->metatableRef}};
            for (const auto& [field, ref] : refs) {
              lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
              lua_setfield(L, -2, field);
            }
            // A second reference is pushed because the entry goes into both tables. With it on top
            // the class array is at -6, the map at -5, and the global's key and value at -4 and
            // -3.
            lua_pushvalue(L, -1);
            lua_rawseti(L, -6, static_cast<int>(names.size()));
            lua_rawgeti(L, LUA_REGISTRYINDEX, c->metatableRef);
            // rawset wants the key below the value, so the metatable is moved under the entry; the
            // map is then still at -5.
            lua_insert(L, -2);
            lua_rawset(L, -5);
          }
        }
      }
      // Only the value is popped. The key has to stay, since lua_next continues from it.
      lua_pop(L, 1);
    }
    // The fields are set in the reverse order of their creation, as the map lies on top of the
    // class array.
    setField("metaClass");
    setField("classes");
    // Both lists are sorted by name, so that names[i] in C++ is the class at index i + 1 in Lua.
    // The walk is asked for by index, and its failure messages depend on this match.
    EXPECT_TRUE(host().DoString("table.sort(__robust.classes, function(a, b) return a.name < b.name end)", "=sort"));
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every facade manager, with its object and transform: never destroyed by the walk.
  void publishManagers() {
    // The first list provides live objects for the managers' own members. The second names what
    // must not be destroyed, and for each manager it also holds the object and the transform,
    // since destroying either would take the manager along.
    std::vector<const engine::Object*> managers, guarded;
    for (const std::string& name : AppFacade::Instance().ManagerNames()) {
      auto* m = AppFacade::Instance().GetManager<engine::Component>(name);
      // A name without a component behind it is left out.
      if (!m) continue;
      managers.push_back(m);
      guarded.push_back(m);
      guarded.push_back(&m->gameObject());
      guarded.push_back(&m->transform());
    }
    // The host object is no manager, but it must outlive the walk too.
    guarded.push_back(hostObject);
    pushObjects(managers);
    setField("managers");
    pushObjects(guarded);
    setField("guarded");
    // The list becomes a set keyed by the objects themselves, so one index tells whether an object
    // is protected. The walk asks it before every destruction it makes itself and before it keeps
    // an object it was given.
    ASSERT_TRUE(host().DoString(
        "local set = {} for _, o in ipairs(__robust.guarded) do set[o] = true end __robust.protected = set", "=guard"));
  }

  // The event system's part: every event on every trigger of the scene, and
  // the frames in which stored callbacks run, with the callbacks armed.
  void fireScene() {
    // While armed, the callbacks that the walk left on the scene destroy the object they run for
    // and every unprotected object they are given.
    ASSERT_TRUE(host().DoString("__robust.armed = true", "=arm"));
    // Handles are used because a callback may destroy any of these triggers. They are all gathered
    // first, so that no hierarchy is being searched while its objects disappear.
    std::vector<engine::Handle<engine::EventTrigger>> triggers;
    if (sceneRoot)
      for (engine::EventTrigger* t : sceneRoot->GetComponentsInChildren<engine::EventTrigger>(true)) triggers.emplace_back(t);
    // The handle is tested again before each event: once a callback has destroyed the trigger, the
    // handle turns false and the remaining events are skipped. The event types run from 0 up to
    // and including Cancel.
    for (auto& t : triggers)
      for (int type = 0; type <= static_cast<int>(engine::EventTriggerType::Cancel) && t; ++type)
        t->Fire(static_cast<engine::EventTriggerType>(type), std::make_shared<engine::PointerEventData>());
    // Callbacks that were stored for a later frame run here, still armed.
    step(2);
    // Disarmed again, so that the next round's calls do not destroy the scene before it is used.
    ASSERT_TRUE(host().DoString("__robust.armed = false", "=disarm"));
  }

  // Things scripts get from loads and events: a bundle with a text and a
  // font asset, an audio clip, pointer event data. They live for the whole walk.
  void publishExtras() {
    const std::string text = "robust text";
    // The span only looks at the string's bytes, so the string must live until the bundle has been
    // written.
    auto bytes = [](const std::string& t) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.data()), t.size()); };
    // Both assets hold the same plain text; the font entry differs from the other in its name and
    // its type.
    std::vector<uint8_t> file = engine::writeBundle(
        "robust", {{"note", engine::BundleAssetType::Text, bytes(text)}, {"face", engine::BundleAssetType::Font, bytes(text)}});
    std::string error;
    auto bundle = engine::AssetBundle::LoadFromMemoryImmediate(std::move(file), &error);
    ASSERT_TRUE(bundle) << error;
    // Kept in a member because objects loaded from a bundle go when the bundle does, and these are
    // needed until the last class is walked.
    objectBundle = assets::ObjectBundle::Create(bundle);
    clip = engine::AudioClip::Create("robust", 1.5f);
    std::vector<const engine::Object*> objects = {objectBundle->LoadAsset("note", assets::AssetType::Text),
                                                  objectBundle->LoadAsset("face", assets::AssetType::Font), clip.get()};
    pushObjects(objects);
    // An absolute index is taken because each record is pushed above the list, which would shift a
    // relative one.
    const int list = lua_gettop(L());
    const lua::Boxed records[] = {lua::Boxed::of(objectBundle), lua::Boxed::of(std::make_shared<engine::PointerEventData>()),
                                  lua::Boxed::of(std::make_shared<engine::BaseEventData>())};
    // Records are shared values and not engine objects, so they are boxed and appended after the
    // objects. The list has no holes, which makes its length plus one the next free index.
    for (const auto& r : records) {
      lua::PushBoxed(L(), r);
      if (lua_isnil(L(), -1)) lua_pop(L(), 1);
      else lua_rawseti(L(), list, static_cast<int>(lua_objlen(L(), list)) + 1);
    }
    setField("extras");
  }

  // A fresh small scene of every engine class scripts reach, and fresh decoys.
  void rebuildScene() {
    // The handles turn false if the walk has already destroyed these objects, and then there is
    // nothing left to destroy.
    if (sceneRoot) engine::Destroy(sceneRoot.get());
    if (decoy) engine::Destroy(decoy.get());
    // Destruction takes effect at the end of the frame. Without this step the objects saved as
    // oldScene would still be alive and could not serve as destroyed ones.
    step(1);
    // The last round's objects, destroyed now: selves of the destroyed kind.
    ASSERT_TRUE(host().DoString("__robust.oldScene = __robust.scene", "=old"));
    using engine::TransformKind;
    engine::GameObject* rootObject = engine::GameObject::Create("RobustScene", TransformKind::Rect);
    sceneRoot = engine::Handle<engine::GameObject>(rootObject);
    // The walk takes its live objects from this list, so each object is entered together with its
    // transform and its component; these are three different classes for the scripts.
    std::vector<const engine::Object*> objects = {rootObject, &rootObject->transform()};
    // Enters the new object and its transform, and returns the object so that the caller can add a
    // component and enter that as well.
    auto child = [&](const char* name) {
      engine::GameObject* g = engine::GameObject::Create(name, TransformKind::Rect);
      g->transform().SetParent(&rootObject->transform(), false);
      objects.push_back(g);
      objects.push_back(&g->transform());
      return g;
    };
    // A component class that is missing from this list, the managers and the extras is called on a
    // live instance only if the walk happened to obtain one. A newly bound component should
    // therefore get a line here.
    objects.push_back(child("Canvas")->AddComponent<engine::Canvas>());
    objects.push_back(child("Scaler")->AddComponent<engine::CanvasScaler>());
    objects.push_back(child("Text")->AddComponent<engine::Text>());
    objects.push_back(child("Image")->AddComponent<engine::Image>());
    objects.push_back(child("Button")->AddComponent<engine::UIButton>());
    objects.push_back(child("Toggle")->AddComponent<engine::Toggle>());
    objects.push_back(child("Slider")->AddComponent<engine::Slider>());
    objects.push_back(child("Scroll")->AddComponent<engine::ScrollRect>());
    objects.push_back(child("Dropdown")->AddComponent<engine::Dropdown>());
    objects.push_back(child("Input")->AddComponent<engine::InputField>());
    objects.push_back(child("Trigger")->AddComponent<engine::EventTrigger>());
    objects.push_back(child("Camera")->AddComponent<engine::Camera>());
    objects.push_back(child("Audio")->AddComponent<engine::AudioSource>());
    objects.push_back(child("Relay")->AddComponent<EventTriggerBehaviour>());
    objects.push_back(child("RobustPanel")->AddComponent<LuaBehaviour>());
    objects.push_back(child("Animator")->AddComponent<engine::Animator>());
    objects.push_back(child("Arabic")->AddComponent<ArabicLabel>());
    // Created without the rect kind, so that the plain Transform class has a live instance of its
    // own.
    engine::GameObject* plain = engine::GameObject::Create("Plain");
    plain->transform().SetParent(&rootObject->transform(), false);
    engine::GameObject* leaf = engine::GameObject::Create("Leaf");
    leaf->transform().SetParent(&plain->transform(), false);
    objects.push_back(plain);
    objects.push_back(&plain->transform());
    // The leaf is not in this list; scripts meet its transform only as the decoy.
    pushObjects(objects);
    setField("scene");

    // The decoy stands outside the scene's root, so destroying the root does not take it along and
    // it needs its own handle. It serves as a live object handed in where another one is expected.
    engine::GameObject* d = engine::GameObject::Create("Decoy");
    decoy = engine::Handle<engine::GameObject>(d);
    lua::PushObject(L(), d);
    setField("decoyObject");
    // A transform deep in the scene: parenting the scene under it makes a cycle.
    lua::PushObject(L(), &leaf->transform());
    setField("decoyTransform");
    // This is a real boxed record, but of a type that most members do not expect, so it tests the
    // type check on records.
    lua::PushBoxed(L(), lua::Boxed::of(std::make_shared<LuaValueInfo>()));
    setField("decoyRecord");
    engine::GameObject* gone = engine::GameObject::Create("Gone");
    // Pushed while it is alive and destroyed afterwards, so that Lua keeps a reference to a dead
    // object. In the reverse order there would be no live object to push.
    lua::PushObject(L(), gone);
    setField("destroyed");
    engine::DestroyImmediate(gone);
  }

  std::string loggedErrors() const {
    std::string out;
    // Only errors are gathered, each cut to 2000 characters, since one of the hostile arguments is
    // a string of 256 KiB that a message may repeat in full.
    for (const auto& l : log.lines())
      if (l.level == engine::LogLevel::Error) out += l.text.substr(0, 2000) + "\n";
    return out;
  }

  // The folder is declared before root, whose initial value is read from it; members are
  // initialised in the order of their declaration.
  testsupport::TempFolder folder{"velmor-robust"};
  const std::string root = folder.str();
  std::filesystem::path previousCwd;
  std::shared_ptr<engine::ScriptedWebTransport> web;
  std::shared_ptr<assets::ObjectBundle> objectBundle;
  std::shared_ptr<engine::AudioClip> clip;
  LuaManager* luaManager = nullptr;
  // The walk may destroy these two objects at any time, so they are held by handles that can be
  // tested and not by plain pointers.
  engine::Handle<engine::GameObject> sceneRoot;
  engine::Handle<engine::GameObject> decoy;
};

// A missing or non-text result becomes a visible marker. The checks below compare with an empty
// string, and a script that failed must not look like one that found nothing.
std::string text(const std::optional<lua::Values>& results) {
  if (!results || results->empty()) return "<no result>";
  return (*results)[0].text().value_or("<not text>");
}

// The test publishes the classes and objects, gathers records with harmless calls, and then takes
// one class at a time through a fresh scene, the hostile walk and the scene's events. A crash ends
// the process, so reaching the last lines is itself part of the result.
TEST_F(BindingsRobustness, EveryBoundCallSurvivesHostileArguments) {
  ASSERT_TRUE(host().DoString("__robust = {}", "=init"));
  // The address 0x10 belongs to no object. It is passed around but never followed here; a binding
  // that took it for an object would crash at once.
  lua_pushlightuserdata(L(), reinterpret_cast<void*>(0x10));
  setField("light");
  // 262144 characters, more than a small fixed buffer would hold.
  lua_pushstring(L(), std::string(256 * 1024, 'A').c_str());
  setField("long");
  // The list is a chunk that returns a table. Wrapped in a function that is called at once, its
  // return gives the value to assign.
  ASSERT_TRUE(host().DoString(std::string("__robust.skipped = (function() ") + kSkipped + " end)()", "=skip"));
  // Every skipped call names a bound function: the list does not go stale.
  auto stale = host().DoString(
      "local out = {} for full in pairs(__robust.skipped) do local c, n = full:match('^(%w+)%.(%w+)$') "
      "if not (c and type(rawget(_G, c)) == 'table' and rawget(_G[c], n)) then out[#out + 1] = full end end "
      "return table.concat(out, ' ')", "=stale");
  ASSERT_TRUE(stale);
  // Each entry is split at its dot, and the function is looked up in the class table of that name.
  // Names that are not found are joined into the result, so a renamed function shows up here by
  // name.
  EXPECT_EQ(text(stale), "");
  // This chunk calls no binding yet. It sets the counters to zero and defines gather, walk and
  // report. A protected call counts as a finding when its error is not a string or is the text
  // LuaJIT gives for a C++ exception; an ordinary error string is the wanted outcome.
  ASSERT_TRUE(host().DoString(kWalker, "=walker"));
  // The Lua class list and this one are used side by side through the indices of the loops below.
  const std::vector<std::string> classes = publishClasses();
  publishManagers();
  publishExtras();
  // The walk reaches the managers and the engine's classes, not an empty registry.
  for (const char* name : {"GameObject", "Transform", "Util", "LuaHelper", "LuaManager", "NetworkManager",
                           "ResourceManager", "PanelManager", "SoundManager", "TweenManager", "AppConst"})
    EXPECT_NE(std::find(classes.begin(), classes.end(), name), classes.end()) << name;

  // Gathering calls members on live objects too, so it needs a scene before the first class is
  // walked.
  rebuildScene();
  // Two passes are needed because some records are made from others. A class early in the alphabet
  // may take a record that a later class gives out, and it finds that record in the pool only the
  // second time. The pool keeps at most three of each class.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < classes.size(); ++i)
      ASSERT_TRUE(host().DoString("__robust.gather(" + std::to_string(i + 1) + ")", "=gather")) << loggedErrors();
  step(2);
  // Cleared so that a failure in the first walk does not list errors from the gathering.
  log.clear();
  for (size_t i = 0; i < classes.size(); ++i) {
    // The walk destroys objects of its scene on purpose, so each class gets a new one, and the old
    // objects become its destroyed instances.
    rebuildScene();
    // There are 43 hostile values in 6 shapes and one empty call, so a function gets 259 calls
    // without an object and 261 on each instance. With two live instances and no destroyed one
    // that makes 259 + 2 * 261 = 781 calls.
    auto walked = host().DoString("return __robust.walk(" + std::to_string(i + 1) + ")", "=walk");
    // Errors of the bound calls are caught inside the walk. A failed chunk therefore means that
    // the walk's own code broke or that an error got past its pcall, and the class name tells
    // where.
    ASSERT_TRUE(walked) << "the walk of " << classes[i] << " failed outside its pcalls:\n" << loggedErrors();
    // The walk has already used the scene through script calls. This adds the way through the
    // event system, where C++ calls the stored callbacks with no script around them.
    fireScene();
    // Callbacks the walk left behind run, and fail, in the frames after it.
    step(2);
    // The errors of this class are expected and have been dealt with, so a later failure message
    // shows only those of its own class.
    log.clear();
  }
  // Gives delayed work of the last classes a few more frames to run before the findings are read.
  step(5);

  // The report has one finding a line, 40 at most, and is empty when there was none.
  EXPECT_EQ(text(host().DoString("return __robust.report()", "=report")), "");
  // The counts are printed only on request. They show how many calls and errors there were, how
  // often the callbacks struck, and for each class its functions and live instances.
  if (std::getenv("VELMOR_ROBUST_STATS"))
    std::printf("%s\n", text(host().DoString("local t = {('calls %d errors %d strikes %d kills %d'):format(__robust.calls, __robust.errors, "
                                              "__robust.strikes or 0, __robust.kills or 0)} "
                                              "for k, w in pairs(__robust.walked) do t[#t+1] = ('%s f=%d s=%d'):format(k, w.functions, w.selves) end "
                                              "table.sort(t) return table.concat(t, '\\n')", "=stats")).c_str());
  // Managers were live objects for their own instance members.
  for (const char* name : {"LuaManager", "NetworkManager", "ResourceManager", "PanelManager", "SoundManager",
                           "TweenManager", "UIEventManager", "ObjectPoolManager", "GameObject", "Transform", "Text"}) {
    // A class that was not walked gives -1. Zero counts as true in Lua, so a class without live
    // instances gives 0 and not -1; both fail the check below.
    auto selves = host().DoString(std::string("local w = __robust.walked['") + name + "'] return w and w.selves or -1",
                                  "=selves");
    ASSERT_TRUE(selves);
    // Without a live instance the members would have been called only on wrong or destroyed
    // objects, and the walk would have passed without reaching their real work.
    EXPECT_GT((*selves)[0].number().value_or(-1), 0) << name << " had no live instance";
  }
  // The state still runs scripts, bindings included.
  auto after = host().DoString("return Util.md5('abc'), 1 + 1", "=after");
  ASSERT_TRUE(after);
  // This is the well-known MD5 digest of "abc"; text() looks only at the first of the two results.
  EXPECT_EQ(text(after), "900150983cd24fb0d6963f7d28e17f72");
  // The calls that quit on purpose were skipped, so a set flag would mean that some other binding
  // can end the application.
  EXPECT_FALSE(engine::Application::isQuitting());
}

}  // namespace
