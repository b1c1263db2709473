// Class registration as scripts see it: overloads chosen by argument count
// and types, fields and properties read and written, read-only names
// refused, misspelt names named, instance members with a colon, base-class
// members, and shared records.
#include <memory>
#include <string>

#include "lua_fixture.h"

namespace {

using luatest::LuaFixture;

// A component with one member of each kind that Probe's registration binds: a field, a read-only
// field, and methods. Both methods change state and return the new value, so a script can check
// the result while C++ checks the effect.
class Probe final : public engine::Component {
 public:
  int count = 0;
  std::string label = "probe";
  const int id = 7;
  int Add(int n) { return count += n; }
  std::string Append(const std::string& s) { return label += s; }
  std::string typeName() const override { return "Probe"; }
};

// A plain record handed to Lua through shared_ptr, used to show who keeps it alive.
struct Record {
  std::string name;
  int hits = 0;
  int Hit() { return ++hits; }
};

// Static storage shared by every test in the program, so the fixture resets it before each one.
struct Statics {
  static inline int level = 1;
  static inline bool flag = false;
};

// Registers three small C++ types with the Lua state and places one Probe in the global probe.
// Calls from scripts pass through overload selection, which scores the arguments against the
// registered signatures, and most overloads return their own name so a test can see which was
// picked. Results are checked from both sides, since Lua and C++ work on the same objects.
class Classes : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    // A test that assigns Ov.level or Ov.flag would otherwise change the starting values of the
    // next.
    Statics::level = 1;
    Statics::flag = false;
    // Supplies the engine classes that Probe's base members come from, such as gameObject.
    lua::RegisterEngineClasses(*state);
    // Scripts see Statics under the name Ov. The order of the lambdas matters, because an equal
    // score goes to the one registered first.
    lua::Class<Statics>(*state, "Ov")
        .method("Pick", [](int) { return "int"; }, [](float) { return "float"; },
                [](const std::string&) { return "string"; }, [](int, int) { return "int,int"; },
                [](float, float) { return "float,float"; }, [](engine::GameObject*) { return "object"; })
        .method("Opt", [](int a, std::optional<int> b) { return a + b.value_or(100); })
        // Equal scores: the first registered wins.
        .method("Tie", [](const std::string&) { return "string"; }, [](std::string_view) { return "view"; },
                [](int) { return "int"; }, [](double) { return "double"; })
        // A weak match first (any value scores 1), an exact one after it.
        .method("Weak", [](lua::AnyText) { return "text"; }, [](int) { return "int"; })
        // Rest arguments: any count, more than the overloads name too.
        .method("Many", [](int) { return "int"; }, [](int, int) { return "int,int"; },
                [](lua::Rest<int> r) { return "rest " + std::to_string(r.items.size()); },
                [](lua::Rest<std::string> r) { return "texts " + std::to_string(r.items.size()); })
        .field("level", &Statics::level)
        .property("flag", [] { return Statics::flag; }, [](bool v) { Statics::flag = v; })
        .constant("MAX", 99)
        .constant("NAME", "ov");
    // Add has two overloads under one name: a number goes to the member function and a string to
    // Append.
    lua::Class<Probe>(*state, "Probe")
        .base<engine::Component>()
        .method("Add", &Probe::Add, [](Probe& p, const std::string& s) { return p.Append(s); })
        .field("count", &Probe::count)
        .field("label", &Probe::label)
        .readonly("id", &Probe::id);
    lua::Class<Record>(*state, "Record")
        .constructor<>()
        .field("name", &Record::name)
        .method("Hit", &Record::Hit);
    probeObject = engine::GameObject::Create("probed");
    probe = probeObject->AddComponent<Probe>();
    lua_State* L = state->L();
    lua::Push(L, probe);
    lua_setglobal(L, "probe");
  }

  engine::GameObject* probeObject = nullptr;
  Probe* probe = nullptr;
};

// An integral number prefers int, and one fraction among two arguments moves the whole call to
// float,float. nil selects the object overload, as a pointer parameter can take it while numbers
// and strings cannot.
TEST_F(Classes, OverloadsAreChosenByCountAndTypes) {
  struct Case {
    const char* call;
    const char* chosen;
  };
  const Case cases[] = {
      {"Ov.Pick(1)", "int"},
      {"Ov.Pick(1.5)", "float"},
      {"Ov.Pick('a')", "string"},
      {"Ov.Pick(1, 2)", "int,int"},
      {"Ov.Pick(1, 2.5)", "float,float"},
      {"Ov.Pick(probe.gameObject)", "object"},
      {"Ov.Pick(nil)", "object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    run(std::string("assert(") + c.call + " == '" + c.chosen + "', " + c.call + ")");
  }
  // The error lists the Lua types that were passed, so the caller can see why nothing matched.
  EXPECT_NE(failure("Ov.Pick({})").find("Ov.Pick: no overload takes (table)"), std::string::npos);
  EXPECT_NE(failure("Ov.Pick(1, 2, 3)").find("no overload takes (number, number, number)"), std::string::npos);
  // An optional parameter may be left out: 1 + 100 gives 101, while 1 + 2 gives 3.
  run("assert(Ov.Opt(1) == 101); assert(Ov.Opt(1, 2) == 3)");
}

TEST_F(Classes, OverloadTiesWeakMatchesAndRestArguments) {
  // Builds the text "1, 2, ..., 40", far more arguments than any fixed overload takes.
  const std::string forty = [] {
    std::string args = "1";
    for (int i = 2; i <= 40; ++i) args += ", " + std::to_string(i);
    return args;
  }();
  struct Case {
    // A std::string and not a char pointer, because the last case is joined together at run time.
    std::string call;
    const char* chosen;
  };
  const Case cases[] = {
      {"Ov.Tie('a')", "string"},
      {"Ov.Tie(3)", "int"},  // int and double both take 3; int scores higher
      {"Ov.Tie(3.5)", "double"},
      {"Ov.Weak('a')", "text"},
      {"Ov.Weak(5)", "int"},  // after a weaker match that came first
      {"Ov.Weak(5.5)", "text"},
      {"Ov.Weak({})", "text"},
      {"Ov.Many(1)", "int"},  // ties with the rest form: the first wins
      {"Ov.Many(1, 2)", "int,int"},
      {"Ov.Many(1.5)", "int"},  // a fraction scores 0 for int and for the rest form: the first
      {"Ov.Many()", "rest 0"},
      {"Ov.Many(1, 2, 3)", "rest 3"},
      {"Ov.Many('a', 'b', 'c')", "texts 3"},
      {"Ov.Many(1, 'a')", "texts 2"},  // a number is text too (0)
      {"Ov.Many(" + forty + ")", "rest 40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // The result is stored first, so a failed assertion can report the overload that was really
    // chosen.
    run("local got = " + c.call + "; assert(got == '" + c.chosen + "', got)");
  }
  EXPECT_NE(failure("Ov.Many({})").find("no overload takes (table)"), std::string::npos);
  // An empty argument list is refused when no overload takes zero arguments, unlike Ov.Many(),
  // which its rest form accepts.
  EXPECT_NE(failure("Ov.Tie()").find("no overload takes ()"), std::string::npos);
}

TEST_F(Classes, RememberedChoicesMatchFreshOnesInAnyOrderAndLapseWithNewOverloads) {
  // More kinds of arguments than the set remembers, called over and over in
  // changing orders: a remembered choice must be the one scoring would make.
  const std::pair<const char*, const char*> cases[] = {
      {"Ov.Pick(1)", "int"},         {"Ov.Pick(1.5)", "float"},      {"Ov.Pick('a')", "string"},
      {"Ov.Pick(1, 2)", "int,int"},  {"Ov.Pick(1, 2.5)", "float,float"}, {"Ov.Pick(nil)", "object"},
      {"Ov.Tie(3)", "int"},          {"Ov.Tie(3.5)", "double"},      {"Ov.Weak(5)", "int"},
      {"Ov.Weak(5.5)", "text"},      {"Ov.Many(1.5)", "int"},        {"Ov.Many(1, 'a')", "texts 2"},
  };
  // Writes a Lua table whose entries hold a function making the call, the expected name, and the
  // call's text for the message.
  std::string script = "local calls = {";
  for (const auto& [call, chosen] : cases)
    script += "{function() return " + std::string(call) + " end, '" + chosen + "', \"" + call + "\"},";
  // The index (k * round * 7) % 12 + 1 changes the order each round. Round 1 starts at entry 8 and
  // visits all twelve, since 7 and 12 share no factor, while round 12 calls entry 1 every time.
  // This mixes constant switching with plain repetition.
  script += R"(}
    for round = 1, 20 do
      for k = 1, #calls do
        local c = calls[(k * round * 7) % #calls + 1]
        local got = c[1]()
        assert(got == c[2], c[3] .. ' gave ' .. tostring(got) .. ' in round ' .. round)
      end
    end)";
  run(script);

  // Makes sure the choice of "text" for a fraction is remembered just before the overloads change.
  run("assert(Ov.Weak(5.5) == 'text')");
  // A better overload registered later wins from then on.
  lua::Class<Statics>(*state, "Ov").method("Weak", [](double) { return "double"; });
  run("assert(Ov.Weak(5.5) == 'double'); assert(Ov.Weak(5) == 'int')");
}

TEST_F(Classes, InstanceMembersUseAColonAndFieldsReadAndWrite) {
  // count runs 0, 2, 5 through the two numeric calls, and the string call changes label instead.
  // The later assignments use the dot form and write straight to the C++ members.
  run(R"(
    assert(probe:Add(2) == 2)
    assert(probe:Add(3) == 5)
    assert(probe:Add('!') == 'probe!')
    assert(probe.count == 5)
    probe.count = 40
    probe.label = 'renamed'
    assert(probe.id == 7)
    assert(probe.gameObject.name == 'probed')        -- a base-class property
    assert(probe:GetInstanceID() > 0)                 -- a method of the base's base
    probe.gameObject.name = 'moved'
  )");
  // The host reads its own objects here, to show that the script wrote to them and not to a
  // Lua-side copy.
  EXPECT_EQ(probe->count, 40);
  EXPECT_EQ(probe->label, "renamed");
  EXPECT_EQ(probeObject->name(), "moved");
}

TEST_F(Classes, StaticMembersUseADot) {
  run(R"(
    assert(Ov.level == 1)
    Ov.level = 5
    assert(Ov.flag == false)
    Ov.flag = true
    assert(Ov.MAX == 99 and Ov.NAME == 'ov')
  )");
  // The assignments land in the C++ statics themselves.
  EXPECT_EQ(Statics::level, 5);
  EXPECT_TRUE(Statics::flag);
}

TEST_F(Classes, WrongNamesAndReadOnlyNamesAreRefused) {
  struct Case {
    const char* code;
    const char* message;
  };
  // Called with a dot, Probe.Add(5) puts 5 in the place of the object, so argument #1 is the one
  // reported. For a field assignment the object is #1 and the value #2, which is why 'many' is
  // reported as #2.
  const Case cases[] = {
      {"Ov.MAX = 1", "Ov.MAX is read-only"},
      {"probe.id = 1", "Probe.id is read-only"},
      {"local x = probe.cuont", "Probe has no member 'cuont'"},
      {"probe.cuont = 1", "Probe has no member 'cuont'"},
      {"local x = Ov.levle", "Ov has no member 'levle'"},
      {"Ov.levle = 2", "Ov has no field 'levle' to assign"},
      {"probe.Add = 1", "Probe.Add is a method and cannot be assigned"},
      {"Probe.Add(5)", "bad argument #1 to 'Probe.Add' (Probe expected, got number)"},
      {"probe.count = 'many'", "bad argument #2 to 'Probe.count' (number expected, got string)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string error = failure(c.code);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // The refused assignments must leave the values as SetUp made them.
  EXPECT_EQ(Statics::level, 1);
  EXPECT_EQ(probe->count, 0);
}

TEST_F(Classes, SharedRecordsAreTheHostsObjects) {
  auto record = std::make_shared<Record>();
  // Lua receives a shared owner of the same record, so the script's changes are visible through
  // the C++ pointer.
  lua::Push(state->L(), record);
  lua_setglobal(state->L(), "rec");
  // rec and mine count their hits separately, so each first Hit returns 1. mine is a local, and
  // storing it in the global Keep is what lets it outlive the chunk.
  run(R"(
    rec.name = 'from script'
    assert(rec:Hit() == 1)
    local mine = Record.New()
    mine.name = 'own'
    assert(mine:Hit() == 1)
    Keep = mine
  )");
  EXPECT_EQ(record->name, "from script");
  EXPECT_EQ(record->hits, 1);
  // The script's own record lives until the script drops it.
  std::weak_ptr<Record> watched;
  {
    // The inner block limits how long C++ shares ownership: kept is released at its closing brace,
    // leaving only the weak pointer here.
    lua_getglobal(state->L(), "Keep");
    auto kept = lua::Type<std::shared_ptr<Record>>::check(state->L(), -1);
    // Popping the value is fine at this point, because kept already holds its own reference.
    lua_pop(state->L(), 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name, "own");
    watched = kept;
  }
  // Only Lua still owns the record, through Keep.
  EXPECT_FALSE(watched.expired());
  // Clearing the global is not enough by itself. The record is released when the collector
  // finalises the Lua value, so a full collection is forced.
  run("Keep = nil; collectgarbage('collect')");
  EXPECT_TRUE(watched.expired());
}

}  // namespace
