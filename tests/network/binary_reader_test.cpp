// The big-endian readers: byte order per read, strings, the end of the
// data, and DataBuffer's close.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "network/BinaryReader2.h"
#include "network/DataBuffer.h"

namespace {

using codec_test::Bytes;
using codec_test::Hex;

// The stream is shared with the reader, and tests reach it again through BaseStream() to see how
// much a read consumed.
std::unique_ptr<BinaryReader2> Reader(const Bytes& bytes) {
  return std::make_unique<BinaryReader2>(std::make_shared<MemoryStream>(bytes));
}

// The order depends on the method, not on the reader: 01 02 is 258 to ReadInt16 but 513 to
// ReadUInt16. A decimal is a little-endian integer of 12 bytes, then the scale in byte 14 and the
// sign in the top bit of byte 15, so 0F with scale 1 is 1.5. Results are compared as doubles,
// which hold all the expected values exactly.
TEST(BinaryReader2Test, ByteOrderPerRead) {
  struct C {
    const char* name;
    const char* hex;
    std::function<double(BinaryReader&)> read;
    double expected;
  };
  // Read through the base type: the big-endian overrides still apply.
  const std::vector<C> cases = {
      {"Int32 big", "00 00 01 02", [](BinaryReader& r) { return r.ReadInt32(); }, 258},
      {"Int16 big", "01 02", [](BinaryReader& r) { return r.ReadInt16(); }, 258},
      {"UInt16 little", "01 02", [](BinaryReader& r) { return r.ReadUInt16(); }, 513},
      {"Int32 -1", "FF FF FF FF", [](BinaryReader& r) { return r.ReadInt32(); }, -1},
      {"UInt32 max", "FF FF FF FF", [](BinaryReader& r) { return r.ReadUInt32(); }, 4294967295.0},
      {"Int16 negative", "FF FE", [](BinaryReader& r) { return r.ReadInt16(); }, -2},
      {"Int64 big", "00 00 00 01 00 00 00 02", [](BinaryReader& r) { return double(r.ReadInt64()); }, 4294967298.0},
      {"UInt64 little", "02 00 00 00 01 00 00 00", [](BinaryReader& r) { return double(r.ReadUInt64()); }, 4294967298.0},
      {"Double little", "00 00 00 00 00 00 F8 3F", [](BinaryReader& r) { return r.ReadDouble(); }, 1.5},
      {"Byte", "FE", [](BinaryReader& r) { return r.ReadByte(); }, 254},
      {"SByte", "FE", [](BinaryReader& r) { return r.ReadSByte(); }, -2},
      {"Boolean non-zero", "02", [](BinaryReader& r) { return r.ReadBoolean(); }, 1},
      {"Boolean zero", "00", [](BinaryReader& r) { return r.ReadBoolean(); }, 0},
      {"Decimal 1.5", "0F 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00", [](BinaryReader& r) { return r.ReadDecimal(); }, 1.5},
      {"Decimal -2^32", "00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 80", [](BinaryReader& r) { return r.ReadDecimal(); }, -4294967296.0},
  };
  for (const C& c : cases) {
    auto reader = Reader(Hex(c.hex));
    // Calling through the base reference would give the little-endian result if an override were
    // not virtual.
    BinaryReader& base = *reader;
    EXPECT_EQ(c.read(base), c.expected) << c.name;
    // The right value is not enough: a read that took too few bytes would throw off everything
    // read after it.
    EXPECT_EQ(reader->BaseStream()->Remaining(), 0u) << c.name;
  }
}

// The same four bytes go through both methods. Read from the high end they are 1.0; read from the
// low end they are 0x0000803F, whose exponent bits are all zero, hence a subnormal number.
TEST(BinaryReader2Test, FloatIsBigEndianSingleIsLittle) {
  EXPECT_EQ(Reader(Hex("3F 80 00 00"))->ReadFloat(), 1.0f);
  const float single = Reader(Hex("3F 80 00 00"))->ReadSingle();
  EXPECT_EQ(single, std::bit_cast<float>(uint32_t{0x0000803F}));
  EXPECT_EQ(std::fpclassify(single), FP_SUBNORMAL);
}

TEST(BinaryReader2Test, Strings) {
  struct C {
    const char* name;
    const char* hex;
    std::string expected;  // "!" for an error
  };
  // The length is a signed 16-bit big-endian count of bytes, not characters: the single character
  // of the utf-8 case has length 3. FF FF is therefore -1 and refused. A byte that is not valid
  // UTF-8 becomes U+FFFD, written here as EF BF BD, and does not fail the read.
  const std::vector<C> cases = {
      {"abc", "00 03 61 62 63", "abc"},
      {"empty", "00 00", ""},
      {"utf-8", "00 03 E4 B8 AD", "中"},
      {"ill-formed bytes", "00 02 61 FF", "a\xEF\xBF\xBD"},
      {"negative length", "FF FF 61", "!"},
      {"short data", "00 05 61 62", "!"},
      {"no length", "00", "!"},
  };
  for (const C& c : cases) {
    auto reader = Reader(Hex(c.hex));
    if (c.expected == "!") {
      EXPECT_THROW(reader->ReadString(), ReaderError) << c.name;
    } else {
      EXPECT_EQ(reader->ReadString(), c.expected) << c.name;
    }
  }
  // The base reader's own string: a 7-bit encoded length.
  Bytes longString = Hex("80 01");
  longString.resize(2 + 128, 'q');
  BinaryReader base(std::make_shared<MemoryStream>(longString));
  EXPECT_EQ(base.ReadString(), std::string(128, 'q'));
  // Five bytes in a row ask for another one, but a 32-bit length fits in five, so the reader has
  // to give up instead of shifting further.
  BinaryReader bad(std::make_shared<MemoryStream>(Hex("FF FF FF FF FF 01")));
  EXPECT_THROW(bad.ReadString(), ReaderError);
}

// Each case offers fewer bytes than the read needs. The position must still be 0 after the throw,
// so a caller that catches the error finds the stream where it was and not in the middle of a
// value.
TEST(BinaryReader2Test, ReadingPastTheEndRaisesAndConsumesNothing) {
  struct C {
    const char* name;
    size_t available;
    std::function<void(BinaryReader2&)> read;
  };
  const std::vector<C> cases = {
      {"Int32 with 3 bytes", 3, [](BinaryReader2& r) { r.ReadInt32(); }},
      {"UInt32 with 3 bytes", 3, [](BinaryReader2& r) { r.ReadUInt32(); }},
      {"Int16 with 1 byte", 1, [](BinaryReader2& r) { r.ReadInt16(); }},
      {"Int64 with 7 bytes", 7, [](BinaryReader2& r) { r.ReadInt64(); }},
      {"Float with 2 bytes", 2, [](BinaryReader2& r) { r.ReadFloat(); }},
      {"Single with 3 bytes", 3, [](BinaryReader2& r) { r.ReadSingle(); }},
      {"Double with 7 bytes", 7, [](BinaryReader2& r) { r.ReadDouble(); }},
      {"UInt16 with 1 byte", 1, [](BinaryReader2& r) { r.ReadUInt16(); }},
      {"UInt64 with 4 bytes", 4, [](BinaryReader2& r) { r.ReadUInt64(); }},
      {"Decimal with 15 bytes", 15, [](BinaryReader2& r) { r.ReadDecimal(); }},
      {"Byte with none", 0, [](BinaryReader2& r) { r.ReadByte(); }},
      {"Boolean with none", 0, [](BinaryReader2& r) { r.ReadBoolean(); }},
      {"Char with none", 0, [](BinaryReader2& r) { r.ReadChar(); }},
  };
  for (const C& c : cases) {
    auto reader = Reader(Bytes(c.available, 0x01));
    EXPECT_THROW(c.read(*reader), EndOfStreamError) << c.name;
    EXPECT_EQ(reader->BaseStream()->Position(), 0) << c.name;
  }
}

TEST(BinaryReader2Test, BytesAndCharsReturnWhatIsLeft) {
  auto reader = Reader(Hex("01 02 03"));
  EXPECT_EQ(reader->ReadBytes(2), Hex("01 02"));
  // Asking for more than is left is no error and returns the rest, here one byte; at the end the
  // result is empty. Only a negative count raises.
  EXPECT_EQ(reader->ReadBytes(1000000000), Hex("03"));
  EXPECT_TRUE(reader->ReadBytes(5).empty());
  EXPECT_THROW(reader->ReadBytes(-1), ReaderError);

  // The characters take one, two, three and four bytes, followed by a stray FF, so each way of
  // reading has to find the next character's start by itself. Peeking twice gives the same
  // character because it does not move the position.
  auto text = Reader(Bytes{'a', 0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 0xF0, 0x9F, 0x98, 0x80, 0xFF});
  EXPECT_EQ(text->PeekChar(), 'a');
  EXPECT_EQ(text->PeekChar(), 'a');
  EXPECT_EQ(text->ReadChar(), U'a');
  EXPECT_EQ(text->ReadChar(), U'é');
  EXPECT_EQ(text->Read(), 0x4E2D);
  EXPECT_EQ(text->ReadChars(10), "😀\xEF\xBF\xBD");  // stops at the end; the stray byte is U+FFFD
  // At the end, PeekChar() and Read() answer -1, whereas ReadChar() raises.
  EXPECT_EQ(text->PeekChar(), -1);
  EXPECT_EQ(text->Read(), -1);
}

TEST(BinaryReader2Test, ReadIntoABuffer) {
  auto reader = Reader(Hex("0A 0B 0C"));
  uint8_t buffer[4] = {};
  // The arguments are the buffer, its size, the offset and the count, so three bytes land in
  // elements 1 to 3. With nothing left, the next read returns 0 and does not raise.
  EXPECT_EQ(reader->Read(buffer, 4, 1, 3), 3);
  EXPECT_EQ(buffer[1], 0x0A);
  EXPECT_EQ(buffer[3], 0x0C);
  EXPECT_EQ(reader->Read(buffer, 4, 0, 4), 0);
  // Offset 2 plus count 3 is 5, past the size of 4. The stream is already at its end here, so the
  // arguments are checked even when there is nothing to copy.
  EXPECT_THROW(reader->Read(buffer, 4, 2, 3), ReaderError);  // past the buffer
  EXPECT_THROW(reader->Read(nullptr, 0, 0, 1), NullReferenceError);
}

// The scale may be at most 28, and 1D is 29. In the second value, byte 12 is set, which belongs to
// the part of the flags that must be zero.
TEST(BinaryReader2Test, InvalidDecimalIsRefused) {
  auto scale = Reader(Hex("01 00 00 00 00 00 00 00 00 00 00 00 00 00 1D 00"));  // scale 29
  EXPECT_THROW(scale->ReadDecimal(), ReaderError);
  auto bits = Reader(Hex("01 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00"));
  EXPECT_THROW(bits->ReadDecimal(), ReaderError);
}

TEST(BinaryReader2Test, ReverseChecksItsArguments) {
  uint8_t a[4] = {1, 2, 3, 4};
  // Only the three elements from index 1 are turned round, so 2, 3, 4 become 4, 3, 2 and the
  // leading 1 stays.
  BinaryReader2::Reverse(a, 4, 1, 3);
  EXPECT_EQ((std::vector<uint8_t>(a, a + 4)), (std::vector<uint8_t>{1, 4, 3, 2}));

  EXPECT_THROW(BinaryReader2::Reverse(nullptr, 0, 0, 0), NullReferenceError);
  struct C {
    int start, length;
    const char* message;
  };
  // Negative arguments and a range past the end have separate messages. Start 5 with length 0 is
  // refused although it touches nothing, because the start itself lies beyond the 4 elements.
  for (const C& c : {C{-1, 1, "参数错误"}, C{0, -1, "参数错误"}, C{2, 3, "超过数组长度"}, C{5, 0, "超过数组长度"}}) {
    try {
      BinaryReader2::Reverse(a, 4, c.start, c.length);
      // Reached only when Reverse() accepted the arguments; without it, a missing exception would
      // pass unnoticed.
      ADD_FAILURE() << c.start << "," << c.length;
    } catch (const ReaderError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(BinaryReader2Test, ClosedReaderRefusesReads) {
  auto reader = Reader(Hex("00 00 00 01"));
  // Fetched before Dispose(), since the reader gives up its stream there. Holding it shows that
  // disposing the reader closes the stream as well, even for others who share it.
  const auto stream = reader->BaseStream();
  reader->Dispose();
  EXPECT_EQ(reader->BaseStream(), nullptr);
  EXPECT_FALSE(stream->CanRead());
  EXPECT_THROW(reader->ReadInt32(), ObjectDisposedError);
  EXPECT_THROW(stream->Length(), ObjectDisposedError);
  reader->Close();  // twice is fine
}

TEST(DataBufferTest, ReadsTheTableAndCloses) {
  // A big-endian 2A, which is 42, then a string of length 2. The eight bytes are exactly used up
  // by the two reads.
  DataBuffer buffer(Hex("00 00 00 2A 00 02 68 69"));
  EXPECT_EQ(buffer.stream->Length(), 8);
  EXPECT_EQ(buffer.reader->ReadInt32(), 42);
  EXPECT_EQ(buffer.reader->ReadString(), "hi");

  // The shared pointer keeps the reader object alive after Close() drops the buffer's own. Reading
  // from it must then raise a clear error, because the stream beneath it is closed.
  const std::shared_ptr<BinaryReader2> kept = buffer.reader;  // as a script may keep it
  buffer.Close();
  EXPECT_EQ(buffer.reader, nullptr);
  EXPECT_EQ(buffer.stream, nullptr);
  EXPECT_THROW(kept->ReadByte(), ObjectDisposedError);
  // Both members are null by now, so closing again has to cope with that.
  buffer.Close();
}

TEST(DataBufferTest, EmptyTable) {
  // A null pointer is accepted together with size 0 and gives an open, empty stream, so the first
  // read meets the ordinary end-of-stream error.
  DataBuffer buffer(nullptr, 0);
  EXPECT_EQ(buffer.stream->Length(), 0);
  EXPECT_THROW(buffer.reader->ReadInt16(), EndOfStreamError);
}

}  // namespace
