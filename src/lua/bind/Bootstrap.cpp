// The bootstrap script text.
#include "lua/bind/Bootstrap.h"

namespace lua {

namespace {

// Holds the Lua source of the event class and the frame events, and hands it out as a string or a
// named asset. Add, Remove and Clear replace the list instead of editing it, so a running Call
// keeps walking the one it started with. If A, during a call over A, B, C, removes B and adds D,
// the dead mark skips B and D waits for the next call. Remove drops one matching entry at a time,
// and an error in a listener ends that Call.
const char* const kScript = R"LUA(-- velmor_bootstrap: run by the host once when the Lua state starts.
local setmetatable, type, ipairs = setmetatable, type, ipairs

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

)LUA";

}  // namespace

const std::string& BootstrapScript() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::string text = kScript;
  return text;
}

// The pair holds its own copy of the text.
std::vector<std::pair<std::string, std::string>> BootstrapLuaAssets() { return {{kBootstrapAsset, BootstrapScript()}}; }

}  // namespace lua
