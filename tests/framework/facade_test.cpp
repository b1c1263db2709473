// The facade's manager registry, the command controller and its views, the
// event command map, Base's cached references and the start-up command.
#include <algorithm>

#include "engine/Lifetime.h"
#include "startup/Commands.h"
#include "core/Controller.h"
#include "core/EventManager.h"
#include "framework/LuaHelper.h"
#include "core/Message.h"
#include "core/NotiConst.h"
#include "framework/TimerManager.h"
#include "assets/ResourceManager.h"
#include "lua/LuaManager.h"
#include "network/NetworkManager.h"
#include "framework/FrameworkFixture.h"

namespace {

using fwtest::FrameworkTest;

// A manager that is no component: the registry shares its ownership through a shared_ptr, and no
// scene object is needed. The id tells two instances under one name apart.
struct Plain : IManager {
  int id = 0;
  explicit Plain(int id) : id(id) {}
};

// A component manager with no behaviour of its own, for the overload that creates the manager on
// the "GameManager" object.
class Probe : public Manager {};

// Commands count their executions in a journal shared by the test.
std::vector<std::string>* journal = nullptr;

// The constructor writes to the journal too, so a command made anew for each message can be told
// from one that is reused.
class CountingCommand : public ControllerCommand {
 public:
  CountingCommand() { journal->push_back("made"); }
  void Execute(IMessage& message) override { journal->push_back("cmd:" + message.Name()); }
};

// The name in front of each entry shows which view was called and in what order. The controller is
// given plain pointers to these views.
class JournalView : public IView {
 public:
  explicit JournalView(std::string name) : name(std::move(name)) {}
  void OnMessage(IMessage& message) override { journal->push_back(name + ":" + message.Name()); }
  std::string name;
};

class FacadeTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    // Commands are built from their type and cannot be handed the fixture, so they find its lines
    // through this global pointer. It must be set before a case constructs any of them.
    journal = &lines;
  }
  void TearDown() override {
    // The lines die with the fixture, so the pointer is dropped first.
    journal = nullptr;
    FrameworkTest::TearDown();
  }
  std::vector<std::string> lines;
};

TEST_F(FacadeTest, FirstRegistrationOfANameWins) {
  AppFacade& app = AppFacade::Instance();
  auto a = std::make_shared<Plain>(1);
  auto b = std::make_shared<Plain>(2);
  app.AddManager("X", a);
  app.AddManager("X", b);
  ASSERT_NE(app.GetManager<Plain>("X"), nullptr);
  // Id 1 shows that the second registration was ignored and did not replace the first.
  EXPECT_EQ(app.GetManager<Plain>("X")->id, 1);
  EXPECT_EQ(app.GetManager<Plain>("unknown"), nullptr);
  // A manager of another type under the name answers nothing rather than a bad cast.
  EXPECT_EQ(app.GetManager<Probe>("X"), nullptr);
}

TEST_F(FacadeTest, AddManagerOfATypeTwiceAddsOneComponent) {
  engine::GameObject* host = makeGameManagerObject();
  AppFacade& app = AppFacade::Instance();
  Probe* first = app.AddManager<Probe>("Probe");
  Probe* second = app.AddManager<Probe>("Probe");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // The returned pointers alone would not reveal a second component attached to the object and
  // then left out of the registry, so the components are counted as well.
  EXPECT_EQ(host->GetComponents<Probe>().size(), 1u);
  EXPECT_EQ(app.AppGameManager(), host);
}

TEST_F(FacadeTest, AddManagerWithoutTheSceneObjectFailsSoftly) {
  EXPECT_EQ(AppFacade::Instance().AddManager<Probe>("Probe"), nullptr);
  EXPECT_TRUE(log.contains("no \"GameManager\" scene object"));
}

TEST_F(FacadeTest, RemoveManagerDestroysComponentsAndOnlyForgetsPlainObjects) {
  engine::GameObject* host = makeGameManagerObject();
  AppFacade& app = AppFacade::Instance();
  // The handle turns false once its component is destroyed, so it can still be asked after the
  // step below, when a plain pointer would dangle.
  engine::Handle<Probe> probe(app.AddManager<Probe>("Probe"));
  auto plain = std::make_shared<Plain>(7);
  app.AddManager("Plain", plain);

  app.RemoveManager("Probe");
  app.RemoveManager("Plain");
  // Removing an unknown name must do nothing; the checks below still have to hold after it.
  app.RemoveManager("never registered");
  step();  // destroys are deferred to the end of the frame
  EXPECT_FALSE(probe);
  EXPECT_TRUE(host->GetComponents<Probe>().empty());
  EXPECT_EQ(app.GetManager<Plain>("Plain"), nullptr);
  EXPECT_EQ(plain.use_count(), 1);  // only the test holds it now
}

TEST_F(FacadeTest, ADestroyedManagerFreesItsName) {
  makeGameManagerObject();
  AppFacade& app = AppFacade::Instance();
  Probe* first = app.AddManager<Probe>("Probe");
  // The component is destroyed behind the facade's back, without RemoveManager. The lookup must
  // notice that it is gone, and the rule that the first registration wins must not block the name
  // for its successor.
  engine::DestroyImmediate(first);
  EXPECT_EQ(app.GetManager<Probe>("Probe"), nullptr);
  Probe* again = app.AddManager<Probe>("Probe");
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(app.GetManager<Probe>("Probe"), again);
}

TEST_F(FacadeTest, StartUpRunsItsCommandOnce) {
  AppFacade& app = AppFacade::Instance();
  EXPECT_TRUE(app.HasCommand(NotiConst::START_UP));
  app.StartUp();  // no "GameManager" object: the command runs and registers nothing
  EXPECT_TRUE(app.isStarted());
  // StartUp takes its own command off the register, which is what makes the second message below
  // run nothing.
  EXPECT_FALSE(app.HasCommand(NotiConst::START_UP));
  EXPECT_TRUE(log.contains("ForceLog:StartUpCommand"));

  // The first run's line would otherwise satisfy the search after the second message.
  log.clear();
  app.SendMessageCommand(NotiConst::START_UP);
  EXPECT_FALSE(log.contains("StartUpCommand"));
}

TEST_F(FacadeTest, ControllerMakesAFreshCommandPerMessageThenTellsViewsInOrder) {
  Controller& c = Controller::Instance();
  JournalView late("late"), early("early"), other("other");
  c.RegisterCommand("Ping", commandTypeOf<CountingCommand>());
  c.RegisterViewCommand(&early, {"Ping", "Ping"});  // a name listed twice counts once
  c.RegisterViewCommand(&other, {"Pong"});
  // Registered after "early" although declared before it, so the expected order is that of
  // registration.
  c.RegisterViewCommand(&late, {"Ping"});
  c.RegisterViewCommand(&early, {"Ping"});  // again: still once, still first

  Message m("Ping", std::string("body"));
  c.ExecuteCommand(m);
  c.ExecuteCommand(m);
  // Each message gives four entries: one construction, one execution, then the two views of
  // "Ping". The second "made" proves that the command was not reused, and "other" stays silent
  // because it listens to "Pong" only.
  const std::vector<std::string> want = {"made", "cmd:Ping", "early:Ping", "late:Ping",
                                         "made", "cmd:Ping", "early:Ping", "late:Ping"};
  EXPECT_EQ(lines, want);

  lines.clear();
  c.RemoveViewCommand(&early, {"Ping"});
  c.RemoveCommand("Ping");
  EXPECT_FALSE(c.HasCommand("Ping"));
  // A message without a command still goes to the views that remain, here "late" alone.
  c.ExecuteCommand(m);
  EXPECT_EQ(lines, std::vector<std::string>{"late:Ping"});
}

// Removes another view while the message is being delivered.
class Remover : public ControllerCommand {
 public:
  // Static because the controller constructs the command from its type, so the case has no
  // instance to give the view to.
  static IView* victim;
  void Execute(IMessage& message) override { Controller::Instance().ForgetView(victim); }
};
IView* Remover::victim = nullptr;

TEST_F(FacadeTest, AViewUnregisteredByTheCommandIsNotCalled) {
  Controller& c = Controller::Instance();
  JournalView gone("gone"), stays("stays");
  Remover::victim = &gone;
  c.RegisterCommand("Go", commandTypeOf<Remover>());
  // Registered first and so first in line for delivery. The command runs before the views and
  // forgets this one; had the list of views been fixed before the command ran, "gone:Go" would be
  // in the journal.
  c.RegisterViewCommand(&gone, {"Go"});
  c.RegisterViewCommand(&stays, {"Go"});
  Message m("Go");
  c.ExecuteCommand(m);
  EXPECT_EQ(lines, std::vector<std::string>{"stays:Go"});
}

class ListeningView : public View {
 public:
  void OnMessage(IMessage& message) override { journal->push_back("view:" + message.Name()); }

 protected:
  // Registering in Awake means that AddComponent is enough to make the view listen; the case sends
  // its message straight afterwards.
  void Awake() override { RegisterMessage(this, {"Hello"}); }
};

TEST_F(FacadeTest, ADestroyedViewStopsListening) {
  auto* go = engine::GameObject::Create("V");
  auto* view = go->AddComponent<ListeningView>();
  AppFacade::Instance().SendMessageCommand("Hello");
  EXPECT_EQ(lines, std::vector<std::string>{"view:Hello"});
  // The view has no clean-up code of its own, so the end of its registration has to come from what
  // it inherits.
  engine::DestroyImmediate(view);
  lines.clear();
  AppFacade::Instance().SendMessageCommand("Hello");
  EXPECT_TRUE(lines.empty());
}

TEST_F(FacadeTest, MultiCommandsRegisterAndRemoveEveryName) {
  AppFacade& app = AppFacade::Instance();
  app.RegisterMultiCommand(commandTypeOf<CountingCommand>(), {"A", "B"});
  EXPECT_TRUE(app.HasCommand("A"));
  EXPECT_TRUE(app.HasCommand("B"));
  app.SendMessageCommand("B");
  // Only the name that was sent runs a command, even though both names share one command type.
  EXPECT_EQ(lines, (std::vector<std::string>{"made", "cmd:B"}));
  app.RemoveMultiCommand({"A", "B"});
  EXPECT_FALSE(app.HasCommand("A"));
  EXPECT_FALSE(app.HasCommand("B"));
}

TEST_F(FacadeTest, EventManagerRunsOnlyKnownNames) {
  EventManager& events = EventManager::Instance();
  events.RegisterCommand<CountingCommand>("Known");
  // An unknown name must not even construct a command, or the journal would hold "made".
  events.AddEvent("Unknown", 1);
  EXPECT_TRUE(lines.empty());
  events.AddEvent("Known", 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"made", "cmd:Known"}));
  events.RemoveCommand("Known");
  EXPECT_FALSE(events.HasCommand("Known"));
  // The event manager is a singleton and outlives the case, so its state is emptied here.
  events.Clear();
}

TEST_F(FacadeTest, MessageTextListsNameBodyAndType) {
  Message m("Name", std::string("the body"));
  m.SetType("T");
  const std::string text = m.ToString();
  EXPECT_NE(text.find("Name"), std::string::npos);
  EXPECT_NE(text.find("the body"), std::string::npos);
  EXPECT_NE(text.find("T"), std::string::npos);
}

class StartUp : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    // A channel that never extracts and an update switched off: Init goes
    // straight to the (stand-in) bundle manager.
    MetaData::set("update_close", 1);
  }
};

TEST_F(StartUp, RegistersEveryManagerInOrderOnTheGameManagerObject) {
  engine::GameObject* scene = engine::GameObject::Create("Scene");
  engine::GameObject* host = makeGameManagerObject();
  // The host gets a parent so that the place of the translation manager, a sibling of the host,
  // can be checked below.
  host->transform().SetParent(&scene->transform(), false);
  // Start-up puts the AppView on this object, which therefore has to exist beforehand.
  engine::GameObject::Create("GlobalGenerator");

  AppFacade::Instance().StartUp();

  // The names are the registry's keys and can differ from the type: "TimeManager" holds a
  // TimerManager.
  const std::vector<std::string> order = {"LuaManager",      "SDKManager",        "PanelManager",  "SoundManager",
                                          "TimeManager",     "NetworkManager",    "ResourceManager", "ThreadManager",
                                          "ObjectPoolManager", "GameManager",     "BattleManager", "TweenManager",
                                          "EffectManager",   "SingletonObjectManager", "UIEventManager", "TranslateManager"};
  EXPECT_EQ(AppFacade::Instance().ManagerNames(), order);

  // The components sit on "GameManager" in the same order (so they start in it).
  std::vector<engine::Component*> components;
  // The cast to Base leaves out whatever else sits on the object, so the remaining positions can
  // be compared with the list of names.
  for (engine::Component* c : host->GetComponents())
    if (dynamic_cast<Base*>(c)) components.push_back(c);
  // One fewer than the names: of the 16, the last, "TranslateManager", lives on another object.
  // The loop below stops before it for the same reason, comparing indexes 0 to 14.
  ASSERT_EQ(components.size(), order.size() - 1);
  for (size_t i = 0; i + 1 < order.size(); ++i)
    EXPECT_EQ(components[i], AppFacade::Instance().GetManager<engine::Component>(order[i])) << order[i];

  // The translation manager has an object of its own beside "GameManager".
  auto* translate = AppFacade::Instance().GetManager<TranslateManager>("TranslateManager");
  ASSERT_NE(translate, nullptr);
  EXPECT_EQ(translate->gameObject().name(), "TranslateManager");
  EXPECT_EQ(translate->transform().parent(), &scene->transform());

  EXPECT_NE(engine::GameObject::Find("GlobalGenerator")->GetComponent<AppView>(), nullptr);
  // The game manager's Init ran.
  EXPECT_EQ(GameManager::Instance, AppFacade::Instance().GetManager<GameManager>("GameManager"));
  EXPECT_TRUE(log.contains("ForceLog:StartUpCommand"));
}

TEST_F(StartUp, BaseAndLuaHelperFindTheManagersByName) {
  engine::GameObject* host = makeGameManagerObject();
  AppFacade::Instance().StartUp();
  GameManager* game = GameManager::Instance;
  ASSERT_NE(game, nullptr);
  EXPECT_TRUE(host->isDontDestroyOnLoad());
  // The accessors inherited from Base and the getters for scripts must lead to the same instances
  // as a lookup by name.
  EXPECT_EQ(game->LuaManager(), AppFacade::Instance().GetManager<LuaManager>("LuaManager"));
  EXPECT_EQ(game->ResManager(), LuaHelper::GetResManager());
  EXPECT_EQ(game->NetManager(), LuaHelper::GetNetManager());
  EXPECT_EQ(game->TimerManager(), AppFacade::Instance().GetManager<TimerManager>("TimeManager"));
  EXPECT_EQ(game->SDKManager(), LuaHelper::GetSDKManager());
  EXPECT_NE(game->ThreadManager(), nullptr);
  EXPECT_EQ(LuaHelper::GetGameManager(), game);
  EXPECT_NE(LuaHelper::GetTranslateManager(), nullptr);
  EXPECT_EQ(LuaHelper::GetTracklyManager(), nullptr);  // the launcher adds it after the status reply

  // A replaced manager is fetched again once the cached one is gone.
  engine::DestroyImmediate(game->SoundManager());
  // The accessor keeps its reference between calls, so it must notice that the cached component is
  // dead and answer null instead of the old pointer.
  EXPECT_EQ(game->SoundManager(), nullptr);
  // The name is free again after the destruction, so this makes a new component, and the next
  // access must pick it up.
  auto* fresh = AppFacade::Instance().AddManager<SoundManager>("SoundManager");
  EXPECT_EQ(game->SoundManager(), fresh);
}

TEST_F(StartUp, ThreadManagerQueuesWorkThatNothingConsumes) {
  makeGameManagerObject();
  AppFacade::Instance().StartUp();
  auto* threads = AppFacade::Instance().GetManager<ThreadManager>("ThreadManager");
  ASSERT_NE(threads, nullptr);
  bool called = false;
  threads->AddEvent(ThreadEvent{NotiConst::UPDATE_EXTRACT, {}}, [&](NotiData) { called = true; });
  // Several frames pass so that a consumer driven by the frame loop would have had its chance to
  // run the callback.
  step(3);
  EXPECT_EQ(ThreadManager::QueuedCount(), 1u);
  EXPECT_FALSE(called);
}

}  // namespace
