// The value types in scripts next to plain Lua and the raw Lua C API
// (Google Benchmark).
//
//   Values_SetLocalPosition   a Lua loop of 1,000 `t.localPosition =
//                             Vector3.New(x, y, z)` on a bound Transform,
//                             against the same loop calling a raw
//                             lua_CFunction that takes the three numbers and
//                             sets the same transform. Goal: at most 2 times raw.
//   Values_MoveByDeltaTime    the same loop reading Time.deltaTime in each
//                             step and scaling the vector by it, against that
//                             loop calling the raw function. Goal: at most 2 times.
//   Values_Vector3Math        1,000 steps of `v = (v + s * 0.5 - c) * 0.999`
//                             on Vector3 tables, against the same arithmetic
//                             on three plain Lua numbers. Goal: at most 3 times.
//
// Prints each ratio from the median CPU times of interleaved repetitions.
#include <benchmark/benchmark.h>

#include "LuaLoop.h"
#include "RepeatedRuns.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"
#include "lua/bind/State.h"

namespace {

engine::Transform* rawTarget = nullptr;

// The raw road: three numbers straight from the stack onto the transform.
int rawSetLocalPosition(lua_State* L) {
  const auto x = static_cast<float>(luaL_checknumber(L, 1));
  const auto y = static_cast<float>(luaL_checknumber(L, 2));
  const auto z = static_cast<float>(luaL_checknumber(L, 3));
  rawTarget->setLocalPosition({x, y, z});
  return 0;
}

struct Fixture : LuaBenchState {
  Fixture() {
    engine::Time::advanceFrame(1.0 / 30);  // a frame's time to read
    lua::RegisterEngineClasses(*state);
    lua::RegisterEngineStatics(*state);
    object = engine::GameObject::Create("bench");
    rawTarget = &object->transform();
    lua_State* L = state->L();
    lua::PushObject(L, rawTarget);
    lua_setglobal(L, "tr");
    lua_register(L, "RawSetLocalPosition", rawSetLocalPosition);
    state->DoString(R"(
      function LoopProperty(n)
        local t, V = tr, Vector3.New
        for i = 1, n do t.localPosition = V(i, i + 1, i + 2) end
      end
      function LoopRaw(n)
        local f = RawSetLocalPosition
        for i = 1, n do f(i, i + 1, i + 2) end
      end
      function LoopMove(n)
        local t, V = tr, Vector3.New
        for i = 1, n do
          local dt = Time.deltaTime
          t.localPosition = V(i * dt, (i + 1) * dt, (i + 2) * dt)
        end
      end
      function LoopMoveRaw(n)
        local f = RawSetLocalPosition
        for i = 1, n do
          local dt = Time.deltaTime
          f(i * dt, (i + 1) * dt, (i + 2) * dt)
        end
      end
      function LoopVector3(n)
        local v, s, c = Vector3.New(0, 0, 0), Vector3.New(1, 2, 3), Vector3.New(0.25, 0.5, 0.75)
        for i = 1, n do v = (v + s * 0.5 - c) * 0.999 end
        result = v.x + v.y + v.z
      end
      function LoopNumbers(n)
        local x, y, z = 0, 0, 0
        local sx, sy, sz, cx, cy, cz = 1, 2, 3, 0.25, 0.5, 0.75
        for i = 1, n do
          x, y, z = (x + sx * 0.5 - cx) * 0.999, (y + sy * 0.5 - cy) * 0.999, (z + sz * 0.5 - cz) * 0.999
        end
        result = x + y + z
      end
    )");
  }
  engine::GameObject* object = nullptr;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void loop(benchmark::State& s, const char* function) { RunLuaLoop(s, fixture().state->L(), function, 1000); }

void Values_SetLocalPosition(benchmark::State& s) { loop(s, "LoopProperty"); }
void Values_RawSetLocalPosition(benchmark::State& s) { loop(s, "LoopRaw"); }
void Values_MoveByDeltaTime(benchmark::State& s) { loop(s, "LoopMove"); }
void Values_RawMoveByDeltaTime(benchmark::State& s) { loop(s, "LoopMoveRaw"); }
void Values_Vector3Math(benchmark::State& s) { loop(s, "LoopVector3"); }
void Values_NumberMath(benchmark::State& s) { loop(s, "LoopNumbers"); }
BENCHMARK(Values_SetLocalPosition);
BENCHMARK(Values_RawSetLocalPosition);
BENCHMARK(Values_MoveByDeltaTime);
BENCHMARK(Values_RawMoveByDeltaTime);
BENCHMARK(Values_Vector3Math);
BENCHMARK(Values_NumberMath);

}  // namespace

int main(int argc, char** argv) {
  TimeReporter reporter;
  RunRepeated(argc, argv, reporter);
  std::printf("\n");
  printRatio(reporter, "transform.localPosition = Vector3.New(...) against a raw function of three numbers",
             "Values_SetLocalPosition", "Values_RawSetLocalPosition", 2.0);
  printRatio(reporter, "the same with Time.deltaTime read in each step", "Values_MoveByDeltaTime",
             "Values_RawMoveByDeltaTime", 2.0);
  printRatio(reporter, "Vector3 arithmetic against plain numbers", "Values_Vector3Math", "Values_NumberMath", 3.0);
  benchmark::Shutdown();
  return 0;
}
