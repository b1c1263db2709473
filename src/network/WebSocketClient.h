// WebSocketClient: the alternative transport to the game server, on
// Boost.Beast (ws:// and wss:// with OpenSSL), tunnelled with CONNECT through
// the engine's proxy when it has one for the host (engine/WebProxy.h). It
// carries the same messages as the TCP client: one outgoing MessagePack map
// per binary message; incoming binary messages hold frames with the 5-byte
// header, cut anywhere.
// Handlers run on the completion thread (NetIo) and reach the scripts only
// through the network manager's queue; a closed or failed connection is
// logged, never reported by an event.
//
// Main thread: every public member.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "network/MessageCodec.h"
#include "network/NetSettings.h"

class WebSocketClient {
 public:
  explicit WebSocketClient(NetSettings settings = {});
  // Drops the connection without the Close side effects.
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // Replaces any current connection with one to AppConst.SocketAddress.
  void Connect();
  // Nothing while AppConst.loggedIn is clear. CodecError (nothing sent or
  // listed) when the text is not a JSON object or has no "c".
  void SendMsgPack(const std::string& json);
  void Close();

  // A connection exists (connecting, open or failed but not yet closed).
  bool hasConnection() const { return webSocket_ != nullptr; }
  bool isOpen() const;
  // Bytes are due from the server: the connection is being opened, or it
  // is open and requests wait for their replies.
  bool awaitingServer() const;
  std::vector<std::string> GetUnBackMsgs() const { return codec_->unBackMsg.Texts(); }
  UnBackMsgList& unBackMsg() { return codec_->unBackMsg; }
  // Read only while no receive runs (netio::Drain first).
  const MessageCodec& codec() const { return *codec_; }
  const NetSettings& settings() const { return settings_; }

  // "ws://host[:port][/path]" / "wss://..." in parts; false for anything else.
  struct Url {
    bool tls = false;
    std::string host;  // without brackets
    std::string port;
    std::string target;
  };
  static bool ParseUrl(const std::string& url, Url& out, std::string* why = nullptr);

  class Connection;

 private:
  void CloseWebSocket();

  NetSettings settings_;
  std::shared_ptr<MessageCodec> codec_;
  std::shared_ptr<Connection> webSocket_;
};
