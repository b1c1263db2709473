// The Lua state: creation, the host's own globals, script reads through the
// FileReader, dotted-path calls, references and disposal.
#include "lua/bind/State.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "engine/Log.h"
#include "lua/bind/Bootstrap.h"
#include "lua/bind/Call.h"
#include "lua/bind/Class.h"
#include "lua/bind/FileReader.h"
#include "lua/bind/Routines.h"
#include "lua/bind/Stack.h"
#include "lua/bind/ValueTypes.h"

namespace lua {

namespace {

char stateKey;

// A cheap slot choice for the path cache: the same few paths are called
// every frame, and a collision only costs splitting the path again.
inline size_t PathSlot(std::string_view path, size_t slots) {
  const size_t n = path.size();
  const size_t hash = n == 0 ? 0
                             : n * 131 + static_cast<unsigned char>(path[0]) * 31 +
                                   static_cast<unsigned char>(path[n / 2]) * 7 + static_cast<unsigned char>(path[n - 1]);
  return hash % slots;
}

// The nil on top was read raw from the table at `table` (-2 with the nil
// on top, or the globals). When the table has a metatable (a module that
// inherits through __index), look again, protected, so a failing
// metamethod reads as nil instead of raising. Replaces the nil; returns the
// type of what is there now. `running` counts the metamethods under way
// (see State::pathMetamethods_).
[[gnu::noinline]] int IndexThroughMetatable(lua_State* L, int table, int keyRef, int& running) {
  if (!lua_getmetatable(L, table)) return LUA_TNIL;
  ++running;  // before anything allocates: a collection may run finalizers
  lua_pop(L, 2);
  lua_pushcfunction(L, [](lua_State* S) {
    lua_gettable(S, 1);
    return 1;
  });
  lua_pushvalue(L, table);
  lua_rawgeti(L, LUA_REGISTRYINDEX, keyRef);
  if (lua_pcall(L, 2, 1, 0) != 0) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  --running;
  return lua_type(L, -1);
}

// Refused before the count is narrowed to an int; lua_checkstack refuses
// far fewer (a C caller's stack holds at most LUAI_MAXCSTACK values).
constexpr int kMaxArguments = 1 << 16;
// What CallFunction pushes besides the arguments: the handler, the tables
// along the path, the function, and a metatable look's own values.
constexpr int kLookupSlots = 8;
// Argument lists that fit in LUA_MINSTACK with those.
constexpr size_t kUncheckedArguments = LUA_MINSTACK - kLookupSlots;

[[gnu::noinline]] void TooManyArguments(std::string_view path, size_t count) {
  engine::Log::error("CallFunction " + std::string(path) + ": " + std::to_string(count) +
                     " arguments do not fit on the Lua stack");
}

[[gnu::noinline]] void ReadResults(lua_State* L, int first, Values& out) {
  const int top = lua_gettop(L);
  out.reserve(top - first + 1);
  for (int i = first; i <= top; ++i) out.push_back(ToValue(L, i));
}

// Equal texts; short ones (the host's paths) by two overlapping words.
inline bool SameText(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8 || n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a.data(), 8);
  std::memcpy(&b0, b.data(), 8);
  std::memcpy(&a1, a.data() + n - 8, 8);
  std::memcpy(&b1, b.data() + n - 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Paths of up to this many segments ("Module.Function") are looked up by
// CallFunction in place, which needs no more stack than PushPath does.
constexpr size_t kKeptTables = 2;

State& self(lua_State* L) { return *State::from(L); }

// print(...): one line to the host's log, the values separated by tabs.
int print(lua_State* L) {
  std::string line;
  for (int i = 1, top = lua_gettop(L); i <= top; ++i) {
    if (i > 1) line += '\t';
    line += lua_isnil(L, i) ? "nil" : ToText(L, i);
  }
  engine::Log::info(line);
  return 0;
}

// Loads the script `name` through the reader; pushes the chunk or an error text.
bool loadThroughReader(lua_State* L, const std::string& name) {
  FileReader* reader = self(L).reader();
  std::optional<std::string> text = reader ? reader->ReadFile(name) : std::nullopt;
  if (!text) {
    lua_pushfstring(L, "no script '%s'", name.c_str());
    return false;
  }
  const std::string chunkName = "@" + FileReader::WithLuaExtension(name);
  return luaL_loadbuffer(L, text->data(), text->size(), chunkName.c_str()) == 0;
}

// package.loaders entry: module "a.b" is the script "a/b".
int readerLoader(lua_State* L) {
  std::string name = luaL_checkstring(L, 1);
  for (char& c : name)
    if (c == '.') c = '/';
  if (loadThroughReader(L, name)) return 1;
  if (lua_isstring(L, -1) && std::string_view(lua_tostring(L, -1)).starts_with("no script")) {
    lua_pushfstring(L, "\n\tno script '%s' in the host's reader", name.c_str());
    return 1;
  }
  return lua_error(L);  // a syntax error in the script
}

int dofileThroughReader(lua_State* L) {
  const std::string name = luaL_checkstring(L, 1);
  if (!loadThroughReader(L, name)) return lua_error(L);
  const int base = lua_gettop(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - base + 1;
}

int loadfileThroughReader(lua_State* L) {
  const std::string name = luaL_checkstring(L, 1);
  if (loadThroughReader(L, name)) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

// IsNil(v): true for nil and for an object that was destroyed.
int isNil(lua_State* L) {
  if (lua_isnoneornil(L, 1)) {
    lua_pushboolean(L, 1);
    return 1;
  }
  bool isHandle = false;
  engine::Object* o = ToObject(L, 1, &isHandle);
  lua_pushboolean(L, isHandle && !o);
  return 1;
}

}  // namespace

RefSlot::~RefSlot() {
  if (ref == LUA_NOREF || ref == LUA_REFNIL) return;
  if (auto c = core.lock()) {
    std::lock_guard<std::mutex> guard(c->lock);
    c->pending.push_back(ref);
  }
}

State::State() {
  L_ = luaL_newstate();
  if (!L_) throw std::runtime_error("cannot create a Lua state");
  core_ = std::make_shared<StateCore>();
  core_->owner = this;
  core_->mainThread = std::this_thread::get_id();
  lua_pushlightuserdata(L_, &stateKey);
  lua_pushlightuserdata(L_, this);
  lua_rawset(L_, LUA_REGISTRYINDEX);
  luaL_openlibs(L_);
  classes_ = std::make_unique<ClassRegistry>(L_);
  routines_ = std::make_unique<Routines>(*this);
  openBaseLibraries();
  PushTraceback(L_);
  tracebackRef_ = luaL_ref(L_, LUA_REGISTRYINDEX);
}

State::~State() {
  routines_->stopAll();
  {
    std::lock_guard<std::mutex> guard(core_->lock);
    core_->owner = nullptr;
    core_->pending.clear();
  }
  lua_close(L_);
  routines_.reset();
  classes_.reset();
}

State* State::from(lua_State* L) {
  lua_pushlightuserdata(L, &stateKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* s = static_cast<State*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return s;
}

void State::openBaseLibraries() {
  lua_State* L = L_;
  lua_register(L, "print", print);
  lua_register(L, "dofile", dofileThroughReader);
  lua_register(L, "loadfile", loadfileThroughReader);
  lua_register(L, "IsNil", isNil);

  // Every script read goes through the reader: keep the preload searcher,
  // then ours; no file-system searchers.
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  lua_rawgeti(L, -1, 1);
  lua_createtable(L, 2, 0);
  lua_insert(L, -2);
  lua_rawseti(L, -2, 1);
  lua_pushcfunction(L, readerLoader);
  lua_rawseti(L, -2, 2);
  lua_setfield(L, -3, "loaders");
  lua_pop(L, 1);
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "path");
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "cpath");
  lua_pop(L, 1);

  // The value types the conversions hand out, with their methods.
  OpenValueTypes(L);
  routines_->open(L);
  lua_settop(L, 0);
}

bool State::Start() {
  Entry entry(*this);
  std::optional<std::string> text = reader_ ? reader_->ReadFile(kBootstrapName) : std::nullopt;
  const std::string& script = text ? *text : BootstrapScript();
  const int base = lua_gettop(L_);
  if (luaL_loadbuffer(L_, script.data(), script.size(), "@velmor_bootstrap.lua") != 0) {
    engine::Log::error(std::string("bootstrap: ") + lua_tostring(L_, -1));
    lua_settop(L_, base);
    return false;
  }
  if (!SafeCall(entry, 0, 0)) return false;
  started_ = true;
  return true;
}

std::optional<Values> State::DoFile(const std::string& name) {
  Entry entry(*this);
  const int base = lua_gettop(L_);
  if (!loadThroughReader(L_, name)) {
    engine::Log::error(std::string("DoFile: ") + lua_tostring(L_, -1));
    lua_settop(L_, base);
    return std::nullopt;
  }
  if (!SafeCall(entry, 0, LUA_MULTRET)) return std::nullopt;
  return popResults(base + 1);
}

std::optional<Values> State::DoString(std::string_view chunk, const std::string& chunkName) {
  Entry entry(*this);
  const int base = lua_gettop(L_);
  if (luaL_loadbuffer(L_, chunk.data(), chunk.size(), chunkName.c_str()) != 0) {
    engine::Log::error(lua_tostring(L_, -1));
    lua_settop(L_, base);
    return std::nullopt;
  }
  if (!SafeCall(entry, 0, LUA_MULTRET)) return std::nullopt;
  return popResults(base + 1);
}

const std::vector<int>& State::pathKeys(std::string_view path) {
  PathKeys& slot = pathCache_[PathSlot(path, pathCache_.size())];
  if (slot.filled && slot.path == path) return slot.keys;
  if (pathMetamethods_ > 0) {
    // A lookup further out may still read these keys.
    retiredKeys_.insert(retiredKeys_.end(), slot.keys.begin(), slot.keys.end());
  } else {
    for (int ref : slot.keys) luaL_unref(L_, LUA_REGISTRYINDEX, ref);
    for (int ref : retiredKeys_) luaL_unref(L_, LUA_REGISTRYINDEX, ref);
    retiredKeys_.clear();
  }
  slot.keys.clear();
  slot.path.assign(path);
  slot.filled = true;
  size_t start = 0;
  while (true) {
    size_t dot = start;
    while (dot < path.size() && path[dot] != '.') ++dot;
    lua_pushlstring(L_, path.data() + start, dot - start);
    slot.keys.push_back(luaL_ref(L_, LUA_REGISTRYINDEX));
    if (dot >= path.size()) break;
    start = dot + 1;
  }
  return slot.keys;
}

int State::PushPath(std::string_view path) {
  lua_State* L = L_;
  // A copy, as CallFunction takes: a metamethod run below may call in again
  // and refill the slot (its old keys stay valid until the lookup is over).
  const std::vector<int>& cached = pathKeys(path);
  constexpr size_t kInline = 8;
  int inlineKeys[kInline];
  std::vector<int> moreKeys;
  const size_t count = cached.size();
  const int* keys = inlineKeys;
  if (count <= kInline) {
    std::copy(cached.begin(), cached.end(), inlineKeys);
  } else {
    moreKeys = cached;
    keys = moreKeys.data();
  }
  int type = LUA_TNIL;
  for (size_t i = 0; i < count; ++i) {
    // The table is the globals first, then the value on top of the stack.
    const bool top = i > 0;
    if (top && type != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_pushnil(L);
      return LUA_TNIL;
    }
    const int table = top ? -2 : LUA_GLOBALSINDEX;  // once the key is pushed
    lua_rawgeti(L, LUA_REGISTRYINDEX, keys[i]);
    lua_rawget(L, table);
    type = lua_type(L, -1);
    if (type == LUA_TNIL) type = IndexThroughMetatable(L, table, keys[i], pathMetamethods_);
    if (top) lua_replace(L, -2);  // keep one value on the stack
  }
  return type;
}

LuaRef State::GetFunction(std::string_view path) {
  PushPath(path);
  LuaRef ref = lua_isfunction(L_, -1) ? makeRef(-1) : LuaRef();
  lua_pop(L_, 1);
  return ref;
}

std::optional<Values> State::CallFunction(std::string_view path, const Values& args, std::string* error) {
  Entry entry(*this);
  std::optional<Values> results;  // one object for every return: no copy out
  lua_State* L = L_;
  const int base = lua_gettop(L);
  // Room for everything pushed below: the stack grows only up to a limit,
  // and a long argument list fails here, cleanly, instead of past it.
  // LuaJIT grows the stack on every push, so a short list (what the host's
  // entry points take) could only meet the limit in a script recursing at
  // its very edge; it skips the check, which costs a twentieth of a call.
  if (args.size() > kUncheckedArguments &&
      (args.size() > static_cast<size_t>(kMaxArguments) ||
       !lua_checkstack(L, static_cast<int>(args.size()) + kLookupSlots))) {
    TooManyArguments(path, args.size());
    return results;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, tracebackRef_);
  // As PushPath, but the tables along the path stay below the function
  // instead of being shuffled out: the final settop takes them with it.
  // Longer paths take PushPath, which keeps one value whatever the length.
  const PathKeys& slot = pathCache_[PathSlot(path, pathCache_.size())];
  const std::vector<int>& cached = slot.filled && SameText(slot.path, path) ? slot.keys : pathKeys(path);
  const size_t count = cached.size();
  int type = LUA_TNIL;
  if (count > kKeptTables) {
    type = PushPath(path);
  } else {
    // A copy: a metamethod run below may call in again and refill the slot
    // (which then retires these keys instead of freeing them).
    int keys[kKeptTables];
    for (size_t i = 0; i < count; ++i) keys[i] = cached[i];
    for (size_t i = 0; i < count; ++i) {
      const bool top = i > 0;
      if (top && type != LUA_TTABLE) {
        lua_settop(L, base);
        return results;
      }
      lua_rawgeti(L, LUA_REGISTRYINDEX, keys[i]);
      lua_rawget(L, top ? -2 : LUA_GLOBALSINDEX);
      type = lua_type(L, -1);
      if (type == LUA_TNIL) type = IndexThroughMetatable(L, top ? -2 : LUA_GLOBALSINDEX, keys[i], pathMetamethods_);
    }
  }
  if (type != LUA_TFUNCTION) {
    lua_settop(L, base);
    return results;
  }
  // Below the function: the handler and the tables along a kept path.
  const int fn = base + 1 + static_cast<int>(count > kKeptTables ? 1 : count);
  for (const auto& a : args) {
    // Numbers (event numbers, ids) without the general conversion.
    if (const auto* i = std::get_if<int64_t>(&a.v)) {
      lua_pushnumber(L, static_cast<lua_Number>(*i));
    } else if (const auto* d = std::get_if<double>(&a.v)) {
      lua_pushnumber(L, *d);
    } else {
      PushValue(L, a);
    }
  }
  if (!SafeCallAt(entry, base + 1, static_cast<int>(args.size()), LUA_MULTRET, error)) return results;
  results.emplace();
  if (lua_gettop(L) >= fn) ReadResults(L, fn, *results);
  lua_settop(L, base);
  return results;
}

LuaRef State::makeRef(int index, lua_State* on) {
  lua_State* L = on ? on : L_;
  lua_pushvalue(L, index);
  auto slot = std::make_shared<RefSlot>();
  slot->core = core_;
  slot->type = lua_type(L, -1);
  slot->ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return LuaRef(std::move(slot));
}

void State::releasePending() {
  std::vector<int> slots;
  {
    std::lock_guard<std::mutex> guard(core_->lock);
    slots.swap(core_->pending);
  }
  for (int ref : slots) luaL_unref(L_, LUA_REGISTRYINDEX, ref);
}

size_t State::pendingReleases() const {
  std::lock_guard<std::mutex> guard(core_->lock);
  return core_->pending.size();
}

void State::CollectGarbage() { lua_gc(L_, LUA_GCCOLLECT, 0); }

void State::setRoutineHost(engine::Component* host) { routines_->setHost(host); }
engine::Component* State::routineHost() const { return routines_->host(); }

void State::Dispose(std::unique_ptr<State> state) {
  if (!state) return;
  if (state->busy()) {
    // Deleted by the outermost Entry once the running script returns.
    state->disposeWhenIdle_ = true;
    state.release();
    return;
  }
  state.reset();
}

State::Entry::~Entry() {
  if (--state_.depth_ == 0 && state_.disposeWhenIdle_) delete &state_;
}

void State::pushValue(const Value& value) { PushValue(L_, value); }
Value State::toValue(int index) { return ToValue(L_, index); }

Values State::popResults(int base) {
  Values out;
  const int top = lua_gettop(L_);
  out.reserve(top >= base ? top - base + 1 : 0);
  for (int i = base; i <= top; ++i) out.push_back(ToValue(L_, i));
  lua_settop(L_, base - 1);
  return out;
}

}  // namespace lua
