// LuaRef and Value.
#include "lua/bind/LuaRef.h"

#include "engine/Log.h"
#include "lua/bind/Call.h"
#include "lua/bind/State.h"
#include "lua/bind/Stack.h"

namespace lua {

// Copies of a reference share one slot, which holds the registry index, the Lua type and a weak
// link to the state's core. The script calls first resolve that slot to a live state on its main
// thread, then stack the traceback handler, the function and the arguments above the current top,
// run them through SafeCallAt and restore the top after a success. Releasing marks the shared
// slot, so the other copies read as empty too.
State* LuaRef::state() const {
  if (!slot_ || slot_->ref == LUA_NOREF) return nullptr;
  auto core = slot_->core.lock();
  if (!core || std::this_thread::get_id() != core->mainThread) return nullptr;
  return core->owner;
}

bool LuaRef::valid() const { return state() != nullptr; }
bool LuaRef::isFunction() const { return valid() && slot_->type == LUA_TFUNCTION; }
bool LuaRef::isTable() const { return valid() && slot_->type == LUA_TTABLE; }
int LuaRef::ref() const { return slot_ ? slot_->ref : LUA_NOREF; }

bool LuaRef::refersToSameValue(const LuaRef& other) const {
  if (!valid() || !other.valid()) return false;
  if (slot_ == other.slot_) return true;
  State* s = state();
  // A registry index means something only within its own state, so references from two states are
  // never compared by index.
  if (!s || other.state() != s) return false;
  lua_State* L = s->L();
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  lua_rawgeti(L, LUA_REGISTRYINDEX, other.slot_->ref);
  // Raw equality ignores __eq, so two distinct tables stay different even if their metatable calls
  // them equal.
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

// Repeats the checks of state() instead of calling it, since state() returns null for a wrong
// thread and for a closed state alike, and only the first is logged here.
State* LuaRef::callableState() const {
  if (!slot_ || slot_->ref == LUA_NOREF) return nullptr;
  // One look at the state: closed, or this is not its thread.
  const std::shared_ptr<StateCore> core = slot_->core.lock();
  if (!core) return nullptr;
  if (std::this_thread::get_id() != core->mainThread) {
    engine::Log::error("LuaRef: a script function was called off the main thread; refused");
    return nullptr;
  }
  State* s = core->owner;
  if (!s || slot_->type != LUA_TFUNCTION) return nullptr;
  return s;
}

bool LuaRef::callWith(int64_t number, std::string_view text) const {
  State* s = callableState();
  if (!s) return false;
  State::Entry entry(*s);
  lua_State* L = s->L();
  const int base = lua_gettop(L);
  s->pushTraceback();
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  // A lua_Number is a double, so integers beyond 2^53 in magnitude may be rounded.
  lua_pushnumber(L, static_cast<lua_Number>(number));
  lua_pushlstring(L, text.data(), text.size());
  if (!SafeCallAt(entry, base + 1, 2, 0)) return false;
  lua_settop(L, base);
  return true;
}

std::optional<Values> LuaRef::call() const { return call(Values{}); }

std::optional<Values> LuaRef::call(const Values& args) const {
  State* s = callableState();
  if (!s) return std::nullopt;
  State::Entry entry(*s);
  lua_State* L = s->L();
  const int base = lua_gettop(L);
  s->pushTraceback();
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  for (const auto& a : args) PushValue(L, a);
  if (!SafeCallAt(entry, base + 1, static_cast<int>(args.size()), LUA_MULTRET)) return std::nullopt;
  if (lua_gettop(L) == base + 1) {  // no results: the host's entry points
    lua_settop(L, base);
    return Values{};
  }
  // The results replace the function and its arguments, just above the handler. With base 3 the
  // handler is at 4, and two results sit at 5 and 6.
  Values results = s->popResults(base + 2);
  lua_settop(L, base);
  return results;
}

std::optional<Values> LuaRef::callMethod(const std::string& name, const Values& args) const {
  State* s = state();
  if (!s || slot_->type != LUA_TTABLE) return std::nullopt;
  State::Entry entry(*s);
  lua_State* L = s->L();
  const int base = lua_gettop(L);
  s->pushTraceback();
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  lua_getfield(L, -1, name.c_str());
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, base);
    return std::nullopt;
  }
  lua_insert(L, -2);  // the function below its table, the first argument
  for (const auto& a : args) PushValue(L, a);
  // The extra one counts the table passed as self: two values in args make three arguments.
  if (!SafeCallAt(entry, base + 1, static_cast<int>(args.size()) + 1, LUA_MULTRET)) return std::nullopt;
  Values results = s->popResults(base + 2);
  lua_settop(L, base);
  return results;
}

void LuaRef::release() {
  if (!slot_) return;
  if (State* s = state()) {
    luaL_unref(s->L(), LUA_REGISTRYINDEX, slot_->ref);
    // Must follow luaL_unref, which needs the index; afterwards state() is null for the other
    // copies, so none of them can free the index twice.
    slot_->ref = LUA_NOREF;  // every copy sees the slot gone
  }
  slot_.reset();  // off the main thread: the last copy queues the slot
}

// Unlike Lua's own coercion, a string such as "5" gives nullopt.
std::optional<double> Value::number() const {
  if (auto* i = get<int64_t>()) return static_cast<double>(*i);
  if (auto* d = get<double>()) return *d;
  return std::nullopt;
}

std::optional<std::string> Value::text() const {
  if (auto* s = get<std::string>()) return *s;
  return std::nullopt;
}

}  // namespace lua
