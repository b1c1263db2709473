// SoundManager, AudioSource and AudioClip as scripts see them.
#include <optional>

#include "assets/BundleObjects.h"
#include "engine/Audio.h"
#include "lua/bind/Class.h"
#include "ui/SoundManager.h"

namespace lua {

namespace {
// Binds the audio types for scripts in one registration call that makes three classes: AudioClip,
// AudioSource and SoundManager. A script may hold a clip either as a plain AudioClip or as the
// AudioClipAsset wrapper, so the `clip` setter and PlayClipAtPoint both send their argument
// through clipOf. It unwraps an asset first and otherwise tries a plain cast; null or an object of
// another type ends as a null clip.
engine::AudioClip* clipOf(engine::Object* object) {
  if (auto* asset = dynamic_cast<assets::AudioClipAsset*>(object)) return asset->clip.get();
  return dynamic_cast<engine::AudioClip*>(object);
}
}  // namespace

void RegisterSound(State& state) {
  using engine::AudioClip;
  using engine::AudioSource;

  Class<AudioClip>(state, "AudioClip")
      .base<engine::Object>()
      .field("name", &AudioClip::name)
      .readonly("length", &AudioClip::length)
      .readonly("channels", &AudioClip::channels)
      .readonly("frequency", &AudioClip::frequency);

  // Volume writes are clamped to 0..1 before they are stored: 1.4 becomes 1 and -0.2 becomes 0.
  // Reading `clip` gives back the plain AudioClip even after an asset was assigned, because the
  // setter keeps only the unwrapped clip.
  Class<AudioSource>(state, "AudioSource")
      .base<engine::Component>()
      // A clip, or the audio asset a bundle load handed out.
      .property("clip", [](AudioSource& s) { return s.clip.get(); },
                [](AudioSource& s, engine::Object* clip) { s.clip = clipOf(clip); })
      .field("loop", &AudioSource::loop)
      .property("volume", [](AudioSource& s) { return s.volume; },
                [](AudioSource& s, float v) { s.volume = v < 0 ? 0 : v > 1 ? 1 : v; })
      .field("time", &AudioSource::time)
      .field("spatialBlend", &AudioSource::spatialBlend)
      .field("playOnAwake", &AudioSource::playOnAwake)
      .property("isPlaying", &AudioSource::isPlaying)
      .method("Play", &AudioSource::Play)
      .method("Stop", &AudioSource::Stop)
      .method("PlayClipAtPoint",
              [](engine::Object* clip, engine::Vector3 position, std::optional<float> volume) {
                // A script may leave the volume out, which plays the clip at 1.0.
                AudioSource::PlayClipAtPoint(clipOf(clip), position, volume.value_or(1.0f));
              });

  Class<SoundManager>(state, "SoundManager")
      .base<engine::Component>()
      .field("back_audio", &SoundManager::back_audio)
      .field("sound_audio", &SoundManager::sound_audio)
      .method("LoadAudioClip", &SoundManager::LoadAudioClip)
      .method("CanPlayBackSound", &SoundManager::CanPlayBackSound)
      .method("CanPlayEffectSound", &SoundManager::CanPlayEffectSound)
      .method("PlayBackSound", &SoundManager::PlayBackSound)
      .method("StopBackSound", &SoundManager::StopBackSound)
      .method("PlayEffectSound", &SoundManager::PlayEffectSound)
      .method("PlaySkillEffectSound", &SoundManager::PlaySkillEffectSound);
}

}  // namespace lua
