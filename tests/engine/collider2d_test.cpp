// 2D colliders: the point test of each shape through the object's transform,
// a concave polygon's notch, and colliders read from a scene file.
#include "engine/Collider2D.h"
#include "engine/SceneManager.h"
#include "engine/Transform.h"
#include "loop_fixture.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

using Collider2DTest = EngineTest;

// A "U": the notch between the arms (x 1..2, y 1..3) is outside.
const std::vector<Vector2> kU{{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};

TEST_F(Collider2DTest, ConcavePolygonLeavesItsNotchOut) {
  struct Case {
    Vector2 p;
    bool inside;
  } cases[] = {
      {{0.5f, 2.5f}, true},   // left arm
      {{2.5f, 2.5f}, true},   // right arm
      {{1.5f, 0.5f}, true},   // base under the notch
      {{1.5f, 2.0f}, false},  // in the notch: its ray crosses both arms
      {{1.5f, 3.5f}, false},  // above the notch
      {{-0.5f, 1.0f}, false},
      {{3.5f, 1.0f}, false},
  };
  auto* poly = GameObject::Create("U")->AddComponent<PolygonCollider2D>();
  poly->points = kU;
  for (auto& c : cases) {
    EXPECT_EQ(PolygonContainsPoint(kU, c.p), c.inside) << c.p.x << "," << c.p.y;
    EXPECT_EQ(poly->OverlapPoint(c.p), c.inside) << c.p.x << "," << c.p.y;
  }
}

TEST_F(Collider2DTest, ShapesFollowTheTransformAndOffset) {
  GameObject* parent = GameObject::Create("Parent");
  parent->transform().setPosition({10, 0, 0});
  parent->transform().setLocalScale({2, 2, 1});
  GameObject* child = GameObject::Create("Child");
  child->transform().SetParent(&parent->transform(), false);
  child->transform().setLocalEulerAngles({0, 0, 90});

  auto* box = child->AddComponent<BoxCollider2D>();
  box->size = {4, 1};  // turned a quarter: 2 wide, 8 tall in the world after the scale
  box->offset = {1, 0};  // local +x is world +y after the turn: centre at (10, 2)
  EXPECT_TRUE(box->OverlapPoint({10, 5.9f}));
  EXPECT_TRUE(box->OverlapPoint({10.9f, 2}));
  EXPECT_FALSE(box->OverlapPoint({11.1f, 2}));
  EXPECT_FALSE(box->OverlapPoint({10, 6.1f}));
  Bounds b = box->bounds();
  EXPECT_EQ(b.center, Vector3(10, 2, 0));
  EXPECT_EQ(b.size(), Vector3(2, 8, 0));

  auto* circle = child->AddComponent<CircleCollider2D>();
  circle->radius = 1;  // 2 in the world
  EXPECT_TRUE(circle->OverlapPoint({11.9f, 0}));
  EXPECT_FALSE(circle->OverlapPoint({12.1f, 0}));

  auto* poly = child->AddComponent<PolygonCollider2D>();
  poly->points = kU;  // turned: the notch opens towards world -x
  // Local (1.5, 2) is in the notch; local (1.5, 0.5) in the base.
  Vector2 notch = child->transform().TransformPoint({1.5f, 2, 0}).xy();
  Vector2 base = child->transform().TransformPoint({1.5f, 0.5f, 0}).xy();
  EXPECT_FALSE(poly->OverlapPoint(notch));
  EXPECT_TRUE(poly->OverlapPoint(base));
}

TEST_F(Collider2DTest, DisabledOrInactiveCollidersContainNothing) {
  GameObject* g = GameObject::Create("Box");
  auto* box = g->AddComponent<BoxCollider2D>();
  ASSERT_TRUE(box->OverlapPoint({0, 0}));
  box->setEnabled(false);
  EXPECT_FALSE(box->OverlapPoint({0, 0}));
  box->setEnabled(true);
  g->SetActive(false);
  EXPECT_FALSE(box->OverlapPoint({0, 0}));
}

TEST_F(Collider2DTest, SceneFilesBuildColliders) {
  const char* scene = R"({"objects": [
    {"name": "Catcher", "transform": {"position": [1, 2, 0]},
     "components": [{"type": "BoxCollider2D", "isTrigger": true, "size": [2, 1], "offset": [0, 0.5]}]},
    {"name": "Ball", "components": [{"type": "CircleCollider2D", "radius": 0.25, "enabled": false}]},
    {"name": "Star", "components": [{"type": "PolygonCollider2D", "points": [[0, 0], [3, 0], [3, 3], [2, 3], [2, 1], [1, 1], [1, 3], [0, 3]]}]}
  ]})";
  ASSERT_TRUE(SceneManager::LoadSceneFromText(scene, "colliders.scene.json").ok);
  auto* box = GameObject::Find("Catcher")->GetComponent<BoxCollider2D>();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isTrigger);
  EXPECT_TRUE(box->OverlapPoint({1.9f, 2.9f}));
  EXPECT_FALSE(box->OverlapPoint({1, 1.9f}));
  auto* circle = GameObject::Find("Ball")->GetComponent<CircleCollider2D>();
  ASSERT_NE(circle, nullptr);
  EXPECT_FALSE(circle->enabled());
  EXPECT_FLOAT_EQ(circle->radius, 0.25f);
  auto* poly = GameObject::Find("Star")->GetComponent<PolygonCollider2D>();
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(poly->points.size(), 8u);
  EXPECT_FALSE(poly->OverlapPoint({1.5f, 2}));

  const char* bad = R"({"objects": [{"name": "Bad", "components": [{"type": "PolygonCollider2D", "points": [[0, "x"]]}]}]})";
  EXPECT_FALSE(SceneManager::LoadSceneFromText(bad, "bad.scene.json").ok);
}

}  // namespace
