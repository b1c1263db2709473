// Messages from the Java side: queued from any thread, delivered on the main
// thread to the "GameManager" object by method name, in order.
#include <thread>

#include "AndroidFixture.h"
#include "engine/GameObject.h"
#include "engine/Clock.h"
#include "engine/HostMessages.h"
#include "engine/Time.h"

namespace {

class Receiver : public engine::Component {
 public:
  std::vector<std::string> got;
  std::function<void(const std::string&)> onJson;

 protected:
  void Awake() override {
    for (const char* method : {"AndroidMessage", "AndroidJsonData", "AndroidToScript", "GoogleLoginBack"}) {
      registerMessage(method, [this, method](const std::string& text) {
        got.push_back(std::string(method) + ":" + text);
        if (onJson && std::string(method) == "AndroidJsonData") onJson(text);
      });
    }
  }
};

class HostMessages : public AndroidFixture {
 protected:
  void SetUp() override {
    AndroidFixture::SetUp();
    receiver = engine::GameObject::Create("GameManager")->AddComponent<Receiver>();
    java::android::attachHostMessages();
  }
  static void step() { engine::Engine::instance().step(); }
  Receiver* receiver = nullptr;
};

TEST_F(HostMessages, SentFromAnyThreadDeliveredAtTheNextFrameInOrder) {
  std::thread java([] {
    for (int i = 0; i < 50; ++i) java::android::SendToHost("AndroidMessage", std::to_string(i));
  });
  java.join();
  java::android::SendToHost("GoogleLoginBack", "{\"ok\":1}");
  EXPECT_TRUE(receiver->got.empty()) << "nothing runs off the frame loop";
  step();
  ASSERT_EQ(receiver->got.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(receiver->got[static_cast<size_t>(i)], "AndroidMessage:" + std::to_string(i));
  EXPECT_EQ(receiver->got.back(), "GoogleLoginBack:{\"ok\":1}");
  EXPECT_EQ(java::android::pendingHostMessages(), 0u);
}

TEST_F(HostMessages, SentDuringDeliveryArriveInTheNextFrame) {
  receiver->onJson = [](const std::string&) { java::android::SendToHost("AndroidToScript", "again"); };
  java::android::SendToHost("AndroidJsonData", "{\"event\":101}");
  step();
  EXPECT_EQ(receiver->got, (std::vector<std::string>{"AndroidJsonData:{\"event\":101}"}));
  step();
  EXPECT_EQ(receiver->got.back(), "AndroidToScript:again");
}

TEST_F(HostMessages, WithoutAReceiverTheyAreLoggedAndDropped) {
  java::android::SendToHost("NoSuchMethod", "x");
  step();
  EXPECT_EQ(linesAt(engine::LogLevel::Error), 1u);
  receiver->gameObject().SetActive(false);
  java::android::SendToHost("AndroidMessage", "lost");
  step();
  receiver->gameObject().SetActive(true);
  step();
  EXPECT_TRUE(receiver->got.empty());
  EXPECT_EQ(linesAt(engine::LogLevel::Error), 2u);
}

TEST_F(HostMessages, AResetJavaSideForgetsWhatWasQueued) {
  java::android::SendToHost("AndroidMessage", "old");
  java::Bridge::reset();
  step();
  EXPECT_TRUE(receiver->got.empty());
}

}  // namespace

TEST_F(HostMessages, JavaWorkRunsWhenDueAndWhatItSendsArrivesInThatFrame) {
  engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.1));
  std::vector<std::string> ran;
  // Posted out of due order; equal due times keep the order posted.
  java::android::PostToJava(0.35, [&] { ran.push_back("late"); });
  java::android::PostToJava(0, [&] {
    ran.push_back("now");
    java::android::SendToHost("AndroidMessage", "from-task");
  });
  java::android::PostToJava(0.35, [&] { ran.push_back("late-2"); });
  step();
  EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
  EXPECT_EQ(receiver->got, (std::vector<std::string>{"AndroidMessage:from-task"}));
  for (int i = 0; i < 10 && ran.size() < 3; ++i) step();
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "late", "late-2"}));
  EXPECT_GE(engine::Time::unscaledTime(), 0.35);
  // A reset Java side forgets its posted work.
  java::android::PostToJava(0, [&] { ran.push_back("forgotten"); });
  java::Bridge::reset();
  step();
  EXPECT_EQ(ran.size(), 3u);
}
