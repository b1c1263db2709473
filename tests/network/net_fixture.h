// The fixture of the networking tests: a fresh engine, application state and
// event queue; a "GameManager" object carrying the network manager; a
// recording script handler; frames stepped one at a time, bounded in time.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HostReset.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "core/AppConst.h"
#include "lua/Util.h"
#include "network/NetIo.h"
#include "network/NetworkManager.h"
#include "network/net_test_peer.h"

namespace net_test {

struct Delivered {
  int event;
  std::string text;
  int64_t frame;
  bool loggedIn;  // AppConst.loggedIn when the scripts saw it
};

class NetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    testsupport::resetHostState();
    NetworkManager::SetNetworkHandler([this](int event, const std::string& text) {
      delivered.push_back({event, text, engine::Time::frameCount(), AppConst::loggedIn});
    });
  }

  void TearDown() override {
    engine::Engine::instance().reset();
    netio::Drain();
    testsupport::resetHostState();
    engine::Log::setStderrEnabled(true);
  }

  // The manager on the "GameManager" object (its frame service delivers).
  NetworkManager& manager() {
    if (!manager_) manager_ = engine::GameObject::Create("GameManager")->AddComponent<NetworkManager>();
    return *manager_;
  }

  void step() { engine::Engine::instance().step(); }

  // Steps frames (1 ms apart) until `done` holds; false after `ms`.
  bool pumpUntil(const std::function<bool()>& done, int ms = 5000) {
    return waitFor(
        [&] {
          step();
          return done();
        },
        ms);
  }
  // Steps frames for about `ms`, for checking that nothing arrives.
  void pumpFor(int ms) {
    waitFor(
        [&] {
          step();
          return false;
        },
        ms);
  }

  size_t count(int event) const {
    size_t n = 0;
    for (const auto& d : delivered) n += d.event == event;
    return n;
  }
  bool has(int event) const { return count(event) > 0; }
  std::vector<int> events() const {
    std::vector<int> out;
    for (const auto& d : delivered) out.push_back(d.event);
    return out;
  }

  engine::LogCapture log;
  std::vector<Delivered> delivered;

 private:
  NetworkManager* manager_ = nullptr;
};

// A server frame holding {"m": event, "s": text}.
inline Bytes MessageFrame(int event, std::string_view s = {}, bool gzip = false) {
  Bytes body = codec_test::MessageBody(event, s);
  return gzip ? codec_test::Frame(codec_test::Gzip(body), 1) : codec_test::Frame(body);
}

}  // namespace net_test
