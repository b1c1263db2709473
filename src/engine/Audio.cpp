// Audio clips from file headers, and sources that keep the state of what plays.
#include "engine/Audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/Log.h"
#include "engine/StateReset.h"
#include "engine/Time.h"
#include "engine/Transform.h"

namespace engine {

namespace {

// ---- byte readers (callers check the bounds) ----

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Shifting single bytes together works for any host byte order and alignment: 0x44, 0xAC gives
// 0xAC44, which is 44100.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]); }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

// The offset is checked first, so the subtraction cannot wrap; an offset past the end simply does
// not match.
bool at(std::span<const uint8_t> b, size_t offset, std::string_view magic) {
  return offset <= b.size() && b.size() - offset >= magic.size() &&
         std::memcmp(b.data() + offset, magic.data(), magic.size()) == 0;
}

// ---- WAV ----

AudioInfo probeWav(std::span<const uint8_t> b) {
  AudioInfo info;
  info.format = AudioFormat::Wav;
  uint32_t byteRate = 0;
  // The chunks begin after "RIFF", the 4-byte size and "WAVE".
  size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const uint8_t* chunk = b.data() + pos;
    // Held in 64 bits so that adding a size near 4 GiB to the position below cannot wrap.
    const uint64_t size = le32(chunk + 4);
    const size_t body = pos + 8;
    const size_t available = b.size() - body;
    if (at(b, pos, "fmt ") && size >= 16 && available >= 16) {
      info.channels = le16(chunk + 10);
      info.frequency = int(std::min<uint32_t>(le32(chunk + 12), 0x7FFFFFFF));
      byteRate = le32(chunk + 16);
      // Without a stated byte rate it is the sample rate times the block size: 44100 with 4-byte
      // blocks gives 176400.
      if (byteRate == 0) byteRate = uint32_t(info.frequency) * le16(chunk + 20);
    } else if (at(b, pos, "data")) {
      // A streamed or truncated file may claim more than it holds.
      const uint64_t dataSize = std::min<uint64_t>(size, available);
      // 352800 bytes at 176400 bytes per second are 2 seconds. A data chunk met before any format
      // chunk leaves the length at its default.
      if (byteRate > 0) info.length = float(double(dataSize) / byteRate);
      return info;
    }
    // Chunks are padded to an even size, so a body of 5 bytes takes up 6.
    const uint64_t next = uint64_t(body) + size + (size & 1);
    if (next > b.size()) break;
    pos = size_t(next);
  }
  return info;
}

// ---- MP3 ----

struct Mp3Frame {
  int version = 0;  // 1: MPEG-1, 2: MPEG-2, 25: MPEG-2.5
  int layer = 0;
  int bitrate = 0;  // bits per second
  int frequency = 0;
  int samples = 0;  // per frame
  int channels = 0;
  size_t bytes = 0;  // frame length
};

// Decodes a 4-byte frame header and works out the frame's length, which probeMp3 uses to find the
// next one. The bytes FF FB 90 mean MPEG-1, layer III, 128 kbit/s at 44100 Hz.
bool readMp3Header(std::span<const uint8_t> b, size_t pos, Mp3Frame& f) {
  if (pos + 4 > b.size()) return false;
  const uint8_t* h = b.data() + pos;
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  const int versionBits = (h[1] >> 3) & 3;
  const int layerBits = (h[1] >> 1) & 3;
  const int bitrateIndex = h[2] >> 4;
  const int rateIndex = (h[2] >> 2) & 3;
  // Reserved values are refused, as is bitrate index 0, which states no rate. This also keeps the
  // table lookups in bounds, since index 15 has no column and rate index 3 no entry.
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  static constexpr int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  static constexpr int kBitrates[5][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 layers II, III
  };
  f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  // The bits count downwards: 3 is layer I, 1 is layer III.
  f.layer = 4 - layerBits;
  const bool mpeg1 = f.version == 1;
  const int table = mpeg1 ? f.layer - 1 : (f.layer == 1 ? 3 : 4);
  f.bitrate = kBitrates[table][bitrateIndex] * 1000;
  f.frequency = kRates[mpeg1 ? 0 : f.version == 2 ? 1 : 2][rateIndex];
  f.samples = f.layer == 1 ? 384 : (f.layer == 3 && !mpeg1) ? 576 : 1152;
  f.channels = (h[3] >> 6) == 3 ? 1 : 2;
  const int padding = (h[2] >> 1) & 1;
  if (f.layer == 1) f.bytes = size_t((12 * f.bitrate / f.frequency + padding) * 4);
  else f.bytes = size_t(f.samples / 8 * f.bitrate / f.frequency + padding);
  return f.bytes >= 4;
}

AudioInfo probeMp3(std::span<const uint8_t> b) {
  AudioInfo info;
  size_t pos = 0;
  // ID3v2 tag: 10-byte header, syncsafe size, optional 10-byte footer.
  if (at(b, 0, "ID3") && b.size() >= 10) {
    // Each size byte carries 7 bits, so 0, 0, 2, 1 means 2 * 128 + 1 = 257, and the audio is
    // looked for from byte 267.
    const uint32_t size = uint32_t(b[6] & 0x7F) << 21 | uint32_t(b[7] & 0x7F) << 14 | uint32_t(b[8] & 0x7F) << 7 |
                          uint32_t(b[9] & 0x7F);
    pos = 10 + size_t(size) + ((b[5] & 0x10) ? 10 : 0);
  }
  // The first header whose successor (when there is room for one) is a header too.
  const size_t scanEnd = std::min(b.size(), pos + (size_t(64) << 10));
  Mp3Frame f;
  bool found = false;
  // The search covers at most 64 KiB after the tag. A tag that claims to reach past the end of the
  // file leaves nothing to scan, and the format stays unset.
  for (; pos + 4 <= scanEnd; ++pos) {
    if (!readMp3Header(b, pos, f)) continue;
    Mp3Frame next;
    // Two bytes of ordinary data can look like a frame sync, so a candidate must lead to a second
    // header exactly one frame length on.
    if (pos + f.bytes + 4 > b.size() || readMp3Header(b, pos + f.bytes, next)) {
      found = true;
      break;
    }
  }
  if (!found) return info;
  info.format = AudioFormat::Mp3;
  info.channels = f.channels;
  info.frequency = f.frequency;
  // A VBR file says its frame count in a Xing/Info or VBRI header in the first frame.
  if (f.layer == 3) {
    // The Xing header follows the side information, whose size depends on version and channels: 32
    // bytes for MPEG-1 stereo.
    const size_t side = f.version == 1 ? (f.channels == 1 ? 17 : 32) : (f.channels == 1 ? 9 : 17);
    const size_t xing = pos + 4 + side;
    // Bit 0 of the flags says that a frame count is present; without it the field at +8 means
    // something else.
    if ((at(b, xing, "Xing") || at(b, xing, "Info")) && xing + 12 <= b.size() && (be32(b.data() + xing + 4) & 1)) {
      // 1000 frames of 1152 samples at 44100 Hz last about 26.1 seconds.
      info.length = float(double(be32(b.data() + xing + 8)) * f.samples / f.frequency);
      return info;
    }
    // VBRI sits at a fixed 32 bytes after the frame header, whatever the channel mode.
    const size_t vbri = pos + 4 + 32;
    if (at(b, vbri, "VBRI") && vbri + 18 <= b.size()) {
      info.length = float(double(be32(b.data() + vbri + 14)) * f.samples / f.frequency);
      return info;
    }
  }
  size_t end = b.size();
  if (end >= pos + 128 && at(b, end - 128, "TAG")) end -= 128;  // ID3v1 trailer
  // Without a frame count the first frame's bitrate is taken for the whole file: 160000 bytes at
  // 128000 bits per second give 10 seconds.
  info.length = float(double(end - pos) * 8 / f.bitrate);
  return info;
}

// ---- Ogg (Vorbis, Opus) ----

AudioInfo probeOgg(std::span<const uint8_t> b) {
  AudioInfo info;
  info.format = AudioFormat::Ogg;
  if (b.size() < 27) return info;
  // The serial number tells this stream's pages from those of others in the same file.
  const uint32_t serial = le32(b.data() + 14);
  // The page header is 27 bytes plus one byte for each segment, counted in byte 26.
  const size_t payload = 27 + size_t(b[26]);
  if (payload > b.size()) return info;
  double rate = 0;
  uint64_t preSkip = 0;
  if (at(b, payload, "\x01vorbis") && payload + 16 <= b.size()) {
    info.channels = b[payload + 11];
    info.frequency = int(std::min<uint32_t>(le32(b.data() + payload + 12), 0x7FFFFFFF));
    rate = info.frequency;
  } else if (at(b, payload, "OpusHead") && payload + 16 <= b.size()) {
    info.channels = b[payload + 9];
    // Opus decoders drop this many samples at the start, so they do not count towards the length.
    preSkip = le16(b.data() + payload + 10);
    info.frequency = int(std::min<uint32_t>(le32(b.data() + payload + 12), 0x7FFFFFFF));
    rate = 48000;  // Opus granules count 48 kHz samples whatever the input rate
  }
  if (rate <= 0) return info;
  // The last page of the stream carries the total sample count.
  for (size_t pos = b.size() - 27 + 1; pos-- > 0;) {
    // The scan runs backwards from the last place where a 27-byte page header still fits, so the
    // reads at +6 and +14 stay inside the data.
    if (!at(b, pos, "OggS") || le32(b.data() + pos + 14) != serial) continue;
    const uint64_t granule = le64(b.data() + pos + 6);
    if (granule == ~uint64_t(0)) continue;  // a page where no packet ends
    // An Opus stream ending at granule 96312 with 312 samples to skip lasts 96000 / 48000 = 2
    // seconds.
    if (granule > preSkip) info.length = float(double(granule - preSkip) / rate);
    break;
  }
  return info;
}

// The clip's name: the file name without folders and extension.
std::string clipName(std::string_view assetName) {
  if (size_t slash = assetName.rfind('/'); slash != std::string_view::npos) assetName.remove_prefix(slash + 1);
  if (size_t dot = assetName.rfind('.'); dot != std::string_view::npos && dot > 0) assetName = assetName.substr(0, dot);
  return std::string(assetName);
}

// Allocated once and never freed, so it stays usable by code that runs while the process's statics
// are destroyed.
std::deque<AudioPlay>& plays() {
  static auto* list = new std::deque<AudioPlay>();
  return *list;
}

}  // namespace

// WAV and Ogg are recognised by their opening bytes. MP3 has no fixed signature, so everything
// else goes to its frame search, and data that fits nothing keeps the default format.
AudioInfo probeAudio(std::span<const uint8_t> bytes) {
  AudioInfo info;
  if (at(bytes, 0, "RIFF") && at(bytes, 8, "WAVE")) info = probeWav(bytes);
  else if (at(bytes, 0, "OggS")) info = probeOgg(bytes);
  else info = probeMp3(bytes);
  if (!std::isfinite(info.length) || info.length < 0) info.length = 0;
  return info;
}

// ---- AudioClip ----

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, float length, int channels, int frequency) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  // A NaN, infinite or negative length becomes 0, so the sources' time arithmetic can rely on a
  // finite value.
  clip->length = std::isfinite(length) && length > 0 ? length : 0;
  clip->channels = channels;
  clip->frequency = frequency;
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::FromBytes(std::string_view assetName, std::span<const uint8_t> bytes) {
  const AudioInfo info = probeAudio(bytes);
  auto clip = Create(clipName(assetName), info.length, info.channels, info.frequency);
  clip->format = info.format;
  return clip;
}

// ---- AudioSource ----

AudioSource::AudioSource(const AudioSource& other)
    : Component(other),
      clip(other.clip),
      loop(other.loop),
      volume(other.volume),
      spatialBlend(other.spatialBlend),
      playOnAwake(other.playOnAwake) {}

void AudioSource::Play() {
  AudioClip* c = clip.get();
  if (!c) return;
  if (!isActiveAndEnabled()) {
    Log::warning("AudioSource on '" + gameObject().path() + "' cannot play while disabled or inactive");
    return;
  }
  volume = std::clamp(std::isfinite(volume) ? volume : 0.0f, 0.0f, 1.0f);
  // A valid `time` set beforehand is kept, so playback can start partway in; one outside the clip
  // starts from 0.
  if (!std::isfinite(time) || time < 0 || time > c->length) time = 0;
  playing_ = true;
  playFrame_ = Time::frameCount();
  auto& list = plays();
  // The entry copies names and values, so it stays readable after the clip or object is gone. The
  // oldest entries drop out beyond kPlayHistory.
  list.push_back({c->name, gameObject().name(), transform().position(), volume, spatialBlend, loop, playFrame_});
  while (list.size() > kPlayHistory) list.pop_front();
}

void AudioSource::Stop() {
  playing_ = false;
  time = 0;
}

// OnDisable rewinds, so a source enabled again starts from the beginning, and only when it plays
// on awake.
void AudioSource::OnEnable() {
  if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::Update() {
  // The frame that called Play does not count as playing time, whichever of Play and Update comes
  // first in it.
  if (!playing_ || Time::frameCount() == playFrame_) return;
  AudioClip* c = clip.get();
  if (!c) {  // the clip went away with its bundle
    Stop();
  } else {
    // Unscaled time keeps sound running at its normal pace when game time is slowed or paused.
    time += Time::unscaledDeltaTime();
    // Frame steps are floats: a 0.6 s clip in 0.1 s frames ends in the 6th.
    if (time >= c->length - 1e-5f) {
      // An overshoot carries into the next round: 1.25 in a 1-second clip continues at 0.25. A
      // time just short of the end goes to 0, and a clip of length 0 never reaches fmod, which
      // would give NaN.
      if (loop && c->length > 0) time = time >= c->length ? std::fmod(time, c->length) : 0;
      else if (!loop) Stop();
      else time = 0;
    }
  }
  // Reached with playing_ false only in the update that ended the sound, so the one-shot holder is
  // destroyed then.
  if (!playing_ && destroyWhenDone_) Destroy(&gameObject());
}

// Makes a temporary object whose source destroys it when the clip ends. The returned pointer is
// therefore good only while the sound plays, and is null without a clip.
AudioSource* AudioSource::PlayClipAtPoint(AudioClip* clip, Vector3 position, float volume) {
  if (!clip) {
    Log::warning("PlayClipAtPoint: no clip");
    return nullptr;
  }
  GameObject* holder = GameObject::Create("One shot audio");
  holder->transform().setPosition(position);
  auto* source = holder->AddComponent<AudioSource>();
  source->clip = clip;
  source->spatialBlend = 1;
  source->volume = volume;
  // Set on this source alone; the copy constructor does not carry it over, so a copied source does
  // not destroy its object.
  source->destroyWhenDone_ = true;
  source->Play();
  return source;
}

const std::deque<AudioPlay>& AudioSource::recentPlays() { return plays(); }

void AudioSource::clearPlays() { plays().clear(); }
const StateReset audioPlaysReset(&AudioSource::clearPlays);

}  // namespace engine
