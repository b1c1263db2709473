// Particles and lines land where their camera sees them: a particle system's
// live particles are quads of their size and colour in the system's space, a
// line renderer is a strip through its points, and a renderer's sorting
// order puts it over another one.
#include <cmath>
#include <string>

#include "engine/GameObject.h"
#include "engine/LineRenderer.h"
#include "engine/ParticleSystem.h"
#include "render/Picture.h"
#include "render/RenderFixture.h"

namespace {

using render::Pixel;
using rendertest::scene;

bool near(Pixel a, Pixel b) {
  return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
}
const Pixel K{0, 0, 0, 255}, R{255, 0, 0, 255}, G{0, 255, 0, 255};

// An orthographic camera showing ten world units across 100 pixels.
const std::string kCamera = R"({"name": "Cam", "transform": {"position": [0, 0, -10]}, "components": [{"type": "Camera",
    "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1], "orthographic": true, "orthographicSize": 5}]})";

// A burst of still particles of size 2 at the system's origin.
std::string burst(const std::string& name, const std::string& color, float x, int order) {
  return R"({"name": ")" + name + R"(", "transform": {"position": [)" + std::to_string(x) + R"(, 0, 0]},
    "components": [{"type": "ParticleSystem", "startSpeed": 0, "startSize": 2, "startLifetime": 5, "rateOverTime": 0,
                    "bursts": [[0, 3]], "startColor": )" + color + R"(},
                   {"type": "ParticleSystemRenderer", "sortingOrder": )" + std::to_string(order) + "}]}";
}

class RenderEffects : public rendertest::RenderTest {};

TEST_F(RenderEffects, ParticlesAreQuadsOfTheirSizeWhereTheSystemIs) {
  load(scene(kCamera + "," + burst("Sparks", "[1, 0, 0, 1]", -2.5f, 0)));
  engine::Engine::instance().step();  // the burst is out
  const render::Picture shot = picture();
  // x = -2.5 is pixel 25; a quad of 2 units is 20 pixels across.
  EXPECT_TRUE(near(shot.at(25, 50), R));
  EXPECT_TRUE(near(shot.at(33, 50), R));
  EXPECT_TRUE(near(shot.at(38, 50), K));
  EXPECT_TRUE(near(shot.at(75, 50), K));
}

TEST_F(RenderEffects, AHigherSortingOrderDrawsOverALowerOne) {
  load(scene(kCamera + "," + burst("Over", "[0, 1, 0, 1]", 0, 5) + "," + burst("Under", "[1, 0, 0, 1]", 0, 1)));
  engine::Engine::instance().step();
  EXPECT_TRUE(near(picture().at(50, 50), G));
}

TEST_F(RenderEffects, ALineIsDrawnThroughItsWorldPoints) {
  load(scene(kCamera + R"(, {"name": "Bolt", "components": [{"type": "LineRenderer", "startWidth": 1, "endWidth": 1,
      "startColor": [1, 0, 0, 1], "positions": [[-4, 2, 0], [4, 2, 0]]}]})"));
  const render::Picture shot = picture();
  EXPECT_TRUE(near(shot.at(50, 30), R));  // y = 2 is pixel row 30
  EXPECT_TRUE(near(shot.at(50, 50), K));
  EXPECT_TRUE(near(shot.at(2, 30), K));   // past the end and its round cap
}

}  // namespace
