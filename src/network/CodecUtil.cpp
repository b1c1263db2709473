// CodecUtil: gzip (zlib), Base64 text of gzip (OpenSSL) and MessagePack reads.
#include "network/CodecUtil.h"

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include <msgpack.hpp>
#include <openssl/evp.h>
#include <zlib.h>

#include "core/HostLog.h"

// The first MessagePack object of a byte array, with the memory it points into.
struct CodecUtil::MsgpackValue::Impl {
  // Owns the zone that holds the object's nested data, so the object is valid only while this
  // handle lives.
  msgpack::object_handle handle;
};

namespace {

// zlib's window bits for a gzip header and trailer.
constexpr int kGzipWindow = 15 + 16;
// Size of the stack buffer that Decompress inflates into, not a limit on the result.
constexpr size_t kChunk = 1024;

std::string base64Encode(const std::vector<uint8_t>& bytes) {
  return CodecUtil::Base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Decodes into an oversized buffer and then trims it. Four characters give at most three bytes, so
// 8 characters yield up to 6 bytes in a buffer of 12.
std::vector<uint8_t> base64Decode(const std::string& text) {
  std::vector<uint8_t> out(3 * (text.size() / 4 + 1) + 3);
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  if (!ctx) throw std::runtime_error("base64: out of memory");
  EVP_DecodeInit(ctx);
  int written = 0;
  int tail = 0;
  int rc = EVP_DecodeUpdate(ctx, out.data(), &written, reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
  // Completes the decoding and fails on an incomplete last group. A result of 0 from the update is
  // not an error, hence the tests against negative values.
  if (rc >= 0) rc = EVP_DecodeFinal(ctx, out.data() + written, &tail);
  // Freed before the throw below so that the failure path does not leak the context.
  EVP_ENCODE_CTX_free(ctx);
  if (rc < 0) throw std::runtime_error("GZipDecompressString: the text is not Base64");
  out.resize(static_cast<size_t>(written + tail));
  return out;
}

}  // namespace

std::string CodecUtil::Base64Encode(std::string_view bytes) {
  if (bytes.empty()) return {};
  // Each started group of 3 bytes takes 4 characters, and EVP_EncodeBlock adds a terminating NUL.
  // One byte needs 4 * 1 + 1 = 5; the returned count leaves out the NUL, so the resize drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

// Works in a single deflate call: deflateBound sizes the output for the worst case, so Z_FINISH
// can run to Z_STREAM_END. Empty input still produces a gzip header and trailer.
std::vector<uint8_t> CodecUtil::Compress(const std::vector<uint8_t>& bytes) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("Compress: gzip stream could not start");
  std::vector<uint8_t> out(deflateBound(&zs, static_cast<uLong>(bytes.size())));
  zs.next_in = const_cast<Bytef*>(bytes.data());
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  // total_out must be read, and the stream released, before the result code is allowed to throw.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("Compress: gzip stream failed");
  return out;
}

// Inflates piece by piece because the output size is not known beforehand. Example: 2500 bytes
// arrive as 1024, 1024 and 452. Empty input makes no progress and throws.
std::vector<uint8_t> CodecUtil::Decompress(const std::vector<uint8_t>& bytes) {
  z_stream zs{};
  if (inflateInit2(&zs, kGzipWindow) != Z_OK) throw std::runtime_error("Decompress: gzip stream could not start");
  zs.next_in = const_cast<Bytef*>(bytes.data());
  zs.avail_in = static_cast<uInt>(bytes.size());
  std::vector<uint8_t> out;
  uint8_t chunk[kChunk];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = chunk;
    zs.avail_out = kChunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Appends just the part of the chunk that was filled; output of a failed step is dropped.
    if (rc == Z_OK || rc == Z_STREAM_END) out.insert(out.end(), chunk, chunk + (kChunk - zs.avail_out));
    // No progress with input used up: the stream was cut short.
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) rc = Z_BUF_ERROR;
  }
  // Copied while the stream is still live, before inflateEnd. It stays empty when zlib gives no
  // message.
  const std::string why = zs.msg ? zs.msg : "";
  inflateEnd(&zs);
  if (rc != Z_STREAM_END)
    throw std::runtime_error("Decompress: not a whole gzip stream" + (why.empty() ? std::string() : " (" + why + ")"));
  return out;
}

std::string CodecUtil::GZipCompressString(const std::string& text) {
  // Without this, empty text would become the Base64 of an empty gzip stream instead of "".
  if (text.empty()) return {};
  return base64Encode(Compress(std::vector<uint8_t>(text.begin(), text.end())));
}

// Undoes the steps in reverse order; either one throws std::runtime_error on bad input.
std::string CodecUtil::GZipDecompressString(const std::string& text) {
  if (text.empty()) return {};
  const std::vector<uint8_t> plain = Decompress(base64Decode(text));
  return std::string(plain.begin(), plain.end());
}

namespace {

constexpr std::size_t kMaxDepth = 512;

// Parses from offset 0 and stops after one object, ignoring what follows. No reference function is
// passed, so msgpack copies string and binary data into the handle and `bytes` may be freed
// afterwards.
msgpack::object_handle unpackFirst(const std::vector<uint8_t>& bytes) {
  try {
    std::size_t offset = 0;
    bool referenced = false;
    // Rendering recurses once per level: deeper nesting is refused.
    const msgpack::unpack_limit limit(0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, kMaxDepth);
    return msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size(), offset, referenced, nullptr,
                           nullptr, limit);
  } catch (const std::exception& e) {
    // Rethrown as one type, so callers need not know msgpack's exception classes.
    throw std::runtime_error(std::string("MessagePack: ") + e.what());
  }
}

}  // namespace

std::string CodecUtil::GetJsonFromMsgpackBytes(const std::vector<uint8_t>& bytes) {
  // Must stay in scope while the object is printed, since get() refers to memory the handle owns.
  const msgpack::object_handle handle = unpackFirst(bytes);
  std::ostringstream text;
  text << handle.get();
  return text.str();
}

std::shared_ptr<CodecUtil::MsgpackValue> CodecUtil::GetFromMsgpackBytes(const std::vector<uint8_t>& bytes) {
  // Filled through a non-const pointer first, because MsgpackValue exposes its Impl as const.
  auto impl = std::make_shared<MsgpackValue::Impl>();
  impl->handle = unpackFirst(bytes);
  auto value = std::make_shared<MsgpackValue>();
  value->impl = std::move(impl);
  return value;
}
