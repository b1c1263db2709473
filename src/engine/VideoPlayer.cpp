// The video player and its FFmpeg decoder (the only place FFmpeg is seen).
#include "engine/VideoPlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/Bundle.h"
#include "engine/ComponentRegistry.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Texture.h"
#include "engine/Time.h"

namespace engine {

namespace {

// Frames decoded ahead of the one shown.
constexpr size_t kQueuedFrames = 4;
// Frame times are compared with this much slack: a clock that steps by
// float deltas lands a hair short of a frame's exact time.
constexpr double kTimeSlack = 1e-6;
// A frame step that spans more passes than this skips the rest by the clock.
constexpr int kPassesPerUpdate = 4;

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

void quietLibraries() {
  static std::once_flag once;
  // Failures come back as error codes and become errorReceived; the
  // libraries' own console chatter would only repeat them.
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Pixel buffers of frames that were let go, for the worker's next frames: a
// frame's texture may outlive the decoder (the raw image still shows it), so
// the textures hold the pool weakly. Any thread may give back.
class PixelPool {
 public:
  std::vector<uint8_t> take(size_t size) {
    {
      std::lock_guard lock(mutex_);
      while (!free_.empty()) {
        std::vector<uint8_t> buffer = std::move(free_.back());
        free_.pop_back();
        if (buffer.size() == size) return buffer;  // every byte is written again
      }
    }
    return std::vector<uint8_t>(size);
  }
  void give(std::vector<uint8_t>&& buffer) {
    std::lock_guard lock(mutex_);
    if (free_.size() < kKept) free_.push_back(std::move(buffer));
  }

 private:
  static constexpr size_t kKept = kQueuedFrames + 2;
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> free_;
};

}  // namespace

// ---- the decoder: opened on the main thread, then run by its worker ----

class VideoPlayer::Decoder {
 public:
  struct Item {
    enum Kind { Frame, Error, End } kind = Frame;
    int pass = 0;
    double pts = 0;     // seconds from the clip's start
    int64_t index = 0;  // frame number within the pass
    std::shared_ptr<Texture> texture;
    std::string message;
  };

  // A clip from memory (`bytes`) or from a file (`path`). Null and `why` when
  // it cannot be opened or holds no video stream.
  static std::unique_ptr<Decoder> open(std::vector<uint8_t> bytes, const std::string& path, std::string name,
                                       std::string& why) {
    quietLibraries();
    std::unique_ptr<Decoder> d(new Decoder);
    d->name_ = std::move(name);
    d->bytes_ = std::move(bytes);
    if (!d->openInput(path, why)) return nullptr;
    return d;
  }

  ~Decoder() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
    sws_freeContext(sws_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    if (io_) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
  }

  void start(bool looping) {
    looping_ = looping;
    worker_ = std::thread([this] { run(); });
  }
  void setLooping(bool looping) { looping_ = looping; }

  // The next item in stream order, waiting while the worker is still on its
  // way to one; null once the worker has finished and everything was taken.
  // The item stays valid until pop() (the worker only appends).
  Item* peek() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || finished_; });
    return queue_.empty() ? nullptr : &queue_.front();
  }
  void pop() {
    {
      std::lock_guard lock(mutex_);
      if (queue_.front().kind == Item::Frame) --frames_;
      queue_.pop_front();
    }
    changed_.notify_all();
  }
  // The worker stopped (end of a non-looping pass, or a broken stream).
  bool finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  // The stream could not be read to its end: looping it again would only repeat that.
  bool broken() const { return broken_; }

  int width = 0, height = 0;
  double frameRate = 0;
  double length = 0;
  uint64_t frameCount = 0;

 private:
  Decoder() = default;

  static int readPacket(void* opaque, uint8_t* buffer, int size) {
    auto* d = static_cast<Decoder*>(opaque);
    const size_t left = d->bytes_.size() - d->position_;
    if (left == 0) return AVERROR_EOF;
    const size_t n = std::min(left, static_cast<size_t>(size));
    std::memcpy(buffer, d->bytes_.data() + d->position_, n);
    d->position_ += n;
    return static_cast<int>(n);
  }
  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* d = static_cast<Decoder*>(opaque);
    const auto size = static_cast<int64_t>(d->bytes_.size());
    int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return size;
      case SEEK_SET: to = offset; break;
      case SEEK_CUR: to = static_cast<int64_t>(d->position_) + offset; break;
      case SEEK_END: to = size + offset; break;
      default: return -1;
    }
    if (to < 0 || to > size) return -1;
    d->position_ = static_cast<size_t>(to);
    return to;
  }

  bool openInput(const std::string& path, std::string& why) {
    format_ = avformat_alloc_context();
    if (!format_) return (why = "out of memory", false);
    const char* location = nullptr;
    if (path.empty()) {
      constexpr int kIoBuffer = 32 * 1024;
      auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
      io_ = buffer ? avio_alloc_context(buffer, kIoBuffer, 0, this, &readPacket, nullptr, &seek) : nullptr;
      if (!io_) {
        av_free(buffer);
        return (why = "out of memory", false);
      }
      format_->pb = io_;
      format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else {
      location = path.c_str();
    }
    // Local files only: the main thread waits for due frames, which a stalled
    // network stream would turn into a stalled game.
    AVDictionary* options = nullptr;
    if (location) av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&format_, location, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return (why = avError(opened), false);  // the context is freed on failure
    if (int rc = avformat_find_stream_info(format_, nullptr); rc < 0) return (why = avError(rc), false);
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ == AVERROR_STREAM_NOT_FOUND) return (why = "no video stream", false);
    if (stream_ < 0 || !codec) return (why = "no decoder for its video stream", false);
    const AVStream* st = format_->streams[stream_];
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_) return (why = "out of memory", false);
    if (int rc = avcodec_parameters_to_context(codec_, st->codecpar); rc < 0) return (why = avError(rc), false);
    // The codec's own threads (as many as it likes, frame or slice) decode
    // the next frames while the worker converts this one and queues it.
    codec_->thread_count = 0;
    if (int rc = avcodec_open2(codec_, codec, nullptr); rc < 0) return (why = avError(rc), false);
    width = codec_->width;
    height = codec_->height;
    if (width <= 0 || height <= 0) return (why = "the video stream has no picture size", false);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) return (why = "out of memory", false);

    timeBase_ = av_q2d(st->time_base);
    startPts_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) length = st->duration * timeBase_;
    else if (format_->duration > 0) length = static_cast<double>(format_->duration) / AV_TIME_BASE;
    if (st->nb_frames > 0) frameCount = static_cast<uint64_t>(st->nb_frames);
    else if (frameRate > 0) frameCount = static_cast<uint64_t>(std::llround(length * frameRate));
    if (frameRate > 0 && frameCount > 0) length = std::max(length, frameCount / frameRate);
    return true;
  }

  // Appends an item; a frame waits while the queue holds its fill of them.
  bool push(Item item) {
    std::unique_lock lock(mutex_);
    if (item.kind == Item::Frame) {
      changed_.wait(lock, [&] { return stop_ || frames_ < kQueuedFrames; });
      ++frames_;
    }
    if (stop_) return false;
    queue_.push_back(std::move(item));
    lock.unlock();
    changed_.notify_all();
    return true;
  }
  bool stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
  }
  bool error(int pass, std::string message) {
    // Every pass reads the same bytes: a bad packet is reported on the first only.
    if (pass > 0) return true;
    return push({Item::Error, pass, 0, 0, nullptr, std::move(message)});
  }

  // Converts the decoded frame to an RGBA texture and queues it.
  bool emit(int pass, int64_t& index) {
    const int w = frame_->width, h = frame_->height;
    sws_ = sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(frame_->format), w, h, AV_PIX_FMT_RGBA,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return error(pass, "cannot convert the clip's frames to RGBA");
    std::shared_ptr<Texture> texture(new Texture(w, h), [pool = std::weak_ptr<PixelPool>(pixels_)](Texture* t) {
      if (auto kept = pool.lock()) kept->give(std::move(t->pixels));
      delete t;
    });
    texture->name = name_;
    texture->pixels = pixels_->take(static_cast<size_t>(w) * h * 4);
    uint8_t* planes[4] = {texture->pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {w * 4, 0, 0, 0};
    sws_scale(sws_, frame_->data, frame_->linesize, 0, h, planes, strides);
    const int64_t stamp = frame_->best_effort_timestamp;
    double pts = stamp != AV_NOPTS_VALUE ? (stamp - startPts_) * timeBase_ : (frameRate > 0 ? index / frameRate : 0);
    const int64_t n = index++;
    return push({Item::Frame, pass, std::max(pts, 0.0), n, std::move(texture), {}});
  }

  // Takes what the decoder has ready; false when the worker must stop.
  bool drain(int pass, int64_t& index) {
    for (;;) {
      const int rc = avcodec_receive_frame(codec_, frame_);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return error(pass, "cannot decode a frame of the clip: " + avError(rc));
      const bool ok = emit(pass, index);
      av_frame_unref(frame_);
      if (!ok) return false;
    }
  }

  // One run through the stream; false when the worker must stop.
  bool decodePass(int pass) {
    int64_t index = 0;
    for (;;) {
      if (stopping()) return false;
      const int rc = av_read_frame(format_, packet_);
      if (rc < 0) {
        if (rc != AVERROR_EOF) {
          broken_ = true;
          if (!error(pass, "cannot read the clip: " + avError(rc))) return false;
        }
        break;
      }
      if (packet_->stream_index == stream_) {
        const int sent = avcodec_send_packet(codec_, packet_);
        if (sent < 0 && sent != AVERROR(EAGAIN) && !error(pass, "bad data in the clip: " + avError(sent))) {
          av_packet_unref(packet_);
          return false;
        }
      }
      av_packet_unref(packet_);
      if (!drain(pass, index)) return false;
    }
    avcodec_send_packet(codec_, nullptr);  // the frames still held back
    if (!drain(pass, index)) return false;
    return push({Item::End, pass, 0, 0, nullptr, {}});
  }

  void run() {
    for (int pass = 0;; ++pass) {
      if (!decodePass(pass) || broken_ || !looping_) break;
      // Around again: back to the first packet, the decoder emptied.
      const int rc = av_seek_frame(format_, stream_, startPts_, AVSEEK_FLAG_BACKWARD);
      if (rc < 0) {
        broken_ = true;
        error(0, "cannot seek to the clip's start: " + avError(rc));
        break;
      }
      avcodec_flush_buffers(codec_);
    }
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

  std::string name_;
  std::vector<uint8_t> bytes_;  // the clip itself, for a clip from a bundle
  size_t position_ = 0;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* sws_ = nullptr;
  std::shared_ptr<PixelPool> pixels_ = std::make_shared<PixelPool>();
  int stream_ = -1;
  double timeBase_ = 0;
  int64_t startPts_ = 0;

  std::atomic<bool> looping_{false};
  std::atomic<bool> broken_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // an item came or went, or stop
  std::deque<Item> queue_;
  size_t frames_ = 0;  // frames among the queued items
  bool stop_ = false;
  bool finished_ = false;
  std::thread worker_;
};

// ---- the player ----

VideoPlayer::VideoPlayer() = default;

VideoPlayer::VideoPlayer(const VideoPlayer& other)
    : Component(other),
      source(other.source),
      clip(other.clip),
      url(other.url),
      playOnAwake(other.playOnAwake),
      isLooping(other.isLooping),
      playbackSpeed(other.playbackSpeed),
      renderMode(other.renderMode) {}

VideoPlayer::~VideoPlayer() = default;

uint64_t VideoPlayer::frameCount() const { return decoder_ ? decoder_->frameCount : 0; }
double VideoPlayer::length() const { return decoder_ ? decoder_->length : 0; }
double VideoPlayer::frameRate() const { return decoder_ ? decoder_->frameRate : 0; }
int VideoPlayer::width() const { return decoder_ ? decoder_->width : 0; }
int VideoPlayer::height() const { return decoder_ ? decoder_->height : 0; }

std::string VideoPlayer::clipName() const { return source == VideoSource::Url ? url : clip; }

void VideoPlayer::fail(std::string message) {
  Log::error(message);
  pending_.push_back({Pending::Error, std::move(message)});
}

void VideoPlayer::Prepare() {
  if (decoder_) return;
  const std::string where = " on '" + gameObject().path() + "'";
  const std::string name = clipName();
  if (name.empty()) {
    fail("VideoPlayer" + where + ": no " + (source == VideoSource::Url ? "url" : "clip") + " to play");
    return;
  }
  std::vector<uint8_t> bytes;
  std::string path;
  if (source == VideoSource::VideoClip) {
    auto asset = AssetBundle::FindLoaded(clip);
    if (!asset || asset->isDestroyed()) {
      fail("VideoPlayer" + where + ": no clip \"" + clip + "\" in the loaded bundles");
      return;
    }
    const auto data = asset->bytes();
    bytes.assign(data.begin(), data.end());
  } else {
    path = url.starts_with("file://") ? url.substr(7) : url;
    if (path.find("://") != std::string::npos) {
      fail("VideoPlayer" + where + ": cannot play \"" + name + "\": not a local file");
      return;
    }
  }
  std::string why;
  decoder_ = Decoder::open(std::move(bytes), path, name, why);
  if (!decoder_) {
    fail("VideoPlayer" + where + ": cannot play \"" + name + "\": " + why);
    return;
  }
  decoder_->start(isLooping);
  pending_.push_back({Pending::Prepared, {}});
}

// From the clip's start with a new decoder; the shown frame stays until the next is due.
void VideoPlayer::restart() {
  auto shown = texture_;
  const bool wasPrepared = prepared_;
  release();
  Prepare();
  std::erase_if(pending_, [](const Pending& p) { return p.kind == Pending::Prepared; });
  prepared_ = wasPrepared && decoder_ != nullptr;
  if (decoder_) texture_ = std::move(shown);
}

void VideoPlayer::release() {
  decoder_.reset();
  std::erase_if(pending_, [](const Pending& p) { return p.kind == Pending::Prepared || p.kind == Pending::Started; });
  texture_ = nullptr;
  time_ = 0;
  frame_ = -1;
  pass_ = 0;
  passEnded_ = false;
  prepared_ = playing_ = paused_ = ended_ = false;
}

void VideoPlayer::Play() {
  if (!isActiveAndEnabled()) {
    Log::warning("VideoPlayer on '" + gameObject().path() + "' cannot play while disabled or inactive");
    return;
  }
  if (playing_) return;
  if (ended_) restart();
  if (!decoder_) Prepare();
  if (!decoder_) return;
  playing_ = true;
  paused_ = false;
  // A fresh start shows its first frame for the frame's whole time; a resume goes on.
  if (frame_ < 0) clockRunning_ = false;
  pending_.push_back({Pending::Started, {}});
}

void VideoPlayer::Pause() {
  playing_ = false;
  paused_ = decoder_ != nullptr;
}

void VideoPlayer::Stop() { release(); }

void VideoPlayer::OnEnable() {
  if (playOnAwake && !playing_) Play();
}

void VideoPlayer::OnDisable() {
  if (playing_) Pause();
}

void VideoPlayer::OnDestroy() {
  release();
  pending_.clear();
}

// What handlers cause while they run (a retry that fails again) waits for
// the next Update, so a handler that always retries cannot hold the frame.
void VideoPlayer::deliver() {
  std::vector<Pending> events = std::move(pending_);
  pending_.clear();
  for (const Pending& event : events) {
    switch (event.kind) {
      case Pending::Prepared:
        prepared_ = decoder_ != nullptr;
        prepareCompleted.Invoke(*this);
        break;
      case Pending::Started: started.Invoke(*this); break;
      case Pending::LoopPoint: loopPointReached.Invoke(*this); break;
      case Pending::Error: errorReceived.Invoke(*this, event.message); break;
    }
  }
}

void VideoPlayer::present() {
  decoder_->setLooping(isLooping);
  for (int passes = 0;; ++passes) {
    // The current pass's items that are due: its frames up to the clock,
    // its errors, its end mark. Leftovers of earlier passes are dropped.
    bool exhausted = false;  // the worker stopped and everything it made was taken
    while (!passEnded_) {
      Decoder::Item* item = decoder_->peek();
      if (!item) exhausted = true;
      if (!item || item->pass > pass_) break;
      if (item->pass < pass_) {
        decoder_->pop();
        continue;
      }
      if (item->kind == Decoder::Item::Frame) {
        if (item->pts > time_ + kTimeSlack) break;
        texture_ = std::move(item->texture);
        frame_ = item->index;
      } else if (item->kind == Decoder::Item::Error) {
        fail(std::move(item->message));
      } else {
        passEnded_ = true;
      }
      decoder_->pop();
    }
    const double len = length();
    // A stream that stopped short without its end mark ends where it stopped.
    if (exhausted) passEnded_ = true;
    if (!passEnded_) return;
    if (len > 0 && time_ < len - kTimeSlack) return;
    pending_.push_back({Pending::LoopPoint, {}});
    if (!isLooping || decoder_->broken() || len <= 0) {
      playing_ = false;
      ended_ = true;
      time_ = len;
      return;
    }
    time_ = std::max(0.0, time_ - len);
    if (passes + 1 >= kPassesPerUpdate) time_ = std::fmod(time_, len);
    ++pass_;
    passEnded_ = false;
    // The worker stopped at the end before looping was asked for: start it again.
    if (decoder_->finished()) {
      const double at = time_;
      restart();
      if (!decoder_) return;
      playing_ = true;
      time_ = at;
    }
  }
}

void VideoPlayer::Update() {
  deliver();
  if (!playing_ || !decoder_) return;
  // The clock runs from the first Update after Play, which shows the frame
  // at the current time: a clip's first frame stays up for its whole duration.
  if (clockRunning_) time_ += static_cast<double>(Time::deltaTime()) * playbackSpeed;
  clockRunning_ = true;
  present();
  deliver();
}

void registerVideoComponents(ComponentRegistry& registry) {
  registry.add<VideoPlayer>("VideoPlayer")
      .enumField("source", &VideoPlayer::source, {{"VideoClip", VideoSource::VideoClip}, {"Url", VideoSource::Url}})
      .field("clip", &VideoPlayer::clip)
      .field("url", &VideoPlayer::url)
      .field("playOnAwake", &VideoPlayer::playOnAwake)
      .field("isLooping", &VideoPlayer::isLooping)
      .field("playbackSpeed", &VideoPlayer::playbackSpeed)
      .enumField("renderMode", &VideoPlayer::renderMode,
                 {{"CameraFarPlane", VideoRenderMode::CameraFarPlane},
                  {"CameraNearPlane", VideoRenderMode::CameraNearPlane},
                  {"RenderTexture", VideoRenderMode::RenderTexture},
                  {"MaterialOverride", VideoRenderMode::MaterialOverride},
                  {"APIOnly", VideoRenderMode::APIOnly}});
}

}  // namespace engine
