// Audio: clip lengths read from WAV, MP3 and Ogg headers (and robustness on
// cut or foreign bytes), source playback on unscaled time, one-shots that
// overlap and clean up after themselves, and the scene-file registration.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Audio.h"
#include "engine/Clock.h"
#include "engine/SceneLoader.h"
#include "engine/Transform.h"
#include "loop_fixture.h"

using namespace engine;
using enginetest::EngineTest;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds small WAV, MP3 and Ogg files byte by byte, so that each expected length can be worked out
// from the numbers passed in. The probe tests feed these bytes to probeAudio(), whole and cut
// short. The clip and source tests mostly use clips created with a given length and advance the
// engine in fixed quarter-second frames, which makes playback positions exact. The list of recent
// plays is shared by all sources, so the fixture clears it before each test.
void put(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
// Appends the low 16 bits, low byte first: 0x1234 becomes 34 12. The wider writers build on this
// one, so they keep the same order.
void le16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}
void le64(Bytes& b, uint64_t v) {
  le32(b, uint32_t(v));
  le32(b, uint32_t(v >> 32));
}
// Overwrites four existing bytes, high byte first, and does not grow the buffer, so at + 4 must
// not exceed its size. The value 1000 is stored as 00 00 03 E8.
void be32at(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// A PCM WAV; `claimed` overrides the data chunk's size field; `listChunk`
// puts an odd-sized chunk (with its pad byte) before the data.
Bytes wav(int channels, int rate, int bits, size_t dataBytes, bool listChunk = false, uint32_t claimed = 0) {
  Bytes b;
  put(b, "RIFF");
  // The RIFF size stays 0 in every WAV built here, so the probe has to find the length from the
  // chunks instead.
  le32(b, 0);
  put(b, "WAVE");
  put(b, "fmt ");
  le32(b, 16);
  le16(b, 1);
  le16(b, uint32_t(channels));
  le32(b, uint32_t(rate));
  // Bytes per second, then bytes per sample frame: 44100 Hz, stereo, 16-bit gives 176400 and 4.
  le32(b, uint32_t(rate * channels * bits / 8));
  le16(b, uint32_t(channels * bits / 8));
  le16(b, uint32_t(bits));
  if (listChunk) {
    put(b, "LIST");
    // The size field says 3 without the pad byte, yet the next chunk starts after 4 bytes because
    // RIFF chunks are aligned to even offsets. A reader that skips only 3 would miss the data
    // chunk.
    le32(b, 3);
    put(b, "abc");
    b.push_back(0);
  }
  put(b, "data");
  // A claimed value of 0 means the true size is written, so this helper cannot claim an empty data
  // chunk over real data.
  le32(b, claimed ? claimed : uint32_t(dataBytes));
  b.resize(b.size() + dataBytes, 0);
  return b;
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, stereo: 417-byte frames.
constexpr uint8_t kMpeg1Header[4] = {0xFF, 0xFB, 0x90, 0x00};
// MPEG-2 layer III, 64 kbit/s, 22.05 kHz, mono: 208-byte frames.
constexpr uint8_t kMpeg2MonoHeader[4] = {0xFF, 0xF3, 0x80, 0xC0};

// Each frame is the 4-byte header followed by zeros up to frameBytes, which must be at least 4 or
// the subtraction below would wrap. The next header then sits exactly where the bitrate and sample
// rate in the current one put it.
Bytes mp3Frames(const uint8_t (&header)[4], size_t frameBytes, int count) {
  Bytes b;
  for (int i = 0; i < count; ++i) {
    b.insert(b.end(), header, header + 4);
    b.resize(b.size() + frameBytes - 4, 0);
  }
  return b;
}

// An ID3v2 tag of `body` bytes (syncsafe size).
Bytes id3(uint32_t body) {
  Bytes b;
  put(b, "ID3");
  b.insert(b.end(), {4, 0, 0});
  // Syncsafe means seven bits per byte with the top bit clear, so the size can never look like an
  // MPEG sync. 5000 becomes 0, 0, 39, 8, since 39 * 128 + 8 = 5000. The ten header bytes are not
  // part of it.
  for (int s = 21; s >= 0; s -= 7) b.push_back(uint8_t((body >> s) & 0x7F));
  b.resize(b.size() + body, 0);
  return b;
}

// Writes a page with a single segment, whose length has to fit one lacing byte. A payload must
// stay below 255 bytes, because 255 would mean that the packet continues; the largest one here is
// 30. In `type`, 2 marks the first page of a stream and 4 the last.
void oggPage(Bytes& b, uint8_t type, uint64_t granule, uint32_t serial, const Bytes& payload) {
  put(b, "OggS");
  b.push_back(0);
  b.push_back(type);
  le64(b, granule);
  le32(b, serial);
  le32(b, 0);  // sequence
  le32(b, 0);  // checksum (not checked)
  b.push_back(1);
  b.push_back(uint8_t(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
}

// For Vorbis the granule position counts samples, so the length is the last granule divided by the
// rate: 88200 / 44100 = 2 s. The optional extra page has another serial number and ten times the
// granule; taking the file's final page without comparing serials would give 20 s.
Bytes vorbis(int rate, uint64_t lastGranule, bool otherStreamAfter) {
  Bytes id;
  put(id, std::string_view("\x01vorbis", 7));
  le32(id, 0);
  id.push_back(2);
  le32(id, uint32_t(rate));
  id.resize(id.size() + 14, 0);
  Bytes b;
  oggPage(b, 2, 0, 0x1234, id);
  oggPage(b, 0, lastGranule / 2, 0x1234, Bytes(10, 0));
  oggPage(b, 4, lastGranule, 0x1234, Bytes(10, 0));
  if (otherStreamAfter) oggPage(b, 4, lastGranule * 10, 0x9999, Bytes(10, 0));
  return b;
}

// Opus granules always count at 48 kHz, whatever input rate the header states, and include the
// pre-skip samples. With 48312 and a pre-skip of 312 the length is 48000 / 48000 = 1 s. The 44100
// written here is only what the probe reports as frequency.
Bytes opus(uint32_t preSkip, uint64_t lastGranule) {
  Bytes head;
  put(head, "OpusHead");
  head.push_back(1);
  head.push_back(2);
  le16(head, preSkip);
  le32(head, 44100);
  le16(head, 0);
  head.push_back(0);
  Bytes b;
  oggPage(b, 2, 0, 7, head);
  oggPage(b, 4, lastGranule, 7, Bytes(4, 0));
  return b;
}

struct ProbeCase {
  const char* what;
  Bytes bytes;
  AudioFormat format;
  float length;
  float tolerance;
  int channels;
  int frequency;
};

// Two tests share this table: one probes each file whole, the other probes its prefixes. A new
// case therefore has to behave when cut anywhere near its start as well.
std::vector<ProbeCase> probeCases() {
  std::vector<ProbeCase> cases;
  cases.push_back({"wav mono 16-bit", wav(1, 8000, 16, 16000), AudioFormat::Wav, 1.0f, 1e-6f, 1, 8000});
  // 88200 bytes at 4 bytes per sample frame are 22050 frames, half a second at 44100 Hz.
  cases.push_back({"wav stereo with an odd chunk first", wav(2, 44100, 16, 44100 * 4 / 2, true), AudioFormat::Wav,
                   0.5f, 1e-6f, 2, 44100});
  // The size field claims almost 4 GiB but only 250 bytes follow. At 1000 bytes per second the
  // length must come from what is present, 0.25 s.
  cases.push_back({"wav claiming more data than it holds", wav(1, 1000, 8, 250, false, 0xFFFFFFFF),
                   AudioFormat::Wav, 0.25f, 1e-6f, 1, 1000});
  // The tolerance leaves room for an estimate from the file size: 41700 bytes at 128 kbit/s give
  // 2.606 s, against 2.612 s from counting 1152 samples per frame.
  cases.push_back({"mp3 constant bitrate", mp3Frames(kMpeg1Header, 417, 100), AudioFormat::Mp3,
                   100 * 1152 / 44100.0f, 0.02f, 2, 44100});
  {
    // Counting the 5010 tag bytes as audio at 128 kbit/s would add about 0.31 s, far outside the
    // tolerance.
    Bytes b = id3(5000);
    Bytes frames = mp3Frames(kMpeg1Header, 417, 50);
    b.insert(b.end(), frames.begin(), frames.end());
    put(b, "TAG");
    b.resize(b.size() + 125, 'x');
    cases.push_back({"mp3 after an ID3v2 tag, before an ID3v1 trailer", b, AudioFormat::Mp3, 50 * 1152 / 44100.0f,
                     0.02f, 2, 44100});
  }
  {
    Bytes b = mp3Frames(kMpeg1Header, 417, 3);
    // The tag follows the 4-byte frame header and the 32 bytes of side information of an MPEG-1
    // stereo frame. Only three frames really exist, so a result of about 26 s proves that the
    // stored count of 1000 was used rather than the file size.
    std::memcpy(b.data() + 4 + 32, "Xing", 4);
    be32at(b, 4 + 32 + 4, 1);  // frame count present
    be32at(b, 4 + 32 + 8, 1000);
    cases.push_back({"mp3 with a Xing header", b, AudioFormat::Mp3, 1000 * 1152 / 44100.0f, 1e-3f, 2, 44100});
  }
  {
    Bytes b = mp3Frames(kMpeg2MonoHeader, 208, 3);
    // Side information is only 9 bytes in an MPEG-2 mono frame, which moves the tag forward. Such
    // a frame also holds 576 samples instead of 1152, so 500 frames last about 13.06 s.
    std::memcpy(b.data() + 4 + 9, "Info", 4);
    be32at(b, 4 + 9 + 4, 1);
    be32at(b, 4 + 9 + 8, 500);
    cases.push_back({"mpeg-2 mono with an Info header", b, AudioFormat::Mp3, 500 * 576 / 22050.0f, 1e-3f, 1, 22050});
  }
  {
    Bytes b = mp3Frames(kMpeg1Header, 417, 3);
    // VBRI keeps its frame count 14 bytes into the tag and has no flag for it, unlike Xing, where
    // the count comes 8 bytes in.
    std::memcpy(b.data() + 4 + 32, "VBRI", 4);
    be32at(b, 4 + 32 + 14, 2000);
    cases.push_back({"mp3 with a VBRI header", b, AudioFormat::Mp3, 2000 * 1152 / 44100.0f, 1e-3f, 2, 44100});
  }
  {
    // A stray sync word whose successor is no header does not count.
    Bytes b = {0xFF, 0xFB, 0x90, 0x00, 1, 2, 3};
    // The false header announces a 417-byte frame, but the real headers lie at offsets 7 and 424.
    // Offset 417 falls in the zero filling of the first real frame, so the check of the successor
    // fails there.
    Bytes frames = mp3Frames(kMpeg1Header, 417, 40);
    b.insert(b.end(), frames.begin(), frames.end());
    cases.push_back({"mp3 after a false sync", b, AudioFormat::Mp3, 40 * 1152 / 44100.0f, 0.02f, 2, 44100});
  }
  cases.push_back({"ogg vorbis, another stream's page last", vorbis(44100, 88200, true), AudioFormat::Ogg, 2.0f,
                   1e-6f, 2, 44100});
  cases.push_back({"ogg opus minus its pre-skip", opus(312, 48000 + 312), AudioFormat::Ogg, 1.0f, 1e-6f, 2, 44100});
  cases.push_back({"empty", {}, AudioFormat::Unknown, 0, 0, 0, 0});
  cases.push_back({"text", Bytes{'h', 'e', 'l', 'l', 'o'}, AudioFormat::Unknown, 0, 0, 0, 0});
  {
    Bytes b = wav(1, 8000, 16, 0);
    // The fmt body begins at byte 20 and needs 16 bytes, so 10 of them remain. The RIFF and WAVE
    // marks still identify the format, while length, channels and frequency have to stay 0.
    b.resize(30);  // fmt chunk cut short
    cases.push_back({"wav cut inside fmt", b, AudioFormat::Wav, 0, 0, 0, 0});
  }
  return cases;
}

}  // namespace

TEST(AudioProbe, ReadsLengthFormatAndLayoutFromHeaders) {
  for (const auto& c : probeCases()) {
    AudioInfo info = probeAudio(c.bytes);
    EXPECT_EQ(info.format, c.format) << c.what;
    // The cases that expect no length have a tolerance of 0, so for them this demands exactly 0.
    EXPECT_NEAR(info.length, c.length, c.tolerance) << c.what;
    EXPECT_EQ(info.channels, c.channels) << c.what;
    EXPECT_EQ(info.frequency, c.frequency) << c.what;
  }
}

TEST(AudioProbe, EveryPrefixOfAValidFileGivesAFiniteLength) {
  for (const auto& c : probeCases()) {
    // Covers the empty input and, for files of up to 600 bytes, the whole file. In the case with
    // the 5000-byte tag every cut falls inside the tag.
    for (size_t n = 0; n <= std::min<size_t>(c.bytes.size(), 600); ++n) {
      AudioInfo info = probeAudio(std::span<const uint8_t>(c.bytes.data(), n));
      ASSERT_TRUE(std::isfinite(info.length) && info.length >= 0) << c.what << " cut at " << n;
      // A prefix may yield another estimate than the full file, so a second of slack is allowed.
      // The bound still catches a huge length computed from a half-read field.
      ASSERT_LE(info.length, c.length + c.tolerance + 1) << c.what << " cut at " << n;
    }
  }
}

TEST(AudioClipTest, IsNamedLikeItsFileAndKeepsTheLength) {
  struct Case {
    const char* asset;
    const char* name;
  };
  // The name loses its folders and its last extension. A dot in a folder name must not count as
  // the extension's, and a leading dot does not start one, so ".hidden" stays whole.
  const Case cases[] = {
      {"Assets/AssetLibary/Music/music_skill/fire.mp3", "fire"},
      {"hit", "hit"},
      {"a.b/theme.ogg", "theme"},
      {".hidden", ".hidden"},
  };
  Bytes one = wav(1, 8000, 8, 8000);
  for (const auto& c : cases) {
    auto clip = AudioClip::FromBytes(c.asset, one);
    EXPECT_EQ(clip->name, c.name) << c.asset;
    EXPECT_FLOAT_EQ(clip->length, 1.0f) << c.asset;
  }
  // Lengths that are negative or not a number become 0, which keeps them out of the playback
  // arithmetic.
  EXPECT_EQ(AudioClip::Create("x", -3)->length, 0);
  EXPECT_EQ(AudioClip::Create("x", NAN)->length, 0);
}

class AudioSourceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Log::setStderrEnabled(false);
    // A quarter second is exact in binary, so sums of frames reach a clip's end without rounding
    // error: four steps are exactly 1 s.
    useStep(0.25);
    // The play list outlives the sources, so plays from an earlier test would otherwise upset the
    // counts checked here.
    AudioSource::clearPlays();
  }
  void TearDown() override {
    EngineTest::TearDown();
    Log::setStderrEnabled(true);
  }
  AudioSource* source(const std::string& name = "Speaker") {
    return GameObject::Create(name)->AddComponent<AudioSource>();
  }
  LogCapture log;
};

TEST_F(AudioSourceTest, ANonLoopingSourceStopsAtTheEndOnUnscaledTime) {
  Time::setTimeScale(0.5f);  // playback ignores it
  auto clip = AudioClip::Create("hit", 1.0f);
  AudioSource* s = source();
  s->clip = clip.get();
  s->Play();
  EXPECT_TRUE(s->isPlaying());
  // Three unscaled frames make 0.75 s. Had the time scale of 0.5 applied, the position would be
  // 0.375.
  step(3);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_FLOAT_EQ(s->time, 0.75f);
  step(1);
  EXPECT_FALSE(s->isPlaying());
  // Reaching the end also rewinds, so the next Play() starts from the beginning.
  EXPECT_EQ(s->time, 0);
}

TEST_F(AudioSourceTest, ALoopingSourceWrapsItsTime) {
  auto clip = AudioClip::Create("theme", 1.0f);
  AudioSource* s = source();
  s->clip = clip.get();
  s->loop = true;
  s->time = 0.5f;  // Play starts where the time points
  s->Play();
  // 0.5 + 3 * 0.25 = 1.25 s, which wraps to 0.25 in a clip of one second.
  step(3);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_FLOAT_EQ(s->time, 0.25f);
}

TEST_F(AudioSourceTest, PlayNeedsAClipAndAnActiveSource) {
  auto clip = AudioClip::Create("hit", 1.0f);
  AudioSource* s = source();
  s->Play();
  EXPECT_FALSE(s->isPlaying());

  s->clip = clip.get();
  s->setEnabled(false);
  s->Play();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(log.contains("cannot play"));

  s->setEnabled(true);
  s->Play();
  ASSERT_TRUE(s->isPlaying());
  s->gameObject().SetActive(false);  // disabling stops
  EXPECT_FALSE(s->isPlaying());
  // Only the one successful start is recorded; the two refused calls leave no entry.
  EXPECT_EQ(AudioSource::recentPlays().size(), 1u);
}

TEST_F(AudioSourceTest, PlayOnAwakeStartsWhenEnabledAndCopiesStartStopped) {
  auto clip = AudioClip::Create("theme", 5.0f);
  GameObject* g = GameObject::Create("Speaker");
  // Keeping the object inactive while the component is added leaves time to set the clip and
  // playOnAwake before the source is first enabled, which is when playOnAwake takes effect.
  g->SetActive(false);
  auto* s = g->AddComponent<AudioSource>();
  s->clip = clip.get();
  s->playOnAwake = true;
  EXPECT_FALSE(s->isPlaying());
  g->SetActive(true);
  EXPECT_TRUE(s->isPlaying());

  // Turned off before copying, so that the copy could be playing only if it had inherited the
  // running state of the original.
  s->playOnAwake = false;
  GameObject* copy = Instantiate(*g);
  auto* c = copy->GetComponent<AudioSource>();
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->isPlaying());
  EXPECT_EQ(c->clip.get(), clip.get());
}

TEST_F(AudioSourceTest, ASourceWhoseClipIsDestroyedStops) {
  auto clip = AudioClip::Create("theme", 5.0f);
  AudioSource* s = source();
  s->clip = clip.get();
  s->Play();
  // The source does not keep its clip alive, so whoever holds the clip must outlast the playback.
  // The other tests do this with a local variable.
  clip.reset();
  step();
  EXPECT_FALSE(s->isPlaying());
}

TEST_F(AudioSourceTest, OneShotsOverlapAndGoAwayWhenTheirClipEnds) {
  auto shortClip = AudioClip::Create("click", 0.5f);
  auto longClip = AudioClip::Create("boom", 1.0f);
  // Handles are used because the one-shot objects destroy themselves; a handle then tests false,
  // where a raw pointer would dangle.
  Handle<AudioSource> a = AudioSource::PlayClipAtPoint(shortClip.get(), {1, 2, 3});
  Handle<AudioSource> b = AudioSource::PlayClipAtPoint(longClip.get(), {0, 0, 0}, 0.5f);
  Handle<AudioSource> c = AudioSource::PlayClipAtPoint(shortClip.get(), {4, 5, 6});
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->gameObject().name(), "One shot audio");
  EXPECT_EQ(a->spatialBlend, 1);
  EXPECT_TRUE(a->isPlaying() && b->isPlaying() && c->isPlaying());

  step(2);  // 0.5 s: both short ones are over
  EXPECT_FALSE(a);
  EXPECT_FALSE(c);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->isPlaying());
  // Four frames in all make 1 s, the end of the longer clip.
  step(2);
  EXPECT_FALSE(b);

  // The entries remain readable after their sources are gone, in the order in which the plays
  // began.
  const auto& plays = AudioSource::recentPlays();
  ASSERT_EQ(plays.size(), 3u);
  EXPECT_EQ(plays[0].clip, "click");
  EXPECT_FLOAT_EQ(plays[0].position.z, 3);
  EXPECT_FLOAT_EQ(plays[1].volume, 0.5f);
  EXPECT_EQ(AudioSource::PlayClipAtPoint(nullptr, {}), nullptr);
}

TEST_F(AudioSourceTest, AZeroLengthOneShotEndsInTheNextFrame) {
  auto clip = AudioClip::Create("unknown", 0);
  Handle<AudioSource> s = AudioSource::PlayClipAtPoint(clip.get(), {});
  // Even with no length the source exists until a frame has run, so the caller gets a usable
  // handle back.
  ASSERT_TRUE(s);
  step();
  EXPECT_FALSE(s);
}

TEST_F(AudioSourceTest, ThePlayListKeepsOnlyTheLatest) {
  auto clip = AudioClip::Create("tick", 1.0f);
  AudioSource* s = source();
  s->clip = clip.get();
  // Calling Play() on a source that is already playing counts as a new play each time, which is
  // how one source can overfill the list by ten.
  for (size_t i = 0; i < AudioSource::kPlayHistory + 10; ++i) s->Play();
  EXPECT_EQ(AudioSource::recentPlays().size(), AudioSource::kPlayHistory);
}

TEST_F(AudioSourceTest, SceneFilesSetItsFields) {
  auto built = SceneLoader::build(R"({"objects": [{"name": "Music", "components": [
      {"type": "AudioSource", "loop": true, "volume": 0.5, "spatialBlend": 1, "playOnAwake": true}]}]})",
                                  "music.scene.json", false);
  ASSERT_TRUE(built.ok) << built.error;
  built.activate();
  auto* s = built.roots.at(0)->GetComponent<AudioSource>();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->loop);
  EXPECT_FLOAT_EQ(s->volume, 0.5f);
  EXPECT_FLOAT_EQ(s->spatialBlend, 1);
  EXPECT_TRUE(s->playOnAwake);
  // playOnAwake is set and the object is active, but a source without a clip does not start.
  EXPECT_FALSE(s->isPlaying());  // no clip to play

  auto bad = SceneLoader::build(R"({"objects": [{"name": "Music", "components": [
      {"type": "AudioSource", "pitch": 2}]}]})",
                                "bad.scene.json", false);
  EXPECT_FALSE(bad.ok);
  // A field the loader does not accept for this component fails the whole build, and the error
  // text names that field.
  EXPECT_NE(bad.error.find("pitch"), std::string::npos) << bad.error;
}
