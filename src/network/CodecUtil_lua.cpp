// The compression and MessagePack members of the script global `Util`
// (Compress is host-side). Byte arrays are Lua strings.
#include "lua/bind/Class.h"
#include "network/CodecUtil.h"

namespace lua {

void RegisterUtilCodec(State& state) {
  Class<CodecUtil::MsgpackValue>(state, "MsgpackValue");
  Class<StaticClass<"Util">>(state, "Util")
      .method("Decompress", &CodecUtil::Decompress)
      .method("GZipCompressString", &CodecUtil::GZipCompressString)
      .method("GZipDecompressString", &CodecUtil::GZipDecompressString)
      .method("GetJsonFromMsgpackBytes", &CodecUtil::GetJsonFromMsgpackBytes)
      .method("GetFromMsgpackBytes", &CodecUtil::GetFromMsgpackBytes);
}

}  // namespace lua
