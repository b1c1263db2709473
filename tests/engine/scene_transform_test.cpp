// Placement: rotations, reparenting with and without keeping the world
// placement, sibling order and lookups by path.
#include "loop_fixture.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

// Checks how rotations compose, how a child's placement follows from its parent's, how siblings
// are ordered and how objects are found by name or path. The fixture's parent is moved, turned and
// scaled at once, so leaving out any of the three shows in the child's numbers. The second
// argument of SetParent chooses what survives: true keeps the world placement and recomputes the
// local one, false keeps the local values and lets the world placement change. Vectors are
// compared by component within a tolerance that the caller can widen, as the Euler round trip
// does.
void expectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-3f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Euler angles come back as given (in [0, 360)) and turn vectors as the
// content expects: z first, then x, then y.
struct EulerCase {
  Vector3 euler;
  Vector3 input;
  Vector3 turned;
};

class EulerTest : public ::testing::TestWithParam<EulerCase> {};

TEST_P(EulerTest, RoundTripAndRotation) {
  const EulerCase& tc = GetParam();
  Quaternion q = Quaternion::Euler(tc.euler);
  expectNear(q * tc.input, tc.turned);
  Vector3 back = q.eulerAngles();
  // The rotations are compared rather than the angles, because different Euler triples can stand
  // for the same rotation.
  EXPECT_TRUE(Quaternion::Euler(back) == q) << back.x << "," << back.y << "," << back.z;
  // At x = 90 the y and z turns act about the same axis, so the triple cannot be recovered
  // uniquely. The angles are therefore compared for x = 330, say, but not for the rows with x =
  // 90.
  if (tc.euler.x < 90 || tc.euler.x > 270) expectNear(back, tc.euler, 2e-3f);
}

// Rows with a zero input vector test only the round trip, since any rotation leaves zero in place.
// In the last row the x turn takes forward to straight down, and the y turn of 40 then leaves it
// there.
INSTANTIATE_TEST_SUITE_P(Cases, EulerTest,
                         ::testing::Values(EulerCase{{0, 90, 0}, Vector3::forward(), Vector3::right()},
                                           EulerCase{{90, 0, 0}, Vector3::up(), Vector3::forward()},
                                           EulerCase{{0, 0, 90}, Vector3::right(), Vector3::up()},
                                           EulerCase{{0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
                                           EulerCase{{30, 45, 60}, {0, 0, 0}, {0, 0, 0}},
                                           EulerCase{{330, 200, 10}, {0, 0, 0}, {0, 0, 0}},
                                           EulerCase{{90, 40, 0}, Vector3::forward(), {0, -1, 0}}));

TEST(QuaternionTest, EulerAppliesZThenXThenY) {
  // A quaternion product applies its rightmost factor first, so the z turn is written last and the
  // y turn first.
  Quaternion composed = Quaternion::AngleAxis(45, Vector3::up()) * Quaternion::AngleAxis(30, Vector3::right()) *
                        Quaternion::AngleAxis(60, Vector3::forward());
  EXPECT_TRUE(Quaternion::Euler(30, 45, 60) == composed);
  EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), Quaternion::Euler(0, 90, 0)), 90, 1e-3);
}

class TransformTest : public EngineTest {
 protected:
  // Parent at (10, 0, 0), turned 90 degrees about y, scaled 2.
  Transform& makeParent() {
    Transform& p = GameObject::Create("Parent")->transform();
    p.setPosition({10, 0, 0});
    p.setEulerAngles({0, 90, 0});
    p.setLocalScale({2, 2, 2});
    return p;
  }
};

TEST_F(TransformTest, SetParentKeepingWorldPlacement) {
  Transform& parent = makeParent();
  Transform& child = GameObject::Create("Child")->transform();
  child.setPosition({1, 2, 3});
  child.setEulerAngles({0, 30, 0});

  ASSERT_TRUE(child.SetParent(&parent, true));
  expectNear(child.position(), {1, 2, 3});
  EXPECT_TRUE(child.rotation() == Quaternion::Euler(0, 30, 0));
  expectNear(child.lossyScale(), {1, 1, 1});
  // The parent's scale of 2 has to be divided out for the world scale to stay 1.
  expectNear(child.localScale(), {0.5f, 0.5f, 0.5f});
  // The local turn is the child's 30 less the parent's 90, that is -60, which reads back as 300
  // because angles are given in [0, 360).
  expectNear(child.localEulerAngles(), {0, 300, 0});
  expectNear(child.localPosition(), parent.InverseTransformPoint({1, 2, 3}));
}

TEST_F(TransformTest, SetParentKeepingLocalPlacement) {
  Transform& parent = makeParent();
  Transform& child = GameObject::Create("Child")->transform();
  child.setPosition({1, 2, 3});

  ASSERT_TRUE(child.SetParent(&parent, false));
  expectNear(child.localPosition(), {1, 2, 3});
  // (10,0,0) + turn90y(2 * (1,2,3)) = (10,0,0) + (6,4,-2)
  expectNear(child.position(), {16, 4, -2});
  expectNear(parent.InverseTransformPoint(child.position()), {1, 2, 3});

  // Back to the root keeping the world placement.
  ASSERT_TRUE(child.SetParent(nullptr, true));
  // Without a parent the local and world positions are the same, so the local one becomes the
  // world position found above.
  expectNear(child.localPosition(), {16, 4, -2});
  EXPECT_EQ(child.parent(), nullptr);
}

TEST_F(TransformTest, ParentingIntoOwnSubtreeIsRefused) {
  Transform& a = GameObject::Create("A")->transform();
  Transform& b = GameObject::Create("B")->transform();
  b.SetParent(&a);
  LogCapture log;
  // b is already below a, so this link would close a loop and leave neither object with a root.
  // Making a its own parent is the shortest such loop.
  EXPECT_FALSE(a.SetParent(&b));
  EXPECT_FALSE(a.SetParent(&a));
  EXPECT_EQ(b.parent(), &a);
  EXPECT_EQ(a.parent(), nullptr);
  // Each refusal is logged once, and the links checked above are unchanged.
  EXPECT_EQ(log.count("SetParent refused"), 2u);
}

// One operation on "b", the second of the children a, b, c, d, and the children's names joined in
// the order expected afterwards.
struct SiblingCase {
  const char* name;
  std::function<void(Transform&)> act;  // on child "b"
  const char* order;
};

class SiblingTest : public TransformTest, public ::testing::WithParamInterface<SiblingCase> {};

TEST_P(SiblingTest, Order) {
  Transform& parent = GameObject::Create("P")->transform();
  for (const char* n : {"a", "b", "c", "d"}) GameObject::Create(n)->transform().SetParent(&parent);
  GetParam().act(*parent.Find("b"));
  std::string order;
  for (int i = 0; i < parent.childCount(); ++i) order += parent.GetChild(i)->gameObject().name();
  EXPECT_EQ(order, GetParam().order);
  // An index out of range gives null at either end. 4 is past the end in each case, also after
  // "Reparented", which leaves only three children.
  EXPECT_EQ(parent.GetChild(4), nullptr);
  EXPECT_EQ(parent.GetChild(-1), nullptr);
}

// An index counts places after the child has been taken out: without b the list is acd, and
// putting b at 2 gives acbd. 99 is cut to the last place and -5 to the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, SiblingTest,
    ::testing::Values(SiblingCase{"First", [](Transform& t) { t.SetAsFirstSibling(); }, "bacd"},
                      SiblingCase{"Last", [](Transform& t) { t.SetAsLastSibling(); }, "acdb"},
                      SiblingCase{"Index2", [](Transform& t) { t.SetSiblingIndex(2); }, "acbd"},
                      SiblingCase{"ClampedHigh", [](Transform& t) { t.SetSiblingIndex(99); }, "acdb"},
                      SiblingCase{"ClampedLow", [](Transform& t) { t.SetSiblingIndex(-5); }, "bacd"},
                      SiblingCase{"Reparented", [](Transform& t) { t.SetParent(nullptr); }, "acd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransformTest, FindByPathIncludesInactiveChildren) {
  Transform& root = GameObject::Create("Root")->transform();
  Transform& a = GameObject::Create("a")->transform();
  Transform& b = GameObject::Create("b")->transform();
  a.SetParent(&root);
  b.SetParent(&a);
  // a is switched off, yet the lookups below must still find it and pass through it to b.
  a.gameObject().SetActive(false);

  EXPECT_EQ(root.Find("a/b"), &b);
  // An empty step between two slashes is skipped, whereas a wholly empty path, tested below, finds
  // nothing.
  EXPECT_EQ(root.Find("a//b"), &b);
  EXPECT_EQ(root.Find("a"), &a);
  EXPECT_EQ(root.Find("b"), nullptr) << "direct children only, step by step";
  EXPECT_EQ(root.Find("a/x"), nullptr);
  EXPECT_EQ(root.Find(""), nullptr);
  EXPECT_EQ(b.GetSiblingIndex(), 0);
  EXPECT_TRUE(b.IsChildOf(&root));
  EXPECT_EQ(b.root(), &root);
}

TEST_F(TransformTest, SceneLookupsSkipInactiveObjects) {
  GameObject* canvas = GameObject::Create("Canvas");
  GameObject* load = GameObject::Create("Load");
  load->transform().SetParent(&canvas->transform());
  GameObject* hidden = GameObject::Create("Hidden");
  hidden->transform().SetParent(&canvas->transform());
  hidden->SetActive(false);

  EXPECT_EQ(GameObject::Find("Load"), load);
  EXPECT_EQ(GameObject::Find("Canvas/Load"), load);
  EXPECT_EQ(GameObject::Find("/Canvas/Load"), load);
  // A path is read from parent to child, so the reversed order matches nothing although both names
  // exist.
  EXPECT_EQ(GameObject::Find("Load/Canvas"), nullptr);
  EXPECT_EQ(GameObject::Find("Hidden"), nullptr);
  EXPECT_EQ(GameObject::Find("Canvas/Hidden"), nullptr);
  // Inactive objects are still in the scene; only this variant returns them, by bare name as well
  // as by path.
  EXPECT_EQ(GameObject::FindIncludingInactive("Hidden"), hidden);
  EXPECT_EQ(GameObject::FindIncludingInactive("Canvas/Hidden"), hidden);
}

}  // namespace
