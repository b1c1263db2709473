// Handles: what outside holders keep. They resolve until the object is
// destroyed and never to whatever later reuses the slot.
#include "loop_fixture.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

// Holds handles across destruction, casts and frames, and checks what they resolve to. The cases
// create objects in the fixture's world, destroy them at once or through the sweep that `step()`
// runs, then ask the handle; refused calls are told by the log and by the object's unchanged
// state.
class HandleTest : public EngineTest {};

class Marker : public Component {};
class OtherMarker : public Component {};

TEST_F(HandleTest, StaleHandleNeverSeesTheNextTenantOfItsSlot) {
  Handle<GameObject> old(GameObject::Create("Old"));
  const ObjectId oldId = old.id();
  DestroyImmediate(old.get());
  // Fill slots until the old index is taken again.
  bool reused = false;
  // The new objects stay alive, so each one takes a different slot. The loop ends at the first
  // index match, and without one the assert below stops a test that would prove nothing.
  for (int i = 0; i < 64 && !reused; ++i) reused = GameObject::Create("New")->objectId().index == oldId.index;
  ASSERT_TRUE(reused);
  EXPECT_EQ(old.get(), nullptr);
  EXPECT_TRUE(old == nullptr);
}

TEST_F(HandleTest, DowncastAndUpcast) {
  GameObject* g = GameObject::Create("G");
  Handle<Component> any(g->AddComponent<Marker>());
  EXPECT_NE(any.as<Marker>().get(), nullptr);
  // A cast to the wrong type gives an empty handle rather than a mistyped pointer.
  EXPECT_EQ(any.as<OtherMarker>().get(), nullptr);
  Handle<Marker> typed = any.as<Marker>();
  Handle<Component> back = typed;
  EXPECT_TRUE(back == any);
}

TEST_F(HandleTest, ComponentHandlesDieWithTheirObjectAtTheSweep) {
  GameObject* g = GameObject::Create("G");
  Handle<Marker> marker(g->AddComponent<Marker>());
  Handle<Transform> transform(&g->transform());
  Destroy(g);
  EXPECT_TRUE(marker.alive());
  EXPECT_TRUE(transform.alive());
  step();
  EXPECT_FALSE(marker.alive());
  EXPECT_FALSE(transform.alive());
}

TEST_F(HandleTest, DestroyingATransformIsRefused) {
  GameObject* g = GameObject::Create("G");
  LogCapture log;
  DestroyImmediate(&g->transform());
  EXPECT_FALSE(g->isDestroyed());
  EXPECT_TRUE(log.contains("cannot be destroyed"));
}

TEST_F(HandleTest, DontDestroyOnLoadOnlyForRoots) {
  GameObject* root = GameObject::Create("Root");
  GameObject* child = GameObject::Create("Child");
  child->transform().SetParent(&root->transform());
  LogCapture log;
  DontDestroyOnLoad(child);
  EXPECT_FALSE(child->isDontDestroyOnLoad());
  EXPECT_TRUE(log.contains("only works for root objects"));
  // Passing a component marks the object it sits on.
  DontDestroyOnLoad(root->AddComponent<Marker>());
  EXPECT_TRUE(root->isDontDestroyOnLoad());
}

}  // namespace
