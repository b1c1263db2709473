// The value types scripts compute with: Lua tables sharing one metatable per
// type, the same tables the host's conversions read and make (Stack.h).
#include "lua/bind/ValueTypes.h"

#include <cstring>
#include <string>

#include "engine/Log.h"

namespace lua {

namespace {

// Conventions as the engine's (engine/Math.h): left-handed, x right, y up,
// z forward; angles in degrees; Euler angles turn about z, then x, then y.
// Every operation makes a new table: a value read from the host, or a
// constant such as Vector3.up, is never shared, so changing one field of it
// changes nothing else. Methods that a mobile engine runs on the value itself
// (Set, SetNormalize, Encapsulate, Expand, SetMinMax) change the table in
// place; Normalize and Scale return a new value and leave their argument.
const char* const kScript = R"LUA(-- velmor_values
local Vector2, Vector3, Vector4, Quaternion, Color, Rect, Bounds = ...
local setmetatable, getmetatable, rawget, rawset, type, tostring, error = setmetatable, getmetatable, rawget, rawset, type, tostring, error
local sqrt, acos, asin, atan2, sin, cos, abs, min, max = math.sqrt, math.acos, math.asin, math.atan2, math.sin, math.cos, math.abs, math.min, math.max
local format = string.format
local kEpsilon = 1e-5
local kEqual = 1e-10               -- squared distance under which two values are equal
local kDeg2Rad, kRad2Deg = math.pi / 180, 180 / math.pi

local function clamp01(t) if t < 0 then return 0 elseif t > 1 then return 1 end return t end
local function clamp(v, lo, hi) if v < lo then return lo elseif v > hi then return hi end return v end

-- A class: methods and metamethods are its own fields; `getters` are
-- read-only properties of instances (v.magnitude); `setters` the properties
-- a script may assign (rect.xMax = 4); `statics` constants made afresh on
-- every read (Vector3.up); Class(...) is Class.New(...).
local function valueClass(class, getters, statics, setters)
  class.__index = function(t, k)
    local m = rawget(class, k)
    if m ~= nil then return m end
    local g = getters[k]
    if g ~= nil then return g(t) end
    return nil
  end
  if setters then
    class.__newindex = function(t, k, v)
      local s = setters[k]
      if s ~= nil then s(t, v) else rawset(t, k, v) end
    end
  end
  setmetatable(class, {
    __index = function(_, k)
      local s = statics[k]
      if s ~= nil then return s() end
      return nil
    end,
    __call = function(_, ...) return class.New(...) end,
  })
end

---------------------------------------------------------------- Vector3

local function V3(x, y, z) return setmetatable({ x = x, y = y, z = z }, Vector3) end

function Vector3.New(x, y, z) return V3(x or 0, y or 0, z or 0) end
function Vector3.__add(a, b) return V3(a.x + b.x, a.y + b.y, a.z + b.z) end
function Vector3.__sub(a, b) return V3(a.x - b.x, a.y - b.y, a.z - b.z) end
function Vector3.__unm(a) return V3(-a.x, -a.y, -a.z) end
function Vector3.__mul(a, b)
  if type(b) == "number" then return V3(a.x * b, a.y * b, a.z * b) end
  if type(a) == "number" then return V3(a * b.x, a * b.y, a * b.z) end
  error("Vector3 can be multiplied by a number only (Vector3.Scale multiplies by components)", 2)
end
function Vector3.__div(a, b) return V3(a.x / b, a.y / b, a.z / b) end
function Vector3.__eq(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return dx * dx + dy * dy + dz * dz < kEqual
end
function Vector3.__tostring(v) return format("(%s, %s, %s)", tostring(v.x), tostring(v.y), tostring(v.z)) end

local function dot3(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
local function mag3(v) return sqrt(v.x * v.x + v.y * v.y + v.z * v.z) end
local function normalize3(v)
  local m = mag3(v)
  if m > kEpsilon then return V3(v.x / m, v.y / m, v.z / m) end
  return V3(0, 0, 0)
end

Vector3.Dot = dot3
Vector3.Magnitude = mag3
function Vector3.SqrMagnitude(v) return v.x * v.x + v.y * v.y + v.z * v.z end
Vector3.Normalize = normalize3
function Vector3.Cross(a, b) return V3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x) end
function Vector3.Distance(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return sqrt(dx * dx + dy * dy + dz * dz)
end
function Vector3.LerpUnclamped(a, b, t) return V3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t) end
function Vector3.Lerp(a, b, t) return Vector3.LerpUnclamped(a, b, clamp01(t)) end
function Vector3.MoveTowards(current, target, maxDistanceDelta)
  local dx, dy, dz = target.x - current.x, target.y - current.y, target.z - current.z
  local d = sqrt(dx * dx + dy * dy + dz * dz)
  if d <= maxDistanceDelta or d == 0 then return V3(target.x, target.y, target.z) end
  local s = maxDistanceDelta / d
  return V3(current.x + dx * s, current.y + dy * s, current.z + dz * s)
end
-- Unsigned, in degrees (0..180).
function Vector3.Angle(from, to)
  local d = sqrt((from.x * from.x + from.y * from.y + from.z * from.z) * (to.x * to.x + to.y * to.y + to.z * to.z))
  if d < 1e-15 then return 0 end
  return acos(clamp(dot3(from, to) / d, -1, 1)) * kRad2Deg
end
-- Signed by the turn about `axis` from `from` to `to`.
function Vector3.SignedAngle(from, to, axis)
  local angle = Vector3.Angle(from, to)
  local cx, cy, cz = from.y * to.z - from.z * to.y, from.z * to.x - from.x * to.z, from.x * to.y - from.y * to.x
  if axis.x * cx + axis.y * cy + axis.z * cz < 0 then return -angle end
  return angle
end
function Vector3.Scale(a, b) return V3(a.x * b.x, a.y * b.y, a.z * b.z) end
function Vector3.ClampMagnitude(v, maxLength)
  local sq = v.x * v.x + v.y * v.y + v.z * v.z
  if sq > maxLength * maxLength then
    local s = maxLength / sqrt(sq)
    return V3(v.x * s, v.y * s, v.z * s)
  end
  return V3(v.x, v.y, v.z)
end
function Vector3.Min(a, b) return V3(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z)) end
function Vector3.Max(a, b) return V3(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z)) end
function Vector3.Project(v, onNormal)
  local sq = dot3(onNormal, onNormal)
  if sq < 1e-15 then return V3(0, 0, 0) end
  local s = dot3(v, onNormal) / sq
  return V3(onNormal.x * s, onNormal.y * s, onNormal.z * s)
end
function Vector3.Reflect(direction, normal)
  local s = -2 * dot3(normal, direction)
  return V3(normal.x * s + direction.x, normal.y * s + direction.y, normal.z * s + direction.z)
end
function Vector3.Set(v, x, y, z) v.x, v.y, v.z = x or 0, y or 0, z or 0 return v end
function Vector3.SetNormalize(v)
  local n = normalize3(v)
  v.x, v.y, v.z = n.x, n.y, n.z
  return v
end
function Vector3.Clone(v) return V3(v.x, v.y, v.z) end

valueClass(Vector3, {
  magnitude = mag3,
  sqrMagnitude = Vector3.SqrMagnitude,
  normalized = normalize3,
}, {
  zero = function() return V3(0, 0, 0) end,
  one = function() return V3(1, 1, 1) end,
  up = function() return V3(0, 1, 0) end,
  down = function() return V3(0, -1, 0) end,
  left = function() return V3(-1, 0, 0) end,
  right = function() return V3(1, 0, 0) end,
  forward = function() return V3(0, 0, 1) end,
  back = function() return V3(0, 0, -1) end,
})

---------------------------------------------------------------- Vector2

local function V2(x, y) return setmetatable({ x = x, y = y }, Vector2) end

function Vector2.New(x, y) return V2(x or 0, y or 0) end
function Vector2.__add(a, b) return V2(a.x + b.x, a.y + b.y) end
function Vector2.__sub(a, b) return V2(a.x - b.x, a.y - b.y) end
function Vector2.__unm(a) return V2(-a.x, -a.y) end
-- By a number, or by another Vector2 component by component.
function Vector2.__mul(a, b)
  if type(b) == "number" then return V2(a.x * b, a.y * b) end
  if type(a) == "number" then return V2(a * b.x, a * b.y) end
  return V2(a.x * b.x, a.y * b.y)
end
function Vector2.__div(a, b)
  if type(b) == "number" then return V2(a.x / b, a.y / b) end
  return V2(a.x / b.x, a.y / b.y)
end
function Vector2.__eq(a, b)
  local dx, dy = a.x - b.x, a.y - b.y
  return dx * dx + dy * dy < kEqual
end
function Vector2.__tostring(v) return format("(%s, %s)", tostring(v.x), tostring(v.y)) end

local function mag2(v) return sqrt(v.x * v.x + v.y * v.y) end
local function normalize2(v)
  local m = mag2(v)
  if m > kEpsilon then return V2(v.x / m, v.y / m) end
  return V2(0, 0)
end

function Vector2.Dot(a, b) return a.x * b.x + a.y * b.y end
Vector2.Magnitude = mag2
function Vector2.SqrMagnitude(v) return v.x * v.x + v.y * v.y end
Vector2.Normalize = normalize2
function Vector2.Distance(a, b)
  local dx, dy = a.x - b.x, a.y - b.y
  return sqrt(dx * dx + dy * dy)
end
function Vector2.LerpUnclamped(a, b, t) return V2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t) end
function Vector2.Lerp(a, b, t) return Vector2.LerpUnclamped(a, b, clamp01(t)) end
function Vector2.MoveTowards(current, target, maxDistanceDelta)
  local dx, dy = target.x - current.x, target.y - current.y
  local d = sqrt(dx * dx + dy * dy)
  if d <= maxDistanceDelta or d == 0 then return V2(target.x, target.y) end
  local s = maxDistanceDelta / d
  return V2(current.x + dx * s, current.y + dy * s)
end
function Vector2.Angle(from, to)
  local d = sqrt((from.x * from.x + from.y * from.y) * (to.x * to.x + to.y * to.y))
  if d < 1e-15 then return 0 end
  return acos(clamp((from.x * to.x + from.y * to.y) / d, -1, 1)) * kRad2Deg
end
-- Positive for a counter-clockwise turn from `from` to `to`.
function Vector2.SignedAngle(from, to)
  local angle = Vector2.Angle(from, to)
  if from.x * to.y - from.y * to.x < 0 then return -angle end
  return angle
end
function Vector2.Scale(a, b) return V2(a.x * b.x, a.y * b.y) end
function Vector2.ClampMagnitude(v, maxLength)
  local sq = v.x * v.x + v.y * v.y
  if sq > maxLength * maxLength then
    local s = maxLength / sqrt(sq)
    return V2(v.x * s, v.y * s)
  end
  return V2(v.x, v.y)
end
function Vector2.Min(a, b) return V2(min(a.x, b.x), min(a.y, b.y)) end
function Vector2.Max(a, b) return V2(max(a.x, b.x), max(a.y, b.y)) end
function Vector2.Set(v, x, y) v.x, v.y = x or 0, y or 0 return v end
function Vector2.SetNormalize(v)
  local n = normalize2(v)
  v.x, v.y = n.x, n.y
  return v
end
function Vector2.Clone(v) return V2(v.x, v.y) end

valueClass(Vector2, {
  magnitude = mag2,
  sqrMagnitude = Vector2.SqrMagnitude,
  normalized = normalize2,
}, {
  zero = function() return V2(0, 0) end,
  one = function() return V2(1, 1) end,
  up = function() return V2(0, 1) end,
  down = function() return V2(0, -1) end,
  left = function() return V2(-1, 0) end,
  right = function() return V2(1, 0) end,
})

---------------------------------------------------------------- Vector4

local function V4(x, y, z, w) return setmetatable({ x = x, y = y, z = z, w = w }, Vector4) end

function Vector4.New(x, y, z, w) return V4(x or 0, y or 0, z or 0, w or 0) end
function Vector4.__add(a, b) return V4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w) end
function Vector4.__sub(a, b) return V4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w) end
function Vector4.__unm(a) return V4(-a.x, -a.y, -a.z, -a.w) end
function Vector4.__mul(a, b)
  if type(b) == "number" then return V4(a.x * b, a.y * b, a.z * b, a.w * b) end
  if type(a) == "number" then return V4(a * b.x, a * b.y, a * b.z, a * b.w) end
  error("Vector4 can be multiplied by a number only (Vector4.Scale multiplies by components)", 2)
end
function Vector4.__div(a, b) return V4(a.x / b, a.y / b, a.z / b, a.w / b) end
function Vector4.__eq(a, b)
  local dx, dy, dz, dw = a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w
  return dx * dx + dy * dy + dz * dz + dw * dw < kEqual
end
function Vector4.__tostring(v)
  return format("(%s, %s, %s, %s)", tostring(v.x), tostring(v.y), tostring(v.z), tostring(v.w))
end

local function dot4(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
local function mag4(v) return sqrt(dot4(v, v)) end
local function normalize4(v)
  local m = mag4(v)
  if m > kEpsilon then return V4(v.x / m, v.y / m, v.z / m, v.w / m) end
  return V4(0, 0, 0, 0)
end

Vector4.Dot = dot4
Vector4.Magnitude = mag4
function Vector4.SqrMagnitude(v) return dot4(v, v) end
Vector4.Normalize = normalize4
function Vector4.Distance(a, b) return mag4(a - b) end
function Vector4.LerpUnclamped(a, b, t)
  return V4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t)
end
function Vector4.Lerp(a, b, t) return Vector4.LerpUnclamped(a, b, clamp01(t)) end
function Vector4.MoveTowards(current, target, maxDistanceDelta)
  local diff = target - current
  local d = mag4(diff)
  if d <= maxDistanceDelta or d == 0 then return V4(target.x, target.y, target.z, target.w) end
  return current + diff * (maxDistanceDelta / d)
end
function Vector4.Scale(a, b) return V4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w) end
function Vector4.Min(a, b) return V4(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z), min(a.w, b.w)) end
function Vector4.Max(a, b) return V4(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z), max(a.w, b.w)) end
function Vector4.Set(v, x, y, z, w) v.x, v.y, v.z, v.w = x or 0, y or 0, z or 0, w or 0 return v end
function Vector4.Clone(v) return V4(v.x, v.y, v.z, v.w) end

valueClass(Vector4, {
  magnitude = mag4,
  sqrMagnitude = Vector4.SqrMagnitude,
  normalized = normalize4,
}, {
  zero = function() return V4(0, 0, 0, 0) end,
  one = function() return V4(1, 1, 1, 1) end,
})

---------------------------------------------------------------- Quaternion

local function Q(x, y, z, w) return setmetatable({ x = x, y = y, z = z, w = w }, Quaternion) end

function Quaternion.New(x, y, z, w) return Q(x or 0, y or 0, z or 0, w or 1) end

local function qdot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
local function qnormalize(q)
  local m = sqrt(qdot(q, q))
  if m < 1e-8 then return Q(0, 0, 0, 1) end
  return Q(q.x / m, q.y / m, q.z / m, q.w / m)
end
local function qmul(a, b)
  return Q(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
           a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
           a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
           a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
end
-- v' = v + 2w (q x v) + 2 q x (q x v)
local function rotate(q, v)
  local qx, qy, qz, qw = q.x, q.y, q.z, q.w
  local vx, vy, vz = v.x, v.y, v.z
  local tx, ty, tz = 2 * (qy * vz - qz * vy), 2 * (qz * vx - qx * vz), 2 * (qx * vy - qy * vx)
  return V3(vx + qw * tx + (qy * tz - qz * ty), vy + qw * ty + (qz * tx - qx * tz), vz + qw * tz + (qx * ty - qy * tx))
end

-- A rotation times a rotation (the right one first), or times a Vector3 (rotated).
function Quaternion.__mul(a, b)
  if getmetatable(b) == Quaternion then return qmul(a, b) end
  if getmetatable(a) ~= Quaternion then error("Quaternion expected on the left of *", 2) end
  if type(b) ~= "table" then error("a Quaternion multiplies a Quaternion or a Vector3", 2) end
  return rotate(a, b)
end
-- The same rotation: q and -q included.
function Quaternion.__eq(a, b) return abs(qdot(a, b)) > 1 - 1e-6 end
function Quaternion.__tostring(q)
  return format("(%s, %s, %s, %s)", tostring(q.x), tostring(q.y), tostring(q.z), tostring(q.w))
end

-- Degrees, turned about z, then x, then y: qy * qx * qz written out.
local function euler(x, y, z)
  local hx, hy, hz = x * kDeg2Rad * 0.5, y * kDeg2Rad * 0.5, z * kDeg2Rad * 0.5
  local sx, cx, sy, cy, sz, cz = sin(hx), cos(hx), sin(hy), cos(hy), sin(hz), cos(hz)
  return Q(cy * sx * cz + sy * cx * sz,
           sy * cx * cz - cy * sx * sz,
           cy * cx * sz - sy * sx * cz,
           cy * cx * cz + sy * sx * sz)
end

function Quaternion.Euler(x, y, z)
  if type(x) == "table" then return euler(x.x, x.y, x.z) end
  return euler(x or 0, y or 0, z or 0)
end

local function angleAxis(angle, axis)
  local n = normalize3(axis)
  if n.x == 0 and n.y == 0 and n.z == 0 then return Q(0, 0, 0, 1) end
  local h = angle * kDeg2Rad * 0.5
  local s = sin(h)
  return Q(n.x * s, n.y * s, n.z * s, cos(h))
end
Quaternion.AngleAxis = angleAxis

-- Angle in degrees and the unit axis of a rotation.
function Quaternion.ToAngleAxis(q)
  local n = qnormalize(q)
  local angle = 2 * acos(clamp(n.w, -1, 1)) * kRad2Deg
  local s = sqrt(1 - n.w * n.w)
  if s < 1e-6 then return angle, V3(1, 0, 0) end
  return angle, V3(n.x / s, n.y / s, n.z / s)
end

local function wrapDegrees(d)
  d = d % 360
  if d >= 360 - 1e-4 then d = 0 end
  if abs(d) < 1e-4 then d = 0 end
  return d
end

-- Degrees in [0, 360), as the engine reads them back.
local function eulerAngles(q)
  local n = qnormalize(q)
  local x, y, z, w = n.x, n.y, n.z, n.w
  local r02 = 2 * (x * z + w * y)
  local r12 = 2 * (y * z - w * x)
  local r22 = 1 - 2 * (x * x + y * y)
  local r10 = 2 * (x * y + w * z)
  local r11 = 1 - 2 * (x * x + z * z)
  local r00 = 1 - 2 * (y * y + z * z)
  local r20 = 2 * (x * z - w * y)
  local sx = clamp(-r12, -1, 1)
  local ex, ey, ez = asin(sx)
  if abs(sx) < 0.99999 then
    ey, ez = atan2(r02, r22), atan2(r10, r11)
  else
    -- Gimbal lock: y and z turn about the same axis; put it all in y.
    ey, ez = atan2(-r20, r00), 0
  end
  return V3(wrapDegrees(ex * kRad2Deg), wrapDegrees(ey * kRad2Deg), wrapDegrees(ez * kRad2Deg))
end

-- The rotation of the orthonormal basis (right, up, forward) as its columns.
local function fromBasis(rx, ry, rz, ux, uy, uz, fx, fy, fz)
  local trace = rx + uy + fz
  local q
  if trace > 0 then
    local s = 0.5 / sqrt(trace + 1)
    q = Q((uz - fy) * s, (fx - rz) * s, (ry - ux) * s, 0.25 / s)
  elseif rx > uy and rx > fz then
    local s = 2 * sqrt(1 + rx - uy - fz)
    q = Q(0.25 * s, (ux + ry) / s, (fx + rz) / s, (uz - fy) / s)
  elseif uy > fz then
    local s = 2 * sqrt(1 + uy - rx - fz)
    q = Q((ux + ry) / s, 0.25 * s, (fy + uz) / s, (fx - rz) / s)
  else
    local s = 2 * sqrt(1 + fz - rx - uy)
    q = Q((fx + rz) / s, (fy + uz) / s, 0.25 * s, (ry - ux) / s)
  end
  return qnormalize(q)
end

function Quaternion.FromToRotation(from, to)
  local a, b = normalize3(from), normalize3(to)
  if dot3(a, a) == 0 or dot3(b, b) == 0 then return Q(0, 0, 0, 1) end
  local d = clamp(dot3(a, b), -1, 1)
  local axis = Vector3.Cross(a, b)
  if dot3(axis, axis) < 1e-12 then
    if d > 0 then return Q(0, 0, 0, 1) end
    -- Opposite directions: half a turn about any axis across them.
    axis = Vector3.Cross(a, V3(1, 0, 0))
    if dot3(axis, axis) < 1e-12 then axis = Vector3.Cross(a, V3(0, 1, 0)) end
  end
  return angleAxis(acos(d) * kRad2Deg, axis)
end

-- Forward (z) along `forward`, up (y) as near `upwards` (default Vector3.up) as it can be.
function Quaternion.LookRotation(forward, upwards)
  local f = normalize3(forward)
  if f.x == 0 and f.y == 0 and f.z == 0 then return Q(0, 0, 0, 1) end
  local u = upwards or V3(0, 1, 0)
  local rx, ry, rz = u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x
  local rm = sqrt(rx * rx + ry * ry + rz * rz)
  if rm * rm < 1e-12 then return Quaternion.FromToRotation(V3(0, 0, 1), f) end
  rx, ry, rz = rx / rm, ry / rm, rz / rm
  local ux, uy, uz = f.y * rz - f.z * ry, f.z * rx - f.x * rz, f.x * ry - f.y * rx
  return fromBasis(rx, ry, rz, ux, uy, uz, f.x, f.y, f.z)
end

function Quaternion.LerpUnclamped(a, b, t)
  local bx, by, bz, bw = b.x, b.y, b.z, b.w
  if qdot(a, b) < 0 then bx, by, bz, bw = -bx, -by, -bz, -bw end
  return qnormalize(Q(a.x + (bx - a.x) * t, a.y + (by - a.y) * t, a.z + (bz - a.z) * t, a.w + (bw - a.w) * t))
end
function Quaternion.Lerp(a, b, t) return Quaternion.LerpUnclamped(a, b, clamp01(t)) end

function Quaternion.SlerpUnclamped(a, b, t)
  local bx, by, bz, bw = b.x, b.y, b.z, b.w
  local d = qdot(a, b)
  if d < 0 then bx, by, bz, bw, d = -bx, -by, -bz, -bw, -d end
  if d > 0.9995 then
    return qnormalize(Q(a.x + (bx - a.x) * t, a.y + (by - a.y) * t, a.z + (bz - a.z) * t, a.w + (bw - a.w) * t))
  end
  local theta = acos(min(d, 1))
  local s = sin(theta)
  local wa, wb = sin((1 - t) * theta) / s, sin(t * theta) / s
  return qnormalize(Q(a.x * wa + bx * wb, a.y * wa + by * wb, a.z * wa + bz * wb, a.w * wa + bw * wb))
end
function Quaternion.Slerp(a, b, t) return Quaternion.SlerpUnclamped(a, b, clamp01(t)) end

function Quaternion.Inverse(q) return Q(-q.x, -q.y, -q.z, q.w) end
Quaternion.Dot = qdot
Quaternion.Normalize = qnormalize
-- Degrees between two rotations.
function Quaternion.Angle(a, b)
  local d = min(abs(qdot(a, b)), 1)
  if d > 1 - 1e-6 then return 0 end
  return acos(d) * 2 * kRad2Deg
end
function Quaternion.RotateTowards(from, to, maxDegreesDelta)
  local angle = Quaternion.Angle(from, to)
  if angle == 0 then return Q(to.x, to.y, to.z, to.w) end
  return Quaternion.SlerpUnclamped(from, to, min(1, maxDegreesDelta / angle))
end
function Quaternion.Set(q, x, y, z, w) q.x, q.y, q.z, q.w = x or 0, y or 0, z or 0, w or 1 return q end
function Quaternion.SetEuler(q, x, y, z)
  local e = Quaternion.Euler(x, y, z)
  q.x, q.y, q.z, q.w = e.x, e.y, e.z, e.w
  return q
end
function Quaternion.Clone(q) return Q(q.x, q.y, q.z, q.w) end

valueClass(Quaternion, {
  eulerAngles = eulerAngles,
  normalized = qnormalize,
}, {
  identity = function() return Q(0, 0, 0, 1) end,
}, {
  eulerAngles = function(q, e) Quaternion.SetEuler(q, e) end,
})

---------------------------------------------------------------- Color

local function C(r, g, b, a) return setmetatable({ r = r, g = g, b = b, a = a }, Color) end

function Color.New(r, g, b, a) return C(r or 0, g or 0, b or 0, a or 1) end
function Color.__add(p, q) return C(p.r + q.r, p.g + q.g, p.b + q.b, p.a + q.a) end
function Color.__sub(p, q) return C(p.r - q.r, p.g - q.g, p.b - q.b, p.a - q.a) end
-- By a number, or by another Color channel by channel.
function Color.__mul(p, q)
  if type(q) == "number" then return C(p.r * q, p.g * q, p.b * q, p.a * q) end
  if type(p) == "number" then return C(p * q.r, p * q.g, p * q.b, p * q.a) end
  return C(p.r * q.r, p.g * q.g, p.b * q.b, p.a * q.a)
end
function Color.__div(p, d) return C(p.r / d, p.g / d, p.b / d, p.a / d) end
function Color.__eq(p, q)
  local dr, dg, db, da = p.r - q.r, p.g - q.g, p.b - q.b, p.a - q.a
  return dr * dr + dg * dg + db * db + da * da < kEqual
end
function Color.__tostring(c)
  return format("RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a)
end
function Color.LerpUnclamped(p, q, t)
  return C(p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t)
end
function Color.Lerp(p, q, t) return Color.LerpUnclamped(p, q, clamp01(t)) end
function Color.Set(c, r, g, b, a) c.r, c.g, c.b, c.a = r or 0, g or 0, b or 0, a or 1 return c end
function Color.Clone(c) return C(c.r, c.g, c.b, c.a) end

valueClass(Color, {
  grayscale = function(c) return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b end,
  maxColorComponent = function(c) return max(c.r, c.g, c.b) end,
}, {
  red = function() return C(1, 0, 0, 1) end,
  green = function() return C(0, 1, 0, 1) end,
  blue = function() return C(0, 0, 1, 1) end,
  white = function() return C(1, 1, 1, 1) end,
  black = function() return C(0, 0, 0, 1) end,
  yellow = function() return C(1, 0.92156863, 0.015686275, 1) end,
  cyan = function() return C(0, 1, 1, 1) end,
  magenta = function() return C(1, 0, 1, 1) end,
  gray = function() return C(0.5, 0.5, 0.5, 1) end,
  grey = function() return C(0.5, 0.5, 0.5, 1) end,
  clear = function() return C(0, 0, 0, 0) end,
})

---------------------------------------------------------------- Rect

local function R(x, y, width, height) return setmetatable({ x = x, y = y, width = width, height = height }, Rect) end

function Rect.New(x, y, width, height) return R(x or 0, y or 0, width or 0, height or 0) end
function Rect.MinMaxRect(xmin, ymin, xmax, ymax) return R(xmin, ymin, xmax - xmin, ymax - ymin) end
function Rect.__eq(a, b)
  local dx, dy, dw, dh = a.x - b.x, a.y - b.y, a.width - b.width, a.height - b.height
  return dx * dx + dy * dy < kEqual and dw * dw + dh * dh < kEqual
end
function Rect.__tostring(r)
  return format("(x:%s, y:%s, width:%s, height:%s)", tostring(r.x), tostring(r.y), tostring(r.width), tostring(r.height))
end
-- The lower and left edges are inside, the upper and right ones are not.
function Rect.Contains(r, p)
  return p.x >= r.x and p.x < r.x + r.width and p.y >= r.y and p.y < r.y + r.height
end
function Rect.Overlaps(a, b)
  return b.x + b.width > a.x and b.x < a.x + a.width and b.y + b.height > a.y and b.y < a.y + a.height
end
function Rect.Set(r, x, y, width, height) r.x, r.y, r.width, r.height = x or 0, y or 0, width or 0, height or 0 return r end
function Rect.Clone(r) return R(r.x, r.y, r.width, r.height) end

valueClass(Rect, {
  xMin = function(r) return r.x end,
  yMin = function(r) return r.y end,
  xMax = function(r) return r.x + r.width end,
  yMax = function(r) return r.y + r.height end,
  center = function(r) return V2(r.x + r.width / 2, r.y + r.height / 2) end,
  size = function(r) return V2(r.width, r.height) end,
  position = function(r) return V2(r.x, r.y) end,
  min = function(r) return V2(r.x, r.y) end,
  max = function(r) return V2(r.x + r.width, r.y + r.height) end,
}, {
  zero = function() return R(0, 0, 0, 0) end,
}, {
  -- Moving one edge keeps the opposite one.
  xMin = function(r, v) r.width, r.x = r.x + r.width - v, v end,
  yMin = function(r, v) r.height, r.y = r.y + r.height - v, v end,
  xMax = function(r, v) r.width = v - r.x end,
  yMax = function(r, v) r.height = v - r.y end,
  center = function(r, c) r.x, r.y = c.x - r.width / 2, c.y - r.height / 2 end,
  size = function(r, s) r.width, r.height = s.x, s.y end,
  position = function(r, p) r.x, r.y = p.x, p.y end,
  min = function(r, p) r.width, r.height, r.x, r.y = r.x + r.width - p.x, r.y + r.height - p.y, p.x, p.y end,
  max = function(r, p) r.width, r.height = p.x - r.x, p.y - r.y end,
})

---------------------------------------------------------------- Bounds

local function B(cx, cy, cz, ex, ey, ez) return setmetatable({ center = V3(cx, cy, cz), extents = V3(ex, ey, ez) }, Bounds) end

-- A box around `center`, `size` across (both copied).
function Bounds.New(center, size)
  local c, s = center or V3(0, 0, 0), size or V3(0, 0, 0)
  return B(c.x, c.y, c.z, s.x * 0.5, s.y * 0.5, s.z * 0.5)
end
function Bounds.__eq(a, b) return a.center == b.center and a.extents == b.extents end
function Bounds.__tostring(b) return format("Center: %s, Extents: %s", tostring(b.center), tostring(b.extents)) end

local function setMinMax(b, lo, hi)
  b.extents = V3((hi.x - lo.x) * 0.5, (hi.y - lo.y) * 0.5, (hi.z - lo.z) * 0.5)
  b.center = V3(lo.x + b.extents.x, lo.y + b.extents.y, lo.z + b.extents.z)
  return b
end
local function bmin(b) local c, e = b.center, b.extents return V3(c.x - e.x, c.y - e.y, c.z - e.z) end
local function bmax(b) local c, e = b.center, b.extents return V3(c.x + e.x, c.y + e.y, c.z + e.z) end

Bounds.SetMinMax = setMinMax
-- Faces included.
function Bounds.Contains(b, p)
  local c, e = b.center, b.extents
  return abs(p.x - c.x) <= e.x and abs(p.y - c.y) <= e.y and abs(p.z - c.z) <= e.z
end
function Bounds.Intersects(a, b)
  local amin, amax, bmn, bmx = bmin(a), bmax(a), bmin(b), bmax(b)
  return amin.x <= bmx.x and amax.x >= bmn.x and amin.y <= bmx.y and amax.y >= bmn.y and amin.z <= bmx.z and amax.z >= bmn.z
end
-- Grows to take in a point or another box.
function Bounds.Encapsulate(b, what)
  if getmetatable(what) == Bounds then
    Bounds.Encapsulate(b, bmin(what))
    return Bounds.Encapsulate(b, bmax(what))
  end
  return setMinMax(b, Vector3.Min(bmin(b), what), Vector3.Max(bmax(b), what))
end
-- Grows by `amount` across: a number on every axis, or a Vector3.
function Bounds.Expand(b, amount)
  local e = b.extents
  if type(amount) == "number" then
    b.extents = V3(e.x + amount * 0.5, e.y + amount * 0.5, e.z + amount * 0.5)
  else
    b.extents = V3(e.x + amount.x * 0.5, e.y + amount.y * 0.5, e.z + amount.z * 0.5)
  end
  return b
end
function Bounds.ClosestPoint(b, p)
  local lo, hi = bmin(b), bmax(b)
  return V3(clamp(p.x, lo.x, hi.x), clamp(p.y, lo.y, hi.y), clamp(p.z, lo.z, hi.z))
end
function Bounds.Clone(b)
  local c, e = b.center, b.extents
  return B(c.x, c.y, c.z, e.x, e.y, e.z)
end

valueClass(Bounds, {
  size = function(b) local e = b.extents return V3(e.x * 2, e.y * 2, e.z * 2) end,
  min = bmin,
  max = bmax,
}, {}, {
  size = function(b, s) b.extents = V3(s.x * 0.5, s.y * 0.5, s.z * 0.5) end,
  min = function(b, v) setMinMax(b, v, bmax(b)) end,
  max = function(b, v) setMinMax(b, bmin(b), v) end,
})
)LUA";

}  // namespace

// The order here is a contract with the script's first statement, which unpacks its arguments as
// Vector2, Vector3, Vector4, Quaternion, Color, Rect, Bounds. OpenValueTypes pushes one table per
// name in array order and the script knows them by position alone. Swapping "Vector2" and
// "Vector3" here would put the three-component functions into the global Vector2, with no error to
// show it. Each name is used twice, as the registry key of the metatable and as the global scripts
// see. A new type needs a name here, a larger kValueTypeCount and a local in the same position of
// the script.
const char* const kValueTypeNames[kValueTypeCount] = {"Vector2", "Vector3", "Vector4", "Quaternion",
                                                      "Color",   "Rect",    "Bounds"};

// Compiles the script, creates one empty table per type, and runs the script with those tables as
// arguments so that it fills them in. The standard libraries must be open first, because the
// script copies setmetatable, math.sqrt, string.format and others into locals as it starts; the
// State constructor calls luaL_openlibs before it gets here. The stack height is the same on
// return as on entry, whatever the result. With a starting height of 0, the chunk sits at 1 and
// the tables at 2 to 8, and the call then consumes all eight.
bool OpenValueTypes(lua_State* L) {
  // Heights are kept relative to this value, so whatever the caller has on the stack stays
  // untouched and each exit can drop its leftovers without counting them. The peak is small: the
  // chunk, seven tables and the short-lived copies made while registering them, which fits in the
  // LUA_MINSTACK slots Lua grants a C function, so there is no lua_checkstack.
  const int base = lua_gettop(L);
  if (luaL_loadbuffer(L, kScript, std::strlen(kScript), "=velmor_values") != 0) {
    // The text returned by lua_tostring belongs to Lua and is only sure to live while its value is
    // on the stack. Joining it to the std::string copies it, so the logging has to come before the
    // lua_settop below. A syntax error in the script ends up here, with the chunk name and line in
    // the message.
    engine::Log::error(std::string("value types: ") + lua_tostring(L, -1));
    // Only the message lies above base at this point. No table has been made yet, so the registry
    // and the globals are as the caller left them.
    lua_settop(L, base);
    // A false from here means that none of the type names was registered by this call, unlike the
    // false further down, where the tables already exist. The bool does not tell the two apart;
    // the compiler's or the runtime's message in the log does.
    return false;
  }
  // The loop leaves one table per name on the stack above the chunk, in array order: after the
  // first pass the height is base + 2, after the seventh base + 8. As the array has
  // kValueTypeCount elements, the number of tables always matches the argument count given to
  // lua_pcall below. Nothing else may be left on the stack by the body, or the script would
  // receive its arguments shifted.
  for (const char* name : kValueTypeNames) {
    // Pushes the table stored in the registry under this name, creating it if there is none. Both
    // cases push exactly one value, so the return value is not needed; a second call on the same
    // state gets the same tables back and refills them, and values made earlier keep their
    // metatable. C++ code can fetch the table by name with luaL_getmetatable. Having one metatable
    // per type also makes == work: Lua 5.1 calls __eq only when both tables give the same
    // function. Two Vector3 values 0.000005 apart then compare equal, as the squared distance
    // 2.5e-11 is under 1e-10.
    luaL_newmetatable(L, name);
    // lua_setglobal pops what it stores, so it is given a second reference while the first stays
    // behind as the script's argument. Both refer to the same table, as does the registry entry:
    // when the script writes New or __add into its parameter, the global and the metatable have it
    // too. This is why the tables can be published while they are still empty.
    lua_pushvalue(L, -1);
    // The class that scripts call and the metatable of its instances are one table: Vector3.New is
    // a field of it, and so is the __index that a vector's lookups go through. The script's own
    // functions hold these tables as locals and do not read the globals back, so a script that
    // later assigns something else to the global Vector3 does not disturb vector arithmetic or the
    // other types. Until the script below has run, the global is an empty table and Vector3.New is
    // nil.
    lua_setglobal(L, name);
  }
  // Runs the script with the tables as its varargs and asks for no results, since its work is done
  // by filling them. On success the chunk and the arguments are popped, taking the height from
  // base + 8 back to base; on failure they are replaced by one message, at base + 1. The last 0
  // means no message handler, so the message has no traceback. The order of sections in the script
  // matters: local functions must be defined above their users, as V3 and normalize3 are for
  // Quaternion and Bounds, and V2 for Rect.
  if (lua_pcall(L, kValueTypeCount, 0, 0) != 0) {
    // Reached when the script compiled but raised an error while running, for instance when an
    // argument arrived as nil and a function was assigned into it. The same rule as above holds
    // for the text: it is copied into the std::string first and popped afterwards.
    engine::Log::error(std::string("value types: ") + lua_tostring(L, -1));
    // This drops the message only. The registry entries and globals set in the loop stay, holding
    // whatever the script had filled in before it stopped. If it failed in the Color section, for
    // example, Vector3, Vector2, Vector4 and Quaternion would be complete, as their sections come
    // earlier, while Rect and Bounds would still have no functions.
    lua_settop(L, base);
    // After this result a global such as Vector3 exists but may have no New, so testing the global
    // for nil does not tell whether the types are usable; the returned value does.
    return false;
  }
  // lua_pcall was asked for no results, so the height is already base and this changes nothing
  // today. It keeps the promise to the caller if the script is ever given return values or the
  // loop leaves more behind.
  lua_settop(L, base);
  // True means the script ran to its end, so each type has passed through valueClass and its
  // properties work. Reading Vector3.New(3, 4, 0).magnitude finds no such field in the value or
  // the class, falls through to the getter and gives 5. For a Rect with x 1 and width 3, assigning
  // xMax = 10 reaches the setter, which makes the width 9. Assigning x instead writes straight
  // into the table and moves the whole rectangle, because Lua consults __newindex only for a key
  // the table does not hold.
  return true;
}

}  // namespace lua
