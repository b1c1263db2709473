// Tags and layer names, and what assigning an unknown one does.
#include "engine/Camera.h"
#include "engine/TagsAndLayers.h"
#include "loop_fixture.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

// Checks how names map to layers and tags, how user entries are added, and how objects and cameras
// are found through them. The layer table and the declared tags are reached through static calls,
// so a name has to be defined or declared before an object can use it. Refused calls return false
// and leave the old value; where a LogCapture is open, it is opened just before them so that the
// count covers only what they log.
class TagsTest : public EngineTest {};

struct LayerCase {
  const char* name;
  int layer;
};

class BuiltinLayers : public ::testing::TestWithParam<LayerCase> {};

TEST_P(BuiltinLayers, NameAndIndexBothWays) {
  // This suite does not use the engine fixture, so it resets the layer table itself; names defined
  // by an earlier test could otherwise still be there.
  LayerMask::reset();
  EXPECT_EQ(LayerMask::NameToLayer(GetParam().name), GetParam().layer);
  EXPECT_EQ(LayerMask::LayerToName(GetParam().layer), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Cases, BuiltinLayers,
                         ::testing::Values(LayerCase{"Default", 0}, LayerCase{"TransparentFX", 1},
                                           LayerCase{"Ignore Raycast", 2}, LayerCase{"Water", 4},
                                           LayerCase{"UI", 5}));

TEST_F(TagsTest, UserLayers) {
  EXPECT_EQ(LayerMask::NameToLayer("Forward"), -1);
  // An unnamed slot (3) and an index past the last layer (40) both give an empty string, so the
  // caller cannot tell them apart by the result.
  EXPECT_EQ(LayerMask::LayerToName(3), "");
  EXPECT_EQ(LayerMask::LayerToName(40), "");
  ASSERT_TRUE(LayerMask::define("Forward", 8));
  EXPECT_TRUE(LayerMask::define("Forward", 8)) << "the same again is fine";
  EXPECT_EQ(LayerMask::NameToLayer("Forward"), 8);
  // An unknown name adds no bit instead of spoiling the mask: 256 | 32 = 288.
  EXPECT_EQ(LayerMask::GetMask({"Forward", "UI", "Nope"}), (1 << 8) | (1 << 5));

  LogCapture log;
  EXPECT_FALSE(LayerMask::define("Mine", 5)) << "built-in slot";
  EXPECT_FALSE(LayerMask::define("Forward", 9)) << "name taken";
  EXPECT_FALSE(LayerMask::define("Other", 8)) << "slot taken";
  EXPECT_FALSE(LayerMask::define("Far", 32));
  // One line for each of the four refusals; the repeated definition that was accepted came before
  // the capture.
  EXPECT_EQ(log.lines().size(), 4u);
}

TEST_F(TagsTest, UnknownTagIsLoggedAndLeavesTheTag) {
  GameObject* g = GameObject::Create("G");
  LogCapture log;
  EXPECT_FALSE(g->setTag("UIRoot"));
  EXPECT_EQ(g->tag(), "Untagged");
  EXPECT_TRUE(log.containsExact("Tag: UIRoot is not defined.", LogLevel::Error));
  EXPECT_EQ(GameObject::FindWithTag("UIRoot"), nullptr);

  ASSERT_TRUE(Tags::declare("UIRoot"));
  EXPECT_TRUE(g->setTag("UIRoot"));
  EXPECT_TRUE(g->CompareTag("UIRoot"));
  EXPECT_EQ(GameObject::FindWithTag("UIRoot"), g);
}

TEST_F(TagsTest, FindWithTagSkipsInactiveAndKeepsSceneOrder) {
  Tags::declare("Enemy");
  GameObject* a = GameObject::Create("a");
  GameObject* b = GameObject::Create("b");
  GameObject* c = GameObject::Create("c");
  for (GameObject* g : {a, b, c}) g->setTag("Enemy");
  // b stays tagged but is inactive, so the result is a and c, in the order they were created.
  b->SetActive(false);
  EXPECT_EQ(GameObject::FindGameObjectsWithTag("Enemy"), (std::vector<GameObject*>{a, c}));
}

TEST_F(TagsTest, MainCameraIsTheEnabledTaggedOne) {
  GameObject* forward = GameObject::Create("ForwardCamera");
  forward->AddComponent<Camera>();
  GameObject* gui = GameObject::Create("GUICamera");
  Camera* guiCamera = gui->AddComponent<Camera>();
  guiCamera->depth = 1;
  // Neither camera is tagged yet, and the greater depth of guiCamera does not make it the main
  // one.
  EXPECT_EQ(Camera::main(), nullptr);
  gui->setTag("MainCamera");
  EXPECT_EQ(Camera::main(), guiCamera);
  guiCamera->setEnabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
  // The disabled camera drops out of this list too, which leaves only the one on forward.
  EXPECT_EQ(Camera::allCameras().size(), 1u);
}

TEST_F(TagsTest, LayerOutOfRangeIsRefused) {
  GameObject* g = GameObject::Create("G");
  LogCapture log;
  // Layers run from 0 to 31, so 32 is the first value refused.
  EXPECT_FALSE(g->setLayer(32));
  EXPECT_TRUE(g->setLayer(LayerMask::NameToLayer("UI")));
  EXPECT_EQ(g->layer(), 5);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(TagsTest, LayerTreeReachesInactiveDescendantsAndRefusesOutOfRangeOnce) {
  GameObject* root = GameObject::Create("Root");
  GameObject* child = GameObject::Create("Child");
  GameObject* grandchild = GameObject::Create("Grandchild");
  child->transform().SetParent(&root->transform(), false);
  grandchild->transform().SetParent(&child->transform(), false);
  // Puts the grandchild below an inactive parent, so the walk must pass through inactive objects
  // to reach it.
  child->SetActive(false);
  EXPECT_TRUE(root->setLayerTree(5));
  for (GameObject* g : {root, child, grandchild}) EXPECT_EQ(g->layer(), 5) << g->name();

  LogCapture log;
  // The range is checked for the tree as a whole: no object changes, and one line is logged rather
  // than three.
  EXPECT_FALSE(root->setLayerTree(32));
  for (GameObject* g : {root, child, grandchild}) EXPECT_EQ(g->layer(), 5) << g->name();
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
