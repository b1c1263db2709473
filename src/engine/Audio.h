// Audio as the headless engine has it: clips (name and length, read from the
// file's headers) and sources that "play" them. Nothing reaches a speaker;
// what plays is observable state (isPlaying, time, volume) and a short list
// of recent plays that tests and tools can read.
//
// A source's playback time advances by the frame's unscaled delta from the
// frame after Play; a non-looping source stops when the time reaches the
// clip's length (a clip of length 0 stops in the first frame after Play).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

enum class AudioFormat { Unknown, Wav, Mp3, Ogg };

// What the headers of an audio file tell. length 0: not known.
struct AudioInfo {
  AudioFormat format = AudioFormat::Unknown;
  float length = 0;  // seconds
  int channels = 0;
  int frequency = 0;  // samples per second
};

// WAV (RIFF fmt/data chunks), MP3 (Xing/Info or VBRI frame count, else a
// constant-bitrate estimate from the first frame header), Ogg Vorbis or Opus
// (rate from the first packet, samples from the last page). Never reads past
// `bytes`; anything it cannot make sense of gives length 0.
AudioInfo probeAudio(std::span<const uint8_t> bytes);

class AudioClip final : public Object {
 public:
  // A clip of the given length (seconds; negative and NaN become 0).
  static std::shared_ptr<AudioClip> Create(std::string name, float length, int channels = 2,
                                           int frequency = 44100);
  // A clip from an audio file's bytes, named like the file: the part of
  // `assetName` after its last "/" without the extension ("Music/hit.mp3" -> "hit").
  static std::shared_ptr<AudioClip> FromBytes(std::string_view assetName, std::span<const uint8_t> bytes);

  std::string name;
  float length = 0;
  int channels = 0;
  int frequency = 0;
  AudioFormat format = AudioFormat::Unknown;
};

// One Play of a source, for tests and tools.
struct AudioPlay {
  std::string clip;     // the clip's name
  std::string source;   // the source's object name
  Vector3 position;     // the source's world position
  float volume = 1;
  float spatialBlend = 0;
  bool loop = false;
  int64_t frame = 0;
};

class AudioSource : public Component {
 public:
  AudioSource() = default;
  // A copy has the settings, not the playback: it starts stopped.
  AudioSource(const AudioSource& other);

  Handle<AudioClip> clip;
  bool loop = false;
  float volume = 1;        // 0..1 (clamped when playing)
  float time = 0;          // playback position in seconds
  float spatialBlend = 0;  // 0: 2D, 1: 3D
  bool playOnAwake = false;

  bool isPlaying() const { return playing_; }
  // Plays the clip from `time`; nothing without a clip or while disabled (logged).
  void Play();
  // Stops and rewinds to 0.
  void Stop();

  // Plays `clip` once on a new object "One shot audio" at `position` (3D),
  // destroyed when the clip has ended; several of them overlap. Returns the
  // source (null without a clip).
  static AudioSource* PlayClipAtPoint(AudioClip* clip, Vector3 position, float volume = 1);

  // The latest plays, oldest first (at most kPlayHistory).
  static const std::deque<AudioPlay>& recentPlays();
  static void clearPlays();
  static constexpr size_t kPlayHistory = 256;

  std::string typeName() const override { return "AudioSource"; }

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  bool playing_ = false;
  bool destroyWhenDone_ = false;
  int64_t playFrame_ = -1;
};

}  // namespace engine
