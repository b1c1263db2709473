// Binary readers over an in-memory byte stream. `BinaryReader` reads in the
// platform's little-endian order; `BinaryReader2` overrides the integer kinds
// and strings the game server and the base data tables store big-endian.
// Both are script-visible; every read is bounds-checked and a read past the
// end raises EndOfStreamError instead of touching memory it does not own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Errors of the readers and streams; the script binding turns them into Lua errors.
class ReaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EndOfStreamError : public ReaderError {
 public:
  EndOfStreamError() : ReaderError("Unable to read beyond the end of the stream.") {}
};

class ObjectDisposedError : public ReaderError {
 public:
  ObjectDisposedError() : ReaderError("Cannot access a closed stream.") {}
};

class NullReferenceError : public ReaderError {
 public:
  NullReferenceError() : ReaderError("Object reference not set to an instance of an object.") {}
};

// A read-only stream over its own copy of some bytes.
class MemoryStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes);
  MemoryStream(const uint8_t* data, size_t size);

  int64_t Length() const;
  int64_t Position() const;
  // Past the end is allowed; reads there return nothing.
  void SetPosition(int64_t position);
  bool CanRead() const { return !closed_; }

  // Up to `count` bytes into buffer[index..]; the number read, 0 at the end.
  int Read(uint8_t* buffer, int bufferLength, int index, int count);
  // The next byte, or -1 at the end.
  int ReadByte();
  // Bytes left from the position; 0 at or past the end.
  size_t Remaining() const;
  // Direct view of the next `count` bytes (which must remain); advances.
  const uint8_t* Take(size_t count);

  void Close() { closed_ = true; }
  void Dispose() { Close(); }

 private:
  void EnsureOpen() const;

  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  bool closed_ = false;
};

// The platform's reader: little-endian, UTF-8 characters, 7-bit-encoded
// string lengths. Reads are virtual so the big-endian overrides also apply
// when a BinaryReader2 is used through this type.
class BinaryReader {
 public:
  explicit BinaryReader(std::shared_ptr<MemoryStream> stream);
  virtual ~BinaryReader() = default;
  BinaryReader(const BinaryReader&) = delete;
  BinaryReader& operator=(const BinaryReader&) = delete;

  // Null once closed.
  const std::shared_ptr<MemoryStream>& BaseStream() const { return stream_; }
  // Closes the stream too.
  virtual void Close();
  void Dispose() { Close(); }

  virtual uint8_t ReadByte();
  virtual int8_t ReadSByte();
  virtual bool ReadBoolean();
  // The next UTF-8 character's code point.
  virtual char32_t ReadChar();
  virtual int16_t ReadInt16();
  virtual uint16_t ReadUInt16();
  virtual int32_t ReadInt32();
  virtual uint32_t ReadUInt32();
  virtual int64_t ReadInt64();
  virtual uint64_t ReadUInt64();
  virtual float ReadSingle();
  virtual double ReadDouble();
  // A 16-byte decimal (lo, mid, hi, flags), as a double.
  virtual double ReadDecimal();
  virtual std::string ReadString();
  // Up to `count` bytes: fewer at the end of the stream.
  virtual std::vector<uint8_t> ReadBytes(int count);
  // Up to `count` characters, as UTF-8 text.
  virtual std::string ReadChars(int count);
  // The next character without consuming it, or -1 at the end.
  virtual int PeekChar();
  // The next character, or -1 at the end.
  virtual int Read();
  // Up to `count` bytes into buffer[index..]; the number read.
  virtual int Read(uint8_t* buffer, int bufferLength, int index, int count);

 protected:
  MemoryStream& Stream() const;
  // Exactly `count` bytes or EndOfStreamError (nothing is consumed then).
  void FillBuffer(uint8_t* out, size_t count);

 private:
  std::shared_ptr<MemoryStream> stream_;
};

class BinaryReader2 : public BinaryReader {
 public:
  using BinaryReader::BinaryReader;

  int16_t ReadInt16() override;
  int32_t ReadInt32() override;
  uint32_t ReadUInt32() override;
  int64_t ReadInt64() override;
  // A big-endian signed 16-bit length, then that many UTF-8 bytes.
  std::string ReadString() override;
  // Big-endian IEEE 754 single (ReadSingle stays little-endian).
  float ReadFloat();

  // Reverses array[start .. start+length). Null array: NullReferenceError;
  // negative start or length: "参数错误"; a range past the array: "超过数组长度".
  static void Reverse(uint8_t* array, int arrayLength, int start, int length);

  // Big-endian values of bytes known to be there (frame headers).
  static int32_t Int32FromBigEndian(const uint8_t* bytes);
  static uint32_t UInt32FromBigEndian(const uint8_t* bytes);

 private:
  template <typename T>
  T ReadBigEndian();
};
