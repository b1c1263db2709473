// The sound classes from scripts: the manager's script-facing members, the
// two sources as fields, AudioSource and AudioClip as scripts see them, and
// a clip handed out by a bundle load played on a source.
#include <memory>
#include <string>

#include "assets_lua_fixture.h"
#include "engine/Audio.h"
#include "engine/Prefs.h"
#include "core/Facade.h"
#include "core/NotiConst.h"
#include "startup/ScriptBindings.h"
#include "lua/bind/State.h"
#include "ui/SoundManager.h"

namespace {


// Plays sounds from Lua out of a small bundle built on disk and checks the result both in the
// scripts and in C++. SetUp stores one clip, starts the resource manager and puts a SoundManager
// on the host object; each test then loads the bundle, waits for it frame by frame and drives the
// sources. Scripts reach the managers through LuaHelper, so both are registered with the facade
// before Lua starts. The on/off settings travel through a preferences database that the fixture
// opens and closes.
class SoundBindingsTest : public assetstest::AssetsLuaTest {
 protected:
  void SetUp() override {
    AssetsLuaTest::SetUp();
    ASSERT_TRUE(engine::PlayerPrefs::open(root + "/prefs.sqlite"));
    // The manifest and the bundle have to be in place before initialize() below, and the two names
    // must match, since scripts ask for this bundle as 'music_ui'.
    storeManifest({{"music/music_ui.varn3d", {}}});
    // wavBytes(500) makes half a second of sound: the first test reads clip.length as 0.5.
    storeBundle("music/music_ui.varn3d",
                {{"Assets/AssetLibary/Music/music_ui/click.mp3", engine::BundleAssetType::Audio, assetstest::wavBytes(500)}});
    ASSERT_TRUE(initialize());
    AppFacade::Instance().AddManager(ManagerName::Resource, resources);
    sound = host->AddComponent<SoundManager>();
    AppFacade::Instance().AddManager(ManagerName::Sound, sound);
    step();
    startLua();
  }
  void TearDown() override {
    // The database file lies under the base fixture's root, so it is closed before the base tears
    // down.
    engine::PlayerPrefs::close();
    AssetsLuaTest::TearDown();
  }

  SoundManager* sound = nullptr;
};

TEST_F(SoundBindingsTest, ScriptsPlayEffectsAndReadTheSources) {
  // sm is a global on purpose: the next chunk uses it again, while the local clip ends with this
  // one.
  run(R"(
    sm = LuaHelper.GetSoundManager()
    assert(sm:CanPlayBackSound() and sm:CanPlayEffectSound())
    local clip = sm:LoadAudioClip('click', 'ui')
    assert(clip == nil)  -- the bundle is not loaded yet
    LuaHelper.GetResManager():LoadPrefab('music_ui', '', function() loaded = true end)
  )");
  ASSERT_TRUE(stepUntil([&] { return truthy("loaded == true"); }));
  // The clip is now found under 'ui/click' but carries the bare name 'click'. Volume is clamped,
  // so writing 3 reads back as 1.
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
  // The list of plays is shared by all sources, so it is emptied first to make the indexes below
  // count from this test's own plays.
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
  // One entry for fx:Play() and one for each PlayClipAtPoint, in call order; the assert also
  // guards the indexing that follows.
  ASSERT_EQ(plays.size(), 3u);
  EXPECT_TRUE(plays[0].loop);
  EXPECT_EQ(plays[1].source, "One shot audio");
  EXPECT_FLOAT_EQ(plays[1].position.z, 3);
  EXPECT_FLOAT_EQ(plays[2].volume, 0.5f);
}

TEST_F(SoundBindingsTest, ScriptsSwitchMusicAndEffectsOffThroughPlayerPrefs) {
  run(R"(
    sm = LuaHelper.GetSoundManager()
    LuaHelper.GetResManager():LoadPrefab('music_ui', '', function() loaded = true end)
  )");
  ASSERT_TRUE(stepUntil([&] { return truthy("loaded == true"); }));
  // The settings the sound manager reads, written as the game's options screen does.
  run(R"(
    PlayerPrefs.SetInt('Sound', -1)
    PlayerPrefs.SetInt('Music', -1)
    assert(not sm:CanPlayEffectSound() and not sm:CanPlayBackSound())
    sm:PlayEffectSound('ui/click', 'ui', 1)
    assert(not sm.sound_audio.isPlaying)
    PlayerPrefs.SetInt('Sound', 0)
    assert(sm:CanPlayEffectSound() and not sm:CanPlayBackSound())
    sm:PlayEffectSound('ui/click', 'ui', 1)
    assert(sm.sound_audio.isPlaying and sm.sound_audio.clip.name == 'click')
    PlayerPrefs.DeleteKey('Music')
    assert(sm:CanPlayBackSound())
  )");
  // The default of 5 differs from the stored 0, so a lost key would show.
  EXPECT_EQ(engine::PlayerPrefs::GetInt("Sound", 5), 0);
}

}  // namespace
