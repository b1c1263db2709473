// SocketClient: the TCP transport to the game server. One connection to
// AppConst.SocketAddress:SocketPort, opened, read and written asynchronously
// on the completion thread (NetIo). Received bytes go through the message
// codec's frame decoder; every message, the connection's opening (101) and a
// receive failure (102) reach the scripts only through the network manager's
// queue. Outgoing messages are the codec's MessagePack maps ending in 0D 0D 0A.
//
// Main thread: every public member. The "logged in" flag and the connect
// callback are applied on the main thread too, in queue order just before
// and after event 101 is delivered.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "network/MessageCodec.h"
#include "network/NetSettings.h"

enum class AddressFamily { InterNetwork, InterNetworkV6 };

class SocketClient {
 public:
  static constexpr int MAX_READ = 8192;

  explicit SocketClient(NetSettings settings = {});
  // Drops the connection without the Close side effects.
  ~SocketClient();
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  // Prepares the receive side (the network manager calls it once).
  void OnRegister();
  void SendConnect();
  // Replaces any current connection; 101 is queued once the new one opens.
  void ConnectServer(const std::string& host, int port);
  // Nothing while AppConst.loggedIn is clear. CodecError (nothing sent or
  // listed) when the text is not a JSON object or has no "c".
  void SendMsgPack(const std::string& json);
  void SendMessage(const std::vector<uint8_t>& buffer) {}
  void Close();
  void OnRemove() { Close(); }
  // The host to connect to and its address family, from the network
  // manager's answer "HOST&&ipv6" / "HOST&&ipv4".
  std::pair<std::string, AddressFamily> GetIPType(const std::string& host);

  // Called (main thread) right after event 101 of a new connection.
  std::function<void()> connectCall;
  // Answers GetIPType's question; unset: NetworkManager::Instance()->GetIPv6.
  std::function<std::string(const std::string& host)> ipTypeQuery;

  // A connection exists (connecting or open).
  bool hasClient() const { return client_ != nullptr; }
  // The current connection is open.
  bool connected() const;
  // Bytes are due from the server: the connection is being opened, or it
  // is read from and requests wait for their replies.
  bool awaitingServer() const;
  std::vector<std::string> GetUnBackMsgs() const { return codec_->unBackMsg.Texts(); }
  UnBackMsgList& unBackMsg() { return codec_->unBackMsg; }
  // Read only while no receive runs (netio::Drain first).
  const MessageCodec& codec() const { return *codec_; }
  const NetSettings& settings() const { return settings_; }

 private:
  struct Connection;

  void DropClient();

  NetSettings settings_;
  std::shared_ptr<MessageCodec> codec_;
  std::shared_ptr<Connection> client_;
  // Main-thread work queued for this client checks it is still there.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
