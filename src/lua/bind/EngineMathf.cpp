// Mathf as scripts see it: a plain Lua table defined by a chunk run when
// the state's classes are registered, so its functions are Lua functions
// over Lua numbers (no call into the host; the JIT compiles them into the
// script's own loops).
//
// What a script author from mobile engines expects of it:
//   Round, RoundToInt     halves go to the even neighbour (2.5 -> 2, 3.5 -> 4)
//   Sign(0)               1
//   Min(), Max()          0 without arguments; two or more arguments
//   Lerp, InverseLerp     clamped to 0..1 (LerpUnclamped is not)
//   SmoothDamp(current, target, velocity, smoothTime[, maxSpeed[, deltaTime]])
//                         returns the new value and the new velocity;
//                         deltaTime defaults to Time.deltaTime; it never
//                         passes the target, and a step of 0 s changes nothing
//   Approximately(a, b)   equal within a millionth of the larger magnitude
//   Epsilon               the smallest positive single-precision number
#include <cstring>

#include "engine/Log.h"
#include "lua/bind/LuaApi.h"
#include "lua/bind/Registry.h"
#include "lua/bind/State.h"

namespace lua {

namespace {

const char* const kMathf = R"LUA(
local math = math
local abs, floor, ceil, sqrt, min, max = math.abs, math.floor, math.ceil, math.sqrt, math.min, math.max
local huge = math.huge
local select = select

local Mathf = {}

Mathf.PI = math.pi
Mathf.Deg2Rad = math.pi / 180
Mathf.Rad2Deg = 180 / math.pi
Mathf.Epsilon = 1.401298464324817e-45
Mathf.Infinity = huge
Mathf.NegativeInfinity = -huge

function Mathf.Abs(f) return abs(f) end
function Mathf.Sign(f) if f < 0 then return -1 end return 1 end

function Mathf.Min(a, b, ...)
  if b == nil then
    if a == nil then return 0 end
    return a
  end
  local m = a < b and a or b
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    if v < m then m = v end
  end
  return m
end

function Mathf.Max(a, b, ...)
  if b == nil then
    if a == nil then return 0 end
    return a
  end
  local m = a > b and a or b
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    if v > m then m = v end
  end
  return m
end

local function clamp(value, lo, hi)
  if value < lo then return lo end
  if value > hi then return hi end
  return value
end
Mathf.Clamp = clamp

local function clamp01(value)
  if value < 0 then return 0 end
  if value > 1 then return 1 end
  return value
end
Mathf.Clamp01 = clamp01

function Mathf.Lerp(a, b, t) return a + (b - a) * clamp01(t) end
function Mathf.LerpUnclamped(a, b, t) return a + (b - a) * t end

function Mathf.InverseLerp(a, b, value)
  if a ~= b then return clamp01((value - a) / (b - a)) end
  return 0
end

function Mathf.MoveTowards(current, target, maxDelta)
  if abs(target - current) <= maxDelta then return target end
  if target > current then return current + maxDelta end
  return current - maxDelta
end

-- A critically damped spring towards the target: the value and the new velocity.
function Mathf.SmoothDamp(current, target, velocity, smoothTime, maxSpeed, deltaTime)
  maxSpeed = maxSpeed or huge
  deltaTime = deltaTime or Time.deltaTime
  if not (deltaTime > 0) then return current, velocity end
  smoothTime = max(0.0001, smoothTime)
  local omega = 2 / smoothTime
  local x = omega * deltaTime
  local decay = 1 / (1 + x + 0.48 * x * x + 0.235 * x * x * x)
  local change = current - target
  local goal = target
  local maxChange = maxSpeed * smoothTime
  change = clamp(change, -maxChange, maxChange)
  target = current - change
  local temp = (velocity + omega * change) * deltaTime
  velocity = (velocity - omega * temp) * decay
  local output = target + (change + temp) * decay
  -- Never past the goal: stop on it.
  if (goal - current > 0) == (output > goal) then
    output = goal
    velocity = (output - goal) / deltaTime
  end
  return output, velocity
end

local function repeat_(t, length) return clamp(t - floor(t / length) * length, 0, length) end
Mathf.Repeat = repeat_

function Mathf.PingPong(t, length)
  t = repeat_(t, length * 2)
  return length - abs(t - length)
end

function Mathf.DeltaAngle(current, target)
  local delta = repeat_(target - current, 360)
  if delta > 180 then delta = delta - 360 end
  return delta
end

function Mathf.LerpAngle(a, b, t)
  return a + Mathf.DeltaAngle(a, b) * clamp01(t)
end

function Mathf.SmoothStep(from, to, t)
  t = clamp01(t)
  t = -2 * t * t * t + 3 * t * t
  return to * t + from * (1 - t)
end

function Mathf.Approximately(a, b)
  return abs(b - a) < max(0.000001 * max(abs(a), abs(b)), Mathf.Epsilon * 8)
end

-- Halves to the even neighbour.
local function round(f)
  local lower = floor(f)
  local rest = f - lower
  if rest > 0.5 then return lower + 1 end
  if rest < 0.5 then return lower end
  if lower % 2 == 0 then return lower end
  return lower + 1
end

function Mathf.Floor(f) return floor(f) end
function Mathf.Ceil(f) return ceil(f) end
Mathf.Round = round
function Mathf.FloorToInt(f) return floor(f) end
function Mathf.CeilToInt(f) return ceil(f) end
Mathf.RoundToInt = round

function Mathf.Sqrt(f) return sqrt(f) end
function Mathf.Pow(f, p) return f ^ p end
Mathf.Sin, Mathf.Cos, Mathf.Tan = math.sin, math.cos, math.tan
Mathf.Asin, Mathf.Acos, Mathf.Atan = math.asin, math.acos, math.atan
function Mathf.Atan2(y, x) return math.atan2(y, x) end
Mathf.Exp = math.exp
function Mathf.Log(f, p)
  if p == nil then return math.log(f) end
  return math.log(f) / math.log(p)
end
Mathf.Log10 = math.log10

return Mathf
)LUA";

}  // namespace

void RegisterEngineMathf(State& state) {
  lua_State* L = state.L();
  const int top = lua_gettop(L);
  if (luaL_loadbuffer(L, kMathf, std::strlen(kMathf), "=Mathf") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    engine::Log::error(std::string("Mathf: ") + lua_tostring(L, -1));
    lua_settop(L, top);
    return;
  }
  lua_setglobal(L, "Mathf");
  lua_settop(L, top);
}

}  // namespace lua
