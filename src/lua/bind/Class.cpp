// The class registry: global class tables, member lookup, the one proxy per
// scene object, shared-record userdata and overload choice.
//
// Lookup cost: every class keeps flattened Lua tables of its members and its
// bases' (methods, getters, setters), and its __index/__newindex are small
// Lua functions over them, so `obj:Method()` is one table read in Lua; only
// fields and properties call into C. Tables are rewritten at registration
// time whenever a class or one of its bases gains a member.
#include "lua/bind/Class.h"

#include <limits>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <typeinfo>

#include "engine/Object.h"

namespace lua {

namespace {

// Userdata are ours when their size and magic match: only C code makes full
// userdata, and no library in the state makes one of these sizes.
constexpr uint64_t kHandleMagic = 0x56454c4d4f524831ull;  // "VELMORH1"
constexpr uint64_t kRecordMagic = 0x56454c4d4f525231ull;  // "VELMORR1"

struct HandleBox {
  uint64_t magic = kHandleMagic;
  engine::ObjectId id;
  const ClassInfo* cls = nullptr;
};

struct RecordBox {
  uint64_t magic = kRecordMagic;
  const ClassInfo* cls = nullptr;
  Boxed boxed;
};

template <class Box>
Box* boxAt(lua_State* L, int index, uint64_t magic) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(Box)) return nullptr;
  auto* box = static_cast<Box*>(lua_touserdata(L, index));
  return box->magic == magic ? box : nullptr;
}

const ClassInfo* classOfUserdata(lua_State* L, int index) {
  if (auto* h = boxAt<HandleBox>(L, index, kHandleMagic)) return h->cls;
  if (auto* r = boxAt<RecordBox>(L, index, kRecordMagic)) return r->cls;
  return nullptr;
}

ClassInfo* upvalueClass(lua_State* L) { return static_cast<ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1))); }

const char* keyText(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : luaL_typename(L, index);
}

bool has(lua_State* L, int ref, int keyIndex) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushvalue(L, keyIndex);
  lua_rawget(L, -2);
  const bool found = !lua_isnil(L, -1);
  lua_pop(L, 2);
  return found;
}

// Raises `format` with the class and key at the script's position (the
// lookup functions call these, so the script is two frames up).
int missing(lua_State* L, const char* format) {
  ClassInfo* cls = upvalueClass(L);
  luaL_where(L, 2);
  lua_pushfstring(L, format, cls->name.c_str(), keyText(L, 2));
  lua_concat(L, 2);
  return lua_error(L);
}

// ---- destroyed objects ----
//
// The instance side of a scene class (its methods, getters and setters as
// the instance lookup finds them, and the missing-name handlers) is made of
// closures that check the object first; the class table keeps the plain
// functions, so `Object.Destroy(obj)` still takes a destroyed object (as nil).

// The value at 1 is a handle whose object was destroyed.
bool destroyedSelf(lua_State* L) {
  bool isHandle = false;
  return !ToObject(L, 1, &isHandle) && isHandle;
}

// Raises "<where>: attempt to use a destroyed object (<class>)" at the
// script position `level` frames up.
int destroyedError(lua_State* L, const char* where, const ClassInfo* cls, int level) {
  luaL_where(L, level);
  lua_pushfstring(L, "%s: attempt to use a destroyed object (%s)", where, cls->name.c_str());
  lua_concat(L, 2);
  return lua_error(L);
}

// Upvalues of the instance-side closures: the member, its class, "Class.name".
template <class Member>
Member* upvalueMember(lua_State* L) { return static_cast<Member*>(lua_touserdata(L, lua_upvalueindex(1))); }
const ClassInfo* upvalueOwner(lua_State* L) { return static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2))); }
const char* upvalueWhere(lua_State* L) { return lua_tostring(L, lua_upvalueindex(3)); }

// The lookup functions call these when a name is not a member (or not writable).
int instanceMissingGet(lua_State* L) {
  if (destroyedSelf(L)) {
    lua_pushfstring(L, "%s.%s", upvalueClass(L)->name.c_str(), keyText(L, 2));
    return destroyedError(L, lua_tostring(L, -1), upvalueClass(L), 2);
  }
  return missing(L, "%s has no member '%s'");
}

int instanceMissingSet(lua_State* L) {
  ClassInfo* cls = upvalueClass(L);
  if (destroyedSelf(L)) {
    lua_pushfstring(L, "%s.%s", cls->name.c_str(), keyText(L, 2));
    return destroyedError(L, lua_tostring(L, -1), cls, 2);
  }
  if (has(L, cls->gettersRef, 2)) return missing(L, "%s.%s is read-only");
  if (has(L, cls->methodsRef, 2)) return missing(L, "%s.%s is a method and cannot be assigned");
  return missing(L, "%s has no member '%s'");
}

int staticMissingGet(lua_State* L) { return missing(L, "%s has no member '%s'"); }

int staticMissingSet(lua_State* L) {
  ClassInfo* cls = upvalueClass(L);
  if (has(L, cls->staticGettersRef, 2)) return missing(L, "%s.%s is read-only");
  return missing(L, "%s has no field '%s' to assign");
}

// ---- direct roads ----
//
// Compiled script code calls these through LuaJIT's FFI (the lookup
// functions below cast them once): no Lua stack, no C API, so a loop that
// reads Time.deltaTime or assigns t.localPosition stays on its trace. They
// never reach the Lua state and never throw: anything but success answers 1
// and the caller takes the C road, which raises the right error.

// The handle payload FFI hands over for a proxy userdata, when it is one.
engine::Object* directObject(const void* handle, const ClassInfo** cls) {
  const auto* box = static_cast<const HandleBox*>(handle);
  if (!box || box->magic != kHandleMagic) return nullptr;
  *cls = box->cls;
  return engine::ObjectRegistry::resolve(box->id);
}

int directGet(void* getter, const void* handle, double* out) noexcept {
  const ClassInfo* cls = nullptr;
  engine::Object* object = directObject(handle, &cls);
  if (!getter || !object || !out) return 1;
  try {
    return static_cast<Callable*>(getter)->getNumbers(object, cls, out) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

int directSet(void* setter, const void* handle, const double* fields) noexcept {
  const ClassInfo* cls = nullptr;
  engine::Object* object = directObject(handle, &cls);
  if (!setter || !object) return 1;
  try {
    return static_cast<Callable*>(setter)->setNumbers(object, cls, fields) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

}  // namespace
}  // namespace lua

extern "C" {

// A plain static number getter (Callable::number) into *out; 0 when served.
int velmor_static_number(void* getter, double* out) noexcept {
  if (!getter || !out) return 1;
  try {
    return static_cast<lua::Callable*>(getter)->number(out) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

// A plain value-type setter by fields (Callable::setNumbers) on the object
// behind a proxy's payload; 0 when served.
int velmor_set_fields2(void* setter, const void* handle, double a, double b) noexcept {
  const double f[] = {a, b};
  return lua::directSet(setter, handle, f);
}
int velmor_set_fields3(void* setter, const void* handle, double a, double b, double c) noexcept {
  const double f[] = {a, b, c};
  return lua::directSet(setter, handle, f);
}
int velmor_set_fields4(void* setter, const void* handle, double a, double b, double c, double d) noexcept {
  const double f[] = {a, b, c, d};
  return lua::directSet(setter, handle, f);
}

// A plain value-type getter by fields (Callable::getNumbers) into out[0..3];
// 0 when served.
int velmor_get_fields(void* getter, const void* handle, double* out) noexcept {
  return lua::directGet(getter, handle, out);
}

}  // extern "C"

namespace lua {
namespace {

// Makers of the lookup functions; the tables and the missing-name handlers
// are their upvalues.
const char* const kFactories = R"LUA(
-- The direct roads through LuaJIT's FFI (the C functions below, passed in as
-- light userdata); without the FFI every member takes the Lua C API road.
local numberRoad, setRoads, getRoad, numberBox, fieldsBox, pointer
do
  local ok, ffi = pcall(require, "ffi")
  if ok and type(ffi) == "table" and ffi.cast then
    local number, set2, set3, set4, get = ...
    getRoad = ffi.cast("int (*)(void *, void *, double *)", get)
    fieldsBox = ffi.new("double[4]")
    numberRoad = ffi.cast("int (*)(void *, double *)", number)
    setRoads = {
      [2] = ffi.cast("int (*)(void *, void *, double, double)", set2),
      [3] = ffi.cast("int (*)(void *, void *, double, double, double)", set3),
      [4] = ffi.cast("int (*)(void *, void *, double, double, double, double)", set4),
    }
    numberBox = ffi.new("double[1]")
    pointer = function(p) return ffi.cast("void *", p) end
  end
end
local type, getmetatable, setmetatable, assert, loadstring, concat =
  type, getmetatable, setmetatable, assert, loadstring, table.concat

-- The maker of a direct value-type setter for these field names: the names
-- are written into its text, so compiled code reads them as constant keys
-- and the table a script builds for the assignment need not be made at all.
local directSetters = {}
local function directSetter(names, n)
  local key = concat(names, ",", 1, n)
  local maker = directSetters[key]
  if maker then return maker end
  local fields, numbers = {}, {}
  for i = 1, n do
    assert(names[i]:match("^[%a_][%w_]*$"))
    fields[i] = "v." .. names[i]
    numbers[i] = "type(f" .. i .. ") == 'number'"
  end
  local list = ("f1, f2, f3, f4"):sub(1, 4 * n - 2)
  local text = "local type, getmetatable, set, whole, road, ctx, mt = ...\n" ..
    "return function(self, v)\n" ..
    "  if type(v) ~= 'table' then return whole(self, v) end\n" ..
    "  local " .. list .. " = " .. concat(fields, ", ") .. "\n" ..
    "  if getmetatable(self) == mt and " .. concat(numbers, " and ") ..
    " and road(ctx, self, " .. list .. ") == 0 then return end\n" ..
    "  return set(self, " .. list .. ")\n" ..
    "end\n"
  maker = assert(loadstring(text, "=velmor_classes"))
  directSetters[key] = maker
  return maker
end

-- The maker of a direct value-type getter for these field names: the value
-- is made in Lua from the numbers the host wrote into the box, so compiled
-- code that reads only its fields never makes the table.
local directGetters = {}
local function directGetter(names, n)
  local key = concat(names, ",", 1, n)
  local maker = directGetters[key]
  if maker then return maker end
  local fields = {}
  for i = 1, n do
    assert(names[i]:match("^[%a_][%w_]*$"))
    fields[i] = names[i] .. " = box[" .. (i - 1) .. "]"
  end
  local text = "local getmetatable, setmetatable, slow, road, ctx, mt, vmt, box = ...\n" ..
    "return function(self)\n" ..
    "  if getmetatable(self) == mt and road(ctx, self, box) == 0 then\n" ..
    "    return setmetatable({" .. concat(fields, ", ") .. "}, vmt)\n" ..
    "  end\n" ..
    "  return slow(self)\n" ..
    "end\n"
  maker = assert(loadstring(text, "=velmor_classes"))
  directGetters[key] = maker
  return maker
end

return function(methods, getters, missing)
  return function(self, key)
    local m = methods[key]
    if m ~= nil then return m end
    local g = getters[key]
    if g ~= nil then return g(self) end
    return missing(self, key)
  end
end, function(setters, missing)
  return function(self, key, value)
    local s = setters[key]
    if s ~= nil then s(self, value) return end
    missing(self, key, value)
  end
end, function(getters, missing)
  return function(t, key)
    local g = getters[key]
    if g ~= nil then return g() end
    return missing(t, key)
  end
end, function(setters, missing)
  return function(t, key, value)
    local s = setters[key]
    if s ~= nil then s(value) return end
    missing(t, key, value)
  end
end, function(set, whole, plain, setter, mt, a, b, c, d)
  -- A value-type setter by fields; anything but a table goes to the whole
  -- setter, which says what was wrong with it. A plain one first tries the
  -- direct road with an object of its class (mt) and numbers; a destroyed
  -- object, another class or a field that is no number take the C road,
  -- which raises the error.
  local n = d ~= nil and 4 or c ~= nil and 3 or 2
  local road = plain and setRoads and setRoads[n]
  if road then return directSetter({a, b, c, d}, n)(type, getmetatable, set, whole, road, pointer(setter), mt) end
  if d ~= nil then
    return function(self, v)
      if type(v) == "table" then return set(self, v[a], v[b], v[c], v[d]) end
      return whole(self, v)
    end
  elseif c ~= nil then
    return function(self, v)
      if type(v) == "table" then return set(self, v[a], v[b], v[c]) end
      return whole(self, v)
    end
  end
  return function(self, v)
    if type(v) == "table" then return set(self, v[a], v[b]) end
    return whole(self, v)
  end
end, function(getter, slow)
  -- A plain number getter of a static class; the C road when the direct one
  -- cannot serve (or raised).
  if not numberRoad then return slow end
  local ctx = pointer(getter)
  return function()
    if numberRoad(ctx, numberBox) == 0 then return numberBox[0] end
    return slow()
  end
end, function(slow, getter, mt, vmt, a, b, c, d)
  -- A plain value-type getter of scene objects; a destroyed object or
  -- another class take the C road (slow), which raises the error.
  if not getRoad or type(vmt) ~= "table" then return slow end
  local n = d ~= nil and 4 or c ~= nil and 3 or 2
  return directGetter({a, b, c, d}, n)(getmetatable, setmetatable, slow, getRoad, pointer(getter), mt, vmt, fieldsBox)
end
)LUA";

constexpr int kFactoryCount = 7;

// Two proxies are equal when they stand for the same object; every destroyed
// object is equal to every other (they all stand for nil).
int handleEq(lua_State* L) {
  bool ha = false, hb = false;
  engine::Object* a = ToObject(L, 1, &ha);
  engine::Object* b = ToObject(L, 2, &hb);
  if (ha && hb) {
    lua_pushboolean(L, a == b);
    return 1;
  }
  const Boxed* ra = ToBoxed(L, 1);
  const Boxed* rb = ToBoxed(L, 2);
  lua_pushboolean(L, ra && rb && ra->ptr == rb->ptr);
  return 1;
}

int instanceToString(lua_State* L) {
  ClassInfo* cls = upvalueClass(L);
  if (cls->sceneObject) {
    bool isHandle = false;
    engine::Object* o = ToObject(L, 1, &isHandle);
    if (!o) lua_pushstring(L, "null");
    else lua_pushfstring(L, "%s: %d", cls->name.c_str(), o->GetInstanceID());
  } else {
    lua_pushfstring(L, "%s: %p", cls->name.c_str(), lua_touserdata(L, 1));
  }
  return 1;
}

int recordGc(lua_State* L) {
  if (auto* box = boxAt<RecordBox>(L, 1, kRecordMagic)) box->~RecordBox();
  return 0;
}

int dispatch(lua_State* L) {
  auto* f = static_cast<Function*>(lua_touserdata(L, lua_upvalueindex(1)));
  return Guarded(L, f->name.c_str(), [&] { return f->invoke(L); });
}

// Called by the lookup functions, so the script is two frames up.
int propertyGet(lua_State* L) {
  auto* p = static_cast<Property*>(lua_touserdata(L, lua_upvalueindex(1)));
  return Guarded(L, p->name.c_str(), [&] { return p->get->call(L); }, 2);
}

int propertySet(lua_State* L) {
  auto* p = static_cast<Property*>(lua_touserdata(L, lua_upvalueindex(1)));
  Guarded(L, p->name.c_str(), [&] { return p->set->call(L); }, 2);
  return 0;
}

// The instance side of a scene class: as above, once the object is known to
// live; the object read here is handed on, so the member does not read it again.
int instanceDispatch(lua_State* L) {
  auto* f = upvalueMember<Function>(L);
  bool isHandle = false;
  const ClassInfo* held = nullptr;
  engine::Object* self = ToObject(L, 1, &isHandle, &held);
  if (isHandle && !self) return destroyedError(L, upvalueWhere(L), upvalueOwner(L), 1);
  if (f->raw) return f->raw(L);
  if (!self) return Guarded(L, f->name.c_str(), [&] { return f->invoke(L); });
  return Guarded(L, f->name.c_str(), [&] { return f->invokeOn(L, self, held); });
}

int instanceGet(lua_State* L) {
  auto* p = upvalueMember<Property>(L);
  bool isHandle = false;
  const ClassInfo* held = nullptr;
  engine::Object* self = ToObject(L, 1, &isHandle, &held);
  if (isHandle && !self) return destroyedError(L, upvalueWhere(L), upvalueOwner(L), 2);
  return Guarded(L, p->name.c_str(), [&] { return p->get->callOn(L, self, held); }, 2);
}

int instanceSet(lua_State* L) {
  auto* p = upvalueMember<Property>(L);
  bool isHandle = false;
  const ClassInfo* held = nullptr;
  engine::Object* self = ToObject(L, 1, &isHandle, &held);
  if (isHandle && !self) return destroyedError(L, upvalueWhere(L), upvalueOwner(L), 2);
  Guarded(L, p->name.c_str(), [&] { return p->set->callOn(L, self, held); }, 2);
  return 0;
}

// The by-fields road of a value-type setter (self, f1, f2, ...); tail-called
// by the Lua function in the setters table, so the script is two frames up.
int instanceSetFields(lua_State* L) {
  auto* p = upvalueMember<Property>(L);
  bool isHandle = false;
  const ClassInfo* held = nullptr;
  engine::Object* self = ToObject(L, 1, &isHandle, &held);
  if (isHandle && !self) return destroyedError(L, upvalueWhere(L), upvalueOwner(L), 2);
  Guarded(L, p->name.c_str(), [&] { return p->setFields->callOn(L, self, held); }, 2);
  return 0;
}

int newTableRef(lua_State* L) {
  lua_newtable(L);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

int closureRef(lua_State* L, lua_CFunction fn, void* upvalue) {
  lua_pushlightuserdata(L, upvalue);
  lua_pushcclosure(L, fn, 1);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// t[name] = registry[ref] (nil for LUA_NOREF), raw.
void setRaw(lua_State* L, int tableRef, const std::string& name, int valueRef) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
  lua_pushlstring(L, name.data(), name.size());
  if (valueRef == LUA_NOREF) lua_pushnil(L);
  else lua_rawgeti(L, LUA_REGISTRYINDEX, valueRef);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// t[name] = an instance-side closure of `fn` over (member, cls, "Class.name"),
// or nil without a member; raw.
void setInstance(lua_State* L, int tableRef, const ClassInfo& cls, const std::string& name, lua_CFunction fn,
                 void* member) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
  lua_pushlstring(L, name.data(), name.size());
  if (!member) {
    lua_pushnil(L);
  } else {
    lua_pushlightuserdata(L, member);
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&cls));
    lua_pushfstring(L, "%s.%s", cls.name.c_str(), name.c_str());
    lua_pushcclosure(L, fn, 3);
  }
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// setters[name] = the Lua function that hands a value's fields to the
// by-fields setter, and anything else to the whole one (already in the table).
void setFieldSetter(lua_State* L, int factoriesRef, const ClassInfo& cls, const std::string& name, Property& p) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.settersRef);
  const int setters = lua_gettop(L);
  lua_pushlstring(L, name.data(), name.size());
  lua_rawgeti(L, LUA_REGISTRYINDEX, factoriesRef);
  lua_rawgeti(L, -1, 5);
  lua_remove(L, -2);
  lua_pushlightuserdata(L, &p);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(&cls));
  lua_pushfstring(L, "%s.%s", cls.name.c_str(), name.c_str());
  lua_pushcclosure(L, instanceSetFields, 3);
  lua_pushlstring(L, name.data(), name.size());
  lua_rawget(L, setters);  // the whole setter
  lua_pushboolean(L, p.plain);
  lua_pushlightuserdata(L, p.setFields.get());
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metatableRef);
  for (const std::string& field : p.fieldNames) lua_pushlstring(L, field.data(), field.size());
  lua_call(L, 5 + static_cast<int>(p.fieldNames.size()), 1);
  lua_rawset(L, setters);
  lua_pop(L, 1);
}

// staticGetters[name] = the getter of a plain static property: a Lua
// function that reads a number through the direct road first (a getter of
// anything else answers false there and takes the C closure).
void setStaticNumber(lua_State* L, int factoriesRef, const ClassInfo& cls, const std::string& name, Property& p) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.staticGettersRef);
  lua_pushlstring(L, name.data(), name.size());
  lua_rawgeti(L, LUA_REGISTRYINDEX, factoriesRef);
  lua_rawgeti(L, -1, 6);
  lua_remove(L, -2);
  lua_pushlightuserdata(L, p.get.get());
  lua_rawgeti(L, LUA_REGISTRYINDEX, p.getRef);
  lua_call(L, 2, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// getters[name] = the Lua function that reads a plain value-type property
// through the direct road first, and through the instance getter (already in
// the table) when that cannot serve.
void setFieldGetter(lua_State* L, int factoriesRef, const ClassInfo& cls, const std::string& name, Property& p) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.gettersRef);
  const int getters = lua_gettop(L);
  lua_pushlstring(L, name.data(), name.size());
  lua_rawgeti(L, LUA_REGISTRYINDEX, factoriesRef);
  lua_rawgeti(L, -1, 7);
  lua_remove(L, -2);
  lua_pushlstring(L, name.data(), name.size());
  lua_rawget(L, getters);  // the instance getter
  lua_pushlightuserdata(L, p.getFields.get());
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metatableRef);
  luaL_getmetatable(L, p.getType.c_str());
  for (const std::string& field : p.getFieldNames) lua_pushlstring(L, field.data(), field.size());
  lua_call(L, 4 + static_cast<int>(p.getFieldNames.size()), 1);
  lua_rawset(L, getters);
  lua_pop(L, 1);
}

// Pushes factory number `which` called with the registry values `refs` and a
// C closure over `cls`.
void makeLookup(lua_State* L, int factoriesRef, int which, std::initializer_list<int> refs, lua_CFunction missing,
                ClassInfo* cls) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, factoriesRef);
  lua_rawgeti(L, -1, which);
  lua_remove(L, -2);
  for (int ref : refs) lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushlightuserdata(L, cls);
  lua_pushcclosure(L, missing, 1);
  lua_call(L, static_cast<int>(refs.size()) + 1, 1);
}

std::string argTypes(lua_State* L) {
  std::string out;
  for (int i = 1, top = lua_gettop(L); i <= top; ++i) {
    if (i > 1) out += ", ";
    const ClassInfo* c = classOfUserdata(L, i);
    out += c ? c->name : luaL_typename(L, i);
  }
  return out;
}

}  // namespace

// ---- overloads ----

namespace {

// Stack sizes up to this are indexed; larger ones (rest arguments) score
// every overload.
constexpr int kIndexedTops = 32;

[[gnu::noinline, gnu::cold]] int noneFits(lua_State* L, Function& f) {
  if (f.overloads.empty()) throw std::runtime_error("no overloads");
  if (f.overloads.front()->lacksSelf(L)) return f.overloads.front()->call(L);  // says what is missing
  throw std::runtime_error("no overload takes (" + argTypes(L) + ")");
}

// The highest score `c` can give for `top` values: every parameter is
// scored, left-out ones too, and rest arguments score each value they take.
int bestScore(const Callable& c, int top) {
  const Callable::Shape& s = c.shape;
  if (s.params < 0) return 1 << 30;
  if (!s.rest) return 2 * s.params;
  const int given = top - (s.first - 1);
  return 2 * (s.params - 1 + std::max(0, given - (s.params - 1)));
}

}  // namespace

void Function::index() {
  indexed = overloads.size();
  for (auto& r : remembered) r = {};
  candidates.clear();
  candidatesFrom.clear();
  int tops = 0;
  for (const auto& o : overloads) {
    const int largest = o->shape.maxTop >= Callable::kAnyTop ? o->shape.minTop : o->shape.maxTop;
    tops = std::max(tops, std::min(largest, kIndexedTops));
  }
  for (int top = 0; top <= tops; ++top) {
    const size_t first = candidates.size();
    candidatesFrom.push_back(static_cast<uint32_t>(first));
    for (const auto& o : overloads)
      if (o->shape.minTop <= top && top <= o->shape.maxTop) candidates.push_back({o.get(), -1});
    int later = -1;
    for (size_t i = candidates.size(); i-- > first;) {
      candidates[i].laterBest = later;
      later = std::max(later, bestScore(*candidates[i].callable, top));
    }
  }
  candidatesFrom.push_back(static_cast<uint32_t>(candidates.size()));
}

namespace {

// The kinds of up to eight plain arguments as one nonzero number; 0 when an
// argument is anything else (a table, a function, an object...) or there are
// more. A number's kind is whether it is whole, the one thing about its value
// that any parameter's score looks at.
uint32_t ArgumentKinds(lua_State* L, int top) {
  if (top > 8) return 0;
  uint32_t kinds = 1u << 31 | static_cast<uint32_t>(top);
  for (int i = 1; i <= top; ++i) {
    uint32_t kind = 0;
    switch (lua_type(L, i)) {
      case LUA_TNIL: kind = 1; break;
      case LUA_TBOOLEAN: kind = 2; break;
      case LUA_TNUMBER: {
        const double d = lua_tonumber(L, i);
        kind = d == std::trunc(d) ? 3 : 4;
        break;
      }
      case LUA_TSTRING: kind = 5; break;
      default: return 0;
    }
    kinds |= kind << (4 + 3 * (i - 1));
  }
  return kinds;
}

}  // namespace

int Function::choose(lua_State* L) {
  if (indexed != overloads.size()) index();
  const int top = lua_gettop(L);
  const uint32_t kinds = ArgumentKinds(L, top);
  if (kinds != 0)
    for (const Remembered& r : remembered)
      if (r.kinds == kinds) return r.callable->call(L);
  Callable* chosen = pick(L, top);
  if (!chosen) return noneFits(L, *this);
  if (kinds != 0) remembered[nextRemembered++ % std::size(remembered)] = {kinds, chosen};
  return chosen->call(L);
}

// The first overload of the best score wins. Overloads that do not take
// this many values would score -1 and are not asked; scoring stops when no
// later overload can beat the best so far.
Callable* Function::pick(lua_State* L, int top) {
  Callable* chosen = nullptr;
  int best = -1;
  if (static_cast<size_t>(top) + 1 < candidatesFrom.size()) {
    for (uint32_t i = candidatesFrom[top], end = candidatesFrom[top + 1]; i < end; ++i) {
      const Candidate& c = candidates[i];
      const int s = c.callable->scoreFitted(L);
      if (s > best) {
        best = s;
        chosen = c.callable;
      }
      if (best >= c.laterBest) break;
    }
  } else {
    for (auto& o : overloads) {
      const int s = o->score(L);
      if (s > best) {
        best = s;
        chosen = o.get();
      }
    }
  }
  return chosen;
}

namespace detail {

float FieldNumber(lua_State* L, int index, float fallback, const char* type, const char* field) {
  switch (lua_type(L, index)) {
    case LUA_TNUMBER: return static_cast<float>(lua_tonumber(L, index));
    case LUA_TNONE:
    case LUA_TNIL: return fallback;
    default: throw ArgError(2, std::string(type) + "." + field + " must be a number");
  }
}

void ArityError(lua_State* L, int got, int min, int max) {
  std::string want = min == max ? std::to_string(min) : max >= (1 << 20) ? std::to_string(min) + " or more"
                                                                         : std::to_string(min) + " to " + std::to_string(max);
  throw std::runtime_error("expected " + want + " argument" + (max == 1 && min == 1 ? "" : "s") + ", got " +
                           std::to_string(got));
}

size_t ArrayLength(lua_State* L, int index) {
  // The table's own field: reading it runs none of the script's metamethods.
  lua_pushliteral(L, "n");
  lua_rawget(L, index < 0 && index > LUA_REGISTRYINDEX ? index - 1 : index);
  const bool counted = lua_type(L, -1) == LUA_TNUMBER;
  const double n = counted ? lua_tonumber(L, -1) : 0;
  lua_pop(L, 1);
  // A length no array could have (huge, infinite) saturates; the caller refuses it.
  if (counted && n >= 0) return n < 1e15 ? static_cast<size_t>(n) : std::numeric_limits<size_t>::max();
  return lua_objlen(L, index);
}

}  // namespace detail

// ---- registry ----

ClassRegistry::ClassRegistry(lua_State* L) : L_(L) {
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  proxiesRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

  luaL_loadbuffer(L, kFactories, std::strlen(kFactories), "=velmor_classes");
  lua_pushlightuserdata(L, reinterpret_cast<void*>(&velmor_static_number));
  lua_pushlightuserdata(L, reinterpret_cast<void*>(&velmor_set_fields2));
  lua_pushlightuserdata(L, reinterpret_cast<void*>(&velmor_set_fields3));
  lua_pushlightuserdata(L, reinterpret_cast<void*>(&velmor_set_fields4));
  lua_pushlightuserdata(L, reinterpret_cast<void*>(&velmor_get_fields));
  lua_call(L, 5, kFactoryCount);
  lua_createtable(L, kFactoryCount, 0);
  lua_insert(L, -1 - kFactoryCount);
  for (int i = kFactoryCount; i >= 1; --i) lua_rawseti(L, -1 - i, i);
  factoriesRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_pushcfunction(L, handleEq);
  eqRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

ClassRegistry::~ClassRegistry() = default;

ClassInfo* ClassRegistry::find(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

std::vector<ClassInfo*> ClassRegistry::all() const {
  std::vector<ClassInfo*> out;
  out.reserve(classes_.size());
  for (const auto& c : classes_) out.push_back(c.get());
  return out;
}

ClassInfo* ClassRegistry::findByName(const std::string& name) const {
  for (const auto& c : classes_)
    if (c->name == name) return c.get();
  return nullptr;
}

ClassInfo& ClassRegistry::obtain(std::type_index type, const std::string& name, bool sceneObject,
                                 bool (*accepts)(const engine::Object*)) {
  if (ClassInfo* existing = find(type)) return *existing;
  lua_State* L = L_;
  auto owned = std::make_unique<ClassInfo>();
  ClassInfo* cls = owned.get();
  cls->name = name;
  cls->type = type;
  cls->sceneObject = sceneObject;
  cls->accepts = accepts;
  cls->methodsRef = newTableRef(L);
  cls->gettersRef = newTableRef(L);
  cls->settersRef = newTableRef(L);
  cls->staticGettersRef = newTableRef(L);
  cls->staticSettersRef = newTableRef(L);

  // The global class table; its metatable serves the static members.
  lua_newtable(L);
  lua_createtable(L, 0, 2);
  makeLookup(L, factoriesRef_, 3, {cls->staticGettersRef}, staticMissingGet, cls);
  lua_setfield(L, -2, "__index");
  makeLookup(L, factoriesRef_, 4, {cls->staticSettersRef}, staticMissingSet, cls);
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_setglobal(L, name.c_str());
  cls->tableRef = luaL_ref(L, LUA_REGISTRYINDEX);

  // The metatable of instances.
  lua_createtable(L, 0, 6);
  makeLookup(L, factoriesRef_, 1, {cls->methodsRef, cls->gettersRef}, instanceMissingGet, cls);
  lua_setfield(L, -2, "__index");
  makeLookup(L, factoriesRef_, 2, {cls->settersRef}, instanceMissingSet, cls);
  lua_setfield(L, -2, "__newindex");
  lua_pushlightuserdata(L, cls);
  lua_pushcclosure(L, instanceToString, 1);
  lua_setfield(L, -2, "__tostring");
  // One __eq function for every class: Lua compares two userdata through
  // __eq only when both carry the same one.
  lua_rawgeti(L, LUA_REGISTRYINDEX, eqRef_);
  lua_setfield(L, -2, "__eq");
  if (!sceneObject) {
    lua_pushcfunction(L, recordGc);
    lua_setfield(L, -2, "__gc");
  }
  cls->metatableRef = luaL_ref(L, LUA_REGISTRYINDEX);

  classes_.push_back(std::move(owned));
  byType_[type] = cls;
  byDynamicType_.clear();
  return *cls;
}

void ClassRegistry::setBase(ClassInfo& cls, ClassInfo& base) {
  for (const ClassInfo* b = &base; b; b = b->base)
    if (b == &cls) return;  // no cycles
  cls.base = &base;
  cls.depth = base.depth + 1;
  byDynamicType_.clear();
  publish(cls, nullptr);
}

ClassInfo* ClassRegistry::classOf(const engine::Object* object) {
  const std::type_index dynamic = typeid(*object);
  if (auto it = byDynamicType_.find(dynamic); it != byDynamicType_.end()) return it->second;
  ClassInfo* best = find(dynamic);
  if (!best || !best->sceneObject) {
    best = nullptr;
    for (const auto& c : classes_) {
      // Ties go to the later registration: it is the more specific binding.
      if (c->sceneObject && c->accepts && c->accepts(object) && (!best || c->depth >= best->depth)) best = c.get();
    }
  }
  byDynamicType_[dynamic] = best;
  return best;
}

Function* ClassRegistry::functionFor(ClassInfo& cls, const std::string& name, bool isStatic) {
  Member& m = cls.own[name];
  if (!m.function) {
    functions_.push_back(std::make_unique<Function>());
    m.function = functions_.back().get();
    m.function->name = cls.name + "." + name;
    m.property = nullptr;
  }
  m.isStatic = isStatic;
  return m.function;
}

void ClassRegistry::addMethod(ClassInfo& cls, const std::string& name, std::unique_ptr<Callable> callable,
                              bool isStatic) {
  Function* f = functionFor(cls, name, isStatic);
  if (f->closureRef == LUA_NOREF) f->closureRef = closureRef(L_, dispatch, f);
  f->overloads.push_back(std::move(callable));
  f->only = f->overloads.size() == 1 ? f->overloads.front().get() : nullptr;
  publish(cls, &name);
}

void ClassRegistry::addRaw(ClassInfo& cls, const std::string& name, lua_CFunction fn) {
  Function* f = functionFor(cls, name, true);
  if (f->closureRef != LUA_NOREF) luaL_unref(L_, LUA_REGISTRYINDEX, f->closureRef);
  f->raw = fn;
  lua_pushcfunction(L_, fn);
  f->closureRef = luaL_ref(L_, LUA_REGISTRYINDEX);
  publish(cls, &name);
}

void ClassRegistry::addProperty(ClassInfo& cls, const std::string& name, std::unique_ptr<Callable> get,
                                std::unique_ptr<Callable> set, bool isStatic, std::unique_ptr<Callable> setFields,
                                std::vector<std::string> fieldNames, bool plain) {
  auto p = std::make_unique<Property>();
  p->name = cls.name + "." + name;
  p->plain = plain;
  p->get = std::move(get);
  p->set = std::move(set);
  if (p->set && setFields && fieldNames.size() >= 2 && fieldNames.size() <= 4) {
    p->setFields = std::move(setFields);
    p->fieldNames = std::move(fieldNames);
  }
  p->getRef = closureRef(L_, propertyGet, p.get());
  if (p->set) p->setRef = closureRef(L_, propertySet, p.get());
  Member& m = cls.own[name];
  m.function = nullptr;
  m.property = p.get();
  m.isStatic = isStatic;
  properties_.push_back(std::move(p));
  publish(cls, &name);
}

void ClassRegistry::addFieldGetter(ClassInfo& cls, const std::string& name, std::unique_ptr<Callable> getFields,
                                   std::string valueType, std::vector<std::string> fieldNames) {
  auto it = cls.own.find(name);
  if (it == cls.own.end() || !it->second.property || fieldNames.size() < 2 || fieldNames.size() > 4) return;
  Property& p = *it->second.property;
  p.getFields = std::move(getFields);
  p.getType = std::move(valueType);
  p.getFieldNames = std::move(fieldNames);
  publish(cls, &name);
}

void ClassRegistry::publish(ClassInfo& cls, const std::string* name) {
  // Bases before the classes derived from them: depth order.
  std::vector<ClassInfo*> affected;
  for (const auto& c : classes_)
    for (const ClassInfo* b = c.get(); b; b = b->base)
      if (b == &cls) {
        affected.push_back(c.get());
        break;
      }
  std::stable_sort(affected.begin(), affected.end(), [](auto* a, auto* b) { return a->depth < b->depth; });
  for (ClassInfo* c : affected) {
    if (name) publishName(*c, *name);
    else publishAll(*c);
  }
}

void ClassRegistry::publishAll(ClassInfo& cls) {
  std::set<std::string> names;
  for (const ClassInfo* c = &cls; c; c = c->base)
    for (const auto& [name, member] : c->own) names.insert(name);
  for (const auto& name : names) publishName(cls, name);
}

void ClassRegistry::publishName(ClassInfo& cls, const std::string& name) {
  // The nearest definition along the chain wins.
  const Member* m = nullptr;
  for (const ClassInfo* c = &cls; c && !m; c = c->base)
    if (auto it = c->own.find(name); it != c->own.end()) m = &it->second;
  if (!m) return;
  const int fn = m->function ? m->function->closureRef : LUA_NOREF;
  const int get = m->property ? m->property->getRef : LUA_NOREF;
  const int set = m->property ? m->property->setRef : LUA_NOREF;
  lua_State* L = L_;
  setRaw(L, cls.tableRef, name, fn);
  if (cls.sceneObject) {
    // Reached through an object: each checks the object first.
    Property* p = m->isStatic ? nullptr : m->property;
    setInstance(L, cls.methodsRef, cls, name, instanceDispatch, m->function);
    setInstance(L, cls.gettersRef, cls, name, instanceGet, p);
    setInstance(L, cls.settersRef, cls, name, instanceSet, p && p->set ? p : nullptr);
    if (p && p->set && p->setFields) setFieldSetter(L, factoriesRef_, cls, name, *p);
    if (p && p->plain && p->getFields) setFieldGetter(L, factoriesRef_, cls, name, *p);
  } else {
    setRaw(L, cls.methodsRef, name, fn);
    setRaw(L, cls.gettersRef, name, m->isStatic ? LUA_NOREF : get);
    setRaw(L, cls.settersRef, name, m->isStatic ? LUA_NOREF : set);
  }
  if (m->isStatic && m->property && m->property->plain) setStaticNumber(L, factoriesRef_, cls, name, *m->property);
  else setRaw(L, cls.staticGettersRef, name, m->isStatic ? get : LUA_NOREF);
  setRaw(L, cls.staticSettersRef, name, m->isStatic ? set : LUA_NOREF);
}

// ---- handles and records ----

bool ClassIs(const ClassInfo* cls, std::type_index type) {
  for (; cls; cls = cls->base)
    if (cls->type == type) return true;
  return false;
}

engine::Object* ToObject(lua_State* L, int index, bool* isHandle, const ClassInfo** cls) {
  HandleBox* box = boxAt<HandleBox>(L, index, kHandleMagic);
  *isHandle = box != nullptr;
  if (!box) return nullptr;
  if (cls) *cls = box->cls;
  return engine::ObjectRegistry::resolve(box->id);
}

void PushObject(lua_State* L, const engine::Object* object) {
  State* state = object ? State::from(L) : nullptr;
  if (!state || engine::ObjectRegistry::resolve(object->objectId()) != object) {
    lua_pushnil(L);
    return;
  }
  ClassRegistry& reg = state->classes();
  const engine::ObjectId id = object->objectId();
  lua_rawgeti(L, LUA_REGISTRYINDEX, reg.proxiesRef());
  lua_pushnumber(L, id.index);
  lua_rawget(L, -2);
  if (auto* box = boxAt<HandleBox>(L, -1, kHandleMagic); box && box->id == id) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  ClassInfo* cls = reg.classOf(object);
  if (!cls) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return;
  }
  auto* box = new (lua_newuserdata(L, sizeof(HandleBox))) HandleBox;
  box->id = id;
  box->cls = cls;
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
  lua_setmetatable(L, -2);
  lua_pushnumber(L, id.index);
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);
  lua_remove(L, -2);
}

const Boxed* ToBoxed(lua_State* L, int index) {
  RecordBox* box = boxAt<RecordBox>(L, index, kRecordMagic);
  return box ? &box->boxed : nullptr;
}

void PushBoxed(lua_State* L, const Boxed& boxed) {
  State* state = State::from(L);
  ClassInfo* cls = state ? state->classes().find(boxed.type) : nullptr;
  if (!boxed.ptr || !cls || cls->sceneObject) {
    lua_pushnil(L);
    return;
  }
  auto* box = new (lua_newuserdata(L, sizeof(RecordBox))) RecordBox;
  box->cls = cls;
  box->boxed = boxed;
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
  lua_setmetatable(L, -2);
}

const char* ClassName(lua_State* L, std::type_index type) {
  State* state = State::from(L);
  ClassInfo* cls = state ? state->classes().find(type) : nullptr;
  return cls ? cls->name.c_str() : "object";
}

}  // namespace lua
