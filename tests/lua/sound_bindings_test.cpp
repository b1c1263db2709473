// The sound classes from scripts: the manager's script-facing members, the
// two sources as fields, AudioSource and AudioClip as scripts see them, and
// a clip handed out by a bundle load played on a source.
#include <memory>
#include <string>

#include "assets/AssetsFixture.h"
#include "engine/Audio.h"
#include "engine/Prefs.h"
#include "framework/Facade.h"
#include "framework/NotiConst.h"
#include "lua/bind/Registry.h"
#include "lua/bind/State.h"
#include "ui/SoundManager.h"

namespace {

// 1 kHz 8-bit mono WAV of `bytes` samples.
std::vector<uint8_t> wavOf(uint32_t bytes) {
  std::vector<uint8_t> b;
  auto put = [&](std::string_view s) { b.insert(b.end(), s.begin(), s.end()); };
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  put("RIFF");
  le(36 + bytes, 4);
  put("WAVEfmt ");
  le(16, 4);
  le(1, 2);
  le(1, 2);
  le(1000, 4);
  le(1000, 4);
  le(1, 2);
  le(8, 2);
  put("data");
  le(bytes, 4);
  b.resize(b.size() + bytes, 0x80);
  return b;
}

class SoundBindingsTest : public assetstest::AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    ASSERT_TRUE(engine::PlayerPrefs::open(root + "/prefs.sqlite"));
    storeManifest({{"music/music_ui.varn3d", {}}});
    storeBundle("music/music_ui.varn3d",
                {{"Assets/AssetLibary/Music/music_ui/click.mp3", engine::BundleAssetType::Audio, wavOf(500)}});
    ASSERT_TRUE(initialize());
    AppFacade::Instance().AddManager(ManagerName::Resource, resources);
    sound = host->AddComponent<SoundManager>();
    AppFacade::Instance().AddManager(ManagerName::Sound, sound);
    step();
    lua = std::make_unique<lua::State>();
    lua->setRoutineHost(resources);
    ASSERT_TRUE(lua->Start());
    lua::RegisterAll(*lua);
  }
  void TearDown() override {
    lua.reset();
    engine::PlayerPrefs::close();
    AssetsTest::TearDown();
  }
  void run(const std::string& code) {
    const size_t before = capture->lines().size();
    if (lua->DoString(code, "=snippet")) return;
    std::string errors;
    auto lines = capture->lines();
    for (size_t i = before; i < lines.size(); ++i) errors += lines[i].text + "\n";
    ADD_FAILURE() << "snippet failed:\n" << code << "\n" << errors;
  }
  bool truthy(const std::string& expression) {
    auto r = lua->DoString("return " + expression, "=check");
    return r && !r->empty() && r->front().is<bool>() && *r->front().get<bool>();
  }

  SoundManager* sound = nullptr;
  std::unique_ptr<lua::State> lua;
};

TEST_F(SoundBindingsTest, ScriptsPlayEffectsAndReadTheSources) {
  run(R"(
    sm = LuaHelper.GetSoundManager()
    assert(sm:CanPlayBackSound() and sm:CanPlayEffectSound())
    local clip = sm:LoadAudioClip('click', 'ui')
    assert(clip == nil)  -- the bundle is not loaded yet
    LuaHelper.GetResManager():LoadPrefab('music_ui', '', function() loaded = true end)
  )");
  ASSERT_TRUE(stepUntil([&] { return truthy("loaded == true"); }));
  run(R"(
    local clip = sm:LoadAudioClip('ui/click', 'ui')
    assert(clip.name == 'click' and math.abs(clip.length - 0.5) < 1e-6, tostring(clip.length))
    sm:PlayEffectSound('ui/click', 'ui', 1)
    local fx = sm.sound_audio
    assert(fx.isPlaying and fx.clip.name == 'click' and fx.loop == false and fx.volume == 1)
    assert(sm.back_audio.isPlaying == false and sm.back_audio.spatialBlend == 0)
    fx.volume = 3
    assert(fx.volume == 1)
    fx:Stop()
    assert(not fx.isPlaying)
    sm:PlaySkillEffectSound('fire')  -- missing: silence, no error
    sm:StopBackSound()
    sm:PlayBackSound('nothing')
  )");
}

TEST_F(SoundBindingsTest, AClipFromABundleLoadPlaysOnSources) {
  engine::AudioSource::clearPlays();
  run(R"(
    LoadManager.LoadAssetForLua('music_ui', 'Assets/AssetLibary/Music/music_ui/click.mp3', 'AudioClip',
                                function(c) got = c end)
  )");
  ASSERT_TRUE(stepUntil([&] { return truthy("got ~= nil"); }));
  run(R"(
    local fx = LuaHelper.GetSoundManager().sound_audio
    fx.clip = got
    assert(fx.clip.name == 'click')
    fx.loop = true
    fx:Play()
    assert(fx.isPlaying)
    AudioSource.PlayClipAtPoint(got, {x = 1, y = 2, z = 3})
    AudioSource.PlayClipAtPoint(fx.clip, {x = 0, y = 0, z = 0}, 0.5)
  )");
  const auto& plays = engine::AudioSource::recentPlays();
  ASSERT_EQ(plays.size(), 3u);
  EXPECT_TRUE(plays[0].loop);
  EXPECT_EQ(plays[1].source, "One shot audio");
  EXPECT_FLOAT_EQ(plays[1].position.z, 3);
  EXPECT_FLOAT_EQ(plays[2].volume, 0.5f);
}

}  // namespace
