// The video player: decodes a clip (a bundle asset or a file) with FFmpeg's
// libraries and hands out its current frame as a Texture.
//
// Clock: the first Update after a fresh Play (nothing shown yet) shows the
// frame at the current time; from the next one on the clip's time advances by the frame's scaled delta
// (times the playback speed), and each Update shows the last decoded frame
// whose presentation time has come. Pause stops the clock,
// Stop rewinds it and lets the decoder go. At the clip's length a looping
// player wraps around (loopPointReached), a non-looping one stops on its last
// frame (loopPointReached too).
//
// Threads: a worker decodes ahead into a small bounded queue of frames (and
// errors, and end-of-pass marks, in stream order); the main thread only takes
// the frames that are due and swaps the shown one. When a due frame is not
// decoded yet the main thread waits for it, so what is shown depends on the
// engine's clock alone, never on how fast the worker ran.
//
// Events are queued and delivered on the main thread in the player's next
// Update, so a component that subscribes in its Start hears what the player
// met in its Awake (a clip that cannot be opened). Each error is delivered
// once. Main thread only, apart from the worker's own state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/UIEvent.h"

namespace engine {

class ComponentRegistry;
struct Texture;

enum class VideoSource { VideoClip = 0, Url = 1 };

// Where the player draws its frames itself. Headless, only APIOnly (texture
// access only: whoever reads `texture` draws it) does anything observable.
enum class VideoRenderMode { CameraFarPlane = 0, CameraNearPlane = 1, RenderTexture = 2, MaterialOverride = 3, APIOnly = 4 };

class VideoPlayer : public Component {
 public:
  VideoPlayer();
  // A copy has the settings, not the playback nor the handlers.
  VideoPlayer(const VideoPlayer& other);
  ~VideoPlayer() override;

  VideoSource source = VideoSource::VideoClip;
  // A clip asset of a loaded bundle, named as templates name pictures:
  // "intro.avi.bytes", or "video_asset/intro.avi.bytes" (bundle short name first).
  std::string clip;
  // A local file's path or file:// URL, used when the source is Url (other
  // protocols are refused with an error).
  std::string url;
  bool playOnAwake = true;
  bool isLooping = false;
  float playbackSpeed = 1;
  VideoRenderMode renderMode = VideoRenderMode::CameraFarPlane;

  // Opens the clip and starts decoding ahead; prepareCompleted follows (or
  // errorReceived). Nothing when already prepared.
  void Prepare();
  // Prepares when needed and plays from the current time; after the end of a
  // non-looping clip it starts over.
  void Play();
  // Keeps the current time and frame.
  void Pause();
  // Stops, rewinds to 0 and lets the decoder and the frame go.
  void Stop();

  bool isPrepared() const { return prepared_; }
  bool isPlaying() const { return playing_; }
  bool isPaused() const { return paused_; }
  // The clip's clock, in seconds from its start.
  double time() const { return time_; }
  // The shown frame's index in the clip; -1 before the first.
  int64_t frame() const { return frame_; }
  // Known once the clip is open (0 before).
  uint64_t frameCount() const;
  double length() const;
  double frameRate() const;
  int width() const;
  int height() const;
  // The shown frame (RGBA pixels, named like the clip); null before the first
  // frame is decoded and after Stop.
  std::shared_ptr<Texture> texture() const { return texture_; }

  UIEvent<VideoPlayer&> prepareCompleted;
  UIEvent<VideoPlayer&> started;
  UIEvent<VideoPlayer&> loopPointReached;
  UIEvent<VideoPlayer&, const std::string&> errorReceived;

  std::string typeName() const override { return "VideoPlayer"; }

  // The clip's name as shown in messages and given to frame textures.
  std::string clipName() const;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnDestroy() override;

 private:
  class Decoder;
  struct Pending {
    enum Kind { Prepared, Started, LoopPoint, Error } kind;
    std::string message;
  };

  void release();
  void restart();
  void fail(std::string message);
  // Takes the decoded items due at time_: frames, errors and end marks.
  void present();
  void deliver();

  std::unique_ptr<Decoder> decoder_;
  std::vector<Pending> pending_;
  std::shared_ptr<Texture> texture_;
  double time_ = 0;
  int64_t frame_ = -1;
  int pass_ = 0;            // which run through the clip the shown frames belong to
  bool passEnded_ = false;  // every frame of this pass has been taken
  bool prepared_ = false;
  bool playing_ = false;
  bool paused_ = false;
  bool ended_ = false;
  bool clockRunning_ = false;  // false until the first Update after a fresh Play
};

// Registers VideoPlayer for scene and template files.
void registerVideoComponents(ComponentRegistry& registry);

}  // namespace engine
