// 2D contacts on the stepped clock: which pairs report, which message they
// get, on which frame, in which order, and the shape overlap tests.
#include "engine/Collider2D.h"
#include "engine/Lifetime.h"
#include "engine/Physics2D.h"
#include "engine/SceneManager.h"
#include "engine/Transform.h"
#include "loop_fixture.h"

using namespace engine;
using enginetest::at;
using enginetest::EngineTest;
using Lines = std::vector<std::string>;

namespace {

// Steps the engine one frame at a time and compares the exact text of the contact messages, so one
// expectation fixes the receiver, the message, the other side, the frame and the order together.
// Contact logs append to one shared list through a static pointer that the fixture sets in SetUp
// and clears in TearDown. A test builds objects with box(), calls step() to advance and take() to
// read and empty the list, so an expectation covers only what came since the last take(). The
// shape table needs no frames and asks ShapesOverlap directly.
std::string nameOf(Collider2D* c) { return c ? c->gameObject().name() : "null"; }

// Writes "<object>.<message>(<other>)@<frame>".
class ContactLog : public Component, public ContactReceiver2D {
 public:
  // Static because AddComponent builds the logs without arguments, so they have no other way to
  // reach the fixture's list. While it is null, messages are dropped.
  static inline Lines* lines = nullptr;
  // Optional hook that lets a test act from inside the message, for example destroy the other
  // object.
  std::function<void(ContactLog&, Collider2D*)> onTriggerEnter;

  void OnTriggerEnter2D(Collider2D* other) override {
    // The line is written before the hook runs, so whatever the hook does to the other object
    // cannot change the logged name.
    add("OnTriggerEnter2D", nameOf(other));
    if (onTriggerEnter) onTriggerEnter(*this, other);
  }
  void OnTriggerExit2D(Collider2D* other) override { add("OnTriggerExit2D", nameOf(other)); }
  void OnCollisionEnter2D(const Collision2D& c) override {
    // In a collision, collider is the other side and otherCollider the receiver's own, so A
    // touching B logs "B own=A".
    add("OnCollisionEnter2D", nameOf(c.collider) + " own=" + nameOf(c.otherCollider));
  }
  void OnCollisionExit2D(const Collision2D& c) override { add("OnCollisionExit2D", nameOf(c.collider)); }

 private:
  void add(const std::string& what, const std::string& other) {
    if (lines) lines->push_back(at(name() + "." + what + "(" + other + ")"));
  }
};

class Physics2DTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ContactLog::lines = &log;
  }
  // The pointer is static and outlives the fixture, so it must be cleared before the list it
  // points to is destroyed.
  void TearDown() override {
    ContactLog::lines = nullptr;
    EngineTest::TearDown();
  }
  // An object at (x, 0) with a unit box, a contact log and, if asked, a body.
  GameObject* box(const std::string& name, float x, bool trigger = false, bool body = false) {
    GameObject* g = GameObject::Create(name);
    g->transform().setPosition({x, 0, 0});
    if (body) g->AddComponent<Rigidbody2D>();
    // The size stays at its default, which the tests take as 1 x 1: a box at x covers x - 0.5 to x
    // + 0.5, and two boxes in a row touch while their centres are at most 1 apart.
    g->AddComponent<BoxCollider2D>()->isTrigger = trigger;
    g->AddComponent<ContactLog>();
    return g;
  }
  // Empties the list in place, so the static pointer to it stays valid.
  Lines take() { return std::exchange(log, {}); }
  Lines log;
};

// Frames 1 and 2 pass with the boxes 5 apart, frame 3 sees them meet, frames 4 to 6 are silent and
// frame 7 sees them part. Catcher was created first and hears first both times.
TEST_F(Physics2DTest, TriggerEntersAndExitsOnTheFrameTheyHappen) {
  box("Catcher", 0, /*trigger=*/true);
  GameObject* item = box("Item", 5, false, /*body=*/true);
  step(2);
  EXPECT_EQ(take(), Lines{});

  item->transform().setPosition({0.9f, 0, 0});  // edges overlap by 0.1
  step();
  EXPECT_EQ(take(), (Lines{"Catcher.OnTriggerEnter2D(Item)@3", "Item.OnTriggerEnter2D(Catcher)@3"}));
  step(3);
  EXPECT_EQ(take(), Lines{}) << "staying inside reports nothing";

  item->transform().setPosition({1.1f, 0, 0});
  step();
  EXPECT_EQ(take(), (Lines{"Catcher.OnTriggerExit2D(Item)@7", "Item.OnTriggerExit2D(Catcher)@7"}));
}

// A pair reports if at least one side has a body. One trigger flag on either side is enough to
// give both sides the trigger message in place of the collision one.
TEST_F(Physics2DTest, MessageKindAndWhichPairsReport) {
  struct Case {
    const char* what;
    bool triggerA, triggerB, bodyA, bodyB;
    Lines expected;
  } cases[] = {
      {"trigger on the static side", true, false, false, true,
       {"A.OnTriggerEnter2D(B)@1", "B.OnTriggerEnter2D(A)@1"}},
      {"trigger on the body", false, true, false, true, {"A.OnTriggerEnter2D(B)@1", "B.OnTriggerEnter2D(A)@1"}},
      {"two solids", false, false, true, false,
       {"A.OnCollisionEnter2D(B own=A)@1", "B.OnCollisionEnter2D(A own=B)@1"}},
      {"two bodies", false, false, true, true,
       {"A.OnCollisionEnter2D(B own=A)@1", "B.OnCollisionEnter2D(A own=B)@1"}},
      {"no body: static scenery", true, false, false, false, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the last case's objects and starts the frame count again, which is why all the
    // expected lines say frame 1.
    Engine::instance().reset();
    box("A", 0, c.triggerA, c.bodyA);
    // With centres 0.5 apart the boxes overlap in each case, so only the flags decide the result.
    box("B", 0.5f, c.triggerB, c.bodyB);
    step();
    EXPECT_EQ(take(), c.expected);
  }
}

// The box and the child's circle overlap at the origin, but the child has no body of its own and
// resolves to its parent's, so the two count as one body.
TEST_F(Physics2DTest, CollidersOfOneBodyDoNotTouchEachOther) {
  GameObject* g = box("Body", 0, false, true);
  GameObject* child = GameObject::Create("Part");
  child->transform().SetParent(&g->transform(), false);
  child->AddComponent<CircleCollider2D>();
  child->AddComponent<ContactLog>();
  step();
  EXPECT_EQ(take(), Lines{});
  EXPECT_EQ(AttachedRigidbody(*child->GetComponent<CircleCollider2D>()), g->GetComponent<Rigidbody2D>());

  g->GetComponent<Rigidbody2D>()->simulated = false;
  // Other lies on top of both colliders and would report if the body were simulated. The child's
  // circle is silent too, because it belongs to that same body.
  box("Other", 0, true, true);
  step();
  EXPECT_EQ(take(), Lines{}) << "a body that is not simulated touches nothing";
}

TEST_F(Physics2DTest, PairsEndWhenAColliderGoesAway) {
  GameObject* catcher = box("Catcher", 0, true);
  // The catcher spans x -5 to 5 and so covers all three items, which stand 3 apart and do not
  // touch one another.
  catcher->GetComponent<BoxCollider2D>()->size = {10, 1};
  GameObject* a = box("A", -3, false, true);
  GameObject* b = box("B", 0, false, true);
  GameObject* c = box("C", 3, false, true);
  step();
  EXPECT_EQ(take(), (Lines{"Catcher.OnTriggerEnter2D(A)@1", "A.OnTriggerEnter2D(Catcher)@1",
                           "Catcher.OnTriggerEnter2D(B)@1", "B.OnTriggerEnter2D(Catcher)@1",
                           "Catcher.OnTriggerEnter2D(C)@1", "C.OnTriggerEnter2D(Catcher)@1"}));

  // Three ways to end a pair, told apart by who hears the exit. A disabled collider still exists,
  // so both sides hear it and the catcher gets its name.
  a->GetComponent<BoxCollider2D>()->setEnabled(false);
  // Only the collider is destroyed. Object B and its log live on and hear the exit, while the
  // catcher is handed null for the other side.
  DestroyImmediate(b->GetComponent<BoxCollider2D>());
  c->SetActive(false);  // an inactive object hears nothing
  step();
  EXPECT_EQ(take(), (Lines{"Catcher.OnTriggerExit2D(A)@2", "A.OnTriggerExit2D(Catcher)@2",
                           "Catcher.OnTriggerExit2D(null)@2", "B.OnTriggerExit2D(Catcher)@2",
                           "Catcher.OnTriggerExit2D(C)@2"}));

  // Only C comes back: A's collider is still disabled and B's is gone.
  c->SetActive(true);
  step();
  EXPECT_EQ(take(), (Lines{"Catcher.OnTriggerEnter2D(C)@3", "C.OnTriggerEnter2D(Catcher)@3"}));
}

// Re-enabling a collider puts it back in its creation place, not last:
// the pairs and their hearers keep "colliders in the order added".
TEST_F(Physics2DTest, AReEnabledColliderKeepsItsCreationOrder) {
  // At 0, 0.3 and 0.6 all three boxes overlap one another, giving the pairs A-B, A-C and B-C.
  box("A", 0, false, true);
  GameObject* b = box("B", 0.3f, false, true);
  box("C", 0.6f, false, true);
  step();
  take();
  auto* collider = b->GetComponent<BoxCollider2D>();
  collider->setEnabled(false);
  step();
  take();
  // The point lies in all three boxes. With B disabled, A is the first in creation order of the
  // two that remain.
  EXPECT_EQ(nameOf(Physics2D::OverlapPoint({0.3f, 0})), "A");

  collider->setEnabled(true);
  step();
  // A-C never ended, so only B's pairs begin again. Had B moved to the end of the order, C would
  // hear before B in the second pair.
  EXPECT_EQ(take(), (Lines{"A.OnCollisionEnter2D(B own=A)@3", "B.OnCollisionEnter2D(A own=B)@3",
                           "B.OnCollisionEnter2D(C own=B)@3", "C.OnCollisionEnter2D(B own=C)@3"}));
  Lines order;
  for (Collider2D* c : Physics2D::OverlapPointAll({0.3f, 0})) order.push_back(nameOf(c));
  EXPECT_EQ(order, (Lines{"A", "B", "C"}));
}

// A receiver that destroys what touched it (deferred): the pair lasts until
// the sweep, so the exit comes on the next frame with the other side gone.
TEST_F(Physics2DTest, DestroyInsideAnEnterEndsThePairNextFrame) {
  GameObject* catcher = box("Catcher", 0, true);
  // The catcher was created first, so the hook runs before Item has heard its own enter.
  catcher->GetComponent<ContactLog>()->onTriggerEnter = [](ContactLog&, Collider2D* other) {
    Destroy(&other->gameObject());
  };
  box("Item", 0.5f, false, true);
  step();
  EXPECT_EQ(take(), (Lines{"Catcher.OnTriggerEnter2D(Item)@1", "Item.OnTriggerEnter2D(Catcher)@1"}))
      << "the item still hears its enter: it lives until the end of the frame";
  // The deferred destroy has been carried out by the time step() returns.
  EXPECT_EQ(GameObject::Find("Item"), nullptr);
  step();
  EXPECT_EQ(take(), Lines{"Catcher.OnTriggerExit2D(null)@2"});
  // One more frame shows that the exit is reported once and the pair is then forgotten.
  step();
  EXPECT_EQ(take(), Lines{});
}

// The pair ends with the kind of message it began with, then begins as the new kind in the same
// frame, both exits before both enters.
TEST_F(Physics2DTest, ATriggerFlagChangeEndsAndBeginsThePair) {
  GameObject* a = box("A", 0, false, true);
  box("B", 0.5f);
  step();
  take();
  a->GetComponent<BoxCollider2D>()->isTrigger = true;
  step();
  EXPECT_EQ(take(), (Lines{"A.OnCollisionExit2D(B)@2", "B.OnCollisionExit2D(A)@2", "A.OnTriggerEnter2D(B)@2",
                           "B.OnTriggerEnter2D(A)@2"}));
}

TEST_F(Physics2DTest, ShapeOverlaps) {
  // A "U" 3 wide and 3 tall at the origin: its notch is x 1..2, y 1..3.
  const std::vector<Vector2> u{{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
  struct Shape {
    enum Kind { Box, Circle, Poly } kind;
    Vector2 at;
    Vector2 size{1, 1};  // box size, or (radius, _)
    float turn = 0;      // degrees about z
  };
  // Builds one collider from a table row. A circle takes its radius from size.x, and a polygon
  // uses the "U" whatever size says.
  auto make = [&](const Shape& s, const std::string& name) -> Collider2D* {
    GameObject* g = GameObject::Create(name);
    g->transform().setPosition({s.at.x, s.at.y, 0});
    g->transform().setEulerAngles({0, 0, s.turn});
    if (s.kind == Shape::Box) {
      auto* b = g->AddComponent<BoxCollider2D>();
      b->size = s.size;
      return b;
    }
    if (s.kind == Shape::Circle) {
      auto* c = g->AddComponent<CircleCollider2D>();
      c->radius = s.size.x;
      return c;
    }
    auto* p = g->AddComponent<PolygonCollider2D>();
    p->points = u;
    return p;
  };
  // Numbers behind the close cases: the turned box reaches 0.707 from its centre, so from 1.15
  // down to 0.443, inside the other's edge at 0.5. The box corner (0.5, 0.5) is 0.566 from (0.9,
  // 0.9), beyond a radius of 0.5. The notch walls are 0.5 from x 1.5, so radius 0.4 fits and 0.6
  // does not. Shapes wholly inside another cross no edge, so edge tests alone would miss them.
  struct Case {
    const char* what;
    Shape a, b;
    bool overlap;
  } cases[] = {
      {"boxes apart", {Shape::Box, {0, 0}}, {Shape::Box, {1.1f, 0}}, false},
      {"boxes edge to edge", {Shape::Box, {0, 0}}, {Shape::Box, {1, 0}}, true},
      {"a turned box reaches further", {Shape::Box, {0, 0}}, {Shape::Box, {1.15f, 0}, {1, 1}, 45}, true},
      {"box wholly inside a box", {Shape::Box, {0, 0}, {4, 4}}, {Shape::Box, {0.5f, 0.5f}}, true},
      {"circles apart", {Shape::Circle, {0, 0}, {1, 0}}, {Shape::Circle, {2.1f, 0}, {1, 0}}, false},
      {"circles touching", {Shape::Circle, {0, 0}, {1, 0}}, {Shape::Circle, {1.9f, 0}, {1, 0}}, true},
      {"circle off a box corner", {Shape::Box, {0, 0}}, {Shape::Circle, {0.9f, 0.9f}, {0.5f, 0}}, false},
      {"circle on a box side", {Shape::Box, {0, 0}}, {Shape::Circle, {0.9f, 0}, {0.5f, 0}}, true},
      {"circle in the notch", {Shape::Poly, {0, 0}}, {Shape::Circle, {1.5f, 2}, {0.4f, 0}}, false},
      {"circle wider than the notch", {Shape::Poly, {0, 0}}, {Shape::Circle, {1.5f, 2}, {0.6f, 0}}, true},
      {"box in the notch", {Shape::Poly, {0, 0}}, {Shape::Box, {1.5f, 2}, {0.8f, 1.5f}}, false},
      {"box across the notch", {Shape::Poly, {0, 0}}, {Shape::Box, {1.5f, 2}, {1.2f, 0.5f}}, true},
      {"box wholly inside an arm", {Shape::Poly, {0, 0}}, {Shape::Box, {0.5f, 2}, {0.5f, 0.5f}}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Engine::instance().reset();
    Collider2D* a = make(c.a, "A");
    Collider2D* b = make(c.b, "B");
    // Asked both ways round, as the answer must not depend on which shape comes first. No step()
    // comes before it, so the positions must count at once.
    EXPECT_EQ(Physics2D::ShapesOverlap(*a, *b), c.overlap);
    EXPECT_EQ(Physics2D::ShapesOverlap(*b, *a), c.overlap);
  }
}

// Item's circle covers x 0 to 1 and meets the catcher's box, which ends at 0.5. Parked also
// overlaps the box, but its body is not simulated, so it must stay out of the result.
TEST_F(Physics2DTest, SceneFileBodiesReport) {
  const char* scene = R"({"objects": [
    {"name": "Catcher", "components": [{"type": "BoxCollider2D", "isTrigger": true}]},
    {"name": "Item", "transform": {"position": [0.5, 0, 0]},
     "components": [{"type": "Rigidbody2D"}, {"type": "CircleCollider2D", "radius": 0.5}]},
    {"name": "Parked", "transform": {"position": [-0.5, 0, 0]},
     "components": [{"type": "Rigidbody2D", "simulated": false}, {"type": "CircleCollider2D"}]}
  ]})";
  ASSERT_TRUE(SceneManager::LoadSceneFromText(scene, "contacts.scene.json").ok);
  // The log is added by hand after loading and before the first frame. Only Catcher gets one, so
  // Item's own enter leaves no line.
  GameObject::Find("Catcher")->AddComponent<ContactLog>();
  step();
  EXPECT_EQ(take(), Lines{"Catcher.OnTriggerEnter2D(Item)@1"});
}

}  // namespace
