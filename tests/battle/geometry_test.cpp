// The battle view's plane geometry: stepped paths, the projectile arc, line
// meeting points, and what scripts get back; wild input ends in an empty
// list, never a loop that does not end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "battle/Geometry.h"
#include "startup/ScriptBindings.h"
#include "lua/lua_fixture.h"

namespace {

using battle::Astar;
using battle::Geometry;
using engine::Vector2;

void expectPoints(const std::vector<Vector2>& got, const std::vector<Vector2>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 0.01) << what << " point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 0.01) << what << " point " << i;
  }
}

TEST(Geometry, SteppedPathsEndAtTheEndOrInsideTheStopRadius) {
  struct Case {
    const char* name;
    Vector2 start, end;
    int stop, speed;
    std::vector<Vector2> path;
  } cases[] = {
      // (90, 0) is within 30 of the end, so the end takes its place.
      {"across", {0, 0}, {100, 0}, 0, 30, {{0, 0}, {30, 0}, {60, 0}, {100, 0}}},
      // Upwards a step is 30 * sqrt(2).
      {"up", {0, 0}, {0, 100}, 0, 30, {{0, 0}, {0, 42.43f}, {0, 100}}},
      {"stop radius", {0, 0}, {100, 0}, 20, 30, {{0, 0}, {30, 0}, {60, 0}, {90, 0}}},
      {"already there", {0, 0}, {20, 0}, 0, 30, {}},
      {"inside the stop radius", {0, 0}, {100, 0}, 150, 30, {}},
      // The start-up threshold is the speed (30), not the longer upward step (42.43).
      {"up, nearer than a step", {0, 0}, {0, 40}, 0, 30, {{0, 0}, {0, 40}}},
      {"up, one step short", {0, 0}, {0, 75}, 0, 30, {{0, 0}, {0, 42.43f}, {0, 75}}},
  };
  for (const auto& c : cases) expectPoints(Astar::findPath(c.start, c.end, c.stop, c.speed), c.path, c.name);
  EXPECT_NEAR(Astar::get3DSpeed(battle::kPi / 2, 30), 30 * std::sqrt(2.0f), 1e-4);
  EXPECT_FLOAT_EQ(Astar::get3DSpeed(0, 30), 30);
}

TEST(Geometry, TheArcRisesAcrossAndStaysFlatUpwards) {
  // Across: height 10 at the middle of a 100-long shot, p = 125; the side
  // sign and the normal put the heights on +y.
  expectPoints(Geometry::getParabolaVertex({0, 0}, {100, 0}, 30), {{0, 0}, {30, 8.4f}, {60, 9.6f}, {100, 3.6f}},
               "across");
  const std::vector<float> heights = Geometry::getReviseDistances(-50, 30, 125, 10);
  ASSERT_EQ(heights.size(), 5u);
  const float want[] = {0, 8.4f, 9.6f, 3.6f, -9.6f};  // the last sample lies past the end
  for (size_t i = 0; i < heights.size(); ++i) EXPECT_NEAR(heights[i], want[i], 1e-3) << i;
  // Upwards a shot does not arc: the stepped path itself.
  expectPoints(Geometry::getParabolaVertex({0, 0}, {0, 100}, 30), Astar::findPath({0, 0}, {0, 100}, 0, 30), "up");
  // Leftwards the arc goes to the other side of the line, still upwards on screen.
  const auto left = Geometry::getParabolaVertex({100, 0}, {0, 0}, 30);
  ASSERT_EQ(left.size(), 4u);
  EXPECT_NEAR(left[1].y, 8.4f, 0.01);
  EXPECT_TRUE(Geometry::getParabolaVertex({0, 0}, {10, 0}, 30).empty());
}

TEST(Geometry, AnglesDistancesAndMeetingPoints) {
  EXPECT_FLOAT_EQ(Geometry::getDegrees({0, 0}, {0, 5}), 90);
  EXPECT_FLOAT_EQ(Geometry::getRadianByDegress(180), battle::kPi);
  EXPECT_FLOAT_EQ(Geometry::getDistance({0, 0}, {3, 4}), 5);
  EXPECT_NEAR(Geometry::get3DDistance({0, 0}, {0, 5}), 5 * std::sqrt(2.0f), 1e-4);
  const Vector2 meet = Geometry::GetIntersection({0, 0}, 45, {2, 0});
  EXPECT_NEAR(meet.x, 1, 1e-4);
  EXPECT_NEAR(meet.y, 1, 1e-4);
  EXPECT_NEAR(Geometry::GetPointDistanceToLine({0, 0}, {2, 2}, 45, {2, 0}), std::sqrt(2.0f), 1e-4);
  // At 30 degrees the mirror about the vertical (slope -tan 30) is not the
  // perpendicular (slope -1 / tan 30, foot (3, 1.73)): they meet at (2, 1.15).
  const Vector2 mirror = Geometry::GetIntersection({0, 0}, 30, {4, 0});
  EXPECT_NEAR(mirror.x, 2, 1e-4);
  EXPECT_NEAR(mirror.y, 2 * std::tan(battle::kPi / 6), 1e-4);
  EXPECT_NEAR(Geometry::GetPointDistanceToLine({0, 0}, {4, 4 * std::tan(battle::kPi / 6)}, 30, {4, 0}),
              Geometry::getDistance({4, 0}, mirror), 1e-4);
}

TEST(Geometry, AMeetingPointBeyondEitherEndIsFarAway) {
  // Segment (0, 0)-(2, 2), length 2.83; the meeting point of p_out at 45
  // degrees is the middle of p_out.x on the diagonal.
  struct Case {
    const char* name;
    Vector2 p_out;
    float distance;
  } cases[] = {
      {"on the segment", {2, 0}, std::sqrt(2.0f)},
      {"beyond both ends' reach", {10, 0}, 1000},
      {"past the far end, near it", {6, 0}, 1000},    // (3, 3): 1.41 from the end
      {"before the start, near it", {-2, 0}, 1000},  // (-1, -1): 1.41 from the start
  };
  for (const auto& c : cases)
    EXPECT_NEAR(Geometry::GetPointDistanceToLine({0, 0}, {2, 2}, 45, c.p_out), c.distance, 1e-4) << c.name;
}

TEST(Geometry, WildInputGivesEmptyListsAtOnce) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(Astar::findPath({0, 0}, {100, 0}, 0, 0).empty()) << "no step";
  EXPECT_TRUE(Astar::findPath({0, 0}, {100, 0}, 0, -5).empty());
  EXPECT_TRUE(Astar::findPath({0, 0}, {nan, 0}, 0, 30).empty());
  EXPECT_TRUE(Astar::findPath({0, 0}, {inf, 0}, 0, 30).empty());
  EXPECT_TRUE(Astar::findPath({0, 0}, {1e30f, 0}, 0, 1).empty()) << "far more steps than any view";
  EXPECT_TRUE(Geometry::getReviseDistances(-50, 0, 125, 10).empty());
  EXPECT_TRUE(Geometry::getReviseDistances(-inf, 30, 125, 10).empty());
  EXPECT_TRUE(Geometry::getParabolaVertex({0, 0}, {100, 0}, 0).empty());
}

TEST(Geometry, AStopRadiusEveryStepMissesEndsOnceThePathPassesTheEnd) {
  // Steps of 30 land at 90 and 120, both more than 1 away from 100 (and a
  // negative radius holds no point at all).
  for (int stop : {1, -5}) {
    engine::LogCapture log;
    EXPECT_TRUE(Astar::findPath({0, 0}, {100, 0}, stop, 30).empty()) << stop;
    EXPECT_EQ(log.count("Astar.findPath: no step lands within " + std::to_string(stop)), 1u) << stop;
  }
}

TEST(Geometry, TheArcAndItsPathShareOneSizeLimit) {
  // At 45 degrees a step is 1.22 * speed, so the path counts fewer steps than
  // the heights over the same length; around the limit both are refused or
  // both are made, never a path without its heights (a flat arc).
  const float diagonal = std::sqrt(0.5f);
  {
    const float d = 1.1f * Astar::kMaxSteps;
    engine::LogCapture log;
    EXPECT_TRUE(Geometry::getParabolaVertex({0, 0}, {d * diagonal, d * diagonal}, 1).empty());
    EXPECT_TRUE(log.contains("a path of more than 100000 steps is refused"));
  }
  const float d = 0.9f * Astar::kMaxSteps;
  const auto arc = Geometry::getParabolaVertex({0, 0}, {d * diagonal, d * diagonal}, 1);
  ASSERT_FALSE(arc.empty());
  // The middle of the shot is lifted by about d / 10 * cos 45 along the
  // normal, which moves it d / 10 off the line y = x.
  const Vector2 middle = arc[arc.size() / 2];
  EXPECT_GT(std::fabs(middle.y - middle.x), 0.05f * d);
}

class GeometryScripts : public luatest::LuaFixture {
 protected:
  void SetUp() override {
    luatest::LuaFixture::SetUp();
    lua::RegisterBattle(*state);
  }
};

TEST_F(GeometryScripts, ScriptsPassVectorTablesAndGetArraysBack) {
  run(R"(
    local arc = Geometry.getParabolaVertex({x = 0, y = 0}, {x = 100, y = 0}, 30)
    assert(#arc == 4, #arc)
    assert(math.abs(arc[2].x - 30) < 0.01 and math.abs(arc[2].y - 8.4) < 0.01, arc[2].y)
    local heights = Geometry.getReviseDistances(-50, 30, 125, 10)
    assert(#heights == 5 and math.abs(heights[5] + 9.6) < 0.01)
    local meet = Geometry.GetIntersection({x = 0, y = 0}, 45, {x = 2, y = 0})
    assert(math.abs(meet.x - 1) < 1e-4 and math.abs(meet.y - 1) < 1e-4)
    assert(Geometry.getDistance({x = 0, y = 0}, {x = 3, y = 4}) == 5)
    assert(#Geometry.getParabolaVertex({x = 0, y = 0}, {x = 1e30, y = 0}, 1) == 0)
  )");
  EXPECT_NE(failure("Geometry.getDistance(1, 2)").find("Vector2"), std::string::npos);
}

}  // namespace
