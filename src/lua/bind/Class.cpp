// The class registry: global class tables, member lookup metamethods, the
// one proxy per scene object, shared-record userdata and overload choice.
#include "lua/bind/Class.h"

#include <cstring>
#include <typeinfo>

#include "engine/Object.h"

namespace lua {

namespace {

struct HandleBox {
  engine::ObjectId id;
};

struct RecordBox {
  Boxed boxed;
};

// The class of one of our userdata (metatable slot [1]); null for others.
ClassInfo* classOfUserdata(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
  lua_rawgeti(L, -1, 1);
  auto* cls = static_cast<ClassInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return cls;
}

ClassInfo* upvalueClass(lua_State* L) { return static_cast<ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Pushes t[key] of the registry table `ref` when it is not nil.
bool rawLookup(lua_State* L, int ref, int keyIndex) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushvalue(L, keyIndex);
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 2);
    return false;
  }
  lua_remove(L, -2);
  return true;
}

// Looks `key` up along the class chain; pushes the entry (a function or a
// Property lightuserdata) when found.
bool findMember(lua_State* L, ClassInfo* cls, int keyIndex, bool statics) {
  for (ClassInfo* c = cls; c; c = c->base) {
    if (rawLookup(L, statics ? c->staticsRef : c->membersRef, keyIndex)) return true;
    // Static methods of a base class are raw fields of its class table.
    if (statics && c != cls && rawLookup(L, c->tableRef, keyIndex)) return true;
  }
  return false;
}

int noMember(lua_State* L, ClassInfo* cls, int keyIndex) {
  const char* key = lua_isstring(L, keyIndex) ? lua_tostring(L, keyIndex) : luaL_typename(L, keyIndex);
  return luaL_error(L, "%s has no member '%s'", cls->name.c_str(), key);
}

int callGetter(lua_State* L, Property* p, int keep) {
  lua_settop(L, keep);
  return Guarded(L, p->name.c_str(), [&] { return p->get->call(L); });
}

int callSetter(lua_State* L, Property* p, bool instance) {
  if (!p->set) return luaL_error(L, "%s is read-only", p->name.c_str());
  // Instance: (self, key, value) -> (self, value). Static: (table, key, value) -> (value).
  lua_remove(L, 2);
  if (!instance) lua_remove(L, 1);
  Guarded(L, p->name.c_str(), [&] { return p->set->call(L); });
  return 0;
}

int instanceIndex(lua_State* L) {
  ClassInfo* cls = upvalueClass(L);
  if (!findMember(L, cls, 2, false)) return noMember(L, cls, 2);
  if (lua_islightuserdata(L, -1)) return callGetter(L, static_cast<Property*>(lua_touserdata(L, -1)), 1);
  return 1;
}

int instanceNewIndex(lua_State* L) {
  ClassInfo* cls = upvalueClass(L);
  if (!findMember(L, cls, 2, false)) return noMember(L, cls, 2);
  if (!lua_islightuserdata(L, -1)) return luaL_error(L, "%s.%s is a method and cannot be assigned", cls->name.c_str(), lua_tostring(L, 2));
  auto* p = static_cast<Property*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return callSetter(L, p, true);
}

int staticIndex(lua_State* L) {
  ClassInfo* cls = upvalueClass(L);
  if (!findMember(L, cls, 2, true)) return noMember(L, cls, 2);
  if (lua_islightuserdata(L, -1)) return callGetter(L, static_cast<Property*>(lua_touserdata(L, -1)), 0);
  return 1;
}

int staticNewIndex(lua_State* L) {
  ClassInfo* cls = upvalueClass(L);
  if (!findMember(L, cls, 2, true) || !lua_islightuserdata(L, -1)) {
    const char* key = lua_isstring(L, 2) ? lua_tostring(L, 2) : luaL_typename(L, 2);
    return luaL_error(L, "%s has no field '%s' to assign", cls->name.c_str(), key);
  }
  auto* p = static_cast<Property*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return callSetter(L, p, false);
}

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
  if (auto* box = static_cast<RecordBox*>(lua_touserdata(L, 1))) box->~RecordBox();
  return 0;
}

int dispatch(lua_State* L) {
  auto* f = static_cast<Function*>(lua_touserdata(L, lua_upvalueindex(1)));
  return Guarded(L, f->name.c_str(), [&] { return f->invoke(L); });
}

int newTableRef(lua_State* L) {
  lua_newtable(L);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

void setClosure(lua_State* L, int table, const char* name, lua_CFunction fn, ClassInfo* cls) {
  lua_pushlightuserdata(L, cls);
  lua_pushcclosure(L, fn, 1);
  lua_setfield(L, table, name);
}

// Stores the function on top (popped) as a raw field of the class table
// (dot calls) and of the instance members (colon calls).
void setMember(lua_State* L, ClassInfo& cls, const std::string& name) {
  for (int ref : {cls.tableRef, cls.membersRef}) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

std::string argTypes(lua_State* L) {
  std::string out;
  for (int i = 1, top = lua_gettop(L); i <= top; ++i) {
    if (i > 1) out += ", ";
    ClassInfo* c = classOfUserdata(L, i);
    out += c ? c->name : luaL_typename(L, i);
  }
  return out;
}

}  // namespace

// ---- overloads ----

int Function::invoke(lua_State* L) {
  if (overloads.size() == 1) return overloads.front()->call(L);
  Callable* chosen = nullptr;
  int best = -1;
  for (auto& o : overloads) {
    const int s = o->score(L);
    if (s > best) {
      best = s;
      chosen = o.get();
    }
  }
  if (!chosen && overloads.front()->lacksSelf(L)) return overloads.front()->call(L);  // says what is missing
  if (!chosen) throw std::runtime_error("no overload takes (" + argTypes(L) + ")");
  return chosen->call(L);
}

namespace detail {

void ArityError(lua_State* L, int got, int min, int max) {
  std::string want = min == max ? std::to_string(min) : max >= (1 << 20) ? std::to_string(min) + " or more"
                                                                         : std::to_string(min) + " to " + std::to_string(max);
  throw std::runtime_error("expected " + want + " argument" + (max == 1 && min == 1 ? "" : "s") + ", got " +
                           std::to_string(got));
}

size_t ArrayLength(lua_State* L, int index) {
  lua_getfield(L, index, "n");
  const bool counted = lua_type(L, -1) == LUA_TNUMBER;
  const double n = counted ? lua_tonumber(L, -1) : 0;
  lua_pop(L, 1);
  if (counted && n >= 0) return static_cast<size_t>(n);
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
}

ClassRegistry::~ClassRegistry() = default;

ClassInfo* ClassRegistry::find(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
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
  cls->membersRef = newTableRef(L);
  cls->staticsRef = newTableRef(L);

  // The global class table; its metatable serves the static members.
  lua_newtable(L);
  lua_createtable(L, 0, 2);
  const int meta = lua_gettop(L);
  setClosure(L, meta, "__index", staticIndex, cls);
  setClosure(L, meta, "__newindex", staticNewIndex, cls);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_setglobal(L, name.c_str());
  cls->tableRef = luaL_ref(L, LUA_REGISTRYINDEX);

  // The metatable of instances.
  lua_createtable(L, 1, 6);
  const int mt = lua_gettop(L);
  lua_pushlightuserdata(L, cls);
  lua_rawseti(L, mt, 1);
  setClosure(L, mt, "__index", instanceIndex, cls);
  setClosure(L, mt, "__newindex", instanceNewIndex, cls);
  setClosure(L, mt, "__tostring", instanceToString, cls);
  // One __eq function for every class: Lua compares two userdata through
  // __eq only when both carry the same one.
  lua_pushlightuserdata(L, &proxiesRef_);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_pushcfunction(L, handleEq);
    lua_pushlightuserdata(L, &proxiesRef_);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_setfield(L, mt, "__eq");
  if (!sceneObject) {
    lua_pushcfunction(L, recordGc);
    lua_setfield(L, mt, "__gc");
  }
  cls->metatableRef = luaL_ref(L, LUA_REGISTRYINDEX);

  classes_.push_back(std::move(owned));
  byType_[type] = cls;
  byDynamicType_.clear();
  return *cls;
}

void ClassRegistry::setBase(ClassInfo& cls, ClassInfo& base) {
  if (&cls == &base) return;
  cls.base = &base;
  cls.depth = base.depth + 1;
  byDynamicType_.clear();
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

void ClassRegistry::addMethod(ClassInfo& cls, const std::string& name, std::unique_ptr<Callable> callable, bool) {
  Function*& f = cls.functions[name];
  if (!f) {
    functions_.push_back(std::make_unique<Function>());
    f = functions_.back().get();
    f->name = cls.name + "." + name;
    lua_State* L = L_;
    lua_pushlightuserdata(L, f);
    lua_pushcclosure(L, dispatch, 1);
    setMember(L, cls, name);
  }
  f->overloads.push_back(std::move(callable));
}

void ClassRegistry::addRaw(ClassInfo& cls, const std::string& name, lua_CFunction fn) {
  lua_pushcfunction(L_, fn);
  setMember(L_, cls, name);
}

void ClassRegistry::addProperty(ClassInfo& cls, const std::string& name, std::unique_ptr<Callable> get,
                                std::unique_ptr<Callable> set, bool isStatic) {
  auto p = std::make_unique<Property>();
  p->name = cls.name + "." + name;
  p->get = std::move(get);
  p->set = std::move(set);
  lua_State* L = L_;
  lua_rawgeti(L, LUA_REGISTRYINDEX, isStatic ? cls.staticsRef : cls.membersRef);
  lua_pushlightuserdata(L, p.get());
  lua_setfield(L, -2, name.c_str());
  lua_pop(L, 1);
  properties_.push_back(std::move(p));
}

// ---- handles and records ----

engine::Object* ToObject(lua_State* L, int index, bool* isHandle) {
  ClassInfo* cls = classOfUserdata(L, index);
  if (!cls || !cls->sceneObject) {
    *isHandle = false;
    return nullptr;
  }
  *isHandle = true;
  return engine::ObjectRegistry::resolve(static_cast<HandleBox*>(lua_touserdata(L, index))->id);
}

void PushObject(lua_State* L, const engine::Object* object) {
  State* state = State::from(L);
  if (!object || !state || engine::ObjectRegistry::resolve(object->objectId()) != object) {
    lua_pushnil(L);
    return;
  }
  ClassRegistry& reg = state->classes();
  const engine::ObjectId id = object->objectId();
  lua_rawgeti(L, LUA_REGISTRYINDEX, reg.proxiesRef());
  lua_pushnumber(L, id.index);
  lua_rawget(L, -2);
  if (auto* box = static_cast<HandleBox*>(lua_touserdata(L, -1)); box && box->id == id) {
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
  auto* box = static_cast<HandleBox*>(lua_newuserdata(L, sizeof(HandleBox)));
  box->id = id;
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
  lua_setmetatable(L, -2);
  lua_pushnumber(L, id.index);
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);
  lua_remove(L, -2);
}

const Boxed* ToBoxed(lua_State* L, int index) {
  ClassInfo* cls = classOfUserdata(L, index);
  if (!cls || cls->sceneObject) return nullptr;
  return &static_cast<RecordBox*>(lua_touserdata(L, index))->boxed;
}

void PushBoxed(lua_State* L, const Boxed& boxed) {
  State* state = State::from(L);
  ClassInfo* cls = state ? state->classes().find(boxed.type) : nullptr;
  if (!boxed.ptr || !cls || cls->sceneObject) {
    lua_pushnil(L);
    return;
  }
  void* memory = lua_newuserdata(L, sizeof(RecordBox));
  new (memory) RecordBox{boxed};
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
  lua_setmetatable(L, -2);
}

const char* ClassName(lua_State* L, std::type_index type) {
  State* state = State::from(L);
  ClassInfo* cls = state ? state->classes().find(type) : nullptr;
  return cls ? cls->name.c_str() : "object";
}

}  // namespace lua
