// Shared pieces of the engine-core tests: a fixture that starts every test
// from an empty engine, and a component that writes its moments to a journal.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace enginetest {

// "<what>@<frame>": a journal line with the frame it was written in.
inline std::string at(const std::string& what) { return what + "@" + std::to_string(engine::Time::frameCount()); }

struct Journal {
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
  // Returns and forgets what was written so far.
  std::vector<std::string> take() {
    auto out = std::move(lines);
    lines.clear();
    return out;
  }
};

// Writes "<label>.<Moment>" for every moment; hooks let a test act inside one.
class Recorder : public engine::Component {
 public:
  Recorder(Journal& journal, std::string label) : journal_(&journal), label_(std::move(label)) {}
  ~Recorder() override { journal_->add(label_ + ".~"); }

  std::function<void(Recorder&)> onUpdate;
  std::function<void(Recorder&)> onLateUpdate;
  const std::string& label() const { return label_; }
  void note(const std::string& what) { journal_->add(label_ + "." + what); }

 protected:
  void Awake() override { note("Awake"); }
  void OnEnable() override { note("OnEnable"); }
  void OnDisable() override { note("OnDisable"); }
  void Start() override { note("Start"); }
  void Update() override {
    note("Update");
    if (onUpdate) onUpdate(*this);
  }
  void LateUpdate() override {
    note("LateUpdate");
    if (onLateUpdate) onLateUpdate(*this);
  }
  void OnGUI() override { note("OnGUI"); }
  void OnDestroy() override { note("OnDestroy"); }
  void OnApplicationPause(bool paused) override { note(paused ? "Pause(true)" : "Pause(false)"); }
  void OnApplicationQuit() override { note("Quit"); }

 private:
  Journal* journal_;
  std::string label_;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::reset();
    engine::Engine::instance().reset();
  }
  void TearDown() override {
    engine::Engine::instance().reset();
    engine::Application::reset();
  }
  static void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine::Engine::instance().step();
  }
  // Fixed-step clock with `delta` seconds per frame.
  static void useStep(double delta) { engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(delta)); }

  Journal journal;
};

// A host object at 0.25 s a frame, already through its first frame, that
// routines run on; routineLines() drops the host's own moments.
class RoutineHostTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    useStep(0.25);
    host = engine::GameObject::Create("Host")->AddComponent<Recorder>(journal, "host");
    step();
    journal.take();
  }
  std::vector<std::string> routineLines() {
    std::vector<std::string> out;
    for (auto& l : journal.take())
      if (l.rfind("host.", 0) != 0) out.push_back(l);
    return out;
  }
  Recorder* host = nullptr;
};

}  // namespace enginetest
