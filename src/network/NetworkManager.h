// NetworkManager: the manager ("NetworkManager") through which the scripts
// talk to the game server. It owns one TCP and one WebSocket client and
// forwards every operation to the one selected, runs the scripts' HTTP
// requests, keeps two per-command statistics maps, and is the one place
// where other threads meet the main thread: everything that arrives is
// queued as (event number, text) under one re-entrant lock and handed to the
// scripts' "Network.OnSocket" once per frame, before the components update.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Routine.h"
#include "core/Manager.h"
#include "core/Ports.h"
#include "network/NetSettings.h"

class SocketClient;
class WebSocketClient;

class NetworkManager : public Manager, public engine::FrameService {
 public:
  // Delivers one event to the scripts: the Lua host sets it to call
  // "Network.OnSocket". Unset, delivery empties the queue into nothing. The
  // text is the queued one, handed over: the handler may move it away.
  using NetworkHandler = std::function<void(int event, std::string&& text)>;
  // Calls a function of the script module "Network"; nothing when the
  // scripts have none. Unset: the framework's script call operation.
  using ScriptCaller = std::function<std::optional<ScriptArgs>(const std::string& function, const ScriptArgs& args)>;

  static constexpr int kUnloggedEvent = 10230;
  static constexpr double kReConnectSeconds = 2.0;

  NetworkManager();
  ~NetworkManager() override;
  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

  // The one network manager (null before one is created and after it is gone).
  static NetworkManager* Instance();

  // ---- the event queue (any thread) ----
  static void AddEvent(int event, std::string text);
  // Host work that must run on the main thread, in queue order with the
  // events (the clients' "logged in" flag and connect callback).
  static void QueueAction(std::function<void()> action);
  // A client's received messages, in order from `from`, for as long as the
  // queue holds at most `budget` bytes before each (0: no bound), so the
  // queue never holds more than the budget plus one message. Returns the
  // index of the first one left (events.size() when all went in).
  static size_t AddEventsWithin(std::vector<std::pair<int, std::string>>& events, size_t from, size_t budget);
  // A reader over its budget: false when the queue already holds at most
  // `budget` bytes (or budget is 0); otherwise `resume` is kept and called
  // (under the lock, from the thread that drains the queue) once delivery
  // has brought the queue down to `budget`.
  static bool WhenRoom(size_t budget, std::function<void()> resume);
  // Bytes the queue holds: each entry's text plus the entry itself.
  static size_t QueuedBytes();
  // The most QueuedBytes() has been since the last reset.
  static size_t PeakQueuedBytes();
  // How often a reader paused for room since the last reset.
  static size_t ReaderPauses();
  // What an entry with a text of `textBytes` counts in QueuedBytes().
  static size_t QueuedCost(size_t textBytes);
  // Guards the queue; re-entrant, held while the scripts are called.
  static std::recursive_mutex& LockObject();
  // Empties the queue into the handler (main thread; the frame service).
  static void DeliverEvents();
  static size_t QueuedCount();
  static void SetNetworkHandler(NetworkHandler handler);
  static void SetScriptCaller(ScriptCaller caller);
  // Settings of the clients created from now on.
  static void SetClientSettings(const NetSettings& settings);

  // ---- script-callable ----
  void OnInit();
  // Inline while the framework's stand-in of this manager is still linked beside it.
  void Unload() { CallMethod("Unload"); }
  std::optional<ScriptArgs> CallMethod(const std::string& function, const ScriptArgs& args = {});
  void SetWebSocketEnable(bool enable) { useWebSocket = enable; }
  void SendConnect();
  void SendMessage(const std::vector<uint8_t>& buffer) {}
  // CodecError when the text is not a JSON object or has no "c".
  void SendMsgPack(const std::string& json);
  // Nothing when no request waits for its reply.
  std::optional<std::vector<std::string>> GetUnBackMsgs();
  void CloseConnect();
  // The TCP client's, whatever useWebSocket says.
  void SetConnectCall(std::function<void()> callback);
  void ReqHttp(const std::string& address, int cmd, const std::string& paramJson, bool get);
  engine::Routine send(std::string address, int cmd, std::string paramJson, bool get);
  void ReConnectTick();
  void ReConnect();
  std::string GetIPv6(const std::string& host) const { return host + "&&ipv4"; }

  static void DoWriteCmdLen(int cmd, int len);
  static void DoWriteCmdCount(int cmd);
  static std::map<int, int>& CMD_BYTE_LEN();
  static std::map<int, int>& CMD_CALL_COUNT();

  // The clients, created on first use.
  ::SocketClient& SocketClient();
  ::WebSocketClient& webSocketClient();

  bool useWebSocket = false;

  // The HTTP form of `send`: the URL requested (GET with its query) and, for
  // POST, the form fields. CodecError when paramJson is not a JSON object.
  struct HttpPlan {
    std::string url;
    std::vector<std::pair<std::string, std::string>> form;
  };
  static HttpPlan PlanHttp(const std::string& address, const std::string& paramJson, bool get);

  // Queue, statistics, hooks and settings back to their initial values; for tests.
  static void reset();

 protected:
  void Awake() override;
  void OnDestroy() override;
  void onFrameBegin() override { DeliverEvents(); }
  // A connection being opened, or requests waiting for their replies, with
  // nothing queued yet.
  bool expectsHandOver() const override;
  // Until something is queued.
  void waitForHandOver(std::chrono::steady_clock::time_point deadline) override;

 private:
  engine::Routine ReConnectAfter(double seconds);

  std::unique_ptr<::SocketClient> socket;
  std::unique_ptr<::WebSocketClient> _webSocket;
  bool serviceAdded_ = false;
};
