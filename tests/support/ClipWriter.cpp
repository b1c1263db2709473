// Encodes short clips with libavcodec and muxes them with libavformat.
#include "support/ClipWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

// Paints frames in RGB, converts them to YUV, encodes them and muxes them into a file, and matches
// decoded pixels back to the palette here. WriteClip and EncodeClip both run encodeToFile on a
// temporary path: the first renames the result into place, the second reads it back and deletes
// it. encodeToFile has to keep its order of open, header, frames, flush and trailer, while Encode
// releases whatever was acquired if a step fails.
constexpr Rgb kColors[8] = {{230, 30, 30},  {30, 200, 40},   {30, 60, 230},  {240, 230, 40},
                            {40, 220, 230}, {220, 40, 220},  {250, 250, 250}, {20, 20, 20}};

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Everything one encode holds, freed together.
struct Encode {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  // Runs on every return of encodeToFile, so any member may still be null. The output file is
  // closed before the format context that points to it is freed.
  ~Encode() {
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

bool fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

// Sends `frame` (null: the end) and writes the packets that come out.
bool writePackets(Encode& e, AVStream* stream, AVFrame* frame, std::string* error) {
  if (int rc = avcodec_send_frame(e.codec, frame); rc < 0) return fail(error, "encode: " + avError(rc));
  for (;;) {
    // One frame may yield no packet or several. EAGAIN means the encoder wants another frame and
    // EOF that it is drained after the null frame, so both end the loop as success.
    const int rc = avcodec_receive_packet(e.codec, e.packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return fail(error, "encode: " + avError(rc));
    // The encoder counts time in ticks of 1/fps, but avformat_write_header may replace the
    // stream's time base with one the container needs, so packet times are converted before
    // muxing.
    av_packet_rescale_ts(e.packet, e.codec->time_base, stream->time_base);
    e.packet->stream_index = stream->index;
    if (int w = av_interleaved_write_frame(e.format, e.packet); w < 0) return fail(error, "mux: " + avError(w));
  }
}

bool encodeToFile(const std::string& path, const ClipSpec& spec, std::string* error) {
  av_log_set_level(AV_LOG_ERROR);
  Encode e;
  const AVCodec* encoder = avcodec_find_encoder_by_name(spec.codec.c_str());
  if (!encoder) return fail(error, "no encoder " + spec.codec);
  // The muxer is chosen by name because WriteClip's temporary path ends in ".part" and the process
  // id, an extension that tells libavformat nothing.
  if (int rc = avformat_alloc_output_context2(&e.format, nullptr, spec.container.c_str(), path.c_str()); rc < 0)
    return fail(error, "no muxer " + spec.container + ": " + avError(rc));
  AVStream* stream = avformat_new_stream(e.format, nullptr);
  e.codec = avcodec_alloc_context3(encoder);
  if (!stream || !e.codec) return fail(error, "out of memory");
  const bool jpeg = encoder->id == AV_CODEC_ID_MJPEG;
  e.codec->width = spec.width;
  e.codec->height = spec.height;
  e.codec->time_base = {1, spec.fps};
  e.codec->framerate = {spec.fps, 1};
  e.codec->pix_fmt = jpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  e.codec->gop_size = 12;
  e.codec->max_b_frames = 0;
  e.codec->flags |= AV_CODEC_FLAG_QSCALE;
  e.codec->global_quality = FF_QP2LAMBDA * (jpeg ? 4 : 5);
  // Formats with this flag keep the codec's setup data in the file header. It must be set before
  // avcodec_open2, and the parameters are copied after the open so that they include that data.
  if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int rc = avcodec_open2(e.codec, encoder, nullptr); rc < 0) return fail(error, "open encoder: " + avError(rc));
  if (int rc = avcodec_parameters_from_context(stream->codecpar, e.codec); rc < 0) return fail(error, avError(rc));
  stream->time_base = e.codec->time_base;
  if (int rc = avio_open(&e.format->pb, path.c_str(), AVIO_FLAG_WRITE); rc < 0)
    return fail(error, "open " + path + ": " + avError(rc));
  if (int rc = avformat_write_header(e.format, nullptr); rc < 0) return fail(error, "header: " + avError(rc));

  e.frame = av_frame_alloc();
  e.packet = av_packet_alloc();
  if (!e.frame || !e.packet) return fail(error, "out of memory");
  e.frame->format = e.codec->pix_fmt;
  e.frame->width = spec.width;
  e.frame->height = spec.height;
  if (int rc = av_frame_get_buffer(e.frame, 0); rc < 0) return fail(error, avError(rc));
  e.sws = sws_getContext(spec.width, spec.height, AV_PIX_FMT_RGB24, spec.width, spec.height, e.codec->pix_fmt,
                         SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!e.sws) return fail(error, "no RGB to YUV conversion");
  std::vector<uint8_t> rgb(static_cast<size_t>(spec.width) * spec.height * 3);
  for (int k = 0; k < spec.frames; ++k) {
    for (int y = 0; y < spec.height; ++y)
      for (int x = 0; x < spec.width; ++x) {
        const Rgb c = spec.paint ? spec.paint(k, x, y) : ClipColor(k);
        // Rows follow each other without padding, three bytes a pixel: at width 64, the pixel x =
        // 2, y = 1 starts at (64 + 2) * 3 = 198.
        uint8_t* p = &rgb[(static_cast<size_t>(y) * spec.width + x) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
      }
    // The encoder may still hold a reference to the previous picture's buffer, so the frame gets a
    // writable one before sws_scale overwrites it.
    if (int rc = av_frame_make_writable(e.frame); rc < 0) return fail(error, avError(rc));
    const uint8_t* planes[1] = {rgb.data()};
    const int strides[1] = {spec.width * 3};
    sws_scale(e.sws, planes, strides, 0, spec.height, e.frame->data, e.frame->linesize);
    // Times are in ticks of the codec's time base: at 10 fps, frame 5 is shown at 0.5 s.
    e.frame->pts = k;
    e.frame->quality = e.codec->global_quality;
    if (!writePackets(e, stream, e.frame, error)) return false;
  }
  // The null frame drains packets the encoder still holds, which must be written before the
  // trailer closes the file.
  if (!writePackets(e, stream, nullptr, error)) return false;
  if (int rc = av_write_trailer(e.format); rc < 0) return fail(error, "trailer: " + avError(rc));
  return true;
}

std::string tempBeside(const std::string& path) {
  return path + ".part" + std::to_string(::getpid());
}

}  // namespace

// The second modulo keeps negative frames in range: -1 % 8 is -1, adding 8 gives 7, and 7 % 8
// stays 7.
Rgb ClipColor(int frame) { return kColors[((frame % 8) + 8) % 8]; }

int NearestClipColor(const uint8_t* rgba) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 8; ++i) {
    const long dr = rgba[0] - kColors[i].r, dg = rgba[1] - kColors[i].g, db = rgba[2] - kColors[i].b;
    const long d = dr * dr + dg * dg + db * db;
    // A negative bestDistance means nothing has been compared yet. The strict comparison keeps the
    // lower index on a tie.
    if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

bool WriteClip(const std::string& path, const ClipSpec& spec, std::string* error) {
  const std::string temp = tempBeside(path);
  std::error_code ec;
  if (!encodeToFile(temp, spec, error)) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  // The temporary file lies in the target's own folder, so the rename stays on one file system and
  // a reader finds either the old file or the complete new one.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return fail(error, "rename to " + path + ": " + ec.message());
  }
  return true;
}

std::vector<uint8_t> EncodeClip(const ClipSpec& spec, std::string* error) {
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path(ec);
  const std::string temp = (dir / ("velmor-clip-" + std::to_string(::getpid()) + "." + spec.container)).string();
  std::vector<uint8_t> bytes;
  if (encodeToFile(temp, spec, error)) {
    std::ifstream in(temp, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.empty() && error) *error = "cannot read back " + temp;
  }
  std::filesystem::remove(temp, ec);
  return bytes;
}

}  // namespace testsupport
