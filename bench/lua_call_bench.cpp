// The Lua boundary next to the raw Lua C API (Google Benchmark).
//
//   CallFunction_*    host to script: lua::State::CallFunction("Game.Start", {n})
//                     against the raw road (getglobal, getfield, push, lua_pcall,
//                     read, pop) to the same function, without and with a
//                     result. Goal: at most 1.3 times raw.
//   LuaRef_*          host to script through a held function reference
//                     (LuaRef::call, as delivery reaches Network.OnSocket)
//                     against a raw cached registry reference called under a
//                     cached traceback handler. Goal: raw plus a small
//                     constant (printed in nanoseconds and as a ratio).
//   Bound_*           script to host: a Lua loop of 1,000 calls of a bound
//                     static method (and of an overload set: Pick(int),
//                     Pick(double), Pick(string) given a fraction, where the
//                     second wins, and given an integer, where the first
//                     wins at once) against the same
//                     loop calling a raw lua_CFunction doing the same work; an
//                     instance method `obj:Add(i)` against a raw one on a checked
//                     userdata (luaL_checkudata). Goal: at most 2 times raw.
//
// Prints each ratio from the median CPU times of interleaved repetitions.
#include <benchmark/benchmark.h>

#include "LuaLoop.h"
#include "RepeatedRuns.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "lua/bind/Call.h"
#include "lua/bind/Class.h"
#include "lua/bind/State.h"

namespace {

struct Counter {
  static inline double total = 0;
  static double Add(double x) { return total += x; }
};

class Probe final : public engine::Component {
 public:
  double total = 0;
  double Add(double x) { return total += x; }
};

int rawAdd(lua_State* L) {
  const double x = luaL_checknumber(L, 1);
  lua_pushnumber(L, Counter::total += x);
  return 1;
}

// The raw form of an instance method: a checked userdata holding the pointer.
int rawProbeAdd(lua_State* L) {
  auto* p = *static_cast<Probe**>(luaL_checkudata(L, 1, "RawProbe"));
  const double x = luaL_checknumber(L, 2);
  lua_pushnumber(L, p->Add(x));
  return 1;
}

struct Fixture : LuaBenchState {
  Fixture() {
    lua::Class<Counter>(*state, "Counter")
        .method("Add", &Counter::Add)
        .method("Pick", [](int x) { return x; }, [](double x) { return Counter::total += x; },
                [](const std::string&) { return 0.0; });
    lua::Class<Probe>(*state, "Probe").method("Add", &Probe::Add);
    lua_State* L = state->L();
    lua_register(L, "RawAdd", rawAdd);
    object = engine::GameObject::Create("bench");
    Probe* probe = object->AddComponent<Probe>();
    lua::PushObject(L, probe);
    lua_setglobal(L, "probe");
    *static_cast<Probe**>(lua_newuserdata(L, sizeof(Probe*))) = probe;
    luaL_newmetatable(L, "RawProbe");
    lua_newtable(L);
    lua_pushcfunction(L, rawProbeAdd);
    lua_setfield(L, -2, "Add");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "rawProbe");
    state->DoString(R"(
      Game = {}
      function Game.Start(n) started = n end
      function Game.Value(n) return n end
      function LoopRaw(n) local f = RawAdd for i = 1, n do f(i) end end
      function LoopBound(n) local f = Counter.Add for i = 1, n do f(i) end end
      function LoopOverloaded(n) local f = Counter.Pick for i = 1, n do f(i + 0.5) end end
      function LoopOverloadedFirst(n) local f = Counter.Pick for i = 1, n do f(i) end end
      function LoopInstance(n) local p = probe for i = 1, n do p:Add(i) end end
      function LoopRawInstance(n) local p = rawProbe for i = 1, n do p:Add(i) end end
    )");
  }
  engine::GameObject* object = nullptr;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// `function` of Game with one number; `results` Lua values expected back.
void byPath(benchmark::State& s, const char* path) {
  lua::State& state = *fixture().state;
  const lua::Values args = {int64_t(7)};
  for (auto _ : s) {
    auto r = state.CallFunction(path, args);
    benchmark::DoNotOptimize(r);
  }
}

void rawPcall(benchmark::State& s, const char* function, int results) {
  lua_State* L = fixture().state->L();
  for (auto _ : s) {
    lua_getglobal(L, "Game");
    lua_getfield(L, -1, function);
    lua_pushnumber(L, 7);
    if (lua_pcall(L, 1, results, 0) != 0) s.SkipWithError("pcall failed");
    if (results) benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_settop(L, 0);
  }
}

// The host's entry points ("Game.Start", "Network.OnSocket") return nothing.
void CallFunction_ByPath(benchmark::State& s) { byPath(s, "Game.Start"); }
void CallFunction_RawPcall(benchmark::State& s) { rawPcall(s, "Start", 0); }
// With a result: the host's result array costs one allocation.
void CallFunction_ByPathWithResult(benchmark::State& s) { byPath(s, "Game.Value"); }
void CallFunction_RawPcallWithResult(benchmark::State& s) { rawPcall(s, "Value", 1); }
BENCHMARK(CallFunction_ByPath);
BENCHMARK(CallFunction_RawPcall);
BENCHMARK(CallFunction_ByPathWithResult);
BENCHMARK(CallFunction_RawPcallWithResult);

void LuaRef_Call(benchmark::State& s) {
  lua::State& state = *fixture().state;
  const lua::LuaRef start = state.GetFunction("Game.Start");
  const lua::Values args = {int64_t(7)};
  if (!start.isFunction()) s.SkipWithError("Game.Start is no function");
  for (auto _ : s) {
    auto r = start.call(args);
    benchmark::DoNotOptimize(r);
  }
}

void LuaRef_RawCachedTraceback(benchmark::State& s) {
  lua_State* L = fixture().state->L();
  lua::PushTraceback(L);
  const int handler = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_getglobal(L, "Game");
  lua_getfield(L, -1, "Start");
  const int function = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_settop(L, 0);
  for (auto _ : s) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, function);
    lua_pushnumber(L, 7);
    if (lua_pcall(L, 1, LUA_MULTRET, 1) != 0) s.SkipWithError("pcall failed");
    lua_settop(L, 0);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, function);
  luaL_unref(L, LUA_REGISTRYINDEX, handler);
}
BENCHMARK(LuaRef_Call);
BENCHMARK(LuaRef_RawCachedTraceback);

void loop(benchmark::State& s, const char* function) { RunLuaLoop(s, fixture().state->L(), function, 1000); }

void Bound_RawCFunction(benchmark::State& s) { loop(s, "LoopRaw"); }
void Bound_StaticMethod(benchmark::State& s) { loop(s, "LoopBound"); }
void Bound_Overloaded(benchmark::State& s) { loop(s, "LoopOverloaded"); }
void Bound_OverloadedFirst(benchmark::State& s) { loop(s, "LoopOverloadedFirst"); }
void Bound_RawInstanceCFunction(benchmark::State& s) { loop(s, "LoopRawInstance"); }
void Bound_InstanceMethod(benchmark::State& s) { loop(s, "LoopInstance"); }
BENCHMARK(Bound_RawCFunction);
BENCHMARK(Bound_StaticMethod);
BENCHMARK(Bound_Overloaded);
BENCHMARK(Bound_OverloadedFirst);
BENCHMARK(Bound_RawInstanceCFunction);
BENCHMARK(Bound_InstanceMethod);

}  // namespace

int main(int argc, char** argv) {
  TimeReporter reporter;
  RunRepeated(argc, argv, reporter);
  std::printf("\n");
  printRatio(reporter, "CallFunction by path", "CallFunction_ByPath", "CallFunction_RawPcall", 1.3);
  printRatio(reporter, "CallFunction by path, one result", "CallFunction_ByPathWithResult", "CallFunction_RawPcallWithResult", 1.3);
  printRatio(reporter, "LuaRef::call", "LuaRef_Call", "LuaRef_RawCachedTraceback", 1.3);
  if (reporter.time("LuaRef_Call") > 0 && reporter.time("LuaRef_RawCachedTraceback") > 0)
    std::printf("LuaRef::call over the raw reference: %+.1f ns\n",
                reporter.time("LuaRef_Call") - reporter.time("LuaRef_RawCachedTraceback"));
  printRatio(reporter, "bound static method", "Bound_StaticMethod", "Bound_RawCFunction", 2.0);
  printRatio(reporter, "bound overload set", "Bound_Overloaded", "Bound_RawCFunction", 2.0);
  printRatio(reporter, "bound overload set, first overload fits", "Bound_OverloadedFirst", "Bound_RawCFunction", 2.0);
  printRatio(reporter, "bound instance method", "Bound_InstanceMethod", "Bound_RawInstanceCFunction", 2.0);
  benchmark::Shutdown();
  return 0;
}
