// NetworkManager and the byte readers as scripts see them: the manager's
// forwarding calls, its event queue and statistics (`NetworkManager.AddEvent`,
// `NetworkManager.CMD_BYTE_LEN`), the two clients behind it, the base data's
// DataBuffer with its MemoryStream and BinaryReader2, and ByteBuffer for the
// scripts' own use. Reader errors (a read past the end, a closed stream) and
// codec errors (a message without "c") reach the calling script as Lua errors.
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lua/bind/Class.h"
#include "network/BinaryReader2.h"
#include "network/DataBuffer.h"
#include "network/NetworkManager.h"
#include "network/SocketClient.h"
#include "network/WebSocketClient.h"

namespace lua {

// A statistics map reaches scripts as a table {command = value}, read when asked.
template <>
struct Type<std::map<int, int>> {
  // The table is built afresh from the map on each push, so a script that writes into it changes
  // only its own copy and never the counters.
  static int push(lua_State* L, const std::map<int, int>& items) {
    // The commands are keys of any size, not a 1..n sequence, so no array slots are asked for and
    // the whole count goes to the hash part.
    lua_createtable(L, 0, static_cast<int>(items.size()));
    for (const auto& [key, value] : items) {
      lua_pushnumber(L, key);
      lua_pushnumber(L, value);
      // With key and value on top, the table sits at -3; rawset pops both, which leaves the table
      // on top for the next turn and, after the last, as the one returned value.
      lua_rawset(L, -3);
    }
    return 1;
  }
};

namespace {

using ScriptArgsList = std::vector<PlainValue>;

// The two argument lists hold different variant types, so each value is unpacked by visit and
// rebuilt from whichever alternative it holds. A new alternative in PlainValue must also be
// constructible as a ScriptArgs element, or this stops compiling.
ScriptArgs toScriptArgs(const Rest<PlainValue>& rest) {
  ScriptArgs out;
  out.reserve(rest.items.size());
  for (const auto& v : rest.items) std::visit([&](const auto& x) { out.emplace_back(x); }, v);
  return out;
}

// The reverse of toScriptArgs. No result stays apart from an empty list of results: the first
// comes back as nullopt, the second as a list with no elements.
std::optional<ScriptArgsList> fromScriptArgs(const std::optional<ScriptArgs>& results) {
  if (!results) return std::nullopt;
  ScriptArgsList out;
  out.reserve(results->size());
  for (const auto& v : *results) std::visit([&](const auto& x) { out.emplace_back(x); }, v);
  return out;
}

// The clients live inside the manager; scripts hold them through the manager's
// handle, so a client kept past the manager's end says so instead of dangling.
struct SocketClientView {
  // A handle and not a pointer to the client: the view owns nothing, and all connection state
  // stays in the client, so several views of one manager act on the same connection.
  engine::Handle<NetworkManager> manager;
  ::SocketClient& client() const {
    NetworkManager* m = manager.get();
    if (!m) throw std::runtime_error("attempt to use the SocketClient of a destroyed NetworkManager");
    // The client is looked up on every call and is created on first use, so even reading
    // "connected" through a fresh view brings one into being.
    return m->SocketClient();
  }
};

// The same arrangement as SocketClientView, for the manager's other client; it reaches that client
// whatever useWebSocket says.
struct WebSocketClientView {
  engine::Handle<NetworkManager> manager;
  ::WebSocketClient& client() const {
    NetworkManager* m = manager.get();
    if (!m) throw std::runtime_error("attempt to use the WebSocketClient of a destroyed NetworkManager");
    return m->webSocketClient();
  }
};

// Lets scripts test for the absence of a result instead of the length of a list when no request is
// waiting.
std::optional<std::vector<std::string>> nothingWhenEmpty(std::vector<std::string> texts) {
  if (texts.empty()) return std::nullopt;
  return texts;
}

// The scripts' connect callback, run on the main thread after event 101.
std::function<void()> connectCallback(const LuaRef& fn) {
  // A nil from the script gives an empty std::function, which the TCP client tests before calling;
  // assigning nil therefore removes the callback.
  if (!fn) return {};
  // The lambda keeps its own copy of the reference, so the script function stays reachable for as
  // long as the client holds the callback.
  return [fn] { fn.call(); };
}

// A growable byte buffer for the scripts: writes append, reads advance a
// cursor; multi-byte values big-endian, as the readers take them.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  // Starts with the cursor at the first given byte; later writes go after these bytes and do not
  // disturb the reading position.
  explicit ByteBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // Only the low eight bits are kept: 256 is stored as 0, and -1 as 255, which ReadByte returns as
  // 255 since it reads unsigned.
  void WriteByte(int v) { bytes_.push_back(static_cast<uint8_t>(v)); }
  // Only the low sixteen bits are kept, and ReadShort takes them as signed: 40000 written comes
  // back as -25536.
  void WriteShort(int v) { put<int16_t>(static_cast<int16_t>(v)); }
  void WriteInt(int32_t v) { put<int32_t>(v); }
  void WriteLong(int64_t v) { put<int64_t>(v); }
  void WriteFloat(float v) { put<float>(v); }
  void WriteDouble(double v) { put<double>(v); }
  // A 16-bit length, then the UTF-8 bytes (BinaryReader2.ReadString reads it back).
  void WriteString(const std::string& s) {
    // The length prefix is a signed 16-bit number, so 32767 is the largest that ReadString will
    // not see as negative. The check precedes the first write, so a refused text leaves the buffer
    // as it was.
    if (s.size() > 0x7FFF) throw std::runtime_error("ByteBuffer.WriteString: text longer than 32767 bytes");
    put<int16_t>(static_cast<int16_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }
  // A 32-bit length, then the bytes.
  void WriteBytes(const std::vector<uint8_t>& b) {
    put<int32_t>(static_cast<int32_t>(b.size()));
    bytes_.insert(bytes_.end(), b.begin(), b.end());
  }

  int ReadByte() { return *take(1); }
  int ReadShort() { return get<int16_t>(); }
  int32_t ReadInt() { return get<int32_t>(); }
  int64_t ReadLong() { return get<int64_t>(); }
  float ReadFloat() { return get<float>(); }
  double ReadDouble() { return get<double>(); }
  std::string ReadString() {
    // The text "Hi" is stored as 00 02 48 69: the first two bytes give n = 2, the next two are the
    // text. If the text is cut short, take throws with the cursor already past the length.
    const int16_t n = get<int16_t>();
    // Tested before the cast to size_t, which would turn -1 into a huge count and report a bad
    // length as the end of the data.
    if (n < 0) throw ReaderError("ByteBuffer.ReadString: negative length");
    const uint8_t* p = take(static_cast<size_t>(n));
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
  }
  std::vector<uint8_t> ReadBytes() {
    const int32_t n = get<int32_t>();
    if (n < 0) throw ReaderError("ByteBuffer.ReadBytes: negative length");
    const uint8_t* p = take(static_cast<size_t>(n));
    // Copied out at once, because the pointer from take points into bytes_ and a later write may
    // move that storage.
    return std::vector<uint8_t>(p, p + n);
  }

  // Gives the whole contents from the first byte, including what has already been read, and leaves
  // the cursor alone.
  std::vector<uint8_t> ToBytes() const { return bytes_; }
  // Counts all bytes held, not those left to read.
  int Length() const { return static_cast<int>(bytes_.size()); }
  // Both must be reset together: a cursor left beyond an emptied buffer would make the unsigned
  // subtraction in take wrap and its check pass. The buffer can be filled again afterwards.
  void Close() {
    bytes_.clear();
    read_ = 0;
  }

 private:
  template <class T>
  void put(T v) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    // Walking the host's bytes from last to first gives big-endian order on a little-endian host:
    // the short 258 lies in memory as 02 01 and is appended as 01 02.
    for (size_t i = sizeof(T); i > 0; --i) bytes_.push_back(raw[i - 1]);
  }
  template <class T>
  T get() {
    const uint8_t* p = take(sizeof(T));
    uint8_t raw[sizeof(T)];
    // Mirrors the reversal in put, so the two must change together.
    for (size_t i = 0; i < sizeof(T); ++i) raw[i] = p[sizeof(T) - 1 - i];
    T v;
    // memcpy and not a pointer cast: the bytes may sit at any alignment, and the same code serves
    // integers and floating-point types.
    std::memcpy(&v, raw, sizeof(T));
    return v;
  }
  const uint8_t* take(size_t n) {
    // Compares with what is left, because read_ + n could overflow for a large n. With 3 bytes and
    // the cursor at 2, a ReadShort finds 1 left and throws; the cursor has not moved yet, so that
    // byte can still be read.
    if (bytes_.size() - read_ < n) throw EndOfStreamError();
    const uint8_t* p = bytes_.data() + read_;
    read_ += n;
    return p;
  }

  std::vector<uint8_t> bytes_;
  // Never exceeds bytes_.size(): take checks before advancing, writes only append, and Close
  // resets both.
  size_t read_ = 0;
};

void registerReaders(State& state) {
  Class<MemoryStream>(state, "MemoryStream")
      .constructor<std::vector<uint8_t>>()
      .property("Length", &MemoryStream::Length)
      .property("Position", &MemoryStream::Position,
                [](MemoryStream& s, int64_t position) { s.SetPosition(position); })
      .property("CanRead", &MemoryStream::CanRead)
      .method("ReadByte", &MemoryStream::ReadByte)
      .method("Close", &MemoryStream::Close)
      .method("Dispose", &MemoryStream::Dispose);

  using R = BinaryReader2;
  // The byte order depends on the method, not the reader: the bytes 01 02 are 258 through
  // ReadInt16 but 513 through ReadUInt16. Moving a script from one to the other changes more than
  // the sign.
  Class<R>(state, "BinaryReader2")
      .constructor<std::shared_ptr<MemoryStream>>()
      .property("BaseStream", [](R& r) { return r.BaseStream(); })
      .method("Close", [](R& r) { r.Close(); })
      .method("Dispose", [](R& r) { r.Dispose(); })
      // big-endian
      .method("ReadInt16", [](R& r) { return r.ReadInt16(); })
      .method("ReadInt32", [](R& r) { return r.ReadInt32(); })
      .method("ReadUInt32", [](R& r) { return r.ReadUInt32(); })
      .method("ReadInt64", [](R& r) { return r.ReadInt64(); })
      .method("ReadString", [](R& r) { return r.ReadString(); })
      .method("ReadFloat", [](R& r) { return r.ReadFloat(); })
      // little-endian, as the platform's reader
      .method("ReadByte", [](R& r) { return r.ReadByte(); })
      .method("ReadSByte", [](R& r) { return r.ReadSByte(); })
      .method("ReadBoolean", [](R& r) { return r.ReadBoolean(); })
      .method("ReadChar", [](R& r) { return static_cast<int64_t>(r.ReadChar()); })
      .method("ReadUInt16", [](R& r) { return r.ReadUInt16(); })
      .method("ReadUInt64", [](R& r) { return r.ReadUInt64(); })
      .method("ReadSingle", [](R& r) { return r.ReadSingle(); })
      .method("ReadDouble", [](R& r) { return r.ReadDouble(); })
      .method("ReadDecimal", [](R& r) { return r.ReadDecimal(); })
      .method("ReadBytes", [](R& r, int count) { return r.ReadBytes(count); })
      .method("ReadChars", [](R& r, int count) { return r.ReadChars(count); })
      .method("PeekChar", [](R& r) { return r.PeekChar(); })
      .method("Read", [](R& r) { return r.Read(); });

  // Scripts may use the stream and the reader but cannot replace them.
  Class<DataBuffer>(state, "DataBuffer")
      .constructor<std::vector<uint8_t>>()
      .readonly("stream", &DataBuffer::stream)
      .readonly("reader", &DataBuffer::reader)
      .method("Close", &DataBuffer::Close);

  // Length is a property here, read without a call, while the rest are methods. The constructor
  // without arguments starts a buffer for writing, the one with bytes a buffer for reading.
  Class<ByteBuffer>(state, "ByteBuffer")
      .constructor<>()
      .constructor<std::vector<uint8_t>>()
      .method("WriteByte", &ByteBuffer::WriteByte)
      .method("WriteShort", &ByteBuffer::WriteShort)
      .method("WriteInt", &ByteBuffer::WriteInt)
      .method("WriteLong", &ByteBuffer::WriteLong)
      .method("WriteFloat", &ByteBuffer::WriteFloat)
      .method("WriteDouble", &ByteBuffer::WriteDouble)
      .method("WriteString", &ByteBuffer::WriteString)
      .method("WriteBytes", &ByteBuffer::WriteBytes)
      .method("ReadByte", &ByteBuffer::ReadByte)
      .method("ReadShort", &ByteBuffer::ReadShort)
      .method("ReadInt", &ByteBuffer::ReadInt)
      .method("ReadLong", &ByteBuffer::ReadLong)
      .method("ReadFloat", &ByteBuffer::ReadFloat)
      .method("ReadDouble", &ByteBuffer::ReadDouble)
      .method("ReadString", &ByteBuffer::ReadString)
      .method("ReadBytes", &ByteBuffer::ReadBytes)
      .method("ToBytes", &ByteBuffer::ToBytes)
      .property("Length", &ByteBuffer::Length)
      .method("Close", &ByteBuffer::Close);
}

void registerClients(State& state) {
  // Every call goes through the view's client(), so each raises a Lua error once the manager is
  // gone. The connect callback is looked up when the connection is announced, so one set after
  // ConnectServer but before that still runs.
  Class<SocketClientView>(state, "SocketClient")
      .method("SendConnect", [](SocketClientView& v) { v.client().SendConnect(); })
      .method("ConnectServer", [](SocketClientView& v, const std::string& host, int port) { v.client().ConnectServer(host, port); })
      .method("SendMsgPack", [](SocketClientView& v, const std::string& json) { v.client().SendMsgPack(json); })
      .method("SendMessage", [](SocketClientView&, Value) {})
      .method("Close", [](SocketClientView& v) { v.client().Close(); })
      .method("OnRemove", [](SocketClientView& v) { v.client().OnRemove(); })
      .method("GetIPType",
              [](SocketClientView& v, const std::string& host) {
                // The family is V6 only when the answer's second part is "ipv6". With no
                // ipTypeQuery set, the manager answers "host&&ipv4", so the script gets its own
                // host back with "InterNetwork".
                auto [used, family] = v.client().GetIPType(host);
                return std::make_pair(used, std::string(family == AddressFamily::InterNetworkV6 ? "InterNetworkV6" : "InterNetwork"));
              })
      .method("GetUnBackMsgs", [](SocketClientView& v) { return nothingWhenEmpty(v.client().GetUnBackMsgs()); })
      .property("connected", [](SocketClientView& v) { return v.client().connected(); })
      .property("connectCall", [](SocketClientView&) { return Value(); },
                [](SocketClientView& v, LuaRef fn) { v.client().connectCall = connectCallback(fn); });

  // There is no connect callback on this client: the manager's SetConnectCall reaches the TCP
  // client only.
  Class<WebSocketClientView>(state, "WebSocketClient")
      .method("Connect", [](WebSocketClientView& v) { v.client().Connect(); })
      .method("SendMsgPack", [](WebSocketClientView& v, const std::string& json) { v.client().SendMsgPack(json); })
      .method("Close", [](WebSocketClientView& v) { v.client().Close(); })
      .method("GetUnBackMsgs", [](WebSocketClientView& v) { return nothingWhenEmpty(v.client().GetUnBackMsgs()); })
      .property("isOpen", [](WebSocketClientView& v) { return v.client().isOpen(); });
}

void registerManager(State& state) {
  using N = NetworkManager;
  // The statistics are getters, so a table a script has kept shows the counts as they were when it
  // read the property; newer ones need another read. AddEvent takes a missing text as an empty
  // one.
  Class<N>(state, "NetworkManager")
      .base<engine::Component>()
      .property("Instance", [] { return N::Instance(); })
      .property("CMD_BYTE_LEN", [] { return N::CMD_BYTE_LEN(); })
      .property("CMD_CALL_COUNT", [] { return N::CMD_CALL_COUNT(); })
      .method("AddEvent", [](int event, std::optional<std::string> text) { N::AddEvent(event, std::move(text).value_or("")); })
      .method("DoWriteCmdLen", &N::DoWriteCmdLen)
      .method("DoWriteCmdCount", &N::DoWriteCmdCount)
      .method("OnInit", &N::OnInit)
      .method("Unload", &N::Unload)
      .method("CallMethod",
              [](N& m, const std::string& function, Rest<PlainValue> args) {
                // The arguments are converted on the way in and the results on the way out; a call
                // without results stays "nothing" for the script rather than an empty list.
                return fromScriptArgs(m.CallMethod(function, toScriptArgs(args)));
              })
      .method("SetWebSocketEnable", &N::SetWebSocketEnable)
      .field("useWebSocket", &N::useWebSocket)
      .method("SendConnect", &N::SendConnect)
      .method("SendMessage", [](N&, Value) {})
      .method("SendMsgPack", &N::SendMsgPack)
      .method("GetUnBackMsgs", &N::GetUnBackMsgs)
      .method("CloseConnect", &N::CloseConnect)
      .method("SetConnectCall", [](N& m, LuaRef fn) { m.SetConnectCall(connectCallback(fn)); })
      .method("ReqHttp",
              [](N& m, const std::string& address, int cmd, std::optional<std::string> paramJson, bool get) {
                // A nil paramJson is passed on as an empty string, so the manager does not see the
                // difference between the two.
                m.ReqHttp(address, cmd, paramJson.value_or(""), get);
              })
      // The routine itself; started on the manager, as ReqHttp does.
      .method("send",
              [](N& m, const std::string& address, int cmd, std::optional<std::string> paramJson, bool get) {
                // Makes the same call as ReqHttp above and returns nothing, so a script has no
                // routine in hand to start or wait on.
                m.ReqHttp(address, cmd, paramJson.value_or(""), get);
              })
      .method("ReConnectTick", &N::ReConnectTick)
      .method("GetIPv6", &N::GetIPv6)
      .property("SocketClient", [](N& m) { return std::make_shared<SocketClientView>(SocketClientView{engine::Handle<N>(&m)}); })
      .property("webSocketClient",
                [](N& m) { return std::make_shared<WebSocketClientView>(WebSocketClientView{engine::Handle<N>(&m)}); });
}

}  // namespace

// The two client views are registered before the manager, whose properties hand them out.
void RegisterNetwork(State& state) {
  registerReaders(state);
  registerClients(state);
  registerManager(state);
}

}  // namespace lua
