// The sound manager: clip loading and caching, the background track with its
// fades, effect and skill sounds.
#include "ui/SoundManager.h"

#include <utility>

#include "assets/LoadManager.h"
#include "assets/ResourceManager.h"
#include "engine/Camera.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "core/AppConst.h"
#include "assets/SceneUtil.h"
#include "core/HostLog.h"

namespace {

// Common start of the clip paths; the callers append the bundle's short name, the file name and
// ".mp3".
constexpr const char* kAssetRoot = "Assets/AssetLibary/Music/music_";
constexpr float kSurvivalSeconds = 15;

void removeAll(std::string& text, const std::string& part) {
  // An empty part would be found at every position and erase nothing, so the loop would never end.
  if (part.empty()) return;
  // The search resumes where the text was cut, since the remainder has moved up to that place:
  // "skill/skill/hit" without "skill/" becomes "hit".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

// ---- VolumeFade ----

VolumeFade::VolumeFade(engine::AudioSource* source, float to, float duration, std::function<void()> onComplete)
    : target(source),
      from(source ? source->volume : 0),
      to(to),
      duration(duration),
      onComplete(std::move(onComplete)),
      madeInFrame_(engine::Time::frameCount()) {}

bool VolumeFade::Step(float delta) {
  engine::AudioSource* source = target.get();
  // A source that is gone ends the fade, and Update then still runs its onComplete.
  if (!source) return true;
  // A fade takes no step in the frame it was made. Update may create one in the first slot's
  // callback and reach it in the second slot during the same pass.
  if (engine::Time::frameCount() == madeInFrame_) return false;
  elapsed += delta;
  // Frame steps are floats: a fade of 2 s in 0.1 s frames ends in the 20th.
  const bool done = duration <= 0 || elapsed >= double(duration) - 1e-5;
  // Linear from the volume at creation: a fade from 0.4 to 0 over 1 s stands at 0.2 after 0.5 s.
  // The last step uses exactly 1, so the volume lands on the goal.
  const double t = done ? 1.0 : elapsed / duration;
  source->volume = float(from + (to - from) * t);
  return done;
}

// ---- names ----

std::string SoundManager::EffectBundleName(const std::string& abName) {
  return "music/music_" + abName + AppConst::ExtName;
}

std::string SoundManager::EffectAssetPath(const std::string& audioName, const std::string& abName) {
  std::string file = audioName;
  // Scripts may pass the name with its folder: "skill/hit" in bundle "skill" gives "hit", hence
  // the path ending in "music_skill/hit.mp3".
  removeAll(file, abName + "/");
  return kAssetRoot + abName + "/" + file + ".mp3";
}

std::string SoundManager::BackgroundBundleName(const std::string& name) {
  return "music/music_" + name + AppConst::ExtName;
}

std::string SoundManager::BackgroundAssetPath(const std::string& name) {
  return kAssetRoot + name + "/" + name + ".mp3";
}

// ---- cache ----

void SoundManager::Add(const std::string& key, engine::AudioClip* clip) {
  auto it = sounds.find(key);
  // A clip that is still alive is never replaced; only a missing entry or a dead handle is filled.
  if (it == sounds.end()) sounds.emplace(key, clip);
  else if (!it->second) it->second = clip;  // the clip went away with its bundle
}

engine::AudioClip* SoundManager::Get(const std::string& key) const {
  auto it = sounds.find(key);
  return it == sounds.end() ? nullptr : it->second.get();
}

// ---- loading ----

bool SoundManager::CanPlayBackSound() const { return engine::PlayerPrefs::GetInt(kMusicKey, 0) >= 0; }
bool SoundManager::CanPlayEffectSound() const { return engine::PlayerPrefs::GetInt(kSoundKey, 0) >= 0; }

engine::AudioClip* SoundManager::loadClip(const std::string& bundleName, const std::string& assetPath,
                                          const std::string& cacheKey) {
  engine::AudioClip* clip = nullptr;
  if (::ResourceManager* resources = ResManager()) {
    // Only bundles already present: nothing is fetched here.
    assets::AudioClipAsset* asset = nullptr;
    // The two loaders keep their bundles in different places, so the lookup follows the one in
    // use. Either way a missing bundle leaves the asset null and ends in the warning below.
    if (resources->newLoad) {
      if (LoadUnit* unit = resources->GetLoadUnit(bundleName)) asset = unit->LoadAsset<assets::AudioClipAsset>(assetPath);
    } else if (AssetBundleInfo* info = resources->GetLoadedAssetBundle(bundleName); info && info->m_AssetBundle) {
      asset = info->m_AssetBundle->LoadAsset<assets::AudioClipAsset>(assetPath);
    }
    if (asset) clip = asset->clip.get();
  }
  if (!clip) {
    HostLog::LogWarning("audio not found:" + assetPath);
    return nullptr;
  }
  Add(cacheKey, clip);
  return clip;
}

engine::AudioClip* SoundManager::LoadAudioClip(const std::string& audioName, const std::string& abName) {
  if (audioName.empty()) {
    HostLog::LogError("audio name is null.abName=" + abName);
    return nullptr;
  }
  return loadClip(EffectBundleName(abName), EffectAssetPath(audioName, abName), audioName);
}

void SoundManager::LoadBackgroundClip(const std::string& name, std::function<void()> done) {
  // The answer may arrive after this manager is destroyed, so the callback holds a handle and
  // checks it rather than capturing this.
  engine::Handle<SoundManager> self(this);
  auto answered = [self, name, done = std::move(done)](const ObjectArray*) {
    if (SoundManager* manager = self.get())
      manager->loadClip(BackgroundBundleName(name), BackgroundAssetPath(name), name);
    // Runs whether or not the clip was found; the receiver has to look in the cache to learn the
    // result.
    if (done) done();
  };
  ::ResourceManager* resources = ResManager();
  if (!resources) {
    answered(nullptr);
    return;
  }
  resources->LoadAsset("music_" + name, {}, assets::AssetType::Audio, std::move(answered), nullptr);
}

// ---- lifecycle ----

void SoundManager::Start() { ensureSources(); }

// The play methods call this too, so a sound requested before Start has its sources. Sources that
// exist are kept, and one whose handle has become null is made again.
void SoundManager::ensureSources() {
  auto make = [this] {
    auto* source = gameObject().AddComponent<engine::AudioSource>();
    if (source) {
      source->playOnAwake = false;
      source->spatialBlend = 0;
    }
    return engine::Handle<engine::AudioSource>(source);
  };
  if (!back_audio) back_audio = make();
  if (!sound_audio) sound_audio = make();
}

void SoundManager::Update() {
  const float delta = engine::Time::deltaTime();
  for (auto* slot : {&StopTweener, &PlayTweener}) {
    // The local shared pointer keeps the fade alive while its own callback runs, even if that
    // callback replaces or clears the slot.
    std::shared_ptr<VolumeFade> fade = *slot;
    if (!fade || !fade->Step(delta)) continue;
    // The slot is emptied before the callback, so a fade that the callback stores there is not
    // wiped afterwards.
    if (*slot == fade) slot->reset();
    if (fade->onComplete) fade->onComplete();
  }
}

// ---- background ----

void SoundManager::killFades() {
  StopTweener.reset();
  PlayTweener.reset();
}

void SoundManager::PlayBackSound(const std::string& audioName) {
  if (!CanPlayBackSound()) return;
  ensureSources();
  // A cached clip goes on at once; otherwise the same step follows when the load has answered.
  if (Get(audioName)) {
    afterBackClipReady(audioName);
    return;
  }
  engine::Handle<SoundManager> self(this);
  LoadBackgroundClip(audioName, [self, audioName] {
    if (SoundManager* manager = self.get()) manager->afterBackClipReady(audioName);
  });
}

void SoundManager::afterBackClipReady(const std::string& name) {
  engine::AudioSource* back = back_audio.get();
  if (!back) return;
  if (!back->isPlaying()) {
    startBackClip(name);
    return;
  }
  // Dropping the pending fade also drops its callback. If B is waiting for A to fade out when C
  // becomes ready, B never starts and C takes its place.
  killFades();
  engine::Handle<SoundManager> self(this);
  // The new track starts from the completion callback, once the old one is silent: after 1 s if it
  // was below full volume, otherwise after 2 s.
  StopTweener = std::make_shared<VolumeFade>(back, 0.0f, back->volume < 1 ? 1.0f : 2.0f, [self, name] {
    if (SoundManager* manager = self.get()) manager->startBackClip(name);
  });
}

void SoundManager::startBackClip(const std::string& name) {
  // Looked up again here because the load may have failed, or the clip may have gone during the
  // fade-out. The current track is left alone in that case.
  engine::AudioClip* clip = Get(name);
  if (!clip) {
    HostLog::LogWarning("clip not found. " + name);
    return;
  }
  engine::AudioSource* back = back_audio.get();
  if (!back) return;
  // The track that played gives its bundle back; replaying the same track keeps it.
  if (!curBgAudioName.empty() && curBgAudioName != name) {
    const std::string bundle = "music_" + curBgAudioName + AppConst::ExtName;
    // The cache entry goes with the bundle, so a later request for that track loads it again.
    sounds.erase(curBgAudioName);
    if (::ResourceManager* resources = ResManager()) {
      resources->SetAbSurvivalTime(bundle, kSurvivalSeconds);
      resources->UnloadAssetBundle(bundle, false);
    }
  }
  curBgAudioName = name;
  back->clip = clip;
  back->loop = true;
  // Must precede the new VolumeFade, which takes the source's current volume as its starting
  // point. The track rises from 0 to 1 in 2 s.
  back->volume = 0;
  back->time = 0;
  back->Play();
  PlayTweener = std::make_shared<VolumeFade>(back, 1.0f, 2.0f);
}

void SoundManager::StopBackSound() {
  engine::AudioSource* back = back_audio.get();
  if (!back || !back->isPlaying()) return;
  // Also cancels a track change still waiting for its fade-out, so that track does not start after
  // the stop.
  killFades();
  // The source keeps playing, silent.
  StopTweener = std::make_shared<VolumeFade>(back, 0.0f, back->volume < 1 ? 0.5f : 1.0f);
}

// ---- effects ----

void SoundManager::playOnEffectSource(engine::AudioClip* clip) {
  engine::AudioSource* source = sound_audio.get();
  if (!source) return;
  source->clip = clip;
  source->loop = false;
  source->volume = 1;
  source->time = 0;
  source->Play();
}

void SoundManager::PlayEffectSound(const std::string& audioName, const std::string& abName, int type) {
  if (!CanPlayEffectSound()) return;
  ensureSources();
  // The cache is keyed by audioName alone; abName matters only when the clip has to be loaded.
  engine::AudioClip* clip = Get(audioName);
  if (!clip) clip = LoadAudioClip(audioName, abName);
  if (!clip) return;
  // Type 1 uses the shared source and replaces its sound. Other types play as separate one-shots,
  // which can overlap.
  if (type == 1) {
    playOnEffectSource(clip);
    return;
  }
  // Without a GUI camera (logged by the lookup) the one-shot plays at the origin.
  engine::Vector3 position;
  if (engine::Camera* camera = SceneUtil::GetGuiCamera()) position = camera->transform().position();
  engine::AudioSource::PlayClipAtPoint(clip, position);
}

void SoundManager::PlaySkillEffectSound(const std::string& audioName) {
  if (!CanPlayEffectSound()) return;
  ensureSources();
  engine::AudioSource* source = sound_audio.get();
  if (!source) return;
  if (source->isPlaying()) {
    engine::AudioClip* playing = source->clip.get();
    // The same skill sound is left to finish instead of restarting on each call; a different one
    // replaces it.
    if (playing && playing->name == audioName) return;
  }
  engine::AudioClip* clip = Get(audioName);
  if (!clip) clip = LoadAudioClip(audioName, "skill");
  if (!clip) return;
  playOnEffectSource(clip);
}
