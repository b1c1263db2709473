// The video player as scripts see it: its settings, its clock and playback.
#include "engine/VideoPlayer.h"
#include "lua/bind/Class.h"

namespace lua {

// Registers engine::VideoPlayer as a script class based on engine::Component. Data members are
// bound as fields, the clock, size and playing state as properties over accessors, and playback as
// plain methods.
void RegisterVideo(State& state) {
  using engine::VideoPlayer;
  // frameCount alone goes through a lambda, because its value is cast to int64_t before the
  // binding sees it.
  Class<VideoPlayer>(state, "VideoPlayer")
      .base<engine::Component>()
      .field("isLooping", &VideoPlayer::isLooping)
      .field("playOnAwake", &VideoPlayer::playOnAwake)
      .field("playbackSpeed", &VideoPlayer::playbackSpeed)
      .property("isPlaying", &VideoPlayer::isPlaying)
      .property("isPaused", &VideoPlayer::isPaused)
      .property("isPrepared", &VideoPlayer::isPrepared)
      .property("time", &VideoPlayer::time)
      .property("frame", &VideoPlayer::frame)
      .property("frameCount", [](VideoPlayer& p) { return static_cast<int64_t>(p.frameCount()); })
      .property("length", &VideoPlayer::length)
      .property("width", &VideoPlayer::width)
      .property("height", &VideoPlayer::height)
      .method("Prepare", &VideoPlayer::Prepare)
      .method("Play", &VideoPlayer::Play)
      .method("Pause", &VideoPlayer::Pause)
      .method("Stop", &VideoPlayer::Stop);
}

}  // namespace lua
