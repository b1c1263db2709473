// The bootstrap script text.
#include "lua/bind/Bootstrap.h"

namespace lua {

namespace {

const char* const kScript = R"LUA(-- velmor_bootstrap: run by the host once when the Lua state starts.
local setmetatable, type, ipairs, tostring, sqrt = setmetatable, type, ipairs, tostring, math.sqrt

-- Event: listeners called in the order they were added. A listener added
-- during a call is first called next time; one removed during a call is not
-- called again, not even later in the same call.
Event = {}
Event.__index = Event

function Event.New(name)
  return setmetatable({ name = name, list = {} }, Event)
end

function Event:Add(func, obj)
  assert(type(func) == "function", "Event:Add needs a function")
  local list = {}
  for i, l in ipairs(self.list) do list[i] = l end
  list[#list + 1] = { func = func, obj = obj }
  self.list = list
end

function Event:Remove(func, obj)
  local list = {}
  local removed = false
  for _, l in ipairs(self.list) do
    if not removed and l.func == func and l.obj == obj then
      removed = true
      l.dead = true
    else
      list[#list + 1] = l
    end
  end
  self.list = list
  return removed
end

function Event:Clear()
  for _, l in ipairs(self.list) do l.dead = true end
  self.list = {}
end

function Event:Count() return #self.list end

function Event:Call(...)
  local list = self.list
  for i = 1, #list do
    local l = list[i]
    if not l.dead then
      if l.obj ~= nil then l.func(l.obj, ...) else l.func(...) end
    end
  end
end

UpdateBeat = Event.New("Update")
LateUpdateBeat = Event.New("LateUpdate")
FixedUpdateBeat = Event.New("FixedUpdate")

-- Called by the host's per-frame driver.
function Update(deltaTime, unscaledDeltaTime) UpdateBeat:Call(deltaTime, unscaledDeltaTime) end
function LateUpdate() LateUpdateBeat:Call() end
function FixedUpdate(fixedDeltaTime) FixedUpdateBeat:Call(fixedDeltaTime) end

-- Value classes: the host's conversions make tables with these metatables.
local function valueClass(class, fields, defaults)
  class.__index = class
  class.New = function(...)
    local v = {}
    local args = { ... }
    for i, f in ipairs(fields) do v[f] = args[i] or defaults[i] end
    return setmetatable(v, class)
  end
  setmetatable(class, { __call = function(_, ...) return class.New(...) end })
  class.__eq = function(a, b)
    for _, f in ipairs(fields) do
      if a[f] ~= b[f] then return false end
    end
    return true
  end
  class.__tostring = function(v)
    local parts = {}
    for i, f in ipairs(fields) do parts[i] = tostring(v[f]) end
    return "(" .. table.concat(parts, ", ") .. ")"
  end
end

valueClass(Vector2, { "x", "y" }, { 0, 0 })
valueClass(Vector3, { "x", "y", "z" }, { 0, 0, 0 })
valueClass(Quaternion, { "x", "y", "z", "w" }, { 0, 0, 0, 1 })
valueClass(Color, { "r", "g", "b", "a" }, { 0, 0, 0, 1 })

for _, V in ipairs({ Vector2, Vector3 }) do
  local fields = V == Vector2 and { "x", "y" } or { "x", "y", "z" }
  local function map(f) local v = {} for _, k in ipairs(fields) do v[k] = f(k) end return setmetatable(v, V) end
  V.__add = function(a, b) return map(function(k) return a[k] + b[k] end) end
  V.__sub = function(a, b) return map(function(k) return a[k] - b[k] end) end
  V.__unm = function(a) return map(function(k) return -a[k] end) end
  V.__mul = function(a, b)
    if type(a) == "number" then a, b = b, a end
    return map(function(k) return a[k] * b end)
  end
  V.__div = function(a, b) return map(function(k) return a[k] / b end) end
  V.Dot = function(a, b) local s = 0 for _, k in ipairs(fields) do s = s + a[k] * b[k] end return s end
  V.Magnitude = function(a) return sqrt(V.Dot(a, a)) end
  V.Distance = function(a, b) return V.Magnitude(a - b) end
  V.Lerp = function(a, b, t) return a + (b - a) * t end
  V.Zero = function() return V.New() end
end

function Vector3.Cross(a, b)
  return Vector3.New(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end
)LUA";

}  // namespace

const std::string& BootstrapScript() {
  static const std::string text = kScript;
  return text;
}

std::vector<std::pair<std::string, std::string>> BootstrapLuaAssets() { return {{kBootstrapAsset, BootstrapScript()}}; }

}  // namespace lua
