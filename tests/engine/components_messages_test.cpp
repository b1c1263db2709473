// Calling a method by name on the object of a given name, the way the Java
// side messages the host.
#include "engine/Messages.h"
#include "loop_fixture.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

// Keeps what each named message brought.
class Listener : public Component {
 public:
  // In order of arrival; the prefix tells which handler ran.
  std::vector<std::string> received;

 protected:
  // The handlers capture `this`, so they have to be registered by each instance for itself. Awake
  // does that for copies too.
  void Awake() override {
    registerMessage("AndroidMessage", [this](const std::string& s) { received.push_back("android:" + s); });
    registerMessage("Ping", [this](const std::string& s) { received.push_back("ping:" + s); });
  }
};

// Sets up two listeners on one active object and a third on an inactive one, so a case can tell
// delivery to all handlers from delivery to the first, and notice a message that reaches a hidden
// object.
class MessagesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    GameObject* manager = GameObject::Create("GameManager");
    first = manager->AddComponent<Listener>();
    second = manager->AddComponent<Listener>();
    GameObject* hidden = GameObject::Create("Hidden");
    hiddenListener = hidden->AddComponent<Listener>();
    // Comes after `AddComponent`, so the listener has already woken and registered its handlers. A
    // message that fails to arrive is then due to the inactive object, not to a missing handler.
    hidden->SetActive(false);
  }
  Listener* first = nullptr;
  Listener* second = nullptr;
  Listener* hiddenListener = nullptr;
};

struct MessageCase {
  const char* object;
  const char* method;
  bool delivered;
  const char* logFragment;  // expected in the log when not delivered
};

class SendMessageCases : public MessagesTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(SendMessageCases, DeliversToEveryHandlerOrLogs) {
  const MessageCase& tc = GetParam();
  LogCapture log;
  // True means a handler took the message; an object without that handler gives false, just like
  // an object that is not found.
  EXPECT_EQ(SendMessageToObject(tc.object, tc.method, "42"), tc.delivered);
  if (tc.delivered) {
    const std::string expected = std::string(tc.method) == "Ping" ? "ping:42" : "android:42";
    EXPECT_EQ(first->received, std::vector<std::string>{expected});
    EXPECT_EQ(second->received, std::vector<std::string>{expected}) << "every component with the handler";
  } else {
    EXPECT_TRUE(first->received.empty());
    EXPECT_TRUE(log.contains(tc.logFragment)) << tc.logFragment;
  }
  EXPECT_TRUE(hiddenListener->received.empty());
}

// An inactive object is reported as not found, in the same words as a name that does not exist.
// Only an active object without the handler gets the "no receiver" line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendMessageCases,
    ::testing::Values(MessageCase{"GameManager", "AndroidMessage", true, ""},
                      MessageCase{"GameManager", "Ping", true, ""},
                      MessageCase{"GameManager", "Nope", false, "SendMessage Nope has no receiver"},
                      MessageCase{"Nobody", "Ping", false, "object Nobody not found"},
                      MessageCase{"Hidden", "Ping", false, "object Hidden not found"}));

TEST_F(MessagesTest, HandlerThatDestroysItsObjectStopsFurtherDelivery) {
  class SelfDestruct : public Component {
   protected:
    void Awake() override {
      registerMessage("Go", [this](const std::string&) { DestroyImmediate(&gameObject()); });
    }
  };
  GameObject* g = GameObject::Create("Bomb");
  g->AddComponent<SelfDestruct>();
  Listener* after = g->AddComponent<Listener>();
  // Added to the object after the self-destructing component, so its turn would come when the
  // object is already destroyed.
  after->registerMessage("Go", [after](const std::string&) { after->received.push_back("late"); });
  Handle<Listener> afterHandle(after);
  // Still counts as delivered, since the first handler did take the message.
  EXPECT_TRUE(SendMessageToObject("Bomb", "Go", ""));
  EXPECT_FALSE(afterHandle.alive());
}

TEST_F(MessagesTest, ClonesRegisterTheirOwnHandlers) {
  GameObject* copy = Instantiate(first->gameObject());
  ASSERT_NE(copy, nullptr);
  // Sent to the copy directly rather than by name, so no lookup decides which of the two objects
  // gets it.
  EXPECT_TRUE(copy->SendMessage("Ping", "x"));
  EXPECT_TRUE(first->received.empty()) << "the copy's handler must not reach the original";
  EXPECT_EQ(copy->GetComponent<Listener>()->received, std::vector<std::string>{"ping:x"});
}

}  // namespace
