// Conversions between C++ and Lua values, each checked from both sides by a
// small snippet that asserts what it receives.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Lifetime.h"
#include "engine/Math.h"
#include "lua_fixture.h"

namespace {

using luatest::LuaFixture;

// Never instantiated: it only gives lua::Class a C++ type to register under. The functions are
// called with a dot and take no self, so in Conv.Int(42) the 42 is the lambda's first parameter.
struct Conv {};

// Gives each test a new state holding the engine classes and Conv. Most Conv functions return
// their argument or a small change of it, so one call exercises the conversion in and the
// conversion out.
class Conversions : public LuaFixture {
 protected:
  // The base SetUp goes first because it resets the host and creates the state used here. The
  // engine classes are needed as well: snippets compare metatables with Vector3 and read the name
  // of returned objects.
  void SetUp() override {
    LuaFixture::SetUp();
    lua::RegisterEngineClasses(*state);
    a = engine::GameObject::Create("a");
    b = engine::GameObject::Create("b");
    // The lambdas capture this array by value, since it ends with SetUp while they are called
    // later from the tests. Conv.Object indexes it from 0, so Conv.Object(1) is b, unlike a Lua
    // table where 1 is the first element.
    engine::GameObject* objects[] = {a, b};
    lua::Class<Conv>(*state, "Conv")
        .method("Int", [](int v) { return v; })
        .method("Int64", [](int64_t v) { return v; })
        .method("UInt8", [](uint8_t v) { return int(v); })
        .method("Float", [](float v) { return v; })
        .method("Double", [](double v) { return v; })
        .method("Bool", [](bool v) { return v; })
        .method("Text", [](const std::string& v) { return v + "!"; })
        .method("Bytes", [](const std::vector<uint8_t>& v) { return v; })
        .method("BytesLen", [](const std::vector<uint8_t>& v) { return int(v.size()); })
        .method("V2", [](engine::Vector2 v) { return engine::Vector2(v.x * 2, v.y * 2); })
        .method("V3", [](engine::Vector3 v) { return v + engine::Vector3(1, 1, 1); })
        .method("Col", [](engine::Color c) { return engine::Color(c.r, c.g, c.b, c.a / 2); })
        .method("Opt", [](std::optional<int> v) { return v; })
        .method("OptText", [](std::optional<std::string> v) { return v ? "some:" + *v : std::string("none"); })
        .method("Sum", [](const std::vector<int>& v) {
          int s = 0;
          for (int x : v) s += x;
          return s;
        })
        .method("Describe", [](const std::vector<std::optional<int>>& v) {
          // A hole prints as "_" so that its position and the total length both show: {1, nil, 3,
          // nil, n = 4} gives "1_3_", with the trailing nil counted only because n says so.
          std::string out;
          for (const auto& x : v) out += x ? std::to_string(*x) : "_";
          return out;
        })
        .method("WithHoles", [objects] { return std::vector<engine::GameObject*>{objects[0], nullptr, objects[1], nullptr}; })
        .method("Names", [](const std::vector<std::string>& v) { return v; })
        .method("Pair", [] { return std::pair<std::string, int>("left", 2); })
        .method("Plain", [](lua::PlainValue v) { return v; })
        .method("Object", [objects](int i) { return objects[i]; })
        .method("NameOf", [](engine::GameObject* g) { return g ? g->name() : std::string("null"); });
  }

  engine::GameObject* a = nullptr;
  engine::GameObject* b = nullptr;
};

// A false assert in a snippet makes DoString fail, which run() reports without ending the test, so
// the remaining rows still run.
TEST_F(Conversions, ValuesCrossBothWays) {
  struct Case {
    const char* what;
    const char* code;
  };
  // Some rows depend on exact values. 2^40 does not fit a 32-bit int, hence Int64. A float 2.35
  // simply widened to double would be about 2.3499999, so equality needs the decimal form. The
  // missing alpha counts as 1 and is halved to 0.5; the missing z counts as 0 and becomes 1. Lua's
  // # is unreliable on a table with holes, so WithHoles reports its length in n, while the
  // hole-free Names leaves n nil.
  const Case cases[] = {
      {"integers", "assert(Conv.Int(42) == 42); assert(Conv.Int(-7) == -7); assert(Conv.Int64(2^40) == 2^40)"},
      {"fractions truncate toward zero", "assert(Conv.Int(2.9) == 2); assert(Conv.Int(-2.9) == -2)"},
      {"floats read as their decimal", "assert(Conv.Float(2.35) == 2.35); assert(Conv.Float(0.1) == 0.1)"},
      {"doubles", "assert(Conv.Double(1/3) == 1/3)"},
      {"booleans and nil as false", "assert(Conv.Bool(true) == true); assert(Conv.Bool(nil) == false)"},
      {"strings and numbers as strings", "assert(Conv.Text('a') == 'a!'); assert(Conv.Text(12) == '12!')"},
      {"bytes keep zeros", "local s = Conv.Bytes('a\\0b\\255'); assert(#s == 4 and s:byte(2) == 0 and s:byte(4) == 255)"},
      {"byte length", "assert(Conv.BytesLen(string.rep('x', 1000)) == 1000)"},
      {"Vector2", "local v = Conv.V2({x = 1, y = 2}); assert(v.x == 2 and v.y == 4)"},
      {"Vector3 defaults z", "local v = Conv.V3({x = 1, y = 2}); assert(v.x == 2 and v.y == 3 and v.z == 1)"},
      {"Vector3 metatable", "local v = Conv.V3(Vector3.New(0, 0, 0)); assert(getmetatable(v) == Vector3)"},
      {"Color alpha default", "local c = Conv.Col({r = 1, g = 0.5, b = 0}); assert(c.a == 0.5 and c.g == 0.5)"},
      {"optional nil", "assert(Conv.Opt(nil) == nil); assert(Conv.Opt() == nil); assert(Conv.Opt(3) == 3)"},
      {"optional string", "assert(Conv.OptText() == 'none'); assert(Conv.OptText('x') == 'some:x')"},
      {"arrays in", "assert(Conv.Sum({1, 2, 3, 4}) == 10); assert(Conv.Sum({}) == 0)"},
      {"arrays with holes in, by n", "assert(Conv.Describe({1, nil, 3, nil, n = 4}) == '1_3_')"},
      {"arrays with holes out",
       "local t = Conv.WithHoles(); assert(t.n == 4); assert(t[1].name == 'a' and t[2] == nil and t[3].name == 'b' and t[4] == nil)"},
      {"string arrays", "local t = Conv.Names({'x', 'y'}); assert(#t == 2 and t[2] == 'y' and t.n == nil)"},
      {"pairs are two results", "local s, n = Conv.Pair(); assert(s == 'left' and n == 2)"},
      {"plain values", "assert(Conv.Plain(5) == 5); assert(Conv.Plain('s') == 's'); assert(Conv.Plain(nil) == nil); "
                       "assert(Conv.Plain(true) == true); assert(Conv.Plain(0.5) == 0.5)"},
      {"objects both ways", "assert(Conv.NameOf(Conv.Object(1)) == 'b'); assert(Conv.NameOf(nil) == 'null')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run(c.code);
  }
}

TEST_F(Conversions, BadValuesAreNamedErrors) {
  // The message is a fragment searched for in the logged error, so a row may leave out the
  // position, the traceback or the function's name.
  struct Case {
    const char* code;
    const char* message;
  };
  // The range rows each pass a limit: 300 is above 255, 2^40 is above a 32-bit int, and 2^70 is
  // above even a 64-bit integer. The last two rows check the argument count, which is exact for a
  // plain int, whereas Conv.Opt() may omit its optional one.
  const Case cases[] = {
      {"Conv.Int('x')", "bad argument #1 to 'Conv.Int' (number expected, got string)"},
      {"Conv.UInt8(300)", "bad argument #1 to 'Conv.UInt8' (number out of range)"},
      {"Conv.Int(2^40)", "number out of range"},
      {"Conv.V3(5)", "Vector3 expected, got number"},
      {"Conv.V3({x = 'a'})", "Vector3.x must be a number"},
      {"Conv.Sum({1, 'two'})", "element 2: number expected, got string"},
      // A script's length field is no size to allocate by.
      {"Conv.Sum({1, n = 1e9})", "array length 1000000000 out of range"},
      {"Conv.Sum({n = math.huge})", "out of range"},
      {"Conv.Sum({n = 2^70})", "out of range"},
      {"Conv.Text({})", "string expected, got table"},
      {"Conv.Plain({})", "nil, boolean, number or string expected, got table"},
      {"Conv.NameOf(5)", "GameObject expected, got number"},
      {"Conv.Int()", "Conv.Int: expected 1 argument, got 0"},
      {"Conv.Int(1, 2)", "Conv.Int: expected 1 argument, got 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The streamed failure(c.code) is evaluated only when the expectation fails; it then runs the
    // chunk a second time to show the whole error.
    EXPECT_NE(failure(c.code).find(c.message), std::string::npos) << failure(c.code);
  }
}

// Here the host starts the call: each argument becomes a Lua value, passes through Echo unchanged
// and is read back as a lua::Value.
TEST_F(Conversions, ValuesRoundTripThroughTheHost) {
  run("function Echo(...) return ... end");
  lua::LuaRef fn = state->GetFunction("Echo");
  ASSERT_TRUE(fn.isFunction());
  // The list covers the kinds of value a host can pass. It opens with nil, which must still take
  // up a result, and the array has a hole in its middle.
  const lua::Values args = {lua::Value(), true, int64_t(7), 2.5, "text", lua::Value(a),
                            lua::Value(lua::Value::Array{int64_t(1), lua::Value(), int64_t(3)})};
  auto results = fn.call(args);
  ASSERT_TRUE(results);
  // Fatal on purpose, because the lines below index r[0] to r[6] without checking the size again.
  ASSERT_EQ(results->size(), args.size());
  const auto& r = *results;
  EXPECT_TRUE(r[0].isNil());
  EXPECT_EQ(*r[1].get<bool>(), true);
  EXPECT_EQ(*r[2].get<int64_t>(), 7);
  EXPECT_EQ(*r[3].get<double>(), 2.5);
  EXPECT_EQ(*r[4].text(), "text");
  // The same pointer must come back, not merely an object of equal name.
  EXPECT_EQ(r[5].get<lua::Value::Object>()->get(), a);
  // A table comes back as a reference to the same table.
  ASSERT_TRUE(r[6].get<lua::LuaRef>());
  EXPECT_TRUE(r[6].get<lua::LuaRef>()->isTable());
  // Len returns n and the three slots separately, because # on a table with nil at 2 could give
  // either 1 or 3.
  run("function Len(t) return t.n, t[1], t[2], t[3] end");
  auto len = state->CallFunction("Len", {r[6]});
  ASSERT_TRUE(len);
  // A length of 3 with a nil second slot shows that the hole survived the trip in and the
  // reference still works as an argument.
  EXPECT_EQ(*(*len)[0].get<int64_t>(), 3);
  EXPECT_TRUE((*len)[2].isNil());
}

}  // namespace
