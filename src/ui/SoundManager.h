// The sound manager: one looping background track with cross-fades, effect
// sounds on a dedicated source or as overlapping one-shots, and skill sounds
// that do not restart while the same one still plays. Clips come from the
// audio bundles "music/music_<group>" and are cached by name; the integer
// preferences "Music" and "Sound" switch music and effects off when negative.
// Volume fades are linear and stepped by the manager every frame on game time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/Audio.h"
#include "core/Manager.h"

// A linear fade of one source's volume from its volume when made; stepping
// starts in the frame after it was made and ends once `duration` seconds of
// game time have passed. The holder runs `onComplete` when Step says done.
class VolumeFade {
 public:
  VolumeFade(engine::AudioSource* target, float to, float duration, std::function<void()> onComplete = {});
  // Advances by `delta` seconds and sets the volume; true once complete (or
  // when the source is gone).
  bool Step(float delta);

  engine::Handle<engine::AudioSource> target;
  float from = 0;
  float to = 0;
  float duration = 0;
  double elapsed = 0;
  std::function<void()> onComplete;

 private:
  int64_t madeInFrame_ = 0;
};

class SoundManager : public Manager {
 public:
  // The preferences that switch music and effects off when negative.
  static constexpr const char* kMusicKey = "Music";
  static constexpr const char* kSoundKey = "Sound";

  engine::Handle<engine::AudioSource> back_audio;   // background track
  engine::Handle<engine::AudioSource> sound_audio;  // effect sounds
  std::string curBgAudioName;
  std::map<std::string, engine::Handle<engine::AudioClip>> sounds;
  std::shared_ptr<VolumeFade> StopTweener;  // the running fade-out of the background
  std::shared_ptr<VolumeFade> PlayTweener;  // the running fade-in
  float stopTime = 0;                       // kept for scripts; unused

  // Bundle and asset names of effect sounds (group `abName`) and background tracks.
  static std::string EffectBundleName(const std::string& abName);
  static std::string EffectAssetPath(const std::string& audioName, const std::string& abName);
  static std::string BackgroundBundleName(const std::string& name);
  static std::string BackgroundAssetPath(const std::string& name);

  // Cache: the first clip stored under a key stays.
  void Add(const std::string& key, engine::AudioClip* clip);
  engine::AudioClip* Get(const std::string& key) const;

  // Loads the clip from its already present bundle and caches it under
  // `audioName`; null (logged) when the name is empty or the clip is missing.
  engine::AudioClip* LoadAudioClip(const std::string& audioName, const std::string& abName);
  bool CanPlayBackSound() const;
  bool CanPlayEffectSound() const;
  // Loads the bundle "music_" + name, caches the track's clip, then calls `done` (also when missing).
  void LoadBackgroundClip(const std::string& name, std::function<void()> done);
  void PlayBackSound(const std::string& audioName);
  void StopBackSound();
  // `type` 1 plays on the effect source; anything else as an overlapping one-shot.
  void PlayEffectSound(const std::string& audioName, const std::string& abName, int type);
  void PlaySkillEffectSound(const std::string& audioName);

  std::string typeName() const override { return "SoundManager"; }

 protected:
  void Start() override;
  void Update() override;

 private:
  void ensureSources();
  engine::AudioClip* loadClip(const std::string& bundleName, const std::string& assetPath,
                              const std::string& cacheKey);
  void killFades();
  void fadeBackTo(float to, float duration, std::function<void()> onComplete);
  void afterBackClipReady(const std::string& name);
  void startBackClip(const std::string& name);
  void playOnEffectSource(engine::AudioClip* clip);
};
