// DataBuffer: a table's bytes wrapped in a memory stream and a BinaryReader2.
#include "network/DataBuffer.h"

DataBuffer::DataBuffer(std::vector<uint8_t> bytes)
    : stream(std::make_shared<MemoryStream>(std::move(bytes))),
      reader(std::make_shared<BinaryReader2>(stream)) {}

DataBuffer::DataBuffer(const uint8_t* data, size_t size)
    : stream(std::make_shared<MemoryStream>(data, size)),
      reader(std::make_shared<BinaryReader2>(stream)) {}

void DataBuffer::Close() {
  if (reader) {
    reader->Close();
    reader.reset();
  }
  if (stream) {
    stream->Dispose();
    stream.reset();
  }
}
