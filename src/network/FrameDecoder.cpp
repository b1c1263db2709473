// Frame decoding across reads, gunzip and the body conversion of one frame.
//
// Pending bytes are appended to, not copied anew on every read, so a large
// payload arriving in many small reads costs linear time.
#include "network/FrameDecoder.h"

#include <limits>
#include <utility>

#include <zlib.h>

#include "engine/Log.h"
#include "network/BinaryReader2.h"

FrameDecoder::FrameDecoder() : FrameDecoder(Settings{}) {}

// A negative cap becomes 0, because it is later cast to size_t, where it would turn into a huge
// limit.
FrameDecoder::FrameDecoder(Settings settings) : settings_(std::move(settings)) {
  if (settings_.maxPayload < 0) settings_.maxPayload = 0;
}

// Clearing failure_ is what makes Feed accept data again; the settings stay as they are.
void FrameDecoder::Reset() {
  state_ = FrameDecoderState{};
  failure_.clear();
}

// Drops pending bytes and remembers the error, so later Feed calls repeat it. The result is passed
// in to preserve its count of frames already delivered.
FrameDecoder::Result FrameDecoder::Fail(Result result, std::string error) {
  state_ = FrameDecoderState{};
  failure_ = error;
  result.ok = false;
  result.error = std::move(error);
  return result;
}

// Loops over header and payload pairs and stores whatever is incomplete for the next call.
// Example: a 5-byte header announcing 100 bytes plus 40 payload bytes keeps those 40 with
// isReadHead set; 60 more complete the frame.
FrameDecoder::Result FrameDecoder::Feed(const uint8_t* data, size_t size, const FrameHandler& onFrame) {
  Result result;
  if (!failure_.empty()) {
    result.ok = false;
    result.error = failure_;
    return result;
  }
  if (data == nullptr) size = 0;

  // Work on the pending bytes followed by the chunk, or on the chunk alone.
  std::vector<uint8_t> joined;
  const uint8_t* p = data;
  size_t n = size;
  // The swap leaves state_.pack empty, so nothing stays pending unless keep() puts it back.
  if (!state_.pack.empty()) {
    state_.pack.insert(state_.pack.end(), data, data + size);
    joined.swap(state_.pack);
    p = joined.data();
    n = joined.size();
  }
  // Stores the bytes from `from` on. When the joined buffer is kept whole it is swapped back
  // rather than copied, which keeps many small reads cheap.
  auto keep = [&](size_t from) {
    if (from == 0 && !joined.empty()) {
      state_.pack.swap(joined);
    } else {
      state_.pack.assign(p + from, p + n);
    }
  };

  size_t off = 0;
  try {
    while (off < n) {
      // Skipped when an earlier call already parsed the header; the pending bytes then begin with
      // payload.
      if (!state_.isReadHead) {
        if (n - off < kHeaderSize) {
          keep(off);
          break;
        }
        state_.isCompress = p[off] != 0;
        const int64_t length = settings_.lengthField == LengthField::Signed
                                   ? int64_t(BinaryReader2::Int32FromBigEndian(p + off + 1))
                                   : int64_t(BinaryReader2::UInt32FromBigEndian(p + off + 1));
        // Compared as 64-bit, so an unsigned FF FF FF FF is 4294967295 here and cannot wrap.
        // Passing this test also makes the cast to int below lossless.
        if (length < 0 || length > settings_.maxPayload) {
          return Fail(result, "frame length " + std::to_string(length) + " outside 0.." +
                                  std::to_string(settings_.maxPayload));
        }
        state_.packageLen = static_cast<int>(length);
        state_.isReadHead = true;
        off += kHeaderSize;
      }
      const size_t available = n - off;
      const auto needed = static_cast<size_t>(state_.packageLen);
      // A zero-length payload is never short, so it is decoded in the same pass as its header.
      if (available < needed) {
        keep(off);
        // The numbers are the expected payload length and the bytes at hand, for example
        // 100_40_True.
        const std::string line = "消息包....................." + std::to_string(state_.packageLen) + "_" +
                                 std::to_string(available) + "_" + (state_.isCompress ? "True" : "False");
        if (settings_.log) {
          settings_.log(line);
        } else {
          engine::Log::info(line);
        }
        break;
      }
      // Cleared before decoding so that the next pass reads a header.
      state_.isReadHead = false;
      MsgpackJson::Message message =
          DecodePayload(p + off, needed, state_.isCompress, static_cast<size_t>(settings_.maxPayload));
      off += needed;
      // Counted before the handler runs, so a frame whose handler throws is included. Such an
      // exception also ends up in the catch below and fails the decoder.
      ++result.frames;
      if (onFrame) onFrame(message.event, std::move(message.text));
    }
  } catch (const std::exception& e) {
    return Fail(result, e.what());
  }
  return result;
}

MsgpackJson::Message FrameDecoder::DecodePayload(const uint8_t* payload, size_t size, bool compressed,
                                                 size_t maxPayload) {
  if (!compressed) return MsgpackJson::ToMessage(payload, size);
  const std::vector<uint8_t> plain = Gunzip(payload, size, maxPayload);
  return MsgpackJson::ToMessage(plain.data(), plain.size());
}

namespace {

// Releases zlib's state on each way out of Gunzip, including the throws. `open` is set only after
// a successful init, so inflateEnd is not run on an unstarted stream.
struct Inflater {
  z_stream zs{};
  bool open = false;
  ~Inflater() {
    if (open) inflateEnd(&zs);
  }
};

}  // namespace

std::vector<uint8_t> FrameDecoder::Gunzip(const uint8_t* data, size_t size, size_t maxOutput) {
  if (data == nullptr || size == 0) throw CodecError("gzip: empty body");
  // avail_in is a uInt, so a larger size would be cut off by the cast below.
  if (size > std::numeric_limits<uInt>::max()) throw CodecError("gzip: body too large");
  Inflater inflater;
  // 16 + window bits: a gzip wrapper, nothing else.
  if (inflateInit2(&inflater.zs, 16 + MAX_WBITS) != Z_OK) throw CodecError("gzip: cannot start inflating");
  inflater.open = true;
  inflater.zs.next_in = const_cast<Bytef*>(data);
  inflater.zs.avail_in = static_cast<uInt>(size);

  std::vector<uint8_t> out;
  uint8_t chunk[kGunzipChunk];
  for (;;) {
    inflater.zs.next_out = chunk;
    inflater.zs.avail_out = sizeof chunk;
    const int rc = inflate(&inflater.zs, Z_NO_FLUSH);
    const size_t got = sizeof chunk - inflater.zs.avail_out;
    // Checked before appending, so out.size() stays within maxOutput and the subtraction cannot
    // wrap. With a cap of 3000, the first 2048 bytes pass and a second piece may hold at most 952.
    if (got > maxOutput - out.size()) {
      throw CodecError("gzip: body inflates past " + std::to_string(maxOutput) + " bytes");
    }
    out.insert(out.end(), chunk, chunk + got);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // zlib reports Z_BUF_ERROR when it can make no progress; with the input used up, the stream
    // ended early.
    if (rc == Z_BUF_ERROR && inflater.zs.avail_in == 0) throw CodecError("gzip: truncated body");
    throw CodecError(std::string("gzip: ") + (inflater.zs.msg != nullptr ? inflater.zs.msg : "corrupt body"));
  }
  return out;
}
