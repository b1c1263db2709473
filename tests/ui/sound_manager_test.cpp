// The sound manager against real bundles built in the test: clip naming and
// loading in both resource-manager modes, the background track's fades and
// bundle release, the "Music"/"Sound" switches, effect and skill sounds.
#include <string>
#include <vector>

#include "assets/AssetsFixture.h"
#include "engine/Audio.h"
#include "engine/Camera.h"
#include "engine/Prefs.h"
#include "engine/TagsAndLayers.h"
#include "engine/Transform.h"
#include "core/Facade.h"
#include "core/NotiConst.h"
#include "ui/SoundManager.h"
#include "ui/Widgets.h"
#include "engine/Canvas.h"
#include "engine/Input.h"
#include "engine/Screen.h"

using namespace assetstest;
using engine::AudioSource;

namespace {

// Bundles are stored with this key and SetUp hands the same one to LoadUnit, so the two uses have
// to stay equal for the clips to load.
constexpr int kKey = 0x3C;

// A WAV file of `seconds` (1 kHz, 8-bit mono: 1000 bytes a second).

TestAsset clip(const std::string& path, float seconds) { return {path, engine::BundleAssetType::Audio, assetstest::wavBytes(uint32_t(seconds * 1000))}; }

// effectPath("ui", "click") gives "Assets/AssetLibary/Music/music_ui/click.mp3". The spelling of
// the folder is part of the name the manager asks for, so it has to stay as it is.
std::string effectPath(const std::string& group, const std::string& name) {
  return "Assets/AssetLibary/Music/music_" + group + "/" + name + ".mp3";
}

// Time in these tests is counted in frames of 0.1 seconds, so a fade of two seconds takes 20
// steps. Tests call preload for the bundles whose clips they want at once; background tracks can
// also fetch their own.
class SoundTest : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    // The settings file lies in the test's own directory, so the "Music" and "Sound" switches set
    // here do not reach the settings of other runs.
    ASSERT_TRUE(engine::PlayerPrefs::open(root + "/prefs.sqlite"));
    const std::vector<std::pair<std::string, std::vector<std::string>>> graph = {
        {"music/music_skill.varn3d", {}}, {"music/music_ui.varn3d", {}},     {"music/music_main.varn3d", {}},
        {"music/music_battle.varn3d", {}}, {"music/music_silent.varn3d", {}}, {"music/music_common.varn3d", {}}};
    // The manifest and the bundles have to be in place before initialize(), which brings up the
    // resource manager that reads them.
    storeManifest(graph);
    storeBundle("music/music_skill.varn3d", {clip(effectPath("skill", "fire"), 1.0f), clip(effectPath("skill", "ice"), 1.0f)},
                kKey);
    storeBundle("music/music_ui.varn3d", {clip(effectPath("ui", "click"), 0.3f), clip(effectPath("ui", "chime"), 0.6f)},
                kKey);
    storeBundle("music/music_main.varn3d", {clip(effectPath("main", "main"), 60)}, kKey);
    storeBundle("music/music_battle.varn3d", {clip(effectPath("battle", "battle"), 60)}, kKey);
    // This bundle exists and loads but holds no audio, which sets it apart from a track that has
    // no bundle at all.
    storeBundle("music/music_silent.varn3d", {text("readme.txt", "no clip here")}, kKey);
    storeBundle("music/music_common.varn3d", {clip(effectPath("common", "u_000_001-1"), 0.2f)}, kKey);
    LoadUnit::key = kKey;
    ASSERT_TRUE(initialize());
    // The resource manager is registered before the sound manager is created, so it can be found
    // as soon as the latter starts.
    AppFacade::Instance().AddManager(ManagerName::Resource, resources);
    sound = host->AddComponent<SoundManager>();
    AppFacade::Instance().AddManager(ManagerName::Sound, sound);
    step();  // the manager starts
    // Plays and log lines from the start are dropped, so the tests can compare exact counts.
    AudioSource::clearPlays();
    capture->clear();
  }
  void TearDown() override {
    // The settings are closed before the base fixture goes down, in the reverse order of SetUp.
    engine::PlayerPrefs::close();
    AssetsTest::TearDown();
  }

  // Loads a bundle the way scripts do before they play from it.
  void preload(const std::string& abName) {
    Answer answer;
    // The asset name is left empty because only the bundle is wanted. The answer arrives on a
    // later frame, so the helper steps until the callback has been called.
    resources->LoadPrefab(abName, "", record(answer));
    ASSERT_TRUE(stepUntil([&] { return answer.called; })) << abName;
    ASSERT_FALSE(answer.failed) << abName;
  }

  AudioSource* back() const { return sound->back_audio.get(); }
  AudioSource* effects() const { return sound->sound_audio.get(); }
  std::string backClip() const {
    // A missing source and a missing clip both read as an empty name, so tests can compare names
    // without checking pointers first.
    engine::AudioClip* c = back() ? back()->clip.get() : nullptr;
    return c ? c->name : "";
  }
  std::string effectClip() const {
    engine::AudioClip* c = effects() ? effects()->clip.get() : nullptr;
    return c ? c->name : "";
  }
  // Plays a track and lets it fade in fully.
  void playFullyIn(const std::string& track) {
    sound->PlayBackSound(track);
    // The clip is set some frames after the call, once its bundle has arrived, and the fade starts
    // from there. An ASSERT that fails in this helper leaves the helper only, not the test that
    // called it.
    ASSERT_TRUE(stepUntil([&] { return backClip() == track; }));
    step(20);
    ASSERT_FLOAT_EQ(back()->volume, 1);
    ASSERT_EQ(sound->PlayTweener, nullptr);
  }
  // Frames until the background source holds `track` (bounded).
  int framesUntilClip(const std::string& track, int maxFrames = 100) {
    // The clip is checked before the step, so 0 means that it was already there. The result is -1
    // when it does not come in time, which matches none of the expected counts.
    for (int n = 0; n <= maxFrames; ++n) {
      if (backClip() == track) return n;
      step();
    }
    return -1;
  }
  bool warned(const std::string& text) const { return capture->containsExact(text, engine::LogLevel::Warning); }

  SoundManager* sound = nullptr;
};

TEST_F(SoundTest, StartAddsTwoQuiet2DSources) {
  ASSERT_NE(back(), nullptr);
  ASSERT_NE(effects(), nullptr);
  EXPECT_NE(back(), effects());
  for (AudioSource* s : {back(), effects()}) {
    // Both sources sit on the manager's own object, so they have to be told apart by the manager's
    // fields and not by a component lookup.
    EXPECT_EQ(&s->gameObject(), host);
    EXPECT_FALSE(s->isPlaying());
    EXPECT_FALSE(s->playOnAwake);
    EXPECT_EQ(s->spatialBlend, 0);
  }
}

TEST_F(SoundTest, NamesFollowTheBundleAndAssetTable) {
  struct Case {
    std::string audioName, abName, path;
  };
  // The group name with its slash is removed wherever it occurs, so "skill/a/skill/b" becomes
  // "a/b". The prefix of another group stays in the path as a folder.
  const std::vector<Case> cases = {
      {"fire", "skill", "Assets/AssetLibary/Music/music_skill/fire.mp3"},
      {"skill/fire", "skill", "Assets/AssetLibary/Music/music_skill/fire.mp3"},
      {"skill/a/skill/b", "skill", "Assets/AssetLibary/Music/music_skill/a/b.mp3"},
      {"ui/fire", "skill", "Assets/AssetLibary/Music/music_skill/ui/fire.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(SoundManager::EffectAssetPath(c.audioName, c.abName), c.path) << c.audioName;
  EXPECT_EQ(SoundManager::EffectBundleName("skill"), "music/music_skill.varn3d");
  EXPECT_EQ(SoundManager::BackgroundBundleName("main"), "music/music_main.varn3d");
  EXPECT_EQ(SoundManager::BackgroundAssetPath("main"), "Assets/AssetLibary/Music/music_main/main.mp3");
}

// ---- LoadAudioClip in both resource-manager modes ----

class LoadInMode : public SoundTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // The mode is switched after the fixture has initialised the manager, so both modes start from
    // the same manifest and bundles.
    resources->newLoad = GetParam();
  }
};

TEST_P(LoadInMode, FindsClipsOnlyInBundlesAlreadyPresent) {
  // Nothing is fetched here: the bundle is not loaded yet.
  EXPECT_EQ(sound->LoadAudioClip("fire", "skill"), nullptr);
  EXPECT_TRUE(warned("audio not found:" + effectPath("skill", "fire")));
  // LoadAudioClip answers at once with what is in memory. A missing bundle leads to a warning and
  // not to a download.
  EXPECT_EQ(requestsFor("music_skill"), 0u);

  preload("music_skill");
  capture->clear();
  engine::AudioClip* fire = sound->LoadAudioClip("skill/fire", "skill");
  ASSERT_NE(fire, nullptr);
  EXPECT_EQ(fire->name, "fire");
  EXPECT_FLOAT_EQ(fire->length, 1.0f);
  EXPECT_EQ(sound->Get("skill/fire"), fire);  // cached under the name asked for
  // The cache key is the name as it was asked for, without removing the prefix, so the same clip
  // can be stored under two names.
  EXPECT_EQ(sound->Get("fire"), nullptr);

  EXPECT_EQ(sound->LoadAudioClip("thunder", "skill"), nullptr);
  EXPECT_TRUE(warned("audio not found:" + effectPath("skill", "thunder")));
  // An empty name is treated as a mistake of the caller and logged as an error, while an unknown
  // clip is only a warning.
  EXPECT_EQ(sound->LoadAudioClip("", "skill"), nullptr);
  EXPECT_TRUE(capture->containsExact("audio name is null.abName=skill", engine::LogLevel::Error));
}

TEST_P(LoadInMode, TheFirstClipCachedUnderANameStays) {
  preload("music_skill");
  engine::AudioClip* fire = sound->LoadAudioClip("fire", "skill");
  ASSERT_NE(fire, nullptr);
  auto other = engine::AudioClip::Create("other", 1);
  // Adding under a name that is taken is ignored, so a clip that is already in use is not swapped.
  sound->Add("fire", other.get());
  EXPECT_EQ(sound->Get("fire"), fire);
}

INSTANTIATE_TEST_SUITE_P(Modes, LoadInMode, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "LoadUnits" : "DirectBundles"; });

// ---- background track ----

TEST_F(SoundTest, TheFirstTrackFadesInOverTwoSeconds) {
  sound->PlayBackSound("main");
  ASSERT_TRUE(stepUntil([&] { return backClip() == "main"; }));
  EXPECT_EQ(sound->curBgAudioName, "main");
  EXPECT_TRUE(back()->isPlaying());
  EXPECT_TRUE(back()->loop);
  // The track starts silent on the frame its clip is set, so the frame counts below begin here.
  EXPECT_EQ(back()->volume, 0);
  step(10);
  // Ten of the 20 frames have passed, which is half of an even fade.
  EXPECT_NEAR(back()->volume, 0.5, 1e-4);
  step(9);
  // Frame 19 is still below full volume and frame 20 reaches it, which pins the length of the fade
  // to the frame.
  EXPECT_LT(back()->volume, 1);
  step(1);
  EXPECT_FLOAT_EQ(back()->volume, 1);
  // The field is cleared when the fade ends, so a null tweener means that no fade-in is running.
  EXPECT_EQ(sound->PlayTweener, nullptr);
}

class CrossFade : public SoundTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CrossFade, ANewTrackAtFullVolumeFadesOutTwoSecondsThenInTwo) {
  resources->newLoad = GetParam();
  playFullyIn("main");
  preload("music_battle");  // so the fade starts right at the call
  capture->clear();

  sound->PlayBackSound("battle");
  // The bundle is already loaded, so the fade-out has to begin within a few frames. The counts
  // below start at this point.
  ASSERT_TRUE(stepUntil([&] { return sound->StopTweener != nullptr; }, 5));
  step(10);
  // The old clip stays on the source through the whole fade-out; the new one is set only once the
  // volume has reached zero.
  EXPECT_EQ(backClip(), "main");
  EXPECT_NEAR(back()->volume, 0.5, 1e-4);
  // Ten more frames after the first ten make 20, or two seconds, before the clips change places.
  EXPECT_EQ(framesUntilClip("battle"), 10);
  EXPECT_EQ(sound->StopTweener, nullptr);
  EXPECT_EQ(back()->volume, 0);
  EXPECT_EQ(back()->time, 0);
  step(20);
  EXPECT_FLOAT_EQ(back()->volume, 1);
  EXPECT_EQ(sound->curBgAudioName, "battle");

  // The old track left the cache and gave its bundle back.
  EXPECT_EQ(sound->Get("main"), nullptr);
  if (GetParam()) {
    // The task is still listed with no users left and waits in the unload queue, so the bundle is
    // released later and not during the change of tracks. at() throws if the entry is already
    // gone.
    auto task = LoadManager::loadTaskDict.at("music/music_main.varn3d");
    EXPECT_EQ(task->useCount, 0);
    EXPECT_EQ(LoadManager::WaitForUnLoads.size(), 1u);
  } else {
    // In this mode the bundle also stays listed for now. It is queued for unloading with a
    // survival time of 15.
    AssetBundleInfo* info = resources->m_LoadedAssetBundles.find("music/music_main.varn3d");
    ASSERT_NE(info, nullptr);
    EXPECT_FLOAT_EQ(info->surivalTime, 15);
    EXPECT_EQ(resources->WaitForUnLoads.size(), 1u);
    EXPECT_EQ(resources->WaitForUnLoads[0]->m_abName, "music/music_main.varn3d");
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CrossFade, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "LoadUnits" : "DirectBundles"; });

TEST_F(SoundTest, DuringAFadeInTheFadeOutTakesOneSecond) {
  preload("music_battle");
  sound->PlayBackSound("main");
  ASSERT_TRUE(stepUntil([&] { return backClip() == "main"; }));
  step(10);
  ASSERT_NEAR(back()->volume, 0.5, 1e-4);

  sound->PlayBackSound("battle");
  // The running fade-in has to end at the call, or both fades would write to the same volume.
  EXPECT_EQ(sound->PlayTweener, nullptr);  // the fade-in was killed
  step(5);
  // Five of ten frames take the volume halfway from 0.5 to 0. The fade starts at the current
  // volume, so there is no jump to full first.
  EXPECT_NEAR(back()->volume, 0.25, 1e-4);  // from 0.5 down, over 1 s
  EXPECT_EQ(framesUntilClip("battle"), 5);
}

TEST_F(SoundTest, ReplayingTheSameTrackKeepsItsBundle) {
  playFullyIn("main");
  sound->PlayBackSound("main");
  // These 20 frames are just the fade-out. The clip then starts over at zero volume, although its
  // name never changed.
  step(20);
  EXPECT_EQ(backClip(), "main");
  EXPECT_EQ(back()->volume, 0);  // restarted
  EXPECT_NE(sound->Get("main"), nullptr);
  // Releasing the old track here would take the bundle away from the new one, which is the same.
  // The count must stay at one, with nothing queued for unloading.
  EXPECT_EQ(LoadManager::loadTaskDict.at("music/music_main.varn3d")->useCount, 1);
  EXPECT_TRUE(LoadManager::WaitForUnLoads.empty());
}

TEST_F(SoundTest, ANegativeMusicSettingIgnoresTheCallAndTheTrackPlaysOn) {
  playFullyIn("main");
  ASSERT_TRUE(engine::PlayerPrefs::SetInt("Music", -1));
  EXPECT_FALSE(sound->CanPlayBackSound());
  // The two switches are separate: turning music off leaves the effects on.
  EXPECT_TRUE(sound->CanPlayEffectSound());
  sound->PlayBackSound("battle");
  // Thirty frames are longer than a full fade-out, so a change of track that had been started by
  // mistake would show by now.
  step(30);
  EXPECT_EQ(backClip(), "main");
  EXPECT_TRUE(back()->isPlaying());
  EXPECT_FLOAT_EQ(back()->volume, 1);
  // No load task exists for the other track, so the call ended before it asked for the bundle.
  EXPECT_EQ(LoadManager::loadTaskDict.count("music/music_battle.varn3d"), 0u);

  ASSERT_TRUE(engine::PlayerPrefs::SetInt("Music", 0));  // 0 and up allow music
  EXPECT_TRUE(sound->CanPlayBackSound());
}

TEST_F(SoundTest, StopBackSoundFadesToSilenceAndKeepsPlaying) {
  struct Case {
    int fadeInFrames;  // 20: full volume
    int fadeOutFrames;
  };
  // From full volume the fade takes ten frames, half the time of a change between tracks. From
  // half volume it takes five, so the time shrinks with the volume that is left.
  for (const Case& c : {Case{20, 10}, Case{10, 5}}) {
    sound->PlayBackSound("main");
    ASSERT_TRUE(stepUntil([&] { return backClip() == "main"; }));
    step(c.fadeInFrames);
    sound->StopBackSound();
    EXPECT_EQ(sound->PlayTweener, nullptr);
    step(c.fadeOutFrames - 1);
    // One frame before the end there is still some sound, which fixes the length from below; the
    // next frame fixes it from above.
    EXPECT_GT(back()->volume, 0) << c.fadeInFrames;
    step(1);
    EXPECT_EQ(back()->volume, 0) << c.fadeInFrames;
    EXPECT_TRUE(back()->isPlaying());
    EXPECT_EQ(sound->StopTweener, nullptr);
    // The silent source is still playing, so it is stopped by hand. The next row then starts
    // without a track to fade out, and the last call finds nothing to stop.
    back()->Stop();
  }
  sound->StopBackSound();  // not playing: nothing to fade
  EXPECT_EQ(sound->StopTweener, nullptr);
}

TEST_F(SoundTest, MissingTracksWarnAndStaySilent) {
  struct Case {
    std::string track;
  };
  // "silent" has a bundle without a clip, and "nosuch" is not in the manifest. Both must end in
  // the same two warnings, and neither may be remembered as the current track.
  for (const Case& c : {Case{"silent"}, Case{"nosuch"}}) {
    capture->clear();
    sound->PlayBackSound(c.track);
    ASSERT_TRUE(stepUntil([&] { return warned("clip not found. " + c.track); }, 100)) << c.track;
    EXPECT_TRUE(warned("audio not found:Assets/AssetLibary/Music/music_" + c.track + "/" + c.track + ".mp3"));
    EXPECT_FALSE(back()->isPlaying());
    EXPECT_EQ(sound->curBgAudioName, "");
  }
}

// ---- effects ----

TEST_F(SoundTest, EffectsPlayOnTheEffectSourceOrAsOverlappingOneShots) {
  // The tag has to be declared before an object can carry it.
  engine::Tags::declare("GuiCamera");
  engine::GameObject* gui = engine::GameObject::Create("GuiCamera");
  gui->setTag("GuiCamera");
  gui->AddComponent<engine::Camera>();
  // The position has three different values, so a one-shot placed at the origin or with its axes
  // swapped does not pass the height check below.
  gui->transform().setPosition({5, 6, 7});
  preload("music_ui");

  // The last argument picks the way of playing: 1 uses the manager's effect source, while 0 and 2
  // each create a short-lived object of their own.
  sound->PlayEffectSound("click", "ui", 1);
  EXPECT_EQ(effectClip(), "click");
  EXPECT_TRUE(effects()->isPlaying());
  EXPECT_FALSE(effects()->loop);
  EXPECT_EQ(effects()->volume, 1);

  sound->PlayEffectSound("chime", "ui", 0);
  sound->PlayEffectSound("ui/chime", "ui", 2);
  std::vector<engine::Handle<AudioSource>> shots;
  // One-shots are not handed back by the manager, so they are found by tag and object name. They
  // are kept as handles because they destroy themselves.
  for (auto* g : engine::GameObject::FindGameObjectsWithTag("Untagged"))
    if (g->name() == "One shot audio") shots.emplace_back(g->GetComponent<AudioSource>());
  ASSERT_EQ(shots.size(), 2u);
  for (auto& s : shots) {
    EXPECT_TRUE(s->isPlaying());
    EXPECT_FLOAT_EQ(s->transform().position().y, 6);
  }
  EXPECT_EQ(effectClip(), "click");  // one-shots leave the effect source alone
  // One play on the effect source and two one-shots make three, so no request was lost or played
  // twice.
  EXPECT_EQ(AudioSource::recentPlays().size(), 3u);
  step(6);  // the 0.6 s chimes are over and cleaned up
  for (auto& s : shots) EXPECT_FALSE(s);
}

TEST_F(SoundTest, EffectsAreSilentWhenSwitchedOffOrMissing) {
  preload("music_ui");
  ASSERT_TRUE(engine::PlayerPrefs::SetInt("Sound", -1));
  sound->PlayEffectSound("click", "ui", 1);
  sound->PlaySkillEffectSound("fire");
  EXPECT_TRUE(AudioSource::recentPlays().empty());
  // An empty cache shows that a switched-off sound is not even loaded.
  EXPECT_TRUE(sound->sounds.empty());

  // Any value from zero up allows sound, so 3 works as well as 1.
  ASSERT_TRUE(engine::PlayerPrefs::SetInt("Sound", 3));
  sound->PlayEffectSound("nope", "ui", 1);
  EXPECT_TRUE(warned("audio not found:" + effectPath("ui", "nope")));
  EXPECT_FALSE(effects()->isPlaying());
  sound->PlayEffectSound("click", "ui", 1);
  EXPECT_TRUE(effects()->isPlaying());
}

TEST_F(SoundTest, ASkillSoundDoesNotRestartButAnotherInterrupts) {
  preload("music_skill");
  sound->PlaySkillEffectSound("fire");
  ASSERT_EQ(effectClip(), "fire");
  step(3);
  const float time = effects()->time;
  // The time has to be above zero first; otherwise a restart could not be told from an ignored
  // call.
  ASSERT_GT(time, 0);

  sound->PlaySkillEffectSound("fire");  // still playing: ignored
  EXPECT_FLOAT_EQ(effects()->time, time);
  // The play count backs up the time check: the second call did not start the clip again.
  EXPECT_EQ(AudioSource::recentPlays().size(), 1u);

  sound->PlaySkillEffectSound("ice");
  EXPECT_EQ(effectClip(), "ice");
  // Another skill takes over the same source at once and starts from its beginning, with no fade.
  EXPECT_EQ(effects()->time, 0);
  EXPECT_EQ(AudioSource::recentPlays().size(), 2u);

  // The clip lasts one second, which is ten frames. Only a clip that is still playing is protected
  // from a repeat, so the same name works again afterwards.
  step(10);  // ice has ended: it may start again
  ASSERT_FALSE(effects()->isPlaying());
  sound->PlaySkillEffectSound("ice");
  EXPECT_TRUE(effects()->isPlaying());
  EXPECT_EQ(AudioSource::recentPlays().size(), 3u);
}

// The toggle with a click sound: a tap flips it and plays the button sound once.
TEST_F(SoundTest, MyToggleFlipsAndPlaysTheButtonSoundOnATap) {
  // The toggle's sound is looked up only among bundles that are present, so without this the tap
  // would be silent.
  preload("music_common");
  // With this size the middle of the screen is {667, 375}, where the toggle lies by default and
  // where the tap goes.
  engine::Screen::setSize(1334, 750);
  engine::GameObject* canvas = engine::GameObject::Create("Canvas", engine::TransformKind::Rect);
  canvas->AddComponent<engine::Canvas>()->UpdateLayout();
  engine::GameObject* g = engine::GameObject::Create("Toggle", engine::TransformKind::Rect);
  g->transform().SetParent(&canvas->transform(), false);
  g->AddComponent<engine::Image>();
  auto* toggle = g->AddComponent<MyToggle>();
  // Cleared just before the tap, so a sound played while the toggle was being set up would not be
  // counted.
  AudioSource::clearPlays();
  engine::Input::tap({667, 375});
  step(3);
  // A new toggle starts switched on, so one tap turns it off. A second flip from the same tap
  // would bring it back and fail here.
  EXPECT_FALSE(toggle->isOn());
  ASSERT_EQ(AudioSource::recentPlays().size(), 1u);
  EXPECT_EQ(AudioSource::recentPlays().front().clip, "u_000_001-1");
}

}  // namespace
