// Memory stream, little-endian base reader and the big-endian BinaryReader2.
#include "network/BinaryReader2.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/Text.h"

// ---- MemoryStream ----

MemoryStream::MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

// A null pointer yields an empty stream whatever `size` says, so no range is built from null.
MemoryStream::MemoryStream(const uint8_t* data, size_t size)
    : bytes_(data != nullptr ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>()) {}

// Closing only sets a flag and keeps the bytes, so members that must refuse a closed stream come
// through here first, directly or by way of Remaining().
void MemoryStream::EnsureOpen() const {
  if (closed_) throw ObjectDisposedError();
}

int64_t MemoryStream::Length() const {
  EnsureOpen();
  return static_cast<int64_t>(bytes_.size());
}

int64_t MemoryStream::Position() const {
  EnsureOpen();
  return static_cast<int64_t>(position_);
}

// There is no upper check: the position may lie beyond the length, and Remaining() then reports 0.
void MemoryStream::SetPosition(int64_t position) {
  EnsureOpen();
  if (position < 0) throw ReaderError("Non-negative number required.");
  position_ = static_cast<size_t>(position);
}

// The comparison has to come first because the subtraction is unsigned: with 10 bytes and position
// 12 it would wrap to a huge count.
size_t MemoryStream::Remaining() const {
  EnsureOpen();
  return position_ < bytes_.size() ? bytes_.size() - position_ : 0;
}

// The check precedes the move, so a failed call leaves the position alone. The pointer refers into
// bytes_ and must not outlive the stream.
const uint8_t* MemoryStream::Take(size_t count) {
  if (count > Remaining()) throw EndOfStreamError();
  const uint8_t* p = bytes_.data() + position_;
  position_ += count;
  return p;
}

// Unlike Take, a request for more than remains gives a short read, not an error.
int MemoryStream::Read(uint8_t* buffer, int bufferLength, int index, int count) {
  EnsureOpen();
  if (buffer == nullptr) throw NullReferenceError();
  if (index < 0 || count < 0) throw ReaderError("Non-negative number required.");
  // Written as a subtraction so that a large index + count cannot overflow. Example: length 10,
  // index 8, count 3 leaves room for 2 and throws.
  if (bufferLength - index < count) throw ReaderError("Offset and length were out of bounds for the array.");
  const size_t n = std::min(Remaining(), static_cast<size_t>(count));
  // With the position past the end n is 0, and the source pointer is then not formed.
  if (n > 0) std::memcpy(buffer + index, bytes_.data() + position_, n);
  position_ += n;
  return static_cast<int>(n);
}

int MemoryStream::ReadByte() {
  if (Remaining() == 0) return -1;
  return bytes_[position_++];
}

// ---- BinaryReader ----

BinaryReader::BinaryReader(std::shared_ptr<MemoryStream> stream) : stream_(std::move(stream)) {
  if (!stream_) throw NullReferenceError();
}

// The stream is shared, so other holders find it closed as well. A second call finds stream_ null
// and does nothing.
void BinaryReader::Close() {
  if (stream_) stream_->Close();
  stream_.reset();
}

// Both tests are needed: stream_ is null after this reader's Close, while another holder of the
// stream may have closed it directly.
MemoryStream& BinaryReader::Stream() const {
  if (!stream_ || !stream_->CanRead()) throw ObjectDisposedError();
  return *stream_;
}

// Take runs before the copy, so on EndOfStreamError `out` stays unwritten too.
void BinaryReader::FillBuffer(uint8_t* out, size_t count) {
  std::memcpy(out, Stream().Take(count), count);
}

uint8_t BinaryReader::ReadByte() {
  const int b = Stream().ReadByte();
  if (b < 0) throw EndOfStreamError();
  return static_cast<uint8_t>(b);
}

// Reinterprets the same bits: 0xFF becomes -1.
int8_t BinaryReader::ReadSByte() { return static_cast<int8_t>(ReadByte()); }

bool BinaryReader::ReadBoolean() { return ReadByte() != 0; }

// Turns Read's -1 into an exception, since char32_t has no value to spare for the end of the
// stream.
char32_t BinaryReader::ReadChar() {
  const int c = Read();
  if (c < 0) throw EndOfStreamError();
  return static_cast<char32_t>(c);
}

namespace {

// Copies through memcpy because the bytes may sit at an unaligned address in the stream. The
// caller must supply sizeof(T) bytes; there is no check here.
template <typename T>
T FromLittleEndian(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    auto* p = reinterpret_cast<uint8_t*>(&value);
    std::reverse(p, p + sizeof(T));
  }
  return value;
}

}  // namespace

// The byte count given to Take must equal the size of the type, as FromLittleEndian copies that
// many.
int16_t BinaryReader::ReadInt16() { return FromLittleEndian<int16_t>(Stream().Take(2)); }
uint16_t BinaryReader::ReadUInt16() { return FromLittleEndian<uint16_t>(Stream().Take(2)); }
int32_t BinaryReader::ReadInt32() { return FromLittleEndian<int32_t>(Stream().Take(4)); }
uint32_t BinaryReader::ReadUInt32() { return FromLittleEndian<uint32_t>(Stream().Take(4)); }
int64_t BinaryReader::ReadInt64() { return FromLittleEndian<int64_t>(Stream().Take(8)); }
uint64_t BinaryReader::ReadUInt64() { return FromLittleEndian<uint64_t>(Stream().Take(8)); }
float BinaryReader::ReadSingle() { return FromLittleEndian<float>(Stream().Take(4)); }
double BinaryReader::ReadDouble() { return FromLittleEndian<double>(Stream().Take(8)); }

// The value is a 96-bit integer divided by a power of ten. Example: lo 12345 with flags 0x00020000
// has scale 2 and gives 123.45. A double holds 53 bits of mantissa, so long decimals are rounded.
double BinaryReader::ReadDecimal() {
  uint8_t raw[16];
  FillBuffer(raw, sizeof raw);
  const uint32_t lo = FromLittleEndian<uint32_t>(raw);
  const uint32_t mid = FromLittleEndian<uint32_t>(raw + 4);
  const uint32_t hi = FromLittleEndian<uint32_t>(raw + 8);
  const uint32_t flags = FromLittleEndian<uint32_t>(raw + 12);
  const uint32_t scale = (flags >> 16) & 0xFF;
  // Bits 16 to 23 hold the scale and bit 31 the sign; the rest must be zero. The 16 bytes are
  // already consumed when this throws.
  if ((flags & 0x7F00FFFFu) != 0 || scale > 28) {
    throw ReaderError("Decimal byte array constructor requires an array of length four containing valid decimal bytes.");
  }
  const double mantissa = std::ldexp(static_cast<double>(hi), 64) + std::ldexp(static_cast<double>(mid), 32) + lo;
  const double value = mantissa / std::pow(10.0, scale);
  return (flags & 0x80000000u) ? -value : value;
}

// The length counts bytes, not characters. Example: prefix AC 02 gives 0x2C + (2 << 7) = 300.
std::string BinaryReader::ReadString() {
  // 7 bits per byte, low groups first; a fifth byte may carry only 4 bits.
  uint32_t length = 0;
  for (int shift = 0;; shift += 7) {
    // Tested before the read, so a sixth length byte is left in the stream.
    if (shift == 35) throw ReaderError("Too many bytes in what should have been a 7-bit encoded integer.");
    const uint8_t b = ReadByte();
    length |= static_cast<uint32_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  if (length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    throw ReaderError("BinaryReader encountered an invalid string length.");
  }
  const uint8_t* p = Stream().Take(length);
  return engine::ToValidUtf8(std::string_view(reinterpret_cast<const char*>(p), length));
}

// Capping at Remaining() first means Take cannot hit the end here.
std::vector<uint8_t> BinaryReader::ReadBytes(int count) {
  if (count < 0) throw ReaderError("Non-negative number required.");
  MemoryStream& s = Stream();
  const size_t n = std::min(s.Remaining(), static_cast<size_t>(count));
  const uint8_t* p = s.Take(n);
  return std::vector<uint8_t>(p, p + n);
}

// Counts code points, so the result can hold more bytes than `count`.
std::string BinaryReader::ReadChars(int count) {
  if (count < 0) throw ReaderError("Non-negative number required.");
  std::string out;
  for (int i = 0; i < count; ++i) {
    const int c = Read();
    if (c < 0) break;
    engine::AppendUtf8(out, static_cast<char32_t>(c));
  }
  return out;
}

// Read moves the position by a whole character, so the old position is saved and put back.
int BinaryReader::PeekChar() {
  MemoryStream& s = Stream();
  const int64_t at = s.Position();
  const int c = Read();
  s.SetPosition(at);
  return c;
}

// Takes the whole remainder because a character's byte length is known only after decoding, then
// sets the position back to just behind that character.
int BinaryReader::Read() {
  MemoryStream& s = Stream();
  const size_t left = s.Remaining();
  if (left == 0) return -1;
  const size_t at = static_cast<size_t>(s.Position());
  // Decode in place, then consume exactly the character's bytes.
  const uint8_t* p = s.Take(left);
  const engine::Utf8Char c = engine::DecodeUtf8(std::string_view(reinterpret_cast<const char*>(p), left));
  s.SetPosition(static_cast<int64_t>(at + c.length));
  return static_cast<int>(c.codePoint);
}

int BinaryReader::Read(uint8_t* buffer, int bufferLength, int index, int count) {
  return Stream().Read(buffer, bufferLength, index, count);
}

// ---- BinaryReader2 ----

void BinaryReader2::Reverse(uint8_t* array, int arrayLength, int start, int length) {
  if (array == nullptr) throw NullReferenceError();
  if (start < 0 || length < 0) throw ReaderError("参数错误");
  // The sum is widened to 64 bits so that it cannot overflow int. A range ending exactly at the
  // array's end is accepted.
  if (static_cast<int64_t>(start) + length > arrayLength) throw ReaderError("超过数组长度");
  std::reverse(array + start, array + start + length);
}

// Reads the bytes in stream order and flips them on a little-endian host. Example: 00 00 01 02
// becomes 02 01 00 00 in memory, which is 258.
template <typename T>
T BinaryReader2::ReadBigEndian() {
  uint8_t raw[sizeof(T)];
  FillBuffer(raw, sizeof(T));
  if constexpr (std::endian::native == std::endian::little) {
    Reverse(raw, sizeof(T), 0, sizeof(T));
  }
  T value;
  std::memcpy(&value, raw, sizeof(T));
  return value;
}

// ReadUInt16 and ReadUInt64 have no override in this class, so they keep the base class's
// little-endian order.
int16_t BinaryReader2::ReadInt16() { return ReadBigEndian<int16_t>(); }
int32_t BinaryReader2::ReadInt32() { return ReadBigEndian<int32_t>(); }
uint32_t BinaryReader2::ReadUInt32() { return ReadBigEndian<uint32_t>(); }
int64_t BinaryReader2::ReadInt64() { return ReadBigEndian<int64_t>(); }
float BinaryReader2::ReadFloat() { return ReadBigEndian<float>(); }

std::string BinaryReader2::ReadString() {
  const int16_t length = ReadInt16();
  // Must be caught before the cast to size_t, where -1 would turn into an enormous count. The
  // largest possible string is 32767 bytes.
  if (length < 0) throw ReaderError("negative string length " + std::to_string(length));
  const uint8_t* p = Stream().Take(static_cast<size_t>(length));
  return engine::ToValidUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(length)));
}

// The bytes are widened before shifting, as a byte of 0x80 or more shifted by 24 would not fit a
// signed int. The caller guarantees four readable bytes.
uint32_t BinaryReader2::UInt32FromBigEndian(const uint8_t* b) {
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

// Same bits read as signed: FF FF FF FF gives -1, which lets a caller detect a negative length.
int32_t BinaryReader2::Int32FromBigEndian(const uint8_t* b) {
  return static_cast<int32_t>(UInt32FromBigEndian(b));
}
