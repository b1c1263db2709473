// engine::VideoPlayer on clips encoded by FFmpeg for the test: the frame shown
// follows the clip's clock on the stepped engine clock, pause and looping,
// clips from bundles, and errors delivered once each on the main thread.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/Bundle.h"
#include "engine/Texture.h"
#include "engine/VideoPlayer.h"
#include "loop_fixture.h"
#include "support/ClipWriter.h"
#include "support/TempFolder.h"

using namespace engine;
using enginetest::EngineTest;
using testsupport::ClipSpec;

namespace {

// 8 frames at 8 fps (one second), each frame one colour; the engine steps 1/16 s.
constexpr double kStep = 1.0 / 16;
constexpr int kFrames = 8;

ClipSpec plainClip() {
  ClipSpec spec;
  spec.frames = kFrames;
  spec.fps = 8;
  return spec;
}

// Which frame of the plain clip a texture shows, by the colour at its centre.
int shownColor(const Texture& t) {
  const size_t centre = (static_cast<size_t>(t.height / 2) * t.width + t.width / 2) * 4;
  return testsupport::NearestClipColor(&t.pixels[centre]);
}

class VideoPlayerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    useStep(kStep);
    clipPath = (folder.path() / "clip.avi").string();
    std::string error;
    ASSERT_TRUE(testsupport::WriteClip(clipPath, plainClip(), &error)) << error;
  }

  // A player on an object that comes alive with its fields set, as a template's does.
  VideoPlayer* player(const std::string& url, bool looping = false, bool playOnAwake = false) {
    GameObject* go = GameObject::Create("Video");
    go->SetActive(false);
    auto* p = go->AddComponent<VideoPlayer>();
    p->source = VideoSource::Url;
    p->url = url;
    p->isLooping = looping;
    p->playOnAwake = playOnAwake;
    p->errorReceived.AddListener([this](VideoPlayer&, const std::string& message) { errors.push_back(message); });
    p->loopPointReached.AddListener([this](VideoPlayer&) { ++loopPoints; });
    go->SetActive(true);
    return p;
  }

  testsupport::TempFolder folder{"velmor-video"};
  std::string clipPath;
  std::vector<std::string> errors;
  int loopPoints = 0;
  LogCapture log;
};

TEST_F(VideoPlayerTest, TheShownFrameFollowsTheClipClock) {
  VideoPlayer* p = player(clipPath);
  p->Play();
  EXPECT_EQ(p->texture(), nullptr) << "nothing is shown before the first Update decodes it";
  EXPECT_EQ(p->frame(), -1);
  // The first Update shows frame 0 at time 0; two engine steps per clip frame.
  for (int n = 1; n <= 2 * kFrames; ++n) {
    step();
    SCOPED_TRACE("step " + std::to_string(n));
    const int expected = (n - 1) / 2;
    EXPECT_DOUBLE_EQ(p->time(), (n - 1) * kStep);
    EXPECT_EQ(p->frame(), expected);
    ASSERT_NE(p->texture(), nullptr);
    EXPECT_EQ(p->texture()->width, 64);
    EXPECT_EQ(p->texture()->height, 48);
    EXPECT_EQ(shownColor(*p->texture()), expected % 8);
  }
  EXPECT_TRUE(p->isPlaying());
  EXPECT_EQ(p->frameCount(), uint64_t(kFrames));
  EXPECT_DOUBLE_EQ(p->length(), 1.0);
  EXPECT_TRUE(errors.empty());
}

// One clip frame per engine frame: each frame is shown once, the first one included.
TEST_F(VideoPlayerTest, EveryFrameShowsOnceWhenTheStepIsTheFrameTime) {
  ClipSpec spec = plainClip();
  spec.fps = 16;
  const std::string path = (folder.path() / "fast.avi").string();
  std::string error;
  ASSERT_TRUE(testsupport::WriteClip(path, spec, &error)) << error;
  VideoPlayer* p = player(path);
  p->Play();
  std::vector<int> shown;
  for (int n = 0; n < kFrames + 2; ++n) {
    step();
    shown.push_back(p->texture() ? shownColor(*p->texture()) : -1);
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 7, 7}));
  EXPECT_FALSE(p->isPlaying());
  EXPECT_EQ(loopPoints, 1);
}

TEST_F(VideoPlayerTest, PauseStopsTheClockAndPlayGoesOn) {
  VideoPlayer* p = player(clipPath);
  p->Play();
  step(6);  // t = 5/16: frame 2
  p->Pause();
  step(6);
  EXPECT_FALSE(p->isPlaying());
  EXPECT_TRUE(p->isPaused());
  EXPECT_DOUBLE_EQ(p->time(), 5 * kStep);
  EXPECT_EQ(p->frame(), 2);
  EXPECT_EQ(shownColor(*p->texture()), 2);
  p->Play();  // goes on from where it paused
  step(3);  // t = 8/16: frame 4
  EXPECT_EQ(p->frame(), 4);
  EXPECT_EQ(shownColor(*p->texture()), 4);
}

// Each case: steps after Play, then what the player shows.
struct EndCase {
  const char* name;
  bool looping;
  int steps;
  bool playing;
  double time;
  int frame;
  int loopPoints;
};

class VideoPlayerEnd : public VideoPlayerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(VideoPlayerEnd, AtTheClipsLength) {
  const EndCase& c = GetParam();
  VideoPlayer* p = player(clipPath, c.looping);
  p->Play();
  step(c.steps);
  EXPECT_EQ(p->isPlaying(), c.playing);
  EXPECT_DOUBLE_EQ(p->time(), c.time);
  EXPECT_EQ(p->frame(), c.frame);
  ASSERT_NE(p->texture(), nullptr);
  EXPECT_EQ(shownColor(*p->texture()), c.frame % 8);
  EXPECT_EQ(loopPoints, c.loopPoints);
  EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Video, VideoPlayerEnd,
    ::testing::Values(EndCase{"LastFrameBeforeTheEnd", false, 16, true, 15 * kStep, 7, 0},
                      EndCase{"StopsOnItsLastFrame", false, 20, false, 1.0, 7, 1},
                      EndCase{"LoopingWrapsToTheStart", true, 18, true, 1 * kStep, 0, 1},
                      EndCase{"LoopingTwice", true, 38, true, 5 * kStep, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoPlayerTest, PlayAfterTheEndStartsOver) {
  VideoPlayer* p = player(clipPath);
  p->Play();
  step(20);
  ASSERT_FALSE(p->isPlaying());
  p->Play();
  step(3);
  EXPECT_TRUE(p->isPlaying());
  EXPECT_EQ(p->frame(), 1);
  EXPECT_EQ(shownColor(*p->texture()), 1);
}

TEST_F(VideoPlayerTest, StopRewindsAndLetsTheFrameGo) {
  VideoPlayer* p = player(clipPath);
  p->Play();
  step(4);
  p->Stop();
  EXPECT_FALSE(p->isPlaying());
  EXPECT_FALSE(p->isPrepared());
  EXPECT_EQ(p->texture(), nullptr);
  EXPECT_EQ(p->frame(), -1);
  EXPECT_EQ(p->time(), 0);
  p->Play();
  step(1);
  EXPECT_EQ(p->frame(), 0);
}

TEST_F(VideoPlayerTest, EventsComeInTheNextUpdate) {
  VideoPlayer* p = player(clipPath);
  std::vector<std::string> events;
  p->prepareCompleted.AddListener([&](VideoPlayer& v) { events.push_back(v.isPrepared() ? "prepared" : "prepared?"); });
  p->started.AddListener([&](VideoPlayer&) { events.push_back("started"); });
  p->Prepare();
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(p->isPrepared());
  step();
  EXPECT_EQ(events, (std::vector<std::string>{"prepared"}));
  EXPECT_EQ(p->texture(), nullptr) << "prepared is not playing";
  p->Play();
  step();
  EXPECT_EQ(events, (std::vector<std::string>{"prepared", "started"}));
  EXPECT_NE(p->texture(), nullptr);
}

TEST_F(VideoPlayerTest, PlayOnAwakeStartsWhenTheObjectComesAlive) {
  VideoPlayer* p = player(clipPath, false, true);
  EXPECT_TRUE(p->isPlaying());
  step(3);
  EXPECT_EQ(p->frame(), 1);
}

// A clip file that cannot be played, and the error that says so.
struct BadClip {
  const char* name;
  std::vector<uint8_t> bytes;  // written as the clip; none: no file at all
  const char* message;
  const char* url = nullptr;  // instead of the file "bad.avi"
};

// A WAV file: a container FFmpeg opens, with sound and no picture.
std::vector<uint8_t> wavBytes() {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                            1,   0,   1,   0,   0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0,
                            'd', 'a', 't', 'a', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return b;
}

class VideoPlayerBadClip : public VideoPlayerTest, public ::testing::WithParamInterface<BadClip> {};

TEST_P(VideoPlayerBadClip, GivesOneErrorOnTheMainThread) {
  const BadClip& c = GetParam();
  const std::string path = c.url ? std::string(c.url) : (folder.path() / "bad.avi").string();
  if (!c.bytes.empty()) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
  VideoPlayer* p = player(path, true, true);
  EXPECT_TRUE(errors.empty()) << "errors wait for the player's Update";
  step(10);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find(c.url ? c.url : "bad.avi"), std::string::npos) << errors[0];
  EXPECT_FALSE(p->isPlaying());
  EXPECT_FALSE(p->isPrepared());
  EXPECT_EQ(p->texture(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Video, VideoPlayerBadClip,
    ::testing::Values(BadClip{"MissingFile", {}, "No such file"},
                      BadClip{"NotAVideo", std::vector<uint8_t>(600, 0x5a), "Invalid data"},
                      BadClip{"NoVideoStream", wavBytes(), "no video stream"},
                      // nothing is fetched: the port is never listened on
                      BadClip{"NotALocalFile", {}, "not a local file", "http://127.0.0.1:9/intro.avi"}),
    [](const auto& info) { return std::string(info.param.name); });

// A handler that plays again on every error: each retry's error comes one
// Update later, so the frame loop goes on (one error a frame).
TEST_F(VideoPlayerTest, AnErrorHandlerThatRetriesWaitsForTheNextUpdate) {
  VideoPlayer* p = player((folder.path() / "none.avi").string());
  p->errorReceived.AddListener([](VideoPlayer& v, const std::string&) { v.Play(); });
  p->Play();
  step(3);
  EXPECT_EQ(errors.size(), 3u);
}

TEST_F(VideoPlayerTest, AClipFromALoadedBundle) {
  std::string error;
  const auto clip = testsupport::EncodeClip(plainClip(), &error);
  ASSERT_FALSE(clip.empty()) << error;
  auto bytes = writeBundle("ui/video_asset.varn3d", {{"intro.avi.bytes", BundleAssetType::Text, clip}}, &error);
  auto bundle = AssetBundle::LoadFromMemoryImmediate(std::move(bytes), &error);
  ASSERT_NE(bundle, nullptr) << error;
  for (const std::string name : {"intro.avi.bytes", "video_asset/intro.avi.bytes"}) {
    SCOPED_TRACE(name);
    VideoPlayer* p = player("");
    p->source = VideoSource::VideoClip;
    p->clip = name;
    p->Play();
    step(3);
    EXPECT_EQ(p->frame(), 1);
    ASSERT_NE(p->texture(), nullptr);
    EXPECT_EQ(p->texture()->name, name);
    EXPECT_EQ(shownColor(*p->texture()), 1);
  }
  VideoPlayer* missing = player("");
  missing->source = VideoSource::VideoClip;
  missing->clip = "outro.avi.bytes";
  missing->Play();
  step();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no clip \"outro.avi.bytes\""), std::string::npos) << errors[0];
}

}  // namespace
