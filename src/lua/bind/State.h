// The one Lua state of the binding layer and everything it keeps: the script
// reader, the registered classes, the reference release queue and the
// component that runs the scripts' coroutines.
//
// A new state has the standard libraries, `print` writing to the host's log,
// `require`, `dofile` and `loadfile` reading through the FileReader only, and
// the binding layer's own globals (IsNil, coroutine.start/wait/step/stop and
// the value types of ValueTypes.h). Start() runs the bootstrap.
//
// Main thread only. A state may be disposed while one of its scripts runs
// (a script calls LuaManager.Close): Dispose() then waits until the outermost
// host-to-script call has returned.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lua/bind/LuaApi.h"

#include "lua/bind/LuaRef.h"

namespace engine {
class Component;
}

namespace lua {

class FileReader;
class ClassRegistry;
class Routines;

// What references keep of their state: it outlives the state while any
// reference exists, so dropping a reference never touches freed memory.
struct StateCore {
  std::mutex lock;
  std::vector<int> pending;  // registry slots to free at the end of the frame
  State* owner = nullptr;    // null once the state is closed (main thread reads)
  std::thread::id mainThread;
};

struct RefSlot {
  std::weak_ptr<StateCore> core;
  int ref = LUA_NOREF;
  int type = LUA_TNIL;
  ~RefSlot();  // queues the slot for the end of the frame
};

class State {
 public:
  State();
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  lua_State* L() const { return L_; }
  // The State of a Lua state or of one of its coroutines; null for a foreign one.
  static State* from(lua_State* L);

  // The reader behind require, dofile, loadfile and DoFile (not owned).
  void setReader(FileReader* reader) { reader_ = reader; }
  FileReader* reader() const { return reader_; }

  // Runs the bootstrap script: the reader's copy when it has one (the one in
  // the Lua bundle), else the built-in text. False when it failed (logged).
  bool Start();
  bool started() const { return started_; }

  // Runs a script through the reader; its results, or nullopt when it is
  // missing or failed (logged).
  std::optional<Values> DoFile(const std::string& name);
  std::optional<Values> DoString(std::string_view chunk, const std::string& chunkName = "=chunk");

  // A value by dotted path from the globals ("Network.OnSocket"); nil-safe:
  // any missing step gives nil. Pushes exactly one value; returns its type.
  int PushPath(std::string_view path);
  // The function at the path, or an empty reference.
  LuaRef GetFunction(std::string_view path);
  // Calls the function at the path. nullopt when there is none or it failed;
  // `error`, when given, receives the message of a script error (and is left
  // alone otherwise, so a caller can tell a failure from a missing function).
  std::optional<Values> CallFunction(std::string_view path, const Values& args, std::string* error = nullptr);

  // A reference to the value at `index` of `on` (this state's main thread
  // by default; a coroutine of it otherwise). The stack is unchanged.
  LuaRef makeRef(int index, lua_State* on = nullptr);
  // Frees the slots of references dropped since the last call; the per-frame
  // driver calls it at the end of every frame.
  void releasePending();
  size_t pendingReleases() const;

  // Full garbage collection ("collect", 0).
  void CollectGarbage();

  // The component the scripts' coroutines run on (a routine dies with it).
  void setRoutineHost(engine::Component* host);
  engine::Component* routineHost() const;
  Routines& routines() { return *routines_; }

  ClassRegistry& classes() { return *classes_; }
  const std::shared_ptr<StateCore>& core() const { return core_; }

  // Pushes the traceback handler SafeCallAt takes, from its registry slot.
  void pushTraceback() const { lua_rawgeti(L_, LUA_REGISTRYINDEX, tracebackRef_); }

  // A host-to-script call is running on this state.
  bool busy() const { return depth_ > 0; }
  // Host-to-script calls under way, the outermost included.
  int callDepth() const { return depth_; }

  // How deep host-to-script calls may nest. Every level (a script calling
  // the host, which calls a script again) holds C stack that no Lua limit
  // watches, so a script recursing through the host would overflow it; the
  // call one past the bound fails with a Lua error instead of running.
  static constexpr int kDefaultMaxCallDepth = 200;
  void setMaxCallDepth(int depth) { maxCallDepth_ = depth < 1 ? 1 : depth; }
  int maxCallDepth() const { return maxCallDepth_; }
  // Deletes the state now, or when the running host-to-script call returns.
  static void Dispose(std::unique_ptr<State> state);

  // Marks a host-to-script call; the state may be deleted when the
  // outermost one ends (see Dispose), so nothing may touch it after that.
  // Every host-to-script call holds one, and SafeCall takes it: the call
  // nested past maxCallDepth() is refused there.
  class Entry {
   public:
    explicit Entry(State& state) : state_(state) { ++state_.depth_; }
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    State& state() const { return state_; }
    bool tooDeep() const { return state_.depth_ > state_.maxCallDepth_; }

   private:
    State& state_;
  };

  // Pushes / reads one Value (tables and functions read as references).
  void pushValue(const Value& value);
  Value toValue(int index);
  // The results between `base` (inclusive) and the top, popped.
  Values popResults(int base);

 private:
  void openBaseLibraries();
  // The path's keys as registry references to their strings, cached.
  const std::vector<int>& pathKeys(std::string_view path);

  struct PathKeys {
    bool filled = false;
    std::string path;
    std::vector<int> keys;
  };

  lua_State* L_ = nullptr;
  std::shared_ptr<StateCore> core_;
  FileReader* reader_ = nullptr;
  std::unique_ptr<ClassRegistry> classes_;
  std::unique_ptr<Routines> routines_;
  std::array<PathKeys, 64> pathCache_;  // the paths the host calls, pre-split
  // Metamethods running inside a path lookup. While any runs, a refilled
  // slot's old keys are kept (retired) rather than freed: the lookup that
  // started it still reads them once the metamethod returns.
  int pathMetamethods_ = 0;
  std::vector<int> retiredKeys_;
  int tracebackRef_ = LUA_NOREF;  // the traceback handler, fetched without a lookup
  int depth_ = 0;
  int maxCallDepth_ = kDefaultMaxCallDepth;
  bool disposeWhenIdle_ = false;
  bool started_ = false;
};

}  // namespace lua
