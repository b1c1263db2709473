// 2D colliders in pictures: each shape filled where its transform puts it,
// a concave polygon leaving its notch open, triggers and solids in their
// colours.
#include "RenderFixture.h"

#include <cstdlib>

namespace {

using render::Pixel;
using rendertest::scene;

bool near(Pixel a, Pixel b) { return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3; }
const Pixel K{0, 0, 0, 255};

// Ten world units across 100 pixels, the origin in the middle.
const std::string kCamera = R"({"name": "Cam", "transform": {"position": [0, 0, -10]}, "components": [{"type": "Camera",
    "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1], "orthographic": true, "orthographicSize": 5}]})";

class RenderColliders : public rendertest::RenderTest {};

TEST_F(RenderColliders, ShapesAreFilledWhereTheyStand) {
  load(scene(kCamera + R"(,
    {"name": "Trigger", "transform": {"position": [-3, 3, 0]},
     "components": [{"type": "BoxCollider2D", "isTrigger": true, "size": [2, 1]}]},
    {"name": "Ball", "transform": {"position": [3, 3, 0]}, "components": [{"type": "CircleCollider2D", "radius": 1}]},
    {"name": "U", "transform": {"position": [-1.5, -4, 0]},
     "components": [{"type": "PolygonCollider2D", "points": [[0, 0], [3, 0], [3, 3], [2, 3], [2, 1], [1, 1], [1, 3], [0, 3]]}]})"));
  const render::Picture shot = picture();
  const Pixel trigger = shot.at(20, 20), solid = shot.at(80, 20);
  EXPECT_FALSE(near(trigger, K));
  EXPECT_FALSE(near(solid, K));
  EXPECT_GT(trigger.g, trigger.r) << "a trigger is green";
  EXPECT_GT(solid.r, solid.b) << "a solid shape is orange";
  EXPECT_TRUE(near(shot.at(20, 27), K)) << "the box is one unit tall";
  EXPECT_TRUE(near(shot.at(88, 28), K)) << "outside the circle's edge, inside its bounding box";
  // The U spans x 35..65, y 90 (bottom) to 60; its notch is x 45..55 above y 80.
  EXPECT_TRUE(near(shot.at(40, 70), solid)) << "left arm";
  EXPECT_TRUE(near(shot.at(60, 70), solid)) << "right arm";
  EXPECT_TRUE(near(shot.at(50, 85), solid)) << "base";
  EXPECT_TRUE(near(shot.at(50, 70), K)) << "the notch stays open";
}

}  // namespace
