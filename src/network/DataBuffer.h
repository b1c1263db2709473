// DataBuffer: one base data table handed to the scripts, its bytes behind a
// read-only stream and a big-endian reader the scripts read its fields with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "network/BinaryReader2.h"

class DataBuffer {
 public:
  explicit DataBuffer(std::vector<uint8_t> bytes);
  DataBuffer(const uint8_t* data, size_t size);
  DataBuffer(const DataBuffer&) = delete;
  DataBuffer& operator=(const DataBuffer&) = delete;

  // Closes the reader and the stream and clears both fields. Scripts that
  // kept the reader get ObjectDisposedError from it afterwards, never a
  // dangling stream. Closing twice does nothing.
  void Close();

  // Script-visible; null after Close. Shared: a reader the scripts keep
  // stays usable after this buffer is gone, until someone closes it.
  std::shared_ptr<MemoryStream> stream;
  std::shared_ptr<BinaryReader2> reader;
};
