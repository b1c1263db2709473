// The value types as scripts compute with them: plain Lua tables whose
// arithmetic runs in Lua, checked against the engine's own C++ math (the
// same conventions: left-handed, degrees, Euler z then x then y) and against
// what the engine's transforms do with the values.
#include <string>

#include "engine/Math.h"
#include "engine/Transform.h"
#include "lua_fixture.h"

namespace {

using luatest::LuaFixture;

// The engine's C++ math, for scripts to compare their results with.
struct EngineMath {};

// Runs each calculation in Lua on the script-side value tables and compares the result with worked
// numbers, with the C++ math bound as EngineMath, or with a real transform. Single facts are
// tables of named snippets for runAll; comparisons over many inputs are loops inside one script.
// Values cross between the two sides as tables that are read into C++ structs and built anew on
// return, so the later tests also cover that conversion, its defaults for missing fields and its
// error texts.
class Values : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    // The engine classes come first, so that the value types exist by the time a script passes
    // them to the functions bound below.
    lua::RegisterEngineClasses(*state);
    using engine::Quaternion;
    using engine::Vector3;
    // The empty struct merely gives the binding a type to hang on; no instance is made, and
    // scripts call these with a dot, as in EngineMath.Euler(v). The Echo functions return their
    // argument unchanged, so a difference in their result can come just from reading the table or
    // building the new one.
    lua::Class<EngineMath>(*state, "EngineMath")
        .method("Euler", [](Vector3 e) { return Quaternion::Euler(e); })
        .method("EulerAngles", [](Quaternion q) { return q.eulerAngles(); })
        .method("Rotate", [](Quaternion q, Vector3 v) { return q * v; })
        .method("Mul", [](Quaternion a, Quaternion b) { return a * b; })
        .method("AngleAxis", [](float angle, Vector3 axis) { return Quaternion::AngleAxis(angle, axis); })
        .method("LookRotation", [](Vector3 f, Vector3 u) { return Quaternion::LookRotation(f, u); })
        .method("Slerp", [](Quaternion a, Quaternion b, float t) { return Quaternion::Slerp(a, b, t); })
        .method("Lerp", [](Quaternion a, Quaternion b, float t) { return Quaternion::Lerp(a, b, t); })
        .method("Echo3", [](Vector3 v) { return v; })
        .method("Echo2", [](engine::Vector2 v) { return v; })
        .method("Echo4", [](engine::Vector4 v) { return v; })
        .method("EchoRect", [](engine::Rect r) { return r; })
        .method("EchoBounds", [](engine::Bounds b) { return b; })
        .method("EchoColor", [](engine::Color c) { return c; })
        .method("EchoQ", [](Quaternion q) { return q; });
    // No tolerance is passed here, so the helpers use their default; checks that need a looser or
    // tighter one give it as a last argument.
    run(luatest::valueHelpers());
  }
};

// Many of these checks compare with ==, which on vectors is itself approximate: a difference of
// 1e-7 passes and one of 0.001 does not. Component checks such as v.z == 5 are plain number
// comparisons, so their inputs are picked to come out exactly.
TEST_F(Values, Vector3BehavesAsTheEngines) {
  // Values are mutable tables, so sharing one would let a script damage it for others. That is why
  // a constant is a new table on each read, operators build new results, and normalized and
  // Normalize leave their input alone, while Set and SetNormalize change the vector in place.
  const Snippet cases[] = {
      {"constants", "check(Vector3.zero == Vector3.New(0, 0, 0) and Vector3.one == Vector3.New(1, 1, 1)); "
                    "check(Vector3.up.y == 1 and Vector3.down.y == -1 and Vector3.left.x == -1 and Vector3.right.x == 1); "
                    "check(Vector3.forward.z == 1 and Vector3.back.z == -1)"},
      {"a constant is a fresh value", "local u = Vector3.up; u.y = 5; check(Vector3.up.y == 1)"},
      {"New defaults and call form", "local v = Vector3.New(); check(v.x == 0 and v.z == 0); check(Vector3(1, 2, 3).z == 3)"},
      {"operators", "local a, b = Vector3.New(1, 2, 3), Vector3.New(4, 5, 6); "
                    "check(a + b == Vector3.New(5, 7, 9)); check(b - a == Vector3.New(3, 3, 3)); "
                    "check(-a == Vector3.New(-1, -2, -3)); check(a * 2 == Vector3.New(2, 4, 6)); "
                    "check(2 * a == a * 2); check(b / 2 == Vector3.New(2, 2.5, 3))"},
      {"equality is approximate", "check(Vector3.New(1, 0, 0) == Vector3.New(1 + 1e-7, 0, 0)); "
                                  "check(Vector3.New(1, 0, 0) ~= Vector3.New(1.001, 0, 0))"},
      {"operators make new tables", "local a = Vector3.New(1, 1, 1); local b = a + Vector3.zero; b.x = 9; check(a.x == 1)"},
      {"Dot and Cross (left-handed: right x up = forward)",
       "check(Vector3.Dot(Vector3.New(1, 2, 3), Vector3.New(4, 5, 6)) == 32); "
       "check(Vector3.Cross(Vector3.right, Vector3.up) == Vector3.forward); "
       "check(Vector3.Cross(Vector3.up, Vector3.forward) == Vector3.right)"},
      {"magnitude and sqrMagnitude", "local v = Vector3.New(3, 4, 12); check(v.magnitude == 13 and v.sqrMagnitude == 169); "
                                     "check(v:Magnitude() == 13)"},
      {"Distance", "check(Vector3.Distance(Vector3.New(1, 1, 1), Vector3.New(4, 5, 1)) == 5)"},
      {"normalized leaves the vector", "local v = Vector3.New(0, 3, 4); local n = v.normalized; "
                                       "check(near(n, Vector3.New(0, 0.6, 0.8)) and v.y == 3)"},
      {"Normalize returns, SetNormalize changes", "local v = Vector3.New(0, 0, 5); check(Vector3.Normalize(v) == Vector3.forward); "
                                                  "check(v.z == 5); v:SetNormalize(); check(v.z == 1)"},
      {"tiny vectors normalise to zero", "check(Vector3.New(1e-6, 0, 0).normalized == Vector3.zero)"},
      {"Lerp clamps, LerpUnclamped does not",
       "local a, b = Vector3.zero, Vector3.New(10, 0, 0); check(Vector3.Lerp(a, b, 0.25).x == 2.5); "
       "check(Vector3.Lerp(a, b, 2).x == 10 and Vector3.Lerp(a, b, -1).x == 0); check(Vector3.LerpUnclamped(a, b, 2).x == 20)"},
      {"MoveTowards stops at the target", "local a, b = Vector3.zero, Vector3.New(0, 0, 10); "
                                          "check(Vector3.MoveTowards(a, b, 3) == Vector3.New(0, 0, 3)); "
                                          "check(Vector3.MoveTowards(a, b, 30) == b)"},
      {"Angle in degrees", "check(near(Vector3.Angle(Vector3.right, Vector3.up), 90)); "
                           "check(near(Vector3.Angle(Vector3.right, Vector3.New(1, 1, 0)), 45)); "
                           "check(Vector3.Angle(Vector3.zero, Vector3.up) == 0); "
                           "check(near(Vector3.Angle(Vector3.right, Vector3.left), 180))"},
      {"SignedAngle by the axis", "check(near(Vector3.SignedAngle(Vector3.forward, Vector3.right, Vector3.up), 90)); "
                                  "check(near(Vector3.SignedAngle(Vector3.right, Vector3.forward, Vector3.up), -90))"},
      {"Scale by components", "check(Vector3.Scale(Vector3.New(1, 2, 3), Vector3.New(2, 3, 4)) == Vector3.New(2, 6, 12))"},
      {"ClampMagnitude", "check(Vector3.ClampMagnitude(Vector3.New(0, 30, 40), 5) == Vector3.New(0, 3, 4)); "
                         "check(Vector3.ClampMagnitude(Vector3.New(0, 1, 0), 5) == Vector3.up)"},
      {"Project and Reflect", "check(Vector3.Project(Vector3.New(3, 4, 0), Vector3.New(2, 0, 0)) == Vector3.New(3, 0, 0)); "
                              "check(Vector3.Reflect(Vector3.New(1, -1, 0), Vector3.up) == Vector3.New(1, 1, 0))"},
      {"Min, Max, Set, Clone", "check(Vector3.Min(Vector3.New(1, 5, 3), Vector3.New(4, 2, 6)) == Vector3.New(1, 2, 3)); "
                               "local v = Vector3.New():Set(7, 8, 9); check(v.y == 8); local c = v:Clone(); c.x = 0; check(v.x == 7)"},
      {"text", "check(tostring(Vector3.New(1, 2.5, 3)) == '(1, 2.5, 3)')"},
      {"a vector times a vector is refused", "check(not pcall(function() return Vector3.one * Vector3.one end))"},
  };
  // Some numbers traced: (0, 30, 40) has length 50, so clamping to 5 scales by 0.1 to (0, 3, 4),
  // while a vector already short enough comes back as it is. Projecting (3, 4, 0) on (2, 0, 0)
  // gives 6 / 4 * 2 = 3 along x. Reflecting (1, -1, 0) about up removes the normal part twice: -1
  // + 2 = 1. A zero or tiny vector has no direction, so its angle is 0 and its normalised form
  // zero, instead of a division by almost nothing.
  runAll(cases);
}

// Vector2 follows Vector3 with one difference to keep: a product of two Vector2 values is taken by
// components, (1, 2) * (3, 5) = (3, 10), whereas Vector3 raises an error for it.
TEST_F(Values, Vector2AndVector4BehaveAsTheEngines) {
  // SignedAngle has no axis in two dimensions, so the sign comes from the order alone: right to up
  // is +90 and up to right -90.
  const Snippet cases[] = {
      {"Vector2 constants", "check(Vector2.zero == Vector2.New(0, 0) and Vector2.one.x == 1 and Vector2.up.y == 1); "
                            "check(Vector2.down.y == -1 and Vector2.left.x == -1 and Vector2.right.x == 1)"},
      {"Vector2 operators", "local a, b = Vector2.New(1, 2), Vector2.New(3, 5); check(a + b == Vector2.New(4, 7)); "
                            "check(b - a == Vector2.New(2, 3) and -a == Vector2.New(-1, -2)); check(a * 3 == Vector2.New(3, 6)); "
                            "check(a * b == Vector2.New(3, 10) and b / 2 == Vector2.New(1.5, 2.5))"},
      {"Vector2 lengths", "local v = Vector2.New(3, 4); check(v.magnitude == 5 and v.sqrMagnitude == 25); "
                          "check(near(v.normalized, Vector2.New(0.6, 0.8))); check(Vector2.Distance(v, Vector2.zero) == 5)"},
      {"Vector2 Dot, Angle, SignedAngle", "check(Vector2.Dot(Vector2.New(1, 2), Vector2.New(3, 4)) == 11); "
                                          "check(near(Vector2.Angle(Vector2.right, Vector2.up), 90)); "
                                          "check(near(Vector2.SignedAngle(Vector2.right, Vector2.up), 90)); "
                                          "check(near(Vector2.SignedAngle(Vector2.up, Vector2.right), -90))"},
      {"Vector2 Lerp, MoveTowards, Scale, ClampMagnitude",
       "check(Vector2.Lerp(Vector2.zero, Vector2.New(4, 8), 0.5) == Vector2.New(2, 4)); "
       "check(Vector2.MoveTowards(Vector2.zero, Vector2.New(0, 10), 4) == Vector2.New(0, 4)); "
       "check(Vector2.Scale(Vector2.New(2, 3), Vector2.New(4, 5)) == Vector2.New(8, 15)); "
       "check(Vector2.ClampMagnitude(Vector2.New(30, 40), 10) == Vector2.New(6, 8))"},
      {"Vector4", "local a = Vector4.New(1, 2, 3, 4); check(a + Vector4.one == Vector4.New(2, 3, 4, 5)); "
                  "check(a * 2 == Vector4.New(2, 4, 6, 8) and -a == Vector4.New(-1, -2, -3, -4)); "
                  "check(Vector4.Dot(a, Vector4.one) == 10 and near(a.magnitude, math.sqrt(30))); "
                  "check(Vector4.Lerp(Vector4.zero, a, 0.5) == Vector4.New(0.5, 1, 1.5, 2)); "
                  "check(Vector4.Scale(a, a) == Vector4.New(1, 4, 9, 16)); check(near(a.normalized.magnitude, 1))"},
      {"no mixing of types", "check(Vector2.New(1, 2) ~= Vector3.New(1, 2, 0))"},
  };
  // Clamping (30, 40) to 10 scales its length of 50 by 0.2, giving (6, 8). The Vector4 magnitude
  // is the root of 1 + 4 + 9 + 16 = 30. A Vector2 never equals a Vector3 here even with matching x
  // and y and a zero z, although the host does accept one where the other is expected.
  runAll(cases);
}

// The first cases fix the direction of a positive turn about each axis. The later ones build on
// them, so a wrong sign is easiest to find by reading the failures from the top.
TEST_F(Values, QuaternionsRotateAsTheEngineDoes) {
  // In a product the right-hand rotation acts first. The parts of Euler(30, 40, 50) are therefore
  // written y * x * z to turn about z, then x, then y; another order would give a different
  // rotation.
  const Snippet cases[] = {
      {"identity", "local q = Quaternion.identity; check(q.w == 1 and q.x == 0); check(q * Vector3.New(1, 2, 3) == Vector3.New(1, 2, 3))"},
      // Left-handed: a quarter turn about up takes forward to right.
      {"a quarter turn about up", "check(Quaternion.Euler(0, 90, 0) * Vector3.forward == Vector3.right); "
                                  "check(Quaternion.AngleAxis(90, Vector3.up) * Vector3.forward == Vector3.right)"},
      {"about right, forward goes down", "check(Quaternion.Euler(90, 0, 0) * Vector3.forward == Vector3.down)"},
      {"about forward, right goes up", "check(Quaternion.Euler(0, 0, 90) * Vector3.right == Vector3.up)"},
      {"Euler turns z, then x, then y", "local e = Quaternion.Euler(30, 40, 50); "
                                        "local byParts = Quaternion.Euler(0, 40, 0) * Quaternion.Euler(30, 0, 0) * Quaternion.Euler(0, 0, 50); "
                                        "check(sameRotation(e, byParts))"},
      {"Euler of a vector", "check(sameRotation(Quaternion.Euler(Vector3.New(10, 20, 30)), Quaternion.Euler(10, 20, 30)))"},
      {"Inverse undoes", "local q = Quaternion.Euler(10, 70, -30); check(Quaternion.Inverse(q) * (q * Vector3.New(1, 2, 3)) == Vector3.New(1, 2, 3))"},
      {"q and -q are one rotation", "local q = Quaternion.Euler(0, 90, 0); check(q == Quaternion.New(-q.x, -q.y, -q.z, -q.w))"},
      {"Angle", "check(near(Quaternion.Angle(Quaternion.identity, Quaternion.Euler(0, 90, 0)), 90, 1e-3))"},
      {"Slerp halfway", "local q = Quaternion.Slerp(Quaternion.identity, Quaternion.Euler(0, 90, 0), 0.5); "
                        "check(sameRotation(q, Quaternion.Euler(0, 45, 0))); "
                        "check(sameRotation(Quaternion.Slerp(Quaternion.identity, Quaternion.Euler(0, 90, 0), 2), Quaternion.Euler(0, 90, 0)))"},
      {"Lerp normalises", "local q = Quaternion.Lerp(Quaternion.identity, Quaternion.Euler(0, 90, 0), 0.5); "
                          "check(near(Quaternion.Dot(q, q), 1, 1e-9))"},
      {"LookRotation faces the direction", "local d = Vector3.New(1, 2, 3); check(Quaternion.LookRotation(d) * Vector3.forward == d.normalized); "
                                           "check(Quaternion.LookRotation(Vector3.forward) == Quaternion.identity)"},
      {"LookRotation keeps up as near as it can", "local q = Quaternion.LookRotation(Vector3.right, Vector3.up); "
                                                  "check(q * Vector3.up == Vector3.up)"},
      {"LookRotation along up", "check(Quaternion.LookRotation(Vector3.up) * Vector3.forward == Vector3.up)"},
      {"eulerAngles read back in [0, 360)", "local e = Quaternion.Euler(-10, 370, 0).eulerAngles; check(near(e, Vector3.New(350, 10, 0), 1e-3))"},
      {"eulerAngles assignable", "local q = Quaternion.identity; q.eulerAngles = Vector3.New(0, 90, 0); "
                                 "check(sameRotation(q, Quaternion.Euler(0, 90, 0)))"},
      {"ToAngleAxis", "local angle, axis = Quaternion.AngleAxis(60, Vector3.up):ToAngleAxis(); check(near(angle, 60) and axis == Vector3.up)"},
      {"a rotation times a number is refused", "check(not pcall(function() return Quaternion.identity * 2 end))"},
  };
  // Lerp has to rescale: halfway between identity and a 90 degree turn the plain average is about
  // (0, 0.354, 0, 0.854), whose length is 0.92, not 1. LookRotation along up is the degenerate
  // case, since forward and up then coincide and give no sideways direction, yet forward must
  // still land on up. Reading back Euler(-10, 370, 0) wraps to (350, 10, 0).
  runAll(cases);
}

// Lua computes with its own numbers and the C++ side takes floats, so results are compared within
// a tolerance. The second rotation reuses the angles in another order, {30, 45, 60} giving
// Euler(60, 30, 45), so that products do not commute by accident. The x angles of 90, 89.9 and 270
// are where reading angles back is most sensitive, hence the 1e-2 there. The directions straight
// up and down are parallel to the up argument, so both sides must settle that case alike, and the
// axes are left unnormalised to compare that handling too.
TEST_F(Values, TheScriptsMathIsTheEnginesMath) {
  // The same inputs through the Lua tables and through the engine's C++.
  run(R"(
    local angles = {
      {0, 0, 0}, {90, 0, 0}, {0, 90, 0}, {0, 0, 90}, {30, 45, 60}, {-30, 200, 10}, {89.9, 10, 20},
      {10, -170, 300}, {45, 45, 45}, {270, 10, 5}, {5, 359, 1}, {60, 120, 240},
    }
    local probe = Vector3.New(0.3, -1.2, 2.5)
    for _, a in ipairs(angles) do
      local mine, theirs = Quaternion.Euler(a[1], a[2], a[3]), EngineMath.Euler(Vector3.New(a[1], a[2], a[3]))
      check(sameRotation(mine, theirs), "Euler " .. table.concat(a, ","))
      check(near(mine * probe, EngineMath.Rotate(theirs, probe)), "rotate " .. table.concat(a, ","))
      check(near(mine.eulerAngles, EngineMath.EulerAngles(theirs), 1e-2), "eulerAngles " .. table.concat(a, ","))
      local other = Quaternion.Euler(a[3], a[1], a[2])
      check(sameRotation(mine * other, EngineMath.Mul(theirs, other)), "product " .. table.concat(a, ","))
      check(sameRotation(Quaternion.Slerp(mine, other, 0.3), EngineMath.Slerp(theirs, other, 0.3)), "slerp")
      check(sameRotation(Quaternion.Lerp(mine, other, 0.7), EngineMath.Lerp(theirs, other, 0.7)), "lerp")
    end
    local dirs = {Vector3.New(1, 2, 3), Vector3.New(0, 0, -1), Vector3.New(0, 1, 0), Vector3.New(0, -5, 0),
                  Vector3.New(-1, 0, 0), Vector3.New(1, -1, 1e-3)}
    for i, d in ipairs(dirs) do
      check(sameRotation(Quaternion.LookRotation(d, Vector3.up), EngineMath.LookRotation(d, Vector3.up)), "look " .. i)
      check(sameRotation(Quaternion.AngleAxis(37, d), EngineMath.AngleAxis(37, d)), "angleAxis " .. i)
    end
  )");
}

// An x of 300 stands for 60 degrees the other way and reads back as 300. Exactly 90 and 270 are
// kept out of the first list because y and z cannot be told apart there: at 90 just their
// difference matters, so {90, 30, 20} is the same rotation as a y of 10 with no z, and at 270 just
// their sum, 10 + 40 = 50. The second loop therefore compares rotations, not angles.
TEST_F(Values, EulerAnglesRoundTripThroughAQuaternion) {
  // Angles as they are read back: x in [0, 90) or (270, 360), y and z in [0, 360).
  run(R"(
    local cases = {
      {0, 0, 0}, {10, 20, 30}, {80, 300, 5}, {300, 45, 270}, {0, 359, 0}, {45, 0, 180},
      {275, 10, 355}, {15.5, 123.25, 250.75}, {89, 1, 1}, {271, 359, 359},
    }
    for _, c in ipairs(cases) do
      local v = Vector3.New(c[1], c[2], c[3])
      local back = Quaternion.Euler(v).eulerAngles
      check(near(back, v, 2e-3), "round trip " .. tostring(v) .. " came back " .. tostring(back))
    end
    -- At x = 90 the turns about y and z are one: the rotation survives.
    for _, c in ipairs({{90, 30, 20}, {270, 10, 40}}) do
      local q = Quaternion.Euler(c[1], c[2], c[3])
      check(sameRotation(Quaternion.Euler(q.eulerAngles), q, 1e-4), "gimbal " .. table.concat(c, ","))
    end
  )");
}

// The transforms are computed by the engine and the products by Lua, so agreement ties the
// quaternion order to the hierarchy: the parent's rotation stands on the left and the child's
// local one on the right.
TEST_F(Values, AQuaternionTurnsAVectorAsATransformDoes) {
  engine::GameObject* parent = engine::GameObject::Create("parent");
  engine::GameObject* child = engine::GameObject::Create("child");
  // The child is attached before the script sets its local values, so that these are read relative
  // to the turned parent.
  child->transform().SetParent(&parent->transform(), false);
  // The transforms themselves are published, not their game objects, so the script can write
  // p.rotation directly.
  lua::PushObject(state->L(), &parent->transform());
  lua_setglobal(state->L(), "p");
  lua::PushObject(state->L(), &child->transform());
  lua_setglobal(state->L(), "c");
  // The parent keeps its default position and scale. With the scale at one, the child's position
  // is simply p.position + p.rotation * (1, 2, 3); a scaled parent would need the local offset
  // scaled first. TransformDirection turns a vector without moving it, which is why it can be
  // compared with the bare rotation.
  run(R"(
    p.rotation = Quaternion.Euler(20, 60, 10)
    c.localRotation = Quaternion.Euler(-40, 15, 70)
    c.localPosition = Vector3.New(1, 2, 3)
    for _, v in ipairs({Vector3.forward, Vector3.up, Vector3.New(0.5, -2, 7)}) do
      check(near(c.rotation * v, c:TransformDirection(v)), "direction " .. tostring(v))
      check(near(p.rotation * (c.localRotation * v), c:TransformDirection(v)), "composed " .. tostring(v))
      check(near(p.position + p.rotation * c.localPosition, c.position), "position")
    end
    check(sameRotation(c.rotation, p.rotation * c.localRotation), "rotation is parent times local")
    check(near(c.forward, c.rotation * Vector3.forward), "forward")
  )");
}

// These types carry derived values such as edges, centre and extents, so the checks write through
// one of them and read another, to show that they stay consistent.
TEST_F(Values, ColorsRectsAndBoundsBehaveAsTheEngines) {
  // Colour arithmetic covers alpha and does not clamp: red + blue has an alpha of 2, white - red
  // an alpha of 0, and halving white halves its alpha as well. Yellow is not the plain (1, 1, 0),
  // so a script that compares against that would not match.
  const Snippet cases[] = {
      {"named colours", "check(Color.red == Color.New(1, 0, 0, 1) and Color.green == Color.New(0, 1, 0) and Color.blue.b == 1); "
                        "check(Color.white == Color.New(1, 1, 1) and Color.black == Color.New(0, 0, 0, 1)); "
                        "check(Color.yellow == Color.New(1, 0.92156863, 0.015686275, 1)); "
                        "check(Color.cyan == Color.New(0, 1, 1) and Color.magenta == Color.New(1, 0, 1)); "
                        "check(Color.gray == Color.New(0.5, 0.5, 0.5) and Color.grey == Color.gray); "
                        "check(Color.clear == Color.New(0, 0, 0, 0))"},
      {"a named colour is fresh", "local c = Color.red; c.g = 1; check(Color.red.g == 0)"},
      {"alpha defaults to 1", "check(Color.New(0.2, 0.4, 0.6).a == 1)"},
      {"Lerp clamps", "check(Color.Lerp(Color.black, Color.white, 0.5) == Color.New(0.5, 0.5, 0.5, 1)); "
                      "check(Color.Lerp(Color.black, Color.white, 3) == Color.white); "
                      "check(Color.Lerp(Color.clear, Color.red, 0.5) == Color.New(0.5, 0, 0, 0.5))"},
      {"operators", "check(Color.red + Color.blue == Color.New(1, 0, 1, 2)); check(Color.white * 0.5 == Color.New(0.5, 0.5, 0.5, 0.5)); "
                    "check(Color.New(1, 0.5, 0.2, 1) * Color.New(0.5, 0.5, 0.5, 0.5) == Color.New(0.5, 0.25, 0.1, 0.5)); "
                    "check(Color.white - Color.red == Color.New(0, 1, 1, 0))"},
      {"grayscale", "check(near(Color.white.grayscale, 1))"},
      {"Rect edges", "local r = Rect.New(1, 2, 10, 20); check(r.xMin == 1 and r.yMin == 2 and r.xMax == 11 and r.yMax == 22); "
                     "check(r.center == Vector2.New(6, 12) and r.size == Vector2.New(10, 20) and r.position == Vector2.New(1, 2))"},
      {"Rect setters keep the far edge", "local r = Rect.New(0, 0, 10, 10); r.xMin = 4; check(r.x == 4 and r.width == 6); "
                                         "r.yMax = 3; check(r.height == 3); r.center = Vector2.New(0, 0); check(r.x == -3 and r.y == -1.5)"},
      {"Rect Contains and Overlaps", "local r = Rect.New(0, 0, 10, 10); check(r:Contains(Vector2.New(0, 0)) and r:Contains(Vector2.New(9.9, 5))); "
                                     "check(not r:Contains(Vector2.New(10, 5))); check(r:Overlaps(Rect.New(9, 9, 5, 5))); "
                                     "check(not r:Overlaps(Rect.New(10, 0, 5, 5)))"},
      {"Rect MinMaxRect", "check(Rect.MinMaxRect(1, 2, 4, 6) == Rect.New(1, 2, 3, 4))"},
      {"Bounds", "local b = Bounds.New(Vector3.New(1, 1, 1), Vector3.New(2, 4, 6)); "
                 "check(b.extents == Vector3.New(1, 2, 3) and b.size == Vector3.New(2, 4, 6)); "
                 "check(b.min == Vector3.New(0, -1, -2) and b.max == Vector3.New(2, 3, 4)); "
                 "check(b:Contains(Vector3.New(2, 3, 4)) and not b:Contains(Vector3.New(2.1, 0, 0)))"},
      {"Bounds copies its centre", "local c = Vector3.New(0, 0, 0); local b = Bounds.New(c, Vector3.one); c.x = 9; check(b.center.x == 0)"},
      {"Bounds grow", "local b = Bounds.New(Vector3.zero, Vector3.zero); b:Encapsulate(Vector3.New(2, -2, 4)); "
                      "check(b.min == Vector3.New(0, -2, 0) and b.max == Vector3.New(2, 0, 4)); b:Expand(2); "
                      "check(b.size == Vector3.New(4, 4, 6)); b.size = Vector3.one; check(b.extents == Vector3.New(0.5, 0.5, 0.5))"},
      {"Bounds intersect", "local a = Bounds.New(Vector3.zero, Vector3.one * 2); "
                           "check(a:Intersects(Bounds.New(Vector3.New(1.5, 0, 0), Vector3.one))); "
                           "check(not a:Intersects(Bounds.New(Vector3.New(3, 0, 0), Vector3.one)))"},
  };
  // Rect edges and Bounds edges differ. A Rect excludes its far edge, so (10, 5) is outside a
  // width of 10 and rects that just touch do not overlap. Bounds include theirs: one spanning -1
  // to 1 intersects one spanning 1 to 2. Expand adds to the whole size, not to each side: after
  // Encapsulate the size is (2, 2, 4), and Expand(2) makes it (4, 4, 6). Setting xMin to 4 on a
  // width of 10 moves x and shrinks the width to 6.
  runAll(cases);
}

// Input is judged by its fields and not by its metatable, so a plain table will do, but output
// does get the metatable. Without it a returned vector would have no operators and no magnitude.
TEST_F(Values, TheHostReadsAndHandsOutTheSameTables) {
  // Missing fields take the neutral value for their type: 0 for vector components, 1 for a
  // quaternion's w and for a colour's alpha. An empty table thus reads as the identity rotation,
  // and a colour without alpha is opaque.
  const Snippet cases[] = {
      {"plain tables are accepted", "check(EngineMath.Echo3({x = 1, y = 2, z = 3}) == Vector3.New(1, 2, 3)); "
                                    "check(EngineMath.Echo2({x = 4}) == Vector2.New(4, 0))"},
      {"a Vector2 where a Vector3 goes", "check(EngineMath.Echo3(Vector2.New(1, 2)) == Vector3.New(1, 2, 0))"},
      {"results carry the metatables", "check(getmetatable(EngineMath.Echo3(Vector3.zero)) == Vector3); "
                                       "check(getmetatable(EngineMath.Echo2(Vector2.zero)) == Vector2); "
                                       "check(getmetatable(EngineMath.Echo4(Vector4.one)) == Vector4); "
                                       "check(getmetatable(EngineMath.EchoQ(Quaternion.identity)) == Quaternion); "
                                       "check(getmetatable(EngineMath.EchoColor(Color.red)) == Color); "
                                       "check(getmetatable(EngineMath.EchoRect(Rect.zero)) == Rect)"},
      {"results compute at once", "check((EngineMath.Echo3(Vector3.up) + Vector3.right).magnitude > 1.41)"},
      {"Vector4 both ways", "check(EngineMath.Echo4(Vector4.New(1, 2, 3, 4)) == Vector4.New(1, 2, 3, 4))"},
      {"Rect both ways", "local r = EngineMath.EchoRect(Rect.New(1, 2, 3, 4)); check(r == Rect.New(1, 2, 3, 4) and r.xMax == 4)"},
      {"Bounds both ways", "local b = EngineMath.EchoBounds(Bounds.New(Vector3.one, Vector3.New(2, 2, 2))); "
                           "check(getmetatable(b) == Bounds and getmetatable(b.center) == Vector3 and b.max == Vector3.New(2, 2, 2))"},
      {"quaternion w defaults to 1", "check(EngineMath.EchoQ({}) == Quaternion.identity)"},
      {"colour fields", "local c = EngineMath.EchoColor({r = 0.25, g = 0.5, b = 0.75}); check(c.r == 0.25 and c.a == 1)"},
  };
  // Bounds nest other values, so their centre must come back as a Vector3 in its own right. A
  // centre of 1 with a size of 2 has extents of 1 and so a max of 2.
  runAll(cases);
  // A nested field of the wrong type is reported by its path, so the script's author can tell
  // which part of the table was bad.
  EXPECT_NE(failure("EngineMath.EchoBounds({center = 5})").find("Bounds.center must be a Vector3"), std::string::npos);
}

// Assigning to a property follows the same rules as passing an argument. One result to watch is
// that a missing z becomes 0 for a scale too, so a Vector2 given to localScale flattens the object
// along z instead of leaving z at 1.
TEST_F(Values, AssignedPropertiesTakeAnyTableWithTheFields) {
  // A value-type property of a scene object is assigned field by field.
  engine::GameObject* g = engine::GameObject::Create("g");
  // The global is the transform itself, which makes t.localPosition = {...} a write to a bound
  // property and not to a Lua table.
  lua::PushObject(state->L(), &g->transform());
  lua_setglobal(state->L(), "t");
  run(R"(
    t.localPosition = {x = 1, y = 2}
    check(t.localPosition == Vector3.New(1, 2, 0), "a missing field reads as zero")
    t.localScale = Vector2.New(3, 4)
    check(t.localScale == Vector3.New(3, 4, 0), "a Vector2 where a Vector3 goes")
    t.localRotation = {y = 0}
    check(t.localRotation == Quaternion.identity, "w defaults to one")
    local proxy = setmetatable({}, {__index = function(_, k) return ({x = 7, y = 8, z = 9})[k] end})
    t.position = proxy
    check(t.position == Vector3.New(7, 8, 9), "fields found through __index")
  )");
  // The proxy holds no fields of its own, so 7, 8 and 9 arrive here just if the host's reads
  // honour __index. The object has no parent, which makes the position the script assigned and
  // this local position the same.
  EXPECT_EQ(g->transform().localPosition(), engine::Vector3(7, 8, 9));
  // In a property write the object counts as the first argument and the new value as the second,
  // hence #2. The text names both the property and the field at fault.
  EXPECT_NE(failure("t.localPosition = {x = 'a'}").find("bad argument #2 to 'Transform.localPosition' (Vector3.x must be a number)"), std::string::npos)
      << failure("t.localPosition = {x = 'a'}");
  // A value that is not a table is refused as a whole, with the expected type and the type
  // received.
  EXPECT_NE(failure("t.localPosition = 5").find("Vector3 expected, got number"), std::string::npos);
  // A missing field has a default, but a missing value does not: nil is an error and does not
  // reset the position to zero.
  EXPECT_NE(failure("t.localPosition = nil").find("Vector3 expected, got nil"), std::string::npos);
  // A bound function's argument gives the same wording as a property, here for Rect.
  EXPECT_NE(failure("EngineMath.EchoRect(3)").find("Rect expected, got number"), std::string::npos);
}

}  // namespace
