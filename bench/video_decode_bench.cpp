// Decoding a clip through engine::VideoPlayer (its worker, the bounded queue,
// the main thread taking each frame on the stepped clock) next to FFmpeg's
// own decode of the same clip in a plain libavcodec loop, in the same run.
//
//   video_decode_bench [--repeat N] [--size WxH] [--frames N] [CLIP]
//
// Without CLIP it encodes one (MPEG-4 in AVI, 640x360, 300 frames at 30 fps)
// into a temporary folder. The engine steps exactly one clip frame per engine
// frame, so every frame is decoded, converted and shown. The baselines:
// "decode" (send/receive only) and "decode+rgba" (each frame also converted
// to RGBA with swscale, which is what a texture needs), both on the codec's
// default threading as the player decodes. The ratio printed is the player's
// median wall time over decode's.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Texture.h"
#include "engine/VideoPlayer.h"
#include "support/ClipWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pass {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds of the whole process (every thread)
  long frames = 0;
};

double processCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <class F>
Pass timed(F&& run) {
  Pass p;
  const double cpu0 = processCpu();
  const auto t0 = Clock::now();
  p.frames = run();
  p.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  p.cpu = processCpu() - cpu0;
  return p;
}

// The plain loop: demux, decode, and (with `rgba`) convert into one reused
// buffer, on the codec's default threads and swscale's defaults.
long ffmpegDecode(const std::string& path, bool rgba) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(format, nullptr);
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, format->streams[stream]->codecpar);
  ctx->thread_count = 0;  // the codec's own threading, as the player decodes
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  std::vector<uint8_t> pixels(static_cast<size_t>(ctx->width) * ctx->height * 4);
  long frames = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      if (rgba) {
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* planes[4] = {pixels.data()};
        int strides[4] = {frame->width * 4};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
      }
      ++frames;
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) avcodec_send_packet(ctx, packet);
    av_packet_unref(packet);
    drain();
  }
  avcodec_send_packet(ctx, nullptr);
  drain();
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  avformat_close_input(&format);
  return frames;
}

// The player on the engine's stepped clock, one clip frame per engine frame,
// until it stops at the clip's end; the frames it showed.
long playerDecode(const std::string& path, double fps) {
  auto& engine = engine::Engine::instance();
  engine.reset();
  engine.setClock(std::make_unique<engine::SteppedClock>(1.0 / fps));
  engine::GameObject* go = engine::GameObject::Create("Video");
  go->SetActive(false);
  auto* player = go->AddComponent<engine::VideoPlayer>();
  player->source = engine::VideoSource::Url;
  player->url = path;
  player->renderMode = engine::VideoRenderMode::APIOnly;
  go->SetActive(true);
  long shown = 0;
  const engine::Texture* last = nullptr;
  for (long i = 0; i < 1000000 && (player->isPlaying() || i == 0); ++i) {
    engine.step();
    if (auto t = player->texture(); t && t.get() != last) last = t.get(), ++shown;
  }
  engine.reset();
  return shown;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5, width = 640, height = 360, frames = 300;
  std::string clip;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
    else if (a == "--frames" && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    else if (!a.starts_with("--")) clip = a;
    else {
      std::fprintf(stderr, "usage: video_decode_bench [--repeat N] [--size WxH] [--frames N] [CLIP]\n");
      return 2;
    }
  }
  engine::Log::setStderrEnabled(false);
  namespace fs = std::filesystem;
  const fs::path temp = fs::temp_directory_path() / ("velmor-video-bench-" + std::to_string(::getpid()));
  if (clip.empty()) {
    fs::create_directories(temp);
    clip = (temp / "clip.avi").string();
    testsupport::ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    spec.fps = 30;
    spec.codec = "mpeg4";
    spec.paint = [&](int k, int x, int y) -> testsupport::Rgb {
      return {uint8_t((x + 3 * k) & 255), uint8_t((y * 2 + k) & 255), uint8_t((x ^ y) + k)};
    };
    std::string error;
    if (!testsupport::WriteClip(clip, spec, &error)) {
      std::fprintf(stderr, "video_decode_bench: cannot make the clip: %s\n", error.c_str());
      return 1;
    }
  }
  // The clip's frame rate, for the engine's step.
  double fps = 30;
  {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, clip.c_str(), nullptr, nullptr) < 0) {
      std::fprintf(stderr, "video_decode_bench: cannot open %s\n", clip.c_str());
      return 1;
    }
    avformat_find_stream_info(format, nullptr);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream >= 0 && format->streams[stream]->avg_frame_rate.num > 0) fps = av_q2d(format->streams[stream]->avg_frame_rate);
    avformat_close_input(&format);
  }
  std::printf("clip %s (%.0f fps), %d rounds\n", clip.c_str(), fps, repeat);

  ffmpegDecode(clip, true);  // warm the page cache and the libraries
  std::vector<double> walls[3], cpus[3];
  long counts[3] = {};
  const char* names[3] = {"ffmpeg decode", "ffmpeg decode+rgba", "VideoPlayer"};
  for (int r = 0; r < repeat; ++r) {
    const Pass passes[3] = {timed([&] { return ffmpegDecode(clip, false); }),
                            timed([&] { return ffmpegDecode(clip, true); }),
                            timed([&] { return playerDecode(clip, fps); })};
    for (int k = 0; k < 3; ++k) {
      walls[k].push_back(passes[k].wall);
      cpus[k].push_back(passes[k].cpu);
      counts[k] = passes[k].frames;
    }
  }
  for (int k = 0; k < 3; ++k)
    std::printf("  %-20s %5ld frames  wall %8.2f ms  cpu %8.2f ms  (%.1f us a frame)\n", names[k], counts[k],
                median(walls[k]) * 1e3, median(cpus[k]) * 1e3, median(walls[k]) * 1e6 / std::max(1L, counts[k]));
  const double ratio = median(walls[2]) / median(walls[0]);
  std::printf("VideoPlayer against ffmpeg decode alone: %.2f times (goal <= 1.2): %s\n", ratio, ratio <= 1.2 ? "met" : "missed");
  std::printf("VideoPlayer against ffmpeg decode+rgba: %.2f times\n", median(walls[2]) / median(walls[1]));
  std::error_code ec;
  fs::remove_all(temp, ec);
  const bool same = counts[0] == counts[1] && counts[1] == counts[2];
  if (!same) std::printf("frame counts differ: the player did not show every frame\n");
  return same ? 0 : 1;
}
